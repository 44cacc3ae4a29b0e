// The built bundle in Debian's command-line LV2 hosts. ecasound and lv2apply, as a user runs them
// on a file with the control values on the command line: the detune moves a 440 Hz tone by the
// amount it should on each channel, and at Detune 1 the output is the input delayed by the
// latency. jalv, through JACK's dummy backend: a state it restores before it connects the ports.
// Each host runs in a scratch home, with LV2_PATH naming the build's bundle alone.

#include "Tone440.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace
{
using corvane::test::centsFrom440;
using corvane::test::expectedCentsAt440;
using corvane::test::toneRate;

constexpr int latency = 1094;

struct Settings
{
    float detune, warmth, mix, output;
};

/** The command that renders the input file to the output file through the plug-in. */
using CommandLine = juce::StringArray (*) (const juce::File& input, const juce::File& output, const Settings&);

struct HostProgram
{
    const char* name;
    CommandLine commandLine;
};

void PrintTo (const HostProgram& program, std::ostream* stream)
{
    *stream << program.name;
}

/** ecasound sets the input controls in port order, and those the command line leaves out to 0
    (not to their defaults): Enabled, the fifth, is given as 1. */
juce::StringArray ecasound (const juce::File& input, const juce::File& output, const Settings& settings)
{
    const auto effect = juce::String ("-elv2:") + CORVANE_LV2_URI + "," + juce::String (settings.detune) + "," + juce::String (settings.warmth)
                      + "," + juce::String (settings.mix) + "," + juce::String (settings.output) + ",1";
    return { CORVANE_ECASOUND, "-q", "-i", input.getFullPathName(), effect, "-f:f32_le,2,48000", "-o", output.getFullPathName() };
}

juce::StringArray lv2apply (const juce::File& input, const juce::File& output, const Settings& settings)
{
    return { CORVANE_LV2APPLY, "-i", input.getFullPathName(), "-o", output.getFullPathName(),
             "-c", "detune", juce::String (settings.detune), "-c", "warmth", juce::String (settings.warmth),
             "-c", "mix", juce::String (settings.mix), "-c", "output", juce::String (settings.output), CORVANE_LV2_URI };
}

juce::AudioBuffer<float> readFile (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
    return samples;
}

/** A scratch folder with a home of its own, where programs run with LV2_PATH naming the build's
    bundle alone. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        folder.getChildFile ("home").createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File file (const char* name) const { return folder.getChildFile (name); }

    /** Runs a shell script in the folder, with these arguments, for at most two minutes: what it
        printed, or nothing after a failure that names it. */
    std::optional<juce::String> run (const juce::String& script, const juce::StringArray& arguments) const
    {
        // The exit status as the shell reports it: 128 and the signal for a crash, 124 for a hang.
        juce::StringArray command { "/usr/bin/env", "HOME=" + file ("home").getFullPathName(),
                                    "LV2_PATH=" + juce::File (CORVANE_LV2_BUNDLE).getParentDirectory().getFullPathName(),
                                    "/bin/sh", "-c",
                                    "cd \"$0\" || exit 1; script=$1; shift; timeout 120 /bin/sh -c \"$script\" sh \"$@\"; echo \"exit status $?\"",
                                    folder.getFullPathName(), script };
        command.addArray (arguments);

        juce::ChildProcess process;

        if (! process.start (command))
        {
            ADD_FAILURE() << "cannot start " << script;
            return {};
        }

        const auto printed = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);

        if (! printed.trimEnd().endsWith ("exit status 0"))
        {
            ADD_FAILURE() << script << " " << arguments.joinIntoString (" ") << "\n" << printed;
            return {};
        }

        return printed;
    }

private:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corvane-lv2-host", "");
};

class Lv2HostProgram : public testing::TestWithParam<HostProgram>
{
protected:
    void SetUp() override
    {
        // Six seconds: the tone is measured from two seconds in, over several crossfades of the taps.
        juce::AudioBuffer<float> tone (2, (int) (6.0 * toneRate));

        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int channel = 0; channel < 2; ++channel)
                tone.setSample (channel, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / toneRate));

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (input.createOutputStream().release(), toneRate, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        writer.reset();
        inputSamples = tone;
    }

    /** Runs the host on the input at these settings; the output, or an empty buffer after a
        failure that names what the host printed. */
    juce::AudioBuffer<float> render (const Settings& settings)
    {
        const auto printed = scratch.run ("exec \"$@\"", GetParam().commandLine (input, output, settings));

        if (! printed.has_value())
            return {};

        auto samples = readFile (output);
        EXPECT_EQ (samples.getNumChannels(), 2) << *printed;
        EXPECT_EQ (samples.getNumSamples(), inputSamples.getNumSamples()) << *printed;
        return samples;
    }

    const ScratchFolder scratch;
    const juce::File input = scratch.file ("tone.wav"), output = scratch.file ("out.wav");
    juce::AudioBuffer<float> inputSamples;
};

