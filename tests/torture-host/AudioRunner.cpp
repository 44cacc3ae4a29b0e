/*
 * Renders planned segments of audio on a worker thread and checks each output block. startSegment
 * leaves a segment in pending, and threadLoop takes it and runs process, which sends silence, then
 * the signal, then silence again through processBlock. That call renders the plug-in in place, and
 * where the plan asks for it a reference instance too, then looks for allocations, bad samples,
 * missing silence and differences. The first problem goes to the shared report, which ends the
 * segment. The mutex guards the handover and the quit flag, while rendering runs outside it.
 */
#include "AudioRunner.h"

#include "AudioThreadAllocations.h"
#include "BadSamples.h"

namespace corvane::torture
{
namespace
{
// A quiet output after the tail: 40 dB below the loudest input at the largest output gain (+12 dB).
// It catches a tail that is too short and a stage that keeps ringing, not the last faint decay of
// the tone filters.
constexpr float quietRatio = 1.0e-2f * 4.0f;

// Where the tail just covers the detune taps (low sample rates), the filters after them are still
// settling when it ends: a full-scale step leaves the DC blocker's undershoot, below the limit
// within 60 ms.
constexpr double filterSettlingSeconds = 0.06;

const char* describe (bool bypassed) { return bypassed ? ", bypassed call" : ""; }
} // namespace

// cleanStorage takes its size from storage, so storage has to be declared before it in the class.
// The thread starts last, once the members it uses are set up and the MIDI buffer has its memory.
AudioRunner::AudioRunner (juce::AudioPluginInstance& pluginToRun, juce::AudioPluginInstance& referenceToRun, std::uint64_t seedToUse,
                          bool freshThreadsToUse, FailureReport& reportToUse, Tally& tallyToUse)
    : plugin (pluginToRun), reference (referenceToRun), seed (seedToUse), freshThreads (freshThreadsToUse), report (reportToUse),
      tally (tallyToUse), storage (2, SegmentPlan::largestBlockSize (true)), cleanStorage (storage.getNumChannels(), storage.getNumSamples())
{
    midi.ensureSize (1024);
    thread = std::thread ([this] { threadLoop(); });
}

// Blocks until a running segment ends, because the loop looks at quit only between segments.
// Setting the flag under the lock stops the worker from missing it between testing its condition
// and going to sleep.
AudioRunner::~AudioRunner()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        quit = true;
    }

    wake.notify_one();
    thread.join();
}

// Call it only while the runner is not busy: a segment still waiting would be replaced, and the
// end of a running one would clear busy with the new one still to do. The tail is rounded up to
// whole samples.
void AudioRunner::startSegment (const SegmentPlan& plan, int latencySamples, double tailSeconds)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        pending = Segment { plan, latencySamples, (int) std::ceil (tailSeconds * plan.sampleRate) };
        // Set before the lock is released, so the worker cannot finish the segment and clear the
        // flag first.
        busy = true;
    }

    wake.notify_one();
}

void AudioRunner::threadLoop()
{
    for (;;)
    {
        std::optional<Segment> segment;

        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait (lock, [this] { return quit || pending.has_value(); });

            // Tested before the segment is taken, so a segment still pending at shutdown is
            // dropped.
            if (quit)
                return;

            // Leaves pending empty, so the same segment is not run twice, and lets the lock go
            // before the long render.
            segment.swap (pending);
        }

        process (*segment);
        busy = false;
    }
}

