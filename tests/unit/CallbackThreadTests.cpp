// What the audio thread may rely on when a host automates a parameter or suspends processing:
// listeners are told without a lock, and suspending waits for a block under way.

#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace std::chrono_literals;

juce::AudioParameterFloat makeParameter()
{
    return juce::AudioParameterFloat { juce::ParameterID { "p", 1 }, "P", 0.0f, 1.0f, 0.0f };
}

struct CallbackListener final : juce::AudioProcessorParameter::Listener
{
    std::function<void()> onChange;
    std::atomic<int> calls { 0 };

    void parameterValueChanged (int, float) override
    {
        ++calls;

        if (onChange != nullptr)
            onChange();
    }

    void parameterGestureChanged (int, bool) override {}
};

bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (! flag.load() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();

    return flag.load();
}

TEST (CallbackThreads, AChangeOnOneThreadIsToldWhileAListenerRunsOnAnother)
{
    // A listener held up on one thread must not hold up the notification of another thread's
    // change, as a listener lock would.
    auto parameter = makeParameter();
    CallbackListener listener;
    std::atomic<bool> firstInside { false }, secondTold { false }, toldWhileFirstRan { false };

    listener.onChange = [&]
    {
        if (! firstInside.exchange (true))
            toldWhileFirstRan = waitFor (secondTold, 2000ms);
        else
            secondTold = true;
    };
    parameter.addListener (&listener);

    std::thread first ([&] { parameter.setValueNotifyingHost (0.25f); });
    ASSERT_TRUE (waitFor (firstInside, 2000ms));
    std::thread second ([&] { parameter.setValueNotifyingHost (0.75f); });
    second.join();
    first.join();

    EXPECT_TRUE (toldWhileFirstRan.load());
    parameter.removeListener (&listener);
}

TEST (CallbackThreads, AListenerRemovedDuringANotificationIsNotCalledAgain)
{
    // By another listener, by itself, and after removal returns on another thread.
    auto parameter = makeParameter();
    CallbackListener remover, removed, selfRemoving;
    parameter.addListener (&removed);
    parameter.addListener (&selfRemoving);
    parameter.addListener (&remover);
    remover.onChange = [&] { parameter.removeListener (&removed); };
    selfRemoving.onChange = [&] { parameter.removeListener (&selfRemoving); };

    parameter.setValueNotifyingHost (0.5f);
    parameter.setValueNotifyingHost (0.6f);

    EXPECT_EQ (remover.calls.load(), 2);
    EXPECT_EQ (removed.calls.load(), 0);
    EXPECT_EQ (selfRemoving.calls.load(), 1);

    CallbackListener late;
    std::atomic<bool> removedLate { false }, calledAfterRemoval { false }, stop { false };
    late.onChange = [&] { if (removedLate.load()) calledAfterRemoval = true; };
    parameter.addListener (&late);

    std::thread notifier ([&]
                          {
                              for (int i = 0; ! stop.load(); ++i)
                                  parameter.setValueNotifyingHost ((float) (i % 100) / 100.0f);
                          });

    while (late.calls.load() < 100)
        std::this_thread::yield();

    parameter.removeListener (&late);
    removedLate = true;
    std::this_thread::sleep_for (20ms);
    stop = true;
    notifier.join();

    EXPECT_FALSE (calledAfterRemoval.load());
    parameter.removeListener (&remover);
}

TEST (CallbackThreads, SuspendingWaitsUntilNoBlockIsUnderWay)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    std::atomic<bool> inBlock { false }, endBlock { false }, suspended { false };

    std::thread audio ([&]
                       {
                           const juce::AudioProcessor::ScopedProcessingCall call { *processor };
                           inBlock = true;
                           waitFor (endBlock, 2000ms);
                       });
    ASSERT_TRUE (waitFor (inBlock, 2000ms));

    std::thread suspender ([&] { processor->suspendProcessing (true); suspended = true; });
    EXPECT_FALSE (waitFor (suspended, 50ms));
    endBlock = true;
    audio.join();
    suspender.join();

    EXPECT_TRUE (suspended.load());
    EXPECT_TRUE (processor->isSuspended());
    processor->suspendProcessing (false);
}
} // namespace
