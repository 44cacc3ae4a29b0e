/*
 * Writes a header with zeros for its sizes, appends interleaved little-endian samples, then goes
 * back and fills the sizes in. The calls have to come in the order start(), write() as often as
 * needed, finish(), because start() records the positions that finish() returns to. The stream
 * must be seekable and begin at position 0. After finish() it stands inside the header, so nothing
 * may be appended.
 */
#include "WavFileWriter.h"

#include <cstring>

namespace corvane::render
{
namespace
{
constexpr int formatPcm = 1;
constexpr int formatIeeeFloat = 3;
// In an RF64 file this value in a 32-bit size field sends the reader to the ds64 chunk.
constexpr juce::uint32 largestSize = 0xffffffffu;
// Three 64-bit sizes and a 32-bit table length: 3 * 8 + 4 bytes.
constexpr int ds64Size = 28;
} // namespace

WavFileWriter::WavFileWriter (juce::OutputStream& outputIn, double sampleRateIn, int numChannelsIn, SampleFormat formatIn, bool dither)
    : output (outputIn),
      sampleRate (sampleRateIn),
      numChannels (numChannelsIn),
      format (formatIn),
      bytesPerSample (formatIn.bitsPerSample / 8),
      quantiser (formatIn.bitsPerSample, dither && ! formatIn.floatingPoint)
{
}

bool WavFileWriter::start()
{
    const auto blockAlign = numChannels * bytesPerSample;

    output.write ("RIFF", 4);
    output.writeInt (0);
    output.write ("WAVE", 4);

    output.write ("JUNK", 4); // becomes the ds64 chunk of an RF64 file
    output.writeInt (ds64Size);
    // Points behind the chunk's name and size, which is why finish() steps back 8 bytes to rename
    // it.
    junkPosition = output.getPosition();
    output.writeRepeatedByte (0, ds64Size);

    output.write ("fmt ", 4);
    output.writeInt (format.floatingPoint ? 18 : 16);
    output.writeShort ((short) (format.floatingPoint ? formatIeeeFloat : formatPcm));
    output.writeShort ((short) numChannels);
    output.writeInt ((int) std::lround (sampleRate));
    output.writeInt ((int) std::lround (sampleRate) * blockAlign);
    output.writeShort ((short) blockAlign);
    output.writeShort ((short) format.bitsPerSample);

    if (format.floatingPoint)
    {
        output.writeShort (0); // no further format fields

        output.write ("fact", 4);
        output.writeInt (4);
        // Stays at -1 for integer formats, which tells finish() that there is no fact chunk.
        factPosition = output.getPosition();
        output.writeInt (0);
    }

    output.write ("data", 4);
    dataSizePosition = output.getPosition();
    return output.writeInt (0);
}

void WavFileWriter::encode (float sample, char* destination)
{
    if (format.floatingPoint)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &sample, sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (destination, &bits, sizeof (bits));
        return;
    }

    const auto value = (juce::uint32) quantiser.toLeftJustified (sample);

    if (bytesPerSample == 1)
    {
        destination[0] = (char) ((value >> 24) ^ 0x80u); // 8-bit WAV is unsigned
        return;
    }

    // Takes the used bytes from the top of the word, lowest first: at 24 bits, 0x12345600 is
    // shifted by 8, 16 and 24 and stored as 56 34 12.
    for (int i = 0; i < bytesPerSample; ++i)
        destination[i] = (char) (value >> (8 * (4 - bytesPerSample + i)));
}

bool WavFileWriter::write (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    const auto numBytes = (size_t) numSamples * (size_t) (numChannels * bytesPerSample);
    frames.resize (numBytes);
    auto* destination = frames.data();

    for (int i = 0; i < numSamples; ++i)
        for (int channel = 0; channel < numChannels; ++channel, destination += bytesPerSample)
            encode (buffer.getSample (channel, startSample + i), destination);

    dataBytes += numBytes;
    return output.write (frames.data(), numBytes);
}

bool WavFileWriter::finish()
{
    // Chunks are padded to an even length. The pad byte counts towards the RIFF size but not the
    // data size: three 8-bit mono samples give 3 data bytes and a RIFF size of 76.
    if ((dataBytes & 1) != 0)
        output.writeByte (0);

    const auto riffBytes = (juce::uint64) output.getPosition() - 8;
    const auto frameCount = dataBytes / (juce::uint64) (numChannels * bytesPerSample);
    // The RIFF size is larger than the data size and the frame count, so this one test covers the
    // three fields.
    const auto isRf64 = riffBytes > largestSize;

    if (isRf64)
    {
        output.setPosition (0);
        output.write ("RF64", 4);
        output.setPosition (junkPosition - 8);
        output.write ("ds64", 4);
        output.setPosition (junkPosition);
        output.writeInt64 ((juce::int64) riffBytes);
        output.writeInt64 ((juce::int64) dataBytes);
        output.writeInt64 ((juce::int64) frameCount);
        output.writeInt (0); // no table of other chunks' sizes
    }

    output.setPosition (4);
    output.writeInt ((int) (isRf64 ? largestSize : (juce::uint32) riffBytes));

    if (factPosition >= 0)
    {
        output.setPosition (factPosition);
        output.writeInt ((int) (isRf64 ? largestSize : (juce::uint32) frameCount));
    }

    output.setPosition (dataSizePosition);
    return output.writeInt ((int) (isRf64 ? largestSize : (juce::uint32) dataBytes));
}
} // namespace corvane::render
