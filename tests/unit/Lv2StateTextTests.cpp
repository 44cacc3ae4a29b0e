/*
 * Checks the size limit on decoding state text: zero-filled blocks are encoded by stateTextFor,
 * then offered to stateBlockFrom, which must return the largest block whole and nothing for longer
 * text.
 */
#include "lv2/Lv2StateText.h"
#include "state/SavedStateText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using corvane::lv2::stateBlockFrom;
using corvane::lv2::stateTextFor;

// The last size accepted; one byte more must be refused, as the end of the test checks.
constexpr size_t largestBlock = 8 + corvane::maxStateTextBytes + 1;

std::string textOfBlock (size_t size)
{
    return stateTextFor (juce::MemoryBlock (size, true)).toStdString();
}

TEST (Lv2StateText, ReadsBlocksUpToTheLargestARestoreReadsAndRefusesLongerTextUndecoded)
{
    const auto largest = textOfBlock (largestBlock);
    const auto decoded = stateBlockFrom (largest.c_str(), largest.size() + 1);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->getSize(), largestBlock);

    // Long text of a large block, and long text behind a small declared size: neither is decoded.
    const auto large = textOfBlock (8 << 20);
    // The text starts as an 8-byte block's but runs on for 12 MiB, so trusting the declared size
    // alone would not refuse it.
    const auto padded = textOfBlock (8) + std::string (12 << 20, 'A');

    for (const auto* text : { &large, &padded })
    {
        EXPECT_FALSE (stateBlockFrom (text->c_str(), text->size() + 1).has_value()) << text->substr (0, 16);
        // Repeats the check with a length that leaves out the terminating null.
        EXPECT_FALSE (stateBlockFrom (text->data(), text->size()).has_value()) << text->substr (0, 16);
    }

    const auto oneByteMore = textOfBlock (largestBlock + 1);
    EXPECT_FALSE (stateBlockFrom (oneByteMore.c_str(), oneByteMore.size() + 1).has_value());
}
} // namespace
