#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace corvane::testing
{
/** The largest sample-to-sample steps of the output, where a 0.5 sine at 440 Hz and 48 kHz runs
    in stereo blocks of 512 samples of which blocks 8 to 15 are bypassed: in steady processing and
    bypass, and over the first block of bypass and the first after it. */
struct BypassSwitchSteps
{
    float steady, entering, leaving;
};

/** Processes one block in place: two channels of numSamples. */
using BypassedBlockProcess = std::function<void (float* const* channels, int numSamples, bool bypassed)>;

inline BypassSwitchSteps bypassSwitchSteps (const BypassedBlockProcess& processBlock)
{
    constexpr int blockSize = 512, bypassFrom = 8, bypassTo = 16, numBlocks = 24;
    std::vector<std::vector<float>> output (2, std::vector<float> ((size_t) (blockSize * numBlocks)));

    for (auto& channel : output)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = (float) (0.5 * std::sin (2.0 * M_PI * 440.0 * (double) i / 48000.0));

    for (int block = 0; block < numBlocks; ++block)
    {
        const std::array<float*, 2> channels { output[0].data() + block * blockSize, output[1].data() + block * blockSize };
        processBlock (channels.data(), blockSize, block >= bypassFrom && block < bypassTo);
    }

    const auto largestStep = [&output] (int fromBlock, int toBlock)
    {
        float largest = 0.0f;

        for (const auto& channel : output)
            for (auto i = (size_t) (fromBlock * blockSize); i < (size_t) (toBlock * blockSize); ++i)
                largest = std::max (largest, std::abs (channel[i] - channel[i - 1]));

        return largest;
    };

    return { std::max (largestStep (4, bypassFrom), largestStep (12, bypassTo)),
             largestStep (bypassFrom, bypassFrom + 1),
             largestStep (bypassTo, bypassTo + 1) };
}
} // namespace corvane::testing
