#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace corvane::render
{
/** What a plot shows of one channel of a signal. */
struct ChannelAnalysis
{
    std::vector<float> powerSpectrum; // mean power per FFT bin, from 0 Hz to half the sample rate
    std::vector<float> levelDb;       // RMS level of each time slice, in dB relative to full scale
    float rmsDb = -200.0f;
    float peakDb = -200.0f;
};

/** The averaged spectrum (Hann-windowed frames, half overlapping) and the level over time of each
    channel of a signal, as the plug-in takes it: samples that are not finite or huge as silence. */
struct SignalAnalysis
{
    static constexpr int fftOrder = 16;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr double sliceSeconds = 0.05;

    static SignalAnalysis of (juce::AudioFormatReader& reader);

    double binFrequency (double bin) const { return bin * sampleRate / fftSize; }

    /** The frequency of the strongest spectral peak of a channel between two frequencies,
        refined between bins by fitting a parabola to the decibel values around it. */
    double strongestPeakFrequency (int channel, double lowHz, double highHz) const;

    /** The channel's power at a frequency, interpolated between bins, in dB. */
    float powerDbAt (int channel, double frequency) const;

    /** The share of the power within a window of cents around a frequency that lies in the main
        lobe there (two bins either side, where a Hann-windowed steady sine puts nearly all of its
        power): near 1 for a steady partial, low for one that moves (speech, vibrato) or for noise. */
    double lineShare (int channel, double frequency, double windowCents) const;

    double sampleRate = 0.0;
    juce::int64 lengthInSamples = 0;
    std::vector<ChannelAnalysis> channels;
};

/** A partial of the input and where it went in the output: the strongest input peak in a band,
    and the strongest output peak within a window of cents around it. The shift means something
    only where the input's partial is steady: at least half the power of its window in its line. */
struct PartialShift
{
    static PartialShift find (const SignalAnalysis& input, const SignalAnalysis& output, int channel);

    static constexpr double lowestHz = 200.0, highestHz = 5000.0, windowCents = 60.0, steadyLineShare = 0.5;

    double inputHz = 0.0, outputHz = 0.0;
    bool steady = false;
    double cents() const { return 1200.0 * std::log2 (outputHz / inputHz); }
};
} // namespace corvane::render
