#pragma once

#include "AudioFiles.h"
#include "SampleQuantiser.h"

namespace corvane::render
{
/** Writes a WAV file: integer PCM of 8 to 32 bits (exactly converted, see SampleQuantiser) or
    32-bit floating point, the latter with the format chunk's extension size and the fact chunk
    that readers expect of a non-PCM WAV. The sizes in the header are filled in by finish(); a file
    that outgrows the 32-bit sizes becomes RF64, its 64-bit sizes in the space a JUNK chunk kept. */
class WavFileWriter
{
public:
    WavFileWriter (juce::OutputStream& output, double sampleRate, int numChannels, SampleFormat format, bool dither);

    /** Writes the header; false if the stream failed. */
    bool start();

    /** Appends numSamples frames from startSample; false if the stream failed. */
    bool write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** Writes the header's sizes. */
    bool finish();

    /** How many integer samples were clipped to full scale (none in floating point). */
    juce::int64 clippedSamples() const { return quantiser.clippedSamples(); }

private:
    void encode (float sample, char* destination);

    juce::OutputStream& output;
    const double sampleRate;
    const int numChannels;
    const SampleFormat format;
    const int bytesPerSample;
    SampleQuantiser quantiser;
    std::vector<char> frames;
    juce::int64 junkPosition = 0, factPosition = -1, dataSizePosition = 0;
    juce::uint64 dataBytes = 0;
};
} // namespace corvane::render
