// The built bundle in Debian's command-line LV2 hosts, ecasound and lv2apply, as a user runs
// them on a file with the control values on the command line: the detune moves a 440 Hz tone by
// the amount it should on each channel, and at Detune 1 the output is the input delayed by the
// latency. Each host runs in a scratch home, with LV2_PATH naming the build's bundle alone.

#include "Tone440.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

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

class Lv2HostProgram : public testing::TestWithParam<HostProgram>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (scratch.createDirectory());
        ASSERT_TRUE (home.createDirectory());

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

    void TearDown() override { scratch.deleteRecursively(); }

    /** Runs the host on the input at these settings; the output, or an empty buffer after a
        failure that names what the host printed. */
    juce::AudioBuffer<float> render (const Settings& settings)
    {
        const auto command = GetParam().commandLine (input, output, settings);
        // The exit status as the shell reports it: 128 and the signal for a crash.
        juce::StringArray shell { "/bin/sh", "-c", "cd \"$0\" && \"$@\"; echo \"exit status $?\"", scratch.getFullPathName(),
                                  "/usr/bin/env", "HOME=" + home.getFullPathName(),
                                  "LV2_PATH=" + juce::File (CORVANE_LV2_BUNDLE).getParentDirectory().getFullPathName() };
        shell.addArray (command);

        juce::ChildProcess process;

        if (! process.start (shell))
        {
            ADD_FAILURE() << "cannot start " << command[0];
            return {};
        }

        const auto printed = process.readAllProcessOutput();

        if (! process.waitForProcessToFinish (120000))
        {
            process.kill();
            ADD_FAILURE() << GetParam().name << " did not finish in two minutes: " << printed;
            return {};
        }

        if (! printed.trimEnd().endsWith ("exit status 0"))
        {
            ADD_FAILURE() << GetParam().name << " failed: " << command.joinIntoString (" ") << "\n" << printed;
            return {};
        }

        auto samples = readFile (output);
        EXPECT_EQ (samples.getNumChannels(), 2) << printed;
        EXPECT_EQ (samples.getNumSamples(), inputSamples.getNumSamples()) << printed;
        return samples;
    }

    const juce::File scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corvane-lv2-host", "");
    const juce::File home = scratch.getChildFile ("home"), input = scratch.getChildFile ("tone.wav"), output = scratch.getChildFile ("out.wav");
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
} // namespace
