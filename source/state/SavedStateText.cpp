#include "SavedStateText.h"

#include <charconv>

namespace corvane
{
namespace
{
// Whether a number that std::from_chars finds beyond the double range is too large rather than
// too small: its first significant digit, moved by the exponent, stands at or before the units.
bool isBeyondTheLargestDouble (std::string_view number)
{
    const auto exponentStart = std::min (number.find_first_of ("eE"), number.size());
    const auto mantissa = number.substr (0, exponentStart);
    const auto point = std::min (mantissa.find ('.'), mantissa.size());
    const auto firstDigit = std::min (mantissa.find_first_of ("123456789"), mantissa.size());
    const auto order = (long long) point - (long long) firstDigit - (firstDigit < point ? 1 : 0);

    auto exponentText = number.substr (std::min (exponentStart + 1, number.size()));
    const bool negativeExponent = ! exponentText.empty() && exponentText.front() == '-';

    if (! exponentText.empty() && (exponentText.front() == '-' || exponentText.front() == '+'))
        exponentText.remove_prefix (1);

    constexpr long long exponentBound = 1'000'000'000;
    long long exponent = 0;
    const auto [end, error] = std::from_chars (exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    if (error == std::errc::result_out_of_range || exponent > exponentBound)
        return ! negativeExponent;

    return order + (negativeExponent ? -exponent : exponent) >= 0;
}

// True when the text is well-formed UTF-8, which XML requires: no overlong forms, no surrogates,
// nothing above U+10FFFF. The framework's strings step over as many bytes as a lead byte
// announces, whatever they are, the terminator among them, so the XML parser would read on past
// the end; the strings' own UTF-8 check lets such text through.
bool isWellFormedUtf8 (std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = (unsigned char) text[i++];

        if (lead < 0x80)
            continue;

        const size_t following = lead < 0xc2 ? 0 : lead < 0xe0 ? 1 : lead < 0xf0 ? 2 : lead < 0xf5 ? 3 : 0;

        if (following == 0 || text.size() - i < following)
            return false;

        // The second byte's range rules out the overlong forms after E0 and F0, the surrogates
        // after ED and the values above U+10FFFF after F4.
        const auto second = (unsigned char) text[i];
        const unsigned lowest = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
        const unsigned highest = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;

        if (second < lowest || second > highest)
            return false;

        for (size_t k = 1; k < following; ++k)
            if (((unsigned char) text[i + k] & 0xc0) != 0x80)
                return false;

        i += following;
    }

    return true;
}

bool containsIgnoringCase (std::string_view text, std::string_view lowerCaseWord)
{
    const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };
    return std::search (text.begin(), text.end(), lowerCaseWord.begin(), lowerCaseWord.end(),
                        [&] (char a, char b) { return lower (a) == b; })
        != text.end();
}

// The code point of a character reference's digits, or 0 when they name none.
juce::juce_wchar characterReferenceValue (std::string_view digits)
{
    const bool hexadecimal = ! digits.empty() && digits.front() == 'x';

    if (hexadecimal)
        digits.remove_prefix (1);

    // Six hexadecimal or seven decimal digits name every code point; the parser fails on more.
    if (digits.empty() || digits.size() > (hexadecimal ? 6u : 7u))
        return 0;

    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value, hexadecimal ? 16 : 10);
    const bool isCodePoint = error == std::errc() && end == digits.data() + digits.size() && value <= 0x10ffff
                          && (value < 0xd800 || value > 0xdfff);
    return isCodePoint ? (juce::juce_wchar) value : 0;
}

// True when every '&' starts one of XML's five named references or a reference to a character.
// The framework's parser takes any other '&' as the start of an entity that it looks up, reading
// markup out of an unknown one's name, and reads on past the end of a cut character reference.
bool referencesAreWellFormed (std::string_view text)
{
    for (auto ampersand = text.find ('&'); ampersand != std::string_view::npos; ampersand = text.find ('&', ampersand + 1))
    {
        const auto semicolon = text.find (';', ampersand);

        if (semicolon == std::string_view::npos)
            return false;

        const auto name = text.substr (ampersand + 1, semicolon - ampersand - 1);
        const bool named = name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";

        if (! named && (name.size() < 2 || name.front() != '#' || characterReferenceValue (name.substr (1)) == 0))
            return false;
    }

    return true;
}

// Text of the shape that the plug-in saves, checked before the framework's XML parser sees it:
// well-formed UTF-8, without a document type declaration (whose entities could expand
// exponentially), with no processing instruction after the leading declaration (the parser loops
// for ever on one in an element's text), with few tags and with sound references.
bool isPlainStateText (std::string_view text)
{
    return isWellFormedUtf8 (text)
        && ! containsIgnoringCase (text, "<!doctype")
        && text.find ("<?", 1) == std::string_view::npos
        && std::count (text.begin(), text.end(), '<') <= maxStateTags
        && referencesAreWellFormed (text);
}
} // namespace

double readNumber (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const auto* first = utf8.data();
    const auto* const last = first + utf8.size();

    if (first != last && *first == '+')
        ++first;

    const bool negative = first != last && *first == '-';
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);

    if (error == std::errc::result_out_of_range)
    {
        const auto magnitude = isBeyondTheLargestDouble ({ first + (negative ? 1 : 0), (size_t) (end - first) - (negative ? 1 : 0) })
                                 ? std::numeric_limits<double>::infinity()
                                 : 0.0;
        return negative ? -magnitude : magnitude;
    }

    return error == std::errc() ? value : 0.0;
}

// The framework's getXmlFromBinary, made safe for any bytes: text that is not of the plain shape
// above is refused like text that does not parse.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != magic)
        return {};

    const auto length = std::min (sizeInBytes - 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0 || (size_t) length > maxStateTextBytes)
        return {};

    // The framework's string ends the text at its first zero byte.
    std::string_view text (reinterpret_cast<const char*> (bytes + 8), (size_t) length);
    text = text.substr (0, text.find ('\0'));

    if (text.empty() || ! isPlainStateText (text))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
} // namespace corvane
