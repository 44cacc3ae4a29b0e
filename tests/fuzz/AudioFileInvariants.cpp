/*
 * Puts bytes in a temporary file, opens it through the renderer's input reader and reads it to the
 * end, looking for a broken promise. Each step returns text: the first problem met, or an empty
 * string when nothing broke. A refused file ends the check early, and that counts as a pass if the
 * refusal gives a reason.
 */
#include "AudioFileInvariants.h"

#include "AudioFiles.h"
#include "dsp/SampleRateRange.h"
#include "dsp/UnusableSamples.h"

#include <unistd.h>

namespace corvane::test
{
namespace
{
// The renderer's default block.
constexpr int blockSize = 512;

juce::String checkOpenedFile (render::InputFileReader& reader)
{
    // Comes before the block below is allocated, since that takes its channel count from the
    // reader.
    if (reader.numChannels < 1 || reader.numChannels > 2)
        return "opened with " + juce::String (reader.numChannels) + " channels";

    if (! isSupportedSampleRate (reader.sampleRate))
        return "opened at " + juce::String (reader.sampleRate) + " Hz";

    if (reader.lengthInSamples < 0)
        return "opened with a length of " + juce::String (reader.lengthInSamples);

    // What the renderer asks of a reader before it renders.
    reader.samples().describe();
    reader.encodingName();

    // The chosen formats are discarded: the choice just has to work for each output type, whatever
    // the input holds.
    for (const auto* name : { "out.wav", "out.aif", "out.flac", "out.w64", "out.rf64", "out.caf" })
        render::AudioFileFormats::sampleFormatFor (*render::AudioFileFormats::formatForOutput (juce::File::getCurrentWorkingDirectory().getChildFile (name)), reader);

    juce::AudioBuffer<float> block ((int) reader.numChannels, blockSize);

    for (juce::int64 position = 0; position < reader.lengthInSamples; position += blockSize)
    {
        // The last block may be short: 1000 frames are read as 512 at position 0 and 488 at
        // position 512.
        const auto numSamples = (int) std::min ((juce::int64) blockSize, reader.lengthInSamples - position);
        // Samples left from the previous block must not pass for ones read now.
        block.clear();

        // A failed read is excused when the reader reports that the file shrank; the remaining
        // frames then go unchecked.
        if (! reader.read (&block, 0, numSamples, position, true, true))
            return reader.shrankWhileRead() ? juce::String() : "reading frames " + juce::String (position) + " to " + juce::String (position + numSamples) + " of "
                                                                   + juce::String (reader.lengthInSamples) + " failed";

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            auto* samples = block.getWritePointer (channel);
            // Non-finite samples in the file are allowed, so the finiteness check has to follow
            // this replacement.
            zeroUnusableSamples (samples, numSamples);

            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (samples[i]))
                    return "sample " + juce::String (position + i) + " is " + juce::String (samples[i]) + " after unusable samples became silence";
        }
    }

    return {};
}
} // namespace

juce::String checkAudioFileRead (const juce::File& file)
{
    auto opened = render::AudioFileFormats::openInput (file);

    if (const auto* error = std::get_if<render::FileError> (&opened))
        return error->message.isEmpty() ? "refused without a reason" : juce::String();

    return checkOpenedFile (*std::get<std::unique_ptr<render::InputFileReader>> (opened));
}

juce::String checkAudioFileBytes (const void* data, std::size_t size)
{
    // The fuzzer's processes run side by side, each with a folder of its own, made and removed for
    // each input: libFuzzer ends its processes without running what atexit registers.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("corvane-audio-fuzz-" + juce::String (getpid()));
    const auto file = folder.getChildFile ("input");

    if (! folder.createDirectory() || ! file.replaceWithData (data, size))
        return "cannot write " + file.getFullPathName();

    // The reader is destroyed when this call returns, so the file is closed before its folder is
    // deleted.
    const auto problem = checkAudioFileRead (file);
    folder.deleteRecursively();
    return problem;
}
} // namespace corvane::test
