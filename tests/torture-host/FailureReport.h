#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace corvane::torture
{
/** Keeps the first failed check of a run, from whichever thread it comes, with the step that
    failed, so that the run can stop and print how to replay it. */
class FailureReport
{
public:
    /** Records a failure; only the first one is kept. */
    void fail (const juce::String& step, const juce::String& what);

    bool hasFailed() const noexcept { return failed.load(); }

    juce::String getStep() const;
    juce::String getWhat() const;

private:
    std::atomic<bool> failed { false };
    juce::CriticalSection lock;
    juce::String failedStep, failedWhat;
};
} // namespace corvane::torture
