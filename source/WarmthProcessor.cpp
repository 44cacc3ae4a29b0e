#include "WarmthProcessor.h"

#include "dsp/SampleRateRange.h"

#include <cstring>

#if ! CORVANE_PORTABLE_DSP
 #include "dsp/EightLaneDetune.h"
#endif

void CorvaneDetuneEngine::reset() noexcept
{
    writePosition = 0;
    grainPhase[0] = grainPhase[1] = 0.0f;
    std::fill (&delayRing[0][0], &delayRing[0][0] + 2 * ringLength, 0.0f);
}

float CorvaneDetuneEngine::centsForIndex (float index) noexcept
{
    const float k = juce::jlimit (0.0f, (float) largestDetuneIndex, index);
    const int lower = (int) std::floor (k);
    const int upper = std::min (lower + 1, largestDetuneIndex);
    using corvane::voicing::detuneCents;
    return detuneCents[lower] + (detuneCents[upper] - detuneCents[lower]) * (k - (float) lower);
}

corvane::FourLanes CorvaneDetuneEngine::centsForIndex (corvane::FourLanes indices) noexcept
{
    using namespace corvane;
    using corvane::voicing::detuneCents;
    const FourLanes k = lanesMax (lanesOf (0.0f), lanesMin (lanesOf ((float) largestDetuneIndex), indices));

    // From 0 on the floor is the truncation; the table is read within its bounds also for a NaN.
    const FourIndices lower = truncatedLanes (k);
    int lowers[numLanes];
    storeIndices (lowers, lower);
    const auto entry = [] (int i) { return detuneCents[std::clamp (i, 0, largestDetuneIndex)]; };
    const FourLanes lowerCents = lanesOf (entry (lowers[0]), entry (lowers[1]), entry (lowers[2]), entry (lowers[3]));
    const FourLanes upperCents = lanesOf (entry (lowers[0] + 1), entry (lowers[1] + 1), entry (lowers[2] + 1), entry (lowers[3] + 1));
    return lowerCents + (upperCents - lowerCents) * (k - lanesOf (lower));
}

void CorvaneDetuneEngine::shiftChunk (float* const* channels, const float* const* ratios, int numChannels, int numSamples) noexcept
{
    shiftChunkWith (channels, numChannels, numSamples, [&] (int c, ChunkSweep& sweep) { sweepChunk (c, ratios[c], numSamples, sweep); });
}

void CorvaneDetuneEngine::shiftChunk (float* const* channels, const float (&steadyRatios)[2], int numChannels, int numSamples) noexcept
{
    shiftChunkWith (channels, numChannels, numSamples, [&] (int c, ChunkSweep& sweep) { sweepSteadily (c, steadyRatios[c], numSamples, sweep); });
}

template <typename Sweep>
void CorvaneDetuneEngine::shiftChunkWith (float* const* channels, int numChannels, int numSamples, Sweep&& sweep) noexcept
{
    jassert (numChannels == 1 || numChannels == 2);
    jassert (numSamples <= chunkLength);

    // The whole chunk is stored first: a tap reads at most longestTapDelay + 1 samples back, so it
    // never reaches a slot that a later sample of the chunk overwrites.
    static_assert (chunkLength + longestTapDelay + 2 <= ringLength);

    for (int c = 0; c < 2; ++c)
        corvane::writeToRing (delayRing[c], writePosition, channels[std::min (c, numChannels - 1)], numSamples);

    for (int c = 0; c < numChannels; ++c)
    {
        ChunkSweep chunkSweep;
        sweep (c, chunkSweep);
        shiftStoredChunk (c, chunkSweep, channels[c], numSamples);
    }

    writePosition = (writePosition + (std::uint64_t) numSamples) & ringMask;
}

CorvaneDetuneEngine::PhaseSum CorvaneDetuneEngine::PhaseSum::from (float phase) noexcept
{
    using corvane::lanesOf;
    constexpr float smallestPhase = 0x1.0p-60f;

    // No phase lies below an end of 0, so there every step is taken one by one.
    if (! (phase >= smallestPhase && phase < 1.0f))
        return { lanesOf (phase), lanesOf (0.0f), lanesOf (0.0f), lanesOf (0.0f) };

    std::uint32_t bits;
    std::memcpy (&bits, &phase, sizeof bits);
    bits &= 0x7f800000u;
    float low;
    std::memcpy (&low, &bits, sizeof low);

    // The grid's spacing in the binade is low 2^-23.
    return { lanesOf (phase), lanesOf (low), lanesOf (2.0f * low), lanesOf (low * 0x1.0p-24f) };
}

forcedinline corvane::FourLanes CorvaneDetuneEngine::PhaseSum::next (corvane::FourLanes steps) noexcept
{
    using namespace corvane;

    // The steps rounded to the grid, and their running sums, are whole multiples of its spacing
    // below low while the phases stay below 2 low: every one of these sums is exact.
    const FourLanes rounded = (low + steps) - low;
    const FourLanes phases = phase + runningSums (rounded);

    if (allLanes (lanesLess (phases, end)) && ! anyLane (lanesEqual (lanesAbs (steps - rounded), halfSpacing)))
    {
        phase = lastLaneEverywhere (phases);
        return phases;
    }

    // A phase below 1 stays as it is under steps of 0.
    if (allLanes (lanesEqual (steps, lanesOf (0.0f))))
        return phase;

    const FourLanes oneByOne = phasesOneByOne (firstLane (phase), steps);
    *this = from (firstLane (lastLaneEverywhere (oneByOne)));
    return oneByOne;
}

