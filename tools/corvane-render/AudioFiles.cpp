#include "AudioFiles.h"

namespace corvane::render
{
namespace
{
juce::String quoted (const juce::File& file)
{
    return "'" + file.getFullPathName() + "'";
}
} // namespace

AudioFileFormats::AudioFileFormats()
{
    manager.registerFormat (new juce::WavAudioFormat(), true);
    manager.registerFormat (new juce::AiffAudioFormat(), false);
    manager.registerFormat (new juce::FlacAudioFormat(), false);
}

std::variant<std::unique_ptr<juce::AudioFormatReader>, FileError> AudioFileFormats::openInput (const juce::File& file)
{
    if (file.isDirectory())
        return FileError { "cannot read " + quoted (file) + ": it is a folder" };

    if (! file.existsAsFile())
        return FileError { "cannot read " + quoted (file) + ": no such file" };

    auto stream = file.createInputStream();

    if (stream == nullptr)
        return FileError { "cannot read " + quoted (file) + ": permission denied" };

    std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (std::move (stream)));

    if (reader == nullptr || reader->numChannels == 0 || reader->sampleRate <= 0.0)
        return FileError { "cannot read " + quoted (file) + ": not a WAV, AIFF or FLAC file" };

    if (reader->numChannels > 2)
        return FileError { "cannot render " + quoted (file) + ": it has " + juce::String (reader->numChannels)
                           + " channels, and only mono and stereo files can be rendered" };

    return reader;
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

AtomicAudioFileWriter::AtomicAudioFileWriter (const juce::File& target)
    : temporary (target)
{
}

std::variant<std::unique_ptr<AtomicAudioFileWriter>, FileError> AtomicAudioFileWriter::create (const juce::File& target,
                                                                                               juce::AudioFormat& format,
                                                                                               double sampleRate,
                                                                                               int numChannels,
                                                                                               int bitsPerSample)
{
    std::unique_ptr<AtomicAudioFileWriter> result (new AtomicAudioFileWriter (target));
    auto stream = result->temporary.getFile().createOutputStream();

    if (stream == nullptr)
        return FileError { "cannot write " + quoted (target) };

    result->writer.reset (format.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bitsPerSample, {}, 0));

    if (result->writer == nullptr)
        return FileError { "cannot write " + quoted (target) + ": the " + format.getFormatName() + " writer refused "
                           + juce::String (numChannels) + " channels at " + juce::String (bitsPerSample) + " bits" };

    stream.release(); // the writer owns it now
    return result;
}

bool AtomicAudioFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    return writer->writeFromAudioSampleBuffer (buffer, startSample, numSamples);
}

std::optional<FileError> AtomicAudioFileWriter::commit()
{
    writer.reset(); // finishes the file's header

    if (! temporary.overwriteTargetFileWithTemporary())
        return FileError { "cannot write " + quoted (temporary.getTargetFile()) };

    return std::nullopt;
}

std::optional<FileError> checkWritable (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    if (file.isDirectory())
        return FileError { "cannot write " + quoted (file) + ": it is a folder" };

    if (! folder.isDirectory())
        return FileError { "cannot write " + quoted (file) + ": no folder " + quoted (folder) };

    const juce::TemporaryFile probe (file);

    if (! probe.getFile().create())
        return FileError { "cannot write " + quoted (file) + ": the folder is not writable" };

    return std::nullopt;
}
} // namespace corvane::render
