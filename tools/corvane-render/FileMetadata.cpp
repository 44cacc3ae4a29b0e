#include "FileMetadata.h"

namespace corvane::render
{
namespace
{
constexpr size_t longestText = 16384; // coding history, cart tag text

using BroadcastInfo = SF_BROADCAST_INFO_VAR (longestText);
using CartInfo = SF_CART_INFO_VAR (longestText);

template <typename Chunk>
std::optional<std::vector<char>> readChunk (SNDFILE* file, int command)
{
    std::vector<char> bytes (sizeof (Chunk));

    if (sf_command (file, command, bytes.data(), (int) bytes.size()) != SF_TRUE)
        return std::nullopt;

    return bytes;
}
} // namespace

FileMetadata FileMetadata::readFrom (SNDFILE* file)
{
    FileMetadata metadata;

    for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
        if (const auto* text = sf_get_string (file, type); text != nullptr && *text != 0)
            metadata.strings.emplace_back (type, text);

    metadata.broadcast = readChunk<BroadcastInfo> (file, SFC_GET_BROADCAST_INFO);
    metadata.cart = readChunk<CartInfo> (file, SFC_GET_CART_INFO);

    if (auto cues = std::make_shared<SF_CUES>(); sf_command (file, SFC_GET_CUE, cues.get(), (int) sizeof (SF_CUES)) == SF_TRUE && cues->cue_count > 0)
        metadata.cues = std::move (cues);

    if (SF_INSTRUMENT instrument {}; sf_command (file, SFC_GET_INSTRUMENT, &instrument, (int) sizeof (instrument)) == SF_TRUE)
        metadata.instrument = instrument;

    return metadata;
}

juce::StringArray FileMetadata::writeTo (SNDFILE* file) const
{
    juce::StringArray dropped;

    for (const auto& [type, text] : strings)
        if (sf_set_string (file, type, text.c_str()) != 0)
            dropped.addIfNotAlreadyThere ("some tags");

    if (broadcast.has_value() && sf_command (file, SFC_SET_BROADCAST_INFO, const_cast<char*> (broadcast->data()), (int) broadcast->size()) != SF_TRUE)
        dropped.add ("broadcast (bext) chunk");

    if (cues != nullptr && sf_command (file, SFC_SET_CUE, const_cast<SF_CUES*> (cues.get()), (int) sizeof (SF_CUES)) != SF_TRUE)
        dropped.add ("cue points");

    if (instrument.has_value() && sf_command (file, SFC_SET_INSTRUMENT, const_cast<SF_INSTRUMENT*> (&*instrument), (int) sizeof (SF_INSTRUMENT)) != SF_TRUE)
        dropped.add ("instrument chunk");

    if (cart.has_value() && sf_command (file, SFC_SET_CART_INFO, const_cast<char*> (cart->data()), (int) cart->size()) != SF_TRUE)
        dropped.add ("cart chunk");

    return dropped;
}
} // namespace corvane::render
