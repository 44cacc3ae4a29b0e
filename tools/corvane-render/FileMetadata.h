#pragma once

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <optional>

namespace corvane::render
{
/** The metadata that libsndfile reads from an audio file and writes to one: its strings (WAV
    INFO, AIFF NAME, AUTH, (c) and ANNO, FLAC, Ogg and CAF tags...), the broadcast (bext) chunk with
    its time reference, cue points, the instrument (sampler) chunk and the cart chunk. */
class FileMetadata
{
public:
    static FileMetadata readFrom (SNDFILE* file);

    /** Writes it into a file opened for writing, before any audio, as libsndfile needs: the names
        of the parts that the file's format cannot hold (and are dropped), as "the cue points". */
    juce::StringArray writeTo (SNDFILE* file) const;

    /** The parts dropped, as a list in a sentence: "the title tag, the cue points and the cart chunk". */
    static juce::String describe (const juce::StringArray& dropped);

private:
    std::vector<std::pair<int, std::string>> strings;
    std::optional<std::vector<char>> broadcast, cart;
    std::shared_ptr<const SF_CUES> cues;
    std::optional<SF_INSTRUMENT> instrument;
};
} // namespace corvane::render
