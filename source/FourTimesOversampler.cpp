#include "FourTimesOversampler.h"

namespace corvane
{
void addHalfBandStages (juce::dsp::Oversampling<float>& oversampling)
{
    for (const auto& design : halfBandDesigns)
        oversampling.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                           design.transitionWidthUp, design.stopbandDecibelsUp,
                                           design.transitionWidthDown, design.stopbandDecibelsDown);
}

//==============================================================================
namespace
{
/** The all-pass coefficients of a half-band design: the direct path's, then the delayed path's
    after its leading delay. */
juce::Array<float> sectionCoefficients (float transitionWidth, float stopbandDecibels)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDecibels);
    juce::Array<float> coefficients;

    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.add (structure.directPath.getObjectPointer (i)->coefficients[0]);

    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);

    return coefficients;
}
} // namespace

HalfBandStage::HalfBandStage (float transitionWidthUp, float stopbandDecibelsUp, float transitionWidthDown, float stopbandDecibelsDown)
{
    upward.assign (sectionCoefficients (transitionWidthUp, stopbandDecibelsUp));
    downward.assign (sectionCoefficients (transitionWidthDown, stopbandDecibelsDown));
}

void HalfBandStage::Cascades::assign (const juce::Array<float>& coefficients)
{
    // The direct cascade takes the first half of the coefficients, rounded up.
    const int delayedSections = coefficients.size() / 2;
    numSections = coefficients.size() - delayedSections;
    numFullSections = delayedSections;
    jassert (numSections <= maximumSections);

    for (int j = 0; j < numSections; ++j)
    {
        const float direct = coefficients[j];
        const float delayed = j < delayedSections ? coefficients[numSections + j] : 0.0f;
        alpha[j] = lanesOf (direct, delayed, direct, delayed);
    }

    lastSectionLanes = maskOf (true, numFullSections == numSections, true, numFullSections == numSections);
    reset();
}

void HalfBandStage::Cascades::reset() noexcept
{
    std::fill (std::begin (state), std::end (state), lanesOf (0.0f));
    lastDelayed[0] = lastDelayed[1] = 0.0f;
}

void HalfBandStage::reset() noexcept
{
    upward.reset();
    downward.reset();
}

template <size_t sections, bool lastSectionPartial, typename Load, typename Store>
void HalfBandStage::Cascades::runWithStateInRegisters (int numSamples, Load& load, Store& store) noexcept
{
    FourLanes a[sections], s[sections];
    std::copy (alpha, alpha + sections, a);
    std::copy (state, state + sections, s);
    const LaneMask lastLanes = lastSectionLanes;

    // One all-pass section per lane, as the framework computes it: y = a x + s, s = x - a y.
    // Where the delayed cascade is one section shorter, its lanes pass the last section.
    for (int i = 0; i < numSamples; ++i)
    {
        FourLanes x = load (i);

        for (size_t j = 0; j < sections; ++j)
        {
            const FourLanes y = a[j] * x + s[j];

            if (lastSectionPartial && j == sections - 1)
            {
                s[j] = select (lastLanes, x - a[j] * y, s[j]);
                x = select (lastLanes, y, x);
            }
            else
            {
                s[j] = x - a[j] * y;
                x = y;
            }
        }

        store (i, x);
    }

    std::copy (s, s + sections, state);
}

template <typename Load, typename Store>
void HalfBandStage::Cascades::run (int numSamples, Load&& load, Store&& store) noexcept
{
    // The section count chosen at compile time keeps the states in registers through the block.
    const bool partial = numFullSections < numSections;
    const auto runWith = [&] (auto sections)
    {
        if (partial)
            runWithStateInRegisters<decltype (sections)::value, true> (numSamples, load, store);
        else
            runWithStateInRegisters<decltype (sections)::value, false> (numSamples, load, store);
    };

    switch (numSections)
    {
        case 1: runWith (std::integral_constant<size_t, 1>()); break;
        case 2: runWith (std::integral_constant<size_t, 2>()); break;
        case 3: runWith (std::integral_constant<size_t, 3>()); break;
        case 4: runWith (std::integral_constant<size_t, 4>()); break;
        case 5: runWith (std::integral_constant<size_t, 5>()); break;
        case 6: runWith (std::integral_constant<size_t, 6>()); break;
        default: jassertfalse; break;
    }
}

