#include "CorvaneCompactProcessor.h"

#include "CorvaneCompactEditor.h"
#include "dsp/PreparedBlockSize.h"
#include "dsp/SampleRateRange.h"
#include "dsp/UnusableSamples.h"
#include "state/SavedStateText.h"

namespace
{
// Typed text such as "nan" reads as NaN, which would reach the parameter neither snapped nor
// clamped; it is read as 0, like any other text that is no number.
float floatFromText (const juce::String& text)
{
    const auto value = (float) corvane::readNumber (text);
    return std::isnan (value) ? 0.0f : value;
}

// A linear range on a grid. A host can send NaN as a normalised value (VST3) or as a plain one
// (LV2), which the framework's own mapping passes on; here it reads as the start of the range, as
// the detune parameter's rounding gives it.
juce::NormalisableRange<float> linearRange (float start, float end, float interval)
{
    juce::NormalisableRange<float> range (
        start, end,
        [] (float rangeStart, float rangeEnd, float proportion) { return std::isnan (proportion) ? rangeStart : rangeStart + (rangeEnd - rangeStart) * proportion; },
        [] (float rangeStart, float rangeEnd, float value) { return (value - rangeStart) / (rangeEnd - rangeStart); });
    range.interval = interval;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto percentRange = [] { return linearRange (0.0f, 100.0f, 0.1f); };
    const auto attributes = juce::AudioParameterFloatAttributes().withValueFromStringFunction (floatFromText);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "detune", 0 }, "Detune", 1, 5, 1),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "warmth", 0 }, "Warmth", percentRange(), 0.0f, attributes),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 0 }, "Dry Wet", percentRange(), 100.0f, attributes),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "output", 0 }, "Output",
                                                             linearRange (-24.0f, 12.0f, 0.1f), 0.0f, attributes));
    return layout;
}

constexpr float centsPerOctave = 1200.0f;
constexpr float quarterTurn = 1.5707964f;
constexpr float detuneGlideSeconds = 0.014f;
constexpr double gainRampSeconds = 0.02;
constexpr double minimumTailSeconds = 0.1;

const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// The parameter state gives a parameter the value its child names (the last one, where several
// name it), snapped and clamped, but leaves the child's text as it was when the parameter held
// that value already; the next saved state would then repeat an off-range, off-grid or unreadable
// value. Each child that names a parameter is given the value it leads to: its number snapped
// and clamped, or the default where it has no "value" or one that reads as NaN.
void settleNamedChildValues (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameterState)
{
    for (auto child : state)
    {
        const auto* ranged = parameterState.getParameter (child.getProperty (idProperty).toString());

        if (ranged == nullptr)
            continue;

        const auto named = (float) corvane::readNumber (child.getProperty (valueProperty, juce::String()).toString());
        const auto normalised = child.hasProperty (valueProperty) && ! std::isnan (named) ? ranged->convertTo0to1 (named)
                                                                                           : ranged->getDefaultValue();
        child.setProperty (valueProperty, (double) ranged->convertFrom0to1 (normalised), nullptr);
    }
}

// A tree read from XML keeps every attribute of an element, also one given twice; the tree then
// answers with the first and saves the last. The copy keeps the first of each, recursively, so
// that a restored block saves the values it restored.
juce::ValueTree withFirstOfEachProperty (const juce::ValueTree& source)
{
    juce::ValueTree copy (source.getType());

    for (int i = 0; i < source.getNumProperties(); ++i)
        if (const auto name = source.getPropertyName (i); ! copy.hasProperty (name))
            copy.setProperty (name, source.getProperty (name), nullptr);

    for (const auto& child : source)
        copy.appendChild (withFirstOfEachProperty (child), nullptr);

    return copy;
}

// The parameter state resets every parameter that no child names to its default; a child holding
// the current value keeps it instead.
void addChildrenForUnnamedParameters (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& parameterState)
{
    for (auto* parameter : parameterState.processor.getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr || state.getChildWithProperty (idProperty, ranged->paramID).isValid())
            continue;

        juce::ValueTree child { "PARAM" };
        child.setProperty (idProperty, ranged->paramID, nullptr);
        child.setProperty (valueProperty, (double) ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        state.appendChild (child, nullptr);
    }
}
} // namespace

CorvaneAudioProcessor::CorvaneAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameterState (*this, nullptr, "CORVANE_CLOUD_110_STATE", createParameterLayout()),
      detuneValue (*parameterState.getRawParameterValue ("detune")),
      warmthValue (*parameterState.getRawParameterValue ("warmth")),
      mixValue (*parameterState.getRawParameterValue ("mix")),
      outputValue (*parameterState.getRawParameterValue ("output"))
{
}