void AudioRunner::process (const Segment& segment)
{
    const auto& plan = segment.plan;
    // The stream comes from the seed and the segment's number alone, so the draws do not hang on
    // which segments ran before. Segment 3 uses stream 7.
    auto random = Randomness::stream (seed, (std::uint64_t) plan.number * 2 + 1);
    SignalGenerator generator (plan, random);
    bool bypassed = plan.bypass == BypassMode::on;
    int blockIndex = 0;
    lastNonFiniteInput.reset();

    const auto nextBypass = [&]
    {
        // The random draw comes before the look at bypassHeld, so it is used up whether or not the
        // bypass is held. The other way round, another thread's timing would shift every later
        // draw.
        if (plan.bypass == BypassMode::switchedByCalls && random.chance (0.1) && ! bypassHeld.load())
            bypassed = ! bypassed;

        return bypassed;
    };

    // Right after preparation silence must give exact silence, whatever the settings.
    const int settlingSamples = segment.latencySamples + random.below (4096);

    for (int done = 0; done < settlingSamples;)
    {
        const int numSamples = plan.nextBlockSize (random);
        // Cleared for each block, because the plug-in has written its output over the previous
        // one.
        storage.clear();

        // A first quiet sample of 0 and a limit of 0 demand exact zeros from the whole block.
        if (! processBlock (segment, "settling", numSamples, nextBypass(), 0, 0.0f, ++blockIndex))
            return;

        done += numSamples;
    }

    float peak = 0.0f;

    for (int block = 0; block < plan.signalBlocks; ++block)
    {
        const int numSamples = plan.nextBlockSize (random);

        for (int i = 0; i < numSamples; ++i)
        {
            storage.setSample (0, i, generator.next());
            storage.setSample (1, i, plan.numChannels > 1 ? generator.next() : 0.0f);
        }

        const int lastNonFinite = plan.injectsBadSamples ? injectBadSamples (storage, plan.numChannels, numSamples, random) : -1;

        // Measured after the injection, so large finite samples count towards the peak and
        // non-finite ones are left out.
        for (int c = 0; c < plan.numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                if (const auto sample = storage.getSample (c, i); std::isfinite (sample))
                    peak = std::max (peak, std::abs (sample));

        if (lastNonFinite >= 0)
        {
            lastNonFiniteInput = lastNonFinite;
            tally.nonFiniteInputBlocks.fetch_add (1, std::memory_order_relaxed);
        }

        // With the first quiet sample at numSamples, no sample of a signal block is tested for
        // quietness.
        if (! processBlock (segment, "signal", numSamples, nextBypass(), numSamples, 0.0f, ++blockIndex))
            return;
    }

    // Once the latency, the tail and the filters' settling have passed after the signal, the output
    // must be quiet.
    const int quietFrom = segment.latencySamples + segment.tailSamples + (int) std::ceil (filterSettlingSeconds * plan.sampleRate);
    // The extra 1 makes sure that at least one sample is tested after the quiet point, even when
    // the random part is 0.
    const int decaySamples = quietFrom + 1 + random.below (4096);
    // A peak of 0.5 allows 0.02. A peak of 0 demands exact silence.
    const float quietLimit = quietRatio * peak;

    for (int done = 0; done < decaySamples;)
    {
        const int numSamples = plan.nextBlockSize (random);
        storage.clear();

        // Turns the quiet point into an index within this block. If it lies at 5880 and 5800
        // samples are done, testing starts at sample 80; an index beyond the block tests nothing
        // yet.
        if (! processBlock (segment, "decay", numSamples, nextBypass(), std::max (0, quietFrom - done), quietLimit, ++blockIndex))
            return;

        done += numSamples;
    }

    // Reached only when every block of the three phases has passed.
    tally.segments.fetch_add (1);
}

// Returns false when the segment should stop, either for a problem found here or for a failure
// already in the report.
bool AudioRunner::processBlock (const Segment& segment, const char* phase, int numSamples, bool bypassed,
                                int firstQuietSample, float quietLimit, int blockIndex)
{
    if (report.hasFailed())
        return false;

    const auto& plan = segment.plan;
    // Both buffers are views of the storage, not copies, so the plug-in overwrites the input it is
    // given.
    juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), plan.numChannels, numSamples);
    juce::AudioBuffer<float> clean (cleanStorage.getArrayOfWritePointers(), plan.numChannels, numSamples);

    if (plan.comparedWithCleanRender)
    {
        // The copy has to be made before the plug-in replaces the input. The reference also
        // renders before the allocation count is read, which keeps its own allocations out of the
        // difference.
        copyWithNonFiniteZeroed (block, clean, plan.numChannels, numSamples);

        if (bypassed)
            reference.processBlockBypassed (clean, midi);
        else
            reference.processBlock (clean, midi);
    }

    const auto allocationsBefore = AudioThreadAllocations::count();
    const bool editorOpenBefore = editorOpen.load();

    const auto callPlugin = [&]
    {
        // Opened inside the lambda, so it is in force on whichever thread makes the call, and
        // around the plug-in's call alone.
        const AudioThreadAllocations::ScopedAudioCallback audioCallback;

        if (bypassed)
            plugin.processBlockBypassed (block, midi);
        else
            plugin.processBlock (block, midi);
    };

    // Joining at once keeps the calls one after another, even when a block runs on a thread of its
    // own.
    if (freshThreads && blockIndex % freshThreadInterval == 0)
        std::thread (callPlugin).join();
    else
        callPlugin();

    const auto allocations = AudioThreadAllocations::count() - allocationsBefore;

    // Counted only if the editor was open both before and after the call.
    if (editorOpenBefore && editorOpen.load())
        tally.editorOpenBlocks.fetch_add (1);

    // An allocation is reported ahead of anything wrong with the samples, and the comparison below
    // runs only if no problem has been found.
    auto problem = allocations > 0
                       ? juce::String (allocations) + " heap allocations or releases inside the audio callback"
                                                    + (editorOpenBefore ? " with the editor open" : "")
                       : checkOutput (block, firstQuietSample, quietLimit);

    if (problem.isEmpty() && plan.comparedWithCleanRender)
        problem = compareWithCleanRender (block, clean, segment);

    if (plan.comparedWithCleanRender)
        tally.comparedBlocks.fetch_add (1, std::memory_order_relaxed);

    // Moves the position into the next block's terms, after the comparison has used it. A bad
    // sample at 100 in a block of 256 becomes -156, so sample 10 of the next block is 166 samples
    // after it.
    if (lastNonFiniteInput.has_value())
        *lastNonFiniteInput -= numSamples;

    blocksDone.fetch_add (1);
    tally.addAudio (numSamples, plan.sampleRate);

    // A positive limit marks a decay block; a limit of 0 means exact silence was required.
    if (firstQuietSample < numSamples)
        (quietLimit > 0.0f ? tally.decayBlocks : tally.silentBlocks).fetch_add (1, std::memory_order_relaxed);

    if (problem.isEmpty())
        return true;

    juce::String settings;

    for (auto* parameter : plugin.getParameters())
        settings << ", " << parameter->getName (32) << " " << parameter->getValue();

    if (plan.comparedWithCleanRender)
    {
        settings << "; the second instance's";

        for (auto* parameter : reference.getParameters())
            settings << ", " << parameter->getName (32) << " " << parameter->getValue();
    }

    report.fail (plan.describe() + "; " + phase + " block " + juce::String (blockIndex) + " of "
                     + juce::String (numSamples) + " samples" + describe (bypassed),
                 problem + " (host's last normalised values" + settings + ")");
    return false;
}

