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

/** Adds the stages above to the framework's oversampler, as polyphase IIR half-band stages. */
void addHalfBandStages (juce::dsp::Oversampling<float>& oversampling);

/** One 2x stage: a direct and a delayed cascade of first-order all-pass sections per channel.
    Each cascade's second half runs one sample behind its first, so one group of four lanes
    carries both halves of both cascades of a channel: a step runs a section of each. */
class HalfBandStage
{
public:
    /** The stage's sections from the framework's half-band design. */
    HalfBandStage (float transitionWidthUp, float stopbandDecibelsUp, float transitionWidthDown, float stopbandDecibelsDown);

    void reset() noexcept;

    /** Writes 2 numSamples samples from numSamples input samples of the channel. */
    void up (int channel, const float* input, float* output, int numSamples) noexcept;

    /** Writes numSamples samples from 2 numSamples input samples of the channel; overwrites the input. */
    void down (int channel, float* input, float* output, int numSamples) noexcept;

private:
    static constexpr int maximumSteps = 8;

    /** The sections of one direction: lanes 0 and 1 the halves of the direct cascade, lanes 2
        and 3 those of the delayed one. A lane with fewer sections than steps passes its last. */
    struct Cascades
    {
        int numSteps = 0, numFullSteps = 0;
        FourLanes alpha[maximumSteps] {};
        LaneMask present[maximumSteps] {};
        FourLanes state[2][maximumSteps] {};
        float lastDelayed[2] {};

        void assign (const juce::Array<float>& coefficients);
        void reset() noexcept;
        template <bool edge>
        FourLanes step (FourLanes x, FourLanes* channelState, LaneMask lanes) const noexcept;
        void snapToZero (int channel) noexcept;
    };

    Cascades upward, downward;
};

/** A 4x oversampler with integer latency, equal to the framework's oversampler built with
    addHalfBandStages to the bit: the same sections, state snapping, delay and latency. Channels
    run one at a time, so a channel that carries no audio costs nothing. */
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

    /** Up-samples numSamples samples of a channel (0 or 1); the 4 numSamples samples stay valid
        and may be changed in place until processSamplesDown of the same channel. */
    float* processSamplesUp (int channel, const float* input, int numSamples) noexcept;

    /** Writes numSamples samples of the channel from its up-sampled samples. */
    void processSamplesDown (int channel, float* output, int numSamples) noexcept;

private:
    static constexpr int delayHistory = 16;

    float compensatingDelay (int channel, float input) noexcept;

    HalfBandStage first, second;
    std::vector<float> firstBuffer, secondBuffer;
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
