#pragma once

#include <juce_graphics/juce_graphics.h>

struct _XDisplay;

namespace corvane::test
{
/** A connection to the X display that the windows under test are shown on. */
class XDisplay
{
public:
    /** Opens the display and creates the window-manager atoms that JUCE's windows expect;
        a bare X server (Xvfb with no window manager) does not have them yet. */
    XDisplay();
    ~XDisplay();

    bool isOpen() const { return display != nullptr; }

    /** What the display shows of a mapped window, as an RGB image of the window's size, or a
        null image when the window cannot be read. */
    juce::Image grabWindow (void* nativeWindowHandle) const;

private:
    _XDisplay* display;

    JUCE_DECLARE_NON_COPYABLE (XDisplay)
};
} // namespace corvane::test
