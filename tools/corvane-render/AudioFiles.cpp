/*
 * Opens audio files for rendering and writes the rendered ones, with libsndfile doing the coding
 * and JUCE streams or a partial file doing the byte access through virtual I/O callbacks. On the
 * way in, a file passes a chain of checks, is opened, and is limited to the samples it really
 * holds before the caller reads floats from it. On the way out, a writer is created, takes
 * metadata and blocks, and is committed, which closes the encoder before the partial file.
 * Failures travel as messages meant for the user, and both directions share one lock around
 * opening.
 */
#include "AudioFiles.h"

#include "InputFileChecks.h"
#include "PartialFile.h"
#include "SampleQuantiser.h"

#include "dsp/SampleRateRange.h"

#include <mutex>
#include <sys/stat.h>

namespace corvane::render
{
namespace
{
juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// Two decimals are kept: 66150 samples at 44100 Hz give "1.50 s".
juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

/** libsndfile's name of a container or an encoding: "WAV (Microsoft)", "U-Law". */
juce::String sndfileFormatName (int format)
{
    // The format field is the key of the lookup and libsndfile fills in the name; a format it does
    // not know gives an empty string.
    SF_FORMAT_INFO info { format, nullptr, nullptr };
    return sf_command (nullptr, SFC_GET_FORMAT_INFO, &info, (int) sizeof (info)) == 0 && info.name != nullptr ? juce::String (info.name) : juce::String();
}

/** libsndfile's last error without a file, which its callers share: one opening at a time. */
std::mutex openingLock;

// libsndfile packs the container, the encoding and the byte order into one integer, so the
// encoding has to be masked out before it is compared.
int subtypeOf (int format)
{
    return format & SF_FORMAT_SUBMASK;
}

// These codecs decode to values that have no integer depth of their own, so the reader takes them
// as floats and reports them as 32-bit floating point.
bool isLossyCodec (int subtype)
{
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I
        || subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

/** The libsndfile encodings of a sample format, the usual first. */
std::vector<int> subtypesFor (SampleFormat samples)
{
    if (samples.floatingPoint)
        return { samples.bitsPerSample == 64 ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT };

    switch (samples.bitsPerSample)
    {
        // Containers differ in the sign of their 8-bit samples: WAV takes only unsigned ones and
        // FLAC only signed ones, so both are offered.
        case 8: return { SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8 };
        case 16: return { SF_FORMAT_PCM_16 };
        case 24: return { SF_FORMAT_PCM_24 };
        default: return { SF_FORMAT_PCM_32 };
    }
}

std::optional<int> subtypeIn (int container, SampleFormat samples)
{
    for (const auto subtype : subtypesFor (samples))
        if (SF_INFO info { 0, 48000, 2, container | subtype, 0, 0 }; sf_format_check (&info) == SF_TRUE)
            return subtype;

    return std::nullopt;
}

// The order matters only to the list of extensions shown to the user; a lookup matches at most one
// entry.
const struct
{
    const char* extension;
    OutputFormat format;
} outputFormats[] = {
    { ".wav", { SF_FORMAT_WAV, "WAV" } }, // RF64 for more than 4 GB
    { ".aif", { SF_FORMAT_AIFF, "AIFF" } },
    { ".aiff", { SF_FORMAT_AIFF, "AIFF" } },
    { ".aifc", { SF_FORMAT_AIFF, "AIFF" } },
    { ".flac", { SF_FORMAT_FLAC, "FLAC" } },
    { ".w64", { SF_FORMAT_W64, "W64" } },
    { ".rf64", { SF_FORMAT_RF64, "RF64" } },
    { ".caf", { SF_FORMAT_CAF, "CAF" } },
};
} // namespace

juce::String SampleFormat::describe() const
{
    return juce::String (bitsPerSample) + (floatingPoint ? "-bit floating point" : "-bit integers");
}

/** A file's stream as libsndfile's virtual I/O, which notices a read coming up short before the
    length the file had when it was opened. */
class InputFileReader::Stream
{
public:
    explicit Stream (std::unique_ptr<juce::FileInputStream> sourceIn) : source (std::move (sourceIn)), lengthAtOpen (source->getTotalLength()) {}

