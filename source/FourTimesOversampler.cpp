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
    const int numSections = coefficients.size();
    const int delayedSections = numSections / 2;
    const int directSections = numSections - delayedSections;
    const int directFront = (directSections + 1) / 2;
    const int delayedFront = (delayedSections + 1) / 2;

    // Lane by lane: the first section and the number of sections.
    const int firstSection[numLanes] { 0, directFront, directSections, directSections + delayedFront };
    const int sectionCount[numLanes] { directFront, directSections - directFront, delayedFront, delayedSections - delayedFront };

    numSteps = directFront;
    numFullSteps = *std::min_element (std::begin (sectionCount), std::end (sectionCount));
    jassert (numSteps <= maximumSteps);

    for (int j = 0; j < numSteps; ++j)
    {
        float laneAlpha[numLanes] {};
        bool lanePresent[numLanes] {};

        for (int k = 0; k < numLanes; ++k)
        {
            lanePresent[k] = j < sectionCount[k];
            laneAlpha[k] = lanePresent[k] ? coefficients[firstSection[k] + j] : 0.0f;
        }

        alpha[j] = lanesOf (laneAlpha[0], laneAlpha[1], laneAlpha[2], laneAlpha[3]);
        present[j] = maskOf (lanePresent[0], lanePresent[1], lanePresent[2], lanePresent[3]);
    }

    reset();
}

void HalfBandStage::Cascades::reset() noexcept
{
    for (auto& channelState : state)
        std::fill (std::begin (channelState), std::end (channelState), lanesOf (0.0f));

    lastDelayed[0] = lastDelayed[1] = 0.0f;
}

void HalfBandStage::reset() noexcept
{
    upward.reset();
    downward.reset();
}

template <bool edge>
FourLanes HalfBandStage::Cascades::step (FourLanes x, FourLanes* channelState, LaneMask lanes) const noexcept
{
    // One all-pass section per lane, as the framework computes it: y = a x + s, s = x - a y.
    // Outside the given lanes, and in a lane past its last section, x passes and s stays.
    for (int j = 0; j < numSteps; ++j)
    {
        const FourLanes y = alpha[j] * x + channelState[j];
        const FourLanes s = x - alpha[j] * y;

        if (! edge && j < numFullSteps)
        {
            channelState[j] = s;
            x = y;
        }
        else
        {
            const LaneMask active = edge ? present[j] & lanes : present[j];
            channelState[j] = select (active, s, channelState[j]);
            x = select (active, y, x);
        }
    }

    return x;
}

void HalfBandStage::Cascades::snapToZero (int channel) noexcept
{
    for (int j = 0; j < numSteps; ++j)
    {
        float values[numLanes];
        storeLanes (values, state[channel][j]);

        for (auto& value : values)
            juce::dsp::util::snapToZero (value);

        state[channel][j] = loadLanes (values);
    }
}

void HalfBandStage::up (int channel, const float* input, float* output, int numSamples) noexcept
{
    // The second halves start one step late and finish one step after the first halves.
    auto* state = upward.state[channel];
    const auto frontHalves = maskOf (true, false, true, false);
    const auto backHalves = maskOf (false, true, false, true);

    FourLanes x = upward.step<true> (lanesOf (input[0]), state, frontHalves);

    for (int i = 1; i < numSamples; ++i)
    {
        x = upward.step<false> (feedForward (x, input[i], input[i]), state, frontHalves);
        storeOddLanes (output + 2 * (i - 1), x);
    }

    x = upward.step<true> (feedForward (x, 0.0f, 0.0f), state, backHalves);
    storeOddLanes (output + 2 * (numSamples - 1), x);

    upward.snapToZero (channel);
}

void HalfBandStage::down (int channel, float* input, float* output, int numSamples) noexcept
{
    // Each pair of input samples feeds the direct and the delayed cascade; their outputs replace
    // the pair, and the sum of the direct output and the previous delayed output gives a sample.
    auto* state = downward.state[channel];
    const auto frontHalves = maskOf (true, false, true, false);
    const auto backHalves = maskOf (false, true, false, true);

    FourLanes x = downward.step<true> (lanesOf (input[0], 0.0f, input[1], 0.0f), state, frontHalves);

    for (int i = 1; i < numSamples; ++i)
    {
        x = downward.step<false> (feedForward (x, input[2 * i], input[2 * i + 1]), state, frontHalves);
        storeOddLanes (input + 2 * (i - 1), x);
    }

    x = downward.step<true> (feedForward (x, 0.0f, 0.0f), state, backHalves);
    storeOddLanes (input + 2 * (numSamples - 1), x);

    float delayed = downward.lastDelayed[channel];

    for (int i = 0; i < numSamples; ++i)
    {
        output[i] = (delayed + input[2 * i]) * 0.5f;
        delayed = input[2 * i + 1];
    }

    downward.lastDelayed[channel] = delayed;
    downward.snapToZero (channel);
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
    firstBuffer.assign ((size_t) preparedBlockSize * 2, 0.0f);
    secondBuffer.assign ((size_t) preparedBlockSize * 4, 0.0f);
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

float* FourTimesOversampler::processSamplesUp (int channel, const float* input, int numSamples) noexcept
{
    jassert (numSamples > 0 && numSamples <= preparedBlockSize);
    first.up (channel, input, firstBuffer.data(), numSamples);
    second.up (channel, firstBuffer.data(), secondBuffer.data(), 2 * numSamples);
    return secondBuffer.data();
}

void FourTimesOversampler::processSamplesDown (int channel, float* output, int numSamples) noexcept
{
    second.down (channel, secondBuffer.data(), firstBuffer.data(), 2 * numSamples);
    first.down (channel, firstBuffer.data(), output, numSamples);

    for (int i = 0; i < numSamples; ++i)
        output[i] = compensatingDelay (channel, output[i]);
}

float FourTimesOversampler::compensatingDelay (int channel, float input) noexcept
{
    // y = x[n - d - 1] + alpha (x[n - d] - y[n - 1]), or x[n - d] for a whole delay.
    constexpr unsigned mask = delayHistory - 1;
    auto* history = delayInput[channel];
    const auto position = delayPosition[channel]++;
    history[position & mask] = input;

    const float atDelay = history[(position - (unsigned) delayWhole) & mask];

    if (delayIsWhole)
        return atDelay;

    const float beyond = history[(position - (unsigned) delayWhole - 1) & mask];
    delayOutput[channel] = beyond + delayAlpha * (atDelay - delayOutput[channel]);
    return delayOutput[channel];
}
} // namespace corvane