TEST_P (Lv2HostProgram, DetunesEachChannelByTheSetAmount)
{
    const auto samples = render ({ 5.0f, 40.0f, 100.0f, 0.0f });
    ASSERT_EQ (samples.getNumChannels(), 2);

    EXPECT_NEAR (centsFrom440 (samples, 0), -expectedCentsAt440(), 0.2) << "left channel at Detune 5";
    EXPECT_NEAR (centsFrom440 (samples, 1), expectedCentsAt440(), 0.2) << "right channel at Detune 5";
}

TEST_P (Lv2HostProgram, PassesTheInputDelayedByTheLatencyAtDetune1)
{
    const auto samples = render ({ 1.0f, 0.0f, 100.0f, 0.0f });
    ASSERT_EQ (samples.getNumChannels(), 2);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples.getNumSamples(); ++i)
            ASSERT_NEAR (samples.getSample (channel, i), i >= latency ? inputSamples.getSample (channel, i - latency) : 0.0f, 1.0e-6f)
                << "channel " << channel << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Debian, Lv2HostProgram,
                          testing::Values (HostProgram { "ecasound", ecasound },
                                           HostProgram { "lv2apply", lv2apply }),
                          [] (const auto& test) { return std::string (test.param.name); });

/** jalv 1.6 restores the state it is given before it connects the ports. Through JACK's dummy
    backend, with JACK's simple client's two tones as the input and jack_rec recording them beside
    Corvane's outputs, the 1.1.0 state (Detune 4, Warmth 37.5, Dry Wet 62.3, Output -7.5 dB) is
    heard, not the defaults, whose output is the input's level. */
TEST (Lv2InJalv, RestoresAState110BeforeItConnectsThePorts)
{
    const ScratchFolder scratch;
    const auto script = R"(export JACK_DEFAULT_SERVER=corvane-test-$$ JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 > jackd.log 2>&1 & jackd=$!
# At the end jalv's input ends and the clients leave before the server stops, which it then does
# at once.
tone= jalv=
trap 'exec 3>&-; kill $tone $jalv 2> /dev/null; [ -z "$tone$jalv" ] || wait $tone $jalv; kill $jackd 2> /dev/null; wait' EXIT
# jack_wait's tries before the server is up say that they cannot connect: only the server's log
# tells why it did not come up.
jack_wait -w -t 10 > /dev/null 2>&1 || { cat jackd.log; exit 1; }
# jalv's console reads commands until its input ends: the script holds it open.
mkfifo commands
"$1" -x -n corvane -l "$2" "$3" < commands > jalv.log 2>&1 & jalv=$!
exec 3> commands
jack_simple_client > /dev/null 2>&1 & tone=$!
for i in $(seq 100); do
    jack_lsp > ports.txt 2> /dev/null
    grep -q corvane:audio_in_2 ports.txt && grep -q jack_simple_client:output2 ports.txt && break
    sleep 0.1
done
jack_connect jack_simple_client:output1 corvane:audio_in_1 && jack_connect jack_simple_client:output2 corvane:audio_in_2 \
    || { cat jalv.log; exit 1; }
sleep 0.5
jack_rec -f recorded.wav -d 3 -b 32 jack_simple_client:output1 corvane:audio_out_1 jack_simple_client:output2 corvane:audio_out_2 > /dev/null
cat jalv.log)";

    const auto printed = scratch.run (script, { CORVANE_JALV, CORVANE_LV2_STATES "/corvane-1.1.0", CORVANE_LV2_URI });
    ASSERT_TRUE (printed.has_value());

    const auto recorded = readFile (scratch.file ("recorded.wav"));
    ASSERT_EQ (recorded.getNumChannels(), 4) << *printed;
    const auto start = recorded.getNumSamples() / 6, length = recorded.getNumSamples() - start;
    ASSERT_GT (length, (int) toneRate) << *printed;

    for (const auto channel : { 0, 1 })
    {
        const auto input = recorded.getRMSLevel (2 * channel, start, length), output = recorded.getRMSLevel (2 * channel + 1, start, length);
        ASSERT_GT (input, 0.0f) << "no tone in channel " << channel << "\n" << *printed;
        const auto gainDb = juce::Decibels::gainToDecibels (output / input, -200.0f);
        EXPECT_LT (gainDb, -5.0f) << "channel " << channel << ": the defaults, not the restored state\n" << *printed;
        EXPECT_GT (gainDb, -12.0f) << "channel " << channel << "\n" << *printed;
    }
}
} // namespace
