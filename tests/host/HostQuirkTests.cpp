// Hosts that bend the VST3 rules, driven through the SDK's interfaces as such a host calls them:
// one that holds its own lock around a state restore and takes it again when told to restart,
// and one that passes more channels per bus than the layout it negotiated, some of them null.

#include "StateBlocks.h"
#include "Vst3HostBlock.h"
#include "Vst3InstanceTest.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace Steinberg;

constexpr int latency = 1094;

/** Records the restarts the plug-in asks for, and whether one came from inside setComponentState,
    on the thread of that call, where a host holding a lock would take it again. A restart that the
    plug-in's own message thread sends meanwhile waits for such a lock and does not count. */
class RecordingComponentHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if (insideSetComponentState && std::this_thread::get_id() == callingThread)
            ++restartsInsideTheCall;

        restartFlags.fetch_or (flags);
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID queriedId, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queriedId, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (queriedId, FUnknown::iid))
        {
            *obj = this;
            return kResultOk;
        }

        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::atomic<bool> insideSetComponentState { false };
    const std::thread::id callingThread = std::this_thread::get_id();
    std::atomic<int> restartsInsideTheCall { 0 };
    std::atomic<int32> restartFlags { 0 };
};

void writeInto (MemoryStream& stream, const juce::MemoryBlock& block)
{
    int32 written = 0;
    stream.write (const_cast<void*> (block.getData()), (int32) block.getSize(), &written);
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
}

class QuirkyHost : public corvane::test::Vst3InstanceTest
{
};

TEST_F (QuirkyHost, LearnsOfARestoredStateAfterSetComponentStateHasReturned)
{
    RecordingComponentHandler handler;
    auto& controller = instance->controller();
    ASSERT_EQ (controller.setComponentHandler (&handler), kResultOk);

    const auto state = corvane::test::makeStateBlock (corvane::test::stateText (
        R"(<PARAM id="detune" value="5.0"/><PARAM id="mix" value="100.0"/><PARAM id="output" value="0.0"/><PARAM id="warmth" value="40.0"/>)"));
    MemoryStream componentStream, controllerStream;
    writeInto (componentStream, state);
    writeInto (controllerStream, state);

    ASSERT_EQ (instance->component().setState (&componentStream), kResultOk);
    handler.insideSetComponentState = true;
    ASSERT_EQ (controller.setComponentState (&controllerStream), kResultOk);
    handler.insideSetComponentState = false;

    // The plug-in's own message thread sends the restart; a hang here would be a lost one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);

    while ((handler.restartFlags & Vst::kParamValuesChanged) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    EXPECT_EQ (handler.restartsInsideTheCall, 0);
    EXPECT_NE (handler.restartFlags & Vst::kParamValuesChanged, 0);

    // What the restart tells the host to read again: Detune 5 at the top of its range.
    Vst::ParameterInfo info {};
    ASSERT_EQ (controller.getParameterInfo (0, info), kResultOk);
    EXPECT_EQ (corvane::hosting::fromVst3String (info.title), "Detune");
    EXPECT_DOUBLE_EQ (controller.getParamNormalized (info.id), 1.0);

    controller.setComponentHandler (nullptr);
}

/** A mono layout whose buses the host passes with two channels each: blocks of the prepared
    length or longer (which the plug-in processes in pieces), the second output channel a buffer
    or null. */
struct ExtraChannelsCase
{
    int blockSize;
    bool secondOutputIsNull;
};

void PrintTo (const ExtraChannelsCase& test, std::ostream* stream)
{
    *stream << test.blockSize << "-sample blocks, second output " << (test.secondOutputIsNull ? "null" : "a buffer");
}

class ExtraHostChannels : public corvane::test::Vst3InstanceTest, public testing::WithParamInterface<ExtraChannelsCase>
{
};

TEST_P (ExtraHostChannels, ProcessTheFirstAndSilenceTheSecond)
{
    FUnknownPtr<Vst::IAudioProcessor> processor (&instance->component());
    ASSERT_TRUE (processor);

    Vst::SpeakerArrangement mono = Vst::SpeakerArr::kMono;
    ASSERT_EQ (processor->setBusArrangements (&mono, 1, &mono, 1), kResultTrue);
    instance->component().activateBus (Vst::kAudio, Vst::kInput, 0, true);
    instance->component().activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    constexpr int preparedSize = 512, numBlocks = 8;
    const auto [blockSize, secondOutputIsNull] = GetParam();
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, preparedSize, 48000.0 };
    ASSERT_EQ (processor->setupProcessing (setup), kResultOk);
    ASSERT_EQ (instance->component().setActive (true), kResultOk);
    processor->setProcessing (true);

    std::vector<float> input ((size_t) (blockSize * numBlocks)), output;
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * std::sin (0.05f * (float) i);

    for (int block = 0; block < numBlocks; ++block)
    {
        // Both buses hold two channels, as a host that kept the stereo bus's buffers passes them.
        std::vector<float> inLeft (input.begin() + block * blockSize, input.begin() + (block + 1) * blockSize);
        std::vector<float> inRight ((size_t) blockSize, 0.25f), outLeft ((size_t) blockSize, 0.5f), outRight ((size_t) blockSize, 0.5f);
        float* inputs[] { inLeft.data(), inRight.data() };
        float* outputs[] { outLeft.data(), secondOutputIsNull ? nullptr : outRight.data() };

        corvane::test::Vst3HostBlock hostBlock (inputs, outputs, 2, blockSize);
        ASSERT_EQ (processor->process (hostBlock.data), kResultTrue);

        output.insert (output.end(), outLeft.begin(), outLeft.end());
        EXPECT_TRUE (secondOutputIsNull || std::all_of (outRight.begin(), outRight.end(), [] (float s) { return std::abs (s) <= 0.0f; }))
            << "block " << block;
    }

    // At the default settings the mono voice is the input delayed by the latency.
    for (size_t i = 0; i < output.size(); ++i)
    {
        const float expected = i >= (size_t) latency ? input[i - (size_t) latency] : 0.0f;
        ASSERT_NEAR (output[i], expected, 1.0e-6f) << "sample " << i;
    }

    processor->setProcessing (false);
    instance->component().setActive (false);
}

INSTANTIATE_TEST_SUITE_P (BlocksAndSurplusChannels, ExtraHostChannels,
                          testing::Values (ExtraChannelsCase { 512, false }, ExtraChannelsCase { 512, true },
                                           ExtraChannelsCase { 1536, false }, ExtraChannelsCase { 1536, true }),
                          [] (const auto& test)
                          {
                              return (test.param.blockSize > 512 ? std::string ("LongBlocks") : std::string ("PreparedBlocks"))
                                   + (test.param.secondOutputIsNull ? "NullSecondOutput" : "SecondOutput");
                          });
} // namespace