    bool shrank() const { return shrinkSeen.load(); }

    // The lambdas capture nothing, so that they convert to the C function pointers libsndfile
    // wants, and reach their object through the user pointer. The Stream therefore has to stay at
    // one address for as long as the file is open.
    static SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [] (void* user) -> sf_count_t { return self (user).lengthAtOpen; };
        io.tell = [] (void* user) -> sf_count_t { return self (user).source->getPosition(); };
        io.write = [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.seek = [] (sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& input = self (user);
            // Seeking from the end counts from the length at opening, in step with get_filelen,
            // even if the file has changed since.
            const auto base = whence == SEEK_CUR ? input.source->getPosition() : whence == SEEK_END ? input.lengthAtOpen : 0;
            input.source->setPosition (base + offset);
            return input.source->getPosition();
        };
        io.read = [] (void* destination, sf_count_t count, void* user) -> sf_count_t
        {
            auto& input = self (user);
            // The JUCE stream counts bytes in an int, so a larger request is cut to what fits.
            const auto wanted = (int) std::min (count, (sf_count_t) std::numeric_limits<int>::max());
            const auto bytesRead = input.source->read (destination, wanted);

            // A short read at the end of the file is normal. Of a file opened with 1000 bytes, 200
            // wanted at 900 give 100 and stop at 1000, which is fine; if it now has only 950, the
            // read stops at 950 and sets the flag, which is never cleared.
            if (bytesRead < wanted && input.source->getPosition() < input.lengthAtOpen)
                input.shrinkSeen.store (true);

            // A negative result reports a failed read, which libsndfile is given as no bytes.
            return std::max (0, bytesRead);
        };
        return io;
    }

private:
    static Stream& self (void* user) { return *static_cast<Stream*> (user); }

    // Has to stay declared before lengthAtOpen, whose initial value is asked of it: members are
    // initialised in the order of declaration.
    std::unique_ptr<juce::FileInputStream> source;
    const juce::int64 lengthAtOpen;
    std::atomic<bool> shrinkSeen { false };
};

// Takes over the open handle and the stream behind it. The JUCE base class gets no stream of its
// own, as all reading goes through libsndfile.
InputFileReader::InputFileReader (SNDFILE* fileIn, const SF_INFO& info, std::unique_ptr<Stream> streamIn)
    : AudioFormatReader (nullptr, sndfileFormatName (info.format & SF_FORMAT_TYPEMASK)),
      file (fileIn),
      stream (std::move (streamIn)),
      format (info.format),
      readsFloats (subtypeOf (info.format) == SF_FORMAT_FLOAT || subtypeOf (info.format) == SF_FORMAT_DOUBLE || isLossyCodec (subtypeOf (info.format))),
      tags (FileMetadata::readFrom (fileIn))
{
    sampleRate = info.samplerate;
    numChannels = (unsigned int) info.channels;
    lengthInSamples = info.frames;
    // This describes what readSamples() delivers, floats for every encoding; samples() tells what
    // the file itself holds.
    bitsPerSample = 32;
    usesFloatingPointData = true;
}

InputFileReader::~InputFileReader()
{
    // Closing happens in the destructor's body, while the stream that the callbacks use is still
    // alive; members are destroyed only afterwards.
    sf_close (file);
}

bool InputFileReader::shrankWhileRead() const
{
    return stream->shrank();
}

// Gives the depth an output needs to hold the input's samples, not always the stored one: 20-bit
// ALAC counts as 24 bits, and encodings not listed, such as U-Law, as 16.
SampleFormat InputFileReader::samples() const
{
    switch (subtypeOf (format))
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return { 8 };
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24: return { 24 };
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32: return { 32 };
        case SF_FORMAT_FLOAT: return { 32, true };
        case SF_FORMAT_DOUBLE: return { 64, true };
        default: return isLossyCodec (subtypeOf (format)) ? SampleFormat { 32, true } : SampleFormat { 16 };
    }
}

// Empty for plain integer and floating-point samples, which their sample format describes in full.
// U-Law and A-Law have a fixed frame size too, but would pass for 8-bit samples without their
// name.
juce::String InputFileReader::encodingName() const
{
    if (bytesPerFrame() > 0 && subtypeOf (format) != SF_FORMAT_ULAW && subtypeOf (format) != SF_FORMAT_ALAW)
        return {};

    return sndfileFormatName (subtypeOf (format));
}

// Stereo 24-bit samples give 6. The result is 0 where the encoding has no fixed size per frame in
// this table, so callers have to test for it before dividing.
int InputFileReader::bytesPerFrame() const
{
    switch (subtypeOf (format))
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return (int) numChannels;
        case SF_FORMAT_PCM_16: return 2 * (int) numChannels;
        case SF_FORMAT_PCM_24: return 3 * (int) numChannels;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4 * (int) numChannels;
        case SF_FORMAT_DOUBLE: return 8 * (int) numChannels;
        default: return 0;
    }
}

