/*
 * Stores the first failure under a lock, so its step and text belong together.
 */
#include "FailureReport.h"

namespace corvane::torture
{
void FailureReport::fail (const juce::String& step, const juce::String& what)
{
    const juce::ScopedLock scope (lock);

    if (failed.load())
        return;

    failedStep = step;
    failedWhat = what;
    // Set after both strings, so a reader that sees it finds them written.
    failed = true;
}

juce::String FailureReport::getStep() const
{
    const juce::ScopedLock scope (lock);
    return failedStep;
}

juce::String FailureReport::getWhat() const
{
    const juce::ScopedLock scope (lock);
    return failedWhat;
}
} // namespace corvane::torture
