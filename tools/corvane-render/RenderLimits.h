#pragma once

namespace corvane::render
{
/** The most renders that a batch runs at once (--jobs); each writes one file at a time. */
constexpr int largestJobCount = 256;
} // namespace corvane::render
