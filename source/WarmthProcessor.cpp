#include "WarmthProcessor.h"

namespace
{
constexpr float detuneCents[] { 0.0f, 1.8f, 4.5f, 9.5f, 19.0f };
constexpr int largestDetuneIndex = 4;

constexpr float sweepSpan = 2048.0f;
constexpr float shortestTapDelay = 64.0f;
constexpr float phaseStepPerDeviation = 1.0f / 2048.0f;
constexpr float shortestClampedDelay = 1.0f;
constexpr float longestClampedDelay = 16381.0f;
constexpr float noShiftDeviation = 1.0e-7f;
constexpr float smallestWeightSum = 0.001f;
constexpr float twoPi = 6.2831855f;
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

float gainFromDecibels (float decibels) noexcept
{
    return std::pow (10.0f, decibels / 20.0f);
}

/** The coefficient of a trapezoidal one-pole filter with its corner at the given frequency. */
float onePoleCoefficient (float corner, float rate) noexcept
{
    const float tau = std::tan (pi * corner / rate);
    return tau / (1.0f + tau);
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
void CorvaneDetuneEngine::reset() noexcept
{
    writePosition = 0;
    grainPhase[0] = grainPhase[1] = 0.0f;
    std::fill (&delayRing[0][0], &delayRing[0][0] + 2 * ringLength, 0.0f);
}

void CorvaneDetuneEngine::pushInput (float left, float right) noexcept
{
    delayRing[0][writePosition] = left;
    delayRing[1][writePosition] = right;
}

float CorvaneDetuneEngine::centsForIndex (float index) noexcept
{
    const float k = juce::jlimit (0.0f, (float) largestDetuneIndex, index);
    const int lower = (int) std::floor (k);
    const int upper = std::min (lower + 1, largestDetuneIndex);
    return detuneCents[lower] + (detuneCents[upper] - detuneCents[lower]) * (k - (float) lower);
}

float CorvaneDetuneEngine::shiftedSample (int channel, float ratio) noexcept
{
    const float deviation = 1.0f - ratio;
    const float speed = std::abs (deviation);
    const float* ring = delayRing[channel];

    if (speed < noShiftDeviation)
        return ring[(writePosition - (std::uint64_t) restingDelay) & ringMask];

    float phaseA = grainPhase[channel] + speed * phaseStepPerDeviation;
    phaseA -= std::floor (phaseA);
    grainPhase[channel] = phaseA;

    const float halfTurnOn = phaseA + 0.5f;
    const float phaseB = halfTurnOn - std::floor (halfTurnOn);

    const float weightA = 0.5f - 0.5f * std::cos (twoPi * phaseA);
    const float weightB = 0.5f - 0.5f * std::cos (twoPi * phaseB);

    // Pitching down lets the delay grow over the sweep, pitching up lets it shrink.
    const bool delayGrows = deviation > 0.0f;
    const auto tapDelay = [delayGrows] (float phase)
    {
        const float sweep = delayGrows ? phase : 1.0f - phase;
        return juce::jlimit (shortestClampedDelay, longestClampedDelay, shortestTapDelay + sweepSpan * sweep);
    };

    const float tapA = readAt (ring, tapPosition (tapDelay (phaseA)));
    const float tapB = readAt (ring, tapPosition (tapDelay (phaseB)));

    return (weightA * tapA + weightB * tapB) / std::max (weightA + weightB, smallestWeightSum);
}

void CorvaneDetuneEngine::advance() noexcept
{
    writePosition = (writePosition + 1) & ringMask;
}

float CorvaneDetuneEngine::tapPosition (float delay) const noexcept
{
    float position = (float) writePosition - delay;

    while (position < 0.0f)
        position += (float) ringLength;

    while (position >= (float) ringLength)
        position -= (float) ringLength;

    return position;
}

float CorvaneDetuneEngine::readAt (const float* ring, float position) const noexcept
{
    // Three-point Lagrange interpolation through the samples before, at and after the position.
    const int index = (int) std::floor (position);
    const float f = position - (float) index;
    const float before = ring[(index - 1) & (int) ringMask];
    const float at = ring[index & (int) ringMask];
    const float after = ring[(index + 1) & (int) ringMask];

    return before * (f * (f - 1.0f) * 0.5f) + at * (1.0f - f * f) + after * (f * (f + 1.0f) * 0.5f);
}

//==============================================================================
WarmthProcessor::SaturatorShape WarmthProcessor::SaturatorShape::forWarmth (float w) noexcept
{
    SaturatorShape shape;
    shape.drive = gainFromDecibels (9.0f * std::pow (w, 1.42f));
    shape.bias = 0.09f * std::pow (w, 1.32f);
    shape.biasTanh = std::tanh (shape.bias);
    shape.slope = std::max (shape.drive * (1.0f - shape.biasTanh * shape.biasTanh), smallestSaturatorSlope);
    return shape;
}

WarmthProcessor::ToneShape WarmthProcessor::ToneShape::forWarmth (float w, float rate, float cornerLimit) noexcept
{
    ToneShape shape;
    shape.blend = std::pow (w, 1.25f);
    shape.lowShelfGain = gainFromDecibels (2.2f * std::pow (w, 1.28f));
    shape.highShelfGain = gainFromDecibels (-2.6f * std::pow (w, 1.18f));
    shape.trim = gainFromDecibels (-0.18f * shape.blend);

    const float corner = lowpassCornerAtZero + lowpassCornerChange * std::pow (w, 1.32f);
    shape.lowpassCoefficient = onePoleCoefficient (std::max (std::min (corner, cornerLimit), lowestLowpassCorner), rate);
    return shape;
}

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

    sampleRate = std::max (newSampleRate, lowestSampleRate);

    oversampler.setUsingIntegerLatency (true);
    oversampler.initProcessing ((size_t) blockSize);
    latencySamples = (int) std::lround (oversampler.getLatencyInSamples());

    warmthSmoother.reset (sampleRate, warmthRampSeconds);

    alignedDryBuffer.setSize (2, blockSize, false, false, true);
    warmthPerSample.resize ((size_t) blockSize);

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
    saturatorShapeWarmth = -1.0f;
    toneShapeWarmth = -1.0f;
}

void WarmthProcessor::process (juce::AudioBuffer<float>& buffer, float warmthPercent) noexcept
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());

    if (numSamples == 0 || numChannels == 0 || preparedBlockSize == 0)
        return;

    warmthSmoother.setTargetValue (juce::jlimit (0.0f, 1.0f, warmthPercent / 100.0f));

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                        std::min (preparedBlockSize, numSamples - start));
        processPiece (piece);
    }
}

