#pragma once

#include "RenderLimits.h"

#include <sys/types.h>

namespace corvane::render
{
/** Files that SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE remove before they end the process
    with 128 plus the signal's number (130, 143, 129, 131, 141); SIGXFSZ is ignored, so that a
    write past the file size limit fails as a write does. The handler, installed at the first
    create() and kept, only reads paths copied in advance and calls unlink(2), nanosleep(2) and
    _exit(2), all safe in a signal handler. A signal that the process was started ignoring (as
    nohup does) stays ignored. Threads may create files at once. */
class InterruptCleanup
{
public:
    static constexpr int maximumFiles = largestJobCount; // a file of each render at once

    struct Created
    {
        int descriptor = -1; // -1 with errno set when the file was not created
        int slot = -1;       // to disarm once the file is no longer this process's to remove
    };

    /** Creates path as open(2) does with O_CREAT | O_EXCL added to flags. An interrupt finds
        either no file or an armed one: one that comes while another thread creates waits for
        that creation to end. Fails with ENOBUFS when every slot is taken and ENAMETOOLONG when
        the path is too long. */
    static Created create (const char* path, int flags, mode_t mode);

    static void disarm (int slot);
};
} // namespace corvane::render
