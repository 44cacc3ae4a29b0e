#include "FourTimesOversampler.h"

namespace corvane
{
void addHalfBandStages (juce::dsp::Oversampling<float>& oversampling)
{
    // The order of the designs matters: each added stage runs at twice the rate of the one before.
    for (const auto& design : halfBandDesigns)
        oversampling.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                           design.transitionWidthUp, design.stopbandDecibelsUp,
                                           design.transitionWidthDown, design.stopbandDecibelsDown);
}

//==============================================================================
template <size_t numSections, bool lastSectionPartial>
AllPassCascades<numSections, lastSectionPartial>::AllPassCascades (float transitionWidth, float stopbandDecibels)
{
    // The direct path's coefficients, then the delayed path's after its leading delay.
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDecibels);
    const int delayedSections = structure.delayedPath.size() - 1;
    // Checked in debug builds alone. A changed transition width or stop-band level can change the
    // section count, which then needs other template shapes.
    jassert ((size_t) structure.directPath.size() == numSections
             && (size_t) delayedSections == numSections - (lastSectionPartial ? 1 : 0));

    for (size_t j = 0; j < numSections; ++j)
    {
        const float direct = structure.directPath.getObjectPointer ((int) j)->coefficients[0];
        // The missing last section gets coefficient 0 as a filler; step passes that lane around
        // the section.
        const float delayed = (int) j < delayedSections ? structure.delayedPath.getObjectPointer ((int) j + 1)->coefficients[0] : 0.0f;
        alpha[j] = lanesOf (direct, delayed, direct, delayed);
    }
}

template <size_t numSections, bool lastSectionPartial>
void AllPassCascades<numSections, lastSectionPartial>::reset() noexcept
{
    std::fill (std::begin (state), std::end (state), lanesOf (0.0f));
}

template <size_t numSections, bool lastSectionPartial>
int AllPassCascades<numSections, lastSectionPartial>::decaySteps() const noexcept
{
    // An all-pass section y = a x + s, s = x - a y has its pole at -a.
    int steps = 0;

    for (const auto& coefficients : alpha)
    {
        float values[numLanes];
        storeLanes (values, coefficients);
        // Lanes 2 and 3 repeat these two coefficients for channel 1, so they add nothing.
        const double largest = std::max (std::abs ((double) values[0]), std::abs ((double) values[1]));
        // A pole of magnitude 0.9 needs ceil (16.636 / 0.10536) = 158 steps. A zero coefficient
        // makes the section a one-sample delay, hence 1, where the quotient would give 0.
        steps += largest <= 0.0 ? 1 : (int) std::ceil (logOfSingleResolution / std::log (largest));
    }

    return steps;
}

template <size_t numSections, bool lastSectionPartial>
typename AllPassCascades<numSections, lastSectionPartial>::Running AllPassCascades<numSections, lastSectionPartial>::start() const noexcept
{
    Running running;
    std::copy (std::begin (alpha), std::end (alpha), running.a);
    std::copy (std::begin (state), std::end (state), running.s);
    running.lastLanes = maskOf (true, ! lastSectionPartial, true, ! lastSectionPartial);
    return running;
}

template <size_t numSections, bool lastSectionPartial>
void AllPassCascades<numSections, lastSectionPartial>::finish (const Running& running, bool mono) noexcept
{
    const auto firstChannel = maskOf (true, true, ! mono, ! mono);

    for (size_t j = 0; j < numSections; ++j)
    {
        float values[numLanes];
        storeLanes (values, select (firstChannel, running.s[j], state[j]));

        for (auto& value : values)
            juce::dsp::util::snapToZero (value);

        state[j] = loadLanes (values);
    }
}

//==============================================================================
FourTimesOversampler::FourTimesOversampler()
    : firstUp (halfBandDesigns[0].transitionWidthUp, halfBandDesigns[0].stopbandDecibelsUp),
      secondUp (halfBandDesigns[1].transitionWidthUp, halfBandDesigns[1].stopbandDecibelsUp),
      secondDown (halfBandDesigns[1].transitionWidthDown, halfBandDesigns[1].stopbandDecibelsDown),
      firstDown (halfBandDesigns[0].transitionWidthDown, halfBandDesigns[0].stopbandDecibelsDown)
{
    // The stages' own latency as the framework states it for the same design, and the delay it
    // adds to reach whole samples: between 0.618 and 1.618 samples, or none.
    juce::dsp::Oversampling<float> framework (1);
    addHalfBandStages (framework);
    // Otherwise the framework would report a latency already rounded, and the fraction needed
    // below would be lost.
    framework.setUsingIntegerLatency (false);
    const float stagesLatency = framework.getLatencyInSamples();

    // Stages that take 4.7 samples, say, leave 0.3 to the next whole sample; that is below 0.618,
    // so it becomes 1.3 and the total 6.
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

    // Splitting 1.3 gives 1 and 0.3; moving one sample back gives 0 and 1.3, which keeps the sum
    // and the all-pass fraction in range.
    if (fraction < 0.618f && delayWhole >= 1)
    {
        ++fraction;
        --delayWhole;
    }

    delayIsWhole = juce::approximatelyEqual (fraction, 0.0f);
    // For a fraction of 1.3 this is -0.3 / 2.3, about -0.13. A whole delay never uses it.
    delayAlpha = (1.0f - fraction) / (1.0f + fraction);
    latencySamples = (int) std::lround (stagesLatency + fractionalDelay);
}

