/*
 * Measures a signal in two passes over its reader: overlapping windowed frames averaged into one
 * power spectrum per channel, then back-to-back slices for level over time, RMS and peak. The
 * per-channel results must be sized before either pass, because both index into them. The query
 * methods work on the averaged spectrum alone, turning frequencies into bins, and
 * PartialShift::find combines them to compare the strongest partial of two signals.
 */
#include "SignalAnalysis.h"

#include "dsp/UnusableSamples.h"

#include <juce_dsp/juce_dsp.h>

namespace corvane::render
{
namespace
{
// Takes power, not amplitude, hence the factor 10: 0.25 gives about -6 dB. The lower limit keeps
// log10 away from zero and makes silence -200 dB.
float toDb (double power)
{
    return (float) (10.0 * std::log10 (std::max (power, 1.0e-20)));
}

/** Reads a span of the signal as the plug-in takes it: samples it cannot use (NaN, infinite,
    huge) as silence. */
void readAsRendered (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int length, juce::int64 start)
{
    reader.read (&buffer, 0, length, start, true, true);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);
        // A single NaN would spread through the transform into every bin and stay in the running
        // sums, so samples are replaced before any arithmetic.
        std::replace_if (samples, samples + length, [] (float sample) { return ! corvane::isUsableSample (sample); }, 0.0f);
    }
}

/** Accumulates power spectra of Hann-windowed frames, scaled so that a full-scale sine peaks at 0 dB. */
class SpectrumAccumulator
{
public:
    // The frame is twice the transform's size because JUCE's frequency-only transform uses the
    // second half as working space.
    SpectrumAccumulator() : fft (SignalAnalysis::fftOrder), frame ((size_t) SignalAnalysis::fftSize * 2) {}

    void add (const float* samples, int numSamples, std::vector<float>& powerSum)
    {
        // A Hann table of one sample would divide by zero, so such a frame adds nothing.
        if (numSamples < 2)
            return;

        // The table is kept between calls and rebuilt when the length changes, as for a signal
        // shorter than one frame.
        if ((int) window.size() != numSamples)
        {
            window.resize ((size_t) numSamples);
            juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(),
                                                                      juce::dsp::WindowingFunction<float>::hann, false);
            const auto windowSum = std::accumulate (window.begin(), window.end(), 0.0);
            // A full-scale sine centred on a bin comes out of the transform with half the window's
            // sum as its magnitude; this factor brings it back to 1.
            scale = windowSum > 0.0 ? 2.0 / windowSum : 0.0;
        }

        // Clears what the last transform left behind and pads a short frame with zeros.
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::transform (samples, samples + numSamples, window.begin(), frame.begin(), std::multiplies<>());
        fft.performFrequencyOnlyForwardTransform (frame.data(), true);

        for (size_t bin = 0; bin < powerSum.size(); ++bin)
            powerSum[bin] += (float) juce::square (frame[bin] * scale);
    }

private:
    juce::dsp::FFT fft;
    std::vector<float> window, frame;
    double scale = 0.0;
};

void addSpectra (juce::AudioFormatReader& reader, SignalAnalysis& analysis)
{
    SpectrumAccumulator spectrum;
    juce::AudioBuffer<float> frame ((int) reader.numChannels, SignalAnalysis::fftSize);
    const auto hop = (juce::int64) SignalAnalysis::fftSize / 2;
    int frames = 0;

    // The first frame is taken even if the signal is shorter than it, so frames is at least 1 for
    // the division below. Later frames must fit completely: a signal of two frame lengths gives
    // three, at 0, a half and one.
    for (juce::int64 start = 0; start == 0 || start + SignalAnalysis::fftSize <= reader.lengthInSamples; start += hop, ++frames)
    {
        const auto length = (int) std::min ((juce::int64) SignalAnalysis::fftSize, reader.lengthInSamples - start);
        readAsRendered (reader, frame, length, start);

        for (int channel = 0; channel < frame.getNumChannels(); ++channel)
            spectrum.add (frame.getReadPointer (channel), length, analysis.channels[(size_t) channel].powerSpectrum);
    }

    for (auto& channel : analysis.channels)
        for (auto& power : channel.powerSpectrum)
            power /= (float) frames;
}

void addLevels (juce::AudioFormatReader& reader, SignalAnalysis& analysis)
{
    // At least one sample, or the loop below would not advance.
    const auto sliceLength = std::max (1, (int) std::lround (SignalAnalysis::sliceSeconds * reader.sampleRate));
    juce::AudioBuffer<float> slice ((int) reader.numChannels, sliceLength);
    std::vector<double> totalSquares (analysis.channels.size(), 0.0);
    std::vector<float> peaks (analysis.channels.size(), 0.0f);

    for (juce::int64 start = 0; start < reader.lengthInSamples; start += sliceLength)
    {
        const auto length = (int) std::min ((juce::int64) sliceLength, reader.lengthInSamples - start);
        readAsRendered (reader, slice, length, start);

        for (int channel = 0; channel < slice.getNumChannels(); ++channel)
        {
            const auto* samples = slice.getReadPointer (channel);
            // Starting from 0.0 makes the sum a double, which keeps its precision over many
            // samples.
            const auto squares = std::inner_product (samples, samples + length, samples, 0.0);
            totalSquares[(size_t) channel] += squares;
            peaks[(size_t) channel] = std::max (peaks[(size_t) channel], slice.getMagnitude (channel, 0, length));
            // Divides by the slice's real length, so a short last slice does not read too low.
            analysis.channels[(size_t) channel].levelDb.push_back (toDb (squares / length));
        }
    }

    for (size_t channel = 0; channel < analysis.channels.size(); ++channel)
    {
        // Taken from the sum of squares over the whole signal, since averaging the slices'
        // decibels would give a different figure. An empty signal gives -200 dB.
        analysis.channels[channel].rmsDb = toDb (reader.lengthInSamples > 0 ? totalSquares[channel] / (double) reader.lengthInSamples : 0.0);
        // Squared because toDb expects power: a peak of 0.5 becomes 0.25, about -6 dB.
        analysis.channels[channel].peakDb = toDb ((double) peaks[channel] * peaks[channel]);
    }
}
} // namespace