corvane::FourLanes CorvaneDetuneEngine::phasesOneByOne (float phase, corvane::FourLanes steps) noexcept
{
    float each[corvane::numLanes];
    corvane::storeLanes (each, steps);

    for (auto& step : each)
        step = phase = wrapPhase (phase + step);

    return corvane::loadLanes (each);
}

void CorvaneDetuneEngine::sweepChunk (int channel, const float* ratios, int numSamples, ChunkSweep& sweep) noexcept
{
    using namespace corvane;
    const int paddedLength = (numSamples + numLanes - 1) / numLanes * numLanes;
    PhaseSum sum = PhaseSum::from (grainPhase[channel]);
    bool shifts = false;

    // Each sample's deviation, and its phase after its step. The samples that pad the last group
    // have ratio 1. A sample that does not shift steps by 0, which leaves a phase below 1 as it is.
    for (int i = 0; i < paddedLength; i += numLanes)
    {
        float padded[numLanes] { 1.0f, 1.0f, 1.0f, 1.0f };
        const bool whole = i + numLanes <= numSamples;

        if (! whole)
            std::copy (ratios + i, ratios + numSamples, padded);

        const FourLanes deviation = lanesOf (1.0f) - loadLanes (whole ? ratios + i : padded);
        const FourLanes speed = lanesAbs (deviation);
        const LaneMask resting = lanesLess (speed, lanesOf (noShiftDeviation));
        storeLanes (sweep.deviation + i, deviation);
        storeLanes (sweep.phase + i, sum.next (select (resting, lanesOf (0.0f), speed * lanesOf (phaseStepPerDeviation))));
        shifts = shifts || ! allLanes (resting);
    }

    sweep.shifts = shifts;
    grainPhase[channel] = firstLane (sum.phase);
}

void CorvaneDetuneEngine::sweepSteadily (int channel, float ratio, int numSamples, ChunkSweep& sweep) noexcept
{
    using namespace corvane;
    const int wholeLength = numSamples / numLanes * numLanes;
    const int paddedLength = (numSamples + numLanes - 1) / numLanes * numLanes;
    const float deviation = 1.0f - ratio;
    const float speed = std::abs (deviation);

    // The samples that pad the last group have ratio 1. A channel that does not shift keeps its
    // phase, which lies below 1.
    std::fill (sweep.deviation, sweep.deviation + numSamples, deviation);
    std::fill (sweep.deviation + numSamples, sweep.deviation + paddedLength, 0.0f);
    sweep.shifts = ! (speed < noShiftDeviation);

    if (! sweep.shifts)
        return;

    // Within a binade the phase after k steps is the phase plus k times the step rounded to its
    // grid: k times the rounded step is exact while it stays below low, and so is the sum.
    const FourLanes step = lanesOf (speed) * lanesOf (phaseStepPerDeviation);
    float phase = grainPhase[channel];

    for (int i = 0; i < wholeLength;)
    {
        const PhaseSum sum = PhaseSum::from (phase);
        const FourLanes rounded = (sum.low + step) - sum.low;
        const int start = i;

        if (! anyLane (lanesEqual (lanesAbs (step - rounded), sum.halfSpacing)))
        {
            for (; i < wholeLength; i += numLanes)
            {
                const FourLanes phases = sum.phase + (lanesOf ((float) (i - start)) + lanesOf (1.0f, 2.0f, 3.0f, 4.0f)) * rounded;

                if (! allLanes (lanesLess (phases, sum.end)))
                    break;

                storeLanes (sweep.phase + i, phases);
            }
        }

        if (i > start)
            phase = sweep.phase[i - 1];

        if (i < wholeLength)
        {
            storeLanes (sweep.phase + i, phasesOneByOne (phase, step));
            i += numLanes;
            phase = sweep.phase[i - 1];
        }
    }

    if (wholeLength < numSamples)
    {
        const FourLanes steps = select (lanesLess (lanesOf (0.0f, 1.0f, 2.0f, 3.0f), lanesOf ((float) (numSamples - wholeLength))), step, lanesOf (0.0f));
        storeLanes (sweep.phase + wholeLength, phasesOneByOne (phase, steps));
        phase = sweep.phase[paddedLength - 1];
    }

    grainPhase[channel] = phase;
}

