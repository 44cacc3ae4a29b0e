// corvane-render --automate: settings changed at block boundaries during a render, as a host does.

#include "RenderCommandFixture.h"
#include "PluginLoader.h"

namespace
{
// Checks that points given to --automate shape a render as intended, by running corvane-render on
// generated files and comparing the results. One test rebuilds the same automation block by block
// through JUCE's plug-in hosting and expects matching samples; others compare an automated render
// with steady ones, to find when a change lands and whether a detune change clicks. The last feeds
// malformed or conflicting options and checks the message. Each comparison is paired with a check
// that the automation did change the sound, or has to find the change itself, so an ignored option
// cannot pass.
class Automation : public corvane::test::RenderCommandFixture
{
protected:
    static float largestStep (const juce::AudioBuffer<float>& audio, int channel, int start)
    {
        float largest = 0.0f;

        for (int i = start + 1; i < audio.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (audio.getSample (channel, i) - audio.getSample (channel, i - 1)));

        return largest;
    }
};

// The expected curve is held at 20 up to 0.1 s, ramps to 100, drops to 50 at 0.6 s, ramps to 0 at
// 1.2 s and stays there. Both sides must use the same block size, because a setting changes only
// at block boundaries.
TEST_F (Automation, WarmthMatchesTheSameValuesSetThroughTheHostAtEachBlock)
{
    constexpr int blockSize = 256;
    const auto input = corvane::test::sine (2, 48000.0, 1.5, 220.0, 0.7f);
    write ("in.wav", input);

    const auto rendered = run ({ "--automate", "Warmth=0.1:20,0.6:100,0.6:50,1.2:0", "--block-size", juce::String (blockSize), "in.wav", "out.wav" });
    ASSERT_EQ (rendered.exitCode, 0) << rendered.err;
    ASSERT_EQ (run ({ "in.wav", "still.wav" }).exitCode, 0);

    // The same automation, worked out here and sent through JUCE's VST3 hosting directly.
    const auto warmthAt = [] (double t)
    {
        // Strict comparisons make the later of two points at one time win: at exactly 0.6 s the
        // result is 50, not 100. Halfway up the first ramp, at 0.35 s, it is 20 + 80 * 0.25 / 0.5
        // = 60.
        if (t < 0.1) return 20.0;
        if (t < 0.6) return 20.0 + 80.0 * (t - 0.1) / 0.5;
        if (t < 1.2) return 50.0 - 50.0 * (t - 0.6) / 0.6;
        return 0.0;
    };

    juce::String error;
    auto plugin = corvane::hosting::loadBundle (corvane::hosting::builtBundle(), 48000.0, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* warmth = corvane::hosting::findParameter (*plugin, "Warmth");
    ASSERT_NE (warmth, nullptr);
    // JUCE takes parameter values normalised to 0 to 1, hence the division by 100: the first value
    // of 20 goes in as 0.2.
    warmth->setValueNotifyingHost ((float) (warmthAt (0.0) / 100.0)); // the starting value is in place before playback
    plugin->setNonRealtime (true);
    plugin->prepareToPlay (48000.0, blockSize);
    const auto latency = plugin->getLatencySamples();
    const auto expected = read ("out.wav");
    // The extra latency samples stay silent after the input and push the delayed end of the sound
    // out of the plug-in.
    juce::AudioBuffer<float> host (2, expected.getNumSamples() + latency);
    host.clear();
    host.copyFrom (0, 0, input, 0, 0, input.getNumSamples());
    host.copyFrom (1, 0, input, 1, 0, input.getNumSamples());
    juce::MidiBuffer midi;

    // A block's setting is that of the input its output carries, from the latency earlier.
    for (int start = 0; start < host.getNumSamples(); start += blockSize)
    {
        // With a latency of 1024 samples, for example, the block starting at 17920 takes the value
        // for 16896 / 48000 = 0.352 s, which is 60.32. The first blocks ask for negative times and
        // get the held 20.
        warmth->setValueNotifyingHost ((float) (warmthAt ((start - latency) / 48000.0) / 100.0));
        // This buffer refers to the samples in host rather than copying them, so processBlock
        // replaces them in place. The last block is shorter when the length is no multiple of 256.
        juce::AudioBuffer<float> block (host.getArrayOfWritePointers(), 2, start, std::min (blockSize, host.getNumSamples() - start));
        plugin->processBlock (block, midi);
    }

    juce::AudioBuffer<float> hostOutput (2, expected.getNumSamples());
    // Skipping the first latency samples lines this output up with the rendered file.
    hostOutput.copyFrom (0, 0, host, 0, latency, expected.getNumSamples());
    hostOutput.copyFrom (1, 0, host, 1, latency, expected.getNumSamples());

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_LT (largestDifference (expected, channel, hostOutput, channel), 1.0e-6f) << "channel " << channel;
        EXPECT_GT (largestDifference (expected, channel, read ("still.wav"), channel), 0.01f) << "the automation changes the sound";
    }
}

// The points hold the value steady until 2 s and then jump, so the two renders must be identical,
// sample for sample, up to the jump. At 8000 Hz the first difference has to fall within samples
// 16000 to 16063, at 96000 Hz within 192000 to 192063.
TEST_F (Automation, APointChangesTheOutputAtItsTimeAtEveryRate)
{
    constexpr int blockSize = 64;

    for (const auto rate : { 8000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        corvane::test::writeAudioFile (file ("in.wav"), corvane::test::noise (2, (int) (2.5 * rate)), rate, 32);

        for (const auto* automation : { "output=0:0,2:0,2:-12", "mix=0:100,2:100,2:0" })
        {
            SCOPED_TRACE (automation);
            const auto block = juce::String (blockSize);
            ASSERT_EQ (run ({ "in.wav", "steady.wav", "--block-size", block }).exitCode, 0);
            ASSERT_EQ (run ({ "in.wav", "changed.wav", "--block-size", block, "--automate", automation }).exitCode, 0);
            const auto steady = read ("steady.wav"), changed = read ("changed.wav");

            // The block that starts at 2 s in the output's timeline, or the next, takes the change.
            int firstChange = -1;

            for (int i = 0; i < steady.getNumSamples() && firstChange < 0; ++i)
                if (! juce::exactlyEqual (steady.getSample (0, i), changed.getSample (0, i)))
                    firstChange = i;

            // If the renders never differ, firstChange is still -1 and fails here.
            EXPECT_GE (firstChange, (int) (2.0 * rate));
            EXPECT_LT (firstChange, (int) (2.0 * rate) + blockSize);
        }
    }
}

// A click is a jump between neighbouring samples larger than the tone itself makes. The 440 Hz
// input at amplitude 0.5 moves by at most about 0.029 per sample, so the steady renders give a
// tight limit for the automated ones.
TEST_F (Automation, DetuneChangesGlideWithoutAClick)
{
    write ("in.wav", corvane::test::sine (2, 48000.0, 3.0, 440.0, 0.5f));

    // The largest sample-to-sample step of each channel at a steady setting.
    std::map<int, std::array<float, 2>> steadySteps;

    for (const auto step : { 1, 3, 4, 5 })
    {
        const auto name = "steady-" + juce::String (step) + ".wav";
        ASSERT_EQ (run ({ "--detune", juce::String (step), "in.wav", name }).exitCode, 0);
        const auto steady = read (name);
        steadySteps[step] = { largestStep (steady, 0, 0), largestStep (steady, 1, 0) };
    }

    struct Case
    {
        const char* automation;
        // The detune settings whose steady renders set the limit. Each must be among those
        // rendered above, since looking up a missing one in the map would quietly yield zeros. The
        // first also names the steady file that the output must differ from.
        std::vector<int> steps;
    };

    const Case cases[] = {
        { "detune=1:1,1:5", { 1, 5 } },
        { "detune=0:1,2:5", { 1, 3, 4, 5 } },
        { "detune=0:5,1:5,1:3,2:3,2:4", { 3, 4, 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.automation);
        const auto result = run ({ "--automate", c.automation, "in.wav", "out.wav" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto output = read ("out.wav");

        for (int channel = 0; channel < 2; ++channel)
        {
            float steady = 0.0f;

            for (const auto step : c.steps)
                steady = std::max (steady, steadySteps[step][(size_t) channel]);

            // The limit is 5 % above the largest steady step of this channel: a steady step of
            // 0.030 allows up to 0.0315.
            EXPECT_LT (largestStep (output, channel, 0), 1.05f * steady) << "channel " << channel;
            EXPECT_GT (largestDifference (output, channel, read ("steady-" + juce::String (c.steps.front()) + ".wav"), channel), 0.1f)
                << "the detune changed";
        }
    }
}

TEST_F (Automation, RefusesPointsThatAreNotAnAutomation)
{
    write ("in.wav", corvane::test::noise (2, 4800));

    struct Case
    {
        const char* automation;
        const char* message;
    };

    // Times may repeat, as the jumps in the other tests do, but may not go backwards. Points must
    // respect the parameter's own range and whole-number rule, so a detune of 2.5 is refused even
    // though a ramp may run from 1 to 5.
    const Case cases[] = {
        { "speed=0:1", "NAME one of detune, warmth, mix, output" },
        { "warmth", "NAME one of detune, warmth, mix, output" },
        { "warmth=", "no points given" },
        { "warmth=0:10,1", "'1' is not TIME:VALUE" },
        { "warmth=-1:10", "'-1:10' lies before the start" },
        { "mix=2:10,1:20", "'1:20' comes before the point ahead of it" },
        { "mix=0:10,1:101", "--automate mix 101 is out of range: Dry Wet takes a value from 0 to 100" },
        { "detune=0:1,1:2.5", "Detune takes a whole number from 1 to 5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.automation);
        const auto result = run ({ "--automate", c.automation, "in.wav", "out.wav" });
        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        // No case may leave a file behind; they share one folder, so a leftover would also fail
        // the cases after it.
        EXPECT_FALSE (file ("out.wav").exists());
    }

    // Parameter names match whatever their case, so these two options count as the same parameter.
    const auto twice = run ({ "--automate", "warmth=0:1", "--automate", "WARMTH=0:2", "in.wav" });
    EXPECT_TRUE (twice.err.contains ("Warmth is already automated")) << twice.err;
    const auto both = run ({ "--mix", "50", "--automate", "mix=0:1", "in.wav" });
    EXPECT_TRUE (both.err.contains ("--mix and --automate mix both set Dry Wet")) << both.err;

    // A preset's value of an automated parameter gives way to the automation.
    ASSERT_EQ (run ({ "--preset", "warm", "--automate", "detune=0:2", "in.wav", "automated.wav" }).exitCode, 0);
    // A single point at 0 s holds for the whole file, so it must give the same bytes as the fixed
    // option.
    ASSERT_EQ (run ({ "--preset", "warm", "--detune", "2", "in.wav", "set.wav" }).exitCode, 0);
    EXPECT_TRUE (file ("automated.wav").hasIdenticalContentTo (file ("set.wav")));
}
} // namespace
