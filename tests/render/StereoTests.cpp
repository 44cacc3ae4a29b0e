// A mono input rendered mono (with a note) or, with --stereo, as a stereo file carrying both voices.

#include "RenderCommandFixture.h"

namespace
{
// Adds nothing to the fixture; the separate type gives these tests their own suite name.
class MonoInput : public corvane::test::RenderCommandFixture
{
};

TEST_F (MonoInput, RendersTheLowerVoiceWithANoteOrBothVoicesWithStereo)
{
    const auto mono = corvane::test::sine (1, 48000.0, 1.0, 440.0);
    // The same signal in both channels is what --stereo should make of the mono file, so its
    // render is the reference for both other runs.
    juce::AudioBuffer<float> dualMono (2, mono.getNumSamples());
    dualMono.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    dualMono.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    write ("mono.wav", mono);
    write ("dual.wav", dualMono);

    const auto reference = run ({ "--detune", "5", "dual.wav", "dual-out.wav" });
    const auto plain = run ({ "--detune", "5", "mono.wav", "plain.wav" });
    const auto stereo = run ({ "--detune", "5", "--stereo", "mono.wav", "stereo.wav" });
    ASSERT_EQ (reference.exitCode, 0) << reference.err;
    ASSERT_EQ (plain.exitCode, 0) << plain.err;
    ASSERT_EQ (stereo.exitCode, 0) << stereo.err;

    EXPECT_TRUE (plain.err.startsWith ("corvane-render: note: 'mono.wav' is mono")) << plain.err;
    EXPECT_TRUE (plain.err.contains ("--stereo")) << plain.err;
    // One line break, at the very end, so the note is all that is printed.
    EXPECT_EQ (plain.err.indexOfChar ('\n'), plain.err.length() - 1) << plain.err;
    EXPECT_TRUE (stereo.err.isEmpty()) << stereo.err;
    EXPECT_TRUE (reference.err.isEmpty()) << reference.err;

    const auto expected = read ("dual-out.wav");
    const auto plainAudio = read ("plain.wav");
    const auto stereoAudio = read ("stereo.wav");
    // These must hold before the samples are compared, because the calls below index channels
    // directly.
    ASSERT_EQ (plainAudio.getNumChannels(), 1);
    ASSERT_EQ (stereoAudio.getNumChannels(), 2);
    // Plain mono output has to equal the left channel of the reference, sample for sample.
    EXPECT_EQ (largestDifference (plainAudio, 0, expected, 0), 0.0f);
    EXPECT_EQ (largestDifference (stereoAudio, 0, expected, 0), 0.0f);
    EXPECT_EQ (largestDifference (stereoAudio, 1, expected, 1), 0.0f);
    // The sign that --stereo did not just write one voice twice.
    EXPECT_GT (largestDifference (stereoAudio, 0, stereoAudio, 1), 0.1f) << "the two voices differ";
}
} // namespace
