// What the audio thread may rely on when a host automates a parameter or suspends processing:
// listeners are told without a lock, changes to the listeners wait only for calls already under
// way and never inside a call, suspending waits for a block under way on another thread, and the
// editor's sliders hear of a change on another thread without locking or posting there.
//
// A test whose subject would hang runs it on a thread of its own and fails after a generous limit,
// leaving that thread and what it uses alive.

#include "ProcessorTestHelpers.h"
#include "gui/SliderParameterBinding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// The framework's message pump on Linux: the unit tests are built without modal loops, so without
// MessageManager::runDispatchLoopUntil.
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using namespace std::chrono_literals;

constexpr auto hangLimit = 5000ms;

std::unique_ptr<juce::AudioParameterFloat> makeParameter()
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "p", 1 }, "P", 0.0f, 1.0f, 0.0f);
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

template <typename Condition>
bool waitUntil (Condition&& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (! condition() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();

    return condition();
}

bool waitFor (const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    return waitUntil ([&] { return flag.load(); }, limit);
}

// Delivers the messages and timer callbacks due on the message thread (the calling one) until the
// condition holds or the limit has passed.
template <typename Condition>
void dispatchMessagesUntil (Condition&& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;

    while (! condition() && std::chrono::steady_clock::now() < end)
    {
        juce::detail::dispatchNextMessageOnSystemQueue (true);
        std::this_thread::sleep_for (1ms);
    }
}

// Runs the work on a thread of its own; false when it has not returned within the limit, and then
// the thread is left running.
bool returnsWithin (std::chrono::milliseconds limit, std::function<void()> workToRun)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread thread ([done, work = std::move (workToRun)] { work(); *done = true; });

    if (! waitFor (*done, limit))
    {
        thread.detach();
        return false;
    }

    thread.join();
    return true;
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
    parameter->addListener (&listener);

    std::thread first ([&] { parameter->setValueNotifyingHost (0.25f); });
    ASSERT_TRUE (waitFor (firstInside, 2000ms));
    std::thread second ([&] { parameter->setValueNotifyingHost (0.75f); });
    second.join();
    first.join();

    EXPECT_TRUE (toldWhileFirstRan.load());
    parameter->removeListener (&listener);
}

TEST (CallbackThreads, AListenerRemovedDuringANotificationIsNotCalledAgain)
{
    // By another listener, by itself, and after removal returns on another thread.
    auto parameter = makeParameter();
    CallbackListener remover, removed, selfRemoving;
    parameter->addListener (&removed);
    parameter->addListener (&selfRemoving);
    parameter->addListener (&remover);
    remover.onChange = [&] { parameter->removeListener (&removed); };
    selfRemoving.onChange = [&] { parameter->removeListener (&selfRemoving); };

    parameter->setValueNotifyingHost (0.5f);
    parameter->setValueNotifyingHost (0.6f);

    EXPECT_EQ (remover.calls.load(), 2);
    EXPECT_EQ (removed.calls.load(), 0);
    EXPECT_EQ (selfRemoving.calls.load(), 1);

    CallbackListener late;
    std::atomic<bool> removedLate { false }, calledAfterRemoval { false }, stop { false };
    late.onChange = [&] { if (removedLate.load()) calledAfterRemoval = true; };
    parameter->addListener (&late);

    std::thread notifier ([&]
                          {
                              for (int i = 0; ! stop.load(); ++i)
                                  parameter->setValueNotifyingHost ((float) (i % 100) / 100.0f);
                          });

    while (late.calls.load() < 100)
        std::this_thread::yield();

    parameter->removeListener (&late);
    removedLate = true;
    std::this_thread::sleep_for (20ms);
    stop = true;
    notifier.join();

    EXPECT_FALSE (calledAfterRemoval.load());
    parameter->removeListener (&remover);
}

TEST (CallbackThreads, TwoThreadsEachInsideANotificationCanRemoveAListener)
{
    // Each removal is made inside a call while the other thread's call is under way: neither may
    // wait for the other.
    struct Fixture
    {
        std::unique_ptr<juce::AudioParameterFloat> parameter = makeParameter();
        CallbackListener meeting, removedByFirst, removedBySecond;
        std::atomic<int> inside { 0 };
    };

    auto fixture = std::make_unique<Fixture>();
    auto& f = *fixture;
    f.parameter->addListener (&f.removedByFirst);
    f.parameter->addListener (&f.removedBySecond);
    f.parameter->addListener (&f.meeting);

    f.meeting.onChange = [&f]
    {
        const auto arrival = ++f.inside;
        waitUntil ([&f] { return f.inside.load() >= 2; }, 2000ms);
        f.parameter->removeListener (arrival == 1 ? &f.removedByFirst : &f.removedBySecond);
    };

    const auto bothReturned = returnsWithin (hangLimit, [&f]
    {
        std::thread other ([&f] { f.parameter->setValueNotifyingHost (0.25f); });
        f.parameter->setValueNotifyingHost (0.75f);
        other.join();
    });

    if (! bothReturned)
    {
        fixture.release();
        FAIL() << "two threads removing listeners inside notifications waited for each other";
    }

    EXPECT_EQ (f.inside.load(), 2);
    const auto callsBefore = f.removedByFirst.calls.load() + f.removedBySecond.calls.load();
    f.meeting.onChange = nullptr;
    f.parameter->setValueNotifyingHost (0.5f);
    EXPECT_EQ (f.removedByFirst.calls.load() + f.removedBySecond.calls.load(), callsBefore);
    f.parameter->removeListener (&f.meeting);
}