SignalAnalysis SignalAnalysis::of (juce::AudioFormatReader& reader)
{
    SignalAnalysis result;
    result.sampleRate = reader.sampleRate;
    result.lengthInSamples = reader.lengthInSamples;
    result.channels.resize (reader.numChannels);

    // One bin for each step from 0 Hz to half the sample rate, both included.
    for (auto& channel : result.channels)
        channel.powerSpectrum.assign ((size_t) fftSize / 2 + 1, 0.0f);

    addSpectra (reader, result);
    addLevels (reader, result);
    return result;
}

// Interpolates power, not decibels, between the two nearest bins: position 100.25 takes three
// quarters of bin 100 and a quarter of bin 101. Frequencies outside the spectrum read its end
// bins.
float SignalAnalysis::powerDbAt (int channel, double frequency) const
{
    const auto& power = channels[(size_t) channel].powerSpectrum;
    const auto bin = juce::jlimit (0.0, (double) power.size() - 1.0, frequency * fftSize / sampleRate);
    const auto below = (size_t) bin;
    const auto above = std::min (below + 1, power.size() - 1);
    const auto fraction = bin - (double) below;
    return toDb (power[below] * (1.0 - fraction) + power[above] * fraction);
}

// The part of the power within windowCents either way that lies within two bins of the frequency,
// which is how far a Hann window spreads a steady sine. A pure tone comes out near 1, a wavering
// one lower. Where the window is narrower than those bins the result can exceed 1; without any
// power it is 0.
double SignalAnalysis::lineShare (int channel, double frequency, double windowCents) const
{
    constexpr double mainLobeBins = 2.0;
    const auto& power = channels[(size_t) channel].powerSpectrum;
    const auto windowRatio = std::pow (2.0, windowCents / 1200.0);
    const auto toBin = [this, &power] (double hz) { return (std::ptrdiff_t) juce::jlimit (0.0, (double) power.size() - 1.0, std::round (hz * fftSize / sampleRate)); };
    const auto sum = [&power] (std::ptrdiff_t first, std::ptrdiff_t last)
    { return std::accumulate (power.begin() + first, power.begin() + last + 1, 0.0); };

    const auto centre = frequency * fftSize / sampleRate;
    const auto window = sum (toBin (frequency / windowRatio), toBin (frequency * windowRatio));
    const auto line = sum (toBin (binFrequency (centre - mainLobeBins)), toBin (binFrequency (centre + mainLobeBins)));
    return window > 0.0 ? line / window : 0.0;
}

double SignalAnalysis::strongestPeakFrequency (int channel, double lowHz, double highHz) const
{
    const auto& power = channels[(size_t) channel].powerSpectrum;
    // Both limits stay one bin inside the spectrum so that the peak has a neighbour on either
    // side, and last is kept from falling below first, so the search has at least one bin.
    const auto first = juce::jlimit ((size_t) 1, power.size() - 2, (size_t) std::ceil (lowHz * fftSize / sampleRate));
    const auto last = juce::jlimit (first, power.size() - 2, (size_t) std::floor (highHz * fftSize / sampleRate));
    const auto peak = (size_t) std::distance (power.begin(), std::max_element (power.begin() + (std::ptrdiff_t) first,
                                                                               power.begin() + (std::ptrdiff_t) last + 1));

    const auto left = toDb (power[peak - 1]), centre = toDb (power[peak]), right = toDb (power[peak + 1]);
    const auto curvature = left - 2.0f * centre + right;
    // Puts a parabola through the three decibel values and takes its top. Neighbours at -6 and -8
    // around 0 give 0.5 * 2 / -14, about -0.07 bins, towards the louder side. Without a downward
    // bend, as at the edge of a slope, the bin itself is used.
    const auto offset = curvature < 0.0f ? juce::jlimit (-0.5, 0.5, 0.5 * (double) (left - right) / (double) curvature) : 0.0;
    return binFrequency ((double) peak + offset);
}

PartialShift PartialShift::find (const SignalAnalysis& input, const SignalAnalysis& output, int channel)
{
    PartialShift shift;
    shift.inputHz = input.strongestPeakFrequency (channel, lowestHz, highestHz);
    const auto windowRatio = std::pow (2.0, windowCents / 1200.0);
    // Searches the output within windowCents of the input's partial, so a larger shift lies
    // outside what this can measure.
    shift.outputHz = output.strongestPeakFrequency (channel, shift.inputHz / windowRatio, shift.inputHz * windowRatio);
    // Judged on the input alone; the output's frequency is filled in either way, and callers have
    // to check steady before relying on the shift.
    shift.steady = input.lineShare (channel, shift.inputHz, windowCents) >= steadyLineShare;
    return shift;
}
} // namespace corvane::render
