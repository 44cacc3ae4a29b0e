#pragma once

#include "AudioFiles.h"

#include <optional>

namespace corvane::render
{
struct SamplesPresent
{
    juce::int64 count = 0;    // sample frames the file holds, up to those its header promises
    juce::int64 promised = 0; // those its header promises
    bool streamed = false;    // a WAV written as a stream, whose header gives no length
    std::optional<juce::Range<juce::int64>> damaged; // FLAC frames that do not decode, with frames after them that do
};

/** How many of the sample frames that the file's header promises it really holds: for WAV, RF64
    and AIFF of uncompressed samples from where the sample data starts and the file's size, for
    FLAC by decoding (libFLAC also finds damaged frames), for MPEG by decoding; for other files what
    libsndfile finds. */
SamplesPresent samplesPresent (const juce::File& file, const InputFileReader& reader);
} // namespace corvane::render
