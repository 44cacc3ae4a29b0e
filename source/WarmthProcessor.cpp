#include "WarmthProcessor.h"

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

CorvaneDetuneEngine::StereoSample CorvaneDetuneEngine::shiftedPair (float ratioLeft, float ratioRight) noexcept
{
    const float deviation[2] { 1.0f - ratioLeft, 1.0f - ratioRight };
    const float speed[2] { std::abs (deviation[0]), std::abs (deviation[1]) };

    if (speed[0] < noShiftDeviation || speed[1] < noShiftDeviation)
        return { shiftedSample (0, ratioLeft), shiftedSample (1, ratioRight) };

    // Lanes: tap A and tap B of channel 0, then of channel 1; each as shiftedSample computes it.
    float sweep[corvane::numLanes], weight[corvane::numLanes];

    for (int c = 0; c < 2; ++c)
    {
        const float phaseA = wrapPhase (grainPhase[c] + speed[c] * phaseStepPerDeviation);
        grainPhase[c] = phaseA;
        const float phaseB = wrapPhase (phaseA + 0.5f);
        const float cosineA = std::cos (twoPi * phaseA);
        weight[2 * c] = 0.5f - 0.5f * cosineA;
        weight[2 * c + 1] = 0.5f + 0.5f * cosineA;

        const bool delayGrows = deviation[c] > 0.0f;
        sweep[2 * c] = delayGrows ? phaseA : 1.0f - phaseA;
        sweep[2 * c + 1] = delayGrows ? phaseB : 1.0f - phaseB;
    }

    using corvane::FourLanes;
    using corvane::lanesOf;
    // Lanes gathered from scalars are built in registers: a vector load of values just stored one
    // by one would wait for the stores.
    const FourLanes sweeps = lanesOf (sweep[0], sweep[1], sweep[2], sweep[3]);
    const FourLanes unclamped = lanesOf (shortestTapDelay) + lanesOf (sweepSpan) * sweeps;
    const FourLanes delay = corvane::lanesMax (lanesOf (shortestClampedDelay), corvane::lanesMin (lanesOf (longestClampedDelay), unclamped));
    const FourLanes behind = lanesOf ((float) writePosition) - delay;
    const FourLanes position = corvane::select (corvane::lanesLess (behind, lanesOf (0.0f)), behind + lanesOf ((float) ringLength), behind);

    float positions[corvane::numLanes], fractions[corvane::numLanes];
    float before[corvane::numLanes], at[corvane::numLanes], after[corvane::numLanes];
    corvane::storeLanes (positions, position);

    for (int k = 0; k < corvane::numLanes; ++k)
    {
        const float* ring = delayRing[k / 2];
        const int index = (int) positions[k];
        fractions[k] = positions[k] - (float) index;
        before[k] = ring[(index - 1) & (int) ringMask];
        at[k] = ring[index & (int) ringMask];
        after[k] = ring[(index + 1) & (int) ringMask];
    }

    const auto gathered = [] (const float* values) { return lanesOf (values[0], values[1], values[2], values[3]); };
    const FourLanes f = gathered (fractions);
    const FourLanes half = lanesOf (0.5f), one = lanesOf (1.0f);
    const FourLanes taps = gathered (before) * (f * (f - one) * half) + gathered (at) * (one - f * f)
                           + gathered (after) * (f * (f + one) * half);
    float tap[corvane::numLanes];
    corvane::storeLanes (tap, taps);

    // Lanes 0 and 1: each channel's weighted sum over its weight sum, with one division for both;
    // the weight sum's clamp keeps a NaN as std::max does.
    const FourLanes weightsA = lanesOf (weight[0], weight[2], weight[0], weight[2]);
    const FourLanes weightsB = lanesOf (weight[1], weight[3], weight[1], weight[3]);
    const FourLanes tapsA = lanesOf (tap[0], tap[2], tap[0], tap[2]);
    const FourLanes tapsB = lanesOf (tap[1], tap[3], tap[1], tap[3]);
    const FourLanes weightSums = corvane::lanesMax (lanesOf (smallestWeightSum), weightsA + weightsB);
    float mixed[corvane::numLanes];
    corvane::storeLanes (mixed, (weightsA * tapsA + weightsB * tapsB) / weightSums);
    return { mixed[0], mixed[1] };
}

