/*
 * Checks two demands of the audio thread: processing a block allocates no memory, and subnormal
 * numbers are flushed to zero while a block runs but not after it. Allocations are counted by a
 * scoped counter that is opened just around the processing call, so the setup of each block stays
 * out of the count. A separate test proves that the counter notices allocations at all, without
 * which a count of zero would mean nothing.
 */
#include "AllocationCounter.h"
#include "AudioTestHelpers.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace corvane::testing;

TEST (RealtimeSafety, ProcessingAllocatesNothingAtAnySettingOrBlockSize)
{
    // Every setting in turn, changed between blocks so that the glide and all ramps run, in
    // blocks from one sample to beyond the prepared maximum, stereo and mono, and bypassed.
    constexpr int preparedSize = 512;

    for (const int channels : { 2, 1 })
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        processor->prepareToPlay (48000.0, preparedSize);
        const auto signal = musicLikeSignal (channels, 2000, 48000.0);
        juce::MidiBuffer midi;
        int blocks = 0, allocations = 0;

        for (const float detune : { 1.0f, 3.0f, 5.0f, 2.0f, 4.0f })
        {
            for (const float warmth : { 0.0f, 100.0f, 37.5f })
            {
                for (const float mix : { 100.0f, 0.0f, 50.0f })
                {
                    for (const float output : { 0.0f, 12.0f, -24.0f })
                    {
                        applySettings (*processor, { detune, warmth, mix, output });

                        for (const int blockSize : { 1, 100, preparedSize, 1500 })
                        {
                            juce::AudioBuffer<float> block (channels, blockSize);
                            for (int c = 0; c < channels; ++c)
                                block.copyFrom (c, 0, signal, c, 0, blockSize);

                            // Every seventh block is bypassed. As 7 and the 4 block sizes share no
                            // factor, the bypass falls on each size in turn over the 540 blocks
                            // per channel count.
                            const bool bypassed = ++blocks % 7 == 0;
                            // The counter must come after the buffer is built and filled, or those
                            // allocations would be counted too.
                            const ScopedAllocationCounter counter;

                            if (bypassed)
                                processor->processBlockBypassed (block, midi);
                            else
                                processor->processBlock (block, midi);

                            allocations += counter.count();
                        }
                    }
                }
            }
        }

        EXPECT_EQ (allocations, 0) << channels << " channels, " << blocks << " blocks";
    }
}

TEST (RealtimeSafety, TheCounterSeesBufferVectorAndObjectAllocations)
{
    const ScopedAllocationCounter counter;
    juce::AudioBuffer<float> buffer (2, 64);
    auto vector = std::make_unique<std::vector<float>> (16);
    // The last argument asks to avoid reallocating, but 4096 samples cannot fit in room made for
    // 64, so this has to allocate.
    buffer.setSize (2, 4096, false, false, true);

    EXPECT_GE (counter.count(), 3);
}

TEST (RealtimeSafety, FlushesDenormalsDuringTheBlockOnly)
{
    // At mix 0 the output is the dry signal times exactly 1 plus the wet signal times 0. A
    // subnormal input comes out as zero only if the arithmetic treats it as zero.
    constexpr float subnormal = 1.0e-40f;
    ASSERT_TRUE (std::fpclassify (subnormal) == FP_SUBNORMAL);

    auto processor = std::make_unique<CorvaneAudioProcessor>();
    setParameter (*processor, "mix", 0.0f);
    processor->prepareToPlay (48000.0, 2048);

    juce::AudioBuffer<float> block (2, 2048);
    juce::FloatVectorOperations::fill (block.getWritePointer (0), subnormal, 2048);
    juce::FloatVectorOperations::fill (block.getWritePointer (1), subnormal, 2048);
    juce::MidiBuffer midi;

    // Being volatile, the factor forces the products below to be computed at run time, under the
    // floating-point mode the thread has at that moment.
    volatile float factor = 1.0f;
    ASSERT_EQ (subnormal * factor, subnormal) << "the test thread keeps subnormals";

    processor->processBlock (block, midi);

    // The arguments are a start and a length, so this covers the last 954 samples.
    EXPECT_EQ (block.getMagnitude (1094, 2048 - 1094), 0.0f);
    EXPECT_EQ (subnormal * factor, subnormal) << "the thread's floating-point mode is restored";
}
} // namespace
