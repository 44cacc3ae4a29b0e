#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2PluginInstance.h"

#include "Lv2StateText.h"
#include "dsp/PreparedBlockSize.h"
#include "dsp/SampleRateRange.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <optional>
#include <utility>

namespace corvane::lv2
{
namespace
{
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

/** An option's value as an integer, whatever integer type and width the host gave it (hosts give
    atom:Int in 4 bytes, as the type says, and in 8), or nothing when it holds no integer. */
std::optional<long long> integerValue (const LV2_Options_Option& option, LV2_URID intType, LV2_URID longType)
{
    if (option.value == nullptr || (option.type != intType && option.type != longType))
        return {};

    const auto read = [&option] (auto integer) -> long long
    {
        std::memcpy (&integer, option.value, sizeof (integer));
        return integer;
    };

    if (option.size == sizeof (int32_t))
        return read (int32_t {});

    if (option.size == sizeof (int64_t))
        return read (int64_t {});

    return {};
}

/** The block length to prepare for: the host's maximum from its options, else its nominal one,
    else a default, and at most the largest that is prepared for; longer runs are processed in
    pieces of this length. */
int preparedBlockLength (const LV2_Options_Option* options, const LV2_URID_Map* map)
{
    constexpr auto defaultLength = 4096;

    if (options == nullptr || map == nullptr)
        return defaultLength;

    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    const auto longType = map->map (map->handle, LV2_ATOM__Long);
    const LV2_URID keys[] { map->map (map->handle, LV2_BUF_SIZE__maxBlockLength), map->map (map->handle, LV2_BUF_SIZE__nominalBlockLength) };
    std::optional<long long> lengths[std::size (keys)];

    for (auto* option = options; option->key != 0; ++option)
        for (size_t i = 0; i < std::size (keys); ++i)
            if (const auto value = integerValue (*option, intType, longType); option->key == keys[i] && value.has_value() && *value > 0)
                lengths[i] = value;

    for (const auto& length : lengths)
        if (length.has_value())
            return (int) std::min (*length, (long long) largestPreparedBlockSize);

    return defaultLength;
}

/** The parameter's normalised value for a port's value, which the host may give beyond the range. */
float normalisedPortValue (const juce::RangedAudioParameter& parameter, float value) noexcept
{
    const auto& range = parameter.getNormalisableRange();
    return parameter.convertTo0to1 (juce::jlimit (range.start, range.end, value));
}

/** Destroys the processor on the message thread, where its parameter state's timer calls it
    back, so that no callback of it is under way while it goes. The calling thread waits for that
    at most this long; a processor that the message thread has not reached by then goes later,
    there or with the message queue. */
constexpr int processorReleaseWaitMs = 2000;

void destroyOnMessageThread (std::unique_ptr<CorvaneAudioProcessor> processor)
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // On the message thread, or with none, it goes here and now.
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return;

    struct Release
    {
        std::unique_ptr<CorvaneAudioProcessor> processor;
        juce::WaitableEvent done;
    };

    auto release = std::make_shared<Release>();
    release->processor = std::move (processor);

    if (juce::MessageManager::callAsync ([release] { release->processor.reset(); release->done.signal(); }))
        release->done.wait (processorReleaseWaitMs);
}
} // namespace

/** The framework's runtime for as long as an instance lives: its message manager, and on Linux
    the thread that runs its messages while no editor lets the host drive them. */
struct Lv2PluginInstance::JuceRuntime
{
    // Declared before the thread, so that the message manager is there first and goes last.
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::SharedResourcePointer<juce::detail::MessageThread> messageThread;
};

/** Listens to the processor for as long as the instance lives (the processor's listener list is
    no list to change while blocks run): the parameter changes made on the message thread and the
    editor's gestures, by port. A change that a block makes from its port, on the audio thread, is
    no news for the host; the block names that port while it tells the change, so that telling
    it neither locks nor asks which thread it is on. */
class Lv2PluginInstance::ParameterWatcher final : private juce::AudioProcessorListener
{
public:
    explicit ParameterWatcher (Lv2PluginInstance& instanceToWatch) : instance (instanceToWatch)
    {
        // -1 marks a parameter index without a port. The table has ten slots, one for each port,
        // and indexes beyond it are skipped both here and in portOf.
        portOfParameterIndex.fill (-1);

        for (int port = 0; port < (int) numPorts; ++port)
            if (auto* parameter = instance.parameterOfPort (port); parameter != nullptr
                && juce::isPositiveAndBelow (parameter->getParameterIndex(), (int) portOfParameterIndex.size()))
                portOfParameterIndex[(size_t) parameter->getParameterIndex()] = port;

        // Registered only once the table is filled, since callbacks may come from now on.
        instance.processor().addListener (this);
    }