// Reads interleaved frames in one call and spreads them over the destination channels, leaving out
// those without a buffer. All numSamples are filled, with silence after the last frame read,
// unless the seek fails, which returns before anything is written.
bool InputFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                   int numSamples)
{
    // Clamped at both ends: with 1000 samples in the file, 512 from 900 on leave 100 to read, and
    // a start at 1200 leaves none rather than a negative count.
    const auto available = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, lengthInSamples - startSampleInFile);
    const auto channels = (size_t) numChannels;
    sf_count_t framesRead = 0;

    if (available > 0)
    {
        // Consecutive reads go straight on without a seek. As nextFrame advances by the frames
        // really read, a read after a short one seeks again.
        if (startSampleInFile != nextFrame)
        {
            if (sf_seek (file, startSampleInFile, SEEK_SET) != startSampleInFile)
                return false;

            nextFrame = startSampleInFile;
        }

        // Integer encodings are read as integers and scaled here by 2^-31. libsndfile
        // left-justifies them in 32 bits, so a 16-bit 16384 arrives as 2^30 and becomes 0.5.
        if (readsFloats)
        {
            floats.resize ((size_t) available * channels);
            framesRead = sf_readf_float (file, floats.data(), available);
        }
        else
        {
            integers.resize ((size_t) available * channels);
            framesRead = sf_readf_int (file, integers.data(), available);
        }

        nextFrame += framesRead;
    }

    for (int channel = 0; channel < numDestChannels; ++channel)
    {
        if (destSamples[channel] == nullptr)
            continue;

        // JUCE passes int pointers for every reader; with usesFloatingPointData set, the memory
        // behind them holds floats.
        auto* destination = reinterpret_cast<float*> (destSamples[channel]) + startOffsetInDestBuffer;

        if (readsFloats)
            for (sf_count_t i = 0; i < framesRead; ++i)
                destination[i] = floats[(size_t) i * channels + (size_t) channel];
        else
            for (sf_count_t i = 0; i < framesRead; ++i)
                destination[i] = (float) integers[(size_t) i * channels + (size_t) channel] * 0x1p-31f;

        std::fill (destination + framesRead, destination + numSamples, 0.0f);
    }

    // Asking for samples past the end succeeds, as silence; failure means that frames within the
    // length did not arrive or that the file has shrunk.
    return framesRead == available && ! shrankWhileRead();
}

