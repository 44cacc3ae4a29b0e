/*
 * Turns two signal analyses into one picture of fixed width and writes such a picture to disk as a
 * PNG. The image is cut from the top down into a header, a row for each input channel and a strip
 * of levels. Each panel wraps its value ranges in a PlotFrame, paints background and grid, then
 * clips to the frame and strokes its curves, with the input's before the output's. A curve is a
 * function from x value to y value that the frame calls once per pixel column, so the panels hand
 * over lambdas instead of point lists. Saving is static and needs nothing but the finished image.
 */
#include "RenderPlot.h"

#include "PartialFile.h"

namespace corvane::render
{
namespace
{
const juce::Colour background { 0xfff7f5f0 };
const juce::Colour panelBackground { 0xffffffff };
const juce::Colour gridColour { 0xffe2ded6 };
const juce::Colour textColour { 0xff2a2a2a };
const juce::Colour mutedText { 0xff6b6b6b };
const juce::Colour inputColour { 0xff9c9c9c };
const juce::Colour leftColour { 0xff2f6fd6 };
const juce::Colour rightColour { 0xffd9622b };

constexpr int headerHeight = 84;
constexpr int channelRowHeight = 270;
constexpr int levelRowHeight = 240;
constexpr int margin = 24;
// Bottom of the spectrum panel. PlotFrame::y() clamps to it, so a silent bin, which comes out at
// -200 dB, runs along the lower edge.
constexpr float floorDb = -120.0f;

juce::Font font (float height, bool bold = false)
{
    return juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain);
}

// Both are built from UTF-8 bytes because juce::String's constructor from a plain char pointer
// expects ASCII.
const auto minusSign = juce::String::fromUTF8 ("\xe2\x88\x92");
const auto arrow = juce::String::fromUTF8 (" \xe2\x86\x92 ");

// The sign is chosen after rounding, so that a value which rounds to zero carries none: -0.04 with
// one decimal gives "0.0", while 3.2 gives "+3.2".
juce::String signedText (double value, int decimals)
{
    const auto magnitude = juce::String (std::abs (value), decimals);

    if (magnitude.containsOnly ("0."))
        return magnitude;

    return (value > 0.0 ? "+" : minusSign) + magnitude;
}

// One decimal from 1 kHz up to 10 kHz, as in "2.0 kHz", and none outside that span.
juce::String frequencyText (double hz)
{
    return hz >= 1000.0 ? juce::String (hz / 1000.0, hz >= 10000.0 ? 0 : 1) + " kHz" : juce::String (hz, 0) + " Hz";
}

/** A plotting area with its value ranges; maps values to pixels and draws grid, labels and curves. */
class PlotFrame
{
public:
    // Both ranges must have a length above zero, as the mappings divide by it. With logarithmicX
    // the x range must also start above zero.
    PlotFrame (juce::Rectangle<float> boundsIn, juce::Range<double> xRangeIn, juce::Range<double> yRangeIn, bool logarithmicX)
        : bounds (boundsIn), xRange (xRangeIn), yRange (yRangeIn), logX (logarithmicX)
    {
    }

    // On a logarithmic axis equal ratios take equal widths: from 20 to 20000, the value 200 lies
    // at log(10) / log(1000), a third of the way across. Values outside the range are not clamped
    // and land outside the bounds.
    float x (double value) const
    {
        const auto proportion = logX ? std::log (value / xRange.getStart()) / std::log (xRange.getEnd() / xRange.getStart())
                                     : (value - xRange.getStart()) / xRange.getLength();
        return bounds.getX() + (float) proportion * bounds.getWidth();
    }

    // Clamps first, so a curve that leaves the range follows the frame's edge. Pixels count
    // downwards, hence the subtraction from the bottom: -30 in a range of -120 to 0 lies three
    // quarters of the way up.
    float y (double value) const
    {
        const auto proportion = (juce::jlimit (yRange.getStart(), yRange.getEnd(), value) - yRange.getStart()) / yRange.getLength();
        return bounds.getBottom() - (float) proportion * bounds.getHeight();
    }