forcedinline corvane::FourLanes CorvaneDetuneEngine::readGroupAt (const float* ring, corvane::FourLanes position) noexcept
{
    using namespace corvane;
    const FourIndices index = truncatedLanes (position);
    const FourLanes f = position - lanesOf (index);
    const int firstIndexOfGroup = firstIndex (index);
    FourLanes before, at, after;

    // Consecutive samples' taps mostly read consecutive ring positions: then three loads serve,
    // unless the samples around them wrap at the ring's end.
    if (allLanesEqual (index, indicesOf (firstIndexOfGroup) + indicesOf (0, 1, 2, 3))
        && firstIndexOfGroup >= 1 && firstIndexOfGroup + numLanes < ringLength)
    {
        before = loadLanes (ring + firstIndexOfGroup - 1);
        at = loadLanes (ring + firstIndexOfGroup);
        after = loadLanes (ring + firstIndexOfGroup + 1);
    }
    else
    {
        int indices[numLanes];
        storeIndices (indices, index);
        const auto sampleAt = [ring] (int i) { return ring[i & (int) ringMask]; };
        before = lanesOf (sampleAt (indices[0] - 1), sampleAt (indices[1] - 1), sampleAt (indices[2] - 1), sampleAt (indices[3] - 1));
        at = lanesOf (sampleAt (indices[0]), sampleAt (indices[1]), sampleAt (indices[2]), sampleAt (indices[3]));
        after = lanesOf (sampleAt (indices[0] + 1), sampleAt (indices[1] + 1), sampleAt (indices[2] + 1), sampleAt (indices[3] + 1));
    }

    const FourLanes half = lanesOf (0.5f), one = lanesOf (1.0f);
    return before * (f * (f - one) * half) + at * (one - f * f) + after * (f * (f + one) * half);
}

forcedinline corvane::FourLanes CorvaneDetuneEngine::readTapsAt (const float* ring, corvane::FourLanes writtenAt,
                                                                corvane::LaneMask delayGrows, corvane::FourLanes phase) noexcept
{
    using namespace corvane;
    const FourLanes sweepPosition = select (delayGrows, phase, lanesOf (1.0f) - phase);
    const FourLanes delay = lanesMax (lanesOf (shortestClampedDelay),
                                      lanesMin (lanesOf (longestClampedDelay), lanesOf (shortestTapDelay) + lanesOf (sweepSpan) * sweepPosition));
    const FourLanes behind = writtenAt - delay;
    return readGroupAt (ring, select (lanesLess (behind, lanesOf (0.0f)), behind + lanesOf ((float) ringLength), behind));
}

forcedinline corvane::FourLanes CorvaneDetuneEngine::shiftedGroup (const float* ring, std::uint64_t firstWritePosition,
                                                                  const ChunkSweep& sweep, int first) noexcept
{
    // Four consecutive samples, each as shiftedSample computes it; the weights sum to exactly 1.
    using namespace corvane;
    const FourLanes half = lanesOf (0.5f);
    const FourLanes deviation = loadLanes (sweep.deviation + first);
    const FourLanes phaseA = loadLanes (sweep.phase + first);
    const FourLanes cosineA = lanesCos (lanesOf (twoPi) * phaseA);

    const FourLanes unwrappedB = phaseA + half;
    const FourLanes phaseB = unwrappedB - lanesOf (truncatedLanes (unwrappedB));
    const FourLanes weightA = half - half * cosineA;
    const FourLanes weightB = half + half * cosineA;

    const LaneMask delayGrows = lanesLess (lanesOf (0.0f), deviation);
    const FourIndices writePositions = (indicesOf ((int) firstWritePosition) + indicesOf (0, 1, 2, 3)) & indicesOf ((int) ringMask);
    const FourLanes writtenAt = lanesOf (writePositions);

    const FourLanes tapA = readTapsAt (ring, writtenAt, delayGrows, phaseA);
    const FourLanes tapB = readTapsAt (ring, writtenAt, delayGrows, phaseB);

    const FourLanes shifted = weightA * tapA + weightB * tapB;
    const LaneMask resting = lanesLess (lanesAbs (deviation), lanesOf (noShiftDeviation));

    if (! anyLane (resting))
        return shifted;

    int positions[numLanes];
    storeIndices (positions, writePositions);
    const auto restingRead = [&] (int k) { return ring[((std::uint64_t) positions[k] - (std::uint64_t) restingDelay) & ringMask]; };
    return select (resting, lanesOf (restingRead (0), restingRead (1), restingRead (2), restingRead (3)), shifted);
}

void CorvaneDetuneEngine::shiftStoredChunk (int channel, const ChunkSweep& sweep, float* output, int numSamples) const noexcept
{
    const auto& ring = delayRing[channel];

    if (! sweep.shifts)
    {
        corvane::readFromRing (ring, (writePosition - (std::uint64_t) restingDelay) & ringMask, output, numSamples);
        return;
    }

    int i = 0;

#if ! CORVANE_PORTABLE_DSP
    if (corvane::eightLaneCodeMatchesFour)
    {
        constexpr int eightLanes = 2 * corvane::numLanes;
        corvane::shiftEightLaneGroups (ring, writePosition, sweep.deviation, sweep.phase, output, numSamples / eightLanes);
        i = numSamples / eightLanes * eightLanes;
    }
#endif

    for (; i + corvane::numLanes <= numSamples; i += corvane::numLanes)
        corvane::storeLanes (output + i, shiftedGroup (ring, writePosition + (std::uint64_t) i, sweep, i));

    if (i < numSamples)
    {
        float last[corvane::numLanes];
        corvane::storeLanes (last, shiftedGroup (ring, writePosition + (std::uint64_t) i, sweep, i));
        std::copy (last, last + (numSamples - i), output + i);
    }
}

