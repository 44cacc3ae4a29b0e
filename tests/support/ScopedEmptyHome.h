#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace corvane::test
{
/** Points HOME at an empty folder while it lives: the LV2 world reads ~/.lv2, and a Corvane.lv2
    installed there would be found instead of the built one. */
class ScopedEmptyHome
{
public:
    ScopedEmptyHome()
    {
        home.getFile().createDirectory();
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedEmptyHome()
    {
        if (previous.has_value())
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
    }

private:
    static std::optional<std::string> currentHome()
    {
        const auto* value = std::getenv ("HOME");
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    juce::TemporaryFile home;
    std::optional<std::string> previous = currentHome();
};
} // namespace corvane::test
