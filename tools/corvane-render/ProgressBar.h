#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace corvane::render
{
/** A one-line progress bar that redraws itself in place on a terminal. */
class ProgressBar
{
public:
    ProgressBar (std::ostream& stream, juce::String label, double totalSeconds);
    ~ProgressBar();

    void update (double fractionDone);

    /** Prints a line where the bar is and draws the bar again below it. */
    void printAbove (const juce::String& line);

private:
    std::ostream& stream;
    juce::String label;
    double totalSeconds;
    int shownPercent = -1;
    double shownFraction = 0.0;
};
} // namespace corvane::render
