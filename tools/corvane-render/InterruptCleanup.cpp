#include "InterruptCleanup.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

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

void removeArmedFilesAndExit (int signalNumber)
{
    for (auto& slot : slots)
        if (slot.state.load() == slotArmed)
            unlink (slot.path);

    _exit (128 + signalNumber);
}

constexpr int endingSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE };

void installHandlers()
{
    struct sigaction action {};
    action.sa_handler = removeArmedFilesAndExit;
    sigemptyset (&action.sa_mask);

    for (const auto signalNumber : endingSignals)
        sigaddset (&action.sa_mask, signalNumber);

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
} // namespace

int InterruptCleanup::arm (const char* path)
{
    static std::once_flag installed;
    std::call_once (installed, installHandlers);

    if (std::strlen (path) >= PATH_MAX)
        return -1;

    for (int index = 0; index < maximumFiles; ++index)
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

void InterruptCleanup::disarm (int slot)
{
    if (slot >= 0 && slot < maximumFiles)
        slots[slot].state.store (slotFree);
}
} // namespace corvane::render
