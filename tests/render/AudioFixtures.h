/*
 * Makes test signals and carries them into and out of encoded audio, so that render tests can
 * compare sound sample by sample. The signals are plain float buffers that depend on their
 * arguments alone, so equal arguments give equal samples. From there a buffer either becomes a WAV
 * in memory with a reader on it, or goes to disk in a format chosen by extension and comes back
 * through a reader.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace corvane::test
{
// The same sine on each channel, starting at phase zero.
inline juce::AudioBuffer<float> sine (int numChannels, double sampleRate, double seconds, double hz, float amplitude = 0.5f)
{
    // Rounded, because truncating a product that lands just below a whole number would lose a
    // sample.
    juce::AudioBuffer<float> buffer (numChannels, (int) std::lround (seconds * sampleRate));

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            buffer.setSample (channel, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));

    return buffer;
}

/** Independent white noise on each channel, from a fixed seed. */
inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude = 0.5f)
{
    juce::Random random (1234);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    // One generator fills the channels in turn, so a different length also changes what the second
    // channel holds.
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (channel, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

/** A reader of the buffer, encoded as a 32-bit floating-point WAV in memory. */
inline std::unique_ptr<juce::AudioFormatReader> memoryReader (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::MemoryBlock bytes;
    {
        // The inner scope destroys the writer, and the stream it owns, before bytes is read; until
        // then the header and the block's size may not be final.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), sampleRate,
                                                                              (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    // The input stream keeps its own copy of the data, since bytes ends with this function while
    // the reader lives on.
    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, true), true));
}

/** Writes the buffer as a file in the format that the file's extension names. */
inline void writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    // JUCE opens an existing file for appending, so an old file has to go first.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (file.createOutputStream().release(), sampleRate,
                                                                              (unsigned int) buffer.getNumChannels(), bitsPerSample, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

// Null when none of the basic formats can read the file.
inline std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}
} // namespace corvane::test
