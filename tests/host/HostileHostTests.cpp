// Hosts that break the VST3 rules or stretch them to their edge, driven through the SDK's
// interfaces: a state stream that hands out its bytes in short pieces, sample rates outside the
// range the plug-in runs at, maximum block sizes of any value, NaN as a parameter value, and
// calls whose counts, indices and lengths name what they do not hold.

#include "ScopedAddressSpaceLimit.h"
#include "StateBlocks.h"
#include "Vst3HostBlock.h"
#include "Vst3InstanceTest.h"

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using namespace Steinberg;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

/** A stream that tells its size, as a host's memory stream does, and hands out at most
    pieceSize bytes a read, as IBStream::read allows. */
class PiecewiseStream final : public IBStream, public ISizeableStream
{
public:
    // Keeps its own copy of the bytes, so the caller's block may change or go away while the
    // stream is in use.
    PiecewiseStream (const juce::MemoryBlock& bytesToHold, int32 pieceSizeToUse) : bytes (bytesToHold), pieceSize (pieceSizeToUse) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // The smallest of what is asked for, the piece size and what is left, with a negative
        // request counted as zero. For 250 bytes in pieces of 100, large requests yield 100, 100,
        // 50 and then 0.
        const auto n = std::max<int64> (0, std::min<int64> ({ numBytes, pieceSize, (int64) bytes.getSize() - position }));
        std::memcpy (buffer, juce::addBytesToPointer (bytes.getData(), position), (size_t) n);
        position += n;

        if (numBytesRead != nullptr)
            *numBytesRead = (int32) n;

        // A short read is a success too, even one of no bytes at the end, so the caller learns how
        // much it got from numBytesRead alone.
        return kResultOk;
    }

    tresult PLUGIN_API write (void*, int32, int32*) override { return kNotImplemented; }

    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        // A mode other than set or current counts from the end: with 250 bytes held, an offset of
        // -50 from there gives 200.
        const auto target = offset + (mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.getSize());

        // The position just past the last byte is allowed. A refused seek leaves the position
        // where it was, which keeps the remaining length in read from going negative.
        if (target < 0 || target > (int64) bytes.getSize())
            return kInvalidArgument;

        position = target;

        if (result != nullptr)
            *result = position;

        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* result) override
    {
        if (result != nullptr)
            *result = position;

        return kResultTrue;
    }

    // Gives the full size wherever the position is. A plug-in that trusts it and reads just once
    // gets no more than the first piece, which is the mistake this stream brings out.
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.getSize();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

    // Both base interfaces derive from FUnknown, so each cast names the one it means. FUnknown
    // itself is answered through IBStream, which gives the object a single identity.
    tresult PLUGIN_API queryInterface (const TUID queriedId, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (queriedId, ISizeableStream::iid))
            *obj = static_cast<ISizeableStream*> (this);
        else if (FUnknownPrivate::iidEqual (queriedId, IBStream::iid) || FUnknownPrivate::iidEqual (queriedId, FUnknown::iid))
            *obj = static_cast<IBStream*> (this);
        else
            *obj = nullptr;

        return *obj != nullptr ? kResultOk : kNoInterface;
    }

    // Reference counts are ignored because the stream lives on the test's stack. It has to outlive
    // the calls it is passed to.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const juce::MemoryBlock bytes;
    const int32 pieceSize;
    int64 position = 0;
};

/** One change of one parameter at the start of a block. */
class OneParameterChange final : public Vst::IParameterChanges, public Vst::IParamValueQueue
{
public:
    OneParameterChange (Vst::ParamID idToChange, Vst::ParamValue newValue) : id (idToChange), value (newValue) {}

    int32 PLUGIN_API getParameterCount() override { return 1; }
    // The object is both the list of changes and its one queue, so it hands out itself.
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? this : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    // The single point sits at offset 0, so the value applies from the block's first sample.
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;

        sampleOffset = 0;
        pointValue = value;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    // Refuses even its own interfaces: the plug-in is given this object by pointer in the process
    // data and has no need to query for it.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    const Vst::ParamID id;
    const Vst::ParamValue value;
};

