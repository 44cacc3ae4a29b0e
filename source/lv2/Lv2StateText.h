#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace corvane::lv2
{
/** The saved-state block as the text that the state extension and the presets hold: the
    framework's base64 form, "SIZE." followed by six bits a character. */
juce::String stateTextFor (const juce::MemoryBlock& block);

/** The block that a state text holds, or nothing when the text is not of that form: a size
    that is no plain number or promises more bytes than the characters carry, or a character
    outside the alphabet; or when it is longer than the text of the largest block a restore
    reads, which is refused before it is decoded. The text ends at its first zero byte or after
    size bytes. */
std::optional<juce::MemoryBlock> stateBlockFrom (const char* text, size_t size);
} // namespace corvane::lv2