// Checks from the cheapest to the dearest, so that each refusal names the first cause, and returns
// either a reader or a message. The shortfall is optional and is written only for a streamed or
// cut-short file, which still opens; otherwise it keeps its value.
std::variant<std::unique_ptr<InputFileReader>, FileError> AudioFileFormats::openInput (const juce::File& file, juce::String* shortfall)
{
    struct stat status {};

    if (file.isDirectory())
        return FileError { "cannot read " + quoted (file) + ": it is a folder" };

    if (stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return FileError { "cannot read " + quoted (file) + ": no such file" };

    // Opening a pipe without a writer would wait for one, and libsndfile seeks in what it reads.
    if (! S_ISREG (status.st_mode))
        return FileError { "cannot read " + quoted (file) + ": it is not a regular file (a pipe, a socket or a device); give a file, or save what a pipe gives into one" };

    auto source = file.createInputStream();

    if (source == nullptr)
        return FileError { "cannot read " + quoted (file) + ": permission denied" };

    auto stream = std::make_unique<InputFileReader::Stream> (std::move (source));
    auto io = InputFileReader::Stream::callbacks();
    SF_INFO info {};
    SNDFILE* opened = nullptr;
    juce::String refusal;
    {
        // The lock has to span both the opening and the fetching of its message, or another
        // thread's opening could replace the text in between.
        const std::scoped_lock lock (openingLock);
        opened = sf_open_virtual (&io, SFM_READ, &info, stream.get());

        if (opened == nullptr)
            refusal = sf_strerror (nullptr);
    }

    if (opened == nullptr)
        return FileError { "cannot read " + quoted (file) + ": not an audio file that libsndfile reads (" + refusal.trimCharactersAtEnd (".") + ")" };

    // From here on the reader owns the handle, so the returns below close the file by destroying
    // it.
    auto reader = std::make_unique<InputFileReader> (opened, info, std::move (stream));

    if (! isSupportedSampleRate (reader->sampleRate))
        return FileError { "cannot render " + quoted (file) + ": its sample rate of " + juce::String (info.samplerate) + " Hz is outside the "
                           + juce::String (lowestSupportedSampleRate) + " to " + juce::String (highestSupportedSampleRate)
                           + " Hz that Corvane runs at" };

    if (reader->numChannels > 2)
        return FileError { "cannot render " + quoted (file) + ": it has " + juce::String (reader->numChannels)
                           + " channels, and only mono and stereo files can be rendered" };

    // The header's length is only a promise, so the samples present are counted before the length
    // is relied on.
    const auto found = samplesPresent (file, *reader);
    const auto present = found.count, promised = found.promised;

    // Read past, damaged frames would shift all that follows them in time.
    if (found.damaged.has_value())
        return FileError { "cannot read " + quoted (file) + ": its frames from " + seconds (found.damaged->getStart(), reader->sampleRate)
                           + " to " + seconds (found.damaged->getEnd(), reader->sampleRate)
                           + " are damaged, and reading past them would shift the rest in time; 'flac -d -F' decodes it with silence in their place" };

    // Comes before the comparison of lengths, because a streamed file promises none that could be
    // missed.
    if (found.streamed)
    {
        if (shortfall != nullptr)
            *shortfall = "note: " + quoted (file) + " was written as a stream, so its header gives no length; rendering the "
                       + seconds (present, reader->sampleRate) + " it holds";
    }
    else if (present < promised && shortfall != nullptr)
    {
        *shortfall = quoted (file) + " is cut short: " + juce::String (promised - present) + " of the " + juce::String (promised)
                   + " samples its header promises are missing (" + seconds (promised - present, reader->sampleRate) + " of "
                   + seconds (promised, reader->sampleRate) + "); rendering the " + seconds (present, reader->sampleRate) + " it holds";
    }

    // Applies whether or not the caller asked for the shortfall. With 48000 samples promised and
    // 40000 present, the render covers 40000.
    reader->limitLength (present);
    return reader;
}

// Goes by the extension alone, in either case, and does not look at the file; an extension outside
// the table gives no format.
std::optional<OutputFormat> AudioFileFormats::formatForOutput (const juce::File& file)
{
    for (const auto& entry : outputFormats)
        if (file.getFileExtension().equalsIgnoreCase (entry.extension))
            return entry.format;

    return std::nullopt;
}

juce::String AudioFileFormats::outputExtensions()
{
    juce::StringArray extensions;

    for (const auto& entry : outputFormats)
        extensions.add (entry.extension);

    // The last entry is left out of the joined part, so that the list ends in ".rf64 or .caf".
    return extensions.joinIntoString (", ", 0, extensions.size() - 1) + " or " + extensions[extensions.size() - 1];
}

// Keeps the extension if that format can be written: with the suffix "-warm", "song.flac" gives
// "song-warm.flac", while "song.mp3" gives "song-warm.wav".
juce::String AudioFileFormats::outputNameFor (const juce::File& input, const juce::String& suffix)
{
    return input.getFileNameWithoutExtension() + suffix + (formatForOutput (input).has_value() ? input.getFileExtension() : juce::String (".wav"));
}

// Keeps the input's own format where the container can hold it, and otherwise takes the deepest
// integers that fit. 32-bit floating point into FLAC, which libsndfile writes with up to 24 bits,
// gives 24.
SampleFormat AudioFileFormats::sampleFormatFor (const OutputFormat& format, const InputFileReader& input)
{
    if (subtypeIn (format.container, input.samples()).has_value())
        return input.samples();

    for (const auto bits : { 32, 24, 16 })
        if (subtypeIn (format.container, bits).has_value())
            return bits;

    return 16;
}

/** Feeds libsndfile the samples, integers converted exactly (never its own conversion), into a
    partial file through its virtual I/O. */
class AtomicAudioFileWriter::Encoder
{
public:
    Encoder (PartialFile& fileIn, int numChannelsIn, SampleFormat format, bool dither)
        : file (fileIn), numChannels (numChannelsIn), floatingPoint (format.floatingPoint), quantiser (format.bitsPerSample, dither && ! format.floatingPoint)
    {
    }

    // Closes a file that finish() has not closed. As closing may still write through the
    // callbacks, the partial file has to outlive the encoder.
    ~Encoder()
    {
        if (sndfile != nullptr)
            sf_close (sndfile);
    }

    /** Why libsndfile refused to open the file, if it did. */
    juce::String refusal;

    // Has to succeed before write() is called, which uses the handle unchecked. On failure the
    // refusal is filled in only if libsndfile was asked; an encoding or channel count turned down
    // beforehand leaves it empty.
    bool open (const OutputFormat& format, double sampleRate, SampleFormat samples)
    {
        const auto subtype = subtypeIn (format.container, samples);

        // write() keeps pointers for two channels at most, so the limit here protects it as well.
        if (! subtype.has_value() || numChannels < 1 || numChannels > 2)
            return false;

        // A floating-point WAV carries the format chunk's extension, as readers expect of a non-PCM WAV.
        const auto container = format.container == SF_FORMAT_WAV && samples.floatingPoint ? SF_FORMAT_WAVEX : format.container;
        SF_INFO info { 0, (int) std::lround (sampleRate), numChannels, container | *subtype, 0, 0 };
        auto io = callbacks();
        {
            const std::scoped_lock lock (openingLock);
            // libsndfile copies the callback table, so the local one may go, but keeps the pointer
            // to this object, which must not move while the file is open.
            sndfile = sf_open_virtual (&io, SFM_WRITE, &info, this);

            if (sndfile == nullptr)
                refusal = juce::String (sf_strerror (nullptr)).fromLastOccurrenceOf ("Error : ", false, false).trimCharactersAtEnd (".");
        }

        // The peak chunk carries the time of writing: without it, one render is the same file every time.
        if (sndfile != nullptr)
            sf_command (sndfile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        return sndfile != nullptr;
    }

    SNDFILE* handle() const { return sndfile; }

    // Interleaves the block and hands it over in one call; true means that libsndfile took every
    // frame.
    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        const auto channels = (size_t) numChannels;

        if (floatingPoint)
        {
            floats.resize ((size_t) numSamples * channels);

            for (size_t channel = 0; channel < channels; ++channel)
            {
                const auto* source = buffer.getReadPointer ((int) channel, startSample);

                for (int i = 0; i < numSamples; ++i)
                    floats[(size_t) i * channels + channel] = source[i];
            }

            return sf_writef_float (sndfile, floats.data(), numSamples) == numSamples;
        }

        integers.resize ((size_t) numSamples * channels);

        // In mono both pointers lead to channel 0, since numChannels - 1 is 0; the loop then uses
        // only the first.
        const float* sources[2] = { buffer.getReadPointer (0, startSample), buffer.getReadPointer (numChannels - 1, startSample) };

        // Frame by frame, as the dither's noise is drawn.
        for (int i = 0; i < numSamples; ++i)
            for (size_t channel = 0; channel < channels; ++channel)
                integers[(size_t) i * channels + channel] = quantiser.toLeftJustified (sources[channel][i]);

        return sf_writef_int (sndfile, integers.data(), numSamples) == numSamples;
    }

    /** Writes the header's sizes and closes the file. */
    bool finish() { return sndfile == nullptr || sf_close (std::exchange (sndfile, nullptr)) == 0; }

    juce::int64 clippedSamples() const { return quantiser.clippedSamples(); }

private:
    static Encoder& self (void* user) { return *static_cast<Encoder*> (user); }

    SF_VIRTUAL_IO callbacks()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [] (void* user) -> sf_count_t { return self (user).end; };
        io.tell = [] (void* user) -> sf_count_t { return self (user).file.getPosition(); };
        io.read = [] (void*, sf_count_t, void*) -> sf_count_t { return 0; };
        io.seek = [] (sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& output = self (user);
            const auto base = whence == SEEK_CUR ? output.file.getPosition() : whence == SEEK_END ? output.end : 0;
            output.file.setPosition (base + offset);
            return output.file.getPosition();
        };
        io.write = [] (const void* data, sf_count_t count, void* user) -> sf_count_t
        {
            auto& output = self (user);

            // Reporting no bytes written makes libsndfile see a short write; the cause itself
            // stays with the partial file, whose error() the writer asks.
            if (! output.file.write (data, (size_t) count))
                return 0;

            // libsndfile goes back to rewrite the header, so the position alone is not the length.
            // After 1044 bytes, rewriting the first 44 leaves the position at 44 and the end at
            // 1044.
            output.end = std::max (output.end, output.file.getPosition());
            return count;
        };
        return io;
    }

    PartialFile& file;
    const int numChannels;
    const bool floatingPoint;
    SampleQuantiser quantiser;
    SNDFILE* sndfile = nullptr;
    // The furthest byte written, which serves as the file's length for the callbacks.
    juce::int64 end = 0;
    // This buffer and the one for floats are kept between blocks, so that blocks of equal size do
    // not allocate again.
    std::vector<int> integers;
    std::vector<float> floats;
};

