#include "AudioTestHelpers.h"
#include "dsp/FourTimesOversampler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace corvane::testing;

/** The framework's oversampler as the warmth stage used to build it. */
struct FrameworkOversampler
{
    explicit FrameworkOversampler (int maximumBlockSize, int channels = 2)
        : oversampling ((size_t) channels)
    {
        corvane::addHalfBandStages (oversampling);
        oversampling.setUsingIntegerLatency (true);
        oversampling.initProcessing ((size_t) maximumBlockSize);
    }

    juce::dsp::Oversampling<float> oversampling;
};

/** A change of the up-sampled samples that depends on each of them and keeps silence silent. */
float shape (float x)
{
    return std::tanh (1.7f * x + 0.05f) - std::tanh (0.05f);
}

/** Runs both oversamplers through the input in blocks of the given sizes, cycling, shaping the
    up-sampled samples between the ways up and down; counts the blocks whose up-sampled samples
    differ in their bits, and the channels whose output does. */
int countBitDifferences (corvane::FourTimesOversampler& ours, FrameworkOversampler& framework,
                         const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes)
{
    const int channels = input.getNumChannels();
    juce::AudioBuffer<float> theirs (input), mine (input);
    int differences = 0;

    for (int start = 0, b = 0; start < input.getNumSamples(); ++b)
    {
        const int n = std::min (blockSizes[(size_t) b % blockSizes.size()], input.getNumSamples() - start);
        juce::dsp::AudioBlock<float> block (theirs.getArrayOfWritePointers(), (size_t) channels, (size_t) start, (size_t) n);
        auto upsampled = framework.oversampling.processSamplesUp (block);
        bool upsampledDiffers = false;

        // A group of lanes holds two up-sampled samples of each channel, or four of a mono block.
        juce::AudioBuffer<float> piece (mine.getArrayOfWritePointers(), channels, start, n);
        int group = 0;
        ours.process (piece.getArrayOfReadPointers(), piece.getArrayOfWritePointers(), channels, n, corvane::shapingEachGroup ([&] (int i, corvane::FourLanes x)
        {
            float lanes[corvane::numLanes];
            corvane::storeLanes (lanes, x);
            const int first = channels == 1 ? 4 * i : 4 * i + 2 * (group++ % 2);

            for (int k = 0; k < corvane::numLanes; ++k)
            {
                const int channel = channels == 1 ? 0 : k / 2;
                const float theirSample = upsampled.getSample (channel, channels == 1 ? first + k : first + k % 2);
                upsampledDiffers |= std::memcmp (&lanes[k], &theirSample, sizeof (float)) != 0;
                lanes[k] = shape (lanes[k]);
            }

            return corvane::loadLanes (lanes);
        }));

        for (int c = 0; c < channels; ++c)
            for (size_t k = 0; k < upsampled.getNumSamples(); ++k)
                upsampled.setSample (c, (int) k, shape (upsampled.getSample (c, (int) k)));

        framework.oversampling.processSamplesDown (block);
        differences += upsampledDiffers ? 1 : 0;
        start += n;
    }

    for (int c = 0; c < channels; ++c)
        differences += std::memcmp (mine.getReadPointer (c), theirs.getReadPointer (c), sizeof (float) * (size_t) input.getNumSamples()) == 0 ? 0 : 1;

    return differences;
}

TEST (Oversampler, HasTheFrameworksIntegerLatency)
{
    FrameworkOversampler framework (64);
    corvane::FourTimesOversampler ours;

    EXPECT_EQ (ours.getLatencySamples(), (int) std::lround (framework.oversampling.getLatencyInSamples()));
    EXPECT_EQ (ours.getLatencySamples(), 6);
}

