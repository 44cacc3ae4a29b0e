#pragma once

// The longest block Corvane prepares for. A host may announce any maximum block size, and some
// send longer blocks still; every format prepares for this many samples at most and processes
// longer blocks in pieces of it, so that what preparation allocates stays bounded.

#include <algorithm>

namespace corvane
{
constexpr int largestPreparedBlockSize = 65536;

/** The block size to prepare for when a host announces this maximum: the largest for a host that
    announces more, or none (zero or less). */
constexpr int preparedBlockSizeFor (int hostMaximum) noexcept
{
    return hostMaximum > 0 ? std::min (hostMaximum, largestPreparedBlockSize) : largestPreparedBlockSize;
}
} // namespace corvane
