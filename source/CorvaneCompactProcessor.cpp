#include "CorvaneCompactProcessor.h"

#include "CorvaneCompactEditor.h"

namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    const auto percentRange = [] { return juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "detune", 0 }, "Detune", 1, 5, 1),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "warmth", 0 }, "Warmth", percentRange(), 0.0f),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "mix", 0 }, "Dry Wet", percentRange(), 100.0f),
                std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "output", 0 }, "Output",
                                                             juce::NormalisableRange<float> (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f));
    return layout;
}

const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };

// A "value" that reads as NaN would reach its parameter unclamped; such a child is treated like
// one without a value, so the parameter takes its default.
void removeNaNValues (juce::ValueTree& state)
{
    for (auto child : state)
        if (child.hasProperty (valueProperty) && std::isnan (child.getProperty (valueProperty).toString().getDoubleValue()))
            child.removeProperty (valueProperty, nullptr);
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
      parameterState (*this, nullptr, "CORVANE_CLOUD_110_STATE", createParameterLayout())
{
}

CorvaneAudioProcessor::~CorvaneAudioProcessor() = default;

const juce::String CorvaneAudioProcessor::getName() const { return "Corvane"; }

void CorvaneAudioProcessor::prepareToPlay (double, int) {}

void CorvaneAudioProcessor::releaseResources() {}

void CorvaneAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer& midiMessages)
{
    midiMessages.clear();
}

double CorvaneAudioProcessor::getTailLengthSeconds() const { return 0.1; }
bool CorvaneAudioProcessor::acceptsMidi() const { return false; }
bool CorvaneAudioProcessor::producesMidi() const { return false; }
bool CorvaneAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* CorvaneAudioProcessor::createEditor() { return new CorvaneAudioProcessorEditor (*this); }
bool CorvaneAudioProcessor::hasEditor() const { return true; }

int CorvaneAudioProcessor::getNumPrograms() { return 1; }
int CorvaneAudioProcessor::getCurrentProgram() { return 0; }
void CorvaneAudioProcessor::setCurrentProgram (int) {}
const juce::String CorvaneAudioProcessor::getProgramName (int) { return {}; }
void CorvaneAudioProcessor::changeProgramName (int, const juce::String&) {}

void CorvaneAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = parameterState.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaneAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameterState.state.getType().toString()))
        return;

    auto state = juce::ValueTree::fromXml (*xml);
    removeNaNValues (state);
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
