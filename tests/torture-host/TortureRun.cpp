/*
 * Drives a plug-in through random segments of audio while the message thread types values, saves
 * and restores states and toggles the editor. A one-millisecond timer is the engine: each callback
 * finishes a background restore, starts the next segment once the audio is idle, or performs a
 * random action while it is busy. Segments compared with a second instance need still parameters,
 * so the changes are held before such a segment begins. Failures go to a shared report, which the
 * timer polls to end the run and from which run() takes its exit code.
 */
#include "TortureRun.h"

#include "AudioThreadAllocations.h"
#include "PluginLoader.h"
#include "PluginState.h"
#include "RealtimeProcessCall.h"

#include <iostream>

namespace corvane::torture
{
namespace
{
// One figure for every plan: checkLatency runs after each preparation, so the latency must not
// vary with sample rate, block size or channel count.
constexpr int expectedLatency = 1094;
constexpr double loadSampleRate = 48000.0;
constexpr int loadBlockSize = 512;
constexpr juce::uint32 deliveryTimeoutMs = 500;

juce::AudioProcessor::BusesLayout layoutOf (int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return layout;
}

/** Sets the Bypass parameter before a preparation. A compared segment starts where it stays: a
    restored state makes JUCE's VST3 hosting reload its parameter values from the edit controller
    at some moment on the message thread, and one that lands while the first call hands the
    plug-in a new bypass value replaces it with the old one, so that this instance starts
    bypassing a call later than the other. */
void setBypassBeforePreparing (juce::AudioPluginInstance& instance, const SegmentPlan& plan)
{
    if (auto* bypass = instance.getBypassParameter())
        bypass->setValue (plan.comparedWithCleanRender && plan.bypass == BypassMode::on ? 1.0f : 0.0f);
}

juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return state;
}

juce::String randomTypedText (Randomness& random)
{
    // Plain numbers get zero to three decimals. The fixed texts below cover what a parser may
    // stumble over: no number at all, a decimal comma, a unit, and magnitudes such as 1e39, beyond
    // a float, or 1e400, beyond a double.
    if (random.chance (0.4))
        return juce::String (random.between (-200.0, 200.0), random.below (4));

    return random.pick<const char*> ({ "nan", "NaN", "-nan", "inf", "-inf", "1e39", "-1e39", "1e-45", "", "abc",
                                       "12.345", "-0", "100.05", "99.95", "4.5", "5.5", "0.5", " 7", "3 dB", "+12",
                                       "-24.05", "1,5", "0x1p3", "1e400", "-", "." });
}

juce::String randomValueText (Randomness& random)
{
    return random.pick<const char*> ({ "250", "-1e9", "7.5", "nan", "NaN", "inf", "-inf", "1e400", "abc", "",
                                       "0x10", " 12 ", "12,5", "&#x31;2", "-0.0", "100.04999", "4.9999999" });
}
} // namespace

// Shared between the message thread and the restoring thread. It lives on the heap because the
// thread keeps a raw pointer to it, so it may be destroyed only after the join.
struct TortureRun::BackgroundRestore
{
    juce::MemoryBlock saved;
    std::atomic<bool> done { false };
    std::thread thread;
};

TortureRun::TortureRun (const TortureOptions& optionsToUse)
    : options (optionsToUse), random (Randomness::stream (optionsToUse.seed, 0xb0)), nextSegment (optionsToUse.firstSegment)
{
}

TortureRun::~TortureRun()
{
    // Destroying a std::thread that is still joinable terminates the program.
    if (backgroundRestore != nullptr)
        backgroundRestore->thread.join();
}

