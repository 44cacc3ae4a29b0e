/*
 * Runs the chain one sample at a time. DirectChain glides the detune index, turns it into a pair
 * of opposite pitch ratios and reads both channels from DirectDetuneEngine, then passes the whole
 * detuned block to DirectWarmthStage and mixes the result with a delayed dry copy. prepare has to
 * come before process, because it sets the buffer sizes, the latency and the starting gains. Ring
 * buffers, grain phases, filter states and smoothers carry over from one block to the next. The
 * Maths parameter swaps the functions used for the moving values; the structure around them stays
 * the same.
 */
#pragma once

// A slow, literal evaluation of the detune engine, the warmth stage and the block processing chain:
// every curve evaluated per sample (per up-sampled sample and channel in the saturator), nothing
// hoisted, cached or vectorised. The tests compare the plug-in against it.
//
// The maths policy chooses the functions: StandardMaths uses the standard single-precision
// functions, PluginMaths the faster functions the plug-in uses, one value at a time.

#include "dsp/FourLanes.h"
#include "dsp/FourTimesOversampler.h"
#include "dsp/Voicing.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::testing
{
namespace v = corvane::voicing;

constexpr float twoPi = 6.2831855f;

struct HannWeights
{
    float a, b;
};

struct StandardMaths
{
    // Both policies offer the same five functions under the same names, since the templates below
    // call them as Maths::power and so on. A function added to one has to be added to the other.
    static float power (float x, float exponent) { return std::pow (x, exponent); }
    static float gainFromDecibels (float decibels) { return std::pow (10.0f, decibels / 20.0f); }
    static float tanh (float x) { return std::tanh (x); }
    static float tan (float x) { return std::tan (x); }

    static HannWeights weights (float phaseA, float phaseB)
    {
        return { 0.5f - 0.5f * std::cos (twoPi * phaseA), 0.5f - 0.5f * std::cos (twoPi * phaseB) };
    }
};

struct PluginMaths
{
    static float power (float x, float exponent) { return firstLane (lanesExp2 (lanesOf (exponent) * lanesLog2 (lanesOf (x)))); }
    static float gainFromDecibels (float decibels) { return firstLane (lanesGainFromDecibels (lanesOf (decibels))); }
    static float tanh (float x) { return firstLane (lanesTanh (lanesOf (x))); }
    static float tan (float x) { return firstLane (lanesTan (lanesOf (x))); }

    // The second phase is ignored: it lies half a turn after the first, and cos (x + pi) = -cos
    // (x), so one cosine serves both weights. At phase 0.25 the cosine is 0 and both weights are
    // 0.5; at phase 0 they are 0 and 1.
    static HannWeights weights (float phaseA, float)
    {
        const float cosine = firstLane (lanesCos (lanesOf (twoPi * phaseA)));
        return { 0.5f - 0.5f * cosine, 0.5f + 0.5f * cosine };
    }
};

//==============================================================================
template <typename Maths>
class DirectDetuneEngine
{
public:
    static constexpr int ringLength = v::ringLength;

    // Writes both channels at the current position without moving it. Call it first for each
    // sample, then shiftedSample per channel, then advance, so that both channels measure their
    // delays from the same newest sample.
    void pushInput (float left, float right)
    {
        ring[0][writePosition] = left;
        ring[1][writePosition] = right;
    }

    // Changes pitch by letting the read delay drift by 1 - ratio per sample, so the read position
    // moves on by ratio. At a ratio of 0.99 the delay grows by 0.01 a sample. Two taps half a
    // sweep apart take turns: each fades to zero where its delay jumps back to the other end of
    // the sweep.
    float shiftedSample (int channel, float ratio)
    {
        const float s = 1.0f - ratio;
        const float a = std::abs (s);

        // A ratio this close to 1 would barely move the taps, so a single fixed delay is read
        // instead. The grain phase is left where it is and goes on from there when a shift
        // returns.
        if (a < v::noShiftDeviation)
            return read (channel, (float) writePosition - (float) v::restingDelay);

        // One full phase turn covers sweepSpan samples of delay, so a step of a / sweepSpan moves
        // the delay by exactly a. Taking away the floor keeps the phase in its 0 to 1 turn.
        float phi = grainPhase[channel] + a / (float) v::sweepSpan;
        phi = phi - std::floor (phi);
        grainPhase[channel] = phi;
        const float psi = (phi + 0.5f) - std::floor (phi + 0.5f);

        const auto w = Maths::weights (phi, psi);
        // When pitching down (s > 0) the delay grows with the phase; when pitching up the phase is
        // mirrored, so the delay shrinks.
        const auto delay = [s] (float p)
        {
            return juce::jlimit (v::shortestClampedDelay, v::longestClampedDelay,
                                 (float) v::shortestTapDelay + (float) v::sweepSpan * (s > 0.0f ? p : 1.0f - p));
        };
        const float xA = read (channel, (float) writePosition - delay (phi));
        const float xB = read (channel, (float) writePosition - delay (psi));

        // The Hann weights of two phases half a turn apart add up to about 1, so the division
        // removes only the rounding. The lower bound keeps the divisor from reaching zero.
        return (w.a * xA + w.b * xB) / std::max (w.a + w.b, v::smallestWeightSum);
    }

    void advance() { writePosition = (writePosition + 1) % ringLength; }

private:
    // Reads between samples with a parabola through the three nearest points, i - 1, i and i + 1.
    // At f = 0 the weights are 0, 1, 0 and the stored sample comes back unchanged; at f = 0.5 they
    // are -0.125, 0.75 and 0.375, which add up to 1.
    float read (int channel, float position) const
    {
        while (position < 0.0f)
            position += (float) ringLength;

        // Has to follow the loop above: a tiny negative position plus ringLength can round to
        // ringLength itself, which this brings back to 0.
        while (position >= (float) ringLength)
            position -= (float) ringLength;

        const auto i = (int) std::floor (position);
        const float f = position - (float) i;
        // Adding ringLength before the remainder lets index -1, asked for when i is 0, wrap to the
        // last slot.
        const auto at = [&] (int index) { return ring[(size_t) channel][(size_t) ((index + ringLength) % ringLength)]; };

        return at (i - 1) * (f * (f - 1.0f) * 0.5f) + at (i) * (1.0f - f * f) + at (i + 1) * (f * (f + 1.0f) * 0.5f);
    }

    std::vector<std::vector<float>> ring = std::vector<std::vector<float>> (2, std::vector<float> (ringLength));
    std::uint64_t writePosition = 0;
    float grainPhase[2] {};
};

//==============================================================================
template <typename Maths>
class DirectWarmthStage
{
public:
    DirectWarmthStage()
    {
        addHalfBandStages (oversampler);
        // A whole number of samples of latency lets the unprocessed signal be lined up by a plain
        // ring delay, with no interpolation.
        oversampler.setUsingIntegerLatency (true);
    }

    void prepare (double newSampleRate, int maximumBlockSize)
    {
        sampleRate = std::max (newSampleRate, v::lowestSampleRate);
        oversampler.setUsingIntegerLatency (true);
        oversampler.initProcessing ((size_t) maximumBlockSize);
        latency = (int) std::lround (oversampler.getLatencyInSamples());
        smoother.reset (sampleRate, v::warmthRampSeconds);
        aligned.setSize (2, maximumBlockSize);
        warmthPerSample.assign ((size_t) maximumBlockSize, 0.0f);
        // Longer than the latency in every case, so the unsigned read index in process cannot fall
        // below zero. The latency has to be known before this line.
        ringLength = (size_t) std::max (64, latency + maximumBlockSize + 8);

        oversampler.reset();
        // The warmth starts at 0 after preparation and ramps up to the setting from the first
        // processed block, unlike the gains of DirectChain, which start at their targets.
        smoother.setCurrentAndTargetValue (0.0f);
        ring.assign (2, std::vector<float> (ringLength));
        writeIndex = 0;
    }

    int getLatencySamples() const { return latency; }

    // Takes at most the maximumBlockSize given to prepare, since warmthPerSample and aligned are
    // sized there. The input is copied to aligned before the saturator and filters overwrite the
    // buffer in place.
    void process (juce::AudioBuffer<float>& buffer, float warmthPercent)
    {
        const int n = buffer.getNumSamples();
        const int channels = std::min (2, buffer.getNumChannels());

        // An empty block would also make n - 1 wrap round in the saturator's index limit below.
        if (n == 0 || channels == 0)
            return;

        smoother.setTargetValue (juce::jlimit (0.0f, 1.0f, warmthPercent / 100.0f));

        for (int i = 0; i < n; ++i)
        {
            // A long ramp's rounding can step a hair past its end; the stage keeps the warmth within 0 and 1.
            warmthPerSample[(size_t) i] = juce::jlimit (0.0f, 1.0f, smoother.getNextValue());

            for (int c = 0; c < channels; ++c)
            {
                // Writing before reading makes a latency of 0 return the sample just stored.
                ring[(size_t) c][writeIndex] = buffer.getSample (c, i);
                aligned.setSample (c, i, ring[(size_t) c][(writeIndex + ringLength - (size_t) latency) % ringLength]);
            }

            writeIndex = (writeIndex + 1) % ringLength;
        }

        juce::dsp::AudioBlock<float> block (buffer);
        auto up = oversampler.processSamplesUp (block);
        const auto factor = oversampler.getOversamplingFactor();

        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            for (size_t k = 0; k < up.getNumSamples(); ++k)
            {
                // Each warmth value is held for all up-sampled points of its sample: with a factor
                // of 4, k = 0 to 3 use sample 0 and k = 4 starts sample 1.
                const float w = warmthPerSample[std::min (k / factor, (size_t) n - 1)];
                const float g = Maths::gainFromDecibels (v::driveDecibels * Maths::power (w, v::driveExponent));
                const float b = v::biasAtFullWarmth * Maths::power (w, v::biasExponent);
                const float t = Maths::tanh (b);
                // The slope of tanh (g x + b) at x = 0. Dividing by it gives quiet signals unity
                // gain, and subtracting t keeps zero input at zero output. With g = 2 and b = 0,
                // an input of 0.5 gives tanh (1) / 2, about 0.381, when the slope's floor is below
                // 2.
                const float d = std::max (g * (1.0f - t * t), v::smallestSaturatorSlope);
                const float x = up.getSample ((int) c, (int) k);
                up.setSample ((int) c, (int) k, (Maths::tanh (g * x + b) - t) / d);
            }
        }

        oversampler.processSamplesDown (block);

        const float fs = (float) sampleRate;
        const float lim = (float) (v::highestCornerFraction * sampleRate);
        const auto limited = [lim] (float corner) { return corner > lim ? lim : corner; };
        // These corners do not move with the warmth, so they use std::tan under both policies; the
        // moving low-pass below uses the policy's tangent.
        const auto fixedCoefficient = [&] (float corner) { return coefficient (limited (corner), fs, std::tan (3.1415927f * limited (corner) / fs)); };
        const float g14 = fixedCoefficient (v::dcBlockerCorner);
        const float g220 = fixedCoefficient (v::lowShelfCorner);
        const float g6500 = fixedCoefficient (v::highShelfCorner);

        for (int i = 0; i < n; ++i)
        {
            const float w = warmthPerSample[(size_t) i];
            const float p = Maths::power (w, v::blendExponent);
            const float lowGain = Maths::gainFromDecibels (v::lowShelfDecibels * Maths::power (w, v::lowShelfExponent));
            const float highGain = Maths::gainFromDecibels (v::highShelfDecibels * Maths::power (w, v::highShelfExponent));
            const float trim = Maths::gainFromDecibels (v::trimDecibels * p);
            float fLP = v::lowpassCornerAtZero + v::lowpassCornerChange * Maths::power (w, v::biasExponent);
            fLP = std::min (fLP, lim);
            // Applied after the upper limit, so the lowest corner wins if a low sample rate puts
            // the limit beneath it.
            fLP = std::max (fLP, v::lowestLowpassCorner);
            const float gLP = coefficient (fLP, fs, Maths::tan (3.1415927f * fLP / fs));

            for (int c = 0; c < channels; ++c)
            {
                const float x = buffer.getSample (c, i);
                // The four filters run in series, each with its own state per channel: DC blocker,
                // low shelf, high shelf, low-pass. A shelf scales one band and adds the other
                // back, so a gain of 1 returns its input.
                const float h = split (x, g14, state[c][0]).high;
                const auto low = split (h, g220, state[c][1]);
                const float y = low.high + lowGain * low.low;
                const auto high = split (y, g6500, state[c][2]);
                const float z = high.low + highGain * high.high;
                const float u = split (z, gLP, state[c][3]).low;
                const float a = aligned.getSample (c, i);
                // Crossfades from the aligned input to the trimmed wet signal. With a = 0.2, u *
                // trim = 0.6 and p = 0.5 the result is 0.4; p = 0 leaves a.
                buffer.setSample (c, i, a + (u * trim - a) * p);
            }
        }
    }

private:
    struct Bands
    {
        float low, high;
    };

    static float coefficient (float, float, float tau) { return tau / (1.0f + tau); }

    // One step of a trapezoidal one-pole filter; s carries its memory to the next sample. The high
    // band is what the low band leaves, so the two add up to x. With g = 0.5, s = 0 and a steady
    // input of 1, low is 0.5 and then 1, while high is 0.5 and then 0.
    static Bands split (float x, float g, float& s)
    {
        const float v = (x - s) * g;
        const float low = s + v;
        s = low + v;
        return { low, x - low };
    }

    juce::dsp::Oversampling<float> oversampler { 2 };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> smoother;
    float state[2][4] {};
    juce::AudioBuffer<float> aligned;
    std::vector<float> warmthPerSample;
    std::vector<std::vector<float>> ring;
    size_t ringLength = 0, writeIndex = 0;
    double sampleRate = 48000.0;
    int latency = 0;
};

