// The real-time sanitizer's run of the LV2 plug-in: an audio thread runs blocks and automates
// every control port, Bypass among them, while the editor is open as the LV2 UI and the main
// thread drags its controls, whose port writes the audio thread hands to the plug-in. Each whole
// call into the plug-in's run is a real-time context: any allocation, lock or blocking call
// inside it aborts with a stack trace. It ends with a one-line summary.
// Usage: corvane-lv2-realtime-run [--seconds N] [--seed N]

#include "Lv2TestUi.h"
#include "RealtimeContext.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using corvane::test::Lv2TestHost;

struct ControlRange
{
    const char* symbol;
    float minimum, maximum;
    bool toggled; // only its minimum or maximum
};

constexpr std::array<ControlRange, 5> controls { { { "detune", 1.0f, 5.0f, false },
                                                   { "warmth", 0.0f, 100.0f, false },
                                                   { "mix", 0.0f, 100.0f, false },
                                                   { "output", -24.0f, 12.0f, false },
                                                   { "enabled", 0.0f, 1.0f, true } } };

// Where the editor's controls sit, and which way a drag moves each.
struct ControlSpot
{
    int x, y, dx, dy;
};

constexpr std::array<ControlSpot, 4> spots { { { 45, 43, 0, 30 }, { 470, 38, 0, -25 }, { 253, 181, 0, -30 }, { 252, 300, 0, 40 } } };

/** The values the UI wrote, by port index, for the audio thread to put into the ports. */
struct UiWrites
{
    std::array<std::atomic<float>, 16> values;
    std::atomic<unsigned> count { 0 };

    UiWrites()
    {
        for (auto& value : values)
            value.store (std::nanf (""));
    }
};
} // namespace

int main (int argc, char* argv[])
{
    double seconds = 10.0;
    unsigned seed = 1;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (std::strcmp (argv[i], "--seconds") == 0)
            seconds = std::stod (argv[i + 1]);
        else if (std::strcmp (argv[i], "--seed") == 0)
            seed = (unsigned) std::stoul (argv[i + 1]);
    }

    const corvane::test::TestDisplay display;

    if (display.get() == nullptr)
    {
        std::cerr << "corvane-lv2-realtime-run: no X display" << std::endl;
        return 1;
    }

    Lv2TestHost host { CORVANE_LV2_BUNDLE };
    corvane::test::Lv2TestUi ui { host, display };

    if (! ui.isOpen())
    {
        std::cerr << "corvane-lv2-realtime-run: the plug-in or its UI did not open" << std::endl;
        return 1;
    }

    UiWrites uiWrites;
    ui.onWrite = [&] (uint32_t port, float value)
    {
        if (port < uiWrites.values.size())
            uiWrites.values[port].store (value);

        ++uiWrites.count;
    };

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, badBlocks { 0 };
    std::vector<int> portIndices;

    for (const auto& control : controls)
        portIndices.push_back (lilv_port_get_index (host.plugin(),
                                                    lilv_plugin_get_port_by_symbol (host.plugin(), lilv_new_string (host.world(), control.symbol))));

    std::thread audioThread ([&]
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);

        while (! stop.load())
        {
            // The host's part of the callback: the UI's writes and its own automation go into the
            // ports, and noise into the inputs.
            for (size_t c = 0; c < controls.size(); ++c)
            {
                const auto written = uiWrites.values[(size_t) portIndices[c]].exchange (std::nanf (""));

                if (! std::isnan (written))
                    host.setPort (controls[c].symbol, written);
                else if (unit (random) < (controls[c].toggled ? 0.02f : 0.2f))
                {
                    const auto position = controls[c].toggled ? std::round (unit (random)) : unit (random);
                    host.setPort (controls[c].symbol, controls[c].minimum + position * (controls[c].maximum - controls[c].minimum));
                }
            }

            for (size_t channel = 0; channel < 2; ++channel)
                for (auto& sample : host.audioInput (channel))
                    sample = unit (random) - 0.5f;

            {
                const corvane::ScopedRealtimeContext realtimeContext;
                host.runInPlace();
            }

            for (size_t channel = 0; channel < 2; ++channel)
                for (const auto sample : host.audioOutput (channel))
                    if (! std::isfinite (sample) || std::abs (sample) > 64.0f)
                        ++badBlocks;

            ++blocks;
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });

    std::mt19937 random (seed + 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    long drags = 0;

    while (std::chrono::steady_clock::now() < end)
    {
        const auto& spot = spots[random() % spots.size()];
        const auto direction = random() % 2 == 0 ? 1 : -1;
        ui.drag (spot.x, spot.y, spot.x + direction * spot.dx, spot.y + direction * spot.dy);
        ++drags;
    }

    stop.store (true);
    audioThread.join();

    const auto latency = host.port ("latency");
    std::cout << "corvane-lv2-realtime-run: " << blocks.load() << " blocks, " << drags << " drags in the editor, "
              << uiWrites.count.load() << " port writes from it, latency " << latency << std::endl;

    if (badBlocks.load() != 0 || latency != 1094.0f || uiWrites.count.load() == 0)
    {
        std::cerr << "corvane-lv2-realtime-run: " << badBlocks.load() << " samples not finite or too loud, "
                  << "or the latency or the editor's writes were wrong" << std::endl;
        return 1;
    }

    return 0;
}
