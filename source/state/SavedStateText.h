#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace corvane
{
/** A saved state's text is 226 bytes with seven tags; a restore refuses, before parsing it, text
    longer than this or with more tags (the XML parser recurses once for each element inside
    another, so the tags bound the depth of its stack). */
constexpr size_t maxStateTextBytes = 4096;
constexpr std::ptrdiff_t maxStateTags = 64;

/** Reads a number as the framework's strings do (white space first, then the longest number that
    starts there, 0 where none does), but with the standard library's reading, which no text can
    drive into undefined behaviour: the framework's multiplies up a long exponent in an int. A
    value beyond the double range reads as infinity, one too small for it as zero. */
double readNumber (const juce::String& text);

/** The XML of a saved-state block (the framework's "VC2!" wrapping), or null. Unlike the
    framework's getXmlFromBinary it is safe for any bytes: the text must be of the shape the
    plug-in saves (well-formed UTF-8, short, with few tags, without a document type declaration or
    a processing instruction after the start, with sound references) before the parser sees it. */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
} // namespace corvane