AtomicAudioFileWriter::AtomicAudioFileWriter (std::unique_ptr<PartialFile> fileIn, std::unique_ptr<Encoder> encoderIn)
    : file (std::move (fileIn)), encoder (std::move (encoderIn))
{
}

// Defined here because Encoder is complete only in this file, and destroying a unique_ptr needs
// the complete type.
AtomicAudioFileWriter::~AtomicAudioFileWriter() = default;

// Creates the partial file first, then settles the container by the expected size, and opens the
// encoder last. The frame count serves only this choice of container; it does not bound what is
// written later.
std::variant<std::unique_ptr<AtomicAudioFileWriter>, FileError> AtomicAudioFileWriter::create (const juce::File& target,
                                                                                               const OutputFormat& format,
                                                                                               double sampleRate,
                                                                                               int numChannels,
                                                                                               SampleFormat sampleFormat,
                                                                                               juce::int64 frames,
                                                                                               bool dither)
{
    auto created = PartialFile::createBeside (target);

    if (auto* error = std::get_if<FileError> (&created))
        return *error;

    // RIFF and AIFF give their sizes in 32 bits; a larger WAV is written as RF64.
    const auto bytes = (juce::uint64) std::max ((juce::int64) 0, frames) * (juce::uint64) numChannels * (juce::uint64) (sampleFormat.bitsPerSample / 8);
    // Comes to 4293918719 bytes: stereo 24-bit audio at 48 kHz, 6 bytes a frame, reaches it after
    // about 4.1 hours. A negative frame count was taken as 0 above and stays below it.
    const auto largestBytes = (juce::uint64) 0xffffffffu - (1u << 20); // room for the header and metadata
    // A copy, so that the messages go on naming the format the caller chose.
    auto container = format;

    if (bytes > largestBytes && format.container == SF_FORMAT_WAV)
        container.container = SF_FORMAT_RF64;

    if (bytes > largestBytes && format.container == SF_FORMAT_AIFF)
        return FileError { "cannot write " + quoted (target) + ": an AIFF file holds at most 4 GB of audio, and this render makes "
                           + juce::String ((double) bytes / (double) (1u << 30), 1) + " GB; write it as .wav (RF64), .w64 or .caf" };

    // Declared before the encoder, so that an early return destroys the encoder first. Moving the
    // pointers later leaves both objects where they are, which keeps the encoder's reference
    // valid.
    auto file = std::move (std::get<std::unique_ptr<PartialFile>> (created));
    auto encoder = std::make_unique<Encoder> (*file, numChannels, sampleFormat, dither);

    // An error of the partial file comes first, because a failed write of the header also looks
    // like a refusal by libsndfile.
    if (! encoder->open (container, sampleRate, sampleFormat))
        return file->error().value_or (FileError { "cannot write " + quoted (target) + ": the " + juce::String (format.name) + " writer refused "
                                                   + juce::String (numChannels) + " channels of " + sampleFormat.describe() + " at "
                                                   + juce::String (sampleRate) + " Hz"
                                                   + (encoder->refusal.isNotEmpty() ? " (" + encoder->refusal + ")" : juce::String()) });

    return std::unique_ptr<AtomicAudioFileWriter> (new AtomicAudioFileWriter (std::move (file), std::move (encoder)));
}

