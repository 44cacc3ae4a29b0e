#include "AudioFiles.h"

#include "InputFileChecks.h"
#include "PartialFile.h"
#include "SampleRateRange.h"
#include "WavFileWriter.h"

#include <sys/stat.h>

namespace corvane::render
{
namespace
{
juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}

// A whole number of hertz in plain digits (a WAV's rate always is), any other rate as it reads.
juce::String hertz (double rate)
{
    const auto whole = std::abs (rate) < 1.0e15 && juce::exactlyEqual (rate, std::round (rate));
    return (whole ? juce::String ((juce::int64) rate) : juce::String (rate)) + " Hz";
}

juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

/** Hands a framework writer a stream that it may delete without closing the file beneath. */
class StreamForwarder final : public juce::OutputStream
{
public:
    explicit StreamForwarder (juce::OutputStream& targetIn) : target (targetIn) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};

/** A file's stream that notices a read coming up short before the length the file had when it
    was opened. After a short read it is exhausted until it moves elsewhere: a reader that reads on
    while the stream is not exhausted (the FLAC decoder) stops, whatever the cause. */
class ShrinkWatchingStream final : public juce::InputStream
{
public:
    ShrinkWatchingStream (std::unique_ptr<juce::InputStream> sourceIn, std::shared_ptr<std::atomic<bool>> shrankIn)
        : source (std::move (sourceIn)), shrank (std::move (shrankIn)), lengthAtOpen (source->getTotalLength())
    {
    }

    juce::int64 getTotalLength() override { return lengthAtOpen; }
    bool isExhausted() override { return readCameUpShort || source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }

    bool setPosition (juce::int64 position) override
    {
        readCameUpShort = false;
        return source->setPosition (position);
    }

    int read (void* destination, int maximumBytes) override
    {
        const auto bytesRead = source->read (destination, maximumBytes);
        readCameUpShort = bytesRead < maximumBytes;

        if (readCameUpShort && source->getPosition() < lengthAtOpen)
            shrank->store (true);

        return bytesRead;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::shared_ptr<std::atomic<bool>> shrank;
    const juce::int64 lengthAtOpen;
    bool readCameUpShort = false;
};
} // namespace

InputFileReader::InputFileReader (std::unique_ptr<juce::AudioFormatReader> sourceIn, std::shared_ptr<const std::atomic<bool>> shrankIn)
    : AudioFormatReader (nullptr, sourceIn->getFormatName()), source (std::move (sourceIn)), shrank (std::move (shrankIn))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
}

bool InputFileReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                   juce::int64 startSampleInFile, int numSamples)
{
    return source->readSamples (destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples) && ! shrankWhileRead();
}

AudioFileFormats::AudioFileFormats()
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

std::variant<std::unique_ptr<InputFileReader>, FileError> AudioFileFormats::openInput (const juce::File& file, juce::String* shortfall)
{
    if (file.isDirectory())
        return FileError { "cannot read " + quoted (file) + ": it is a folder" };

    if (! file.existsAsFile())
        return FileError { "cannot read " + quoted (file) + ": no such file" };

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return FileError { "cannot read " + quoted (file) + ": permission denied" };

    if (const auto problem = unreadableLayout (file))
        return FileError { "cannot read " + quoted (file) + ": " + *problem };

    const auto shrank = std::make_shared<std::atomic<bool>> (false);
    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (std::make_unique<ShrinkWatchingStream> (std::move (stream), shrank)));

    if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0)
        return FileError { "cannot read " + quoted (file) + ": not a WAV, AIFF or FLAC file" };

    if (reader->numChannels > 2)
        return FileError { "cannot render " + quoted (file) + ": it has " + juce::String (reader->numChannels)
                           + " channels, and only mono and stereo files can be rendered" };

    if (! isSupportedSampleRate (reader->sampleRate))
        return FileError { "cannot render " + quoted (file) + ": its sample rate of " + hertz (reader->sampleRate) + " is outside the "
                           + juce::String (lowestSupportedSampleRate, 0) + " to " + hertz (highestSupportedSampleRate) + " that Corvane runs at" };

    const auto found = samplesPresent (file, *reader);
    const auto present = found.count, promised = found.promised;

    // Read past, damaged frames would shift all that follows them in time.
    if (found.damaged.has_value())
        return FileError { "cannot read " + quoted (file) + ": its frames from " + seconds (found.damaged->getStart(), reader->sampleRate)
                           + " to " + seconds (found.damaged->getEnd(), reader->sampleRate)
                           + " are damaged, and reading past them would shift the rest in time; 'flac -d -F' decodes it with silence in their place" };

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

    if (present < reader->lengthInSamples)
        reader = std::make_unique<juce::AudioSubsectionReader> (reader.release(), 0, present, true);

    return std::make_unique<InputFileReader> (std::move (reader), shrank);
}

juce::AudioFormat* AudioFileFormats::formatForOutput (const juce::File& file)
{
    return file.getFileExtension().isEmpty() ? nullptr : manager.findFormatForFileExtension (file.getFileExtension());
}

int AudioFileFormats::bitDepthFor (juce::AudioFormat& format, int inputBitDepth)
{
    const auto depths = format.getPossibleBitDepths();
    return depths.contains (inputBitDepth) ? inputBitDepth : depths.getLast();
}

