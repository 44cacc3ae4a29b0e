// What a careless LV2 host does: instantiate the plug-in at a sample rate outside the range it
// runs at, and destroy instances, restore and save states on its own thread while the plug-in's
// message thread (or the UI's, with the editor open) is busy with them (the ThreadSanitizer build
// runs these).

#include "Lv2TestUi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using corvane::test::Lv2TestHost;
using corvane::test::Lv2TestUi;
using corvane::test::PortValues;
using corvane::test::StatePtr;
using corvane::test::TestDisplay;

TEST (Lv2HostileHost, DoesNotInstantiateAtARateOutsideTheRangeAndSaysSoInOneLine)
{
    Lv2TestHost host (CORVANE_LV2_BUNDLE);
    ASSERT_NE (host.plugin(), nullptr);

    constexpr double infinity = std::numeric_limits<double>::infinity();

    for (const double rate : { 7999.0, 768001.0, 0.0, -48000.0, 1.0e12, std::nan (""), infinity, -infinity })
    {
        testing::internal::CaptureStderr();
        auto* instance = lilv_plugin_instantiate (host.plugin(), rate, host.features());
        const auto message = testing::internal::GetCapturedStderr();

        EXPECT_EQ (instance, nullptr) << rate << " Hz";
        EXPECT_NE (message.find ("Corvane: cannot run at"), std::string::npos) << message;
        EXPECT_EQ (message.find ('\n'), message.size() - 1) << message;

        if (instance != nullptr)
            lilv_instance_free (instance);
    }

    for (const double rate : { 8000.0, 768000.0 })
    {
        auto* instance = lilv_plugin_instantiate (host.plugin(), rate, host.features());
        EXPECT_NE (instance, nullptr) << rate << " Hz";

        if (instance != nullptr)
            lilv_instance_free (instance);
    }
}

// The parameter state's timer calls back on the plug-in's message thread, first after 100 ms and
// then every 20 ms while parameters move; the host destroys each instance on its own thread
// meanwhile. Another instance keeps that message thread running throughout, as in a session.
TEST (Lv2HostileHost, DestroysInstancesWhileTheirParameterTimerIsBusy)
{
    Lv2TestHost neighbour (CORVANE_LV2_BUNDLE);
    ASSERT_NE (neighbour.instance(), nullptr);

    for (int round = 0; round < 8; ++round)
    {
        Lv2TestHost host (CORVANE_LV2_BUNDLE);
        ASSERT_NE (host.instance(), nullptr);

        for (int block = 0; block < 30; ++block)
        {
            host.setPort ("warmth", (float) ((round * 7 + block * 13) % 100));
            host.run();
            std::this_thread::sleep_for (std::chrono::milliseconds (7));
        }
    }
}

/** Restores two states in turn on a thread of the host's, each followed by a save and by blocks
    that move Warmth's port, as a host switching presets while its transport runs; the moves keep
    the parameter state's timer flushing them on the message thread. Meanwhile the calling thread
    repeats whileRestoring. Returns the ports whose saved value differed from the one restored. */
std::set<std::string> restoreAndSaveOnAHostThread (Lv2TestHost& host, const std::function<void()>& whileRestoring)
{
    const PortValues values[] { { { "detune", 4.0f }, { "warmth", 37.5f }, { "mix", 62.5f }, { "output", -7.5f } },
                                { { "detune", 2.0f }, { "warmth", 80.0f }, { "mix", 10.0f }, { "output", 6.0f } } };
    std::vector<StatePtr> states;

    for (const auto& ports : values)
    {
        for (const auto& [symbol, value] : ports)
            host.setPort (symbol, value);

        host.run();
        states.emplace_back (host.saveState());
    }

    std::set<std::string> differing;
    std::atomic<bool> done { false };
    std::thread hostThread ([&]
    {
        for (int round = 0; round < 40; ++round)
        {
            const auto& expected = values[round % 2];
            host.restoreState (*states[(size_t) round % 2]);
            const StatePtr saved { host.saveState() };

            for (const auto& [symbol, value] : host.valuesInState (*saved))
                if (expected.count (symbol) == 1 && value != expected.at (symbol))
                    differing.insert (symbol);

            for (int block = 0; block < 3; ++block)
            {
                host.setPort ("warmth", (float) ((round * 7 + block * 13) % 100));
                host.run();
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        done.store (true);
    });

    while (! done.load())
        whileRestoring();

    hostThread.join();
    return differing;
}

TEST (Lv2HostileHost, RestoresAndSavesStatesWhileTheParameterTimerIsBusy)
{
    Lv2TestHost host (CORVANE_LV2_BUNDLE);
    ASSERT_NE (host.instance(), nullptr);

    EXPECT_EQ (restoreAndSaveOnAHostThread (host, [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); }),
               std::set<std::string>());
}

// The editor's UI idles on the test's thread, which is then the message thread, and hears of
// Detune's port moving back and forth there, as a host's UI thread tells it.
TEST (Lv2HostileHost, RestoresAndSavesStatesWhileTheEditorIdles)
{
    TestDisplay display;
    ASSERT_NE (display.get(), nullptr) << "no X display";
    Lv2TestHost host (CORVANE_LV2_BUNDLE);
    ASSERT_NE (host.instance(), nullptr);
    Lv2TestUi ui (host, display);
    ASSERT_TRUE (ui.isOpen());

    const auto detunePort = (uint32_t) host.portIndex ("detune");
    int idles = 0;
    auto differing = restoreAndSaveOnAHostThread (host, [&]
    {
        ui.portEvent (detunePort, (float) (1 + idles++ % 5));
        ui.idle();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });

    // Detune follows the UI's port events as well as the states.
    differing.erase ("detune");
    EXPECT_EQ (differing, std::set<std::string>());
}
} // namespace
