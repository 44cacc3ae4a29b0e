/*
 * Holds one X connection for its lifetime and copies a window's contents from the server into a
 * JUCE image. A grab waits for the server, checks that the window is viewable, fetches its pixels
 * and converts them through the colour masks that come with them; each early exit gives a null
 * image.
 */
#include "XDisplay.h"
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvane::test
{
namespace
{
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    // __builtin_ctzl is undefined for 0, and the scaling below would divide by 0.
    if (mask == 0)
        return 0;

    // Shifts the field down to bit 0, then scales it to 0..255: under the mask 0xf800 a field of
    // 16 gives 16 * 255 / 31 = 131.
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
        internWindowManagerAtoms (display);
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
    // The caller owns what XGetImage returns; toImage has copied the pixels by now.
    XDestroyImage (grabbed);
    return image;
}
} // namespace corvane::test
