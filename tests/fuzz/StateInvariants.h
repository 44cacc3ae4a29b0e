#pragma once

#include "CorvaneCompactProcessor.h"

namespace corvane::test
{
/** Restores a state block into a processor that holds known settings, and checks what must hold
    after any block at all: every parameter finite, inside its range and on its step grid; saving,
    restoring and saving again gives the same bytes; and a block in the plug-in's own form, whose
    every named value is a plain number on its parameter's range and grid, restores exactly those
    values and leaves the other parameters as they were. Returns what failed, or an empty string. */
juce::String checkStateRestore (CorvaneAudioProcessor& processor, const void* data, size_t size);
} // namespace corvane::test
