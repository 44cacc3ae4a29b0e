#pragma once

#include "Lv2TestHost.h"

#include <lv2/ui/ui.h>

#include <functional>

struct _XDisplay;

namespace corvane::test
{
/** The X display that a test host embeds the plug-in's UI in. Open it before the plug-in is
    instantiated: it creates the window managers' atoms that the framework's windows look up
    without creating them, which a bare X server (Xvfb with no window manager) lacks. */
class TestDisplay
{
public:
    TestDisplay();
    ~TestDisplay();

    _XDisplay* get() const { return display; }

    TestDisplay (const TestDisplay&) = delete;
    TestDisplay& operator= (const TestDisplay&) = delete;

private:
    _XDisplay* display;
};

/** The plug-in's UI as a host shows it: loaded from the bundle's binary, given access to the
    host's instance, embedded in a window of the host's, and driven by idle calls. */
class Lv2TestUi
{
public:
    /** Told of every port value the UI writes, and of the touch of each gesture. */
    std::function<void (uint32_t port, float value)> onWrite;
    std::function<void (uint32_t port, bool grabbed)> onTouch;

    Lv2TestUi (Lv2TestHost& host, const TestDisplay& display);
    ~Lv2TestUi();

    Lv2TestUi (const Lv2TestUi&) = delete;
    Lv2TestUi& operator= (const Lv2TestUi&) = delete;

    bool isOpen() const { return ui != nullptr; }

    /** Closes the UI, as a host does when its window closes. */
    void close();

    /** The UI's window. */
    unsigned long window() const;

    /** One idle call, as a host makes some thirty times a second. */
    void idle();

    /** Idle calls for about a third of a second. */
    void settle();

    /** Tells the UI of a port's value, as a host does when the port changes. */
    void portEvent (uint32_t port, float value);

    /** A mouse drag with the left button inside the UI's window, from one point to another in
        steps, with idle calls in between; startDrag leaves the button down at the end. */
    void drag (int x, int y, int toX, int toY);
    void startDrag (int x, int y, int toX, int toY);

    /** Gestures whose window events are all sent before the next idle call: a double-click, and
        a step of the mouse wheel (up or down); then idle calls. */
    void doubleClick (int x, int y);
    void wheelStep (int x, int y, bool up);

    /** The pixels that the window shows in an area, as the display's pixel values. */
    std::vector<unsigned long> pixelsOf (int x, int y, int width, int height) const;

private:
    void sendButton (bool press, int x, int y, unsigned button, bool startsGesture = false);
    void sendMotion (int x, int y);

    _XDisplay* display;
    unsigned long parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    LV2UI_Touch touchData {};
    LV2_Feature instanceFeature {}, parentFeature {}, touchFeature {};
};
} // namespace corvane::test
