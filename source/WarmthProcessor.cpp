#include "WarmthProcessor.h"

#include <sleef.h>

namespace
{
constexpr float detuneCents[CorvaneDetuneEngine::largestDetuneIndex + 1] { 0.0f, 1.8f, 4.5f, 9.5f, 19.0f };
} // namespace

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
    return detuneCents[lower] + (detuneCents[upper] - detuneCents[lower]) * (k - (float) lower);
}

//==============================================================================
namespace
{
constexpr float pi = 3.1415927f;

constexpr double lowestSampleRate = 8000.0;
constexpr double warmthRampSeconds = 0.03;
constexpr double highestCornerFraction = 0.45;
constexpr int shortestAlignRing = 64;
constexpr int alignRingMargin = 8;

constexpr float dcBlockerCorner = 14.0f;
constexpr float lowShelfCorner = 220.0f;
constexpr float highShelfCorner = 6500.0f;
constexpr float lowpassCornerAtZero = 20000.0f;
constexpr float lowpassCornerChange = -9000.0f;
constexpr float lowestLowpassCorner = 2.0f;
constexpr float smallestSaturatorSlope = 0.001f;

/** The coefficient of a trapezoidal one-pole filter with its corner at the given frequency. */
float onePoleCoefficient (float corner, float rate) noexcept
{
    const float tau = std::tan (pi * corner / rate);
    return tau / (1.0f + tau);
}

constexpr size_t lanes = 4;

/** Four lanes of curve values, for four warmth amounts. */
struct CurveLanes
{
    __m128 drive, bias, biasTanh, slope;
    __m128 blend, lowShelfGain, highShelfGain, trim, lowpassCoefficient;
};

// Each power of w is 2^(exponent * log2 w), sharing one logarithm, and each level in decibels
// becomes a gain through 10^(dB / 20).
CurveLanes curvesForWarmth (__m128 w, float rate, float cornerLimit) noexcept
{
    const auto all = [] (float value) { return _mm_set1_ps (value); };
    const __m128 logW = Sleef_log2f4_u35 (w);
    const auto power = [&] (float exponent) { return Sleef_exp2f4_u35 (all (exponent) * logW); };
    const auto gainFromDecibels = [&] (__m128 decibels) { return Sleef_exp10f4_u35 (decibels / all (20.0f)); };
    const __m128 biasAndCornerCurve = power (1.32f);

    CurveLanes curves;
    curves.drive = gainFromDecibels (all (9.0f) * power (1.42f));
    curves.bias = all (0.09f) * biasAndCornerCurve;
    curves.biasTanh = Sleef_tanhf4_u35 (curves.bias);
    curves.slope = _mm_max_ps (curves.drive * (all (1.0f) - curves.biasTanh * curves.biasTanh), all (smallestSaturatorSlope));

    curves.blend = power (1.25f);
    curves.lowShelfGain = gainFromDecibels (all (2.2f) * power (1.28f));
    curves.highShelfGain = gainFromDecibels (all (-2.6f) * power (1.18f));
    curves.trim = gainFromDecibels (all (-0.18f) * curves.blend);

    const __m128 corner = all (lowpassCornerAtZero) + all (lowpassCornerChange) * biasAndCornerCurve;
    const __m128 limitedCorner = _mm_max_ps (_mm_min_ps (corner, all (cornerLimit)), all (lowestLowpassCorner));
    const __m128 tau = Sleef_tanf4_u35 (all (pi) * limitedCorner / all (rate));
    curves.lowpassCoefficient = tau / (all (1.0f) + tau);
    return curves;
}

struct SplitBands
{
    float low, high;
};

/** One step of a trapezoidal one-pole filter, giving its low-pass and high-pass outputs. */
SplitBands splitOnePole (float input, float coefficient, float& state) noexcept
{
    const float v = (input - state) * coefficient;
    const float low = state + v;
    state = low + v;
    return { low, input - low };
}
} // namespace

