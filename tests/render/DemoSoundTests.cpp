// The demo sound that the install command renders.

#include "DemoSound.h"

#include <gtest/gtest.h>

namespace
{
TEST (DemoSound, PluckedPhraseIsCentredOnZero)
{
    constexpr double rate = 48000.0;
    constexpr double phraseStartSeconds = 4.0;
    const auto sound = corvane::demo::makeDemoSound (rate);
    const auto start = (int) (phraseStartSeconds * rate);
    const auto length = sound.getNumSamples() - start;
    // Guards the averages below: more than a second of sound must follow the four-second mark.
    ASSERT_GT (length, (int) rate);

    for (int channel = 0; channel < sound.getNumChannels(); ++channel)
    {
        const auto* samples = sound.getReadPointer (channel, start);
        // The 0.0 makes the sum run in double precision.
        const auto mean = std::accumulate (samples, samples + length, 0.0) / length;
        // -100 dB is a mean of 0.00001; the tiny addend keeps the logarithm finite when the mean
        // is exactly zero.
        EXPECT_LT (20.0 * std::log10 (std::abs (mean) + 1.0e-20), -100.0) << "channel " << channel << ", mean " << mean;
        EXPECT_GT (sound.getRMSLevel (channel, start, length), 0.01f) << "the phrase is there";
    }
}
} // namespace
