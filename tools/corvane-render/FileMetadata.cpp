/*
 * Carries metadata from one open libsndfile file to another. readFrom() copies into memory what
 * the source holds and leaves absent parts empty; writeTo() offers each part to the destination
 * and collects the names of those it does not take, which describe() joins into a phrase. The
 * broadcast and cart chunks are kept as raw bytes of libsndfile's own structures, so they can be
 * handed back as they were read.
 */
#include "FileMetadata.h"

namespace corvane::render
{
namespace
{
constexpr size_t longestText = 16384; // coding history, cart tag text

using BroadcastInfo = SF_BROADCAST_INFO_VAR (longestText);
using CartInfo = SF_CART_INFO_VAR (longestText);

/** A chunk of variable length as libsndfile reads it, cut to the length that it takes back:
    its fixed fields and the text that its size field counts. */
template <typename Chunk, typename FixedChunk>
std::optional<std::vector<char>> readChunk (SNDFILE* file, int command, size_t textOffset, std::uint32_t Chunk::*textSize)
{
    auto chunk = std::make_unique<Chunk>();

    if (sf_command (file, command, chunk.get(), (int) sizeof (Chunk)) != SF_TRUE)
        return std::nullopt;

    // Never shorter than the fixed structure, and never past the buffer: a text size of 20000 is
    // cut to 16384, while a small one is raised to the fixed structure's size.
    const auto length = std::max (sizeof (FixedChunk), textOffset + std::min ((size_t) ((*chunk).*textSize), longestText));
    const auto* bytes = reinterpret_cast<const char*> (chunk.get());
    return std::vector<char> (bytes, bytes + length);
}

juce::String tagName (int type)
{
    switch (type)
    {
        case SF_STR_TITLE: return "title";
        case SF_STR_COPYRIGHT: return "copyright";
        case SF_STR_SOFTWARE: return "software";
        case SF_STR_ARTIST: return "artist";
        case SF_STR_COMMENT: return "comment";
        case SF_STR_DATE: return "date";
        case SF_STR_ALBUM: return "album";
        case SF_STR_LICENSE: return "license";
        case SF_STR_TRACKNUMBER: return "track number";
        case SF_STR_GENRE: return "genre";
        // A type without a name here is still reported, by its number.
        default: return "tag " + juce::String (type);
    }
}

/** "a", "a and b", "a, b and c". */
juce::String listed (const juce::StringArray& items)
{
    // The third argument is a count: of three items the first two are joined by commas and the
    // last follows "and".
    return items.size() <= 1 ? items.joinIntoString ({}) : items.joinIntoString (", ", 0, items.size() - 1) + " and " + items[items.size() - 1];
}
} // namespace

juce::String FileMetadata::describe (const juce::StringArray& dropped)
{
    return listed (dropped);
}

FileMetadata FileMetadata::readFrom (SNDFILE* file)
{
    FileMetadata metadata;

    // Empty strings count as absent. The text is copied into a std::string, so it does not depend
    // on the file staying open.
    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const auto* text = sf_get_string (file, type); text != nullptr && *text != 0)
            metadata.strings.emplace_back (type, text);

    metadata.broadcast = readChunk<BroadcastInfo, SF_BROADCAST_INFO> (file, SFC_GET_BROADCAST_INFO, offsetof (BroadcastInfo, coding_history),
                                                                      &BroadcastInfo::coding_history_size);
    metadata.cart = readChunk<CartInfo, SF_CART_INFO> (file, SFC_GET_CART_INFO, offsetof (CartInfo, tag_text), &CartInfo::tag_text_size);

    // An empty cue list is not kept, so writeTo() will not report cue points as dropped when there
    // were none.
    if (auto cues = std::make_shared<SF_CUES>(); sf_command (file, SFC_GET_CUE, cues.get(), (int) sizeof (SF_CUES)) == SF_TRUE && cues->cue_count > 0)
        metadata.cues = std::move (cues);

    if (SF_INSTRUMENT instrument {}; sf_command (file, SFC_GET_INSTRUMENT, &instrument, (int) sizeof (instrument)) == SF_TRUE)
        metadata.instrument = instrument;

    return metadata;
}

// Returns an empty list when nothing was lost. A part that is refused does not stop the others
// from being written.
juce::StringArray FileMetadata::writeTo (SNDFILE* file) const
{
    juce::StringArray dropped, droppedTags;

    for (const auto& [type, text] : strings)
        if (sf_set_string (file, type, text.c_str()) != 0)
            droppedTags.add (tagName (type));

    // All refused strings become a single entry, such as "the title and artist tags".
    if (! droppedTags.isEmpty())
        dropped.add ("the " + listed (droppedTags) + (droppedTags.size() == 1 ? " tag" : " tags"));

    // The cast is needed because sf_command takes a non-const pointer even for data it is given to
    // set.
    if (broadcast.has_value() && sf_command (file, SFC_SET_BROADCAST_INFO, const_cast<char*> (broadcast->data()), (int) broadcast->size()) != SF_TRUE)
        dropped.add ("the broadcast (bext) chunk");

    // libsndfile takes cue points, instrument and cart chunks for every format, and writes them into WAV only.
    SF_INFO info {};
    sf_command (file, SFC_GET_CURRENT_SF_INFO, &info, (int) sizeof (info));
    // The mask strips the sample encoding, so a WAV of any bit depth compares equal.
    const auto container = info.format & SF_FORMAT_TYPEMASK;
    const auto isWav = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;

    // The container is tested first: libsndfile's acceptance alone would hide the loss in other
    // formats.
    if (cues != nullptr && (! isWav || sf_command (file, SFC_SET_CUE, const_cast<SF_CUES*> (cues.get()), (int) sizeof (SF_CUES)) != SF_TRUE))
        dropped.add ("the cue points");

    if (instrument.has_value()
        && (! isWav || sf_command (file, SFC_SET_INSTRUMENT, const_cast<SF_INSTRUMENT*> (&*instrument), (int) sizeof (SF_INSTRUMENT)) != SF_TRUE))
        dropped.add ("the instrument chunk");

    if (cart.has_value() && (! isWav || sf_command (file, SFC_SET_CART_INFO, const_cast<char*> (cart->data()), (int) cart->size()) != SF_TRUE))
        dropped.add ("the cart chunk");

    return dropped;
}
} // namespace corvane::render
