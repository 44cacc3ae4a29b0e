/*
 * Designs the half-band filters of a two-stage oversampler and keeps the state that passes between
 * blocks. The constructor builds the up and down cascades from the same table that it hands to
 * JUCE's own oversampler, asks that one for its latency, and derives the fractional delay that
 * brings the total to whole samples. reset clears the signal state but leaves coefficients and
 * delay settings, so no redesign is needed after it.
 */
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
template <size_t numSections, bool lastSectionPartial>
AllPassCascades<numSections, lastSectionPartial>::AllPassCascades (float transitionWidth, float stopbandDecibels)
{
    // The direct path's coefficients, then the delayed path's after its leading delay.
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDecibels);
    // The delayed path's first entry is its leading delay, not a section: with four sections and a
    // partial last one, it has 4 entries, of which 3 are sections.
    const int delayedSections = structure.delayedPath.size() - 1;
    jassert ((size_t) structure.directPath.size() == numSections
             && (size_t) delayedSections == numSections - (lastSectionPartial ? 1 : 0));

    for (size_t j = 0; j < numSections; ++j)
    {
        const float direct = structure.directPath.getObjectPointer ((int) j)->coefficients[0];
        const float delayed = (int) j < delayedSections ? structure.delayedPath.getObjectPointer ((int) j + 1)->coefficients[0] : 0.0f;
        // Direct and delayed alternate and the pair repeats, so decaySteps needs only the first
        // two lanes.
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
        const double largest = std::max (std::abs ((double) values[0]), std::abs ((double) values[1]));
        // The state shrinks by the coefficient's magnitude each step, so the quotient of
        // logarithms counts the steps down to the resolution: 0.25 takes half as many as 0.5.
        // Magnitudes must stay below 1. A zero coefficient still holds its input for one step.
        // Sections in series add their times.
        steps += largest <= 0.0 ? 1 : (int) std::ceil (logOfSingleResolution / std::log (largest));
    }

    return steps;
}

// The members are defined here and not in the header, so a new combination of parameters needs its
// own line to link.
template class AllPassCascades<4, true>;
template class AllPassCascades<3, true>;
template class AllPassCascades<3, false>;
template class AllPassCascades<2, false>;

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
    // Left on, the framework would include its own compensating delay in the figure, and the
    // fraction needed below would be lost.
    framework.setUsingIntegerLatency (false);
    const float stagesLatency = framework.getLatencyInSamples();

    // What is missing to the next whole sample: a latency of 3.7 gives 0.3, raised below to 1.3
    // for a total of 5; 3.2 gives 0.8 and a total of 4.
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

    // Moves one whole sample into the fraction: a delay of 1.3 splits into 1 and 0.3, then becomes
    // 0 and 1.3.
    if (fraction < 0.618f && delayWhole >= 1)
    {
        ++fraction;
        --delayWhole;
    }

    delayIsWhole = juce::approximatelyEqual (fraction, 0.0f);
    // The coefficient of a first-order all-pass whose delay at low frequencies is the fraction:
    // 1.3 gives about -0.13 and 0.8 about 0.11. A fraction of 0 gives 1, the case that
    // delayIsWhole marks.
    delayAlpha = (1.0f - fraction) / (1.0f + fraction);
    latencySamples = (int) std::lround (stagesLatency + fractionalDelay);
}

int FourTimesOversampler::getDecaySamples() const noexcept
{
    return firstUp.decaySteps() + secondUp.decaySteps() + secondDown.decaySteps() + firstDown.decaySteps() + 2 * delayHistory;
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

void FourTimesOversampler::keepDelayedSamples (int numChannels, const float* secondDelayed, const float* firstDelayed) noexcept
{
    // With one channel, the second entry keeps its old value.
    std::copy (secondDelayed, secondDelayed + numChannels, secondDownDelayed);
    std::copy (firstDelayed, firstDelayed + numChannels, firstDownDelayed);
}

// Works in place and on two channels regardless, so samples[0] and samples[1] must both be valid.
void FourTimesOversampler::delayToWholeSamples (float* const* samples, int numSamples) noexcept
{
    // The channels share one loop, so that their recursions overlap.
    WholeSampleDelay delays[2] { startDelay (0), startDelay (1) };

    for (int i = 0; i < numSamples; ++i)
        for (size_t c = 0; c < 2; ++c)
            samples[c][i] = delays[c].step (samples[c][i]);

    finishDelay (0, delays[0]);
    finishDelay (1, delays[1]);
}

FourTimesOversampler::WholeSampleDelay FourTimesOversampler::startDelay (size_t channel) noexcept
{
    return { delayInput[channel], delayPosition[channel], (unsigned) delayWhole, delayIsWhole, delayAlpha, delayOutput[channel] };
}

// Must follow the block's last step, or the next startDelay resumes from the old position and
// previous output.
void FourTimesOversampler::finishDelay (size_t channel, const WholeSampleDelay& delay) noexcept
{
    delayPosition[channel] = delay.position;
    delayOutput[channel] = delay.previous;
}
} // namespace corvane
