// What a careless LV2 host does: instantiate the plug-in at a sample rate outside the range it
// runs at, and destroy instances on its own thread while the plug-in's message thread is busy
// with them (the ThreadSanitizer build runs this one).

#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using corvane::test::Lv2TestHost;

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
} // namespace