SampleFormat AudioFileFormats::sampleFormatFor (juce::AudioFormat& format, const juce::AudioFormatReader& input)
{
    const auto isWav = dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr;

    if (input.usesFloatingPointData)
        return isWav ? SampleFormat { 32, true } : SampleFormat { format.getPossibleBitDepths().getLast() };

    return { bitDepthFor (format, (int) input.bitsPerSample) };
}

class AtomicAudioFileWriter::Encoder
{
public:
    virtual ~Encoder() = default;
    virtual bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) = 0;
    virtual bool finish() = 0;
    virtual juce::int64 clippedSamples() const = 0;
};

class AtomicAudioFileWriter::WavEncoder final : public Encoder
{
public:
    WavEncoder (juce::OutputStream& output, double sampleRate, int numChannels, SampleFormat format, bool dither)
        : wav (output, sampleRate, numChannels, format, dither)
    {
    }

    bool start() { return wav.start(); }
    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override { return wav.write (buffer, startSample, numSamples); }
    bool finish() override { return wav.finish(); }
    juce::int64 clippedSamples() const override { return wav.clippedSamples(); }

private:
    WavFileWriter wav;
};

/** Feeds a framework writer (AIFF, FLAC) integers converted exactly, never its own conversion. */
class AtomicAudioFileWriter::FrameworkEncoder final : public Encoder
{
public:
    FrameworkEncoder (std::unique_ptr<juce::AudioFormatWriter> writerIn, int numChannels, int bitsPerSample, bool dither)
        : writer (std::move (writerIn)), quantiser (bitsPerSample, dither), samples ((size_t) numChannels)
    {
    }

    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples) override
    {
        const int* channels[3] = {};

        for (size_t channel = 0; channel < samples.size(); ++channel)
        {
            samples[channel].resize ((size_t) numSamples);

            for (int i = 0; i < numSamples; ++i)
                samples[channel][(size_t) i] = quantiser.toLeftJustified (buffer.getSample ((int) channel, startSample + i));

            channels[channel] = samples[channel].data();
        }

        return writer->write (channels, numSamples);
    }

    bool finish() override
    {
        writer.reset(); // writes the header
        return true;
    }

    juce::int64 clippedSamples() const override { return quantiser.clippedSamples(); }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    SampleQuantiser quantiser;
    std::vector<std::vector<int>> samples;
};

AtomicAudioFileWriter::AtomicAudioFileWriter (std::unique_ptr<PartialFile> fileIn, std::unique_ptr<Encoder> encoderIn)
    : file (std::move (fileIn)), encoder (std::move (encoderIn))
{
}

AtomicAudioFileWriter::~AtomicAudioFileWriter() = default;

std::variant<std::unique_ptr<AtomicAudioFileWriter>, FileError> AtomicAudioFileWriter::create (const juce::File& target,
                                                                                               juce::AudioFormat& format,
                                                                                               double sampleRate,
                                                                                               int numChannels,
                                                                                               SampleFormat sampleFormat,
                                                                                               bool dither)
{
    auto created = PartialFile::createBeside (target);

    if (auto* error = std::get_if<FileError> (&created))
        return *error;

    auto file = std::move (std::get<std::unique_ptr<PartialFile>> (created));
    const auto refused = FileError { "cannot write " + quoted (target) + ": the " + format.getFormatName() + " writer refused "
                                     + juce::String (numChannels) + " channels at " + juce::String (sampleFormat.bitsPerSample) + " bits" };
    std::unique_ptr<Encoder> encoder;

    if (dynamic_cast<juce::WavAudioFormat*> (&format) != nullptr)
    {
        if (numChannels < 1 || numChannels > 2 || (sampleFormat.floatingPoint ? sampleFormat.bitsPerSample != 32 : ! format.getPossibleBitDepths().contains (sampleFormat.bitsPerSample)))
            return refused;

        auto wav = std::make_unique<WavEncoder> (*file, sampleRate, numChannels, sampleFormat, dither);

        if (! wav->start())
            return file->error().value_or (refused);

        encoder = std::move (wav);
    }
    else
    {
        std::unique_ptr<juce::AudioFormatWriter> writer;

        if (! sampleFormat.floatingPoint && numChannels <= 2)
            writer.reset (format.createWriterFor (new StreamForwarder (*file), sampleRate, (unsigned int) numChannels, sampleFormat.bitsPerSample, {}, 0));

        if (writer == nullptr)
            return refused;

        encoder = std::make_unique<FrameworkEncoder> (std::move (writer), numChannels, sampleFormat.bitsPerSample, dither);
    }

    return std::unique_ptr<AtomicAudioFileWriter> (new AtomicAudioFileWriter (std::move (file), std::move (encoder)));
}

bool AtomicAudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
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

std::optional<FileError> AtomicAudioFileWriter::commit()
{
    if (! encoder->finish() || error().has_value())
        return error().value_or (FileError { "cannot write " + quoted (file->getTarget()) });

    return file->commit();
}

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

std::optional<FileError> checkNotTheInput (const juce::File& input, const juce::File& output)
{
    struct stat inputStatus {}, outputStatus {};

    if (stat (input.getFullPathName().toRawUTF8(), &inputStatus) != 0 || stat (output.getFullPathName().toRawUTF8(), &outputStatus) != 0)
        return std::nullopt;

    if (inputStatus.st_dev != outputStatus.st_dev || inputStatus.st_ino != outputStatus.st_ino)
        return std::nullopt;

    return FileError { "cannot write " + quoted (output) + ": it is the input file " + quoted (input) + "; give another name" };
}
} // namespace corvane::render