void WarmthProcessor::processPiece (juce::AudioBuffer<float>& piece) noexcept
{
    alignedDryBuffer.setSize (piece.getNumChannels(), piece.getNumSamples(), false, false, true);
    alignDryInput (piece);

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

void WarmthProcessor::saturate (juce::dsp::AudioBlock<float>& upsampled, int numSamples) noexcept
{
    const auto factor = upsampled.getNumSamples() / (size_t) numSamples;

    // Every up-sampled sample of one base sample shares that sample's warmth and so its curve.
    for (size_t i = 0; i < (size_t) numSamples; ++i)
    {
        const auto& shape = saturatorShapeFor (warmthPerSample[i]);

        for (size_t c = 0; c < upsampled.getNumChannels(); ++c)
        {
            auto* samples = upsampled.getChannelPointer (c) + i * factor;

            for (size_t k = 0; k < factor; ++k)
                samples[k] = shape.apply (samples[k]);
        }
    }
}

void WarmthProcessor::filterAndBlend (juce::AudioBuffer<float>& piece) noexcept
{
    for (int i = 0; i < piece.getNumSamples(); ++i)
    {
        const auto& tone = toneShapeFor (warmthPerSample[(size_t) i]);

        for (int c = 0; c < piece.getNumChannels(); ++c)
        {
            const float highPassed = splitOnePole (piece.getSample (c, i), dcBlockerCoefficient, dcBlockerState[c]).high;

            const auto lowBands = splitOnePole (highPassed, lowShelfCoefficient, lowShelfState[c]);
            const float lowShelved = lowBands.high + tone.lowShelfGain * lowBands.low;

            const auto highBands = splitOnePole (lowShelved, highShelfCoefficient, highShelfState[c]);
            const float highShelved = highBands.low + tone.highShelfGain * highBands.high;

            const float lowPassed = splitOnePole (highShelved, tone.lowpassCoefficient, lowpassState[c]).low;

            const float dry = alignedDryBuffer.getSample (c, i);
            piece.setSample (c, i, dry + (lowPassed * tone.trim - dry) * tone.blend);
        }
    }
}

const WarmthProcessor::SaturatorShape& WarmthProcessor::saturatorShapeFor (float w) noexcept
{
    if (! juce::exactlyEqual (w, saturatorShapeWarmth))
    {
        saturatorShape = SaturatorShape::forWarmth (w);
        saturatorShapeWarmth = w;
    }

    return saturatorShape;
}

const WarmthProcessor::ToneShape& WarmthProcessor::toneShapeFor (float w) noexcept
{
    if (! juce::exactlyEqual (w, toneShapeWarmth))
    {
        toneShape = ToneShape::forWarmth (w, filterRate, cornerLimit);
        toneShapeWarmth = w;
    }

    return toneShape;
}