/** A well-formed stereo block of silence in, with outputs filled with a mark that processing
    overwrites. The host's block holds the addresses of the channel tables below, which their
    initialisers fill before any call reads them. */
struct StereoBlock : corvane::test::Vst3HostBlock
{
    static constexpr int numSamples = 256;

    explicit StereoBlock (Vst::IParameterChanges* changes = nullptr)
        : Vst3HostBlock (inputs, outputs, 2, numSamples)
    {
        // The block borrows the changes, so they must live until process has returned. Null means
        // a block without parameter changes.
        data.inputParameterChanges = changes;
        std::fill (std::begin (outLeft), std::end (outLeft), mark);
        std::fill (std::begin (outRight), std::end (outRight), mark);
    }

    // One changed sample is enough to make this false. After a refused call it shows that nothing
    // was written; its negation after a good call shows that something was.
    bool outputsHoldTheMark() const
    {
        return std::all_of (std::begin (outLeft), std::end (outLeft), [] (float s) { return juce::exactlyEqual (s, mark); })
            && std::all_of (std::begin (outRight), std::end (outRight), [] (float s) { return juce::exactlyEqual (s, mark); });
    }

    bool outputsAreFinite() const
    {
        return std::all_of (std::begin (outLeft), std::end (outLeft), [] (float s) { return std::isfinite (s); })
            && std::all_of (std::begin (outRight), std::end (outRight), [] (float s) { return std::isfinite (s); });
    }

    // Not zero, because silence in gives silence out, and silent output must be distinguishable
    // from output that was never written.
    static constexpr float mark = 0.5f;
    float inLeft[numSamples] {}, inRight[numSamples] {};
    float outLeft[numSamples], outRight[numSamples];
    float* inputs[2] { inLeft, inRight };
    float* outputs[2] { outLeft, outRight };
};

/** What a state's bytes read as, from its text on, for the messages of failed comparisons. */
juce::String readable (const juce::MemoryBlock& state)
{
    // The text begins after eight bytes of wrapping; a block with nothing beyond them reads as an
    // empty string.
    return state.getSize() > 8 ? juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 8) : juce::String();
}

// Adds the audio processor interface to the loaded instance, with helpers for the usual host
// sequences. An ASSERT that fails inside a void helper leaves that helper but not the test that
// called it, so the test goes on with the failure recorded.
class HostileHost : public corvane::test::Vst3InstanceTest
{
protected:
    void SetUp() override
    {
        Vst3InstanceTest::SetUp();
        processor = FUnknownPtr<Vst::IAudioProcessor> (&instance->component());
        ASSERT_TRUE (processor);
    }

    void TearDown() override
    {
        // Drops this fixture's reference before the base class tears down, as the member itself
        // would otherwise hold on to the component until the fixture is destroyed.
        processor = nullptr;
        Vst3InstanceTest::TearDown();
    }

    // Setup comes before activation, because VST3 allows setupProcessing only while the component
    // is inactive. A test that starts processing ends with stopProcessing.
    void startProcessing (double sampleRate = 48000.0)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, StereoBlock::numSamples, sampleRate };
        ASSERT_EQ (processor->setupProcessing (setup), kResultTrue);
        activate();
    }

    // Separate from startProcessing for the tests that make their own setup calls first. Buses are
    // activated before the component, and processing is switched on last; stopProcessing undoes
    // the last two in reverse.
    void activate()
    {
        instance->component().activateBus (Vst::kAudio, Vst::kInput, 0, true);
        instance->component().activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        ASSERT_EQ (instance->component().setActive (true), kResultOk);
        processor->setProcessing (true);
    }

    void stopProcessing()
    {
        processor->setProcessing (false);
        instance->component().setActive (false);
    }

    juce::MemoryBlock savedState() const
    {
        MemoryStream stream;
        EXPECT_EQ (instance->component().getState (&stream), kResultOk);
        // The returned block copies the bytes, which would otherwise go away with the stream.
        return { stream.getData(), (size_t) stream.getSize() };
    }

    void restore (const juce::MemoryBlock& state) const
    {
        MemoryStream stream;
        int32 written = 0;
        stream.write (const_cast<void*> (state.getData()), (int32) state.getSize(), &written);
        // Writing leaves the position at the end, so without this rewind setState would find
        // nothing to read.
        stream.seek (0, IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ (instance->component().setState (&stream), kResultOk);
    }

    // Finds a parameter by the title a user sees. An unknown title records a failure and returns
    // 0, and the test carries on with that id.
    Vst::ParamID parameterId (const juce::String& title) const
    {
        auto& controller = instance->controller();

        for (int32 i = 0; i < controller.getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};

            if (controller.getParameterInfo (i, info) == kResultOk && corvane::hosting::fromVst3String (info.title) == title)
                return info.id;
        }

        ADD_FAILURE() << "no parameter " << title;
        return 0;
    }

    juce::String text (Vst::ParamID id, Vst::ParamValue value) const
    {
        Vst::String128 result {};
        EXPECT_EQ (instance->controller().getParamStringByValue (id, value, result), kResultOk);
        return corvane::hosting::fromVst3String (result);
    }

    FUnknownPtr<Vst::IAudioProcessor> processor;
};

