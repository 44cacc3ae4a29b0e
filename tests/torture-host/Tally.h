/*
 * Collects a run's progress in separate atomic counters, which the code that does the work raises
 * and the closing summary reads.
 */
#pragma once

#include <atomic>
#include <cstdint>

namespace corvane::torture
{
/** What a run has done and checked, counted from every thread. */
struct Tally
{
    std::atomic<std::uint64_t> blocks { 0 }, segments { 0 };
    std::atomic<double> secondsOfAudio { 0.0 };
    std::atomic<std::uint64_t> silentBlocks { 0 }, decayBlocks { 0 };
    std::atomic<std::uint64_t> editorOpenBlocks { 0 };
    std::atomic<std::uint64_t> nonFiniteInputBlocks { 0 }, comparedBlocks { 0 }, uncomparedSegments { 0 };
    std::atomic<std::uint64_t> latencyChecks { 0 }, roundTrips { 0 }, backgroundRoundTrips { 0 };
    std::atomic<std::uint64_t> validRestores { 0 }, hostileRestores { 0 }, rangeChecks { 0 };
    std::atomic<std::uint64_t> textValues { 0 }, automatedValues { 0 }, editorOpenings { 0 };

    void addAudio (int numSamples, double sampleRate) noexcept
    {
        blocks.fetch_add (1, std::memory_order_relaxed);
        // The load and the store are two steps, so the sum is exact only while one thread at a
        // time adds audio. A block of 512 samples at 48000 Hz adds about 0.0107 s.
        secondsOfAudio.store (secondsOfAudio.load (std::memory_order_relaxed) + numSamples / sampleRate,
                              std::memory_order_relaxed);
    }
};
} // namespace corvane::torture
