// Corvane in Debian's Ardour, driven headless through its Lua session tool: a session is built,
// saved, reopened in a new process and its tracks bounced, once for each plug-in format. Ardour
// runs with a configuration of its own in a scratch home that points it at the build's bundles.

#include "ArdourProcess.h"
#include "Tone440.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
using corvane::ardour::ArdourProcess;
using corvane::ardour::Findings;
using corvane::test::centsFrom440;
using corvane::test::expectedCentsAt440;

constexpr double rate = 48000.0;
constexpr int latency = 1094;

/** The formats whose controls Ardour reads and sets (one word each, from the build). */
bool formatHasControls (const juce::String& format)
{
    return juce::StringArray::fromTokens (CORVANE_ARDOUR_FORMATS_WITH_CONTROLS, " ;", "").contains (format);
}

juce::AudioBuffer<float> readMonoFile (const juce::String& path)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (juce::File (path)), true));

    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }

    juce::AudioBuffer<float> samples (1, (int) reader->lengthInSamples);
    reader->read (&samples, 0, samples.getNumSamples(), 0, true, false);
    return samples;
}

float rmsDb (const juce::AudioBuffer<float>& samples)
{
    return juce::Decibels::gainToDecibels (samples.getRMSLevel (0, 0, samples.getNumSamples()), -200.0f);
}

/** The first sample above the level from a tenth of a second in: a bounce takes the latency out
    by dropping the first samples of the output, so a click at the very start does not come out. */
int firstClick (const juce::AudioBuffer<float>& samples, float level)
{
    for (int i = (int) (0.1 * rate); i < samples.getNumSamples(); ++i)
        if (std::abs (samples.getSample (0, i)) > level)
            return i;

    return -1;
}

class ArdourSession : public testing::TestWithParam<const char*>
{
protected:
    void expectControl (const Findings& findings, const juce::String& when, const juce::String& label, double expected)
    {
        const auto value = findings.value ("control " + when + " " + label);
        EXPECT_TRUE (value.isNotEmpty()) << "Ardour reported no " << label << " (" << when << ")";
        EXPECT_NE (value, "missing") << "Ardour shows no control " << label << " (" << when << ")";
        EXPECT_NEAR (value.getDoubleValue(), expected, 0.01) << label << " (" << when << ")";
    }
};

TEST_P (ArdourSession, BuildsSavesReloadsAndSoundsAsSet)
{
    const juce::String format (GetParam());
    const auto withControls = formatHasControls (format);
    ArdourProcess ardour (format);
    ASSERT_TRUE (ardour.isReady()) << ardour.setupError();

    // Built, saved and closed: the defaults read, Detune 5 and Warmth 40 set, a preset loaded.
    const auto created = ardour.runSessionScript ("create");
    ASSERT_TRUE (created.finished()) << created.failure ("create");

    if (format == "VST3")
    {
        EXPECT_TRUE (created.value ("inserted Detuned").startsWith (CORVANE_VST3_BUNDLE)) << "Ardour inserted another Corvane: " << created.value ("inserted Detuned");
    }

    if (withControls)
    {
        expectControl (created, "inserted", "Detune", 1.0);
        expectControl (created, "inserted", "Warmth", 0.0);
        expectControl (created, "inserted", "Dry_Wet", 100.0);
        expectControl (created, "inserted", "Output", 0.0);
        EXPECT_TRUE (created.linesStartingWith ("control_not_set").isEmpty()) << created.linesStartingWith ("control_not_set").joinIntoString ("; ");
        expectControl (created, "preset", "Detune", 5.0);
    }

    EXPECT_EQ (created.value ("mono_io"), "1 1") << "the mono track with strict I/O should run Corvane in mono";
    const auto preset = juce::StringArray::fromTokens (created.value ("preset_loaded Wide"), false);
    ASSERT_EQ (preset.size(), 2);
    EXPECT_EQ (preset[0], "true") << "loading the preset Wide failed";
    EXPECT_LT (preset[1].getDoubleValue(), 10.0) << "loading the preset Wide took seconds";

    // Opened in a new process, read back and bounced through each track's Corvane.
    const auto reloaded = ardour.runSessionScript ("reload");
    ASSERT_TRUE (reloaded.finished()) << reloaded.failure ("reload");

    if (withControls)
    {
        expectControl (reloaded, "reloaded", "Detune", 5.0);
        expectControl (reloaded, "reloaded", "Warmth", 40.0);
    }

    EXPECT_EQ (reloaded.value ("latency"), juce::String (latency) + " " + juce::String (latency)) << "plug-in and track latency";

    // Delay compensation: Ardour plays the Corvane track that much earlier than the dry one.
    const auto delayedLatency = juce::StringArray::fromTokens (reloaded.value ("route_latency Delayed"), false);
    const auto dryLatency = juce::StringArray::fromTokens (reloaded.value ("route_latency Dry"), false);
    ASSERT_EQ (delayedLatency.size(), 3);
    ASSERT_EQ (dryLatency.size(), 3);
    EXPECT_EQ (delayedLatency[1].getIntValue() - dryLatency[1].getIntValue(), latency) << "playback latencies of the Corvane and the dry track";

    // Corvane at its defaults passes the clicks only delayed, and the bounce takes the delay out.
    const auto clicks = readMonoFile (reloaded.value ("source Dry"));
    const auto delayedClicks = readMonoFile (reloaded.value ("bounced Delayed 0"));
    const auto dryClick = firstClick (clicks, 0.5f);
    ASSERT_GE (dryClick, 0) << "the dry track holds no click";
    EXPECT_EQ (firstClick (delayedClicks, 0.5f), dryClick) << "the click through Corvane is not where the dry track has it";

    if (withControls)
    {
        const auto left = readMonoFile (reloaded.value ("bounced Detuned 0"));
        const auto right = readMonoFile (reloaded.value ("bounced Detuned 1"));
        EXPECT_NEAR (centsFrom440 (left), -expectedCentsAt440(), 0.2) << "left channel at Detune 5";
        EXPECT_NEAR (centsFrom440 (right), expectedCentsAt440(), 0.2) << "right channel at Detune 5";
    }

    // The mono track with strict I/O, at the preset Wide (19 cents): the lower voice, not silence.
    const auto mono = readMonoFile (reloaded.value ("bounced Mono 0"));
    EXPECT_GT (rmsDb (mono), -20.0f) << "the mono track is silent";
    EXPECT_NEAR (centsFrom440 (mono), -expectedCentsAt440(), 0.2) << "the mono track's voice";
}

INSTANTIATE_TEST_SUITE_P (Formats, ArdourSession, testing::Values ("VST3", "LV2"),
                          [] (const testing::TestParamInfo<const char*>& format) { return std::string (format.param); });
} // namespace