TEST_F (HostileHost, RestoresAStateThatTheStreamHandsOutInShortPieces)
{
    restore (corvane::test::makeStateBlock (corvane::test::stateText (
        R"(<PARAM id="detune" value="5.0"/><PARAM id="mix" value="70.0"/><PARAM id="output" value="-3.0"/><PARAM id="warmth" value="40.0"/>)")));
    // The plug-in's own saved bytes are the reference, not the text above, so the later
    // comparisons do not depend on how that text was formatted.
    const auto state = savedState();
    const auto defaults = corvane::test::makeStateBlock (corvane::test::defaultStateText);
    const auto size = (int32) state.getSize();

    // One byte at a time is the extreme case, size - 1 leaves a single byte for a second read, and
    // size is the ordinary case of one full read.
    for (const int32 pieceSize : { 1, 100, 200, size - 1, size })
    {
        SCOPED_TRACE (juce::String (pieceSize) + "-byte pieces of a " + juce::String (size) + "-byte state");
        restore (defaults);
        // Makes sure the defaults really differ from the state under test. Otherwise a setState
        // that did nothing would pass, helped by what the previous round restored.
        ASSERT_NE (savedState(), state) << readable (state);

        PiecewiseStream stream (state, pieceSize);
        ASSERT_EQ (instance->component().setState (&stream), kResultOk);
        EXPECT_TRUE (savedState() == state) << readable (savedState());
    }
}

TEST_F (HostileHost, RefusesSampleRatesOutsideTheRangeAndKeepsTheLastOneItTook)
{
    struct Case
    {
        double sampleRate;
        bool taken;
    };

    // The order matters, since one instance takes the cases in turn. 7999 and 8000, and 768000 and
    // 768001, straddle the two limits. The table ends with 48000 taken and NaN refused, so the
    // rate to be kept is not the last one asked for.
    const Case cases[] = { { 8000.0, true },  { 44100.0, true },  { 768000.0, true },   { 7999.0, false },  { 768001.0, false },
                           { 0.0, false },    { -48000.0, false }, { 1.0e12, false },    { 1.0e300, false }, { 4294967295.0, false },
                           { nan, false },    { infinity, false }, { -infinity, false }, { 48000.0, true },  { nan, false } };

    for (const auto& c : cases)
    {
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, StereoBlock::numSamples, c.sampleRate };
        EXPECT_EQ (processor->setupProcessing (setup), c.taken ? kResultTrue : kResultFalse) << c.sampleRate << " Hz";
    }

    // The last rate taken, 48 kHz, is the one it runs at.
    activate();
    StereoBlock block;
    std::fill (std::begin (block.inLeft), std::end (block.inLeft), 0.25f);
    ASSERT_EQ (processor->process (block.data), kResultTrue);
    EXPECT_TRUE (block.outputsAreFinite());
    // The tail is a tenth of a second, so its length reveals the rate in use: 4800 samples at 48
    // kHz, where 768 kHz would give 76800.
    EXPECT_EQ (processor->getTailSamples(), (uint32) std::lround (0.1 * 48000.0));
    stopProcessing();
}