//==============================================================================
/** The plain values of the four parameters. */
struct Settings
{
    // detune counts from 1, warmth and mix are percentages, and output is in decibels, with -100
    // or less meaning silence.
    float detune = 1.0f, warmth = 0.0f, mix = 100.0f, output = 0.0f;
};

template <typename Maths>
class DirectChain
{
public:
    void prepare (double sampleRate, int maximumBlockSize, Settings settings)
    {
        const float fs1 = (float) std::max (sampleRate, 1.0);
        // A one-pole glide with a time constant of 14 ms. At 48 kHz that is 672 samples and a
        // coefficient of about 0.001487.
        glideCoefficient = 1.0f - std::exp (-1.0f / (0.014f * fs1));
        warmth.prepare (sampleRate, std::max (1, maximumBlockSize));
        // Starting on the target, as the gains below do, avoids a glide or fade in the first
        // block.
        index = targetIndex (settings);
        std::fill (std::begin (dryRing[0]), std::end (dryRing[0]), 0.0f);
        std::fill (std::begin (dryRing[1]), std::end (dryRing[1]), 0.0f);
        dryWrite = 0;

        for (auto* gain : { &dryGain, &wetGain, &outputGain })
            gain->reset (sampleRate, 0.02);

        const auto targets = gainTargets (settings);
        dryGain.setCurrentAndTargetValue (targets[0]);
        wetGain.setCurrentAndTargetValue (targets[1]);
        outputGain.setCurrentAndTargetValue (targets[2]);
    }

