#include "Lv2StateText.h"

#include "state/SavedStateText.h"

#include <algorithm>

namespace corvane::lv2
{
namespace
{
// The largest block a restore reads: its text in the framework's 8-byte wrapping, with the zero
// byte after it. The text of a larger one is refused before it is decoded, or read past its size.
constexpr size_t largestBlockBytes = 8 + maxStateTextBytes + 1;
constexpr size_t longestText = 9 + 1 + (largestBlockBytes * 8 + 5) / 6;

bool isBase64Character (char c)
{
    // The framework's own alphabet: '.' and '+' belong to it, '/' and the padding '=' do not.
    return c == '.' || c == '+' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
} // namespace

juce::String stateTextFor (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

std::optional<juce::MemoryBlock> stateBlockFrom (const char* text, size_t size)
{
    if (text == nullptr)
        return {};

    const auto length = (size_t) (std::find (text, text + std::min (size, longestText + 1), '\0') - text);

    if (length > longestText)
        return {};

    const auto* dot = std::find (text, text + length, '.');
    const auto digits = (size_t) (dot - text);

    // Nine digits keep the size within an int; a block is far smaller.
    if (dot == text + length || digits == 0 || digits > 9)
        return {};

    size_t declaredSize = 0;

    for (const auto* c = text; c != dot; ++c)
    {
        if (*c < '0' || *c > '9')
            return {};

        declaredSize = declaredSize * 10 + (size_t) (*c - '0');
    }

    const auto* characters = dot + 1;
    const auto numCharacters = (size_t) (text + length - characters);

    if (declaredSize > largestBlockBytes || declaredSize > numCharacters * 6 / 8 + 1
        || ! std::all_of (characters, text + length, isBase64Character))
        return {};

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (juce::String (text, length)))
        return {};

    return block;
}
} // namespace corvane::lv2
