#pragma once

#include "AudioRunner.h"
#include "Automation.h"
#include "FailureReport.h"
#include "Tally.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::torture
{
struct TortureOptions
{
    double seconds = 60.0;
    std::uint64_t seed = 1;
    int firstSegment = 0;
    bool editor = true;
    bool blocksBeyondMaximum = false;
    bool freshAudioThreads = false;
    juce::File bundle;
};

/** The host's main (message) thread during a torture run. It prepares the plug-in for one
    segment after another with the audio thread idle, and while a segment plays it saves,
    restores and round-trips the state, types parameter text, checks the latency and the
    parameters' ranges, and opens and closes the editor. For a segment compared with a clean
    render it gives a second instance of the plug-in the first one's state and preparation. */
class TortureRun : private juce::Timer
{
public:
    explicit TortureRun (const TortureOptions& options);
    ~TortureRun() override;

    /** Loads the plug-in and runs the message loop until the time is up or a check fails.
        Returns the process exit code. */
    int run();

private:
    struct BackgroundRestore;

    void timerCallback() override;
    void startNextSegment();
    bool prepareFor (const SegmentPlan& plan);
    void holdChangesBeforeComparedSegment();
    void releaseHeldChanges();
    bool prepareReference (const SegmentPlan& plan, const juce::MemoryBlock& state);
    void performMainThreadAction();

    void checkLatency();
    void checkParameterRanges (const juce::MemoryBlock* restoredBlock = nullptr);
    void beginRoundTrip (bool restoreOnBackgroundThread);
    void finishRoundTrip (const juce::MemoryBlock& saved, const juce::String& what);
    void restoreValidState();
    void restoreHostileState();
    void typeParameterText();
    void toggleEditor();

    bool pauseChangesAndWaitForDelivery();
    void resumeChanges();
    juce::MemoryBlock saveComponentState();
    void restoreComponentState (const juce::MemoryBlock& componentState);
    void fail (const juce::String& what);
    void finish();
    juce::String summary() const;

    const TortureOptions options;
    FailureReport report;
    Tally tally;
    Randomness random;

    std::unique_ptr<juce::AudioPluginInstance> plugin, reference;
    std::unique_ptr<AudioRunner> audio;
    std::unique_ptr<Automation> automation;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<BackgroundRestore> backgroundRestore;

    juce::String currentStep;
    int nextSegment = 0;
    int mainThreadActions = 0;
    double preparedRate = 0.0;
    int preparedBlockSize = 0, preparedChannels = 2;
    bool bypassAutomationPending = false;

    // Before and during a segment compared with a clean render nothing changes the parameters:
    // the automation is paused from a moment when the audio thread has blocks left to deliver
    // its last changes, and the main thread leaves the state alone.
    bool changesHeld = false;
    std::uint64_t changesDeliveredAfterBlock = 0;
    int referenceChannels = 2;
    std::uint64_t blocksBeforeSegment = 0;
    juce::uint32 startTime = 0;
    bool finished = false;
};
} // namespace corvane::torture