    // Depends on the oversampler's latency, so it is valid only after prepare. The dry path is
    // delayed by the same amount, which keeps it in step with the wet path.
    int latency() const { return v::restingDelay + warmth.getLatencySamples(); }

    void process (juce::AudioBuffer<float>& buffer, Settings settings)
    {
        const int n = buffer.getNumSamples();
        const int channels = buffer.getNumChannels();
        const bool stereo = channels >= 2;
        const float t = targetIndex (settings);
        const auto targets = gainTargets (settings);
        dryGain.setTargetValue (targets[0]);
        wetGain.setTargetValue (targets[1]);
        outputGain.setTargetValue (targets[2]);

        juce::AudioBuffer<float> dry (std::min (2, channels), n);

        for (int i = 0; i < n; ++i)
        {
            index += (t - index) * glideCoefficient;
            const float xL = buffer.getSample (0, i);
            const float xR = stereo ? buffer.getSample (1, i) : xL;

            dryRing[0][dryWrite] = xL;
            dryRing[1][dryWrite] = xR;
            // Adding the ring's 8192 slots keeps the unsigned index from going below zero, which
            // holds while the latency is no longer than the ring.
            const auto r = (dryWrite + 8192 - (size_t) latency()) % 8192;
            dry.setSample (0, i, dryRing[0][r]);

            if (stereo)
                dry.setSample (1, i, dryRing[1][r]);

            dryWrite = (dryWrite + 1) % 8192;

            engine.pushInput (xL, xR);
            const float c = cents (index);
            // Left and right move by the same number of cents in opposite directions. For c = 12
            // the ratios are about 0.9931 and 1.0070.
            const float yL = engine.shiftedSample (0, std::exp2 (-c / 1200.0f));
            const float yR = engine.shiftedSample (1, std::exp2 (c / 1200.0f));
            engine.advance();

            buffer.setSample (0, i, yL);

            if (stereo)
                buffer.setSample (1, i, yR);
        }

        warmth.process (buffer, settings.warmth);

        for (int i = 0; i < n; ++i)
        {
            // The gains advance once per sample, outside the channel loop, so both channels get
            // the same values.
            const float kD = dryGain.getNextValue();
            const float kW = wetGain.getNextValue();
            const float kO = outputGain.getNextValue();

            for (int c = 0; c < std::min (2, channels); ++c)
                buffer.setSample (c, i, (dry.getSample (c, i) * kD + buffer.getSample (c, i) * kW) * kO);
        }
    }

private:
    static float targetIndex (Settings s) { return juce::jlimit (0.0f, (float) v::largestDetuneIndex, s.detune - 1.0f); }

