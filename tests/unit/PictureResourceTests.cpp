/*
 * Checks the embedded picture at three levels: the lookup by resource name, the bytes as a
 * sequence of PNG chunks, and the pixels after decoding. The chunk walk reads the header without
 * an image decoder, so the stored format is tested apart from what the graphics library makes of
 * it. Both ways must come to the same size, 1449 by 1086.
 */
#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
TEST (PictureResource, IsFoundOnlyByItsExactResourceName)
{
    struct Case
    {
        const char* name;
        bool found;
    };

    const Case cases[] = {
        { "CORVANE_png", true },
        { "CORVANE.png", false }, // the file name is not the resource name
        { "corvane_png", false },
        { "", false },
        { nullptr, false },
    };

    for (const auto& c : cases)
    {
        // Starts at a value that no lookup gives, so a failed one has to write the 0 itself.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (c.name, size);

        // Compares addresses, not text: the lookup must return the embedded array itself.
        EXPECT_EQ (data, c.found ? BinaryData::CORVANE_png : nullptr) << (c.name != nullptr ? c.name : "null");
        EXPECT_EQ (size, c.found ? BinaryData::CORVANE_pngSize : 0) << (c.name != nullptr ? c.name : "null");
    }
}

TEST (PictureResource, RecordsItsOriginalFileName)
{
    // Stops here on failure, since the lines below read element 0 of both lists.
    ASSERT_EQ (BinaryData::namedResourceListSize, 1);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "CORVANE_png");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "CORVANE.png");

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("CORVANE_png"), "CORVANE.png");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("CORVANE.png"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("CORVANE_pn"), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (""), nullptr);
}

uint32_t bigEndianAt (const uint8_t* bytes)
{
    // Needs four readable bytes. Each is widened before its shift, as a high byte shifted as a
    // signed int could overflow. The bytes 00 00 05 A9 give 5 × 256 + 169 = 1449.
    return (uint32_t) bytes[0] << 24 | (uint32_t) bytes[1] << 16 | (uint32_t) bytes[2] << 8 | bytes[3];
}

// The type is copied, but data points into the file's bytes and is valid only as long as they are.
struct Chunk
{
    std::string type;
    const uint8_t* data;
    uint32_t length;
};

/** The chunks of a PNG file, or none if the file is not a sequence of whole chunks. */
std::vector<Chunk> chunksOf (const char* file, int size)
{
    // Read as unsigned, since 0x89 would be negative in a signed char and never match the
    // signature.
    const auto* bytes = reinterpret_cast<const uint8_t*> (file);
    const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    if (size < 8 || ! std::equal (std::begin (signature), std::end (signature), bytes))
        return {};

    std::vector<Chunk> chunks;

    for (size_t at = 8; at < (size_t) size;)
    {
        // A chunk takes 12 bytes besides its data: length, type and checksum. This makes sure that
        // they fit before the length is read.
        if (at + 12 > (size_t) size)
            return {};

        const auto length = bigEndianAt (bytes + at);

        if (at + 12 + length > (size_t) size)
            return {};

        chunks.push_back ({ std::string (reinterpret_cast<const char*> (bytes + at + 4), 4), bytes + at + 8, length });
        // A 13-byte header chunk at 8 puts the next one at 8 + 12 + 13 = 33.
        at += 12 + length;
    }

    return chunks;
}

TEST (PictureResource, IsAnRgbaPngWithOnlyCriticalChunks)
{
    const auto chunks = chunksOf (BinaryData::CORVANE_png, BinaryData::CORVANE_pngSize);
    // Also guards front() and back() below against an empty list.
    ASSERT_GE (chunks.size(), 3u) << "not a PNG made of whole chunks";

    const auto& header = chunks.front();
    ASSERT_EQ (header.type, "IHDR");
    // The fields read below reach up to data[12], so the length must hold first.
    ASSERT_EQ (header.length, 13u);
    EXPECT_EQ (bigEndianAt (header.data), 1449u);
    EXPECT_EQ (bigEndianAt (header.data + 4), 1086u);
    EXPECT_EQ (header.data[8], 8) << "bits per sample";
    EXPECT_EQ (header.data[9], 6) << "colour type";
    EXPECT_EQ (header.data[10], 0) << "compression method";
    EXPECT_EQ (header.data[11], 0) << "filter method";
    EXPECT_EQ (header.data[12], 0) << "interlace method";

    EXPECT_EQ (chunks.back().type, "IEND");
    EXPECT_EQ (chunks.back().length, 0u);

    // Between the first chunk and the last only image data may stand, so a text, colour profile or
    // palette chunk fails.
    for (size_t i = 1; i + 1 < chunks.size(); ++i)
        EXPECT_EQ (chunks[i].type, "IDAT") << "chunk " << i;
}

TEST (PictureResource, DecodesToAnOpaque1449By1086Image)
{
    const auto picture = juce::ImageCache::getFromMemory (BinaryData::CORVANE_png, BinaryData::CORVANE_pngSize);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1449);
    EXPECT_EQ (picture.getHeight(), 1086);

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readOnly);
    int translucent = 0;

    // The format has an alpha channel, yet every pixel must be fully opaque.
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            translucent += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;

    EXPECT_EQ (translucent, 0);
}
} // namespace