int FourTimesOversampler::getDecaySamples() const noexcept
{
    return firstUp.decaySteps() + secondUp.decaySteps() + secondDown.decaySteps() + firstDown.decaySteps() + 2 * delayHistory;
}

void FourTimesOversampler::prepare (int maximumBlockSize)
{
    preparedBlockSize = std::max (1, maximumBlockSize);
    for (auto& buffer : upsampledBuffer)
        buffer.assign ((size_t) preparedBlockSize * factor, 0.0f);
    reset();
}

void FourTimesOversampler::reset() noexcept
{
    firstUp.reset();
    secondUp.reset();
    secondDown.reset();
    firstDown.reset();
    secondDownDelayed[0] = secondDownDelayed[1] = firstDownDelayed[0] = firstDownDelayed[1] = 0.0f;

    for (auto& history : delayInput)
        std::fill (std::begin (history), std::end (history), 0.0f);

    delayOutput[0] = delayOutput[1] = 0.0f;
    delayPosition[0] = delayPosition[1] = 0;
}

void FourTimesOversampler::processSamplesUp (const float* const* input, int numChannels, int numSamples) noexcept
{
    jassert (numChannels >= 1 && numChannels <= 2 && numSamples > 0 && numSamples <= preparedBlockSize);

    // Both cascades of a stage take each of its input samples; the direct one gives the even
    // output samples, the delayed one the odd. Each input sample goes through the first stage and
    // its two outputs through the second. A mono block runs channel 0 in both halves and keeps
    // channel 1's states; its channel 1 lanes go to the unused second buffer.
    const bool mono = numChannels < 2;
    const float* input0 = input[0];
    const float* input1 = input[mono ? 0 : 1];
    float* output0 = upsampledBuffer[0].data();
    float* output1 = upsampledBuffer[1].data();
    auto first = firstUp.start();
    auto second = secondUp.start();

    for (int i = 0; i < numSamples; ++i)
    {
        const FourLanes twice = first.step (lanesOf (input0[i], input0[i], input1[i], input1[i]));
        const auto at = (size_t) factor * (size_t) i;
        storePairs (output0 + at, output1 + at, second.step (evenLanesTwice (twice)));
        storePairs (output0 + at + 2, output1 + at + 2, second.step (oddLanesTwice (twice)));
    }

    firstUp.finish (first, mono);
    secondUp.finish (second, mono);
}

void FourTimesOversampler::processSamplesDown (float* const* output, int numChannels, int numSamples) noexcept
{
    // Each pair of a stage's input samples feeds its direct and its delayed cascade; the direct
    // output and the previous delayed output, summed and halved, give a sample. Two steps of the
    // second stage give the two samples of each channel that the first stage takes.
    const bool mono = numChannels < 2;
    const float* input0 = upsampledBuffer[0].data();
    const float* input1 = upsampledBuffer[mono ? 0 : 1].data();
    float unused = 0.0f;
    float* output0 = output[0];
    float* output1 = mono ? &unused : output[1];
    const size_t secondStep = mono ? 0 : 1;
    float secondDelayed[2] { secondDownDelayed[0], secondDownDelayed[1] };
    float firstDelayed[2] { firstDownDelayed[0], firstDownDelayed[1] };
    auto second = secondDown.start();
    auto first = firstDown.start();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto at = (size_t) factor * (size_t) i;
        float even[numLanes], odd[numLanes], paths[numLanes];
        storeLanes (even, second.step (loadPairs (input0 + at, input1 + at)));
        storeLanes (odd, second.step (loadPairs (input0 + at + 2, input1 + at + 2)));

        const FourLanes halfRate = lanesOf ((secondDelayed[0] + even[0]) * 0.5f, (even[1] + odd[0]) * 0.5f,
                                            (secondDelayed[1] + even[2]) * 0.5f, (even[3] + odd[2]) * 0.5f);
        secondDelayed[0] = odd[1];
        secondDelayed[1] = odd[3];

        storeLanes (paths, first.step (halfRate));
        output0[i] = (firstDelayed[0] + paths[0]) * 0.5f;
        firstDelayed[0] = paths[1];
        output1[secondStep * (size_t) i] = (firstDelayed[1] + paths[2]) * 0.5f;
        firstDelayed[1] = paths[3];
    }

    secondDown.finish (second, mono);
    firstDown.finish (first, mono);
    secondDownDelayed[0] = secondDelayed[0];
    firstDownDelayed[0] = firstDelayed[0];

    if (! mono)
    {
        secondDownDelayed[1] = secondDelayed[1];
        firstDownDelayed[1] = firstDelayed[1];
    }

    if (mono)
        delayToWholeSamples<1> (output, numSamples);
    else
        delayToWholeSamples<2> (output, numSamples);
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
