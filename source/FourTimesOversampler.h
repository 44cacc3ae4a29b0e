#pragma once

#include "FourLanes.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace corvane
{
/** The design of one half-band stage: transition widths and stop-band levels up and down. */
struct HalfBandDesign
{
    float transitionWidthUp, stopbandDecibelsUp, transitionWidthDown, stopbandDecibelsDown;
};

/** The warmth stage's two stages, the first at the base rate. */
constexpr HalfBandDesign halfBandDesigns[] { { 0.05f, -90.0f, 0.06f, -75.0f }, { 0.1f, -80.0f, 0.12f, -65.0f } };

/** ln 2^-24: a filter whose memory of a sample has decayed by this much no longer tells it in
    single precision. */
constexpr double logOfSingleResolution = -16.635532333438687;

/** Adds the stages above to the framework's oversampler, as polyphase IIR half-band stages. */
void addHalfBandStages (juce::dsp::Oversampling<float>& oversampling);

/** One 2x stage: a direct and a delayed cascade of first-order all-pass sections per channel,
    four recursions that one group of lanes carries: the direct and the delayed cascade of
    channel 0 in lanes 0 and 1, those of channel 1 in lanes 2 and 3. */
class HalfBandStage
{
public:
    /** The stage's sections from the framework's half-band design. */
    HalfBandStage (float transitionWidthUp, float stopbandDecibelsUp, float transitionWidthDown, float stopbandDecibelsDown);

    void reset() noexcept;

    /** Writes 2 numSamples samples per channel from numSamples input samples; 1 or 2 channels. */
    void up (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** Writes numSamples samples per channel from 2 numSamples input samples. */
    void down (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept;

    /** The steps after which the sections of both directions have forgotten their state to
        single-precision resolution: the sections are in series, so their memories add up. */
    int decaySteps() const noexcept;

private:
    static constexpr int maximumSections = 6;

    /** The sections of one direction. The delayed cascade may have one section fewer, which its
        lanes pass in the last section. */
    struct Cascades
    {
        int numSections = 0, numFullSections = 0;
        FourLanes alpha[maximumSections] {};
        LaneMask lastSectionLanes {};
        FourLanes state[maximumSections] {};
        float lastDelayed[2] {};

        void assign (const juce::Array<float>& coefficients);
        void reset() noexcept;

        /** For each i below numSamples: store (i, output of the sections for load (i)). */
        template <typename Load, typename Store>
        void run (int numSamples, Load&& load, Store&& store) noexcept;

        template <size_t sections, bool lastSectionPartial, typename Load, typename Store>
        void runWithStateInRegisters (int numSamples, Load& load, Store& store) noexcept;

        int decaySteps() const noexcept;
        void keepSecondChannel (const FourLanes* before) noexcept;
        void snapToZero() noexcept;
    };

    Cascades upward, downward;
};

/** A 4x oversampler with integer latency, equal to the framework's oversampler built with
    addHalfBandStages to the bit: the same sections, state snapping, delay and latency. Only the
    channels of a block run; a channel left out keeps its state. */
class FourTimesOversampler
{
public:
    static constexpr int factor = 4;

    FourTimesOversampler();

    /** Sizes the buffers for blocks of up to maximumBlockSize samples and clears everything. */
    void prepare (int maximumBlockSize);

    void reset() noexcept;

    /** The integer latency in samples at the base rate. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** The base-rate samples after which the oversampler has forgotten its state to
        single-precision resolution, counting every step of the faster stage as a whole sample. */
    int getDecaySamples() const noexcept { return first.decaySteps() + second.decaySteps() + 2 * delayHistory; }

    /** Up-samples numSamples samples of each of 1 or 2 channels. The 4 numSamples samples of
        channel c start at getUpsampled (c); they may be changed in place before processSamplesDown. */
    void processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    float* getUpsampled (int channel) noexcept { return secondBuffer[channel].data(); }

    /** Writes numSamples samples of each channel from the up-sampled samples. */
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

private:
    static constexpr int delayHistory = 16;

    template <size_t numChannels>
    void delayToWholeSamples (float* const* samples, int numSamples) noexcept;

    HalfBandStage first, second;
    std::vector<float> firstBuffer[2], secondBuffer[2];
    int preparedBlockSize = 0;
    int latencySamples = 0;

    // The first-order Thiran all-pass that rounds the latency up to whole samples.
    int delayWhole = 0;
    bool delayIsWhole = true;
    float delayAlpha = 0.0f;
    float delayInput[2][delayHistory] {};
    float delayOutput[2] {};
    unsigned delayPosition[2] {};
};
} // namespace corvane