    // The inverse of x(), used to ask a curve for its value at a pixel. Halfway across a
    // logarithmic 20 to 20000 this gives 20 * sqrt(1000), about 632.
    double xAt (float pixel) const
    {
        const auto proportion = (double) ((pixel - bounds.getX()) / bounds.getWidth());
        return logX ? xRange.getStart() * std::pow (xRange.getEnd() / xRange.getStart(), proportion)
                    : xRange.getStart() + proportion * xRange.getLength();
    }

    // Has to come before the grid and the curves, since it paints over the whole area.
    void fill (juce::Graphics& g) const
    {
        g.setColour (panelBackground);
        g.fillRect (bounds);
        g.setColour (gridColour);
        g.drawRect (bounds, 1.0f);
    }

    // Labels hang below the frame, down to 18 pixels under it, within the 22 that plotArea()
    // leaves free there.
    void verticalGrid (juce::Graphics& g, const std::vector<double>& values, const std::function<juce::String (double)>& label) const
    {
        g.setFont (font (12.0f));

        for (const auto value : values)
        {
            g.setColour (gridColour);
            g.drawVerticalLine ((int) x (value), bounds.getY(), bounds.getBottom());
            g.setColour (mutedText);
            g.drawText (label (value), juce::Rectangle<float> (x (value) - 40.0f, bounds.getBottom() + 3.0f, 80.0f, 15.0f),
                        juce::Justification::centredTop);
        }
    }

    void horizontalGrid (juce::Graphics& g, double step, const juce::String& unit) const
    {
        g.setFont (font (12.0f));

        // Starts at the first multiple of step inside the range, so lines fall on round values:
        // -48 to 6 in steps of 12 gives -48, -36, -24, -12 and 0. The small tolerance keeps a line
        // at the very top when the repeated addition has drifted slightly above it.
        for (auto value = std::ceil (yRange.getStart() / step) * step; value <= yRange.getEnd() + 1.0e-9; value += step)
        {
            g.setColour (gridColour);
            g.drawHorizontalLine ((int) y (value), bounds.getX(), bounds.getRight());
            g.setColour (mutedText);
            g.drawText (signedText (value, 0) + unit, juce::Rectangle<float> (bounds.getX() - 62.0f, y (value) - 7.0f, 56.0f, 14.0f),
                        juce::Justification::centredRight);
        }
    }

