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

/** The direct and the delayed cascade of first-order all-pass sections of one half-band filter
    for two channels, four recursions that one group of lanes carries: the direct and the delayed
    cascade of channel 0 in lanes 0 and 1, those of channel 1 in lanes 2 and 3. Where the delayed
    cascade has one section fewer, its lanes pass the last section. */
template <size_t numSections, bool lastSectionPartial>
class AllPassCascades
{
public:
    /** The sections of the framework's half-band design, which must have this shape. */
    AllPassCascades (float transitionWidth, float stopbandDecibels);

    void reset() noexcept;

    /** The steps after which the sections have forgotten their states to single-precision
        resolution: they are in series, so their memories add up. */
    int decaySteps() const noexcept;

    /** The coefficients and states of a block in progress, which the compiler keeps in registers. */
    struct Running
    {
        FourLanes a[numSections], s[numSections];
        LaneMask lastLanes;

        /** One sample through the sections, as the framework computes each: y = a x + s, s = x - a y. */
        FourLanes step (FourLanes x) noexcept
        {
            for (size_t j = 0; j < numSections; ++j)
            {
                const FourLanes y = a[j] * x + s[j];

                if (lastSectionPartial && j == numSections - 1)
                {
                    s[j] = select (lastLanes, x - a[j] * y, s[j]);
                    x = select (lastLanes, y, x);
                }
                else
                {
                    s[j] = x - a[j] * y;
                    x = y;
                }
            }

            return x;
        }
    };

    Running start() const noexcept;

    /** Keeps the states a block ended with, channel 0's only after a mono block, and flushes tiny
        states to zero as the framework does after every block. */
    void finish (const Running& running, bool mono) noexcept;

private:
    FourLanes alpha[numSections] {};
    FourLanes state[numSections] {};
};

/** The shapes of the cascades that halfBandDesigns give. */
using FirstStageUp = AllPassCascades<4, true>;
using FirstStageDown = AllPassCascades<3, false>;
using SecondStageUp = AllPassCascades<3, true>;
using SecondStageDown = AllPassCascades<2, false>;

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
    int getDecaySamples() const noexcept;

    /** Up-samples numSamples samples of each of 1 or 2 channels. The 4 numSamples samples of
        channel c start at getUpsampled (c); they may be changed in place before processSamplesDown. */
    void processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept;

    float* getUpsampled (int channel) noexcept { return upsampledBuffer[channel].data(); }

    /** Writes numSamples samples of each channel from the up-sampled samples. */
    void processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept;

private:
    static constexpr int delayHistory = 16;

    template <size_t numChannels>
    void delayToWholeSamples (float* const* samples, int numSamples) noexcept;

    // Both stages run in one pass each way, so that their recursions overlap.
    FirstStageUp firstUp;
    SecondStageUp secondUp;
    SecondStageDown secondDown;
    FirstStageDown firstDown;
    float secondDownDelayed[2] {}, firstDownDelayed[2] {};
    std::vector<float> upsampledBuffer[2];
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
