#pragma once

#include "FourLanes.h"

#include <juce_dsp/juce_dsp.h>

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

    void reset() noexcept;

    /** The integer latency in samples at the base rate. */
    int getLatencySamples() const noexcept { return latencySamples; }

    /** The base-rate samples after which the oversampler has forgotten its state to
        single-precision resolution, counting every step of the faster stage as a whole sample. */
    int getDecaySamples() const noexcept;

    /** Up-samples numSamples samples of each of 1 or 2 channels, shapes the up-sampled samples
        and down-samples them into output, in one pass. shape (i, lanes) returns the lanes shaped;
        it gets the four up-sampled samples of base sample i in two groups of lanes, samples 0 and
        1 and then 2 and 3, channel 0's in lanes 0 and 1 and channel 1's in lanes 2 and 3, or for
        a mono block in one group, in order. Input and output may be the same. */
    template <typename Shape>
    void process (const float* const* input, float* const* output, int numChannels, int numSamples, Shape&& shape) noexcept
    {
        jassert (numChannels >= 1 && numChannels <= 2 && numSamples > 0);

        // Each stage's cascades take each of its input samples on the way up, the direct one
        // giving the even output samples and the delayed one the odd. On the way down each pair
        // of input samples feeds both; the direct output and the previous delayed output, summed
        // and halved, give a sample. A mono block runs channel 0 in both halves, writes only the
        // first and keeps channel 1's states.
        const bool mono = numChannels < 2;
        const float* input0 = input[0];
        const float* input1 = input[mono ? 0 : 1];
        float unused = 0.0f;
        float* output0 = output[0];
        float* output1 = mono ? &unused : output[1];
        const size_t secondStep = mono ? 0 : 1;
        float secondDelayed[2] { secondDownDelayed[0], secondDownDelayed[1] };
        float firstDelayed[2] { firstDownDelayed[0], firstDownDelayed[1] };
        auto up1 = firstUp.start();
        auto up2 = secondUp.start();
        auto down2 = secondDown.start();
        auto down1 = firstDown.start();

        // In short runs: the recursions of a run keep their states in registers, and the shaping,
        // which may call out, sits between them.
        for (int runStart = 0; runStart < numSamples; runStart += runLength)
        {
            const int length = std::min (runLength, numSamples - runStart);
            FourLanes upsampled[2 * runLength];

            for (int k = 0; k < length; ++k)
            {
                const int i = runStart + k;
                const FourLanes twice = up1.step (lanesOf (input0[i], input0[i], input1[i], input1[i]));
                upsampled[2 * k] = up2.step (evenLanesTwice (twice));
                upsampled[2 * k + 1] = up2.step (oddLanesTwice (twice));
            }

            if (mono)
            {
                // Lanes 2 and 3 of the way down are channel 1's, which a mono block leaves alone.
                for (int k = 0; k < length; ++k)
                {
                    const FourLanes shaped = shape (runStart + k, lowHalves (upsampled[2 * k], upsampled[2 * k + 1]));
                    upsampled[2 * k] = shaped;
                    upsampled[2 * k + 1] = highHalfTwice (shaped);
                }
            }
            else
            {
                for (int k = 0; k < 2 * length; ++k)
                    upsampled[k] = shape (runStart + k / 2, upsampled[k]);
            }

            for (int k = 0; k < length; ++k)
            {
                const int i = runStart + k;
                float even[numLanes], odd[numLanes], paths[numLanes];
                storeLanes (even, down2.step (upsampled[2 * k]));
                storeLanes (odd, down2.step (upsampled[2 * k + 1]));

                const FourLanes halfRate = lanesOf ((secondDelayed[0] + even[0]) * 0.5f, (even[1] + odd[0]) * 0.5f,
                                                    (secondDelayed[1] + even[2]) * 0.5f, (even[3] + odd[2]) * 0.5f);
                secondDelayed[0] = odd[1];
                secondDelayed[1] = odd[3];

                storeLanes (paths, down1.step (halfRate));
                output0[i] = (firstDelayed[0] + paths[0]) * 0.5f;
                firstDelayed[0] = paths[1];
                output1[secondStep * (size_t) i] = (firstDelayed[1] + paths[2]) * 0.5f;
                firstDelayed[1] = paths[3];
            }
        }

        firstUp.finish (up1, mono);
        secondUp.finish (up2, mono);
        secondDown.finish (down2, mono);
        firstDown.finish (down1, mono);
        finishPass (output, numChannels, numSamples, secondDelayed, firstDelayed);
    }

private:
    static constexpr int delayHistory = 16;
    static constexpr int runLength = 32;

    /** Keeps the delayed samples of the way down and delays the output to whole samples. */
    void finishPass (float* const* output, int numChannels, int numSamples, const float* secondDelayed, const float* firstDelayed) noexcept;

    template <size_t numChannels>
    void delayToWholeSamples (float* const* samples, int numSamples) noexcept;

    // Both stages run in one pass each way, so that their recursions overlap.
    FirstStageUp firstUp;
    SecondStageUp secondUp;
    SecondStageDown secondDown;
    FirstStageDown firstDown;
    float secondDownDelayed[2] {}, firstDownDelayed[2] {};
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