    ~ParameterWatcher() override { instance.processor().removeListener (this); }

private:
    int portOf (int parameterIndex) const noexcept
    {
        return juce::isPositiveAndBelow (parameterIndex, (int) portOfParameterIndex.size()) ? portOfParameterIndex[(size_t) parameterIndex]
                                                                                              : -1;
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
    {
        // While a run announces port 5, a callback for port 5 is dropped but one for port 6 still
        // counts. Between announcements portBeingApplied is -1, which no port equals.
        if (const auto port = portOf (parameterIndex); port >= 0 && port != instance.portBeingApplied.load())
            instance.changedOnMessageThread[(size_t) port].store (true);
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        if (const auto port = portOf (parameterIndex); port >= 0)
            instance.holdByEditor (port, true);
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        if (const auto port = portOf (parameterIndex); port >= 0)
            instance.holdByEditor (port, false);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    Lv2PluginInstance& instance;
    std::array<int, numPorts> portOfParameterIndex {};
};

std::unique_ptr<Lv2PluginInstance> Lv2PluginInstance::create (double sampleRate, const LV2_Feature* const* features)
{
    if (! isSupportedSampleRate (sampleRate))
    {
        std::cerr << "Corvane: cannot run at a sample rate of " << sampleRate << " Hz (it runs at "
                  << lowestSupportedSampleRate << " to " << highestSupportedSampleRate << " Hz)" << std::endl;
        return {};
    }

    const auto* map = static_cast<const LV2_URID_Map*> (featureData (features, LV2_URID__map));
    const auto* options = static_cast<const LV2_Options_Option*> (featureData (features, LV2_OPTIONS__options));
    return std::unique_ptr<Lv2PluginInstance> (new Lv2PluginInstance (sampleRate, preparedBlockLength (options, map), map));
}

Lv2PluginInstance::Lv2PluginInstance (double rate, int maximumLength, const LV2_URID_Map* map)
    : juceRuntime (std::make_unique<JuceRuntime>()),
      corvaneProcessor (std::make_unique<CorvaneAudioProcessor>()),
      sampleRate (rate),
      maximumBlockLength (maximumLength),
      stateKey (map != nullptr ? map->map (map->handle, stateKeyUri) : 0),
      stringType (map != nullptr ? map->map (map->handle, LV2_ATOM__String) : 0)
{
    for (size_t i = 0; i < ports.size(); ++i)
        if (ports[i].kind == PortKind::parameter)
            portParameters[i] = corvaneProcessor->parameterState.getParameter (ports[i].symbol);

    parameterWatcher = std::make_unique<ParameterWatcher> (*this);
    lastPortValues.fill (std::numeric_limits<float>::quiet_NaN());
    corvaneProcessor->setRateAndBufferSizeDetails (sampleRate, maximumBlockLength);
    audio.setSize (2, maximumBlockLength);
    midi.ensureSize (256);
    activate();
}

Lv2PluginInstance::~Lv2PluginInstance()
{
    parameterWatcher.reset();
    destroyOnMessageThread (std::move (corvaneProcessor));
}

void Lv2PluginInstance::connect (uint32_t port, void* data) noexcept
{
    // The host may connect a port again between runs, or to null, so the pointers are read afresh
    // in each run and checked before use.
    if (port < numPorts)
        portData[port] = static_cast<float*> (data);
}

void Lv2PluginInstance::activate()
{
    corvaneProcessor->prepareToPlay (sampleRate, maximumBlockLength);
}

juce::RangedAudioParameter* Lv2PluginInstance::parameterOfPort (int portIndex) const noexcept
{
    return juce::isPositiveAndBelow (portIndex, (int) numPorts) ? portParameters[(size_t) portIndex] : nullptr;
}

bool Lv2PluginInstance::takeChangeOnMessageThread (int portIndex) noexcept
{
    // The exchange reads and clears in one step, so a change made at the same moment is either
    // taken now or left for the next call. The parameter check comes first and keeps an index out
    // of range away from the array.
    return parameterOfPort (portIndex) != nullptr && changedOnMessageThread[(size_t) portIndex].exchange (false);
}

void Lv2PluginInstance::followHostPortValue (int portIndex, float value) noexcept
{
    auto* parameter = parameterOfPort (portIndex);

    if (parameter == nullptr || std::isnan (value) || heldByEditor[(size_t) portIndex].load()
        || changedOnMessageThread[(size_t) portIndex].load())
        return;

    const auto normalised = normalisedPortValue (*parameter, value);

    if (juce::exactlyEqual (parameter->convertFrom0to1 (normalised), parameter->convertFrom0to1 (parameter->getValue())))
        return;

    parameter->setValue (normalised);
    parameter->sendValueChangedMessageToListeners (normalised);

    // The host's own value is no news for the host.
    changedOnMessageThread[(size_t) portIndex].store (false);
}

bool Lv2PluginInstance::isHeldByEditor (int portIndex) const noexcept
{
    return parameterOfPort (portIndex) != nullptr && heldByEditor[(size_t) portIndex].load();
}

void Lv2PluginInstance::holdByEditor (int portIndex, bool held) noexcept
{
    const auto& parameter = *portParameters[(size_t) portIndex];
    heldByEditor[(size_t) portIndex].store (held);
    const auto scope = gestureQueue.write (1);

    if (scope.blockSize1 == 1)
        queuedGestures[(size_t) scope.startIndex1] = { portIndex, held, parameter.convertFrom0to1 (parameter.getValue()) };
}

bool Lv2PluginInstance::takeEditorGesture (EditorGesture& gesture) noexcept
{
    const auto scope = gestureQueue.read (1);

    if (scope.blockSize1 == 1)
        gesture = queuedGestures[(size_t) scope.startIndex1];

    return scope.blockSize1 == 1;
}

void Lv2PluginInstance::releaseEditorHolds() noexcept
{
    for (auto& held : heldByEditor)
        held.store (false);
}

void Lv2PluginInstance::applyPortValues() noexcept
{
    for (size_t i = 0; i < ports.size(); ++i)
    {
        auto* parameter = portParameters[i];

        if (parameter == nullptr || portData[i] == nullptr)
            continue;

        const auto value = *portData[i];

        if (std::isnan (value))
            continue;

        if (std::exchange (baselinePending[i], false))
            lastPortValues[i] = value;

        if (juce::exactlyEqual (value, lastPortValues[i]))
            continue;

        lastPortValues[i] = value;

        if (heldByEditor[i].load())
            continue;

        const auto normalised = normalisedPortValue (*parameter, value);
        parameter->setValue (normalised);
        portBeingApplied.store ((int) i);
        parameter->sendValueChangedMessageToListeners (normalised);
        portBeingApplied.store (-1);
    }
}

void Lv2PluginInstance::run (uint32_t numSamples) noexcept
{
    applyPortValues();

    const auto* enabled = portData[(size_t) indexOf (PortKind::enabled)];
    const auto bypassed = enabled != nullptr && ! (*enabled > 0.0f);

    for (uint32_t offset = 0; offset < numSamples;)
    {
        const auto length = (int) std::min<uint32_t> (numSamples - offset, (uint32_t) maximumBlockLength);
        processPiece ((int) offset, length, bypassed);
        offset += (uint32_t) length;
    }

    if (auto* latency = portData[(size_t) indexOf (PortKind::latency)])
        *latency = (float) corvaneProcessor->getLatencySamples();
}

void Lv2PluginInstance::processPiece (int offset, int numSamples, bool bypassed) noexcept
{
    // The host may hand the same buffer for input and output, so the input is copied first.
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto* input = portData[(size_t) indexOf (PortKind::audioInput, channel)];

        if (input != nullptr)
            audio.copyFrom (channel, 0, input + offset, numSamples);
        else
            audio.clear (channel, 0, numSamples);
    }

    // Refers to the memory of audio without copying, and has exactly the piece's length, since the
    // processor takes the number of samples from the block.
    juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, numSamples);

