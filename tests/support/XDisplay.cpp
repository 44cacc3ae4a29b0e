#include "XDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvane::test
{
namespace
{
// The atoms that JUCE's X11 windows look up without creating them.
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
    "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
    "_MOTIF_WM_HINTS",
};

juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;

    const auto shift = __builtin_ctzl (mask);
    return (juce::uint8) (((pixel & mask) >> shift) * 255 / (mask >> shift));
}

juce::Image toImage (XImage& grabbed)
{
    juce::Image image (juce::Image::RGB, grabbed.width, grabbed.height, false);
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < grabbed.height; ++y)
    {
        for (int x = 0; x < grabbed.width; ++x)
        {
            const auto pixel = XGetPixel (&grabbed, x, y);
            pixels.setPixelColour (x, y, juce::Colour (channel (pixel, grabbed.red_mask), channel (pixel, grabbed.green_mask),
                                                       channel (pixel, grabbed.blue_mask)));
        }
    }

    return image;
}
} // namespace

XDisplay::XDisplay() : display (XOpenDisplay (nullptr))
{
    if (display != nullptr)
        for (const auto* name : windowManagerAtoms)
            XInternAtom (display, name, False);
}

XDisplay::~XDisplay()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

juce::Image XDisplay::grabWindow (void* nativeWindowHandle) const
{
    if (display == nullptr)
        return {};

    const auto window = (Window) (juce::pointer_sized_uint) nativeWindowHandle;
    XWindowAttributes attributes;
    XSync (display, False);

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    auto* grabbed = XGetImage (display, window, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height,
                               AllPlanes, ZPixmap);

    if (grabbed == nullptr)
        return {};

    auto image = toImage (*grabbed);
    XDestroyImage (grabbed);
    return image;
}
} // namespace corvane::test