//==============================================================================
namespace
{
constexpr float pi = 3.1415927f;

using corvane::voicing::lowestSampleRate;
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
// becomes a gain through 10^(dB / 20).
template <typename CurveLanes>
CurveLanes curvesForWarmth (FourLanes w, float rate, float cornerLimit) noexcept
{
    const auto all = [] (float value) { return corvane::lanesOf (value); };
    const FourLanes logW = corvane::lanesLog2 (w);
    const auto power = [&] (float exponent) { return corvane::lanesExp2 (all (exponent) * logW); };
    const auto gainFromDecibels = [&] (FourLanes decibels) { return corvane::lanesExp10 (decibels / all (20.0f)); };
    const FourLanes biasAndCornerCurve = power (biasExponent);

    CurveLanes curves;
    curves.drive = gainFromDecibels (all (driveDecibels) * power (driveExponent));
    curves.bias = all (biasAtFullWarmth) * biasAndCornerCurve;
    curves.biasTanh = corvane::lanesTanh (curves.bias);
    curves.slope = corvane::lanesMax (curves.drive * (all (1.0f) - curves.biasTanh * curves.biasTanh), all (smallestSaturatorSlope));

    curves.blend = power (blendExponent);
    curves.lowShelfGain = gainFromDecibels (all (lowShelfDecibels) * power (lowShelfExponent));
    curves.highShelfGain = gainFromDecibels (all (highShelfDecibels) * power (highShelfExponent));
    curves.trim = gainFromDecibels (all (trimDecibels) * curves.blend);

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

/** The four tone filters' coefficients or states, of one channel or of two in lanes. */
template <typename Value>
struct ToneFilterValues
{
    Value dcBlocker, lowShelf, highShelf, lowpass;
};

/** One sample through the high-pass, the two shelves and the low-pass. */
template <bool atZeroWarmth, typename Value>
Value filterTone (Value input, const ToneFilterValues<Value>& coefficients, Value lowShelfGain, Value highShelfGain,
                  ToneFilterValues<Value>& states) noexcept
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

    sampleRate = std::max (newSampleRate, lowestSampleRate);

    latencySamples = oversampler.getLatencySamples();

    warmthSmoother.reset (sampleRate, warmthRampSeconds);

    preparedBlockSize = blockSize;
    filterRate = (float) sampleRate;
    cornerLimit = (float) (highestCornerFraction * sampleRate);
    dcBlockerCoefficient = onePoleCoefficient (std::min (dcBlockerCorner, cornerLimit), filterRate);
    lowShelfCoefficient = onePoleCoefficient (std::min (lowShelfCorner, cornerLimit), filterRate);
    highShelfCoefficient = onePoleCoefficient (std::min (highShelfCorner, cornerLimit), filterRate);

    // The filters run in series, so their memories add up; the lowest corner, the DC blocker's,
    // keeps it longest.
    catchUpSamples = oversampler.getDecaySamples();
    for (const float coefficient : { dcBlockerCoefficient, lowShelfCoefficient, highShelfCoefficient,
                                     onePoleCoefficient (std::min (lowpassCornerAtZero, cornerLimit), filterRate) })
        catchUpSamples += onePoleDecaySamples (coefficient);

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
    filterAndBlend (piece, curvesOfPiece());
}

void WarmthProcessor::colour (juce::AudioBuffer<float>& piece, CurvesSequence curves) noexcept
{
    // The saturator works on each group of up-sampled samples as the oversampler gives it; all
    // four of a base sample share its warmth. Only the piece's channels run.
    const auto saturate = [] (FourLanes x, FourLanes drive, FourLanes bias, FourLanes biasTanh, FourLanes slope)
    {
        return (corvane::lanesTanh (drive * x + bias) - biasTanh) / slope;
    };

    const auto* input = piece.getArrayOfReadPointers();
    auto* output = piece.getArrayOfWritePointers();

    const auto& c = curves.curves;
    const auto curveAt = [&] (const float* curve, int i) { return corvane::lanesOf (curves.at (curve, i)); };

    if (curves.step == 0)
    {
        const FourLanes drive = curveAt (c.drive, 0), bias = curveAt (c.bias, 0);
        const FourLanes biasTanh = curveAt (c.biasTanh, 0), slope = curveAt (c.slope, 0);
        oversampler.process (input, output, piece.getNumChannels(), piece.getNumSamples(),
                             [&] (int, FourLanes x) { return saturate (x, drive, bias, biasTanh, slope); });
    }
    else
    {
        oversampler.process (input, output, piece.getNumChannels(), piece.getNumSamples(), [&] (int i, FourLanes x)
        {
            return saturate (x, curveAt (c.drive, i), curveAt (c.bias, i), curveAt (c.biasTanh, i), curveAt (c.slope, i));
        });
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
    oversampler.process (input, catchUpBuffer.getArrayOfWritePointers(), numChannels, numSamples,
                         [] (int, FourLanes x) { return corvane::lanesTanh (x + corvane::lanesOf (0.0f)); });

    if (numChannels > 1)
        filterChannels<2, true> (catchUpBuffer, sequenceOf (restingCurves));
    else
        filterChannels<1, true> (catchUpBuffer, sequenceOf (restingCurves));
}

void WarmthProcessor::alignDryInput (const juce::AudioBuffer<float>& piece) noexcept
{
    // A long linear ramp towards 0 accumulates rounding and can end a hair below it, where the
    // curves' fractional powers are NaN. A settled smoother gives its target for every sample.
    if (warmthSettledInPiece)
        warmthPerSample[0] = juce::jlimit (0.0f, 1.0f, warmthSmoother.getNextValue());
    else
        for (int i = 0; i < piece.getNumSamples(); ++i)
            warmthPerSample[(size_t) i] = juce::jlimit (0.0f, 1.0f, warmthSmoother.getNextValue());

    // The ring is longer than a piece and the latency together, so the piece is written before
    // its delayed samples are read.
    const auto ringLength = inputHistory[0].size();
    const auto numSamples = (size_t) piece.getNumSamples();
    const auto readStart = (historyWriteIndex + ringLength - (size_t) latencySamples) % ringLength;

    const auto eachRun = [ringLength, numSamples] (size_t start, auto&& copy)
    {
        const auto first = std::min (numSamples, ringLength - start);
        copy (start, (size_t) 0, first);
        copy ((size_t) 0, first, numSamples - first);
    };

    for (int c = 0; c < piece.getNumChannels(); ++c)
    {
        auto* ring = inputHistory[(size_t) c].data();
        const auto* input = piece.getReadPointer (c);
        auto* aligned = alignedDryBuffer.getWritePointer (c);

        eachRun (historyWriteIndex, [&] (size_t at, size_t from, size_t count) { std::copy (input + from, input + from + count, ring + at); });
        eachRun (readStart, [&] (size_t at, size_t from, size_t count) { std::copy (ring + at, ring + at + count, aligned + from); });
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

template <size_t numChannels, bool atZeroWarmth>
void WarmthProcessor::filterChannels (juce::AudioBuffer<float>& piece, CurvesSequence curvesPerBase) noexcept
{
    // Two channels take lanes 0 and 1; each lane does what the scalar filter does.
    using Value = std::conditional_t<numChannels == 1, float, FourLanes>;
    const auto all = [] (float value) -> Value
    {
        if constexpr (numChannels == 1)
            return value;
        else
            return corvane::lanesOf (value);
    };
    const auto ofChannels = [] (const auto* const* channels, int i) -> Value
    {
        if constexpr (numChannels == 1)
            return channels[0][i];
        else
            return corvane::lanesOf (channels[0][i], channels[1][i], 0.0f, 0.0f);
    };
    const auto channelValues = [&] (float ToneFilterStates::* member) -> Value
    {
        if constexpr (numChannels == 1)
            return toneFilterStates[0].*member;
        else
            return corvane::lanesOf (toneFilterStates[0].*member, toneFilterStates[1].*member, 0.0f, 0.0f);
    };

    float* samples[numChannels];
    const float* dry[numChannels];

    for (size_t c = 0; c < numChannels; ++c)
    {
        samples[c] = piece.getWritePointer ((int) c);
        dry[c] = alignedDryBuffer.getReadPointer ((int) c);
    }

    ToneFilterValues<Value> coefficients { all (dcBlockerCoefficient), all (lowShelfCoefficient), all (highShelfCoefficient), all (0.0f) };
    ToneFilterValues<Value> states { channelValues (&ToneFilterStates::dcBlocker), channelValues (&ToneFilterStates::lowShelf),
                                     channelValues (&ToneFilterStates::highShelf), channelValues (&ToneFilterStates::lowpass) };

    // The curves' values of sample i, as given or, settled, taken once for all samples.
    const auto run = [&] (auto curvesOfSample)
    {
        for (int i = 0; i < piece.getNumSamples(); ++i)
        {
            const CurveSet<Value> curves = curvesOfSample (i);
            coefficients.lowpass = curves.lowpassCoefficient;
            const Value lowPassed = filterTone<atZeroWarmth> (ofChannels (samples, i), coefficients, curves.lowShelfGain,
                                                              curves.highShelfGain, states);

            if constexpr (! atZeroWarmth)
            {
                const Value a = ofChannels (dry, i);
                const Value blended = a + (lowPassed * curves.trim - a) * curves.blend;

                if constexpr (numChannels == 1)
                    samples[0][i] = blended;
                else
                    corvane::storeFirstTwoLanes (samples[0] + i, samples[1] + i, blended);
            }
        }
    };

    const auto valuesAt = [&] (int i)
    {
        CurveSet<Value> values {};
        eachCurve ([&] (Value& value, const float* curve) { value = all (curvesPerBase.at (curve, i)); }, values, curvesPerBase.curves);
        return values;
    };

    if (curvesPerBase.step == 0)
        run ([settled = valuesAt (0)] (int) { return settled; });
    else
        run (valuesAt);

    const auto keep = [&] (float ToneFilterStates::* member, Value value)
    {
        if constexpr (numChannels == 1)
        {
            toneFilterStates[0].*member = value;
        }
        else
        {
            float perChannel[corvane::numLanes];
            corvane::storeLanes (perChannel, value);
            toneFilterStates[0].*member = perChannel[0];
            toneFilterStates[1].*member = perChannel[1];
        }
    };

    keep (&ToneFilterStates::dcBlocker, states.dcBlocker);
    keep (&ToneFilterStates::lowShelf, states.lowShelf);
    keep (&ToneFilterStates::highShelf, states.highShelf);
    keep (&ToneFilterStates::lowpass, states.lowpass);
}

void WarmthProcessor::filterAndBlend (juce::AudioBuffer<float>& piece, CurvesSequence curvesPerBase) noexcept
{
    if (piece.getNumChannels() > 1)
        filterChannels<2, false> (piece, curvesPerBase);
    else
        filterChannels<1, false> (piece, curvesPerBase);
}