    if (bypassed)
        corvaneProcessor->processBlockBypassed (block, midi);
    else
        corvaneProcessor->processBlock (block, midi);

    // Writing starts only after both inputs were copied, so an output may even share the other
    // channel's input buffer.
    for (int channel = 0; channel < 2; ++channel)
        if (auto* output = portData[(size_t) indexOf (PortKind::audioOutput, channel)])
            std::copy (block.getReadPointer (channel), block.getReadPointer (channel) + numSamples, output + offset);
}

LV2_State_Status Lv2PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    juce::MemoryBlock block;
    corvaneProcessor->getStateInformation (block);
    const auto text = stateTextFor (block);

    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2PluginInstance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (stateKey == 0)
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, stateKey, &size, &type, &flags);

    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;

    if (type != stringType)
        return LV2_STATE_ERR_BAD_TYPE;

    const auto block = stateBlockFrom (static_cast<const char*> (data), size);

    if (! block.has_value())
        return LV2_STATE_ERR_UNKNOWN;

    corvaneProcessor->setStateInformation (block->getData(), (int) block->getSize());

    // Restoring never runs at the same time as a block. A port that the host writes after this
    // (the restored state's own port values, or a change) reaches its parameter with the next
    // block; one it leaves as it is now does not. A port that is not connected yet (hosts restore
    // before they connect) takes the value it first has connected as the one before.
    for (size_t i = 0; i < ports.size(); ++i)
    {
        if (portParameters[i] == nullptr)
            continue;

        baselinePending[i] = portData[i] == nullptr;
        lastPortValues[i] = portData[i] != nullptr ? *portData[i] : std::numeric_limits<float>::quiet_NaN();
    }

    return LV2_STATE_SUCCESS;
}
} // namespace corvane::lv2
