#pragma once

#include "Randomness.h"

#include <juce_core/juce_core.h>

namespace corvane::torture
{
/** How a segment uses bypass. It is switched either by the audio thread's calls or by the
    automation thread's changes of the Bypass parameter, never both: JUCE's VST3 hosting keeps
    a parameter's value for the processor and for the controller apart, and two threads setting
    it at once can leave the two disagreeing. */
enum class BypassMode
{
    off,
    on,
    switchedByCalls,
    automated
};

enum class SignalKind
{
    noise,
    sine,
    impulses,
    constant,
    square,
    subnormal
};

/** One stretch of processing between two preparations: the settings the host prepares the
    plug-in with, and what it feeds it. Each plan follows from the seed and its number alone. */
struct SegmentPlan
{
    int number = 0;
    double sampleRate = 48000.0;
    int preparedBlockSize = 512;
    int numChannels = 2;
    BypassMode bypass = BypassMode::off;
    bool releaseFirst = false;
    SignalKind signal = SignalKind::noise;
    float amplitude = 0.5f;
    int signalBlocks = 64;
    bool blocksBeyondMaximum = false;

    /** Some signal blocks carry NaN, infinities, huge values and subnormals. */
    bool injectsBadSamples = false;

    /** With bad samples injected, and nothing changing the parameters: a second instance, fed
        the same blocks with their non-finite samples zeroed, must give the same output. */
    bool comparedWithCleanRender = false;

    static SegmentPlan make (std::uint64_t seed, int number, bool blocksBeyondMaximum);

    /** The size of a block the host sends in this segment. */
    int nextBlockSize (Randomness& random) const noexcept;

    /** The largest block that nextBlockSize can give. */
    static int largestBlockSize (bool blocksBeyondMaximum) noexcept;

    juce::String describe() const;
};

/** The input samples of a segment's signal stretch. */
class SignalGenerator
{
public:
    SignalGenerator (const SegmentPlan& plan, Randomness& random) noexcept;

    float next() noexcept;

private:
    Randomness& random;
    const SignalKind kind;
    const float amplitude;
    double phase = 0.0, phaseStep = 0.0;
    int period = 1, position = 0;
};
} // namespace corvane::torture