TEST_F (HostileHost, PreparesForABoundedBlockWhateverMaximumItIsGiven)
{
    // A block of the usual length, and one longer than the largest the plug-in prepares for, which
    // it processes in pieces; at the default settings the output is the input delayed by the latency.
    constexpr int32 lengths[] = { StereoBlock::numSamples, 200000 };
    // Longer than the first block of 256 samples, so that block must be silent throughout. The
    // input first appears at sample 1094, which is sample 838 of the second block.
    constexpr int latency = 1094;
    std::vector<float> input ((size_t) (lengths[0] + lengths[1]));

    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.4f * std::sin (0.031f * (float) i);

    // The largest values would need huge buffers if taken literally, and zero or a negative one
    // gives no usable size. The rounds share one instance, and each expects silence up to the
    // latency, so nothing may linger from the round before.
    for (const int32 maximum : { INT_MAX, 1 << 30, 0, -1, INT_MIN })
    {
        SCOPED_TRACE (juce::String ("maxSamplesPerBlock ") + juce::String (maximum));

        // Buffers sized for such a maximum once took 16 GB; a gigabyte beyond what the process
        // maps holds everything that a bounded preparation needs.
        const corvane::test::ScopedAddressSpaceLimit limit ((size_t) 1 << 30);
        // Without the limit in force, a huge allocation could succeed unnoticed and the test would
        // prove nothing about memory.
        ASSERT_TRUE (limit.isApplied());

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximum, 48000.0 };
        ASSERT_EQ (processor->setupProcessing (setup), kResultTrue);
        activate();

        // Counts samples across both blocks, so the second is checked as a continuation of the
        // first and a delay lost between them shows up.
        int32 start = 0;

        for (const auto length : lengths)
        {
            std::vector<float> inLeft (input.begin() + start, input.begin() + start + length), inRight (inLeft);
            std::vector<float> outLeft ((size_t) length), outRight ((size_t) length);
            float* inputs[] { inLeft.data(), inRight.data() };
            float* outputs[] { outLeft.data(), outRight.data() };
            corvane::test::Vst3HostBlock block (inputs, outputs, 2, length);
            ASSERT_EQ (processor->process (block.data), kResultTrue);

            for (int32 i = 0; i < length; ++i)
            {
                const auto n = start + i;
                const float expected = n >= latency ? input[(size_t) (n - latency)] : 0.0f;
                // The tolerance scales with the expected value: about 4e-8 at the peak of 0.4, and
                // nothing at all where silence is expected, so there the output must be exactly
                // zero.
                ASSERT_NEAR (outLeft[(size_t) i], expected, 1.0e-7f * std::abs (expected)) << "sample " << n;
                ASSERT_NEAR (outRight[(size_t) i], expected, 1.0e-7f * std::abs (expected)) << "sample " << n;
            }

            start += length;
        }

        stopProcessing();
    }
}

// A NaN compares false with everything, so it can slip through a range check written as two
// comparisons. Each route is followed by a look at the saved state, which would show a change that
// the controller's value alone might hide.
TEST_F (HostileHost, NaNAsAParameterValueChangesNothingOnEitherSide)
{
    auto& controller = instance->controller();
    startProcessing();

    for (const auto* title : { "Detune", "Warmth", "Dry Wet", "Output" })
    {
        SCOPED_TRACE (title);
        const auto id = parameterId (title);
        // 0.75 is exact in both float and double, so a conversion between them cannot upset the
        // equality checks below.
        ASSERT_EQ (controller.setParamNormalized (id, 0.75), kResultOk);
        const auto before = savedState();
        const auto textBefore = text (id, 0.75);

        // From the controller, and in a block's parameter changes: neither moves the parameter.
        controller.setParamNormalized (id, nan);
        EXPECT_EQ (controller.getParamNormalized (id), 0.75);
        // Asked for the text of NaN, the controller gives that of the value it holds.
        EXPECT_EQ (text (id, nan), textBefore);
        EXPECT_TRUE (savedState() == before) << readable (savedState());

        OneParameterChange change (id, nan);
        StereoBlock block (&change);
        // The block itself is valid, so it must still be processed; just the NaN in it is ignored.
        ASSERT_EQ (processor->process (block.data), kResultTrue);
        EXPECT_TRUE (savedState() == before) << readable (savedState());

        // A restore of that state shows the same value in the controller.
        MemoryStream stream;
        ASSERT_EQ (controller.setComponentState (&stream), kResultOk);
        EXPECT_EQ (controller.getParamNormalized (id), 0.75);
    }

    stopProcessing();
}

