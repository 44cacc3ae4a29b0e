// What the two-tap detune does to a steady tone, measured on renders of the built bundle: the
// shift of a partial depends on its frequency, and the level dips once per crossfade of the taps.

#include "AudioFixtures.h"
#include "HostedPlugin.h"
#include "OfflineRenderer.h"
#include "ParameterSettings.h"
#include "SignalAnalysis.h"

#include <complex>

namespace
{
using corvane::render::OfflineRenderer;
using corvane::render::PartialShift;
using corvane::render::SignalAnalysis;

constexpr double rate = 48000.0;
constexpr double nominalCents = 19.0;
constexpr double tapOffset = 1024.0; // half the taps' sweep: the delay between the two taps

/** The frequency of the strongest line within searchHz of a guess: the peak of the Hann-windowed
    spectrum of the whole signal, found to a millionth of the guess. The signal is moved down by
    the guess and summed in short blocks first, within which the remaining offset barely turns. */
double lineFrequency (const float* samples, int numSamples, double guessHz, double searchHz)
{
    constexpr int blockLength = 240; // 5 ms
    constexpr auto twoPi = juce::MathConstants<double>::twoPi;
    std::vector<std::complex<double>> blocks ((size_t) (numSamples / blockLength));
    const auto step = std::polar (1.0, -twoPi * guessHz / rate);
    std::complex<double> rotation = 1.0;

    for (int i = 0; i < (int) blocks.size() * blockLength; ++i, rotation *= step)
        blocks[(size_t) (i / blockLength)] += samples[i] * (0.5 - 0.5 * std::cos (twoPi * i / (numSamples - 1))) * rotation;

    const auto magnitude = [&blocks, guessHz] (double hz)
    {
        const auto blockStep = std::polar (1.0, -twoPi * (hz - guessHz) * blockLength / rate);
        std::complex<double> blockRotation = 1.0, sum = 0.0;

        for (const auto& block : blocks)
        {
            sum += block * blockRotation;
            blockRotation *= blockStep;
        }

        return std::abs (sum);
    };

    constexpr double gridHz = 0.05;
    auto best = guessHz - searchHz;
    auto bestMagnitude = magnitude (best);

    for (auto hz = best + gridHz; hz <= guessHz + searchHz; hz += gridHz)
        if (const auto m = magnitude (hz); m > bestMagnitude)
            std::tie (best, bestMagnitude) = std::pair { hz, m };

    // Golden-section search of the peak between the grid's neighbours of the best point.
    constexpr double shrink = 0.6180339887498949;
    auto low = best - gridHz, high = best + gridHz;
    auto a = high - shrink * (high - low), b = low + shrink * (high - low);
    auto magnitudeA = magnitude (a), magnitudeB = magnitude (b);

    while (high - low > guessHz * 1.0e-6)
    {
        if (magnitudeA < magnitudeB)
        {
            low = a;
            std::tie (a, magnitudeA) = std::pair { b, magnitudeB };
            b = low + shrink * (high - low);
            magnitudeB = magnitude (b);
        }
        else
        {
            high = b;
            std::tie (b, magnitudeB) = std::pair { a, magnitudeA };
            a = high - shrink * (high - low);
            magnitudeA = magnitude (a);
        }
    }

    return 0.5 * (low + high);
}

class DetuneShift : public corvane::test::HostedPlugin
{
protected:
    /** The sum of steady sines, the same in both channels, rendered at Detune 5. */
    juce::AudioBuffer<float> renderTones (const std::vector<double>& frequencies, double seconds)
    {
        const auto error = corvane::render::applyParameterValues (*plugin, { { "--detune", "Detune", 5.0 } });
        EXPECT_FALSE (error.has_value());

        juce::AudioBuffer<float> input (2, (int) (seconds * rate));
        input.clear();

        for (const auto hz : frequencies)
        {
            const auto tone = corvane::test::sine (2, rate, seconds, hz, 0.5f / (float) frequencies.size());

            for (int channel = 0; channel < 2; ++channel)
                input.addFrom (channel, 0, tone, channel, 0, input.getNumSamples());
        }

        auto reader = corvane::test::memoryReader (input, rate);
        juce::AudioBuffer<float> output (2, input.getNumSamples());
        const auto result = OfflineRenderer (*plugin, {}).render (*reader,
                                                                  [&output, written = 0] (const juce::AudioBuffer<float>& block, int start, int num) mutable
                                                                  {
                                                                      const auto kept = std::min (num, output.getNumSamples() - written);

                                                                      for (int channel = 0; channel < 2; ++channel)
                                                                          output.copyFrom (channel, written, block, channel, start, kept);

                                                                      written += kept;
                                                                      return true;
                                                                  });
        EXPECT_TRUE (result.completed) << result.error;
        return output;
    }
};

TEST_F (DetuneShift, APartialMovesByTheNominalAmountTimesTheRoundedTapOffsetInPeriodsOverTheExactOne)
{
    ASSERT_NE (plugin, nullptr);
    const std::vector<double> frequencies { 20.0, 100.0, 121.875, 440.0, 1000.0 };
    const auto output = renderTones (frequencies, 10.0);
    const auto settled = (int) (2.0 * rate); // past the first crossfade after the start

    for (const auto hz : frequencies)
    {
        SCOPED_TRACE (juce::String (hz) + " Hz");
        const auto periodsInOffset = tapOffset * hz / rate;
        const auto expectedCents = nominalCents * std::round (periodsInOffset) / periodsInOffset;

        for (const auto channel : { 0, 1 })
        {
            const auto direction = channel == 0 ? -1.0 : 1.0;
            const auto measured = lineFrequency (output.getReadPointer (channel, settled), output.getNumSamples() - settled,
                                                 hz * std::pow (2.0, direction * nominalCents / 1200.0), 0.4);
            EXPECT_NEAR (1200.0 * std::log2 (measured / hz), direction * expectedCents, 0.2) << "channel " << channel;
        }
    }
}

TEST_F (DetuneShift, ASteadyTonesLevelDipsOncePerCrossfadeOfTheTaps)
{
    ASSERT_NE (plugin, nullptr);

    struct Case
    {
        double hz, lowestDipDb, highestDipDb;
    };

    // The taps, a constant 1024 samples apart, add with a phase difference of 2 pi 1024 f / fs;
    // halfway through a crossfade, with equal weights, the level is |cos (pi 1024 f / fs)|: at
    // 440 Hz -9.1 dB, and at (k + 1/2) fs / 1024 (445.3 Hz) the taps cancel for a moment.
    const auto equalWeightsDb = 20.0 * std::log10 (std::abs (std::cos (juce::MathConstants<double>::pi * tapOffset * 440.0 / rate)));
    const Case cases[] = { { 440.0, equalWeightsDb - 0.5, equalWeightsDb + 0.5 }, { 9.5 * rate / tapOffset, -200.0, -20.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.hz) + " Hz");
        auto reader = corvane::test::memoryReader (renderTones ({ c.hz }, 5.5), rate);
        const auto analysis = SignalAnalysis::of (*reader);
        const auto firstSlice = (size_t) (0.5 / SignalAnalysis::sliceSeconds); // the first dip comes a quarter sweep after the start

        for (const auto channel : { 0, 1 })
        {
            const auto& levels = analysis.channels[(size_t) channel].levelDb;
            const auto steadyDb = *std::max_element (levels.begin() + (std::ptrdiff_t) firstSlice, levels.end() - 3);
            std::vector<std::pair<size_t, float>> dips; // the lowest slice of each run more than 3 dB down

            for (auto slice = firstSlice, previous = firstSlice; slice + 3 < levels.size(); ++slice)
            {
                const auto depth = levels[slice] - steadyDb;

                if (depth > -3.0f)
                    continue;

                if (dips.empty() || slice != previous + 1)
                    dips.push_back ({ slice, depth });
                else if (depth < dips.back().second)
                    dips.back() = { slice, depth };

                previous = slice;
            }

            const auto ratio = std::pow (2.0, (channel == 0 ? -nominalCents : nominalCents) / 1200.0);
            const auto crossfadeSeconds = tapOffset / std::abs (1.0 - ratio) / rate;
            ASSERT_GE (dips.size(), 3u) << "channel " << channel;
            const auto spacing = (double) (dips.back().first - dips.front().first) / (double) (dips.size() - 1) * SignalAnalysis::sliceSeconds;
            EXPECT_NEAR (spacing, crossfadeSeconds, 0.03) << "channel " << channel;

            for (const auto& dip : dips)
            {
                SCOPED_TRACE ("channel " + juce::String (channel) + ", at " + juce::String ((double) dip.first * SignalAnalysis::sliceSeconds) + " s");
                EXPECT_GE (dip.second, c.lowestDipDb);
                EXPECT_LE (dip.second, c.highestDipDb);
            }

        }
    }
}