TEST (Oversampler, MatchesTheFrameworksOversamplerBitForBitInAnyBlocks)
{
    // The half-band designs do not depend on the rate; the signals do, so a few rates suffice.
    // Noise, music and a tail of silence, where the filter states decay and snap to zero.
    // A mono block runs its way up a run ahead of its way down: blocks of a run and a few
    // samples begin the way down while the way up is still going.
    const std::vector<std::vector<int>> blockPatterns { { 1 }, { 2 }, { 3 }, { 7 }, { 32 }, { 33 }, { 35 }, { 64 }, { 512 }, { 8192 },
                                                        { 1, 512, 3, 200, 7, 64, 2, 333 } };

    for (const double rate : { 8000.0, 44100.0, 96000.0, 384000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            auto input = musicLikeSignal (channels, 20000, rate);
            const auto noise = noiseSignal (channels, 4000, 0.9f);

            for (int c = 0; c < channels; ++c)
            {
                input.copyFrom (c, 0, noise, c, 0, noise.getNumSamples());
                input.clear (c, 16000, 4000);
            }

            for (const auto& blocks : blockPatterns)
            {
                FrameworkOversampler framework (8192);
                corvane::FourTimesOversampler ours;

                EXPECT_EQ (countBitDifferences (ours, framework, input, blocks), 0)
                    << rate << " Hz, " << channels << " channels, first block of " << blocks[0];
            }
        }
    }
}

TEST (Oversampler, StartsAfreshOnReset)
{
    const auto first = musicLikeSignal (2, 3000, 48000.0);
    const auto second = noiseSignal (2, 3000, 0.5f);

    FrameworkOversampler framework (256);
    corvane::FourTimesOversampler ours;
    ASSERT_EQ (countBitDifferences (ours, framework, first, { 256, 17 }), 0);

    framework.oversampling.reset();
    ours.reset();
    EXPECT_EQ (countBitDifferences (ours, framework, second, { 100 }), 0) << "after reset";

    framework.oversampling.initProcessing (40);
    ours.reset();
    EXPECT_EQ (countBitDifferences (ours, framework, first, { 40, 1 }), 0) << "after preparing the framework's again";
}

TEST (Oversampler, GoesOnWithEachChannelAsAloneWhenMonoAndStereoBlocksAlternate)
{
    // A mono block runs channel 0 through lanes that a stereo block gives channel 1, and channel
    // 1 waits: each channel must go on as in an oversampler of its own that sees only its blocks.
    const auto input = musicLikeSignal (2, 6000, 48000.0);
    const std::vector<std::pair<int, int>> blocks { { 2, 64 }, { 1, 33 }, { 1, 7 }, { 2, 100 }, { 1, 512 }, { 2, 35 }, { 1, 1 }, { 2, 512 } };
    corvane::FourTimesOversampler ours;
    FrameworkOversampler alone[2] { FrameworkOversampler (512, 1), FrameworkOversampler (512, 1) };
    juce::AudioBuffer<float> mine (input), theirs (input);

    for (int start = 0, b = 0; start < input.getNumSamples(); ++b)
    {
        const auto [channels, size] = blocks[(size_t) b % blocks.size()];
        const int n = std::min (size, input.getNumSamples() - start);
        float* samples[2] { mine.getWritePointer (0, start), mine.getWritePointer (1, start) };
        ours.process (samples, samples, channels, n, corvane::shapingEachGroup ([] (int, corvane::FourLanes x)
        {
            float lanes[corvane::numLanes];
            corvane::storeLanes (lanes, x);

            for (auto& lane : lanes)
                lane = shape (lane);

            return corvane::loadLanes (lanes);
        }));

        for (int c = 0; c < channels; ++c)
        {
            float* channel = theirs.getWritePointer (c, start);
            juce::dsp::AudioBlock<float> block (&channel, 1, (size_t) n);
            auto upsampled = alone[c].oversampling.processSamplesUp (block);

            for (size_t k = 0; k < upsampled.getNumSamples(); ++k)
                upsampled.setSample (0, (int) k, shape (upsampled.getSample (0, (int) k)));

            alone[c].oversampling.processSamplesDown (block);
        }

        start += n;
    }

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (std::memcmp (mine.getReadPointer (c), theirs.getReadPointer (c), sizeof (float) * (size_t) input.getNumSamples()), 0)
            << "channel " << c;
}
} // namespace