    // Returns the dry, wet and output gains in the order prepare and process read them. Dry and
    // wet follow a constant-power curve: a mix of 50 gives about 0.707 for each. An output of -20
    // dB gives 0.1.
    static std::array<float, 3> gainTargets (Settings s)
    {
        const float theta = juce::jlimit (0.0f, 1.0f, s.mix / 100.0f) * 1.5707964f;
        return { std::cos (theta), std::sin (theta), s.output > -100.0f ? std::pow (10.0f, s.output * 0.05f) : 0.0f };
    }

    // Interpolates linearly between table entries: k = 0.25 lies a quarter of the way from entry 0
    // to entry 1. Limiting i1 keeps the top index from reading past the last entry.
    static float cents (float k)
    {
        const auto* table = v::detuneCents;
        k = juce::jlimit (0.0f, (float) v::largestDetuneIndex, k);
        const int i0 = (int) std::floor (k);
        const int i1 = std::min (i0 + 1, v::largestDetuneIndex);
        return table[i0] + (table[i1] - table[i0]) * (k - (float) i0);
    }

    DirectDetuneEngine<Maths> engine;
    DirectWarmthStage<Maths> warmth;
    float glideCoefficient = 0.001f, index = 2.0f;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryGain, wetGain, outputGain;
    float dryRing[2][8192] {};
    size_t dryWrite = 0;
};
} // namespace corvane::testing
