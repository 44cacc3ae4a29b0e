#pragma once

#include <array>
#include <cstdint>

namespace corvane::lv2
{
inline constexpr const char* pluginUri = "https://www.quillmar.example/plugins/corvane";
inline constexpr const char* uiUri = "https://www.quillmar.example/plugins/corvane:UI";

/** The key of the saved-state block in the state extension, and in presets. */
inline constexpr const char* stateKeyUri = "https://www.quillmar.example/plugins/corvane:StateString";

enum class PortKind
{
    audioInput,
    audioOutput,
    parameter, // an input control port that sets the parameter of the same ID
    enabled,   // the host's bypass switch: above 0 processes, 0 bypasses
    latency    // an output control port: the latency in samples
};

struct PortInfo
{
    PortKind kind;
    const char* symbol; // for a parameter port, the parameter's ID
    const char* name;   // for a parameter port empty: the parameter's own name
    const char* unit;   // a unit of the LV2 units vocabulary, or empty
    const char* channel; // for an audio port the port-groups designation, "left" or "right"
};

/** Every port of the plug-in, in index order. The glue, the editor's port writes and the
    generated description all read this table. */
inline constexpr std::array<PortInfo, 10> ports { {
    { PortKind::audioInput,  "audio_in_1",  "Left In",   "", "left" },
    { PortKind::audioInput,  "audio_in_2",  "Right In",  "", "right" },
    { PortKind::audioOutput, "audio_out_1", "Left Out",  "", "left" },
    { PortKind::audioOutput, "audio_out_2", "Right Out", "", "right" },
    { PortKind::parameter,   "detune",      "",          "", "" },
    { PortKind::parameter,   "warmth",      "",          "pc", "" },
    { PortKind::parameter,   "mix",         "",          "pc", "" },
    { PortKind::parameter,   "output",      "",          "db", "" },
    { PortKind::enabled,     "enabled",     "Enabled",   "", "" },
    { PortKind::latency,     "latency",     "Latency",   "frame", "" },
} };

inline constexpr std::uint32_t numPorts = (std::uint32_t) ports.size();

/** The number of ports of a kind, and the index of the n-th port of a kind in the table (-1 when
    there is none). */
constexpr int countOf (PortKind kind)
{
    int count = 0;

    for (const auto& port : ports)
        count += port.kind == kind ? 1 : 0;

    return count;
}

constexpr int indexOf (PortKind kind, int n = 0)
{
    for (int i = 0; i < (int) ports.size(); ++i)
        if (ports[(size_t) i].kind == kind && n-- == 0)
            return i;

    return -1;
}

static_assert (countOf (PortKind::audioInput) == 2 && countOf (PortKind::audioOutput) == 2);
static_assert (countOf (PortKind::enabled) == 1 && countOf (PortKind::latency) == 1);
} // namespace corvane::lv2
