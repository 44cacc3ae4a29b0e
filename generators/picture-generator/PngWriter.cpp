/*
 * Encodes an image as an 8-bit RGBA PNG whose alpha is 255 throughout. The pixels are copied into
 * rows of bytes, each row is passed through the five PNG filters and kept in the form that looks
 * cheapest, and the result is compressed as one zlib stream and cut into IDAT chunks. Each stage
 * holds the whole image in memory and hands it to the next. The signature and chunks must be
 * written in the order used here, as the format prescribes it.
 */
#include "PngWriter.h"

#include <zlib.h>

namespace corvane::picture
{
namespace
{
constexpr int bytesPerPixel = 4;

// PNG stores integers with the highest byte first, whatever the machine's own order: 1449 becomes
// 0, 0, 5, 169.
void writeBigEndian (juce::OutputStream& out, uint32_t value)
{
    const uint8_t bytes[] = { (uint8_t) (value >> 24), (uint8_t) (value >> 16), (uint8_t) (value >> 8), (uint8_t) value };
    out.write (bytes, sizeof (bytes));
}

void writeChunk (juce::OutputStream& out, const char type[4], const uint8_t* data, size_t size)
{
    // The checksum covers the type and the data but not the length, so it starts here with the
    // type.
    auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);
    writeBigEndian (out, (uint32_t) size);
    out.write (type, 4);

    // IEND passes null data. For a null buffer zlib's crc32 returns its initial value, which would
    // discard the checksum of the type.
    if (size > 0)
    {
        crc = crc32 (crc, data, (uInt) size);
        out.write (data, size);
    }

    writeBigEndian (out, (uint32_t) crc);
}

std::vector<uint8_t> rgbaRows (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    std::vector<uint8_t> rows ((size_t) (image.getWidth() * image.getHeight() * bytesPerPixel));
    auto* byte = rows.data();

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Reading through a Colour gives the red, green, blue order that PNG needs,
            // independent of how the image lays out its pixels.
            const auto colour = pixels.getPixelColour (x, y);
            *byte++ = colour.getRed();
            *byte++ = colour.getGreen();
            *byte++ = colour.getBlue();
            *byte++ = 255;
        }
    }

    return rows;
}

uint8_t paethPredictor (int left, int up, int upLeft)
{
    // Computed in int because it can leave the byte range. With left 10, up 20 and upLeft 12 the
    // estimate is 18, and up is nearest.
    const auto estimate = left + up - upLeft;
    const auto toLeft = std::abs (estimate - left);
    const auto toUp = std::abs (estimate - up);
    const auto toUpLeft = std::abs (estimate - upLeft);

    // Ties go to left, then up, then upLeft. A decoder repeats this choice, so another order would
    // corrupt the picture.
    if (toLeft <= toUp && toLeft <= toUpLeft)
        return (uint8_t) left;

    return (uint8_t) (toUp <= toUpLeft ? up : upLeft);
}

/** One scanline passed through PNG filter type 0 to 4. */
void filterRow (int filterType, const uint8_t* row, const uint8_t* previous, size_t length, uint8_t* filtered)
{
    for (size_t i = 0; i < length; ++i)
    {
        // Compares with the same channel of the neighbouring pixel, four bytes back. Neighbours
        // beyond the left or top edge count as 0.
        const int left = i >= bytesPerPixel ? row[i - bytesPerPixel] : 0;
        const int up = previous != nullptr ? previous[i] : 0;
        const int upLeft = previous != nullptr && i >= bytesPerPixel ? previous[i - bytesPerPixel] : 0;

        int predicted = 0;

        switch (filterType)
        {
            case 1: predicted = left; break;
            case 2: predicted = up; break;
            case 3: predicted = (left + up) / 2; break;
            case 4: predicted = paethPredictor (left, up, upLeft); break;
            default: break;
        }

        // Wraps modulo 256, which a decoder undoes by adding: 5 less 250 is stored as 11, and 250
        // + 11 wraps back to 5.
        filtered[i] = (uint8_t) (row[i] - predicted);
    }
}

int costOf (const uint8_t* filtered, size_t length)
{
    int cost = 0;

    // Reads each byte as signed, so 254 counts as a difference of 2, not as a large value.
    for (size_t i = 0; i < length; ++i)
        cost += std::abs ((int) (int8_t) filtered[i]);

    return cost;
}

/** The image data before compression: each row with the filter byte of the filter that leaves
    the smallest sum of absolute differences, the heuristic that PNG encoders commonly use. */
std::vector<uint8_t> filteredScanlines (const std::vector<uint8_t>& rows, int width, int height)
{
    const auto rowLength = (size_t) (width * bytesPerPixel);
    std::vector<uint8_t> scanlines;
    scanlines.reserve ((rowLength + 1) * (size_t) height);
    std::vector<uint8_t> candidate (rowLength), best (rowLength);

    for (int y = 0; y < height; ++y)
    {
        const auto* row = rows.data() + (size_t) y * rowLength;
        // Points to the unfiltered row above, since a decoder has already restored that row when
        // it needs it.
        const auto* previous = y > 0 ? row - rowLength : nullptr;
        int bestType = 0, bestCost = std::numeric_limits<int>::max();

        for (int type = 0; type <= 4; ++type)
        {
            filterRow (type, row, previous, rowLength, candidate.data());

            // On equal cost the lower filter type stays, because only a smaller cost replaces it.
            if (const auto cost = costOf (candidate.data(), rowLength); cost < bestCost)
            {
                bestCost = cost;
                bestType = type;
                // Keeps the winner without copying; the next filterRow overwrites the older row
                // left in candidate.
                std::swap (best, candidate);
            }
        }

        scanlines.push_back ((uint8_t) bestType);
        scanlines.insert (scanlines.end(), best.begin(), best.end());
    }

    return scanlines;
}

std::vector<uint8_t> deflate (const std::vector<uint8_t>& data)
{
    // Goes in as the largest size the output can need and comes back from compress2 as the actual
    // length, to which the vector is then cut.
    auto size = compressBound ((uLong) data.size());
    std::vector<uint8_t> compressed (size);
    const auto result = compress2 (compressed.data(), &size, data.data(), (uLong) data.size(), Z_BEST_COMPRESSION);
    jassertquiet (result == Z_OK);
    compressed.resize (size);
    return compressed;
}
} // namespace

void writeOpaqueRgbaPng (const juce::Image& image, juce::OutputStream& out)
{
    const auto width = image.getWidth();
    const auto height = image.getHeight();

    const uint8_t signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.write (signature, sizeof (signature));

    const uint8_t header[] = { (uint8_t) (width >> 24), (uint8_t) (width >> 16), (uint8_t) (width >> 8), (uint8_t) width,
                               (uint8_t) (height >> 24), (uint8_t) (height >> 16), (uint8_t) (height >> 8), (uint8_t) height,
                               8,     // bits per sample
                               6,     // colour type: RGBA
                               0,     // deflate compression
                               0,     // adaptive filtering
                               0 };   // not interlaced
    writeChunk (out, "IHDR", header, sizeof (header));

    const auto data = deflate (filteredScanlines (rgbaRows (image), width, height));
    // Decoders join consecutive IDAT chunks into one stream, so the cuts, every 262144 bytes, may
    // fall anywhere. The last chunk takes what remains.
    constexpr size_t maxDataChunk = 1 << 18;

    for (size_t start = 0; start < data.size(); start += maxDataChunk)
        writeChunk (out, "IDAT", data.data() + start, std::min (maxDataChunk, data.size() - start));

    writeChunk (out, "IEND", nullptr, 0);
}
} // namespace corvane::picture
