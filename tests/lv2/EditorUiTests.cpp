// The editor as the plug-in's LV2 UI, embedded in a host's X11 window on the X display: it opens
// at the editor's size, a port that the host moves moves the editor's control (the window's
// pixels there change), and dragging a control writes its port, with the touch of the gesture.

#include "Lv2TestHost.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

// Xlib's macros (None, Bool, Status) clash with names in the test framework, which comes first.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>

namespace
{
using corvane::test::Lv2TestHost;

/** What the UI told the host through its write function and its touch feature. */
struct HostSide
{
    std::map<uint32_t, std::vector<float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
};

class Lv2EditorUi : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "no X display";
        ASSERT_NE (host.instance(), nullptr);

        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 600, 450, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        library = dlopen ((std::string (CORVANE_LV2_BUNDLE) + "/libCorvane.so").c_str(), RTLD_NOW);
        ASSERT_NE (library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (entry, nullptr);
        descriptor = entry (0);
        ASSERT_NE (descriptor, nullptr);

        touchFeatureData = { &hostSide, [] (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
                             { static_cast<HostSide*> (handle)->touches.emplace_back (port, grabbed); } };
        instanceFeature = { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (host.instance()) };
        parentFeature = { LV2_UI__parent, reinterpret_cast<void*> (parent) };
        touchFeature = { LV2_UI__touch, &touchFeatureData };
        const LV2_Feature* features[] { &instanceFeature, &parentFeature, &touchFeature, nullptr };

        ui = descriptor->instantiate (descriptor, CORVANE_LV2_URI, CORVANE_LV2_BUNDLE, write, &hostSide, &widget, features);
        ASSERT_NE (ui, nullptr);
        idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        settle();
    }

    void TearDown() override
    {
        if (ui != nullptr)
            descriptor->cleanup (ui);

        if (library != nullptr)
            dlclose (library);

        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    static void write (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        if (protocol == 0 && size == sizeof (float))
            static_cast<HostSide*> (controller)->writes[port].push_back (*static_cast<const float*> (buffer));
    }

    /** A block on another thread, as a host's audio thread runs it. */
    void runBlock()
    {
        std::thread audioThread ([this] { host.run(); });
        audioThread.join();
    }

    /** Lets the UI handle what is pending for a while, as a host's idle calls do. */
    void settle()
    {
        for (int i = 0; i < 30; ++i)
        {
            idle->idle (ui);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::vector<unsigned long> pixelsOf (int x, int y, int width, int height)
    {
        std::vector<unsigned long> pixels;
        auto* image = XGetImage (display, (Window) reinterpret_cast<uintptr_t> (widget), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);

        if (image == nullptr)
            return pixels;

        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back (XGetPixel (image, column, row));

        XDestroyImage (image);
        return pixels;
    }

    void sendButton (int type, int x, int y, unsigned int state)
    {
        XEvent event {};
        const auto window = (Window) reinterpret_cast<uintptr_t> (widget);
        event.xbutton = { type, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime,
                          x, y, x, y, state, Button1, True };
        XSendEvent (display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &event);
        XFlush (display);
        settle();
    }

    void sendMotion (int x, int y)
    {
        XEvent event {};
        const auto window = (Window) reinterpret_cast<uintptr_t> (widget);
        event.xmotion = { MotionNotify, 0, True, display, window, DefaultRootWindow (display), None, CurrentTime,
                          x, y, x, y, Button1Mask, NotifyNormal, True };
        XSendEvent (display, window, True, PointerMotionMask | Button1MotionMask, &event);
        XFlush (display);
        settle();
    }

    /** The X display, with the window managers' atoms that the framework's windows look up
        without creating them (a bare X server has none): before the plug-in, whose framework
        looks them up when it starts. */
    static Display* openDisplay()
    {
        auto* opened = XOpenDisplay (nullptr);

        for (const auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                  "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
                                  "_MOTIF_WM_HINTS" })
            if (opened != nullptr)
                XInternAtom (opened, atom, False);

        return opened;
    }

    Display* display = openDisplay();
    Lv2TestHost host { CORVANE_LV2_BUNDLE };
    Window parent {};
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
    HostSide hostSide;
    LV2UI_Touch touchFeatureData {};
    LV2_Feature instanceFeature {}, parentFeature {}, touchFeature {};
};

TEST_F (Lv2EditorUi, OpensAtTheEditorsSizeInTheHostsWindow)
{
    ASSERT_NE (widget, nullptr);
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display, (Window) reinterpret_cast<uintptr_t> (widget), &attributes), 0);
    EXPECT_EQ (attributes.width, 507);
    EXPECT_EQ (attributes.height, 380);
    EXPECT_TRUE (hostSide.writes.empty()) << "the UI wrote a port unasked";
}

TEST_F (Lv2EditorUi, APortTheHostMovesMovesTheEditorsControl)
{
    // The flame of Warmth, which fills from the bottom as the amount rises.
    const auto before = pixelsOf (231, 137, 45, 88);
    ASSERT_FALSE (before.empty());

    host.setPort ("warmth", 100.0f);
    runBlock();
    settle();
    EXPECT_NE (pixelsOf (231, 137, 45, 88), before);

    // The host's own change goes back to no port.
    EXPECT_TRUE (hostSide.writes.empty());
}

TEST_F (Lv2EditorUi, DraggingAControlWritesItsPortWithinAGesture)
{
    // Dry Wet, the knob in the top left corner, at 100 % by default: dragging down lowers it.
    const auto mixPort = 6u;
    sendButton (ButtonPress, 45, 43, 0);
    sendMotion (45, 63);
    sendMotion (45, 83);
    sendButton (ButtonRelease, 45, 83, Button1Mask);

    ASSERT_EQ (hostSide.writes.count (mixPort), 1u);
    const auto& written = hostSide.writes.at (mixPort);
    ASSERT_FALSE (written.empty());
    EXPECT_LT (written.back(), 100.0f);
    EXPECT_GE (written.back(), 0.0f);
    EXPECT_EQ (hostSide.writes.size(), 1u) << "another port was written";

    ASSERT_GE (hostSide.touches.size(), 2u);
    EXPECT_EQ (hostSide.touches.front(), std::make_pair (mixPort, true));
    EXPECT_EQ (hostSide.touches.back(), std::make_pair (mixPort, false));

    // The host takes the written value into its port; the next block keeps the parameter there.
    host.setPort ("mix", written.back());
    runBlock();
    EXPECT_EQ (host.port ("mix"), written.back());
}
} // namespace
