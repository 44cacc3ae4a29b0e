// Offline rendering through the hosted bundle: latency compensation, tail, block sizes, the detune
// that a rendered tone shows, and the same sound on every processor.

#include "AudioFixtures.h"
#include "HostedPlugin.h"
#include "OfflineRenderer.h"
#include "ParameterSettings.h"
#include "SignalAnalysis.h"

namespace
{
using corvane::render::OfflineRenderer;
using corvane::render::PartialShift;
using corvane::render::SignalAnalysis;

// Latency in samples that the tests expect the renderer to report for the hosted plug-in, both
// with compensation and without it.
constexpr int reportedLatency = 1094;

/** A consumer that appends each rendered block to the buffer. */
OfflineRenderer::OutputConsumer appendTo (juce::AudioBuffer<float>& output)
{
    // The lambda holds a reference, so the buffer must outlive the render call that uses it.
    return [&output] (const juce::AudioBuffer<float>& block, int start, int num)
    {
        // Read before the resize, because this old length is where the new samples go.
        const auto end = output.getNumSamples();
        // The last argument keeps the samples already gathered; without it each block would wipe
        // out those before it. The channel count follows the block.
        output.setSize (block.getNumChannels(), end + num, true);

        // Only the samples from start to start + num are taken, not the whole block.
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            output.copyFrom (channel, end, block, channel, start, num);

        return true;
    };
}

// Fixture for the tests that need the plug-in. The helpers dereference the inherited plugin
// pointer unchecked, so each test first asserts that it is not null.
class Rendering : public corvane::test::HostedPlugin
{
protected:
    struct Rendered
    {
        juce::AudioBuffer<float> audio;
        OfflineRenderer::Result result;
    };

    // Renders the input from memory and gathers the output. A failed render is recorded, but its
    // partial audio still comes back, so callers check the length before they compare samples.
    Rendered render (const juce::AudioBuffer<float>& input, double rate, OfflineRenderer::Settings settings = {})
    {
        Rendered rendered;
        // Starts with no samples, since the consumer appends to what is there.
        rendered.audio.setSize (input.getNumChannels(), 0);
        auto reader = corvane::test::memoryReader (input, rate);

        rendered.result = OfflineRenderer (*plugin, settings).render (*reader, appendTo (rendered.audio));

        // EXPECT rather than ASSERT: a fatal assertion returns without a value, which a function
        // returning Rendered cannot do.
        EXPECT_TRUE (rendered.result.completed) << rendered.result.error;
        return rendered;
    }

    // Sets one parameter in its plain units, not normalised. A failed assertion here leaves only
    // this helper, so the test itself runs on.
    void set (const juce::String& name, double plainValue)
    {
        const auto error = corvane::render::applyParameterValues (*plugin, { { "--" + name, name, plainValue } });
        ASSERT_FALSE (error.has_value()) << *error;
    }

    // Largest absolute sample difference over all channels of a. Both buffers must hold length
    // samples from their start positions, and b needs at least as many channels as a.
    static float largestDifference (const juce::AudioBuffer<float>& a, int aStart, const juce::AudioBuffer<float>& b, int bStart, int length)
    {
        float largest = 0.0f;

        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            for (int i = 0; i < length; ++i)
                largest = std::max (largest, std::abs (a.getSample (channel, aStart + i) - b.getSample (channel, bStart + i)));

        return largest;
    }

