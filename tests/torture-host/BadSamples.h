#pragma once

#include "Randomness.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvane::torture
{
/** Spoils some samples of a signal block, as a faulty plug-in upstream or a broken file does:
    NaN, infinities, huge values (1e30) and subnormals, single samples or a whole block. Returns
    the index of the last non-finite sample it put in, or -1 when it put in none. */
int injectBadSamples (juce::AudioBuffer<float>& block, int numChannels, int numSamples, Randomness& random) noexcept;

/** The input a clean render gets: the source's samples with every non-finite one zeroed. */
void copyWithNonFiniteZeroed (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& destination,
                              int numChannels, int numSamples) noexcept;
} // namespace corvane::torture