int TortureRun::run()
{
    juce::String error;
    plugin = hosting::loadBundle (options.bundle, loadSampleRate, loadBlockSize, error);

    // Loaded only after the first succeeded, so that error still holds the first failure's text.
    if (plugin != nullptr)
        reference = hosting::loadBundle (options.bundle, loadSampleRate, loadBlockSize, error);

    if (plugin == nullptr || reference == nullptr)
    {
        std::cerr << "corvane-torture-host: " << error << "\n";
        return 1;
    }

   #if CORVANE_REALTIME_SANITIZER_RUNTIME
    // Must come before the audio runner exists, since the process entry has to be replaced before
    // any audio is processed. It changes the first instance alone; the reference's calls are not
    // declared real-time.
    if (! declareProcessCallsRealtime (*plugin))
    {
        std::cerr << "corvane-torture-host: the plug-in's VST3 process call cannot be declared a real-time context\n";
        return 2;
    }
   #endif

    audio = std::make_unique<AudioRunner> (*plugin, *reference, options.seed, options.freshAudioThreads, report, tally);
    automation = std::make_unique<Automation> (*plugin, options.seed, tally);

    startTime = juce::Time::getMillisecondCounter();
    startTimer (1);
    // Blocks here until finish() stops the loop; the whole run happens in timerCallback meanwhile.
    juce::MessageManager::getInstance()->runDispatchLoop();

    // Both helpers were given references to the plug-in instances, so they go before the instances
    // are released and destroyed.
    automation.reset();
    audio.reset();
    plugin->releaseResources();
    plugin.reset();
    reference->releaseResources();
    reference.reset();

    if (report.hasFailed())
    {
        // The segment number is parsed back out of the step text: "segment 17: 48000 Hz" gives 17,
        // as reading stops at the first character that is no digit.
        std::cout << "corvane-torture-host: FAILED at " << report.getStep() << ": " << report.getWhat() << "\n"
                  << "corvane-torture-host: replay with --seed " << options.seed << " --first-segment "
                  << report.getStep().fromFirstOccurrenceOf ("segment ", false, false).getIntValue() << "\n";
        return 1;
    }

    std::cout << summary() << "\n";
    return 0;
}

void TortureRun::timerCallback()
{
    if (finished)
        return;

    if (backgroundRestore != nullptr)
    {
        // Joining before done is set would block the message thread that the restore itself needs
        // to lock, and neither would proceed. Until then every callback returns early, so no other
        // action, segment or finish overlaps the restore.
        if (backgroundRestore->done.load())
        {
            backgroundRestore->thread.join();
            // A copy, because the next line destroys the object that holds the saved state.
            const auto saved = backgroundRestore->saved;
            backgroundRestore.reset();
            finishRoundTrip (saved, "restored on a background thread");
            tally.backgroundRoundTrips.fetch_add (1);
        }

        return;
    }

    if (report.hasFailed())
    {
        // After a failure nothing new starts, but the run ends only when the audio is idle.
        if (! audio->isBusy())
            finish();

        return;
    }

    if (! audio->isBusy())
    {
        startNextSegment();
        return;
    }

    if (bypassAutomationPending && audio->processedBlocks() > blocksBeforeSegment)
    {
        automation->startAutomatingBypass();
        bypassAutomationPending = false;
    }

    holdChangesBeforeComparedSegment();
    performMainThreadAction();
}

void TortureRun::holdChangesBeforeComparedSegment()
{
    // Looks one segment ahead. A plan follows from seed and number alone, so making it here gives
    // the same plan that startNextSegment will make, without using up the number.
    if (changesHeld || ! SegmentPlan::make (options.seed, nextSegment, options.blocksBeyondMaximum).comparedWithCleanRender)
        return;

    bypassAutomationPending = false;
    automation->stopAutomatingBypass();
    automation->pause();
    changesHeld = true;
    // Counts two blocks on because one may already be under way when the pause comes: with 100
    // processed, the held changes count as delivered from 102. Nothing waits here;
    // startNextSegment checks the count.
    changesDeliveredAfterBlock = audio->processedBlocks() + 2;
}

void TortureRun::releaseHeldChanges()
{
    // The hold outlasts the compared segment and ends with the next one that is not compared, so
    // two compared segments in a row share one hold.
    if (! changesHeld)
        return;

    changesHeld = false;
    automation->resume();
}