    /** A curve through one value per pixel column. */
    void curve (juce::Graphics& g, const std::function<double (double xValue)>& valueAt, juce::Colour colour, float thickness) const
    {
        juce::Path path;
        // The first point needs its own sub-path start; the loop then adds a point per pixel up to
        // the right edge. valueAt is therefore asked for x values at both ends of the range and
        // must cope with them.
        path.startNewSubPath (bounds.getX(), y (valueAt (xAt (bounds.getX()))));

        for (auto pixel = bounds.getX() + 1.0f; pixel <= bounds.getRight(); pixel += 1.0f)
            path.lineTo (pixel, y (valueAt (xAt (pixel))));

        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The label's 150-pixel box ends or begins 6 pixels from the line. The caller picks the side,
    // so that two markers close together can keep their labels apart.
    void marker (juce::Graphics& g, double xValue, juce::Colour colour, const juce::String& label, bool labelOnLeft) const
    {
        const auto px = x (xValue);
        const float dashes[] = { 5.0f, 4.0f };
        g.setColour (colour);
        g.drawDashedLine ({ px, bounds.getY(), px, bounds.getBottom() }, dashes, 2, 1.5f);
        g.setFont (font (13.0f, true));
        const auto labelArea = labelOnLeft ? juce::Rectangle<float> (px - 156.0f, bounds.getY() + 6.0f, 150.0f, 16.0f)
                                           : juce::Rectangle<float> (px + 6.0f, bounds.getY() + 6.0f, 150.0f, 16.0f);
        g.drawText (label, labelArea, labelOnLeft ? juce::Justification::centredRight : juce::Justification::centredLeft);
    }

    // Public because the panels clip to it and derive the step between pixel columns from its
    // width.
    juce::Rectangle<float> bounds;

private:
    juce::Range<double> xRange, yRange;
    bool logX;
};

// The area is a copy, so taking the title strip off it leaves the caller's rectangle whole.
// plotArea() must then be given that same rectangle, as it makes its own room for the title.
void drawPanelTitle (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& text)
{
    g.setColour (textColour);
    g.setFont (font (14.0f, true));
    g.drawText (text, area.removeFromTop (20), juce::Justification::centredLeft);
}

void drawLegend (juce::Graphics& g, juce::Point<float> at, const std::vector<std::pair<juce::String, juce::Colour>>& entries)
{
    g.setFont (font (12.0f));

    for (const auto& [label, colour] : entries)
    {
        g.setColour (colour);
        g.fillRect (at.x, at.y + 6.0f, 18.0f, 3.0f);
        g.setColour (textColour);
        const auto textWidth = juce::GlyphArrangement::getStringWidth (font (12.0f), label);
        g.drawText (label, juce::Rectangle<float> (at.x + 22.0f, at.y, textWidth + 4.0f, 15.0f), juce::Justification::centredLeft);
        // Moves past this entry: 22 pixels of swatch and gap, the text, then 18 pixels before the
        // next one.
        at.x += textWidth + 40.0f;
    }
}

// The margins hold what is drawn outside the frame: title above, value labels on the left, x
// labels below.
juce::Rectangle<int> plotArea (juce::Rectangle<int> area)
{
    return area.withTrimmedTop (26).withTrimmedLeft (64).withTrimmedBottom (22).withTrimmedRight (8);
}
} // namespace

// Both analyses are held by reference and must outlive this object; the texts are its own.
RenderPlot::RenderPlot (const SignalAnalysis& inputIn, const SignalAnalysis& outputIn, juce::String titleIn, juce::String subtitleIn)
    : input (inputIn), output (outputIn), title (std::move (titleIn)), subtitle (std::move (subtitleIn))
{
}

// The input's channel count sets the number of rows, and the output is read at the same indices,
// so it needs at least as many channels.
juce::Image RenderPlot::draw() const
{
    const auto numChannels = (int) input.channels.size();
    // A stereo input gives 84 + 2 * 270 + 240 + 24 = 888 pixels, a mono one 618.
    const auto height = headerHeight + numChannels * channelRowHeight + levelRowHeight + margin;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    auto area = image.getBounds().reduced (margin, 0);
    drawHeader (g, area.removeFromTop (headerHeight));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto row = area.removeFromTop (channelRowHeight).withTrimmedBottom (14);
        // removeFromLeft shrinks the row, so the next panel gets what remains. Of 1232 pixels the
        // spectrum takes 677, and the partial gets 535 after a gap of 20.
        drawSpectrum (g, row.removeFromLeft (row.getWidth() * 11 / 20), channel);
        drawPartial (g, row.withTrimmedLeft (20), channel);
    }

    drawLevels (g, area.removeFromTop (levelRowHeight));
    return image;
}

void RenderPlot::drawHeader (juce::Graphics& g, juce::Rectangle<int> area) const
{
    area.removeFromTop (16);
    g.setColour (textColour);
    g.setFont (font (24.0f, true));
    g.drawText (title, area.removeFromTop (30), juce::Justification::centredLeft);
    g.setColour (mutedText);
    g.setFont (font (14.0f));
    g.drawText (subtitle, area.removeFromTop (20), juce::Justification::centredLeft);
    // The strips taken above have moved the area's top to just under the subtitle, so going back
    // 18 pixels sets the legend level with it, at the right.
    drawLegend (g, { (float) area.getRight() - 290.0f, (float) area.getY() - 18.0f },
                { { "input", inputColour }, { "output, left", leftColour }, { "output, right", rightColour } });
}

// A mono input names its row "Mono" however many channels the output has.
juce::String RenderPlot::channelName (int channel) const
{
    if (input.channels.size() == 1)
        return "Mono";

    return channel == 0 ? "Left" : "Right";
}