TEST_F (HostileHost, RefusesCallsThatNameWhatTheyDoNotHold)
{
    auto& factory = module->factory();
    FUnknownPtr<IPluginFactory2> factory2 (&factory);
    FUnknownPtr<IPluginFactory3> factory3 (&factory);
    ASSERT_TRUE (factory2 && factory3);
    const auto numClasses = factory.countClasses();

    // Valid indices end at numClasses - 1, so the count itself is the first one past the end.
    // INT_MIN is the far end of the negative side.
    for (const int32 index : { numClasses, numClasses + 1, -1, INT_MIN })
    {
        PClassInfo info {};
        PClassInfo2 info2 {};
        PClassInfoW infoW {};
        EXPECT_EQ (factory.getClassInfo (index, &info), kInvalidArgument) << index;
        EXPECT_EQ (factory2->getClassInfo2 (index, &info2), kInvalidArgument) << index;
        EXPECT_EQ (factory3->getClassInfoUnicode (index, &infoW), kInvalidArgument) << index;
    }

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    EXPECT_EQ (processor->setBusArrangements (nullptr, 1, nullptr, 1), kInvalidArgument);
    EXPECT_EQ (processor->setBusArrangements (&stereo, 1, nullptr, 1), kInvalidArgument);
    EXPECT_EQ (processor->setBusArrangements (&stereo, -1, &stereo, 1), kInvalidArgument);
    EXPECT_EQ (processor->setBusArrangements (&stereo, 1, &stereo, -1), kInvalidArgument);
    // A correct call after the four refusals shows that they left the processor usable. It comes
    // before startProcessing because bus arrangements are set while the component is inactive.
    EXPECT_EQ (processor->setBusArrangements (&stereo, 1, &stereo, 1), kResultTrue);

    startProcessing();

    struct Case
    {
        const char* description;
        // Damages one field of a block that is otherwise well formed, so a refusal can be put down
        // to that field.
        std::function<void (StereoBlock&)> spoil;
    };

    const Case cases[] = {
        { "length -1", [] (StereoBlock& b) { b.data.numSamples = -1; } },
        { "length INT_MIN", [] (StereoBlock& b) { b.data.numSamples = INT_MIN; } },
        { "one input bus, none given", [] (StereoBlock& b) { b.data.inputs = nullptr; } },
        { "one output bus, none given", [] (StereoBlock& b) { b.data.outputs = nullptr; } },
        { "-1 input buses", [] (StereoBlock& b) { b.data.numInputs = -1; } },
        { "-1 channels in", [] (StereoBlock& b) { b.inBus.numChannels = -1; } },
        { "-2 channels out", [] (StereoBlock& b) { b.outBus.numChannels = -2; } },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, so neither an earlier case's damage nor its output carries
        // over.
        StereoBlock block;
        c.spoil (block);
        EXPECT_EQ (processor->process (block.data), kInvalidArgument) << c.description;
        // The error code is not enough: a refused block must also leave the host's output buffers
        // untouched.
        EXPECT_TRUE (block.outputsHoldTheMark()) << c.description;
    }

    // The same instance has to go on working after the refusals. This also shows that the mark
    // does disappear when a block is processed, without which the checks above would mean little.
    StereoBlock wellFormed;
    EXPECT_EQ (processor->process (wellFormed.data), kResultTrue);
    EXPECT_FALSE (wellFormed.outputsHoldTheMark());
    stopProcessing();
}
} // namespace
