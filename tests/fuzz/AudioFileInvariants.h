#pragma once

#include <juce_core/juce_core.h>

namespace corvane::test
{
/** Opens a file as corvane-render opens its input, reads every frame in the renderer's blocks,
    and returns what broke of what the reading promises, or an empty string: a refusal says why;
    an opened file is mono or stereo at a supported rate, reads to the length it was opened with
    unless it shrank, and every sample it gives is one that the plug-in takes as given or as
    silence, finite either way. */
juce::String checkAudioFileRead (const juce::File& file);

/** Writes the bytes to a file in a folder of this process's own, runs checkAudioFileRead on it
    and removes them. */
juce::String checkAudioFileBytes (const void* data, std::size_t size);
} // namespace corvane::test
