#pragma once

#include "WarmthProcessor.h"
#include "dsp/BypassCrossfade.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>

class CorvaneAudioProcessor final : public juce::AudioProcessor
{
public:
    CorvaneAudioProcessor();
    ~CorvaneAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    /* This override would hide the base's double-precision overload; the using declaration after
       it keeps that one visible. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlock;

    /** While bypassed the output is the input delayed by the reported latency; the chain keeps
        running underneath, so leaving bypass continues in time. Entering and leaving bypass
        crossfade between the two over a few milliseconds, except in the first block after
        prepareToPlay. */
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The VST3 client's checks: a setup at a rate outside the supported range is refused. */
    juce::VST3ClientExtensions* getVST3ClientExtensions() override;

    juce::AudioProcessorValueTreeState parameterState;

private:
    using LinearSmoothedGain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static constexpr int dryDelayLength = 8192;
    /* Works as a modulus only while the length is a power of two: index 8195 gives 8195 & 8191 =
       3. */
    static constexpr std::uint64_t dryDelayMask = dryDelayLength - 1;

    /** The targets that one block's parameter values give. */
    struct ControlTargets
    {
        /* All five are floats, so a brace initialiser with two values exchanged would still
           compile. */
        float detuneIndex, warmthPercent, dryGain, wetGain, outputGain;
    };

    ControlTargets readControlTargets() noexcept;
    void processChain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed) noexcept;
    void processPiece (juce::AudioBuffer<float>& piece, const ControlTargets& targets) noexcept;
    void delayDryAndDetune (juce::AudioBuffer<float>& piece, float detuneIndexTarget) noexcept;
    /** Whether the detune index glides no further towards the target. */
    bool detuneHasSettled (float target) const noexcept;
    /** Glides the detune index, which has not settled, over numSamples samples, giving each
        sample's ratios of the voices. */
    void glideDetune (float target, int numSamples, float* downRatios, float* upRatios) noexcept;
    void mixDryAndWet (juce::AudioBuffer<float>& piece) noexcept;
    void passDelayedDry (juce::AudioBuffer<float>& piece) noexcept;

    struct Vst3Extensions final : juce::VST3ClientExtensions
    {
        bool isSampleRateSupported (double sampleRate) const override;
        int getPreparedBlockSize (int hostMaximum) const override;
    };

    Vst3Extensions vst3Extensions;
    CorvaneDetuneEngine detuneEngine;
    WarmthProcessor warmthStage;
    corvane::BypassCrossfade bypassFade;
    float detuneSmoothingCoefficient = 0.001f;
    float smoothedDetuneIndex = 2.0f;
    LinearSmoothedGain dryGain, wetGain, outputGain;
    /* One row for each of two channels; a layout with more would need more rows. The 64 KiB lie
       inside the object itself. */
    float dryDelayLine[2][dryDelayLength] {};
    juce::AudioBuffer<float> dryBuffer;
    std::uint64_t dryDelayWriteIndex = 0;

    /** The pitch ratios of the two voices at a detune index, computed again only when it moves. */
    struct VoiceRatios
    {
        /* An index of -1 lies below the lowest detune index, 0, so the first real index counts as
           a move. */
        float index = -1.0f, down = 1.0f, up = 1.0f;

        void follow (float detuneIndex) noexcept;
    };

    int preparedBlockSize = 0;
    VoiceRatios voiceRatios;

    /** The gains of the mix and output values, computed again only when a value changes. */
    struct ControlGains
    {
        float mix = std::numeric_limits<float>::quiet_NaN(), output = std::numeric_limits<float>::quiet_NaN();
        float dry = 0.0f, wet = 0.0f, outputGain = 0.0f;

        void follow (float newMix, float newOutput) noexcept;
    };

    ControlGains controlGains;

    /* References are bound in the constructor's initialiser list and cannot be reseated;
       parameterState, declared earlier, already exists by then. */
    const std::atomic<float>& detuneValue;
    const std::atomic<float>& warmthValue;
    const std::atomic<float>& mixValue;
    const std::atomic<float>& outputValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneAudioProcessor)
};