    static SignalAnalysis analyse (const juce::AudioBuffer<float>& audio, double rate)
    {
        auto reader = corvane::test::memoryReader (audio, rate);
        return SignalAnalysis::of (*reader);
    }
};

TEST_F (Rendering, CompensatedOutputLinesUpWithTheInputToTheSample)
{
    ASSERT_NE (plugin, nullptr);
    const auto input = corvane::test::noise (2, 20000);
    const auto rendered = render (input, 48000.0);
    // Rounded up, so a tail that ends within a sample still counts that sample.
    const auto tail = (int) std::ceil (plugin->getTailLengthSeconds() * 48000.0);

    EXPECT_EQ (rendered.result.latencySamples, reportedLatency);
    // Fatal, because the comparisons below would read past the end of a shorter buffer.
    ASSERT_EQ (rendered.audio.getNumSamples(), input.getNumSamples() + tail);
    // No parameter is set, so the plug-in is expected to pass its input through unchanged, and any
    // misalignment of the noise shows up as a large difference.
    EXPECT_LT (largestDifference (rendered.audio, 0, input, 0, input.getNumSamples()), 1.0e-5f);
    EXPECT_LT (rendered.audio.getMagnitude (input.getNumSamples(), tail), 1.0e-5f);
}

TEST_F (Rendering, KeepsTheRawDelayWhenAskedTo)
{
    ASSERT_NE (plugin, nullptr);
    const auto input = corvane::test::noise (2, 20000);
    // Blocks of 512 samples, with latency compensation off.
    const auto rendered = render (input, 48000.0, { 512, false });
    const auto latency = rendered.result.latencySamples;
    const auto tail = (int) std::ceil (plugin->getTailLengthSeconds() * 48000.0);

    EXPECT_EQ (latency, reportedLatency);
    // Without compensation the delay stays at the front: 1094 + 20000 samples, then the tail.
    ASSERT_EQ (rendered.audio.getNumSamples(), latency + input.getNumSamples() + tail);
    // The leading stretch must be silent, and the input must follow straight after it.
    EXPECT_LT (rendered.audio.getMagnitude (0, latency), 1.0e-5f);
    EXPECT_LT (largestDifference (rendered.audio, latency, input, 0, input.getNumSamples()), 1.0e-5f);
}

TEST_F (Rendering, BlockSizeDoesNotChangeTheResult)
{
    ASSERT_NE (plugin, nullptr);
    // Settings away from the defaults, so that real processing is compared across block sizes and
    // not a mere pass-through.
    set ("Detune", 5);
    set ("Warmth", 40);
    set ("Dry Wet", 70);
    const auto input = corvane::test::noise (2, 6000);
    const auto reference = render (input, 44100.0, { 512, true }).audio;

    // One sample at a time, an odd size that does not divide the input, and a size above the
    // reference's 512. The same plug-in instance renders them all, so state left over from an
    // earlier render would show as well.
    for (const auto size : { 1, 37, 4096 })
    {
        const auto rendered = render (input, 44100.0, { size, true }).audio;
        ASSERT_EQ (rendered.getNumSamples(), reference.getNumSamples()) << "block size " << size;
        EXPECT_LT (largestDifference (rendered, 0, reference, 0, reference.getNumSamples()), 1.0e-5f) << "block size " << size;
    }
}

// Every processor renders what x86-64 renders: the Warm preset's settings, which use every stage,
// on noise, against an x86-64 render kept beside the tests (within -120 dB; the DSP's lanes and
// its tanh differ between processors in the last bits only).
TEST_F (Rendering, TheWarmSettingsSoundAsOnX86)
{
    ASSERT_NE (plugin, nullptr);
    set ("Detune", 4);
    set ("Warmth", 60);
    set ("Dry Wet", 70);
    set ("Output", -1);
    const auto input = corvane::test::noise (2, 6000);
    auto rendered = render (input, 48000.0).audio;
    // Cuts off the tail and keeps the rest, since the stored render is compared over the input's
    // length only.
    rendered.setSize (2, input.getNumSamples(), true);

    const auto reader = corvane::test::openAudioFile (juce::File (CORVANE_X86_RENDER));
    ASSERT_NE (reader, nullptr) << CORVANE_X86_RENDER;
    juce::AudioBuffer<float> onX86 (2, (int) reader->lengthInSamples);
    reader->read (&onX86, 0, onX86.getNumSamples(), 0, true, true);

    // The loops below index both buffers by the stored length, so a mismatch has to stop the test.
    ASSERT_EQ (onX86.getNumSamples(), rendered.getNumSamples());
    double difference = 0.0, energy = 0.0;

    for (int channel = 0; channel < 2; ++channel)
    {
        for (int i = 0; i < onX86.getNumSamples(); ++i)
        {
            difference += juce::square ((double) rendered.getSample (channel, i) - onX86.getSample (channel, i));
            energy += juce::square ((double) onX86.getSample (channel, i));
        }
    }

    // Energy of the difference relative to the stored render. -120 dB is an energy ratio of 1e-12,
    // or about one millionth in amplitude. The floor of 1e-300 keeps the logarithm finite when
    // both renders are identical.
    EXPECT_LT (10.0 * std::log10 (std::max (difference, 1.0e-300) / energy), -120.0);
}

TEST_F (Rendering, DetuneMovesATestToneDownOnTheLeftAndUpOnTheRight)
{
    ASSERT_NE (plugin, nullptr);

    // A Detune setting and the shift in cents expected from it, downwards on channel 0 and upwards
    // on channel 1.
    struct Case
    {
        int channels, step;
        double cents;
    };

    // A mono signal keeps the lower voice only. The shifter's two crossfading taps make a steady
    // tone's level beat slowly, which widens its spectral line: the peak lands within half a cent.
    const Case cases[] = { { 2, 5, 19.0 }, { 2, 4, 9.5 }, { 2, 3, 4.5 }, { 2, 2, 1.8 }, { 2, 1, 0.0 }, { 1, 5, 19.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channels) + " channels, detune " + juce::String (c.step));
        set ("Detune", c.step);
        const auto input = corvane::test::sine (c.channels, 48000.0, 2.0, 1000.0);
        const auto inputAnalysis = analyse (input, 48000.0);
        const auto outputAnalysis = analyse (render (input, 48000.0).audio, 48000.0);

        // Negative because the first channel goes down: 19 cents below 1000 Hz is about 989.1 Hz,
        // and the second channel's 19 cents up is about 1011.0 Hz.
        EXPECT_NEAR (PartialShift::find (inputAnalysis, outputAnalysis, 0).cents(), -c.cents, 0.5);

        // A mono render has no second channel to look at.
        if (c.channels == 2)
        {
            EXPECT_NEAR (PartialShift::find (inputAnalysis, outputAnalysis, 1).cents(), c.cents, 0.5);
        }
    }
}