//==============================================================================
WarmthProcessor::WarmthProcessor()
    : oversampler (2)
{
    addOversamplingStages (oversampler);
    oversampler.setUsingIntegerLatency (true);
}

void WarmthProcessor::addOversamplingStages (juce::dsp::Oversampling<float>& oversampling)
{
    constexpr auto halfBandIIR = juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR;
    oversampling.addOversamplingStage (halfBandIIR, 0.05f, -90.0f, 0.06f, -75.0f);
    oversampling.addOversamplingStage (halfBandIIR, 0.1f, -80.0f, 0.12f, -65.0f);
}

void WarmthProcessor::prepare (double newSampleRate, int maximumBlockSize)
{
    const int blockSize = std::max (1, maximumBlockSize);
    const auto laneGroups = ((size_t) blockSize + lanes - 1) / lanes;

    sampleRate = std::max (newSampleRate, lowestSampleRate);

    oversampler.setUsingIntegerLatency (true);
    oversampler.initProcessing ((size_t) blockSize);
    latencySamples = (int) std::lround (oversampler.getLatencyInSamples());

    warmthSmoother.reset (sampleRate, warmthRampSeconds);

    alignedDryBuffer.setSize (2, blockSize, false, false, true);
    warmthPerSample.assign (laneGroups * lanes, 0.0f);
    curvesPerSample.resize (laneGroups * lanes);

    for (auto& ring : alignDelay)
        ring.assign ((size_t) std::max (shortestAlignRing, latencySamples + blockSize + alignRingMargin), 0.0f);

    preparedBlockSize = blockSize;
    filterRate = (float) sampleRate;
    cornerLimit = (float) (highestCornerFraction * sampleRate);
    dcBlockerCoefficient = onePoleCoefficient (std::min (dcBlockerCorner, cornerLimit), filterRate);
    lowShelfCoefficient = onePoleCoefficient (std::min (lowShelfCorner, cornerLimit), filterRate);
    highShelfCoefficient = onePoleCoefficient (std::min (highShelfCorner, cornerLimit), filterRate);

    reset();
}

void WarmthProcessor::reset() noexcept
{
    oversampler.reset();
    warmthSmoother.setCurrentAndTargetValue (0.0f);

    for (auto* state : { dcBlockerState, lowShelfState, highShelfState, lowpassState })
        state[0] = state[1] = 0.0f;

    for (auto& ring : alignDelay)
        std::fill (ring.begin(), ring.end(), 0.0f);

    alignWriteIndex = 0;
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
    evaluateCurves (piece.getNumSamples());

    juce::dsp::AudioBlock<float> block (piece);
    auto upsampled = oversampler.processSamplesUp (block);
    saturate (upsampled, piece.getNumSamples());
    oversampler.processSamplesDown (block);

    filterAndBlend (piece);
}

void WarmthProcessor::alignDryInput (const juce::AudioBuffer<float>& piece) noexcept
{
    const auto ringLength = alignDelay[0].size();
    const auto delay = (std::uint64_t) latencySamples;

    for (int i = 0; i < piece.getNumSamples(); ++i)
    {
        // A long linear ramp towards 0 accumulates rounding and can end a hair below it, where the
        // curves' fractional powers are NaN.
        warmthPerSample[(size_t) i] = juce::jlimit (0.0f, 1.0f, warmthSmoother.getNextValue());

        const auto readIndex = alignWriteIndex >= delay ? alignWriteIndex - delay : alignWriteIndex + ringLength - delay;

        for (int c = 0; c < piece.getNumChannels(); ++c)
        {
            auto& ring = alignDelay[(size_t) c];
            ring[alignWriteIndex] = piece.getSample (c, i);
            alignedDryBuffer.setSample (c, i, ring[readIndex]);
        }

        alignWriteIndex = alignWriteIndex + 1 == ringLength ? 0 : alignWriteIndex + 1;
    }
}

