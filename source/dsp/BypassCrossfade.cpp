#include "BypassCrossfade.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
void BypassCrossfade::prepare (double sampleRate) noexcept
{
    length = std::max (1, (int) std::lround (fadeSeconds * sampleRate));
    position = 0;
    bypassed = false;
    started = false;
}

void BypassCrossfade::setBypassed (bool shouldBeBypassed) noexcept
{
    bypassed = shouldBeBypassed;

    if (! started)
        position = bypassed ? length : 0;

    started = true;
}

void BypassCrossfade::apply (float* const* processed, const float* const* dry, int numChannels, int numSamples) noexcept
{
    const int step = bypassed ? 1 : -1;

    // The weight of the dry side is a quotient, which is exactly 0 or 1 at the ends of the fade.
    for (int c = 0; c < numChannels; ++c)
    {
        int p = position;

        for (int i = 0; i < numSamples; ++i)
        {
            p = std::clamp (p + step, 0, length);
            const float dryWeight = (float) p / (float) length;
            processed[c][i] = processed[c][i] * (1.0f - dryWeight) + dry[c][i] * dryWeight;
        }
    }

    position = std::clamp (position + step * numSamples, 0, length);
}
} // namespace corvane
