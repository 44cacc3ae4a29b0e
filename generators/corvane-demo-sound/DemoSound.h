#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvane::demo
{
/** A short stereo demo, the same in both channels so that the detune's widening stands out:
    a held A major chord of soft additive tones, then a phrase of plucked strings. */
juce::AudioBuffer<float> makeDemoSound (double sampleRate);
} // namespace corvane::demo
