/*
 * Runs a thread that keeps setting randomly chosen plug-in parameters to random normalised values
 * until told to quit. Atomic flags steer it: a pause is noticed only at the top of the loop, where
 * the thread answers through idle, so a change already begun is finished first. Ending bypass
 * automation relies on the same handshake.
 */
#include "Automation.h"

#include <chrono>

namespace corvane::torture
{
Automation::Automation (juce::AudioPluginInstance& pluginToAutomate, std::uint64_t seedToUse, Tally& tallyToUse)
    : plugin (pluginToAutomate), seed (seedToUse), tally (tallyToUse), bypass (plugin.getBypassParameter())
{
    for (auto* parameter : plugin.getParameters())
        if (parameter != bypass)
            parameters.add (parameter);

    // Started last, because the thread reads the parameter list without a lock.
    thread = std::thread ([this] { threadLoop(); });
}

Automation::~Automation()
{
    // A paused thread tests this too, about every 100 microseconds, so the join needs no resume
    // first.
    quit = true;
    thread.join();
}

void Automation::pause() noexcept
{
    // Set before the acknowledgement is cleared: one given after this follows a look that found
    // the thread paused, be it from a pause just resumed, and the thread looks again before it
    // changes anything.
    paused = true;
    idle = false;

    while (! idle.load())
        std::this_thread::yield();
}

void Automation::stopAutomatingBypass() noexcept
{
    if (! automatesBypass.load())
        return;

    pause();
    // Cleared while the thread is parked: otherwise it could already have read the flag as set and
    // change bypass after this returns.
    automatesBypass = false;
    resume();
}

void Automation::threadLoop()
{
    auto random = Randomness::stream (seed, 0xa0);

    while (! quit.load())
    {
        if (paused.load())
        {
            idle = true;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
            continue;
        }

        const bool changeBypass = automatesBypass.load() && bypass != nullptr && random.chance (0.1);
        auto* parameter = changeBypass ? bypass : parameters[random.below (parameters.size())];
        parameter->setValue (changeBypass ? (random.chance (0.5) ? 1.0f : 0.0f)
                                          : randomNormalisedValue (random, parameter->getNumSteps()));
        tally.automatedValues.fetch_add (1, std::memory_order_relaxed);

        std::this_thread::sleep_for (std::chrono::microseconds (20 + random.below (400)));
    }
}

float Automation::randomNormalisedValue (Randomness& random, int numSteps) noexcept
{
    const auto roll = random.uniform();

    if (roll < 0.1)
        return random.chance (0.5) ? 0.0f : 1.0f;

    if (roll < 0.2)
        return random.chance (0.5) ? 1.0e-7f : 1.0f - 1.0e-7f;

    // With numSteps 5 this yields 0, 0.25, 0.5, 0.75 or 1; below two steps the roll falls through
    // to the even spread.
    if (roll < 0.35 && numSteps > 1)
        return (float) random.below (numSteps) / (float) (numSteps - 1);

    return (float) random.uniform();
}
} // namespace corvane::torture