//==============================================================================
namespace
{
constexpr float pi = 3.1415927f;

using corvane::voicing::warmthRampSeconds;
using corvane::voicing::highestCornerFraction;
using corvane::voicing::dcBlockerCorner;
using corvane::voicing::lowShelfCorner;
using corvane::voicing::highShelfCorner;
using corvane::voicing::lowpassCornerAtZero;
using corvane::voicing::lowpassCornerChange;
using corvane::voicing::lowestLowpassCorner;
using corvane::voicing::smallestSaturatorSlope;
using corvane::voicing::driveDecibels;
using corvane::voicing::driveExponent;
using corvane::voicing::biasAtFullWarmth;
using corvane::voicing::biasExponent;
using corvane::voicing::blendExponent;
using corvane::voicing::trimDecibels;
using corvane::voicing::lowShelfDecibels;
using corvane::voicing::lowShelfExponent;
using corvane::voicing::highShelfDecibels;
using corvane::voicing::highShelfExponent;

constexpr int historyMargin = 8;

// The colouring path rests at 0 warmth only where catching up when the warmth leaves 0 fits this
// share of one prepared block's time, at the catch-up's cost per sample on a slow machine: about
// three times what it costs on a current desktop core. At 48 kHz a catch-up runs over some
// 10600 samples, so blocks of 256 samples and longer rest there; at 192 kHz blocks of 4096.
constexpr double catchUpShareOfBlock = 0.25;
constexpr double slowCatchUpSecondsPerSample = 120.0e-9;

/** The coefficient of a trapezoidal one-pole filter with its corner at the given frequency. */
float onePoleCoefficient (float corner, float rate) noexcept
{
    const float tau = std::tan (pi * corner / rate);
    return tau / (1.0f + tau);
}

/** The samples after which a trapezoidal one-pole filter's state has forgotten its start to
    below single-precision resolution: its pole is 1 - 2 coefficient. */
int onePoleDecaySamples (float coefficient) noexcept
{
    const double pole = std::abs (1.0 - 2.0 * (double) coefficient);
    return pole <= 0.0 ? 1 : (int) std::ceil (corvane::logOfSingleResolution / std::log (pole));
}

constexpr size_t lanes = corvane::numLanes;

using corvane::FourLanes;

/** Calls function with the same curve of each set, for every curve. */
template <typename Function, typename... Sets>
void eachCurve (Function&& function, Sets&... sets) noexcept
{
    function (sets.drive...);
    function (sets.bias...);
    function (sets.biasTanh...);
    function (sets.slope...);
    function (sets.blend...);
    function (sets.lowShelfGain...);
    function (sets.highShelfGain...);
    function (sets.trim...);
    function (sets.lowpassCoefficient...);
}

// Each power of w is 2^(exponent * log2 w), sharing one logarithm, and each level in decibels
// becomes a gain as a power of two too.
template <typename CurveLanes>
CurveLanes curvesForWarmth (FourLanes w, float rate, float cornerLimit) noexcept
{
    const auto all = [] (float value) { return corvane::lanesOf (value); };
    const FourLanes logW = corvane::lanesLog2 (w);
    const auto power = [&] (float exponent) { return corvane::lanesExp2 (all (exponent) * logW); };
    const FourLanes biasAndCornerCurve = power (biasExponent);

    CurveLanes curves;
    curves.drive = corvane::lanesGainFromDecibels (all (driveDecibels) * power (driveExponent));
    curves.bias = all (biasAtFullWarmth) * biasAndCornerCurve;
    curves.biasTanh = corvane::lanesTanh (curves.bias);
    curves.slope = corvane::lanesMax (curves.drive * (all (1.0f) - curves.biasTanh * curves.biasTanh), all (smallestSaturatorSlope));

    curves.blend = power (blendExponent);
    curves.lowShelfGain = corvane::lanesGainFromDecibels (all (lowShelfDecibels) * power (lowShelfExponent));
    curves.highShelfGain = corvane::lanesGainFromDecibels (all (highShelfDecibels) * power (highShelfExponent));
    curves.trim = corvane::lanesGainFromDecibels (all (trimDecibels) * curves.blend);

    const FourLanes corner = all (lowpassCornerAtZero) + all (lowpassCornerChange) * biasAndCornerCurve;
    const FourLanes limitedCorner = corvane::lanesMax (corvane::lanesMin (corner, all (cornerLimit)), all (lowestLowpassCorner));
    const FourLanes tau = corvane::lanesTan (all (pi) * limitedCorner / all (rate));
    curves.lowpassCoefficient = tau / (all (1.0f) + tau);
    return curves;
}

template <typename Value>
struct SplitBands
{
    Value low, high;
};

/** One step of a trapezoidal one-pole filter, giving its low-pass and high-pass outputs. */
template <typename Value>
SplitBands<Value> splitOnePole (Value input, Value coefficient, Value& state) noexcept
{
    const Value v = (input - state) * coefficient;
    const Value low = state + v;
    state = low + v;
    return { low, input - low };
}

/** What the lanes of MonoToneFilters take, from the curves of each lane's own sample: the four
    filters' coefficients, and the shelves' gains in lanes 1 and 2. */
template <bool atZeroWarmth>
struct ToneCurvesPerSample
{
    corvane::ToneFilterValues<float> k;
    const float* lowpassCoefficient;
    const float* lowShelfGain;
    const float* highShelfGain;

