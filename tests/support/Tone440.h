#pragma once

// A 440 Hz tone through the detune at 48 kHz, as the tests of hosts' renders measure it.

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>

namespace corvane::test
{
constexpr double toneRate = 48000.0;

/** The frequency of a channel's strongest line within 20 Hz of 440 Hz from two seconds in (past
    the first crossfade of the detune's taps): the peak of the Hann-windowed spectrum, to a
    thousandth of a hertz. */
inline double toneFrequency (const juce::AudioBuffer<float>& samples, int channel = 0)
{
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    const int start = (int) (2.0 * toneRate);
    const int length = samples.getNumSamples() - start;

    if (length < (int) toneRate)
        return 0.0;

    std::vector<double> windowed ((size_t) length);
    for (int i = 0; i < length; ++i)
        windowed[(size_t) i] = samples.getSample (channel, start + i) * (0.5 - 0.5 * std::cos (twoPi * i / (length - 1)));

    const auto magnitude = [&windowed] (double hz)
    {
        const auto step = std::polar (1.0, -twoPi * hz / toneRate);
        std::complex<double> sum = 0.0, rotation = 1.0;

        for (const auto sample : windowed)
        {
            sum += sample * rotation;
            rotation *= step;
        }

        return std::abs (sum);
    };

    auto best = 420.0, bestMagnitude = magnitude (best);
    for (auto hz = 420.1; hz <= 460.0; hz += 0.1)
        if (const auto m = magnitude (hz); m > bestMagnitude)
            std::tie (best, bestMagnitude) = std::pair { hz, m };

    // Ternary search of the peak between the grid's neighbours of the best point.
    auto low = best - 0.1, high = best + 0.1;
    while (high - low > 1.0e-3)
    {
        const auto a = low + (high - low) / 3.0, b = high - (high - low) / 3.0;

        if (magnitude (a) < magnitude (b))
            low = a;
        else
            high = b;
    }

    return 0.5 * (low + high);
}

inline double centsFrom440 (const juce::AudioBuffer<float>& samples, int channel = 0)
{
    return 1200.0 * std::log2 (toneFrequency (samples, channel) / 440.0);
}

/** How far the two-tap detune moves 440 Hz at 19 cents: whole periods of it fit the taps' offset
    of 1024 samples, so it moves 19 cents times round (1024 f / fs) / (1024 f / fs). */
inline double expectedCentsAt440()
{
    const auto periodsInOffset = 1024.0 * 440.0 / toneRate;
    return 19.0 * std::round (periodsInOffset) / periodsInOffset;
}
} // namespace corvane::test
