#pragma once

#include <array>
#include <cctype>
#include <string_view>

namespace corvane::presets
{
/** One of the four parameters as a preset sets it: its ID, its display name and a value in its own units. */
struct PresetValue
{
    const char* parameterId;
    const char* parameterName;
    double value;
};

/** A named setting of the plug-in's four parameters, each value on its parameter's grid. */
struct FactoryPreset
{
    const char* name;  // as typed and in file names: "tight-double"
    const char* label; // as hosts list it: "Tight Double"
    const char* description;
    int detune;
    double warmth, mix, output;

    std::array<PresetValue, 4> values() const
    {
        return { { { "detune", "Detune", (double) detune },
                   { "warmth", "Warmth", warmth },
                   { "mix", "Dry Wet", mix },
                   { "output", "Output", output } } };
    }
};

/** The factory presets. Every preset file the build makes and corvane-render's --preset come from this table. */
inline constexpr std::array<FactoryPreset, 6> factoryPresets { {
    { "subtle", "Subtle", "a faint widening, 4.5 cents each way", 3, 0.0, 100.0, 0.0 },
    { "wide", "Wide", "the widest detune, 19 cents each way", 5, 0.0, 100.0, 0.0 },
    { "warm", "Warm", "9.5 cents with saturation, blended with the dry signal", 4, 60.0, 70.0, -1.0 },
    { "tight-double", "Tight Double", "a close double tracking: 1.8 cents, half dry", 2, 0.0, 50.0, 0.0 },
    { "wide-pad", "Wide Pad", "19 cents with a little warmth for pads and strings", 5, 25.0, 100.0, -1.5 },
    { "lofi-blend", "Lo-Fi Blend", "heavy warmth, mostly dry so it sums to mono well", 3, 85.0, 35.0, -2.0 },
} };

/** The factory preset whose name or label is the given text, ignoring case; null if there is none. */
inline const FactoryPreset* findFactoryPreset (std::string_view text)
{
    const auto sameIgnoringCase = [] (std::string_view a, std::string_view b)
    {
        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
                return false;

        return true;
    };

    for (const auto& preset : factoryPresets)
        if (sameIgnoringCase (text, preset.name) || sameIgnoringCase (text, preset.label))
            return &preset;

    return nullptr;
}
} // namespace corvane::presets