// Needs the open handle, which is null once finish() has run.
juce::StringArray AtomicAudioFileWriter::copyMetadata (const FileMetadata& metadata)
{
    return metadata.writeTo (encoder->handle());
}

bool AtomicAudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    // The partial file is asked as well, so an error it has recorded fails the block even if
    // libsndfile took all the frames.
    return encoder->write (buffer, startSample, numSamples) && ! file->error().has_value();
}

std::optional<FileError> AtomicAudioFileWriter::error() const
{
    return file->error();
}

juce::int64 AtomicAudioFileWriter::clippedSamples() const
{
    return encoder->clippedSamples();
}

std::optional<FileError> AtomicAudioFileWriter::finish()
{
    // Closing comes first because it writes the header's final sizes, and those writes can fail
    // too; only then is the partial file's error conclusive. The encoder's part may run twice, as
    // a closed encoder reports success.
    if (! encoder->finish() || error().has_value())
        return error().value_or (FileError { "cannot write " + quoted (file->getTarget()) });

    return file->finish();
}

const juce::File& AtomicAudioFileWriter::partialFile() const
{
    return file->getPath();
}

// Finishes first, so that a file whose closing failed is never committed.
std::optional<FileError> AtomicAudioFileWriter::commit()
{
    if (auto error = finish())
        return error;

    return file->commit();
}

