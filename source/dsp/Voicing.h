#pragma once

// The numbers that make the sound: the detune engine's taps and sweep, and the warmth stage's
// curves and filters. The DSP and the tests' direct evaluation both take them from here.

namespace corvane::voicing
{
//==============================================================================
// Detune engine

/** Samples per channel in the engine's ring; a power of two, so positions wrap with a mask. */
constexpr int ringLength = 16384;

/** The detune in cents at each whole detune index. */
constexpr float detuneCents[] { 0.0f, 1.8f, 4.5f, 9.5f, 19.0f };
constexpr int largestDetuneIndex = (int) (sizeof (detuneCents) / sizeof (detuneCents[0])) - 1;

/** A tap's delay sweeps from the shortest tap delay over the sweep span. */
constexpr int shortestTapDelay = 64;
constexpr int sweepSpan = 2048;

/** The delay both taps meet at while nothing shifts: the middle of the sweep. */
constexpr int restingDelay = shortestTapDelay + sweepSpan / 2;

/** The longest delay a tap reads at, where a sweep ends. */
constexpr int longestTapDelay = shortestTapDelay + sweepSpan;

/** The sweep phase advances by the deviation from unity pitch ratio over the sweep span. */
constexpr float phaseStepPerDeviation = 1.0f / (float) sweepSpan;

/** The delays a tap is clamped to: the three-point read needs a sample on either side. */
constexpr float shortestClampedDelay = 1.0f;
constexpr float longestClampedDelay = (float) (ringLength - 3);

/** Below this deviation from unity the engine reads at the resting delay without a crossfade. */
constexpr float noShiftDeviation = 1.0e-7f;

/** The smallest crossfade weight sum a crossfade of the taps would divide by; the engine's Hann
    weights sum to exactly 1 for every cosine, so it leaves the division out. */
constexpr float smallestWeightSum = 0.001f;

static_assert ((ringLength & (ringLength - 1)) == 0, "the ring wraps with a mask");
static_assert ((sweepSpan & (sweepSpan - 1)) == 0, "a power-of-two span makes the phase step exact");
static_assert (restingDelay == 1088 && longestTapDelay == 2112);
static_assert ((float) longestTapDelay < longestClampedDelay, "the clamp never bends a sweep");

//==============================================================================
// Warmth stage, as curves of the warmth amount w from 0 to 1

/** Saturator drive: driveDecibels w^driveExponent, in decibels. */
constexpr float driveDecibels = 9.0f;
constexpr float driveExponent = 1.42f;

/** Saturator bias: biasAtFullWarmth w^biasExponent. The low-pass corner follows the same curve. */
constexpr float biasAtFullWarmth = 0.09f;
constexpr float biasExponent = 1.32f;

/** The blend of the coloured signal with the dry: w^blendExponent. The trim follows the blend. */
constexpr float blendExponent = 1.25f;
constexpr float trimDecibels = -0.18f;

/** The shelves' gains: decibels times w to their exponent. */
constexpr float lowShelfDecibels = 2.2f;
constexpr float lowShelfExponent = 1.28f;
constexpr float highShelfDecibels = -2.6f;
constexpr float highShelfExponent = 1.18f;

/** The tone filters' corners in Hz; the low-pass moves from its corner at zero warmth by its
    change at full warmth. */
constexpr float dcBlockerCorner = 14.0f;
constexpr float lowShelfCorner = 220.0f;
constexpr float highShelfCorner = 6500.0f;
constexpr float lowpassCornerAtZero = 20000.0f;
constexpr float lowpassCornerChange = -9000.0f;
constexpr float lowestLowpassCorner = 2.0f;

/** No corner lies above this fraction of the sample rate. */
constexpr double highestCornerFraction = 0.45;

/** The smallest saturator slope at the bias point that the output is divided by. */
constexpr float smallestSaturatorSlope = 0.001f;

/** The warmth ramps linearly to a new value over this time. */
constexpr double warmthRampSeconds = 0.03;

/** Below this rate the stage runs as at this rate. */
constexpr double lowestSampleRate = 8000.0;

static_assert (dcBlockerCorner < lowShelfCorner && lowShelfCorner < highShelfCorner, "the bands follow each other");
static_assert (lowpassCornerAtZero + lowpassCornerChange > highShelfCorner, "the low-pass stays above the high shelf");
static_assert (lowpassCornerAtZero <= highestCornerFraction * 48000.0, "at 48 kHz the low-pass is never limited");
} // namespace corvane::voicing