CorvaneAudioProcessor::~CorvaneAudioProcessor() = default;

bool CorvaneAudioProcessor::Vst3Extensions::isSampleRateSupported (double sampleRate) const
{
    return corvane::isSupportedSampleRate (sampleRate);
}

int CorvaneAudioProcessor::Vst3Extensions::getPreparedBlockSize (int hostMaximum) const
{
    return corvane::preparedBlockSizeFor (hostMaximum);
}

juce::VST3ClientExtensions* CorvaneAudioProcessor::getVST3ClientExtensions() { return &vst3Extensions; }

const juce::String CorvaneAudioProcessor::getName() const { return "Corvane"; }

void CorvaneAudioProcessor::prepareToPlay (double hostSampleRate, int maximumExpectedSamplesPerBlock)
{
    // Every format refuses a rate outside the range; one that reaches here anyway is kept in it,
    // so that no ramp or buffer is sized for it.
    const auto sampleRate = corvane::nearestSupportedSampleRate (hostSampleRate);

    detuneEngine.reset();
    detuneSmoothingCoefficient = 1.0f - std::exp (-1.0f / (detuneGlideSeconds * (float) sampleRate));

    preparedBlockSize = corvane::preparedBlockSizeFor (maximumExpectedSamplesPerBlock);
    warmthStage.prepare (sampleRate, preparedBlockSize);
    bypassFade.prepare (sampleRate);

    const auto targets = readControlTargets();
    smoothedDetuneIndex = targets.detuneIndex;
    voiceRatios = {};

    std::fill (&dryDelayLine[0][0], &dryDelayLine[0][0] + 2 * dryDelayLength, 0.0f);
    dryDelayWriteIndex = 0;
    dryBuffer.setSize (2, preparedBlockSize, false, false, true);

    for (auto* gain : { &dryGain, &wetGain, &outputGain })
        gain->reset (sampleRate, gainRampSeconds);

    dryGain.setCurrentAndTargetValue (targets.dryGain);
    wetGain.setCurrentAndTargetValue (targets.wetGain);
    outputGain.setCurrentAndTargetValue (targets.outputGain);

    setLatencySamples (CorvaneDetuneEngine::restingDelay + warmthStage.getLatencySamples());
}

void CorvaneAudioProcessor::releaseResources() {}

void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    processChain (buffer, midiMessages, false);
}

void CorvaneAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    processChain (buffer, midiMessages, true);
}

CorvaneAudioProcessor::ControlTargets CorvaneAudioProcessor::readControlTargets() noexcept
{
    const float detune = detuneValue.load();
    const float warmth = warmthValue.load();
    controlGains.follow (mixValue.load(), outputValue.load());

    return { juce::jlimit (0.0f, (float) CorvaneDetuneEngine::largestDetuneIndex, detune - 1.0f),
             warmth,
             controlGains.dry,
             controlGains.wet,
             controlGains.outputGain };
}

void CorvaneAudioProcessor::ControlGains::follow (float newMix, float newOutput) noexcept
{
    if (! juce::exactlyEqual (newMix, mix))
    {
        const float angle = juce::jlimit (0.0f, 1.0f, newMix / 100.0f) * quarterTurn;
        dry = std::cos (angle);
        wet = std::sin (angle);
        mix = newMix;
    }

    if (! juce::exactlyEqual (newOutput, output))
    {
        outputGain = juce::Decibels::decibelsToGain (newOutput);
        output = newOutput;
    }
}

void CorvaneAudioProcessor::processChain (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages, bool bypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    midiMessages.clear();

    const int numSamples = buffer.getNumSamples();
    const int numChannels = std::min (2, buffer.getNumChannels());

    if (numSamples == 0 || numChannels == 0)
        return;

    if (preparedBlockSize == 0)
    {
        buffer.clear();
        return;
    }

    bypassFade.setBypassed (bypassed);
    const auto targets = readControlTargets();
    dryGain.setTargetValue (targets.dryGain);
    wetGain.setTargetValue (targets.wetGain);
    outputGain.setTargetValue (targets.outputGain);

    // A NaN or an infinity would stay in every delay line and filter it reached; it is heard as silence.
    for (int c = 0; c < numChannels; ++c)
        corvane::zeroUnusableSamples (buffer.getWritePointer (c), numSamples);

    // Pieces of at most the prepared size keep every store within its prepared length.
    corvane::forEachPiece (buffer, numChannels, preparedBlockSize,
                           [&] (auto& piece) { processPiece (piece, targets); });
}

