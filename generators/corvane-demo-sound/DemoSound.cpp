#include "DemoSound.h"

#include <numeric>

namespace corvane::demo
{
namespace
{
constexpr double chordSeconds = 4.0;
constexpr double noteSeconds = 0.42;
constexpr double releaseSeconds = 1.2;

double noteFrequency (int midiNote)
{
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

/** A tone of a few harmonics falling off with their number, with a slow attack and release. */
void addChordTone (juce::AudioBuffer<float>& out, double rate, double hz, float gain)
{
    const auto length = (int) (chordSeconds * rate);
    const auto attack = 0.25 * rate, release = 1.0 * rate;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        const auto envelope = std::min ({ 1.0, i / attack, (length - i) / release });
        double sample = 0.0;

        for (int harmonic = 1; harmonic <= 4; ++harmonic)
            sample += std::sin (juce::MathConstants<double>::twoPi * hz * harmonic * t) / (harmonic * harmonic);

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            out.addSample (channel, i, gain * (float) (envelope * sample));
    }
}

/** A plucked string: a burst of noise circulating in a delay line of one period, averaged a little on each pass.
    The loop y[n] = g/2 (y[n - N] + y[n - N + 1]) plays, over all time, (sum of the burst - g/2 y[0]) / (1 - g)
    in total; the burst is shifted so that this is zero, or the pluck would carry a slowly fading offset. */
void addPluck (juce::AudioBuffer<float>& out, double rate, int start, double hz, float gain, juce::Random& random)
{
    constexpr float loopGain = 0.996f;
    std::vector<float> string ((size_t) std::max (2, (int) std::lround (rate / hz)));

    for (auto& s : string)
        s = random.nextFloat() * 2.0f - 1.0f;

    const auto halfGain = 0.5 * loopGain;
    const auto offset = (std::accumulate (string.begin(), string.end(), 0.0) - halfGain * string[0]) / ((double) string.size() - halfGain);

    for (auto& s : string)
        s -= (float) offset;

    const auto length = std::min ((int) ((noteSeconds + releaseSeconds) * rate), out.getNumSamples() - start);

    for (int i = 0; i < length; ++i)
    {
        auto& current = string[(size_t) i % string.size()];
        const auto next = string[(size_t) (i + 1) % string.size()];
        const auto sample = current;
        current = loopGain * 0.5f * (current + next);

        for (int channel = 0; channel < out.getNumChannels(); ++channel)
            out.addSample (channel, start + i, gain * sample);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSound (double sampleRate)
{
    const int phrase[] = { 64, 68, 71, 76, 73, 69, 71, 64 }; // E4 G#4 B4 E5 C#5 A4 B4 E4
    const auto phraseStart = (int) (chordSeconds * sampleRate);
    const auto totalSeconds = chordSeconds + noteSeconds * (double) std::size (phrase) + releaseSeconds;

    juce::AudioBuffer<float> out (2, (int) (totalSeconds * sampleRate));
    out.clear();

    for (const auto& [note, gain] : { std::pair { 57, 0.10f }, { 61, 0.08f }, { 64, 0.08f }, { 69, 0.14f } }) // A3 C#4 E4 A4
        addChordTone (out, sampleRate, noteFrequency (note), gain);

    juce::Random random (2024);

    for (size_t n = 0; n < std::size (phrase); ++n)
        addPluck (out, sampleRate, phraseStart + (int) ((double) n * noteSeconds * sampleRate), noteFrequency (phrase[n]), 0.22f, random);

    return out;
}
} // namespace corvane::demo
