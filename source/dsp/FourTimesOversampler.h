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
    static constexpr size_t sections = numSections;

    /** The sections of the framework's half-band design, which must have this shape. */
    AllPassCascades (float transitionWidth, float stopbandDecibels);

    void reset() noexcept;

    /** The steps after which the sections have forgotten their states to single-precision
        resolution: they are in series, so their memories add up. */
    int decaySteps() const noexcept;

    /** A block in progress: its states, which the compiler keeps in registers, and where its
        coefficients are, which each step reads from memory: registers run short, and a state
        stored and loaded again would lengthen the chain that each step waits on. */
    struct Running
    {
        const FourLanes* a;
        FourLanes s[numSections];

        /** One sample through the sections, as the framework computes each: y = a x + s, s = x - a y.
            onlyFirstLaneLast: the last section runs in lane 0 alone, the direct cascade of channel 0
            where a mono block shares the group. */
        template <bool onlyFirstLaneLast = false>
        forcedinline FourLanes step (FourLanes x) noexcept
        {
            // The coefficients' address, hidden from the optimiser at each step, keeps their loads
            // in the step rather than in registers that the states need.
            const FourLanes* alphas = a;
            asm ("" : "+r" (alphas));

            for (size_t j = 0; j < numSections; ++j)
            {
                const FourLanes y = alphas[j] * x + s[j];

                if (onlyFirstLaneLast && j == numSections - 1)
                {
                    s[j] = withFirstLaneOf (x - alphas[j] * y, s[j]);
                    x = withFirstLaneOf (y, x);
                }
                else if (lastSectionPartial && j == numSections - 1)
                {
                    // The direct cascades' lanes; a constant, so that no register holds it.
                    const LaneMask directLanes = maskOf (true, false, true, false);
                    s[j] = select (directLanes, x - alphas[j] * y, s[j]);
                    x = select (directLanes, y, x);
                }
                else
                {
                    s[j] = x - alphas[j] * y;
                    x = y;
                }
            }

            return x;
        }

        /** Takes back the states of the lanes outside the mask from before. */
        void keepLanes (LaneMask lanes, const Running& before) noexcept
        {
            for (size_t j = 0; j < numSections; ++j)
                s[j] = select (lanes, s[j], before.s[j]);
        }
    };

    Running start() const noexcept;

    /** Keeps the states a block of both channels ended with, and flushes tiny states to zero as
        the framework does after every block. */
    void finish (const Running& running) noexcept;

    /** For a mono block: channel 0's cascades in lanes 0 and 1 and those of channel 0 of a full
        cascade with one section fewer in lanes 2 and 3, so that one group carries both; their
        coefficients go to sharedAlpha, which must outlive the block. */
    template <size_t otherSections>
    Running startSharing (const AllPassCascades<otherSections, false>& other, FourLanes (&sharedAlpha)[numSections]) const noexcept;

    /** Keeps channel 0's states of both after a mono block, as finish does. */
    template <size_t otherSections>
    void finishSharing (const Running& running, AllPassCascades<otherSections, false>& other) noexcept;

private:
    template <size_t, bool>
    friend class AllPassCascades;

    FourLanes alpha[numSections] {};
    FourLanes state[numSections] {};
};

template <size_t numSections, bool lastSectionPartial>
inline typename AllPassCascades<numSections, lastSectionPartial>::Running AllPassCascades<numSections, lastSectionPartial>::start() const noexcept
{
    Running running;
    running.a = alpha;
    std::copy (std::begin (state), std::end (state), running.s);
    return running;
}

template <size_t numSections, bool lastSectionPartial>
inline void AllPassCascades<numSections, lastSectionPartial>::finish (const Running& running) noexcept
{
    for (size_t j = 0; j < numSections; ++j)
    {
        float values[numLanes];
        storeLanes (values, running.s[j]);

        for (auto& value : values)
            juce::dsp::util::snapToZero (value);

        state[j] = loadLanes (values);
    }
}