    template <typename SampleOf>
    void operator() (SampleOf sampleOf, corvane::FourLanes& c, corvane::FourLanes& g) const noexcept
    {
        c = corvane::lanesOf (k.dcBlocker, k.lowShelf, k.highShelf, lowpassCoefficient[sampleOf (3)]);
        g = atZeroWarmth ? corvane::lanesOf (1.0f) : corvane::lanesOf (0.0f, lowShelfGain[sampleOf (1)], highShelfGain[sampleOf (2)], 0.0f);
    }
};

/** The same for settled curves: one set for every sample. */
struct SettledToneCurves
{
    corvane::FourLanes coefficients, gains;

    template <typename SampleOf>
    void operator() (SampleOf, corvane::FourLanes& c, corvane::FourLanes& g) const noexcept
    {
        c = coefficients;
        g = gains;
    }
};

/** The tone filters' output blended with the aligned dry input. */
template <typename Value>
Value blendWithDry (Value dry, Value lowPassed, Value trim, Value blend) noexcept
{
    return dry + (lowPassed * trim - dry) * blend;
}

/** The four tone filters of one channel in series, as filterTone runs them, in the four lanes of
    a group: at step t lane k runs filter k over sample t - lag k, on what lane k - 1 gave for that
    sample lag steps before, with the operations of the scalar filter. A lane whose sample lies
    outside the piece keeps its state; the low-pass output of each sample goes to lowPassed. */
template <bool atZeroWarmth, typename CurvesOfLanes>
struct MonoToneFilters
{
    static constexpr int lag = 2;
    static constexpr int lastLaneLag = 3 * lag;

    corvane::FourLanes states, older, newer;
    float* lowPassed;
    int numSamples;
    CurvesOfLanes curvesOfLanes;

    template <bool masked>
    forcedinline void step (int t, float x) noexcept
    {
        using namespace corvane;
        const auto sampleOf = [&] (int lane)
        {
            const int i = t - lane * lag;
            return masked ? std::clamp (i, 0, numSamples - 1) : i;
        };
        const FourLanes input = withFirstLaneOf (lanesOf (x), pickLanes<0, 0, 1, 2> (older, older));
        FourLanes coefficients, gains;
        curvesOfLanes (sampleOf, coefficients, gains);
        const FourLanes v = (input - states) * coefficients;
        const FourLanes low = states + v;
        FourLanes newStates = low + v;
        const FourLanes high = input - low;

        // The high-pass's high band, the low shelf's high + gain low, the high shelf's low + gain high.
        const FourLanes plain = pickLanes<0, 1, 2, 3> (high, low);
        const FourLanes weighted = pickLanes<0, 1, 2, 3> (low, high);
        older = newer;
        newer = withFirstLaneOf (plain, plain + gains * weighted);

        if (masked)
        {
            const auto active = [&] (int lane) { const int i = t - lane * lag; return i >= 0 && i < numSamples; };
            newStates = select (maskOf (active (0), active (1), active (2), active (3)), newStates, states);
        }

        states = newStates;

        if constexpr (! atZeroWarmth)
        {
            if (! masked || (t >= lastLaneLag && t - lastLaneLag < numSamples))
            {
                float lanesOfLow[numLanes];
                storeLanes (lanesOfLow, low);
                lowPassed[t - lastLaneLag] = lanesOfLow[3];
            }
        }
    }

    /** Takes sample i of the piece, x; the samples come in order. */
    forcedinline void operator() (int i, float x) noexcept
    {
        if (i < lastLaneLag)
            step<true> (i, x);
        else
            step<false> (i, x);
    }

    /** Runs the lanes that are still behind over the last samples. */
    void drain() noexcept
    {
        for (int t = numSamples; t < numSamples + lastLaneLag; ++t)
            step<true> (t, 0.0f);
    }
};

/** One sample through the high-pass, the two shelves and the low-pass. */
template <bool atZeroWarmth, typename Value>
Value filterTone (Value input, const corvane::ToneFilterValues<Value>& coefficients, Value lowShelfGain, Value highShelfGain,
                  corvane::ToneFilterValues<Value>& states) noexcept
{
    const Value highPassed = splitOnePole (input, coefficients.dcBlocker, states.dcBlocker).high;

    const auto lowBands = splitOnePole (highPassed, coefficients.lowShelf, states.lowShelf);
    const Value lowShelved = lowBands.high + (atZeroWarmth ? lowBands.low : lowShelfGain * lowBands.low);

    const auto highBands = splitOnePole (lowShelved, coefficients.highShelf, states.highShelf);
    const Value highShelved = highBands.low + (atZeroWarmth ? highBands.high : highShelfGain * highBands.high);

    return splitOnePole (highShelved, coefficients.lowpass, states.lowpass).low;
}
} // namespace