// Meant for use before the rendering starts: beyond the folder checks, it tries to create a
// partial file as a real write would, and passes on the error if that fails.
std::optional<FileError> checkWritable (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        return FileError { "cannot write " + quoted (file) + ": it is a folder" };

    if (! folder.isDirectory())
        return FileError { "cannot write " + quoted (file) + ": no folder " + quoted (folder) };

    if (const auto created = PartialFile::createBeside (file); std::holds_alternative<FileError> (created))
        return std::get<FileError> (created);

    return std::nullopt;
}

// Compares the device and inode numbers rather than the paths, so that a symbolic link, a hard
// link or another spelling of the input's path is recognised too.
std::optional<FileError> checkNotTheInput (const juce::File& input, const juce::File& output)
{
    struct stat inputStatus {}, outputStatus {};

    // An output that does not exist yet cannot be the input, so a failed stat is no error here.
    if (stat (input.getFullPathName().toRawUTF8(), &inputStatus) != 0 || stat (output.getFullPathName().toRawUTF8(), &outputStatus) != 0)
        return std::nullopt;

    if (inputStatus.st_dev != outputStatus.st_dev || inputStatus.st_ino != outputStatus.st_ino)
        return std::nullopt;

    return FileError { "cannot write " + quoted (output) + ": it is the input file " + quoted (input) + "; give another name" };
}
} // namespace corvane::render