template <size_t numSections, bool lastSectionPartial>
template <size_t otherSections>
typename AllPassCascades<numSections, lastSectionPartial>::Running
    AllPassCascades<numSections, lastSectionPartial>::startSharing (const AllPassCascades<otherSections, false>& other,
                                                                    FourLanes (&sharedAlpha)[numSections]) const noexcept
{
    static_assert (lastSectionPartial && otherSections + 1 == numSections);

    // Only channel 0's direct cascade has the last section.
    Running running;
    running.a = sharedAlpha;

    for (size_t j = 0; j < numSections; ++j)
    {
        sharedAlpha[j] = lowHalves (alpha[j], j < otherSections ? other.alpha[j] : lanesOf (0.0f));
        running.s[j] = lowHalves (state[j], j < otherSections ? other.state[j] : lanesOf (0.0f));
    }

    return running;
}

template <size_t numSections, bool lastSectionPartial>
template <size_t otherSections>
void AllPassCascades<numSections, lastSectionPartial>::finishSharing (const Running& running,
                                                                     AllPassCascades<otherSections, false>& other) noexcept
{
    const auto keepFirstChannel = [] (FourLanes& kept, float first, float second)
    {
        float values[numLanes];
        storeLanes (values, kept);
        values[0] = first;
        values[1] = second;

        for (auto& value : values)
            juce::dsp::util::snapToZero (value);

        kept = loadLanes (values);
    };

    for (size_t j = 0; j < numSections; ++j)
    {
        float values[numLanes];
        storeLanes (values, running.s[j]);
        keepFirstChannel (state[j], values[0], values[1]);

        if (j < otherSections)
            keepFirstChannel (other.state[j], values[2], values[3]);
    }
}

/** The shapes of the cascades that halfBandDesigns give. */
using FirstStageUp = AllPassCascades<4, true>;
using FirstStageDown = AllPassCascades<3, false>;
using SecondStageUp = AllPassCascades<3, true>;
using SecondStageDown = AllPassCascades<2, false>;

/** A shaping of one group of lanes at a time, shape (i, lanes) returning the lanes of base
    sample i shaped, as FourTimesOversampler::process takes a shaping of two. */
template <typename ShapeOne>
auto shapingEachGroup (ShapeOne shape) noexcept
{
    return [shape] (int i, FourLanes& first, int j, FourLanes& second) mutable
    {
        first = shape (i, first);
        second = shape (j, second);
    };
}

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
        and down-samples them into output, in one pass. shape (i, first, j, second) shapes two
        groups of lanes in place, first of base sample i and second of base sample j, so that it
        may take both in one call. The four up-sampled samples of a base sample come in two
        groups, samples 0 and 1 and then 2 and 3, channel 0's in lanes 0 and 1 and channel 1's in
        lanes 2 and 3, or for a mono block in one group, in order; a mono block's groups come in
        pairs of consecutive base samples, the last one of an odd run beside a copy of itself.
        Input and output may be the same. */
    template <typename Shape>
    void process (const float* const* input, float* const* output, int numChannels, int numSamples, Shape&& shape) noexcept
    {
        jassert (numChannels >= 1 && numChannels <= 2 && numSamples > 0);

        if (numChannels < 2)
        {
            StoreEach store { output[0] };
            processMono (input[0], numSamples, shape, store);
        }
        else
            processStereo (input, output, numSamples, shape);
    }

    /** As process for a mono block, giving each down-sampled sample y of base sample i, in
        order, to give (i, y) rather than to an output: work on the output then runs in the
        oversampler's loop, beside its recursions. give is copied for the loop and back. */
    template <typename Shape, typename Give>
    void processMono (const float* input, int numSamples, Shape&& shape, Give& give) noexcept
    {
        jassert (numSamples > 0);
        runMono (input, numSamples, shape, give);
    }