void TortureRun::startNextSegment()
{
    // Unsigned subtraction keeps the elapsed time right even when the millisecond counter wraps
    // round. The limit is tested between segments, so a segment already running is completed.
    if (juce::Time::getMillisecondCounter() - startTime >= (juce::uint32) (options.seconds * 1000.0))
    {
        finish();
        return;
    }

    // From here on nextSegment is one ahead of the running segment, which is why the action steps
    // print nextSegment - 1.
    auto plan = SegmentPlan::make (options.seed, nextSegment++, options.blocksBeyondMaximum);

    // The last changes before the hold must have reached the plug-in; where the previous
    // segment ended too soon for that, this one runs without the comparison.
    if (plan.comparedWithCleanRender && ! (changesHeld && audio->processedBlocks() >= changesDeliveredAfterBlock))
    {
        plan.comparedWithCleanRender = false;
        tally.uncomparedSegments.fetch_add (1);
    }

    if (! plan.comparedWithCleanRender)
        releaseHeldChanges();

    currentStep = plan.describe() + "; preparation";

    // Both instances start from one state restored into each. Restoring it first hands the
    // plug-in's edit controller the values that JUCE's VST3 hosting still holds for it, which
    // would otherwise reach the plug-in at any moment.
    const auto state = plan.comparedWithCleanRender ? hostStateOf (*plugin) : juce::MemoryBlock();

    if (plan.comparedWithCleanRender)
        plugin->setStateInformation (state.getData(), (int) state.getSize());

    // When a preparation fails, no audio starts; the failure is in the report, and the next timer
    // callback finds the audio idle and finishes.
    if (prepareFor (plan) && (! plan.comparedWithCleanRender || prepareReference (plan, state)))
    {
        // The segment's first call settles which call the host last made; only then does the
        // automation thread take over the Bypass parameter.
        bypassAutomationPending = plan.bypass == BypassMode::automated;
        // Read before the segment starts. Read afterwards, it could already include the segment's
        // first block, and the bypass automation would wait for one more.
        blocksBeforeSegment = audio->processedBlocks();
        // Latency and tail are asked for after the preparation, as both may depend on the settings
        // just applied.
        audio->startSegment (plan, plugin->getLatencySamples(), plugin->getTailLengthSeconds());
    }
}

bool TortureRun::prepareFor (const SegmentPlan& plan)
{
    // Stopped first, so that the automation thread does not overwrite the Bypass value set further
    // down.
    automation->stopAutomatingBypass();
    const bool layoutChanges = plan.numChannels != preparedChannels;

    // The host skips a preparation with unchanged settings; releasing first makes it a fresh one.
    if (plan.releaseFirst || layoutChanges
        || (juce::exactlyEqual (plan.sampleRate, preparedRate) && plan.preparedBlockSize == preparedBlockSize))
        plugin->releaseResources();

    // The layout can change only while the plug-in is released, which the condition above ensures.
    // preparedChannels is updated only on success.
    if (layoutChanges)
    {
        if (! plugin->setBusesLayout (layoutOf (plan.numChannels)))
        {
            fail ("the plug-in refused the " + layoutOf (plan.numChannels).getMainOutputChannelSet().getDescription() + " layout");
            return false;
        }

        preparedChannels = plan.numChannels;
    }

    setBypassBeforePreparing (*plugin, plan);

    plugin->prepareToPlay (plan.sampleRate, plan.preparedBlockSize);
    preparedRate = plan.sampleRate;
    preparedBlockSize = plan.preparedBlockSize;

    checkLatency();
    return ! report.hasFailed();
}

bool TortureRun::prepareReference (const SegmentPlan& plan, const juce::MemoryBlock& state)
{
    reference->releaseResources();

    if (plan.numChannels != referenceChannels)
    {
        if (! reference->setBusesLayout (layoutOf (plan.numChannels)))
        {
            fail ("the second instance refused the " + layoutOf (plan.numChannels).getMainOutputChannelSet().getDescription() + " layout");
            return false;
        }

        referenceChannels = plan.numChannels;
    }

    // Restored before the bypass is set and the instance prepared, the same order as for the first
    // instance, so that both start the segment alike.
    reference->setStateInformation (state.getData(), (int) state.getSize());

    setBypassBeforePreparing (*reference, plan);

    reference->prepareToPlay (plan.sampleRate, plan.preparedBlockSize);

    // The component states differ in the bypass flag that JUCE's VST3 client appends.
    const auto copied = componentStateOf (hostStateOf (*plugin)), taken = componentStateOf (hostStateOf (*reference));

    // Compares parameter values instead of raw bytes. A first state that cannot be read counts as
    // a failure too; otherwise two unreadable states would pass as equal.
    if (const auto values = parameterValuesOf (copied); ! values.has_value() || values != parameterValuesOf (taken))
    {
        fail ("the second instance holds " + describeComponentState (taken) + " after restoring the first one's "
              + describeComponentState (copied));
        return false;
    }

    return true;
}