void CorvaneAudioProcessor::processPiece (juce::AudioBuffer<float>& piece, const ControlTargets& targets) noexcept
{
    delayDryAndDetune (piece, targets.detuneIndex);
    warmthStage.process (piece, targets.warmthPercent);

    if (bypassFade.isSettled() && bypassFade.isBypassed())
    {
        passDelayedDry (piece);
        return;
    }

    mixDryAndWet (piece);

    if (! bypassFade.isSettled())
        bypassFade.apply (piece.getArrayOfWritePointers(), dryBuffer.getArrayOfReadPointers(), piece.getNumChannels(), piece.getNumSamples());
}

void CorvaneAudioProcessor::delayDryAndDetune (juce::AudioBuffer<float>& piece, float detuneIndexTarget) noexcept
{
    constexpr int chunkLength = CorvaneDetuneEngine::chunkLength;
    const int numSamples = piece.getNumSamples();
    const int numChannels = piece.getNumChannels();
    const auto dryDelay = (std::uint64_t) (CorvaneDetuneEngine::restingDelay + warmthStage.getLatencySamples());

    // A chunk is stored in the dry ring before it is read back, as each sample is.
    jassert (dryDelay + chunkLength <= dryDelayLength);
    dryBuffer.setSize (numChannels, numSamples, false, false, true);

    static_assert (chunkLength % corvane::numLanes == 0, "the glide pads its chunk to whole groups of lanes");
    float downRatios[chunkLength], upRatios[chunkLength];
    const float* const ratios[] { downRatios, upRatios };

    for (int start = 0; start < numSamples; start += chunkLength)
    {
        const int length = std::min (chunkLength, numSamples - start);
        float* chunk[2] {};

        for (int c = 0; c < numChannels; ++c)
            chunk[c] = piece.getWritePointer (c) + start;

        // A mono piece fills the second row with its one channel.
        for (int c = 0; c < 2; ++c)
            corvane::writeToRing (dryDelayLine[c], dryDelayWriteIndex, chunk[std::min (c, numChannels - 1)], length);

        for (int c = 0; c < numChannels; ++c)
            corvane::readFromRing (dryDelayLine[c], (dryDelayWriteIndex - dryDelay) & dryDelayMask, dryBuffer.getWritePointer (c) + start, length);

        dryDelayWriteIndex = (dryDelayWriteIndex + (std::uint64_t) length) & dryDelayMask;

        // A mono piece has no place for the upper voice, which then rests.
        if (detuneHasSettled (detuneIndexTarget))
        {
            voiceRatios.follow (smoothedDetuneIndex);
            const float steadyRatios[] { voiceRatios.down, voiceRatios.up };
            detuneEngine.shiftChunk (chunk, steadyRatios, numChannels, length);
        }
        else
        {
            glideDetune (detuneIndexTarget, length, downRatios, upRatios);
            detuneEngine.shiftChunk (chunk, ratios, numChannels, length);
        }
    }
}

bool CorvaneAudioProcessor::detuneHasSettled (float target) const noexcept
{
    // A glide whose step no longer moves the index stays where it is.
    return juce::exactlyEqual (smoothedDetuneIndex + (target - smoothedDetuneIndex) * detuneSmoothingCoefficient, smoothedDetuneIndex);
}

void CorvaneAudioProcessor::glideDetune (float target, int numSamples, float* downRatios, float* upRatios) noexcept
{
    const float coefficient = detuneSmoothingCoefficient;

    // While the index moves, each sample's ratios follow from its index as follow computes them:
    // first the indices, then their octave fractions, four at a time, both held in upRatios.
    float index = smoothedDetuneIndex;

    for (int i = 0; i < numSamples; ++i)
    {
        index += (target - index) * coefficient;
        upRatios[i] = index;
    }

    const int paddedLength = (numSamples + corvane::numLanes - 1) / corvane::numLanes * corvane::numLanes;
    std::fill (upRatios + numSamples, upRatios + paddedLength, index);

    for (int i = 0; i < paddedLength; i += corvane::numLanes)
        corvane::storeLanes (upRatios + i, CorvaneDetuneEngine::centsForIndex (corvane::loadLanes (upRatios + i)) / corvane::lanesOf (centsPerOctave));

    for (int i = 0; i < numSamples; ++i)
    {
        const float octaves = upRatios[i];
        downRatios[i] = std::exp2 (-octaves);
        upRatios[i] = std::exp2 (octaves);
    }

    smoothedDetuneIndex = index;
    voiceRatios = { index, downRatios[numSamples - 1], upRatios[numSamples - 1] };
}