//==============================================================================
void WarmthProcessor::prepare (double newSampleRate, int maximumBlockSize)
{
    const int blockSize = std::max (1, maximumBlockSize);
    const auto laneGroups = ((size_t) blockSize + lanes - 1) / lanes;

    sampleRate = corvane::nearestSupportedSampleRate (newSampleRate);

    latencySamples = oversampler.getLatencySamples();

    warmthSmoother.reset (sampleRate, warmthRampSeconds);

    preparedBlockSize = blockSize;
    filterRate = (float) sampleRate;
    cornerLimit = (float) (highestCornerFraction * sampleRate);
    toneFilterCoefficients = { onePoleCoefficient (std::min (dcBlockerCorner, cornerLimit), filterRate),
                               onePoleCoefficient (std::min (lowShelfCorner, cornerLimit), filterRate),
                               onePoleCoefficient (std::min (highShelfCorner, cornerLimit), filterRate),
                               onePoleCoefficient (std::min (lowpassCornerAtZero, cornerLimit), filterRate) };

    // The filters run in series, so their memories add up; the lowest corner, the DC blocker's,
    // keeps it longest.
    catchUpSamples = oversampler.getDecaySamples();
    corvane::eachToneFilter ([this] (float coefficient) { catchUpSamples += onePoleDecaySamples (coefficient); }, toneFilterCoefficients);

    restingAllowed = (double) catchUpSamples * slowCatchUpSecondsPerSample * sampleRate <= catchUpShareOfBlock * blockSize;

    // At zero warmth the saturator is a plain tanh and the shelves pass unchanged.
    restingCurves = curvesAt (0.0f);
    jassert (juce::exactlyEqual (restingCurves.drive, 1.0f) && juce::exactlyEqual (restingCurves.bias, 0.0f)
             && juce::exactlyEqual (restingCurves.biasTanh, 0.0f) && juce::exactlyEqual (restingCurves.slope, 1.0f)
             && juce::exactlyEqual (restingCurves.lowShelfGain, 1.0f) && juce::exactlyEqual (restingCurves.highShelfGain, 1.0f));

    alignedDryBuffer.setSize (2, blockSize, false, false, true);
    catchUpBuffer.setSize (2, blockSize, false, false, true);
    warmthPerSample.assign (laneGroups * lanes, 0.0f);
    eachCurve ([&] (std::vector<float>& curve) { curve.assign (laneGroups * lanes, 0.0f); }, curvesPerSample);

    // The history holds the samples to catch up on before the current piece, and the latency.
    for (auto& ring : inputHistory)
        ring.assign ((size_t) (catchUpSamples + latencySamples + blockSize + historyMargin), 0.0f);

    reset();
}

void WarmthProcessor::reset() noexcept
{
    oversampler.reset();
    warmthSmoother.setCurrentAndTargetValue (0.0f);

    toneFilterStates[0] = toneFilterStates[1] = {};

    for (auto& ring : inputHistory)
        std::fill (ring.begin(), ring.end(), 0.0f);

    historyWriteIndex = 0;
    restingSamples = 0;
    settledWarmth = -1.0f;
}

void WarmthProcessor::process (juce::AudioBuffer<float>& buffer, float warmthPercent) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());

    if (numSamples == 0 || numChannels == 0 || preparedBlockSize == 0)
        return;

    warmthSmoother.setTargetValue (juce::jlimit (0.0f, 1.0f, warmthPercent / 100.0f));

    corvane::forEachPiece (buffer, numChannels, preparedBlockSize, [this] (auto& piece) { processPiece (piece); });
}

void WarmthProcessor::processPiece (juce::AudioBuffer<float>& piece) noexcept
{
    warmthSettledInPiece = ! warmthSmoother.isSmoothing();

    alignedDryBuffer.setSize (piece.getNumChannels(), piece.getNumSamples(), false, false, true);
    alignDryInput (piece);

    if (warmthSettledInPiece && juce::exactlyEqual (warmthPerSample[0], 0.0f))
    {
        if (restingAllowed)
            restingSamples = std::min (restingSamples + piece.getNumSamples(), catchUpSamples);
        else
            runPathAtZeroWarmth (piece.getArrayOfReadPointers(), piece.getNumChannels(), piece.getNumSamples());

        passAlignedDry (piece);
        return;
    }

    if (restingSamples > 0)
        catchUp (piece.getNumChannels(), piece.getNumSamples());

    evaluateCurves (piece.getNumSamples());
    colour (piece, curvesOfPiece());
}

void WarmthProcessor::colour (juce::AudioBuffer<float>& piece, CurvesSequence curves) noexcept
{
    // The saturator works on the groups of up-sampled samples as the oversampler gives them, two
    // in one tanh call; all four of a base sample share its warmth. Only the piece's channels run.
    struct Saturation
    {
        FourLanes drive, bias, biasTanh, slope;
    };

    const auto saturate = [] (FourLanes& first, const Saturation& atFirst, FourLanes& second, const Saturation& atSecond)
    {
        const auto tanhs = corvane::lanesTanh (corvane::EightLanes { atFirst.drive * first + atFirst.bias, atSecond.drive * second + atSecond.bias });
        first = (tanhs.low - atFirst.biasTanh) / atFirst.slope;
        second = (tanhs.high - atSecond.biasTanh) / atSecond.slope;
    };

    const auto* input = piece.getArrayOfReadPointers();

    const auto& c = curves.curves;
    const auto saturationAt = [&] (int i) -> Saturation
    {
        const auto curveAt = [&] (const float* curve) { return corvane::lanesOf (curves.at (curve, i)); };
        return { curveAt (c.drive), curveAt (c.bias), curveAt (c.biasTanh), curveAt (c.slope) };
    };

    if (curves.step == 0)
    {
        const Saturation settled = saturationAt (0);
        oversampleAndFilter<false> (input, piece, curves,
                                    [&] (int, FourLanes& first, int, FourLanes& second) { saturate (first, settled, second, settled); });
    }
    else
    {
        oversampleAndFilter<false> (input, piece, curves,
                                    [&] (int i, FourLanes& first, int j, FourLanes& second) { saturate (first, saturationAt (i), second, saturationAt (j)); });
    }
}