// Stops at the first sample that is not exactly equal; there is no tolerance. checkOutput has run
// before it, so the plug-in's samples are known to be finite here.
juce::String AudioRunner::compareWithCleanRender (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& clean,
                                                  const Segment& segment) const
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            if (juce::exactlyEqual (block.getSample (c, i), clean.getSample (c, i)))
                continue;

            const auto sinceBad = lastNonFiniteInput.has_value()
                                      ? juce::String (i - *lastNonFiniteInput) + " samples after the last non-finite input sample"
                                      : juce::String ("with no non-finite input sample yet");

            return "output " + juce::String (block.getSample (c, i), 10) + " at channel " + juce::String (c) + " sample " + juce::String (i)
                 + " differs from the clean render's " + juce::String (clean.getSample (c, i), 10) + " (a second instance fed the input with its"
                 + " non-finite samples zeroed), " + sinceBad + " (latency and tail " + juce::String (segment.latencySamples + segment.tailSamples) + ")";
        }
    }

    return {};
}

// Returns an empty string for a good block, otherwise a description of the first bad sample. The
// finite test is needed as well as the loudness test, because a NaN compares as not greater than
// the limit.
juce::String AudioRunner::checkOutput (const juce::AudioBuffer<float>& block, int firstQuietSample, float quietLimit)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const float sample = block.getSample (c, i);
            const bool subnormal = std::fpclassify (sample) == FP_SUBNORMAL;
            const bool loud = i >= firstQuietSample && std::abs (sample) > quietLimit;

            if (std::isfinite (sample) && ! subnormal && ! loud)
                continue;

            const auto where = " at channel " + juce::String (c) + " sample " + juce::String (i);

            if (! std::isfinite (sample))
                return "output " + juce::String (sample) + where;

            if (subnormal)
                return "subnormal output " + juce::String (sample, 50) + where;

            if (quietLimit > 0.0f)
                return "output " + juce::String (sample, 10) + where + " not quiet once the latency and tail have passed (limit "
                     + juce::String (quietLimit, 10) + ")";

            return "output " + juce::String (sample, 10) + where + " for silent input after preparation";
        }
    }

    return {};
}
} // namespace corvane::torture