juce::Colour RenderPlot::outputColour (int channel) const
{
    return channel == 0 ? leftColour : rightColour;
}

void RenderPlot::drawSpectrum (juce::Graphics& g, juce::Rectangle<int> area, int channel) const
{
    drawPanelTitle (g, area, channelName (channel) + " channel: spectrum");
    // Stops at half the sample rate, above which there are no bins: an input at 32 kHz is drawn up
    // to 16 kHz, and the 20 kHz grid line is dropped below.
    const auto highest = std::min (20000.0, input.sampleRate / 2.0);
    const PlotFrame frame (plotArea (area).toFloat(), { 20.0, highest }, { (double) floorDb, 0.0 }, true);
    frame.fill (g);
    std::vector<double> gridFrequencies;

    for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        if (hz <= highest)
            gridFrequencies.push_back (hz);

    frame.verticalGrid (g, gridFrequencies, frequencyText);
    frame.horizontalGrid (g, 20.0, " dB");

    // The frequency ratio between neighbouring columns. Over a frame 605 pixels wide, 20 Hz to 20
    // kHz gives 1000^(1/605), so each column covers about 1.15 % more frequency than the one
    // before.
    const auto pixelRatio = std::pow (highest / 20.0, 1.0 / (double) frame.bounds.getWidth());

    // Each pixel column shows the strongest bin it covers, so that narrow partials stay visible.
    const auto peakOver = [pixelRatio] (const SignalAnalysis& signal, int ch)
    {
        return [&signal, ch, pixelRatio] (double hz)
        {
            const auto& power = signal.channels[(size_t) ch].powerSpectrum;
            // Leaves out bin 0, the constant offset. At low frequencies a column is narrower than
            // a bin; last is then raised to first, and several columns repeat the same bin.
            const auto first = std::max ((size_t) 1, (size_t) (hz / signal.binFrequency (1.0)));
            const auto last = std::min (power.size() - 1, std::max (first, (size_t) (hz * pixelRatio / signal.binFrequency (1.0))));
            const auto strongest = *std::max_element (power.begin() + (std::ptrdiff_t) first, power.begin() + (std::ptrdiff_t) last + 1);
            return 10.0 * std::log10 (std::max ((double) strongest, 1.0e-20));
        };
    };

    // Holds until the end of the function and would cut off titles and axis labels, so those are
    // drawn before it.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (frame.bounds.toNearestInt());
    frame.curve (g, peakOver (input, channel), inputColour, 1.2f);
    frame.curve (g, peakOver (output, channel), outputColour (channel).withAlpha (0.85f), 1.2f);
}

void RenderPlot::drawPartial (juce::Graphics& g, juce::Rectangle<int> area, int channel) const
{
    const auto shift = PartialShift::find (input, output, channel);
    drawPanelTitle (g, area, channelName (channel) + ": partial at " + juce::String (shift.inputHz, 1) + " Hz "
                                 + (shift.steady ? "moved " + signedText (shift.cents(), 1) + " cents"
                                                 : juce::String ("not steady enough to measure its shift")));

    // Both curves are drawn relative to the input's level at its partial. The input thus passes
    // through 0 dB at 0 cents, and a change of level shows as a vertical offset of the output.
    const auto reference = input.powerDbAt (channel, shift.inputHz);
    const PlotFrame frame (plotArea (area).toFloat(), { -PartialShift::windowCents, PartialShift::windowCents }, { -48.0, 6.0 }, false);
    frame.fill (g);
    frame.verticalGrid (g, { -60.0, -40.0, -20.0, 0.0, 20.0, 40.0, 60.0 }, [] (double cents) { return signedText (cents, 0) + " ct"; });
    frame.horizontalGrid (g, 12.0, " dB");

    const auto relativePower = [&] (const SignalAnalysis& signal)
    {
        // 1200 cents make an octave, so with the partial at 440 Hz, 10 cents up reads the spectrum
        // at 440 * 2^(10/1200), about 442.5 Hz.
        return [&signal, &shift, channel, reference] (double cents)
        { return (double) (signal.powerDbAt (channel, shift.inputHz * std::pow (2.0, cents / 1200.0)) - reference); };
    };

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (frame.bounds.toNearestInt());
    frame.curve (g, relativePower (input), inputColour, 2.0f);
    frame.curve (g, relativePower (output), outputColour (channel), 2.0f);
    // When the partial moved up, the input's label goes to the left of its line and the output's
    // to the right; when it moved down they swap, so the labels point away from each other.
    frame.marker (g, 0.0, inputColour.darker (0.3f), "input", shift.cents() > 0.0);

    if (shift.steady)
        frame.marker (g, shift.cents(), outputColour (channel), "output " + signedText (shift.cents(), 1) + " ct", shift.cents() < 0.0);
}