void TortureRun::performMainThreadAction()
{
    const auto roll = random.uniform();

    // Six callbacks in ten do nothing, which leaves the audio stretches without interference. The
    // bands below split the rest, for example 0.70 to 0.76 for the range check.
    if (roll < 0.6)
        return;

    // While the parameters must stay still, nothing that types, restores or round-trips (which
    // pauses and resumes the automation).
    const bool touchesParameters = roll < 0.70 || (roll >= 0.76 && roll < 0.94);

    if (changesHeld && touchesParameters)
        return;

    const auto step = [this] (const char* name)
    {
        currentStep = "segment " + juce::String (nextSegment - 1) + ", main-thread action " + juce::String (++mainThreadActions) + " (" + name + ")";
    };

    // The step is named before the action runs, so that a failure inside the action is reported
    // under it.
    if (roll < 0.70)
        step ("typed parameter text"), typeParameterText();
    else if (roll < 0.76)
        step ("parameter ranges"), checkParameterRanges();
    else if (roll < 0.82)
        step ("state round trip"), beginRoundTrip (false);
    else if (roll < 0.86)
        step ("state round trip restored on a background thread"), beginRoundTrip (true);
    else if (roll < 0.90)
        step ("restore of a valid state"), restoreValidState();
    else if (roll < 0.94)
        step ("restore of a hostile state"), restoreHostileState();
    else if (roll < 0.97)
        step ("latency"), checkLatency();
    else if (options.editor)
        step ("editor"), toggleEditor();
}

void TortureRun::checkLatency()
{
    tally.latencyChecks.fetch_add (1);

    if (const auto latency = plugin->getLatencySamples(); latency != expectedLatency)
        fail ("the plug-in reports a latency of " + juce::String (latency) + " samples instead of " + juce::String (expectedLatency));
}

void TortureRun::checkParameterRanges (const juce::MemoryBlock* restoredBlock)
{
    tally.rangeChecks.fetch_add (1);

    // The restored block serves the message alone; the values checked are those the plug-in saves
    // now.
    if (const auto problem = checkParameterValues (saveComponentState()); problem.isNotEmpty())
        fail (problem + (restoredBlock != nullptr ? " after restoring " + describeComponentState (*restoredBlock) : juce::String()));
}

void TortureRun::beginRoundTrip (bool restoreOnBackgroundThread)
{
    // If the pending changes do not arrive in time the action is dropped without being counted,
    // and the changes are already running again.
    if (! pauseChangesAndWaitForDelivery())
        return;

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);

    if (! restoreOnBackgroundThread)
    {
        plugin->setStateInformation (saved.getData(), (int) saved.getSize());
        finishRoundTrip (saved, "restored on the main thread");
        tally.roundTrips.fetch_add (1);
        return;
    }

    // The host's restore locks the message thread, so this thread keeps dispatching meanwhile.
    backgroundRestore = std::make_unique<BackgroundRestore>();
    // The thread outlives this function, so it reads the copy in the shared object and not the
    // local block.
    backgroundRestore->saved = saved;
    backgroundRestore->thread = std::thread ([this, restore = backgroundRestore.get()]
    {
        plugin->setStateInformation (restore->saved.getData(), (int) restore->saved.getSize());
        restore->done = true;
    });
}

void TortureRun::finishRoundTrip (const juce::MemoryBlock& saved, const juce::String& what)
{
    juce::MemoryBlock savedAgain;
    plugin->getStateInformation (savedAgain);
    // Resumed only after the second save, since a change between the two saves would look like a
    // fault of the restore.
    resumeChanges();

    // Compares the complete host states byte for byte, bypass included, which is why the pause
    // holds the bypass as well as the automation.
    if (savedAgain != saved)
        fail ("a state saved, " + what + " and saved again differs:\n  before " + describeComponentState (componentStateOf (saved))
              + "\n  after  " + describeComponentState (componentStateOf (savedAgain))
              + "\n  host states " + juce::String (saved.getSize()) + " and " + juce::String (savedAgain.getSize()) + " bytes"
              + (componentStateOf (saved) == componentStateOf (savedAgain) ? ", the plug-in's own parts equal" : ""));
}

