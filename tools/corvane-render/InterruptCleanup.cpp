#include "InterruptCleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <utility>

namespace corvane::render
{
namespace
{
enum SlotState
{
    slotFree,
    slotFilling,
    slotArmed
};

struct Slot
{
    std::atomic<int> state { slotFree };
    char path[PATH_MAX];
};

Slot slots[InterruptCleanup::maximumFiles];

// Set by the handler before it removes anything; creations count themselves in `creating`
// before they read it, so that the handler either waits for a creation or the creation sees
// that the process ends (both sequentially consistent).
std::atomic<bool> ending { false };
std::atomic<int> creating { 0 };

constexpr int endingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

// A creation takes one open(2); a file system that holds it longer than this loses the file.
constexpr int creationWaitMilliseconds = 5000;

void removeArmedFilesAndExit (int signalNumber)
{
    ending.store (true);

    for (int waited = 0; creating.load() != 0 && waited < creationWaitMilliseconds; ++waited)
    {
        const timespec millisecond { 0, 1000 * 1000 };
        nanosleep (&millisecond, nullptr);
    }

    for (auto& slot : slots)
        if (slot.state.load() == slotArmed)
            unlink (slot.path);

    _exit (128 + signalNumber);
}

sigset_t endingSignalSet()
{
    sigset_t set;
    sigemptyset (&set);

    for (const auto signalNumber : endingSignals)
        sigaddset (&set, signalNumber);

    return set;
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_handler = removeArmedFilesAndExit;
    action.sa_mask = endingSignalSet();

    // A write past the file size limit (ulimit -f) then fails with EFBIG, which the writer reports.
    signal (SIGXFSZ, SIG_IGN);

    for (const auto signalNumber : endingSignals)
    {
        struct sigaction previous {};
        sigaction (signalNumber, nullptr, &previous);

        if (previous.sa_handler != SIG_IGN) // an ignored signal stays ignored, as under nohup
            sigaction (signalNumber, &action, nullptr);
    }
}

int armFreeSlot (const char* path)
{
    for (int index = 0; index < InterruptCleanup::maximumFiles; ++index)
    {
        auto expected = (int) slotFree;

        if (slots[index].state.compare_exchange_strong (expected, slotFilling))
        {
            std::strcpy (slots[index].path, path);
            slots[index].state.store (slotArmed);
            return index;
        }
    }

    return -1;
}

/** Keeps the ending signals from this thread while it lives, so that the handler never runs on
    a thread that it would wait for; they reach another thread or wait until the scope ends. */
class EndingSignalsBlocked
{
public:
    EndingSignalsBlocked()
    {
        const auto set = endingSignalSet();
        pthread_sigmask (SIG_BLOCK, &set, &previous);
    }

    ~EndingSignalsBlocked() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    EndingSignalsBlocked (const EndingSignalsBlocked&) = delete;
    EndingSignalsBlocked& operator= (const EndingSignalsBlocked&) = delete;

private:
    sigset_t previous;
};
} // namespace

InterruptCleanup::Created InterruptCleanup::create (const char* path, int flags, mode_t mode)
{
    static std::once_flag installed;
    std::call_once (installed, installHandlers);

    if (std::strlen (path) >= PATH_MAX)
    {
        errno = ENAMETOOLONG;
        return {};
    }

    Created created;
    int errorNumber = 0;

    {
        const EndingSignalsBlocked blocked;
        creating.fetch_add (1);

        if (ending.load())
        {
            // The handler runs on another thread and ends the process without waiting for this one.
            creating.fetch_sub (1);

            for (;;)
                pause();
        }

        created.slot = armFreeSlot (path);

        if (created.slot < 0)
            errorNumber = ENOBUFS;
        else if ((created.descriptor = open (path, flags | O_CREAT | O_EXCL, mode)) < 0)
        {
            errorNumber = errno;
            disarm (std::exchange (created.slot, -1));
        }

        creating.fetch_sub (1);
    }

    errno = errorNumber;
    return created;
}

void InterruptCleanup::disarm (int slot)
{
    if (slot >= 0 && slot < maximumFiles)
        slots[slot].state.store (slotFree);
}
} // namespace corvane::render
