#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace corvane::render
{
/** Why a WAV or AIFF file cannot be read, as the end of a sentence: samples that are neither
    integer PCM of 8 to 32 bits nor 32-bit floating point (their encoding named: "µ-law", "64-bit
    floating point", ...), or a WAV without a data chunk or with it before the format chunk.
    Nothing for a readable file and for any other file. */
std::optional<juce::String> unreadableLayout (const juce::File& file);

struct SamplesPresent
{
    juce::int64 count = 0;    // sample frames the file holds, up to those its header promises
    juce::int64 promised = 0; // those its header promises
    bool streamed = false;    // a WAV written as a stream, whose header gives no length
    std::optional<juce::Range<juce::int64>> damaged; // FLAC frames that do not decode, with frames after them that do
};

/** How many of the sample frames that the file's header promises it really holds: for WAV and
    AIFF from where the sample data starts and the file's size, for FLAC by decoding, which also
    finds damaged frames. */
SamplesPresent samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader);
} // namespace corvane::render
