#pragma once

#include "FileMetadata.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <variant>

namespace corvane::render
{
struct FileError
{
    juce::String message;
};

/** How samples are stored: integers of a bit depth, or floating point of 32 or 64 bits. */
struct SampleFormat
{
    SampleFormat (int bits, bool floating = false) : bitsPerSample (bits), floatingPoint (floating) {}

    /** "16-bit integers", "32-bit floating point". */
    juce::String describe() const;

    bool operator== (const SampleFormat& other) const { return bitsPerSample == other.bitsPerSample && floatingPoint == other.floatingPoint; }

    int bitsPerSample;
    bool floatingPoint;
};

/** An input file, read through libsndfile. Its samples come as floating point (integers scaled
    by exactly 2^-31 from libsndfile's 32-bit integers, so that they convert back exactly). A read
    fails once the file has turned out shorter than it was when it was opened (another program cut
    it meanwhile), where it would give silence instead. */
class InputFileReader final : public juce::AudioFormatReader
{
public:
    class Stream;

    InputFileReader (SNDFILE* file, const SF_INFO& info, std::unique_ptr<Stream> stream);
    ~InputFileReader() override;

    bool shrankWhileRead() const;

    /** libsndfile's SF_FORMAT_ code of the file's container and encoding. */
    int sndfileFormat() const { return format; }

    /** The samples as the file stores them: their depth, or for a compressed or companded
        encoding the depth that keeps what it decodes to (16-bit integers; floating point for the
        lossy codecs). */
    SampleFormat samples() const;

    /** The encoding when it is not plain integers or floating point ("U-Law", "Vorbis"), else nothing. */
    juce::String encodingName() const;

    /** Bytes per sample frame of an uncompressed encoding, else 0. */
    int bytesPerFrame() const;

    const FileMetadata& metadata() const { return tags; }

    /** Reads no further than this many frames. */
    void limitLength (juce::int64 frames) { lengthInSamples = std::min (lengthInSamples, frames); }

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

private:
    SNDFILE* file;
    std::unique_ptr<Stream> stream;
    const int format;
    const bool readsFloats;
    FileMetadata tags;
    juce::int64 nextFrame = 0;
    std::vector<int> integers;
    std::vector<float> floats;
};

/** A format that corvane-render writes: libsndfile's SF_FORMAT_ container code and its name. */
struct OutputFormat
{
    int container;
    const char* name;
};

/** The audio file formats that corvane-render reads (all that libsndfile reads) and writes. */
class AudioFileFormats
{
public:
    /** Opens a mono or stereo file for reading, or says why it cannot. A file that holds fewer
        samples than its header promises is read as long as it is, and shortfall (if given) gets a
        line saying how much is missing (or, for a WAV written as a stream, that its header gives
        no length); otherwise it is left empty. */
    static std::variant<std::unique_ptr<InputFileReader>, FileError> openInput (const juce::File& file, juce::String* shortfall = nullptr);

    /** The format that a file name's extension names, or nothing. */
    static std::optional<OutputFormat> formatForOutput (const juce::File& file);

    /** The extensions that name an output format, as a sentence's end: ".wav, .aif, ... or .caf". */
    static juce::String outputExtensions();

    /** The name of the render of an input: its name with the suffix added, and its extension where
        that names an output format, else ".wav". */
    static juce::String outputNameFor (const juce::File& input, const juce::String& suffix);

    /** The sample format that a file of the given format gets for the input: the input's where
        the format holds it, else the deepest integers that it holds. */
    static SampleFormat sampleFormatFor (const OutputFormat& format, const InputFileReader& input);
};

class PartialFile;

/** Writes audio to a partial file beside the target, which replaces the target only when
    everything was written; on failure or destruction before commit() the target is untouched.
    Integer samples are converted exactly (see SampleQuantiser), with TPDF dither if asked. The
    number of frames to come, which may be a little more than those written, decides whether a WAV
    needs RF64's 64-bit sizes, and refuses an AIFF that its 32-bit sizes cannot hold. */
class AtomicAudioFileWriter
{
public:
    static std::variant<std::unique_ptr<AtomicAudioFileWriter>, FileError> create (const juce::File& target,
                                                                                   const OutputFormat& format,
                                                                                   double sampleRate,
                                                                                   int numChannels,
                                                                                   SampleFormat sampleFormat,
                                                                                   juce::int64 frames,
                                                                                   bool dither = false);

    ~AtomicAudioFileWriter();

    /** Copies the metadata, before the first write: the names of the parts that the format cannot hold. */
    juce::StringArray copyMetadata (const FileMetadata& metadata);

    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Why a write failed, if one did. */
    std::optional<FileError> error() const;

    /** How many samples lay beyond full scale and were clipped to the integers' range. */
    juce::int64 clippedSamples() const;

    /** Completes the file under its partial name (see partialFile()), not yet in place. */
    std::optional<FileError> finish();

    /** The finished file, before commit(). */
    const juce::File& partialFile() const;

    /** Finishes the file, if that is not done, and moves it into place. */
    std::optional<FileError> commit();

private:
    class Encoder;

    AtomicAudioFileWriter (std::unique_ptr<PartialFile> file, std::unique_ptr<Encoder> encoder);

    std::unique_ptr<PartialFile> file;
    std::unique_ptr<Encoder> encoder; // writes into the file, and is closed before it
};

/** Checks that a file can be created or replaced at this path, before any work is spent on it. */
std::optional<FileError> checkWritable (const juce::File& file);

/** Refuses an output (or plot) that is the input file itself, under whatever name (a link, another spelling). */
std::optional<FileError> checkNotTheInput (const juce::File& input, const juce::File& output);
} // namespace corvane::render