int HalfBandStage::Cascades::decaySteps() const noexcept
{
    // An all-pass section y = a x + s, s = x - a y has its pole at -a.
    int steps = 0;

    for (int j = 0; j < numSections; ++j)
    {
        float coefficients[numLanes];
        storeLanes (coefficients, alpha[j]);
        const double largest = std::max (std::abs ((double) coefficients[0]), std::abs ((double) coefficients[1]));
        steps += largest <= 0.0 ? 1 : (int) std::ceil (logOfSingleResolution / std::log (largest));
    }

    return steps;
}

int HalfBandStage::decaySteps() const noexcept
{
    return upward.decaySteps() + downward.decaySteps();
}

void HalfBandStage::Cascades::keepSecondChannel (const FourLanes* before) noexcept
{
    const auto firstChannel = maskOf (true, true, false, false);

    for (int j = 0; j < numSections; ++j)
        state[j] = select (firstChannel, state[j], before[j]);
}

void HalfBandStage::Cascades::snapToZero() noexcept
{
    for (int j = 0; j < numSections; ++j)
    {
        float values[numLanes];
        storeLanes (values, state[j]);

        for (auto& value : values)
            juce::dsp::util::snapToZero (value);

        state[j] = loadLanes (values);
    }
}

void HalfBandStage::up (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    // Both cascades of a channel take each input sample; the direct one gives the even output
    // samples, the delayed one the odd. A mono block runs channel 0 in both halves and keeps
    // channel 1's state.
    const int second = numChannels > 1 ? 1 : 0;
    FourLanes before[maximumSections];
    std::copy (std::begin (upward.state), std::end (upward.state), before);

    // Channel 1's lanes of a mono block go to a scratch pair.
    float unused[2];
    float* secondOutput = second == 1 ? output[1] : unused;
    const int secondStep = second == 1 ? 2 : 0;

    const float* input0 = input[0];
    const float* input1 = input[second];
    float* output0 = output[0];

    upward.run (numSamples, [&] (int i) { return lanesOf (input0[i], input0[i], input1[i], input1[i]); },
                [&] (int i, FourLanes y) { storePairs (output0 + 2 * i, secondOutput + secondStep * i, y); });

    if (second == 0)
        upward.keepSecondChannel (before);

    upward.snapToZero();
}

void HalfBandStage::down (const float* const* input, float* const* output, int numChannels, int numSamples) noexcept
{
    // Each pair of input samples feeds the direct and the delayed cascade; the sum of the direct
    // output and the previous delayed output, halved, gives a sample.
    const int second = numChannels > 1 ? 1 : 0;
    FourLanes before[maximumSections];
    std::copy (std::begin (downward.state), std::end (downward.state), before);

    // Channel 1's lanes of a mono block go to a scratch sample.
    float unused = 0.0f;
    float* secondOutput = second == 1 ? output[1] : &unused;
    const int secondStep = second == 1 ? 1 : 0;

    const float* input0 = input[0];
    const float* input1 = input[second];
    float* output0 = output[0];
    float delayed[2] { downward.lastDelayed[0], downward.lastDelayed[1] };

    downward.run (numSamples, [&] (int i) { return loadPairs (input0 + 2 * i, input1 + 2 * i); },
                  [&] (int i, FourLanes y)
                  {
                      float paths[numLanes];
                      storeLanes (paths, y);
                      output0[i] = (delayed[0] + paths[0]) * 0.5f;
                      delayed[0] = paths[1];
                      secondOutput[secondStep * i] = (delayed[1] + paths[2]) * 0.5f;
                      delayed[1] = paths[3];
                  });

    downward.lastDelayed[0] = delayed[0];

    if (second == 0)
        downward.keepSecondChannel (before);
    else
        downward.lastDelayed[1] = delayed[1];

    downward.snapToZero();
}

