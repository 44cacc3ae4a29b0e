#pragma once

#include "dsp/FourLanes.h"
#include "dsp/FourTimesOversampler.h"
#include "dsp/Voicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace corvane
{
/** Hands the first numChannels channels of the buffer to process in consecutive pieces of at most
    maximumPieceSize samples, each a buffer that refers to the original's memory. */
template <typename Process>
void forEachPiece (juce::AudioBuffer<float>& buffer, int numChannels, int maximumPieceSize, Process&& process) noexcept
{
    const int numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += maximumPieceSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                        std::min (maximumPieceSize, numSamples - start));
        process (piece);
    }
}

/** Copies count samples into a ring of ringLength samples from position start on, wrapping at
    its end; count is at most the ring's length. */
inline void writeToRing (float* ring, size_t ringLength, size_t start, const float* source, size_t count) noexcept
{
    const auto first = std::min (count, ringLength - start);
    std::copy (source, source + first, ring + start);
    std::copy (source + first, source + count, ring);
}

/** Copies count samples out of a ring of ringLength samples from position start on, wrapping at
    its end. */
inline void readFromRing (const float* ring, size_t ringLength, size_t start, float* destination, size_t count) noexcept
{
    const auto first = std::min (count, ringLength - start);
    std::copy (ring + start, ring + start + first, destination);
    std::copy (ring, ring + (count - first), destination + first);
}

/** The same for rings of a fixed length. */
template <size_t ringLength>
void writeToRing (float (&ring)[ringLength], std::uint64_t start, const float* source, int count) noexcept
{
    writeToRing (ring, ringLength, (size_t) start, source, (size_t) count);
}

template <size_t ringLength>
void readFromRing (const float (&ring)[ringLength], std::uint64_t start, float* destination, int count) noexcept
{
    readFromRing (ring, ringLength, (size_t) start, destination, (size_t) count);
}

/** The four tone filters' coefficients or states, of one channel or of two in lanes. */
template <typename Value>
struct ToneFilterValues
{
    Value dcBlocker, lowShelf, highShelf, lowpass;
};

/** Calls function with the same filter's value of each set, for every filter. */
template <typename Function, typename... Sets>
void eachToneFilter (Function&& function, Sets&... sets) noexcept
{
    function (sets.dcBlocker...);
    function (sets.lowShelf...);
    function (sets.highShelf...);
    function (sets.lowpass...);
}
} // namespace corvane

/** Two delay-line pitch shifters, one per channel. Each reads its ring of past input through two
    taps whose delays sweep linearly half a sweep apart, crossfaded with Hann weights. */
class CorvaneDetuneEngine
{
public:
    static constexpr int ringLength = corvane::voicing::ringLength;
    static constexpr int restingDelay = corvane::voicing::restingDelay;
    static constexpr int largestDetuneIndex = corvane::voicing::largestDetuneIndex;
    static constexpr int longestTapDelay = corvane::voicing::longestTapDelay;

    /** Clears both rings, the write position and both sweep phases. */
    void reset() noexcept;

    /** Stores one input sample per channel at the write position. */
    void pushInput (float left, float right) noexcept
    {
        delayRing[0][writePosition] = left;
        delayRing[1][writePosition] = right;
    }

    /** The detune in cents for a detune index 0 to 4, interpolated linearly between table entries. */
    static float centsForIndex (float index) noexcept;

    /** The detune in cents for four detune indices, each as centsForIndex gives it. */
    static corvane::FourLanes centsForIndex (corvane::FourLanes indices) noexcept;

    /** The output of a channel (0 or 1) for a pitch ratio (output over input frequency). */
    float shiftedSample (int channel, float ratio) noexcept
    {
        const float deviation = 1.0f - ratio;
        const float speed = std::abs (deviation);
        const float* ring = delayRing[channel];

        if (speed < noShiftDeviation)
            return ring[(writePosition - (std::uint64_t) restingDelay) & ringMask];

        const float phaseA = wrapPhase (grainPhase[channel] + speed * phaseStepPerDeviation);
        grainPhase[channel] = phaseA;
        const float phaseB = wrapPhase (phaseA + 0.5f);

        // Tap B is half a turn on, where the cosine has the opposite sign. For every cosine in
        // [-1, 1] the two weights sum to exactly 1, so the crossfade needs no division.
        const float cosineA = corvane::firstLane (corvane::lanesCos (corvane::lanesOf (twoPi * phaseA)));
        const float weightA = 0.5f - 0.5f * cosineA;
        const float weightB = 0.5f + 0.5f * cosineA;

        // Pitching down lets the delay grow over the sweep, pitching up lets it shrink.
        const bool delayGrows = deviation > 0.0f;
        const float tapA = readAt (ring, tapPosition (tapDelay (delayGrows ? phaseA : 1.0f - phaseA)));
        const float tapB = readAt (ring, tapPosition (tapDelay (delayGrows ? phaseB : 1.0f - phaseB)));

        return weightA * tapA + weightB * tapB;
    }

