#pragma once

#include "FailureReport.h"
#include "SegmentPlan.h"
#include "Tally.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace corvane::torture
{
/** The host's audio thread. For each segment it feeds the prepared plug-in silence, the segment's
    signal and silence again, in blocks of the segment's sizes, and checks every block it gets
    back: finite samples, no subnormals, exact silence after preparation, quiet once the latency
    and tail have passed, and no allocation inside the plug-in's callback. In a segment compared
    with a clean render, a reference instance gets the same calls with the non-finite input
    samples zeroed, and every output sample must equal its. With fresh threads, some blocks are
    each processed on a thread made for them, as by a host that moves processing between the
    threads of a pool: each such call is a thread's first. */
class AudioRunner
{
public:
    AudioRunner (juce::AudioPluginInstance& plugin, juce::AudioPluginInstance& reference, std::uint64_t seed,
                 bool freshThreads, FailureReport& report, Tally& tally);

    /** With fresh threads, one block in this many is processed on a thread made for it: first calls
        under every segment's settings, without the cost of a thread for each block. */
    static constexpr int freshThreadInterval = 8;
    ~AudioRunner();

    /** Starts a segment on the audio thread; the plug-in must be prepared for it. */
    void startSegment (const SegmentPlan& plan, int latencySamples, double tailSeconds);

    /** Keeps a segment whose calls switch bypass from switching between bypassed and normal calls meanwhile. */
    void holdBypass (bool shouldHold) noexcept { bypassHeld = shouldHold; }

    /** Blocks processed while the editor is open are counted apart: there the editor's slider
        attachments hear every automated change on the audio thread. */
    void setEditorOpen (bool isOpen) noexcept { editorOpen = isOpen; }

    /** True while a segment is being processed. */
    bool isBusy() const noexcept { return busy.load(); }

    /** Blocks processed so far, for other threads that wait for parameter changes to arrive. */
    std::uint64_t processedBlocks() const noexcept { return blocksDone.load(); }

private:
    struct Segment
    {
        SegmentPlan plan;
        int latencySamples;
        int tailSamples;
    };

    void threadLoop();
    void process (const Segment& segment);
    bool processBlock (const Segment& segment, const char* phase, int numSamples, bool bypassed,
                       int firstQuietSample, float quietLimit, int blockIndex);
    static juce::String checkOutput (const juce::AudioBuffer<float>& block, int firstQuietSample, float quietLimit);
    juce::String compareWithCleanRender (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& clean,
                                         const Segment& segment) const;

    juce::AudioPluginInstance& plugin;
    juce::AudioPluginInstance& reference;
    const std::uint64_t seed;
    const bool freshThreads;
    FailureReport& report;
    Tally& tally;

    juce::AudioBuffer<float> storage, cleanStorage;
    std::optional<std::int64_t> lastNonFiniteInput; // the segment's last, counted from the current block's start
    juce::MidiBuffer midi;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<Segment> pending;
    bool quit = false;
    std::atomic<bool> busy { false }, bypassHeld { false }, editorOpen { false };
    std::atomic<std::uint64_t> blocksDone { 0 };
    std::thread thread;
};
} // namespace corvane::torture