TEST (CallbackThreads, ChangingListenersWaitsForTheCallsUnderWayAndNoLaterOnes)
{
    struct Fixture
    {
        std::unique_ptr<juce::AudioParameterFloat> parameter = makeParameter();
        CallbackListener held, removed, relay, extra;
        std::atomic<bool> heldInside { false }, release { false }, removalReturned { false }, stop { false };
        std::atomic<int> relayCalls { 0 };
    };

    auto fixture = std::make_unique<Fixture>();
    auto& f = *fixture;

    // A removal made while a call is inside a listener returns only once that call has ended; the
    // call leaves the removed listener out.
    f.parameter->addListener (&f.removed);
    f.parameter->addListener (&f.held);
    f.held.onChange = [&f] { f.heldInside = true; waitFor (f.release, 2000ms); };

    std::thread audio ([&f] { f.parameter->setValueNotifyingHost (0.5f); });
    ASSERT_TRUE (waitFor (f.heldInside, 2000ms));
    std::thread remover ([&f] { f.parameter->removeListener (&f.removed); f.removalReturned = true; });
    EXPECT_FALSE (waitFor (f.removalReturned, 50ms));
    f.release = true;
    audio.join();
    remover.join();
    EXPECT_TRUE (f.removalReturned.load());
    EXPECT_EQ (f.removed.calls.load(), 0);
    f.parameter->removeListener (&f.held);

    // Two threads whose calls overlap without a break: each ends only once a later one has begun.
    // Adding and removing a listener must not wait for the later calls.
    f.relay.onChange = [&f]
    {
        const auto call = ++f.relayCalls;
        waitUntil ([&f, call] { return f.relayCalls.load() > call || f.stop.load(); }, 2000ms);
    };
    f.parameter->addListener (&f.relay);

    const auto notify = [&f] { for (int i = 0; ! f.stop.load(); ++i) f.parameter->setValueNotifyingHost ((float) (i % 2)); };
    std::thread first (notify), second (notify);
    ASSERT_TRUE (waitUntil ([&f] { return f.relayCalls.load() > 10; }, 2000ms));

    const auto changed = returnsWithin (hangLimit, [&f]
    {
        f.parameter->addListener (&f.extra);
        f.parameter->removeListener (&f.extra);
    });

    f.stop = true;
    first.join();
    second.join();

    if (! changed)
    {
        fixture.release();
        FAIL() << "adding and removing a listener waited for calls that began after it";
    }

    f.parameter->removeListener (&f.relay);
}

TEST (CallbackThreads, SuspendingWaitsForABlockUnderWayWithoutHoldingTheCallbackLock)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    std::atomic<bool> inBlock { false }, endBlock { false }, suspended { false };

    std::thread audio ([&]
                       {
                           const juce::AudioProcessor::ScopedProcessingCall call { *processor };
                           inBlock = true;
                           waitFor (endBlock, hangLimit);
                       });
    ASSERT_TRUE (waitFor (inBlock, 2000ms));

    std::thread suspender ([&] { processor->suspendProcessing (true); suspended = true; });
    ASSERT_TRUE (waitUntil ([&] { return processor->isSuspended(); }, 2000ms));
    EXPECT_FALSE (waitFor (suspended, 50ms));

    // Code that locks the callback lock (a client, or the plug-in's own) is not held up meanwhile.
    EXPECT_TRUE (waitUntil ([&] { return juce::ScopedTryLock (processor->getCallbackLock()).isLocked(); }, 1000ms));

    endBlock = true;
    audio.join();
    suspender.join();

    EXPECT_TRUE (suspended.load());
    processor->suspendProcessing (false);
}

TEST (CallbackThreads, SuspendingFromInsideABlockReturns)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    auto* raw = processor.get();

    const auto returned = returnsWithin (hangLimit, [raw]
    {
        const juce::AudioProcessor::ScopedProcessingCall call { *raw };
        raw->suspendProcessing (true);
    });

    if (! returned)
    {
        processor.release();
        FAIL() << "suspendProcessing waited for the block it was called from";
    }

    EXPECT_TRUE (processor->isSuspended());
}

TEST (CallbackThreads, ASliderShowsAChangeFromAnotherThreadOnTheMessageThread)
{
    // The other thread (a host's audio thread) leaves the slider alone; the message thread moves it
    // without telling the slider's listeners, which could close the editor from there.
    struct CountingListener final : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider*) override { ++calls; }
        int calls = 0;
    };

    auto parameter = makeParameter();
    juce::Slider slider;
    CountingListener listener;
    const SliderParameterBinding binding (*parameter, slider);
    slider.addListener (&listener);

    std::thread ([&] { parameter->setValueNotifyingHost (0.75f); }).join();
    EXPECT_NEAR (slider.getValue(), 0.0, 1.0e-6);

    dispatchMessagesUntil ([&] { return slider.getValue() > 0.5; }, 2000ms);
    EXPECT_NEAR (slider.getValue(), 0.75, 1.0e-6);
    EXPECT_EQ (listener.calls, 0);

    parameter->setValueNotifyingHost (0.25f);
    EXPECT_NEAR (slider.getValue(), 0.25, 1.0e-6);
    slider.removeListener (&listener);
}
} // namespace