template <bool atZeroWarmth, typename Shape>
void WarmthProcessor::oversampleAndFilter (const float* const* input, juce::AudioBuffer<float>& output, CurvesSequence curves, Shape&& shape) noexcept
{
    const int numSamples = output.getNumSamples();

    if (output.getNumChannels() > 1)
    {
        oversampler.process (input, output.getArrayOfWritePointers(), 2, numSamples, shape);
        filterStereo<atZeroWarmth> (output, curves);
        return;
    }

    // A mono piece's way down gives each sample straight to the tone filters, whose recursions
    // then run beside the oversampler's.
    float* samples = output.getWritePointer (0);
    const auto& f = toneFilterStates[0];

    const auto run = [&] (auto curvesOfLanes)
    {
        MonoToneFilters<atZeroWarmth, decltype (curvesOfLanes)> filters { corvane::lanesOf (f.dcBlocker, f.lowShelf, f.highShelf, f.lowpass),
                                                                          {}, {}, samples, numSamples, curvesOfLanes };
        oversampler.processMono (input[0], numSamples, shape, filters);
        filters.drain();

        float states[corvane::numLanes];
        corvane::storeLanes (states, filters.states);
        toneFilterStates[0] = { states[0], states[1], states[2], states[3] };
    };

    const auto& k = toneFilterCoefficients;
    const auto& c = curves.curves;

    const ToneCurvesPerSample<atZeroWarmth> toneCurves { k, c.lowpassCoefficient, c.lowShelfGain, c.highShelfGain };

    if (curves.step == 0)
    {
        SettledToneCurves settled;
        toneCurves ([] (int) { return 0; }, settled.coefficients, settled.gains);
        run (settled);
    }
    else
    {
        run (toneCurves);
    }

    if constexpr (! atZeroWarmth)
    {
        const float* dry = alignedDryBuffer.getReadPointer (0);

        for (int i = 0; i < numSamples; ++i)
            samples[i] = blendWithDry (dry[i], samples[i], curves.at (c.trim, i), curves.at (c.blend, i));
    }
}

void WarmthProcessor::passAlignedDry (juce::AudioBuffer<float>& piece) const noexcept
{
    // At zero warmth the blend is dry + (wet - dry) 0, that is dry + 0, which under flush-to-zero
    // flushes a subnormal dry sample as the blend does.
    for (int c = 0; c < piece.getNumChannels(); ++c)
    {
        const auto* dry = alignedDryBuffer.getReadPointer (c);
        auto* output = piece.getWritePointer (c);

        for (int i = 0; i < piece.getNumSamples(); ++i)
            output[i] = dry[i] + 0.0f;
    }
}

void WarmthProcessor::catchUp (int numChannels, int currentPieceLength) noexcept
{
    // The missed input ends where the current piece, already in the history, begins; it is read
    // in place, in runs that end at a piece's length or at the end of the ring.
    const auto ringLength = inputHistory[0].size();
    auto readIndex = (historyWriteIndex + ringLength * 2 - (size_t) currentPieceLength - (size_t) restingSamples) % ringLength;

    for (int done = 0; done < restingSamples;)
    {
        const int length = (int) std::min ({ (size_t) preparedBlockSize, (size_t) (restingSamples - done), ringLength - readIndex });
        const float* input[2] { inputHistory[0].data() + readIndex, inputHistory[1].data() + readIndex };
        runPathAtZeroWarmth (input, numChannels, length);

        readIndex = (readIndex + (size_t) length) % ringLength;
        done += length;
    }

    restingSamples = 0;
}

void WarmthProcessor::runPathAtZeroWarmth (const float* const* input, int numChannels, int numSamples) noexcept
{
    // The path's states move on as at any warmth; its output, which the blend would weigh by 0,
    // is not used. The saturator's drive and slope are 1 and its bias 0 there.
    catchUpBuffer.setSize (numChannels, numSamples, false, false, true);
    oversampleAndFilter<true> (input, catchUpBuffer, sequenceOf (restingCurves),
                               [] (int, FourLanes& first, int, FourLanes& second)
                               {
                                   // drive x + bias is 1 x + 0 here; the + 0 turns -0 into +0 as it does there.
                                   const auto zero = corvane::lanesOf (0.0f);
                                   const auto tanhs = corvane::lanesTanh (corvane::EightLanes { first + zero, second + zero });
                                   first = tanhs.low;
                                   second = tanhs.high;
                               });
}

void WarmthProcessor::alignDryInput (const juce::AudioBuffer<float>& piece) noexcept
{
    // A long linear ramp towards 0 accumulates rounding and can end a hair below it, where the
    // curves' fractional powers are NaN. A settled smoother gives its target for every sample.
    // The ramp steps as a local copy, which no store to the samples' warmths can alias.
    if (warmthSettledInPiece)
    {
        warmthPerSample[0] = juce::jlimit (0.0f, 1.0f, warmthSmoother.getNextValue());
    }
    else
    {
        auto ramp = warmthSmoother;

        for (int i = 0; i < piece.getNumSamples(); ++i)
            warmthPerSample[(size_t) i] = juce::jlimit (0.0f, 1.0f, ramp.getNextValue());

        warmthSmoother = ramp;
    }

    // The ring is longer than a piece and the latency together, so the piece is written before
    // its delayed samples are read.
    const auto ringLength = inputHistory[0].size();
    const auto numSamples = (size_t) piece.getNumSamples();
    const auto readStart = (historyWriteIndex + ringLength - (size_t) latencySamples) % ringLength;

    for (int c = 0; c < piece.getNumChannels(); ++c)
    {
        auto* ring = inputHistory[(size_t) c].data();
        corvane::writeToRing (ring, ringLength, historyWriteIndex, piece.getReadPointer (c), numSamples);
        corvane::readFromRing (ring, ringLength, readStart, alignedDryBuffer.getWritePointer (c), numSamples);
    }

    historyWriteIndex = (historyWriteIndex + numSamples) % ringLength;
}