void WarmthProcessor::evaluateCurves (int numSamples) noexcept
{
    const auto storeCurves = [] (const CurveLanes& lanesOfCurves, Curves* destination, size_t count)
    {
        float values[9][lanes];
        _mm_storeu_ps (values[0], lanesOfCurves.drive);
        _mm_storeu_ps (values[1], lanesOfCurves.bias);
        _mm_storeu_ps (values[2], lanesOfCurves.biasTanh);
        _mm_storeu_ps (values[3], lanesOfCurves.slope);
        _mm_storeu_ps (values[4], lanesOfCurves.blend);
        _mm_storeu_ps (values[5], lanesOfCurves.lowShelfGain);
        _mm_storeu_ps (values[6], lanesOfCurves.highShelfGain);
        _mm_storeu_ps (values[7], lanesOfCurves.trim);
        _mm_storeu_ps (values[8], lanesOfCurves.lowpassCoefficient);

        for (size_t k = 0; k < count; ++k)
            destination[k] = { values[0][k], values[1][k], values[2][k], values[3][k], values[4][k],
                               values[5][k], values[6][k], values[7][k], values[8][k] };
    };

    if (warmthSettledInPiece)
    {
        const float w = warmthPerSample[0];

        if (! juce::exactlyEqual (w, settledWarmth))
        {
            storeCurves (curvesForWarmth (_mm_set1_ps (w), filterRate, cornerLimit), &settledCurves, 1);
            settledWarmth = w;
        }

        return;
    }

    for (size_t i = 0; i < (size_t) numSamples; i += lanes)
        storeCurves (curvesForWarmth (_mm_loadu_ps (warmthPerSample.data() + i), filterRate, cornerLimit),
                     curvesPerSample.data() + i, lanes);
}

const WarmthProcessor::Curves& WarmthProcessor::curvesAt (int sample) const noexcept
{
    return warmthSettledInPiece ? settledCurves : curvesPerSample[(size_t) sample];
}

void WarmthProcessor::saturate (juce::dsp::AudioBlock<float>& upsampled, int numSamples) noexcept
{
    // The two stages give four up-sampled samples, one group of lanes, per base sample; they all
    // share that sample's warmth. The up-sampled block always has the oversampler's two channels;
    // only those of the piece reach the output.
    const auto numChannels = std::min (upsampled.getNumChannels(), (size_t) alignedDryBuffer.getNumChannels());

    for (int i = 0; i < numSamples; ++i)
    {
        const auto& curves = curvesAt (i);
        const __m128 drive = _mm_set1_ps (curves.drive);
        const __m128 bias = _mm_set1_ps (curves.bias);
        const __m128 biasTanh = _mm_set1_ps (curves.biasTanh);
        const __m128 slope = _mm_set1_ps (curves.slope);

        for (size_t c = 0; c < numChannels; ++c)
        {
            auto* samples = upsampled.getChannelPointer (c) + (size_t) i * lanes;
            _mm_storeu_ps (samples, (Sleef_tanhf4_u35 (drive * _mm_loadu_ps (samples) + bias) - biasTanh) / slope);
        }
    }
}

void WarmthProcessor::filterAndBlend (juce::AudioBuffer<float>& piece) noexcept
{
    for (int i = 0; i < piece.getNumSamples(); ++i)
    {
        const auto& curves = curvesAt (i);

        for (int c = 0; c < piece.getNumChannels(); ++c)
        {
            const float highPassed = splitOnePole (piece.getSample (c, i), dcBlockerCoefficient, dcBlockerState[c]).high;

            const auto lowBands = splitOnePole (highPassed, lowShelfCoefficient, lowShelfState[c]);
            const float lowShelved = lowBands.high + curves.lowShelfGain * lowBands.low;

            const auto highBands = splitOnePole (lowShelved, highShelfCoefficient, highShelfState[c]);
            const float highShelved = highBands.low + curves.highShelfGain * highBands.high;

            const float lowPassed = splitOnePole (highShelved, curves.lowpassCoefficient, lowpassState[c]).low;

            const float dry = alignedDryBuffer.getSample (c, i);
            piece.setSample (c, i, dry + (lowPassed * curves.trim - dry) * curves.blend);
        }
    }
}
