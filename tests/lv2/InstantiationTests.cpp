// The plug-in instantiated with the features that hosts give, down to none at all: it processes
// in each, it answers a state save or restore without the URID map with an error, and it refuses
// only a sample rate it does not run at, saying so.

#include "Lv2TestHost.h"

#include <lv2/state/state.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using corvane::test::HostFeatures;
using corvane::test::Lv2TestHost;
using corvane::test::nameOf;

/** Eight blocks of a stereo sine through the plug-in at Detune 5, Warmth 40, as one signal a
    channel. */
std::vector<std::vector<float>> processedSine (Lv2TestHost& host)
{
    // The ports are set before the first block, so the whole signal is processed at one setting
    // and two hosts treated alike can be compared sample by sample.
    host.setPort ("detune", 5.0f);
    host.setPort ("warmth", 40.0f);
    std::vector<std::vector<float>> output (2);

    for (int block = 0; block < 8; ++block)
    {
        std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) Lv2TestHost::blockSize));

        // The phase counts on across blocks: sample 0 of block 1 has index 512, so the sine has no
        // jump at a block's edge. At 48 kHz a step of 0.0576 radians is about 440 Hz.
        for (size_t i = 0; i < input[0].size(); ++i)
            input[0][i] = input[1][i] = 0.5f * std::sin (0.0576f * (float) (block * Lv2TestHost::blockSize + (int) i));

        const auto blockOutput = host.run (input);

        for (size_t channel = 0; channel < 2; ++channel)
            output[channel].insert (output[channel].end(), blockOutput[channel].begin(), blockOutput[channel].end());
    }

    return output;
}

class Lv2Instantiation : public testing::TestWithParam<HostFeatures>
{
};

// The reference host has the full realtime shape and the other the parameter's. With
// HostFeatures::audacity the declared maximum is 128 (512 / 4) while blocks of 512 run, so that
// case also shows that longer blocks than announced come out the same.
TEST_P (Lv2Instantiation, ProcessesAsWithEveryFeature)
{
    Lv2TestHost reference { CORVANE_LV2_BUNDLE };
    Lv2TestHost host { CORVANE_LV2_BUNDLE, GetParam() };
    ASSERT_NE (reference.instance(), nullptr);
    ASSERT_NE (host.instance(), nullptr);

    const auto expected = processedSine (reference);
    const auto output = processedSine (host);

    // 4096 samples a channel are compared, well beyond the 1094 expected of the latency port.
    // ASSERT stops at the first difference, instead of reporting thousands.
    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t i = 0; i < output[channel].size(); ++i)
            ASSERT_NEAR (output[channel][i], expected[channel][i], 1.0e-6f) << "channel " << channel << ", sample " << i;

    // An unknown symbol would read as NaN, which equals nothing, so a missing port fails here too.
    EXPECT_EQ (host.port ("latency"), 1094.0f);
}

INSTANTIATE_TEST_SUITE_P (HostShapes, Lv2Instantiation,
                          testing::Values (HostFeatures::audacity, HostFeatures::noOptions, HostFeatures::none),
                          [] (const auto& test) { return std::string (nameOf (test.param)); });

TEST (Lv2InstantiationWithoutUridMap, AnswersStateSaveAndRestoreWithAnError)
{
    Lv2TestHost host { CORVANE_LV2_BUNDLE, HostFeatures::none };
    ASSERT_NE (host.instance(), nullptr);
    const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (host.instance(), LV2_STATE__interface));
    ASSERT_NE (state, nullptr);

    int calls = 0;
    // The callbacks are plain C function pointers and can capture nothing, so the counter reaches
    // them through the handle.
    const auto store = [] (LV2_State_Handle handle, uint32_t, const void*, size_t, uint32_t, uint32_t)
    {
        ++*static_cast<int*> (handle);
        return LV2_STATE_SUCCESS;
    };
    const auto retrieve = [] (LV2_State_Handle handle, uint32_t, size_t*, uint32_t*, uint32_t*) -> const void*
    {
        ++*static_cast<int*> (handle);
        return nullptr;
    };

    const LV2_Feature* const noFeatures[] { nullptr };
    auto* handle = lilv_instance_get_handle (host.instance());
    EXPECT_EQ (state->save (handle, store, &calls, LV2_STATE_IS_POD, noFeatures), LV2_STATE_ERR_NO_FEATURE);
    EXPECT_EQ (state->restore (handle, retrieve, &calls, 0, noFeatures), LV2_STATE_ERR_NO_FEATURE);
    // Zero shows that both calls gave up before they stored or asked for a single property.
    EXPECT_EQ (calls, 0);
}

TEST (Lv2InstantiationAtAnUnusableRate, IsRefusedWithALineThatSaysWhy)
{
    Lv2TestHost host { CORVANE_LV2_BUNDLE };
    ASSERT_NE (host.plugin(), nullptr);

    // One rate lies below the range, one above, and NaN compares false with both bounds, so a
    // check written as "below or above" would let it through.
    for (const auto rate : { 4000.0, 1.0e6, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (rate);
        testing::internal::CaptureStderr();
        auto* instance = lilv_plugin_instantiate (host.plugin(), rate, host.features());
        // The capture ends before the expectations, so that their own messages reach the real
        // stderr.
        const auto printed = testing::internal::GetCapturedStderr();

        EXPECT_EQ (instance, nullptr);
        EXPECT_NE (printed.find ("sample rate"), std::string::npos) << printed;
        EXPECT_EQ (std::count (printed.begin(), printed.end(), '\n'), 1) << printed;

        if (instance != nullptr)
            lilv_instance_free (instance);
    }
}
} // namespace