/** A plain delay line that reports its delay as latency, so that the renderer's bookkeeping shows
    apart from any plug-in. */
class DelayingProcessor final : public juce::AudioProcessor
{
public:
    // Serves as the ring's length and as the reported latency, so the two cannot drift apart.
    static constexpr int delay = 300;

    DelayingProcessor()
        : AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo()).withOutput ("Out", juce::AudioChannelSet::stereo()))
    {
    }

    // Clearing the ring makes the first 300 output samples silent. The running position may stay
    // where it is, because a ring of zeros gives the same output from any starting slot.
    void prepareToPlay (double, int) override
    {
        history.setSize (getTotalNumInputChannels(), delay);
        history.clear();
        setLatencySamples (delay);
    }

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // Read before the slot is overwritten: it holds the input from 300 samples
                // earlier. With 512 samples written, i = 0 maps to slot 212, last filled by sample
                // 212. Blocks longer than the ring simply wrap round within the loop.
                const auto delayed = history.getSample (channel, position (i));
                history.setSample (channel, position (i), buffer.getSample (channel, i));
                buffer.setSample (channel, i, delayed);
            }
        }

        // Advanced only after the channel loop, so that every channel uses the same slots.
        written += buffer.getNumSamples();
    }

    double getTailLengthSeconds() const override { return 0.01; }
    // Processing is in place, so input and output must have the same layout.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override { return layout.getMainInputChannelSet() == layout.getMainOutputChannelSet(); }

    const juce::String getName() const override { return "Delay"; }
    void releaseResources() override {}
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    // The sum is 64-bit and is narrowed only after the modulo, when it is below 300.
    int position (int i) const { return (int) ((written + i) % delay); }

    juce::AudioBuffer<float> history;
    juce::int64 written = 0;
};

