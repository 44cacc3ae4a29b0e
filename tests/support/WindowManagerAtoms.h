#pragma once

#include <X11/Xlib.h>

namespace corvane::test
{
/** Creates the window-manager atoms that JUCE's X11 windows look up without creating them; a bare
    X server (Xvfb with no window manager) does not have them yet. */
inline void internWindowManagerAtoms (Display* display)
{
    const char* const names[] = {
        "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
        "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA",
        "_MOTIF_WM_HINTS",
    };

    for (const auto* name : names)
        XInternAtom (display, name, False);
}
} // namespace corvane::test
