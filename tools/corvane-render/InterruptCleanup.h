#pragma once

#include "RenderLimits.h"

namespace corvane::render
{
/** Files that SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove before they end the process
    with 128 plus the signal's number (130, 143, 129, 131, 141); SIGXFSZ is ignored, so that a
    write past the file size limit fails as a write does. The handler, installed at the first arm() and kept, only reads
    paths copied in advance and calls unlink(2) and _exit(2), both safe in a signal handler.
    A signal that the process was started ignoring (as nohup does) stays ignored. Threads may arm
    files at once. */
class InterruptCleanup
{
public:
    static constexpr int maximumFiles = largestJobCount; // a file of each render at once

    /** Removes path on an interrupt from now on; arm it before the file is created. Returns the
        slot to disarm, or -1 when every slot is taken or the path is too long. */
    static int arm (const char* path);

    static void disarm (int slot);
};
} // namespace corvane::render