WarmthProcessor::Curves WarmthProcessor::curvesAt (float warmth) const noexcept
{
    const auto lanesOfCurves = curvesForWarmth<CurveSet<FourLanes>> (corvane::lanesOf (warmth), filterRate, cornerLimit);
    Curves curves;
    eachCurve ([] (const FourLanes& values, float& curve) { curve = corvane::firstLane (values); }, lanesOfCurves, curves);
    return curves;
}

void WarmthProcessor::evaluateCurves (int numSamples) noexcept
{
    if (warmthSettledInPiece)
    {
        const float w = warmthPerSample[0];

        if (! juce::exactlyEqual (w, settledWarmth))
        {
            settledCurves = curvesAt (w);
            settledWarmth = w;
        }

        return;
    }

    // Each curve's four lanes go straight to its own array.
    for (size_t i = 0; i < (size_t) numSamples; i += lanes)
    {
        const auto lanesOfCurves = curvesForWarmth<CurveSet<FourLanes>> (corvane::loadLanes (warmthPerSample.data() + i), filterRate, cornerLimit);
        eachCurve ([i] (const FourLanes& values, std::vector<float>& curve) { corvane::storeLanes (curve.data() + i, values); },
                   lanesOfCurves, curvesPerSample);
    }
}

WarmthProcessor::CurvesSequence WarmthProcessor::sequenceOf (const Curves& curves) noexcept
{
    CurvesSequence sequence {};
    eachCurve ([] (const float*& pointer, const float& curve) { pointer = &curve; }, sequence.curves, curves);
    sequence.step = 0;
    return sequence;
}

WarmthProcessor::CurvesSequence WarmthProcessor::curvesOfPiece() const noexcept
{
    if (warmthSettledInPiece)
        return sequenceOf (settledCurves);

    CurvesSequence sequence {};
    eachCurve ([] (const float*& pointer, const std::vector<float>& curve) { pointer = curve.data(); }, sequence.curves, curvesPerSample);
    sequence.step = 1;
    return sequence;
}

template <bool atZeroWarmth>
void WarmthProcessor::filterStereo (juce::AudioBuffer<float>& piece, CurvesSequence curvesPerBase) noexcept
{
    // The channels take lanes 0 and 1; each lane does what the scalar filter does.
    const auto atSample = [] (const auto* const* channels, int i) { return corvane::lanesOf (channels[0][i], channels[1][i], 0.0f, 0.0f); };

    float* samples[2] { piece.getWritePointer (0), piece.getWritePointer (1) };
    const float* dry[2] { alignedDryBuffer.getReadPointer (0), alignedDryBuffer.getReadPointer (1) };

    corvane::ToneFilterValues<FourLanes> coefficients, states;
    corvane::eachToneFilter ([] (FourLanes& value, float coefficient) { value = corvane::lanesOf (coefficient); }, coefficients, toneFilterCoefficients);
    corvane::eachToneFilter ([] (FourLanes& value, float first, float second) { value = corvane::lanesOf (first, second, 0.0f, 0.0f); },
                             states, toneFilterStates[0], toneFilterStates[1]);

    // The curves' values of sample i, as given or, settled, taken once for all samples.
    const auto run = [&] (auto curvesOfSample)
    {
        for (int i = 0; i < piece.getNumSamples(); ++i)
        {
            const CurveSet<FourLanes> curves = curvesOfSample (i);
            coefficients.lowpass = curves.lowpassCoefficient;
            const FourLanes lowPassed = filterTone<atZeroWarmth> (atSample (samples, i), coefficients, curves.lowShelfGain,
                                                                  curves.highShelfGain, states);

            if constexpr (! atZeroWarmth)
            {
                corvane::storeFirstTwoLanes (samples[0] + i, samples[1] + i, blendWithDry (atSample (dry, i), lowPassed, curves.trim, curves.blend));
            }
        }
    };

    const auto valuesAt = [&] (int i)
    {
        CurveSet<FourLanes> values {};
        eachCurve ([&] (FourLanes& value, const float* curve) { value = corvane::lanesOf (curvesPerBase.at (curve, i)); }, values, curvesPerBase.curves);
        return values;
    };

    if (curvesPerBase.step == 0)
        run ([settled = valuesAt (0)] (int) { return settled; });
    else
        run (valuesAt);

    corvane::eachToneFilter ([] (FourLanes value, float& first, float& second)
    {
        float perChannel[corvane::numLanes];
        corvane::storeLanes (perChannel, value);
        first = perChannel[0];
        second = perChannel[1];
    }, states, toneFilterStates[0], toneFilterStates[1]);
}
