#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <variant>

namespace corvane::render
{
struct FileError
{
    juce::String message;
};

/** How a file stores its samples: integers of a bit depth, or 32-bit floating point. */
struct SampleFormat
{
    SampleFormat (int bits, bool floating = false) : bitsPerSample (bits), floatingPoint (floating) {}

    int bitsPerSample;
    bool floatingPoint;
};

/** The reader of an input file. A read fails once the file has turned out shorter than it was
    when it was opened (another program cut it meanwhile), where it would give silence instead. */
class InputFileReader final : public juce::AudioFormatReader
{
public:
    InputFileReader (std::unique_ptr<juce::AudioFormatReader> source, std::shared_ptr<const std::atomic<bool>> shrank);

    bool shrankWhileRead() const { return shrank->load(); }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::shared_ptr<const std::atomic<bool>> shrank;
};

/** The audio file formats that corvane-render reads and writes: WAV, AIFF and FLAC. */
class AudioFileFormats
{
public:
    AudioFileFormats();

    /** Opens a mono or stereo file for reading, or says why it cannot. A file that holds fewer
        samples than its header promises is read as long as it is, and shortfall (if given) gets a
        line saying how much is missing (or, for a WAV written as a stream, that its header gives
        no length); otherwise it is left empty. */
    std::variant<std::unique_ptr<InputFileReader>, FileError> openInput (const juce::File& file, juce::String* shortfall = nullptr);

    /** The format that a file name's extension names, or null. */
    juce::AudioFormat* formatForOutput (const juce::File& file);

    /** The bit depth that a file of the given format gets for an input of the given depth:
        the same where the format has it, else the format's deepest. */
    static int bitDepthFor (juce::AudioFormat& format, int inputBitDepth);

    /** The sample format that a file of the given format gets for the input: the input's where
        the format has it (32-bit integer or floating point stay so in WAV), else the deepest integers. */
    static SampleFormat sampleFormatFor (juce::AudioFormat& format, const juce::AudioFormatReader& input);

private:
    juce::AudioFormatManager manager;
};

class PartialFile;

/** Writes audio to a partial file beside the target, which replaces the target only when
    everything was written; on failure or destruction before commit() the target is untouched.
    Integer samples are converted exactly (see SampleQuantiser), with TPDF dither if asked. */
class AtomicAudioFileWriter
{
public:
    static std::variant<std::unique_ptr<AtomicAudioFileWriter>, FileError> create (const juce::File& target,
                                                                                   juce::AudioFormat& format,
                                                                                   double sampleRate,
                                                                                   int numChannels,
                                                                                   SampleFormat sampleFormat,
                                                                                   bool dither = false);

    ~AtomicAudioFileWriter();

    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Why a write failed, if one did. */
    std::optional<FileError> error() const;

    /** How many samples lay beyond full scale and were clipped to the integers' range. */
    juce::int64 clippedSamples() const;

    /** Finishes the file and moves it into place. */
    std::optional<FileError> commit();

private:
    class Encoder;
    class WavEncoder;
    class FrameworkEncoder;

    AtomicAudioFileWriter (std::unique_ptr<PartialFile> file, std::unique_ptr<Encoder> encoder);

    std::unique_ptr<PartialFile> file;
    std::unique_ptr<Encoder> encoder;
};

/** Checks that a file can be created or replaced at this path, before any work is spent on it. */
std::optional<FileError> checkWritable (const juce::File& file);

/** Refuses an output (or plot) that is the input file itself, under whatever name (a link, another spelling). */
std::optional<FileError> checkNotTheInput (const juce::File& input, const juce::File& output);
} // namespace corvane::render
