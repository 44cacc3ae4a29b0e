#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace corvane::render
{
/** Why a WAV file cannot be read, as the end of a sentence: samples that are neither integer PCM
    nor floating point (named: "µ-law", "A-law", ...), no data chunk, or a data chunk before the
    format chunk. Nothing for a readable WAV file and for any other file. */
std::optional<juce::String> unreadableWavLayout (const juce::File& file);

struct SamplesPresent
{
    juce::int64 count = 0;
    std::optional<juce::Range<juce::int64>> damaged; // frames that do not decode, with frames after them that do
};

/** How many of the sample frames that the reader's header promises the file really holds: for
    WAV and AIFF from where the sample data starts and the file's size, for FLAC by decoding,
    which also finds damaged frames. */
SamplesPresent samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader);
} // namespace corvane::render
