#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

/** Two delay-line pitch shifters, one per channel. Each reads its ring of past input through two
    taps whose delays sweep linearly half a sweep apart, crossfaded with Hann weights. */
class CorvaneDetuneEngine
{
public:
    static constexpr int ringLength = 16384;
    static constexpr int restingDelay = 1088;

    /** Clears both rings, the write position and both sweep phases. */
    void reset() noexcept;

    /** Stores one input sample per channel at the write position. */
    void pushInput (float left, float right) noexcept;

    /** The detune in cents for a detune index 0 to 4, interpolated linearly between table entries. */
    static float centsForIndex (float index) noexcept;

    /** The output of a channel (0 or 1) for a pitch ratio (output over input frequency). */
    float shiftedSample (int channel, float ratio) noexcept;

    /** Steps the write position by one sample. */
    void advance() noexcept;

private:
    static constexpr std::uint64_t ringMask = ringLength - 1;

    float readAt (const float* ring, float position) const noexcept;
    float tapPosition (float delay) const noexcept;

    std::uint64_t writePosition = 0;
    float grainPhase[2] {};
    float delayRing[2][ringLength] {};
};

/** Colours a block under the warmth control: a biased tanh saturator at four times the rate, four
    one-pole tone filters, a trim, and a blend with the input delayed by the oversampler's latency. */
class WarmthProcessor
{
public:
    WarmthProcessor();

    /** Adds the two half-band stages of the stage's 4x oversampler. */
    static void addOversamplingStages (juce::dsp::Oversampling<float>& oversampling);

    /** Sizes and clears everything for blocks of up to maximumBlockSize samples. */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Clears the oversampler, the warmth ramp, the filter states and the alignment rings. */
    void reset() noexcept;

    /** Processes the first one or two channels in place; warmthPercent is 0 to 100. Blocks longer
        than the prepared maximum are processed in pieces of the prepared size; before any
        preparation the block is left untouched. */
    void process (juce::AudioBuffer<float>& buffer, float warmthPercent) noexcept;

    int getLatencySamples() const noexcept { return latencySamples; }

private:
    /** The saturator's curve at one warmth amount: x -> (tanh (drive x + bias) - tanh (bias)) / slope. */
    struct SaturatorShape
    {
        float drive = 1.0f, bias = 0.0f, biasTanh = 0.0f, slope = 1.0f;

        static SaturatorShape forWarmth (float w) noexcept;
        float apply (float x) const noexcept { return (std::tanh (drive * x + bias) - biasTanh) / slope; }
    };

    /** The tone filters' warmth-dependent settings and the blend amount at one warmth amount. */
    struct ToneShape
    {
        float blend = 0.0f, lowShelfGain = 1.0f, highShelfGain = 1.0f, trim = 1.0f, lowpassCoefficient = 0.0f;

        static ToneShape forWarmth (float w, float rate, float cornerLimit) noexcept;
    };

    void processPiece (juce::AudioBuffer<float>& piece) noexcept;
    void alignDryInput (const juce::AudioBuffer<float>& piece) noexcept;
    void saturate (juce::dsp::AudioBlock<float>& upsampled, int numSamples) noexcept;
    void filterAndBlend (juce::AudioBuffer<float>& piece) noexcept;
    const SaturatorShape& saturatorShapeFor (float w) noexcept;
    const ToneShape& toneShapeFor (float w) noexcept;

    juce::dsp::Oversampling<float> oversampler;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> warmthSmoother;
    float dcBlockerState[2] {};
    float lowShelfState[2] {};
    float highShelfState[2] {};
    float lowpassState[2] {};
    juce::AudioBuffer<float> alignedDryBuffer;
    std::vector<float> warmthPerSample;
    std::array<std::vector<float>, 2> alignDelay;
    std::uint64_t alignWriteIndex = 0;
    double sampleRate = 48000.0;
    int latencySamples = 0;

    int preparedBlockSize = 0;
    float filterRate = 48000.0f;
    float cornerLimit = 21600.0f;
    float dcBlockerCoefficient = 0.0f;
    float lowShelfCoefficient = 0.0f;
    float highShelfCoefficient = 0.0f;
    float saturatorShapeWarmth = -1.0f;
    SaturatorShape saturatorShape;
    float toneShapeWarmth = -1.0f;
    ToneShape toneShape;
};
