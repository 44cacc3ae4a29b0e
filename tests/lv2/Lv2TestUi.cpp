/*
 * Opens the plug-in's LV2 UI in an X11 window and plays the user and the host to it. The
 * constructor creates a parent window, loads the UI's descriptor from the bundle's library and
 * instantiates it with direct access to the host's instance. Gestures are sent as synthetic X
 * events, and since the UI gets to work only when it is idled, they end by idling it for a while.
 * What the UI writes or touches comes back through the onWrite and onTouch callbacks.
 */
#include "Lv2TestUi.h"
#include "WindowManagerAtoms.h"

#include <lv2/instance-access/instance-access.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace corvane::test
{
namespace
{
/** The time stamp of the next window event, in milliseconds: events follow each other by 50 ms,
    a double-click's clicks too, and the clicks of separate gestures lie a second apart. */
unsigned long nextEventTime (bool newGesture = false)
{
    // The clock is shared by all windows and only moves forward: a first gesture starts at 2000
    // and its next event comes at 2050.
    static unsigned long time = 1000;
    return time += newGesture ? 1000 : 50;
}
} // namespace

TestDisplay::TestDisplay() : display (XOpenDisplay (nullptr))
{
    if (display != nullptr)
        internWindowManagerAtoms (display);
}

TestDisplay::~TestDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

// Any failure leaves ui null. The host and the display must outlive this object, as the UI holds
// the instance's handle and the destructor still uses the display.
Lv2TestUi::Lv2TestUi (Lv2TestHost& host, const TestDisplay& testDisplay)
    : display (testDisplay.get())
{
    if (display == nullptr || host.instance() == nullptr)
        return;

    parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 450, 0, 0, 0);
    XMapWindow (display, parent);
    // Waits until the server has made the window, since the UI is about to be given its ID as a
    // parent.
    XSync (display, False);

    library = dlopen ((std::string (CORVANE_LV2_BUNDLE) + "/libCorvane.so").c_str(), RTLD_NOW);
    const auto entry = library != nullptr ? reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor")) : nullptr;
    descriptor = entry != nullptr ? entry (0) : nullptr;

    if (descriptor == nullptr)
        return;

    touchData = { this, [] (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
                  {
                      // The callback is looked up at each call, so a test may set or replace it
                      // after the UI has opened.
                      if (auto& onTouch = static_cast<Lv2TestUi*> (handle)->onTouch)
                          onTouch (port, grabbed);
                  } };
    instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (host.instance()) };
    // The window's ID itself travels as the pointer's value.
    parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (parent) };
    touchFeature = { LV2_UI__touch, &touchData };
    const LV2_Feature* features[] { &instanceFeature, &parentFeature, &touchFeature, nullptr };

    const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto& onWrite = static_cast<Lv2TestUi*> (controller)->onWrite;

        // Protocol 0 is a plain float for a control port; anything else is dropped.
        if (onWrite && protocol == 0 && size == sizeof (float))
            onWrite (port, *static_cast<const float*> (buffer));
    };

    ui = descriptor->instantiate (descriptor, CORVANE_LV2_URI, CORVANE_LV2_BUNDLE, write, this, &widget, features);
    idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));

    // idle() calls this interface unchecked, so a UI without it is closed again at once.
    if (idleInterface == nullptr && ui != nullptr)
    {
        descriptor->cleanup (ui);
        ui = nullptr;
    }
}

// The UI is cleaned up while its code is still loaded, and the parent window goes last, after the
// UI that sits in it.
Lv2TestUi::~Lv2TestUi()
{
    close();

    if (library != nullptr)
        dlclose (library);

    if (parent != 0)
        XDestroyWindow (display, parent);
}

// Clearing ui makes a second call harmless, such as the destructor's after a test's own.
void Lv2TestUi::close()
{
    if (ui != nullptr)
        descriptor->cleanup (ui);

    ui = nullptr;
}

unsigned long Lv2TestUi::window() const
{
    return (unsigned long) reinterpret_cast<uintptr_t> (widget);
}

void Lv2TestUi::idle()
{
    idleInterface->idle (ui);
}

// Thirty rounds of 10 ms give the UI at least 300 ms for its events and timers.
void Lv2TestUi::settle()
{
    for (int i = 0; i < 30; ++i)
    {
        idle();
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

void Lv2TestUi::portEvent (uint32_t port, float value)
{
    descriptor->port_event (ui, port, sizeof (float), 0, &value);
}

void Lv2TestUi::drag (int x, int y, int toX, int toY)
{
    startDrag (x, y, toX, toY);
    sendButton (false, toX, toY, Button1);
    settle();
}

// Leaves the button held, so that a test can look at the UI in mid-drag. From x 10 to 30 the moves
// go to 15, 20, 25 and 30; multiplying before dividing makes the last one land exactly on the
// target.
void Lv2TestUi::startDrag (int x, int y, int toX, int toY)
{
    constexpr int steps = 4;
    sendButton (true, x, y, Button1, true);
    settle();

    for (int step = 1; step <= steps; ++step)
    {
        sendMotion (x + (toX - x) * step / steps, y + (toY - y) * step / steps);
        settle();
    }
}

void Lv2TestUi::doubleClick (int x, int y)
{
    // Press, release, press, release: only the first starts a gesture, so the two presses lie 100
    // ms apart.
    for (int event = 0; event < 4; ++event)
        sendButton (event % 2 == 0, x, y, Button1, event == 0);

    settle();
}

void Lv2TestUi::wheelStep (int x, int y, bool up)
{
    // X reports a wheel step as a press and release of button 4 (up) or 5 (down).
    for (const bool press : { true, false })
        sendButton (press, x, y, up ? Button4 : Button5, press);

    settle();
}

void Lv2TestUi::sendButton (bool press, int x, int y, unsigned button, bool startsGesture)
{
    // X gives the buttons held just before the event, so Button1 shows in its own release but not
    // in its press.
    const unsigned heldMask = press || button != Button1 ? 0u : (unsigned) Button1Mask;
    XEvent event {};
    event.xbutton = { press ? ButtonPress : ButtonRelease, 0, True, display, window(), DefaultRootWindow (display), 0,
                      nextEventTime (startsGesture), x, y, x, y, heldMask, button, True };
    XSendEvent (display, window(), True, press ? ButtonPressMask : ButtonReleaseMask, &event);
    // Xlib buffers requests; without the flush the event might not leave before the UI is idled.
    XFlush (display);
}

void Lv2TestUi::sendMotion (int x, int y)
{
    XEvent event {};
    event.xmotion = { MotionNotify, 0, True, display, window(), DefaultRootWindow (display), 0, nextEventTime(),
                      x, y, x, y, Button1Mask, NotifyNormal, True };
    XSendEvent (display, window(), True, PointerMotionMask | Button1MotionMask, &event);
    XFlush (display);
}

// Pixels come row by row: with a width of 10, column 3 of row 2 is element 23. The result is empty
// if no image could be read.
std::vector<unsigned long> Lv2TestUi::pixelsOf (int x, int y, int width, int height) const
{
    std::vector<unsigned long> pixels;
    auto* image = XGetImage (display, window(), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

    if (image == nullptr)
        return pixels;

    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back (XGetPixel (image, column, row));

    XDestroyImage (image);
    return pixels;
}
} // namespace corvane::test