TEST (OfflineRenderer, RemovesExactlyTheReportedLatencyAndRendersTheTail)
{
    const auto input = corvane::test::noise (2, 5000);
    const auto tail = 480; // 0.01 s at 48 kHz

    for (const auto compensate : { true, false })
    {
        // Sizes below and above the 300-sample delay, the last one longer than the whole input.
        for (const auto blockSize : { 1, 37, 512, 8192 })
        {
            SCOPED_TRACE ((compensate ? "compensated, block size " : "raw, block size ") + juce::String (blockSize));
            // A new processor for each combination, so no history carries over.
            DelayingProcessor processor;
            auto reader = corvane::test::memoryReader (input, 48000.0);
            juce::AudioBuffer<float> output (2, 0);

            const auto result = OfflineRenderer (processor, { blockSize, compensate }).render (*reader, appendTo (output));

            const auto offset = compensate ? 0 : DelayingProcessor::delay;
            ASSERT_TRUE (result.completed);
            EXPECT_EQ (result.latencySamples, DelayingProcessor::delay);
            // 5000 + 480 = 5480 samples when compensated, 5780 when raw.
            ASSERT_EQ (output.getNumSamples(), offset + input.getNumSamples() + tail);
            EXPECT_EQ (result.outputLength, output.getNumSamples());

            // Exact equality holds because the delay line only copies samples. The assertion is
            // fatal, so one misplaced sample does not report thousands of failures.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (channel, offset + i), input.getSample (channel, i)) << "channel " << channel << ", sample " << i;
        }
    }
}

TEST (SignalAnalysis, FindsATonesFrequencyWithinATenthOfACent)
{
    for (const auto hz : { 440.0, 1000.0, 1234.5, 3000.3 })
    {
        auto reader = corvane::test::memoryReader (corvane::test::sine (1, 48000.0, 2.0, hz), 48000.0);
        const auto analysis = SignalAnalysis::of (*reader);
        // The ratio is turned into cents, 1200 to the octave; a tenth of a cent at 440 Hz is about
        // 0.025 Hz. The search range of 200 to 5000 Hz contains every tone in the list.
        EXPECT_NEAR (1200.0 * std::log2 (analysis.strongestPeakFrequency (0, 200.0, 5000.0) / hz), 0.0, 0.1) << hz << " Hz";
    }
}
TEST (SignalAnalysis, TakesSamplesThatAreNotFiniteAsTheSilenceTheyAreRenderedAs)
{
    auto withSilence = corvane::test::sine (2, 48000.0, 1.0, 440.0);
    auto withNan = withSilence;

    // Near the start, the middle and near the end of the 48000 samples. Where one copy gets zeros,
    // the other gets NaN on the first channel and negative infinity on the second.
    for (const auto i : { 100, 20000, 47000 })
    {
        withSilence.setSample (0, i, 0.0f);
        withNan.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        withSilence.setSample (1, i, 0.0f);
        withNan.setSample (1, i, -std::numeric_limits<float>::infinity());
    }

    const auto expected = SignalAnalysis::of (*corvane::test::memoryReader (withSilence, 48000.0));
    const auto analysis = SignalAnalysis::of (*corvane::test::memoryReader (withNan, 48000.0));

    // Compared exactly: once the bad samples count as zeros, both analyses work on identical
    // input.
    for (size_t channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (analysis.channels[channel].rmsDb, expected.channels[channel].rmsDb);
        EXPECT_EQ (analysis.channels[channel].peakDb, expected.channels[channel].peakDb);
        EXPECT_EQ (analysis.channels[channel].levelDb, expected.channels[channel].levelDb);
        EXPECT_EQ (analysis.channels[channel].powerSpectrum, expected.channels[channel].powerSpectrum);
    }
}
} // namespace