void CorvaneAudioProcessor::VoiceRatios::follow (float detuneIndex) noexcept
{
    if (juce::exactlyEqual (detuneIndex, index))
        return;

    const float cents = CorvaneDetuneEngine::centsForIndex (detuneIndex);
    down = std::exp2 (-cents / centsPerOctave);
    up = std::exp2 (cents / centsPerOctave);
    index = detuneIndex;
}

void CorvaneAudioProcessor::mixDryAndWet (juce::AudioBuffer<float>& piece) noexcept
{
    const int numChannels = piece.getNumChannels();

    // Settled gains give their targets for every sample, so each channel's loop can run alone.
    if (! (dryGain.isSmoothing() || wetGain.isSmoothing() || outputGain.isSmoothing()))
    {
        const float kD = dryGain.getTargetValue(), kW = wetGain.getTargetValue(), kO = outputGain.getTargetValue();

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* dry = dryBuffer.getReadPointer (c);
            auto* wet = piece.getWritePointer (c);

            for (int i = 0; i < piece.getNumSamples(); ++i)
                wet[i] = (dry[i] * kD + wet[i] * kW) * kO;
        }

        return;
    }

    // While any gain ramps: the three ramps' steps in runs, each smoother stepped alone as a local
    // copy, which no store to the arrays can alias, then each channel mixed over plain arrays.
    constexpr int runLength = 64;
    float dryGains[runLength], wetGains[runLength], outputGains[runLength];

    for (int start = 0; start < piece.getNumSamples(); start += runLength)
    {
        const int length = std::min (runLength, piece.getNumSamples() - start);

        for (auto [gain, values] : { std::pair { &dryGain, dryGains }, std::pair { &wetGain, wetGains }, std::pair { &outputGain, outputGains } })
        {
            auto ramp = *gain;

            for (int i = 0; i < length; ++i)
                values[i] = ramp.getNextValue();

            *gain = ramp;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* dry = dryBuffer.getReadPointer (c, start);
            auto* wet = piece.getWritePointer (c, start);

            for (int i = 0; i < length; ++i)
                wet[i] = (dry[i] * dryGains[i] + wet[i] * wetGains[i]) * outputGains[i];
        }
    }
}

void CorvaneAudioProcessor::passDelayedDry (juce::AudioBuffer<float>& piece) noexcept
{
    // The gain ramps advance as they would while mixing, so leaving bypass resumes them in time.
    for (int i = 0; i < piece.getNumSamples(); ++i)
    {
        dryGain.getNextValue();
        wetGain.getNextValue();
        outputGain.getNextValue();
    }

    // A copy would keep subnormal input samples that the mixing arithmetic flushes to zero.
    for (int c = 0; c < piece.getNumChannels(); ++c)
    {
        const auto* dry = dryBuffer.getReadPointer (c);
        auto* output = piece.getWritePointer (c);

        for (int i = 0; i < piece.getNumSamples(); ++i)
            output[i] = std::abs (dry[i]) < std::numeric_limits<float>::min() ? 0.0f : dry[i];
    }
}

double CorvaneAudioProcessor::getTailLengthSeconds() const
{
    // The detune taps reach 1024 samples beyond the resting delay that the latency covers; below
    // 10240 Hz that outlasts 0.1 s.
    constexpr int tapsBeyondLatency = CorvaneDetuneEngine::longestTapDelay - CorvaneDetuneEngine::restingDelay;
    const auto rate = getSampleRate();
    return rate > 0.0 ? std::max (minimumTailSeconds, tapsBeyondLatency / rate) : minimumTailSeconds;
}
bool CorvaneAudioProcessor::acceptsMidi() const { return false; }
bool CorvaneAudioProcessor::producesMidi() const { return false; }
bool CorvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* CorvaneAudioProcessor::createEditor() { return new CorvaneAudioProcessorEditor (*this); }
bool CorvaneAudioProcessor::hasEditor() const { return true; }

int CorvaneAudioProcessor::getNumPrograms() { return 1; }
int CorvaneAudioProcessor::getCurrentProgram() { return 0; }
void CorvaneAudioProcessor::setCurrentProgram (int) {}
// Hosts list the one program by name and refuse or blank an empty one.
const juce::String CorvaneAudioProcessor::getProgramName (int index) { return index == 0 ? "Default" : juce::String(); }
void CorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameterState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = corvane::readStateXml (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;

    auto state = withFirstOfEachProperty (juce::ValueTree::fromXml (*xml));
    settleNamedChildValues (state, parameterState);
    addChildrenForUnnamedParameters (state, parameterState);
    parameterState.replaceState (state);
}

bool CorvaneAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    if (out == juce::AudioChannelSet::mono())
        return true;

    return out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvaneAudioProcessor();
}