//==============================================================================
FourTimesOversampler::FourTimesOversampler()
    : first (halfBandDesigns[0].transitionWidthUp, halfBandDesigns[0].stopbandDecibelsUp,
             halfBandDesigns[0].transitionWidthDown, halfBandDesigns[0].stopbandDecibelsDown),
      second (halfBandDesigns[1].transitionWidthUp, halfBandDesigns[1].stopbandDecibelsUp,
              halfBandDesigns[1].transitionWidthDown, halfBandDesigns[1].stopbandDecibelsDown)
{
    // The stages' own latency as the framework states it for the same design, and the delay it
    // adds to reach whole samples: between 0.618 and 1.618 samples, or none.
    juce::dsp::Oversampling<float> framework (1);
    addHalfBandStages (framework);
    framework.setUsingIntegerLatency (false);
    const float stagesLatency = framework.getLatencyInSamples();

    float fractionalDelay = 1.0f - (stagesLatency - std::floor (stagesLatency));

    if (juce::approximatelyEqual (fractionalDelay, 1.0f))
        fractionalDelay = 0.0f;
    else if (fractionalDelay < 0.618f)
        fractionalDelay += 1.0f;

    // The framework's delay line holds at most 8 samples and reads the fraction between 0.618
    // and 1.618.
    const float delay = juce::jlimit (0.0f, 8.0f, fractionalDelay);
    delayWhole = (int) std::floor (delay);
    float fraction = delay - (float) delayWhole;

    if (fraction < 0.618f && delayWhole >= 1)
    {
        ++fraction;
        --delayWhole;
    }

    delayIsWhole = juce::approximatelyEqual (fraction, 0.0f);
    delayAlpha = (1.0f - fraction) / (1.0f + fraction);
    latencySamples = (int) std::lround (stagesLatency + fractionalDelay);
}

void FourTimesOversampler::prepare (int maximumBlockSize)
{
    preparedBlockSize = std::max (1, maximumBlockSize);
    for (int c = 0; c < 2; ++c)
    {
        firstBuffer[c].assign ((size_t) preparedBlockSize * 2, 0.0f);
        secondBuffer[c].assign ((size_t) preparedBlockSize * 4, 0.0f);
    }
    reset();
}

void FourTimesOversampler::reset() noexcept
{
    first.reset();
    second.reset();

    for (auto& history : delayInput)
        std::fill (std::begin (history), std::end (history), 0.0f);

    delayOutput[0] = delayOutput[1] = 0.0f;
    delayPosition[0] = delayPosition[1] = 0;
}

void FourTimesOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    jassert (numChannels >= 1 && numChannels <= 2 && numSamples > 0 && numSamples <= preparedBlockSize);
    float* firstSamples[] { firstBuffer[0].data(), firstBuffer[1].data() };
    float* secondSamples[] { secondBuffer[0].data(), secondBuffer[1].data() };
    first.up (input, firstSamples, numChannels, numSamples);
    second.up (firstSamples, secondSamples, numChannels, 2 * numSamples);
}

void FourTimesOversampler::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    float* firstSamples[] { firstBuffer[0].data(), firstBuffer[1].data() };
    float* secondSamples[] { secondBuffer[0].data(), secondBuffer[1].data() };
    second.down (secondSamples, firstSamples, numChannels, 2 * numSamples);
    first.down (firstSamples, output, numChannels, numSamples);

    if (numChannels > 1)
        delayToWholeSamples<2> (output, numSamples);
    else
        delayToWholeSamples<1> (output, numSamples);
}

template <size_t numChannels>
void FourTimesOversampler::delayToWholeSamples (float* const* samples, int numSamples) noexcept
{
    // y = x[n - d - 1] + alpha (x[n - d] - y[n - 1]), or x[n - d] for a whole delay. The channels
    // share one loop, so that their recursions overlap.
    constexpr unsigned mask = delayHistory - 1;
    float previous[numChannels];
    unsigned position[numChannels];
    std::copy (delayOutput, delayOutput + numChannels, previous);
    std::copy (delayPosition, delayPosition + numChannels, position);

    for (int i = 0; i < numSamples; ++i)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto* history = delayInput[c];
            const unsigned at = position[c]++;
            history[at & mask] = samples[c][i];
            const float atDelay = history[(at - (unsigned) delayWhole) & mask];

            if (delayIsWhole)
            {
                samples[c][i] = atDelay;
            }
            else
            {
                const float beyond = history[(at - (unsigned) delayWhole - 1) & mask];
                previous[c] = beyond + delayAlpha * (atDelay - previous[c]);
                samples[c][i] = previous[c];
            }
        }
    }

    std::copy (previous, previous + numChannels, delayOutput);
    std::copy (position, position + numChannels, delayPosition);
}
} // namespace corvane
