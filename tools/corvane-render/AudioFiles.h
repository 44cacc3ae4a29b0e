#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <variant>

namespace corvane::render
{
struct FileError
{
    juce::String message;
};

/** The audio file formats that corvane-render reads and writes: WAV, AIFF and FLAC. */
class AudioFileFormats
{
public:
    AudioFileFormats();

    /** Opens a mono or stereo file for reading, or says why it cannot. */
    std::variant<std::unique_ptr<juce::AudioFormatReader>, FileError> openInput (const juce::File& file);

    /** The format that a file name's extension names, or null. */
    juce::AudioFormat* formatForOutput (const juce::File& file);

    /** The bit depth that a file of the given format gets for an input of the given depth:
        the same where the format has it, else the format's deepest. */
    static int bitDepthFor (juce::AudioFormat& format, int inputBitDepth);

private:
    juce::AudioFormatManager manager;
};

/** Writes audio to a temporary file beside the target, which replaces the target only when
    everything was written; on failure or destruction before commit() the target is untouched. */
class AtomicAudioFileWriter
{
public:
    static std::variant<std::unique_ptr<AtomicAudioFileWriter>, FileError> create (const juce::File& target,
                                                                                   juce::AudioFormat& format,
                                                                                   double sampleRate,
                                                                                   int numChannels,
                                                                                   int bitsPerSample);

    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Finishes the file and moves it into place. */
    std::optional<FileError> commit();

private:
    explicit AtomicAudioFileWriter (const juce::File& target);

    juce::TemporaryFile temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
};

/** Checks that a file can be created or replaced at this path, before any work is spent on it. */
std::optional<FileError> checkWritable (const juce::File& file);
} // namespace corvane::render
