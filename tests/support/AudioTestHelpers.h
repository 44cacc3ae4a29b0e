#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>
#include <vector>

namespace corvane::testing
{
inline const std::vector<double> allSampleRates { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 };

/** A signal with the traits of music: a chord with slow vibrato and swells, a bass line with a
    plucked envelope, a little noise, and different content in each channel. Peaks near level. */
inline juce::AudioBuffer<float> musicLikeSignal (int numChannels, int numSamples, double sampleRate, float level = 0.5f)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    juce::Random random (42);

    for (int c = 0; c < numChannels; ++c)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            const double vibrato = 1.0 + 0.003 * std::sin (twoPi * 5.5 * t);
            const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.7 * t + c);
            const double chord = std::sin (twoPi * 220.0 * vibrato * t) + 0.7 * std::sin (twoPi * (329.6 + 2.0 * c) * t)
                                 + 0.4 * std::sin (twoPi * 1318.5 * t + c) + 0.15 * std::sin (twoPi * 4186.0 * vibrato * t);
            const double pluck = std::exp (-8.0 * std::fmod (t, 0.25));
            const double bass = std::sin (twoPi * 55.0 * t) * pluck;
            const double noise = random.nextDouble() - 0.5;
            signal.setSample (c, i, (float) (level * (0.22 * swell * chord + 0.35 * bass + 0.02 * noise)));
        }
    }

    return signal;
}

inline juce::AudioBuffer<float> sineSignal (int numChannels, int numSamples, double frequency, double sampleRate, float amplitude)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (c, i, (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate)));

    return signal;
}

inline juce::AudioBuffer<float> noiseSignal (int numChannels, int numSamples, float amplitude, int seed = 7)
{
    juce::AudioBuffer<float> signal (numChannels, numSamples);
    juce::Random random (seed);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return signal;
}

/** A sample of a channel of the signal delayed by the given number of samples (zero before it starts). */
inline float delayedSample (const juce::AudioBuffer<float>& signal, int channel, int index, int delay)
{
    return index >= delay ? signal.getSample (channel, index - delay) : 0.0f;
}

/** Runs a copy of the input through a block callback, in blocks whose sizes cycle through the list. */
inline juce::AudioBuffer<float> processInBlocks (const juce::AudioBuffer<float>& input,
                                                 const std::vector<int>& blockSizes,
                                                 const std::function<void (juce::AudioBuffer<float>&, int start)>& processBlock)
{
    juce::AudioBuffer<float> output (input);
    size_t next = 0;

    for (int start = 0; start < output.getNumSamples();)
    {
        const int length = std::min (blockSizes[next++ % blockSizes.size()], output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processBlock (block, start);
        start += length;
    }

    return output;
}

/** Positions of the rising zero crossings of a channel, interpolated linearly between samples. */
inline std::vector<double> risingZeroCrossings (const juce::AudioBuffer<float>& signal, int channel, int from, int to)
{
    std::vector<double> crossings;

    for (int i = std::max (from, 1); i < to; ++i)
    {
        const float before = signal.getSample (channel, i - 1);
        const float after = signal.getSample (channel, i);

        if (before < 0.0f && after >= 0.0f)
            crossings.push_back (i - 1 + before / (double) (before - after));
    }

    return crossings;
}

/** The number of samples whose values differ between two buffers of the same shape. */
inline int countDifferences (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    int differences = 0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differences += juce::exactlyEqual (a.getSample (c, i), b.getSample (c, i)) ? 0 : 1;

    return differences;
}

/** Energy of the difference relative to the energy of the reference, in decibels. */
inline double differenceLevel (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& reference)
{
    double difference = 0.0, energy = 0.0;

    for (int c = 0; c < reference.getNumChannels(); ++c)
    {
        for (int i = 0; i < reference.getNumSamples(); ++i)
        {
            const double r = reference.getSample (c, i);
            difference += juce::square (output.getSample (c, i) - r);
            energy += r * r;
        }
    }

    return 10.0 * std::log10 (std::max (difference, 1.0e-300) / energy);
}
} // namespace corvane::testing