void TortureRun::restoreValidState()
{
    if (! pauseChangesAndWaitForDelivery())
        return;

    const auto before = parameterValuesOf (saveComponentState());

    if (! before.has_value())
    {
        // Every way out after a successful pause must resume the changes, or the automation would
        // stay paused.
        resumeChanges();
        fail ("the saved state cannot be read");
        return;
    }

    // Starts from the current values because a parameter left out of the new state, about one in
    // seven, is expected to keep its value.
    auto expected = *before;
    juce::String children;

    for (const auto& range : corvaneParameters)
    {
        if (random.chance (0.15))
            continue;

        const auto steps = (int) std::round ((range.maximum - range.minimum) / range.step);
        // Both ends can occur: a range of 0 to 10 in steps of 0.5 has 20 steps, and a draw from 0
        // to 20 gives 0 up to 10. Steps below 1 are printed with one decimal, so their values must
        // be multiples of 0.1 to survive the text.
        const auto value = range.minimum + random.below (steps + 1) * range.step;
        expected[range.id] = value;
        children += "<PARAM id=\"" + juce::String (range.id) + "\" value=\"" + juce::String (value, range.step < 1.0 ? 1 : 0) + "\"/>";
    }

    if (random.chance (0.3))
        children += R"(<PARAM id="retired" value="3.0"/>)";

    const auto block = makeComponentState (children);
    restoreComponentState (block);
    const auto after = parameterValuesOf (saveComponentState());
    resumeChanges();
    tally.validRestores.fetch_add (1);

    for (const auto& range : corvaneParameters)
    {
        // A missing value becomes NaN, and the negated comparison below is true for NaN, so a
        // parameter absent from the saved state fails as well.
        const auto restored = after.has_value() && after->count (range.id) > 0 ? after->at (range.id) : std::nan ("");

        if (! (std::abs (restored - expected[range.id]) < 1.0e-4))
            fail ("restoring " + describeComponentState (block) + " leaves " + range.id + " at " + juce::String (restored, 8)
                  + " instead of " + juce::String (expected[range.id], 8));
    }
}

void TortureRun::restoreHostileState()
{
    juce::MemoryBlock block;
    // Six kinds: random bytes, a truncated state, a truncated state with one byte overwritten, an
    // odd value text, odd elements, and a different state name. The outcome is not predicted;
    // afterwards the parameter values must merely pass the range check, so the changes need no
    // pause.
    const auto kind = random.below (6);

    if (kind == 0)
    {
        block.setSize ((size_t) random.below (300));

        for (size_t i = 0; i < block.getSize(); ++i)
            block[i] = (char) random.below (256);
    }
    else if (kind == 1 || kind == 2)
    {
        block = saveComponentState();
        // The new length runs from 0 to the full size, so the block can end up empty; the check
        // below keeps the byte overwrite away from that case.
        block.setSize (std::min (block.getSize(), (size_t) random.below ((int) block.getSize() + 1)));

        if (kind == 2 && block.getSize() > 0)
            block[(size_t) random.below ((int) block.getSize())] = (char) random.below (256);
    }
    else if (kind == 3)
    {
        const auto& range = corvaneParameters[random.below ((int) std::size (corvaneParameters))];
        // The text goes in unescaped, so a character reference among the values reaches the
        // plug-in as one.
        block = makeComponentState ("<PARAM id=\"" + juce::String (range.id) + "\" value=\"" + randomValueText (random) + "\"/>");
    }
    else if (kind == 4)
    {
        block = makeComponentState (R"(<PARAM id="warmth" value="40.0"/><UNKNOWN id="mix" value="nan"/><PARAM id="detune"/>)"
                                    R"(<PARAM value="3.0"/><PARAM id="output" value="-7.0" extra="1"><CHILD/></PARAM>)");
    }
    else
    {
        block = makeComponentState (R"(<PARAM id="warmth" value="60.0"/>)",
                                    random.pick<const char*> ({ "corvane_cloud_110_state", "OTHER_STATE", "CORVANE_CLOUD_100_STATE" }));
    }

    restoreComponentState (block);
    tally.hostileRestores.fetch_add (1);
    checkParameterRanges (&block);
}

void TortureRun::typeParameterText()
{
    const auto& parameters = plugin->getParameters();
    auto* parameter = parameters[random.below (parameters.size())];

    // The Bypass parameter belongs to the audio calls or the automation thread; a third writer
    // would interfere with them.
    if (parameter == plugin->getBypassParameter())
        return;

    const auto text = randomTypedText (random);
    const auto value = parameter->getValueForText (text);
    tally.textValues.fetch_add (1);

    // Written as a negation so that NaN, which fails both comparisons, is caught too.
    if (! (value >= 0.0f && value <= 1.0f))
    {
        fail ("the text " + text.quoted() + " for " + parameter->getName (64) + " gives the normalised value " + juce::String (value));
        return;
    }

    parameter->setValue (value);
}

