/*
 * Draws a text bar by returning to the start of the line and writing over it. update redraws when
 * the whole percentage changes, and the destructor ends the line.
 */
#include "ProgressBar.h"

namespace corvane::render
{
namespace
{
constexpr int barWidth = 30;
}

ProgressBar::ProgressBar (std::ostream& streamIn, juce::String labelIn, double totalSecondsIn)
    : stream (streamIn), label (std::move (labelIn)), totalSeconds (totalSecondsIn)
{
    update (0.0);
}

ProgressBar::~ProgressBar()
{
    stream << "\n" << std::flush;
}

void ProgressBar::update (double fractionDone)
{
    const auto percent = juce::jlimit (0, 100, (int) (fractionDone * 100.0));

    if (percent == shownPercent)
        return;

    shownPercent = percent;
    shownFraction = fractionDone;
    // Rounds down: 50 % fills 15 of 30 places, 99 % fills 29.
    const auto filled = percent * barWidth / 100;
    stream << "\r" << label << " [" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (" ", barWidth - filled)
           << "] " << juce::String (percent).paddedLeft (' ', 3) << "%  "
           << juce::String (fractionDone * totalSeconds, 1) << " of " << juce::String (totalSeconds, 1) << " s" << std::flush;
}

void ProgressBar::printAbove (const juce::String& line)
{
    stream << "\r\x1b[K" << line << "\n";
    // No percentage equals -1, so update redraws even though the progress is unchanged.
    shownPercent = -1;
    update (shownFraction);
}
} // namespace corvane::render
