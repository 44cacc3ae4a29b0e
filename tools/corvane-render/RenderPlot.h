#pragma once

#include "AudioFiles.h"
#include "SignalAnalysis.h"

#include <juce_graphics/juce_graphics.h>

namespace corvane::render
{
/** Draws what a render did: per channel, the input's and the output's spectrum over the audible
    range and, zoomed in, around the input's strongest partial, with the shift of that partial
    in cents; below, both signals' levels over time. */
class RenderPlot
{
public:
    static constexpr int width = 1280;

    RenderPlot (const SignalAnalysis& input, const SignalAnalysis& output, juce::String title, juce::String subtitle);

    juce::Image draw() const;

    /** Saves the picture as a PNG, through a temporary file that replaces the target when complete. */
    static std::optional<FileError> savePng (const juce::Image& image, const juce::File& file);

private:
    void drawHeader (juce::Graphics& g, juce::Rectangle<int> area) const;
    void drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area, int channel) const;
    void drawPartial (juce::Graphics& g, juce::Rectangle<int> area, int channel) const;
    void drawLevels (juce::Graphics& g, juce::Rectangle<int> area) const;

    juce::String channelName (int channel) const;
    juce::Colour outputColour (int channel) const;

    const SignalAnalysis& input;
    const SignalAnalysis& output;
    juce::String title, subtitle;
};
} // namespace corvane::render
