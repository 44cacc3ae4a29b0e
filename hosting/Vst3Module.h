#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#include <public.sdk/source/vst/hosting/hostclasses.h>

namespace corvane::hosting
{
/** A VST3 module opened the way a host opens it: the bundle's library loaded, its entry point
    called, and its plug-in factory taken. Closing releases the factory and leaves the module. */
class Vst3Module
{
public:
    static std::unique_ptr<Vst3Module> open (const juce::File& bundle, juce::String& error);
    ~Vst3Module();

    Steinberg::IPluginFactory& factory() const { return *pluginFactory; }

    /** The factory's class information records, in the factory's order. */
    std::vector<Steinberg::PClassInfo2> classInfos() const;

    /** An audio component and its edit controller, created from the factory, initialised and
        connected to each other, with the component's state handed to the controller. */
    class Instance
    {
    public:
        ~Instance();

        Steinberg::Vst::IComponent& component() const { return *componentPtr; }
        Steinberg::Vst::IEditController& controller() const { return *controllerPtr; }

    private:
        friend class Vst3Module;
        Instance() = default;

        Steinberg::Vst::HostApplication hostContext;
        Steinberg::IPtr<Steinberg::Vst::IComponent> componentPtr;
        Steinberg::IPtr<Steinberg::Vst::IEditController> controllerPtr;
        Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    };

    std::unique_ptr<Instance> createInstance (juce::String& error) const;

private:
    Vst3Module() = default;

    void* library = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};

/** The 16 bytes of a class ID as text, two hexadecimal digits a byte. */
juce::String classIdToHex (const Steinberg::TUID id);

/** A UTF-16 VST3 string as a juce::String. */
juce::String fromVst3String (const Steinberg::Vst::TChar* text);
} // namespace corvane::hosting
