#pragma once

namespace corvane
{
/** The switch between the processed signal and the dry one when bypass turns on or off: an
    equal-gain linear crossfade over a few milliseconds, so that the output never jumps. A switch
    during a fade turns it round where it is. The first state after prepare is taken at once, as
    nothing was heard before it. */
class BypassCrossfade
{
public:
    static constexpr double fadeSeconds = 0.005;

    void prepare (double sampleRate) noexcept;

    /** The state that the following samples fade to. */
    void setBypassed (bool shouldBeBypassed) noexcept;

    /** Whether the fade has reached its state: then the output is that side alone. */
    bool isSettled() const noexcept { return position == (bypassed ? length : 0); }
    bool isBypassed() const noexcept { return bypassed; }

    /** Fades the processed samples towards the dry ones over numSamples, in place. */
    void apply (float* const* processed, const float* const* dry, int numChannels, int numSamples) noexcept;

private:
    int length = 1;
    int position = 0; // 0: all processed, length: all dry
    bool bypassed = false, started = false;
};
} // namespace corvane