    /** Steps the write position by one sample. */
    void advance() noexcept { writePosition = (writePosition + 1) & ringMask; }

    /** The most samples that shiftChunk takes at once. */
    static constexpr int chunkLength = 256;

    /** Stores numSamples (at most chunkLength) input samples of one or two channels and replaces
        them by the outputs, as pushInput, shiftedSample (0, ratios[0][i]), shiftedSample (1,
        ratios[1][i]) and advance give them sample by sample. A single channel is stored in both
        rings, as pushInput (x, x) stores it, and only channel 0 shifts. */
    void shiftChunk (float* const* channels, const float* const* ratios, int numChannels, int numSamples) noexcept;

    /** The same with one ratio per channel for every sample of the chunk. */
    void shiftChunk (float* const* channels, const float (&steadyRatios)[2], int numChannels, int numSamples) noexcept;

private:
    static constexpr int paddedChunkLength = (chunkLength + corvane::numLanes - 1) / corvane::numLanes * corvane::numLanes;

    /** One channel's sweep over a chunk, per sample: the deviation from unity ratio and the phase
        of tap A; and whether any sample shifts. Past the chunk's end, up to a whole group of lanes,
        no sample shifts. */
    struct ChunkSweep
    {
        float deviation[paddedChunkLength], phase[paddedChunkLength];
        bool shifts;
    };

    /** A channel's phase as a serial sum of steps, four steps at once while the phase stays
        within one binade [low, 2 low) below 1: there each sum is the phase plus the step rounded
        to the binade's grid, the same for every phase of the binade, unless the step lies
        half-way between two of its points. The steps are at least 0. */
    struct PhaseSum
    {
        corvane::FourLanes phase, low, end, halfSpacing;

        /** The sum from a phase on; where the phase lies in no such binade, every step is taken
            one by one. */
        static PhaseSum from (float phase) noexcept;

        /** The phases after each of four steps, and the last of them kept. */
        corvane::FourLanes next (corvane::FourLanes steps) noexcept;
    };

    /** The phases after each of four steps from a phase on, one step after the other. */
    static corvane::FourLanes phasesOneByOne (float phase, corvane::FourLanes steps) noexcept;

    template <typename Sweep>
    void shiftChunkWith (float* const* channels, int numChannels, int numSamples, Sweep&& sweep) noexcept;
    void sweepChunk (int channel, const float* ratios, int numSamples, ChunkSweep& sweep) noexcept;
    void sweepSteadily (int channel, float ratio, int numSamples, ChunkSweep& sweep) noexcept;
    void shiftStoredChunk (int channel, const ChunkSweep& sweep, float* output, int numSamples) const noexcept;
    static corvane::FourLanes shiftedGroup (const float* ring, std::uint64_t firstWritePosition, const ChunkSweep& sweep, int first) noexcept;
    static corvane::FourLanes readTapsAt (const float* ring, corvane::FourLanes writtenAt, corvane::LaneMask delayGrows,
                                          corvane::FourLanes phase) noexcept;
    static corvane::FourLanes readGroupAt (const float* ring, corvane::FourLanes position) noexcept;

    static constexpr std::uint64_t ringMask = ringLength - 1;
    static constexpr float sweepSpan = (float) corvane::voicing::sweepSpan;
    static constexpr float shortestTapDelay = (float) corvane::voicing::shortestTapDelay;
    static constexpr float phaseStepPerDeviation = corvane::voicing::phaseStepPerDeviation;
    static constexpr float shortestClampedDelay = corvane::voicing::shortestClampedDelay;
    static constexpr float longestClampedDelay = corvane::voicing::longestClampedDelay;
    static constexpr float noShiftDeviation = corvane::voicing::noShiftDeviation;
    static constexpr float twoPi = 6.2831855f;

    /** x - floor (x) for x >= 0; truncation is the floor there, and below 1 it is x itself. */
    static float wrapPhase (float x) noexcept { return x < 1.0f ? x : x - (float) (int) x; }

    static float tapDelay (float sweep) noexcept
    {
        return juce::jlimit (shortestClampedDelay, longestClampedDelay, shortestTapDelay + sweepSpan * sweep);
    }

    /** The ring position the given delay behind the write position. A delay of at most the ring
        length needs one turn at most; a position that rounds up to the ring length reads as 0. */
    float tapPosition (float delay) const noexcept
    {
        const float position = (float) writePosition - delay;
        return position < 0.0f ? position + (float) ringLength : position;
    }

    /** Three-point Lagrange interpolation through the samples before, at and after a position. */
    static float readAt (const float* ring, float position) noexcept
    {
        const int index = (int) position;
        const float f = position - (float) index;
        const float before = ring[(index - 1) & (int) ringMask];
        const float at = ring[index & (int) ringMask];
        const float after = ring[(index + 1) & (int) ringMask];

        return before * (f * (f - 1.0f) * 0.5f) + at * (1.0f - f * f) + after * (f * (f + 1.0f) * 0.5f);
    }

    std::uint64_t writePosition = 0;
    float grainPhase[2] {};
    float delayRing[2][ringLength] {};
};

