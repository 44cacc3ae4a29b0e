// The editor as the plug-in's LV2 UI: an X11 window inside the host's parent window, in the same
// binary as the plug-in, which it reaches through the host's instance access. The editor binds to
// the processor's parameters as in every format; this class tells the host of the editor's
// changes by writing the ports, within the touch of the editor's gestures, which it passes on in
// the order the editor made them. The host's changes of a port reach the parameter, and so the
// editor's control, as the host tells the UI of them, also while no audio runs. An instance has
// one editor: while it is open, a second UI of the instance is refused.

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "Lv2PluginInstance.h"

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdio>
#include <cstring>

namespace
{
using corvane::lv2::Lv2PluginInstance;
using corvane::lv2::numPorts;

// Null stands for three cases that callers don't tell apart: no feature array, no feature of this
// URI, and a feature whose data is null. The array has no length; a null pointer ends it.
const void* featureData (const LV2_Feature* const* features, const char* uri)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return (*feature)->data;

    return nullptr;
}

class Lv2EditorUi final : private juce::Component
{
public:
    Lv2EditorUi (Lv2PluginInstance& pluginInstance,
                 LV2UI_Write_Function writeFunction,
                 LV2UI_Controller controller,
                 void* parentWindow,
                 const LV2UI_Resize* resizeFeature,
                 const LV2UI_Touch* touchFeature,
                 LV2UI_Widget* widget)
        : plugin (pluginInstance),
          write (writeFunction),
          hostController (controller),
          touch (touchFeature),
          editor (plugin.processor().createEditorIfNeeded())
    {
        // NaN equals nothing, so the first change of a port is written even when the host has not
        // yet reported that port's value.
        knownPortValues.fill (std::numeric_limits<float>::quiet_NaN());

        setOpaque (true);
        addAndMakeVisible (*editor);
        setSize (editor->getWidth(), editor->getHeight());
        // The native window exists only from here on, so the handle for the host can be fetched
        // only after this call.
        addToDesktop (0, parentWindow);
        *widget = getWindowHandle();
        setVisible (true);

        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize (resizeFeature->handle, getWidth(), getHeight());
    }

    /** The editor, closing, ends its gestures; the host hears of their ends, and of every port
        that the UI still holds grabbed. */
    ~Lv2EditorUi() override
    {
        removeChildComponent (editor.get());
        plugin.processor().editorBeingDeleted (editor.get());
        editor.reset();
        plugin.releaseEditorHolds();
        tellHost();
    }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer) noexcept
    {
        if (port >= numPorts || format != 0 || size != sizeof (float) || buffer == nullptr)
            return;

        knownPortValues[port] = *static_cast<const float*> (buffer);
        plugin.followHostPortValue ((int) port, knownPortValues[port]);
    }

    void idle()
    {
        eventLoop->processPendingEvents();
        tellHost();
    }

private:
    /** What the host must hear of: the editor's gesture starts and ends in their order, each end
        after the value its gesture ended at, then the ports whose parameters changed on the
        message thread, and last the holds that the gesture queue had no room for. */
    void tellHost()
    {
        Lv2PluginInstance::EditorGesture gesture {};

        while (plugin.takeEditorGesture (gesture))
        {
            if (! gesture.starts)
                writePort ((uint32_t) gesture.port, gesture.value);

            setTouch ((uint32_t) gesture.port, gesture.starts);
        }

        for (uint32_t port = 0; port < numPorts; ++port)
            if (auto* parameter = plugin.parameterOfPort ((int) port); parameter != nullptr && plugin.takeChangeOnMessageThread ((int) port))
                writePort (port, parameter->convertFrom0to1 (parameter->getValue()));

        for (uint32_t port = 0; port < numPorts; ++port)
            setTouch (port, plugin.isHeldByEditor ((int) port));
    }

    void writePort (uint32_t port, float value)
    {
        if (juce::exactlyEqual (value, knownPortValues[port]))
            return;

        knownPortValues[port] = value;
        write (hostController, port, sizeof (float), 0, &value);
    }

    void setTouch (uint32_t port, bool grabbed)
    {
        if (touched[port] == grabbed)
            return;

        touched[port] = grabbed;

        if (touch != nullptr && touch->touch != nullptr)
            touch->touch (touch->handle, port, grabbed);
    }

    // An opaque component must fill its whole area itself.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
    Lv2PluginInstance& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller hostController;
    const LV2UI_Touch* touch;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    std::array<float, numPorts> knownPortValues {};
    std::array<bool, numPorts> touched {};
};

LV2UI_Handle instantiate (const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                          LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    auto* plugin = static_cast<Lv2PluginInstance*> (const_cast<void*> (featureData (features, LV2_INSTANCE_ACCESS_URI)));
    auto* parent = const_cast<void*> (featureData (features, LV2_UI__parent));

    if (plugin == nullptr || parent == nullptr || write == nullptr || widget == nullptr)
        return nullptr;

    if (plugin->processor().getActiveEditor() != nullptr)
    {
        std::fputs ("Corvane: the editor of this plug-in instance is open in another UI already\n", stderr);
        return nullptr;
    }

    const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
    return new Lv2EditorUi (*plugin, write, controller, parent,
                            static_cast<const LV2UI_Resize*> (featureData (features, LV2_UI__resize)),
                            static_cast<const LV2UI_Touch*> (featureData (features, LV2_UI__touch)),
                            widget);
}

void cleanup (LV2UI_Handle handle)
{
    // Held until the delete is over, since the component base is destroyed after the eventLoop
    // member has let go.
    const juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> eventLoop;
    delete static_cast<Lv2EditorUi*> (handle);
}

void portEvent (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    static_cast<Lv2EditorUi*> (handle)->portEvent (port, size, format, buffer);
}

const void* extensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle)
                                                      {
                                                          static_cast<Lv2EditorUi*> (handle)->idle();
                                                          // Zero keeps the UI open; another value would tell
                                                          // the host that it was closed.
                                                          return 0;
                                                      } };
    return std::strcmp (uri, LV2_UI__idleInterface) == 0 ? &idleInterface : nullptr;
}
} // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor { corvane::lv2::uiUri, instantiate, cleanup, portEvent, extensionData };
    // Hosts count the index up from 0 until they get null.
    return index == 0 ? &descriptor : nullptr;
}