void RenderPlot::drawLevels (juce::Graphics& g, juce::Rectangle<int> area) const
{
    juce::StringArray summary;

    for (size_t channel = 0; channel < input.channels.size(); ++channel)
        summary.add (channelName ((int) channel) + " " + signedText (input.channels[channel].rmsDb, 1) + arrow
                     + signedText (output.channels[channel].rmsDb, 1) + " dB RMS (peak " + signedText (input.channels[channel].peakDb, 1)
                     + arrow + signedText (output.channels[channel].peakDb, 1) + " dB)");

    drawPanelTitle (g, area, "Level, RMS per 50 ms, input" + arrow + "output:  " + summary.joinIntoString (";  "));

    // The longer signal sets the time axis, so a tail in the output stays visible.
    const auto duration = (double) std::max (input.lengthInSamples, output.lengthInSamples) / input.sampleRate;
    // One slice is the shortest axis, which keeps the range from being empty for a signal without
    // samples.
    const PlotFrame frame (plotArea (area).toFloat(), { 0.0, std::max (duration, SignalAnalysis::sliceSeconds) }, { -60.0, 0.0 }, false);
    frame.fill (g);

    std::vector<double> seconds;
    // Keeps the lines countable: 95 s gives steps of 10 s, 12 s steps of 1 s and 3 s steps of half
    // a second.
    const auto step = duration > 20.0 ? std::ceil (duration / 10.0) : duration > 4.0 ? 1.0 : 0.5;

    for (double t = 0.0; t <= duration; t += step)
        seconds.push_back (t);

    frame.verticalGrid (g, seconds, [] (double t) { return juce::String (t, juce::exactlyEqual (t, std::floor (t)) ? 0 : 1) + " s"; });
    frame.horizontalGrid (g, 12.0, " dB");

    const auto levelAt = [] (const ChannelAnalysis& channel)
    {
        return [&channel] (double t)
        {
            const auto slice = (size_t) std::max (0.0, t / SignalAnalysis::sliceSeconds);
            // A signal that has ended reads as -200 dB, which the frame clamps to its bottom edge.
            return slice < channel.levelDb.size() ? (double) channel.levelDb[slice] : -200.0;
        };
    };

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (frame.bounds.toNearestInt());

    for (size_t channel = 0; channel < input.channels.size(); ++channel)
        frame.curve (g, levelAt (input.channels[channel]), inputColour, 1.5f);

    for (size_t channel = 0; channel < output.channels.size(); ++channel)
        frame.curve (g, levelAt (output.channels[channel]), outputColour ((int) channel).withAlpha (0.8f), 1.5f);
}

// Returns nothing on success. The target is replaced at commit(), which is reached after the whole
// picture has been written; a failure before that returns early.
std::optional<FileError> RenderPlot::savePng (const juce::Image& image, const juce::File& file)
{
    auto created = PartialFile::createBeside (file);

    if (auto* error = std::get_if<FileError> (&created))
        return *error;

    // Owned by the variant, so the reference holds until this function returns.
    auto& partial = *std::get<std::unique_ptr<PartialFile>> (created);

    // Prefers the error the stream recorded itself and falls back to a general message when it has
    // none.
    if (! juce::PNGImageFormat().writeImageToStream (image, partial))
        return partial.error().value_or (FileError { "cannot write '" + file.getFullPathName() + "'" });

    return partial.commit();
}
} // namespace corvane::render
