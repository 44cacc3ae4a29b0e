/*
 * Derives a segment's settings and input from seeded random draws, so that the same seed and
 * number give the same segment again. SegmentPlan::make fills a plan once; after that the plan is
 * read to pick block sizes, to set up a SignalGenerator and to describe the segment in messages.
 * Block sizes and samples draw from a Randomness the caller passes in and keeps, so the order of
 * the calls on it decides what comes out.
 */
#include "SegmentPlan.h"

namespace corvane::torture
{
namespace
{
constexpr int largestPreparedBlockSize = 8192;

const char* describe (BypassMode mode)
{
    switch (mode)
    {
        case BypassMode::off: return "bypass off";
        case BypassMode::on: return "bypassed";
        case BypassMode::switchedByCalls: return "bypass switched by the audio calls";
        case BypassMode::automated: return "bypass automated";
    }

    // Reached only for a value outside the enumeration; without a default case, compilers can warn
    // when a new mode has no text.
    return "";
}

const char* describe (SignalKind kind)
{
    switch (kind)
    {
        case SignalKind::noise: return "noise";
        case SignalKind::sine: return "sine";
        case SignalKind::impulses: return "impulses";
        case SignalKind::constant: return "constant";
        case SignalKind::square: return "square";
        case SignalKind::subnormal: return "subnormal noise";
    }

    return "";
}
} // namespace

SegmentPlan SegmentPlan::make (std::uint64_t seed, int number, bool blocksBeyondMaximum)
{
    // Every draw below advances this one stream, so adding, removing or reordering draws changes
    // the plans that existing seeds give.
    auto random = Randomness::stream (seed, (std::uint64_t) number * 2);

    SegmentPlan plan;
    plan.number = number;
    plan.blocksBeyondMaximum = blocksBeyondMaximum;
    plan.sampleRate = random.pick ({ 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0,
                                     88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 });
    plan.preparedBlockSize = random.chance (0.2)
                                 ? 1 + random.below (largestPreparedBlockSize)
                                 : random.pick ({ 1, 2, 3, 16, 32, 64, 100, 128, 256, 441, 480, 512,
                                                  1000, 1024, 2048, 4096, 8192 });
    plan.numChannels = random.chance (0.3) ? 1 : 2;
    plan.bypass = random.pick ({ BypassMode::off, BypassMode::off, BypassMode::on, BypassMode::switchedByCalls, BypassMode::automated });
    plan.releaseFirst = random.chance (0.3);
    plan.signal = random.pick ({ SignalKind::noise, SignalKind::noise, SignalKind::sine, SignalKind::impulses,
                                 SignalKind::constant, SignalKind::square, SignalKind::subnormal });
    plan.amplitude = (float) random.pick ({ 0.001, 0.1, 0.5, 1.0, 1.0, 4.0 });

    // Long enough to hear the detune sweep at large blocks, short enough for blocks of one sample.
    const auto signalSamples = random.between (0.02, 0.5) * plan.sampleRate;
    // The limits take over at the extremes: 0.02 s at 8000 Hz is 160 samples, which in blocks of
    // 8192 rounds down to 0 and becomes 4, while 0.5 s at 384000 Hz in blocks of one sample would
    // be 192000 and becomes 20000.
    plan.signalBlocks = juce::jlimit (4, 20000, (int) (signalSamples / plan.preparedBlockSize));
    plan.injectsBadSamples = random.chance (0.4);
    // Bypass that switches during the segment rules the comparison out. The last draw is skipped
    // when the conditions fail, which shifts nothing because no draw follows it.
    plan.comparedWithCleanRender = plan.injectsBadSamples && (plan.bypass == BypassMode::off || plan.bypass == BypassMode::on)
                                   && random.chance (0.6);
    return plan;
}

int SegmentPlan::nextBlockSize (Randomness& random) const noexcept
{
    const auto roll = random.uniform();

    if (roll < 0.5)
        return preparedBlockSize;

    if (roll < 0.62)
        return 1;

    if (roll < 0.64)
        return 0;

    // Gives preparedBlockSize + 1 up to twice preparedBlockSize, for example 513 to 1024 when
    // prepared for 512; largestBlockSize relies on that factor of two.
    if (blocksBeyondMaximum && roll > 0.9)
        return preparedBlockSize + 1 + random.below (preparedBlockSize);

    return 1 + random.below (preparedBlockSize);
}

int SegmentPlan::largestBlockSize (bool blocksBeyondMaximum) noexcept
{
    return blocksBeyondMaximum ? 2 * largestPreparedBlockSize : largestPreparedBlockSize;
}

juce::String SegmentPlan::describe() const
{
    // TortureRun::run reads the replay number from the digits after "segment ", so this prefix
    // must stay. The free describe functions need their namespace spelled out because the member
    // of the same name hides them.
    return "segment " + juce::String (number) + ": " + juce::String (sampleRate, 0) + " Hz, prepared for "
         + juce::String (preparedBlockSize) + " samples, " + (numChannels == 1 ? "mono" : "stereo") + ", "
         + corvane::torture::describe (bypass) + (releaseFirst ? ", released first" : "") + ", "
         + corvane::torture::describe (signal) + " at " + juce::String (amplitude)
         + (comparedWithCleanRender ? ", bad samples injected, compared with a clean render"
                                    : injectsBadSamples ? ", bad samples injected" : "");
}

SignalGenerator::SignalGenerator (const SegmentPlan& plan, Randomness& randomToUse) noexcept
    : random (randomToUse), kind (plan.signal), amplitude (plan.amplitude)
{
    phaseStep = juce::MathConstants<double>::twoPi * random.between (20.0, 0.45 * plan.sampleRate) / plan.sampleRate;
    // At 48000 Hz this is 2 to 961 samples. A period of at least 2 gives the square wave both
    // signs.
    period = 2 + random.below ((int) (plan.sampleRate / 50.0));
}

float SignalGenerator::next() noexcept
{
    // Advancing before use puts the first impulse on call number period, not on the first call.
    position = (position + 1) % period;

    switch (kind)
    {
        case SignalKind::noise: return amplitude * (float) (2.0 * random.uniform() - 1.0);
        case SignalKind::sine: phase += phaseStep; return amplitude * (float) std::sin (phase);
        case SignalKind::impulses: return position == 0 ? amplitude : 0.0f;
        case SignalKind::constant: return amplitude;
        case SignalKind::square: return position < period / 2 ? amplitude : -amplitude;
        // Ignores the plan's amplitude: 1.0e-39 is below the smallest normal float, about
        // 1.18e-38, and scaling it up could leave the subnormal range.
        case SignalKind::subnormal: return (float) (2.0 * random.uniform() - 1.0) * 1.0e-39f;
    }

    return 0.0f;
}
} // namespace corvane::torture