private:
    struct StoreEach
    {
        float* output;
        void operator() (int i, float y) const noexcept { output[i] = y; }
    };

    static constexpr int delayHistory = 16;
    static constexpr int runLength = 32;
    static constexpr unsigned shapedMask = 2 * runLength - 1;
    static constexpr int halfRateLag = 4;

    /** One channel's first-order Thiran all-pass that rounds the latency up to whole samples,
        while a block runs: its settings in locals, so that its stores to the history, which may
        alias anything a float may, do not make the compiler read them again. */
    struct WholeSampleDelay
    {
        float* history;
        unsigned position, whole;
        bool isWhole;
        float alpha, previous;

        /** y = x[n - d - 1] + alpha (x[n - d] - y[n - 1]), or x[n - d] for a whole delay. */
        forcedinline float step (float x) noexcept
        {
            constexpr unsigned mask = delayHistory - 1;
            const unsigned at = position++;
            history[at & mask] = x;
            const float atDelay = history[(at - whole) & mask];

            if (isWhole)
                return atDelay;

            const float beyond = history[(at - whole - 1) & mask];
            previous = beyond + alpha * (atDelay - previous);
            return previous;
        }
    };

    // Each way a function of its own, so that the compiler allocates its registers for its loops
    // alone, whatever the caller around it; each with a copy of the shaping, whose captures it may
    // then keep in registers across the calls the shaping makes.
    template <typename Shape>
    __attribute__ ((noinline)) void processStereo (const float* const* input, float* const* output, int numSamples, Shape shape) noexcept
    {
        // Each stage's cascades take each of its input samples on the way up, the direct one
        // giving the even output samples and the delayed one the odd. On the way down each pair
        // of input samples feeds both; the direct output and the previous delayed output, summed
        // and halved, give a sample.
        const float* input0 = input[0];
        const float* input1 = input[1];
        float* output0 = output[0];
        float* output1 = output[1];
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

            for (int k = 0; k < length; ++k)
                shape (runStart + k, upsampled[2 * k], runStart + k, upsampled[2 * k + 1]);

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
                output1[i] = (firstDelayed[1] + paths[2]) * 0.5f;
                firstDelayed[1] = paths[3];
            }
        }

        firstUp.finish (up1);
        secondUp.finish (up2);
        secondDown.finish (down2);
        firstDown.finish (down1);
        keepDelayedSamples (2, secondDelayed, firstDelayed);
        delayToWholeSamples (output, numSamples);
    }

    /** A mono block's recursions in progress: each stage's group carries its way up in lanes 0
        and 1 and its way down in lanes 2 and 3. */
    struct SharedPass
    {
        FirstStageUp::Running first;
        SecondStageUp::Running second;
        float secondDelayed[1], firstDelayed[1];
        WholeSampleDelay delay;

        // The second stage's way down gives the first stage's input halfRateLag steps ahead, so
        // that the way down through both stages is no chain of one step after another.
        float halfRates[halfRateLag][2];
    };

    /** Steps from to to of a mono block: step t takes input sample t up, the shaped samples of
        t - runLength through the second stage down and the half-rate pair that gave through the
        first stage down halfRateLag steps later. Lanes that a range leaves idle get their states
        back. */
    template <bool up, bool secondStageDown, bool firstStageDown, typename Give>
    void runSharedSteps (SharedPass& shared, const float* input, Give& givenTo, FourLanes* shaped, int from, int to) noexcept
    {
        // The states and the receiver of the way down in locals of their own, apart from the
        // half-rate pairs, which are indexed and so in memory, that the compiler may keep them
        // in registers.
        auto give = givenTo;
        auto first = shared.first;
        auto second = shared.second;
        float secondDelayed = shared.secondDelayed[0], firstDelayed = shared.firstDelayed[0];
        auto delay = shared.delay;

        for (int t = from; t < to; ++t)
        {
            float* halfRate = shared.halfRates[(unsigned) t % halfRateLag];
            // Without a way down through the second stage, its lanes of the group take zeros, whose
            // states are taken back at the end.
            const FourLanes group = secondStageDown ? shaped[(unsigned) (t - runLength) & shapedMask] : lanesOf (0.0f);
            FourLanes firstOut = group;

            if constexpr (up || firstStageDown)
            {
                const float x = up ? input[t] : halfRate[0];
                firstOut = first.step<true> (lanesOf (x, x, halfRate[0], halfRate[1]));
            }

            if constexpr (firstStageDown)
            {
                float paths[numLanes];
                storeLanes (paths, firstOut);
                give (t - runLength - halfRateLag, delay.step ((firstDelayed + paths[2]) * 0.5f));
                firstDelayed = paths[3];
            }

            if constexpr (up || secondStageDown)
            {
                const FourLanes evenOut = second.step<true> (pickLanes<0, 0, 0, 1> (firstOut, group));
                const FourLanes oddOut = second.step<true> (pickLanes<1, 1, 2, 3> (firstOut, group));

                if constexpr (secondStageDown)
                {
                    float even[numLanes], odd[numLanes];
                    storeLanes (even, evenOut);
                    storeLanes (odd, oddOut);
                    halfRate[0] = (secondDelayed + even[2]) * 0.5f;
                    halfRate[1] = (even[3] + odd[2]) * 0.5f;
                    secondDelayed = odd[3];
                }

                if constexpr (up)
                    shaped[(unsigned) t & shapedMask] = lowHalves (evenOut, oddOut);
            }
        }

        const LaneMask upLanes = maskOf (true, true, false, false), downLanes = maskOf (false, false, true, true);

        if constexpr (! up)
        {
            first.keepLanes (downLanes, shared.first);
            second.keepLanes (downLanes, shared.second);
        }

        if constexpr (! firstStageDown)
            first.keepLanes (upLanes, shared.first);

        if constexpr (! secondStageDown)
            second.keepLanes (upLanes, shared.second);

        shared.first = first;
        shared.second = second;
        shared.secondDelayed[0] = secondDelayed;
        shared.firstDelayed[0] = firstDelayed;
        shared.delay = delay;
        givenTo = give;
    }

    template <typename Shape, typename Give>
    __attribute__ ((noinline)) void runMono (const float* input, int numSamples, Shape shape, Give& give) noexcept
    {
        // The recursions wait on each other sample by sample, so a mono block, which would leave
        // half of each group idle, runs the way up of a run beside the way down of the run
        // before. Channel 1's states stay as they are.
        FourLanes firstAlpha[FirstStageUp::sections], secondAlpha[SecondStageUp::sections];
        SharedPass pass { firstUp.startSharing (firstDown, firstAlpha), secondUp.startSharing (secondDown, secondAlpha),
                          { secondDownDelayed[0] }, { firstDownDelayed[0] }, startDelay (0), {} };
        FourLanes shaped[2 * runLength];
        const int end = numSamples + runLength + halfRateLag;

        for (int t = 0; t < end;)
        {
            const bool up = t < numSamples;
            const bool secondStageDown = t >= runLength && t < numSamples + runLength;
            const bool firstStageDown = t >= runLength + halfRateLag;
            int next = up ? std::min (numSamples, (t / runLength + 1) * runLength) : end;

            for (const int boundary : { runLength, runLength + halfRateLag, numSamples + runLength })
                if (boundary > t)
                    next = std::min (next, boundary);

            if (up && secondStageDown && firstStageDown)
                runSharedSteps<true, true, true> (pass, input, give, shaped, t, next);
            else if (up && secondStageDown)
                runSharedSteps<true, true, false> (pass, input, give, shaped, t, next);
            else if (up)
                runSharedSteps<true, false, false> (pass, input, give, shaped, t, next);
            else if (secondStageDown && firstStageDown)
                runSharedSteps<false, true, true> (pass, input, give, shaped, t, next);
            else if (secondStageDown)
                runSharedSteps<false, true, false> (pass, input, give, shaped, t, next);
            else if (firstStageDown)
                runSharedSteps<false, false, true> (pass, input, give, shaped, t, next);

            // A run is shaped once it is all up, before its way down begins.
            if (up && (next % runLength == 0 || next == numSamples))
                shapeRun (shaped, (next - 1) / runLength * runLength, next, shape);

            t = next;
        }

        firstUp.finishSharing (pass.first, firstDown);
        secondUp.finishSharing (pass.second, secondDown);
        keepDelayedSamples (1, pass.secondDelayed, pass.firstDelayed);
        finishDelay (0, pass.delay);
    }

    /** Shapes the groups of base samples from to to of a mono block, two at a time. */
    template <typename Shape>
    static void shapeRun (FourLanes* shaped, int from, int to, Shape& shape) noexcept
    {
        int i = from;

        for (; i + 1 < to; i += 2)
            shape (i, shaped[(unsigned) i & shapedMask], i + 1, shaped[(unsigned) (i + 1) & shapedMask]);

        if (i < to)
        {
            FourLanes copy = shaped[(unsigned) i & shapedMask];
            shape (i, shaped[(unsigned) i & shapedMask], i, copy);
        }
    }

    /** Keeps the delayed samples of the way down of the channels that ran. */
    void keepDelayedSamples (int numChannels, const float* secondDelayed, const float* firstDelayed) noexcept;

    /** Delays the output of both channels to whole samples. */
    void delayToWholeSamples (float* const* samples, int numSamples) noexcept;

    WholeSampleDelay startDelay (size_t channel) noexcept;
    void finishDelay (size_t channel, const WholeSampleDelay& delay) noexcept;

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