void TortureRun::toggleEditor()
{
    if (editor != nullptr)
    {
        // The flag is cleared after the editor is gone and set before it is created, so it covers
        // the editor's whole life, opening and closing included.
        editor.reset();
        audio->setEditorOpen (false);
        return;
    }

    audio->setEditorOpen (true);
    editor.reset (plugin->createEditorIfNeeded());

    if (editor == nullptr)
    {
        fail ("the plug-in has no editor");
        return;
    }

    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
    editor->setVisible (true);
    tally.editorOpenings.fetch_add (1);
}

bool TortureRun::pauseChangesAndWaitForDelivery()
{
    automation->pause();
    audio->holdBypass (true);

    // Values set before the pause reach the plug-in with the next blocks.
    const auto target = audio->processedBlocks() + 2;
    const auto deadline = juce::Time::getMillisecondCounter() + deliveryTimeoutMs;

    // Gives up when the audio goes idle or after 500 ms, because this loop holds up the message
    // thread. The count is tested again afterwards, as the target may be reached just as the audio
    // stops.
    while (audio->processedBlocks() < target && audio->isBusy() && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::yield();

    if (audio->processedBlocks() >= target)
        return true;

    resumeChanges();
    return false;
}

void TortureRun::resumeChanges()
{
    audio->holdBypass (false);
    automation->resume();
}

juce::MemoryBlock TortureRun::saveComponentState()
{
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    return componentStateOf (hostState);
}

void TortureRun::restoreComponentState (const juce::MemoryBlock& componentState)
{
    // The plug-in's own part has to be wrapped into a host state again, the form that
    // setStateInformation takes; saveComponentState does the reverse.
    const auto hostState = hostStateWith (componentState);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
}

void TortureRun::fail (const juce::String& what)
{
    // Reports under the current step, so currentStep must be set before any check runs.
    report.fail (currentStep, what);
}

void TortureRun::finish()
{
    finished = true;
    stopTimer();
    // The editor has to go before run() continues after the loop and destroys the plug-in it
    // belongs to.
    editor.reset();
    audio->setEditorOpen (false);
    juce::MessageManager::getInstance()->stopDispatchLoop();
}

juce::String TortureRun::summary() const
{
    const auto count = [] (const std::atomic<std::uint64_t>& value) { return juce::String (value.load()); };
    const auto* allocationCounting = AudioThreadAllocations::method();
    // A null method means that allocations were not counted, and the text then says so instead of
    // claiming a passed check.
    const auto allocations = allocationCounting == nullptr
                               ? juce::String ("allocations not counted under this sanitizer")
                               : juce::String ("every block free of allocations (") + allocationCounting + "; "
                                     + count (tally.editorOpenBlocks) + " blocks with the editor open throughout)";

    return "corvane-torture-host: passed, seed " + juce::String (options.seed) + ", "
         + juce::String ((juce::Time::getMillisecondCounter() - startTime) / 1000.0, 1) + " s: "
         + count (tally.blocks) + " blocks" + (options.freshAudioThreads ? " (one in " + juce::String (AudioRunner::freshThreadInterval) + " on a fresh thread)" : juce::String()) + ", "
         + juce::String (tally.secondsOfAudio.load(), 1) + " s of audio in "
         + count (tally.segments) + " segments, " + count (tally.nonFiniteInputBlocks) + " blocks of them with non-finite input; checks passed: "
         + "every block finite and free of subnormals, " + count (tally.comparedBlocks) + " equal to a clean render ("
         + count (tally.uncomparedSegments) + " segments meant for it left uncompared), "
         + allocations + ", " + count (tally.silentBlocks) + " silent after preparation, "
         + count (tally.decayBlocks) + " quiet after the tail, " + count (tally.latencyChecks) + " latency, "
         + count (tally.roundTrips) + " + " + count (tally.backgroundRoundTrips) + " state round trips (main, background thread), "
         + count (tally.validRestores) + " valid and " + count (tally.hostileRestores) + " hostile restores, "
         + count (tally.rangeChecks) + " parameter ranges, " + count (tally.textValues) + " typed values, "
         + count (tally.automatedValues) + " automated values, " + count (tally.editorOpenings) + " editor openings";
}
} // namespace corvane::torture