/** Colours a block under the warmth control: a biased tanh saturator at four times the rate, four
    one-pole tone filters, a trim, and a blend with the input delayed by the oversampler's latency.
    While the warmth rests at 0 the output is that delayed input alone and the colouring path
    rests too; when the warmth leaves 0 the path first runs over the input it missed, as much of
    it as its filters still remember, so that it goes on as if it had run all along. Where that
    catch-up would take too much of one block's time (high rates, short blocks) the path runs on
    at 0 warmth instead; the output is the same either way. */
class WarmthProcessor
{
public:
    /** Sizes and clears everything for blocks of up to maximumBlockSize samples. */
    void prepare (double newSampleRate, int maximumBlockSize);

    /** Clears the oversampler, the warmth ramp, the filter states and the alignment rings. */
    void reset() noexcept;

    /** Processes the first one or two channels in place; warmthPercent is 0 to 100. Blocks longer
        than the prepared maximum are processed in pieces of the prepared size; before any
        preparation the block is left untouched. */
    void process (juce::AudioBuffer<float>& buffer, float warmthPercent) noexcept;

    int getLatencySamples() const noexcept { return latencySamples; }

    /** The most input the colouring path runs over when the warmth leaves 0: past it, what the
        path's filters remember of older input has decayed below single-precision resolution. */
    int getCatchUpSamples() const noexcept { return catchUpSamples; }

    /** Whether the colouring path rests while the warmth rests at 0, as decided by the preparation. */
    bool restsAtZeroWarmth() const noexcept { return restingAllowed; }

private:
    /** The values that the saturator, the tone filters and the blend take at one warmth amount:
        each a float, or four lanes of them, or an array with one per sample. */
    template <typename Value>
    struct CurveSet
    {
        Value drive, bias, biasTanh, slope;
        Value blend, lowShelfGain, highShelfGain, trim, lowpassCoefficient;
    };

    using Curves = CurveSet<float>;

    /** The curves of consecutive samples: one set for all while the warmth is settled. */
    struct CurvesSequence
    {
        CurveSet<const float*> curves;
        size_t step;

        /** A curve's value at a sample. */
        float at (const float* curve, int sample) const noexcept { return curve[(size_t) sample * step]; }
    };

    void processPiece (juce::AudioBuffer<float>& piece) noexcept;
    void alignDryInput (const juce::AudioBuffer<float>& piece) noexcept;
    void passAlignedDry (juce::AudioBuffer<float>& piece) const noexcept;
    void catchUp (int numChannels, int currentPieceLength) noexcept;
    void runPathAtZeroWarmth (const float* const* input, int numChannels, int numSamples) noexcept;
    Curves curvesAt (float warmth) const noexcept;
    void evaluateCurves (int numSamples) noexcept;
    static CurvesSequence sequenceOf (const Curves& curves) noexcept;
    CurvesSequence curvesOfPiece() const noexcept;
    void colour (juce::AudioBuffer<float>& piece, CurvesSequence curves) noexcept;

    /** Runs the input up the oversampler, through shape (as FourTimesOversampler::process takes
        it) and down into output, then through the tone filters, and blends the result with the
        aligned dry signal; at zero warmth the shelves have unit gains and only the states move on. */
    template <bool atZeroWarmth, typename Shape>
    void oversampleAndFilter (const float* const* input, juce::AudioBuffer<float>& output, CurvesSequence curves, Shape&& shape) noexcept;

    /** The tone filters and the blend of a stereo piece, with the filters' states held in
        registers, the two channels side by side in lanes. */
    template <bool atZeroWarmth>
    void filterStereo (juce::AudioBuffer<float>& piece, CurvesSequence curves) noexcept;

    corvane::FourTimesOversampler oversampler;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> warmthSmoother;
    corvane::ToneFilterValues<float> toneFilterStates[2] {};
    juce::AudioBuffer<float> alignedDryBuffer, catchUpBuffer;
    std::vector<float> warmthPerSample;

    // The input of the latest samples, for the aligned dry signal and for catching up.
    std::array<std::vector<float>, 2> inputHistory;
    size_t historyWriteIndex = 0;
    double sampleRate = 48000.0;
    int latencySamples = 0;

    int preparedBlockSize = 0;
    float filterRate = 48000.0f;
    float cornerLimit = 21600.0f;

    // The tone filters' coefficients at zero warmth; the low-pass's moves with the warmth.
    corvane::ToneFilterValues<float> toneFilterCoefficients {};

    // The samples that the colouring path has missed while the warmth rested at 0, at most
    // catchUpSamples, and the curves it runs with over them.
    int catchUpSamples = 0;
    int restingSamples = 0;
    bool restingAllowed = true;
    Curves restingCurves {};

    // While the warmth is settled, one set of curves serves every sample; while it ramps, each
    // sample has its own. settledWarmth is the warmth of settledCurves, negative before any.
    bool warmthSettledInPiece = true;
    float settledWarmth = -1.0f;
    Curves settledCurves {};
    CurveSet<std::vector<float>> curvesPerSample;
};
