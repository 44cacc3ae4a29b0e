#pragma once

#include "Randomness.h"
#include "Tally.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <thread>

namespace corvane::torture
{
/** A second host thread that automates every parameter with random normalised values while the
    audio thread processes, the bypass switch too while a segment asks for it. It can be paused
    so that the main thread can compare saved states without a change landing in between. */
class Automation
{
public:
    Automation (juce::AudioPluginInstance& plugin, std::uint64_t seed, Tally& tally);
    ~Automation();

    void startAutomatingBypass() noexcept { automatesBypass = true; }

    /** Stops changing the Bypass parameter and returns once no change of it is under way;
        called while not paused. */
    void stopAutomatingBypass() noexcept;

    /** Stops changing values and returns once the thread has made its last change. */
    void pause() noexcept;
    void resume() noexcept { paused = false; }

private:
    void threadLoop();
    static float randomNormalisedValue (Randomness& random, int numSteps) noexcept;

    juce::AudioPluginInstance& plugin;
    const std::uint64_t seed;
    Tally& tally;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::AudioProcessorParameter* bypass = nullptr;

    std::atomic<bool> automatesBypass { false }, paused { false }, idle { false }, quit { false };
    std::thread thread;
};
} // namespace corvane::torture
