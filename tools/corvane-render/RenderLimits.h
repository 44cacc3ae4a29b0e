#pragma once

namespace corvane::render
{
/** The most renders that a batch runs at once (--jobs); each writes one file at a time. */
constexpr int largestJobCount = 256;

/** The rate that the plug-in is loaded at, to check the settings against it, until a render
    prepares it for its input's rate. */
constexpr double loadingSampleRate = 48000.0;
} // namespace corvane::render