TEST (PartialShift, CountsAPartialAsSteadyOnlyWhenItsLineHoldsItsWindow)
{
    struct Case
    {
        const char* name;
        std::function<float (double t)> signal;
        bool steady;
    };

    const auto twoPi = juce::MathConstants<double>::twoPi;
    juce::Random random (7);
    const Case cases[] = {
        { "steady 440 Hz", [twoPi] (double t) { return 0.5f * (float) std::sin (twoPi * 440.0 * t); }, true },
        { "440 Hz decaying with harmonics",
          [twoPi] (double t) { return (float) (std::exp (-2.0 * t) * (0.5 * std::sin (twoPi * 440.0 * t) + 0.2 * std::sin (twoPi * 880.0 * t))); },
          true },
        { "voice-like glide 220 to 330 Hz with vibrato",
          [twoPi] (double t) { return 0.5f * (float) std::sin (twoPi * (220.0 * t + 27.5 * t * t + 0.5 * std::sin (twoPi * 5.0 * t))); }, false },
        { "noise", [&random] (double) { return random.nextFloat() - 0.5f; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> audio (1, (int) (4.0 * rate));

        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, c.signal (i / rate));

        auto reader = corvane::test::memoryReader (audio, rate);
        const auto analysis = SignalAnalysis::of (*reader);
        EXPECT_EQ (PartialShift::find (analysis, analysis, 0).steady, c.steady)
            << "line share " << analysis.lineShare (0, analysis.strongestPeakFrequency (0, PartialShift::lowestHz, PartialShift::highestHz),
                                                     PartialShift::windowCents);
    }
}
} // namespace
