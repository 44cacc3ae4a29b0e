#pragma once

#include "CorvaneCompactProcessor.h"
#include "Lv2Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace corvane::lv2
{
/** One instance of the plug-in as an LV2 host sees it: the processor behind the ports of the
    port table, and its saved-state block in the state extension.

    At the start of each run a parameter port's value reaches its parameter when it differs from
    the value the port had at the run before: the host owns the ports, and a parameter that was
    set otherwise (by a restored state or the editor) keeps its value until the host moves the
    port. A restore takes the ports' values as they are at that moment as the ones before (for a
    port not connected yet, its first value once connected), so that ports a host never writes
    cannot undo the state, while those it writes afterwards count.

    Without the host's URID map it processes audio with its ports, and refuses to save or restore
    a state. */
class Lv2PluginInstance
{
public:
    /** Null, after a line on stderr, when the sample rate is one the plug-in does not run at.
        Prepared for the host's maximum block length, else its nominal one, else a default. */
    static std::unique_ptr<Lv2PluginInstance> create (double sampleRate, const LV2_Feature* const* features);

    ~Lv2PluginInstance();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t numSamples) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    CorvaneAudioProcessor& processor() noexcept { return *corvaneProcessor; }

    /** The parameter that the parameter port at this index sets, or null. */
    juce::RangedAudioParameter* parameterOfPort (int portIndex) const noexcept;

    /** Whether the parameter of this port changed on the message thread (by the editor, or a
        restored state) since the last call: news for the host, which owns the port. */
    bool takeChangeOnMessageThread (int portIndex) noexcept;

    /** A value of a parameter port that the host tells the UI of, on the message thread: it
        reaches the parameter at once, as it would with the next run, unless the editor holds the
        parameter or has a change of it that the host has yet to hear of. */
    void followHostPortValue (int portIndex, float value) noexcept;

    /** Whether the editor holds the parameter of this port in a gesture; meanwhile moves of the
        port do not reach the parameter. */
    bool isHeldByEditor (int portIndex) const noexcept;

    /** A gesture's start or end, by port, with the parameter's value at that moment. */
    struct EditorGesture
    {
        int port;
        bool starts;
        float value;
    };

    /** The oldest gesture start or end of the editor that the host has yet to hear of, in the
        order the editor made them; false when there is none. Beyond the queue's room they are
        lost, and only isHeldByEditor tells them. Message thread. */
    bool takeEditorGesture (EditorGesture& gesture) noexcept;

    /** Ends every hold of the editor, which is closing. */
    void releaseEditorHolds() noexcept;

    Lv2PluginInstance (const Lv2PluginInstance&) = delete;
    Lv2PluginInstance& operator= (const Lv2PluginInstance&) = delete;

private:
    Lv2PluginInstance (double sampleRate, int maximumBlockLength, const LV2_URID_Map* map);

    void applyPortValues() noexcept;
    /** A gesture of the editor starts or ends on the parameter of this parameter port. */
    void holdByEditor (int portIndex, bool held) noexcept;
    void processPiece (int offset, int numSamples, bool bypassed) noexcept;

    struct JuceRuntime;
    class ParameterWatcher;

    std::unique_ptr<JuceRuntime> juceRuntime;
    std::unique_ptr<CorvaneAudioProcessor> corvaneProcessor;
    std::unique_ptr<ParameterWatcher> parameterWatcher;

    const double sampleRate;
    const int maximumBlockLength;
    const LV2_URID stateKey, stringType; // 0 without the host's URID map

    std::array<float*, numPorts> portData {};
    std::array<juce::RangedAudioParameter*, numPorts> portParameters {};
    std::array<float, numPorts> lastPortValues {};
    std::array<bool, numPorts> baselinePending {};
    std::array<std::atomic<bool>, numPorts> heldByEditor {}, changedOnMessageThread {};
    std::atomic<int> portBeingApplied { -1 };

    static constexpr int gestureQueueSize = 64;
    juce::AbstractFifo gestureQueue { gestureQueueSize };
    std::array<EditorGesture, gestureQueueSize> queuedGestures {};

    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
};
} // namespace corvane::lv2
