/*
 * Reads the headers of audio files, and the whole stream of a FLAC file, to tell why a file cannot
 * be read and how much audio it holds. walkWav and walkAiff go from chunk to chunk, note what they
 * meet in a ChunkWalk and stop at the sample data without reading it. unreadableLayout turns those
 * notes into an explanation, while samplesPresent sets the header's promise against the bytes in
 * the file. The size of a FLAC file does not tell its sample count, so surveyFlac decodes it and
 * gathers its findings through callbacks. Both walkers expect the stream to stand at the start of
 * the file.
 */
#include "InputFileChecks.h"

#include <FLAC/stream_decoder.h>

namespace corvane::render
{
namespace
{
// A field keeps its default when the walk does not meet its chunk: -1 in promisedFrames or
// dataStart means unknown, not zero, and an empty encodingName means that no unreadable encoding
// was found.
struct ChunkWalk
{
    bool recognised = false; // a WAV or AIFF file
    bool formatSeen = false, dataBeforeFormat = false;
    juce::String encodingName; // of samples that are neither integer PCM nor 32-bit float
    juce::int64 promisedFrames = -1; // an AIFF's COMM chunk's count
    juce::int64 dataStart = -1;
    juce::int64 claimedDataBytes = 0;
    bool streamed = false; // a WAV whose data chunk gives no size (0xffffffff), as a stream is written
};

const auto unreadableSamples = juce::String ("; WAV, AIFF and FLAC files of integer samples (8 to 32 bits) or 32-bit floating point can be read");

// Gives an empty string for samples that can be read, so that one test for emptiness decides. Tag
// 1 with 16 bits gives nothing, with 64 bits "64-bit integers"; an unlisted tag such as 0x92 gives
// "WAV format 0x0092".
juce::String wavEncodingName (int tag, int bits)
{
    switch (tag)
    {
        case 1: return bits > 32 ? juce::String (bits) + "-bit integers" : juce::String();
        case 2: return "Microsoft ADPCM";
        case 3: return bits == 32 ? juce::String() : juce::String (bits) + "-bit floating point";
        case 6: return juce::String::fromUTF8 ("A-law");
        case 7: return juce::String::fromUTF8 ("\xc2\xb5-law");
        case 0x11: return "IMA ADPCM";
        case 0x31: return "GSM 6.10";
        case 0x50:
        case 0x55: return "MPEG";
        default: return "WAV format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
}

juce::String aiffEncodingName (const juce::String& type)
{
    // These types stand for uncompressed integers in either byte order and 32-bit floating point,
    // which count as readable.
    for (const auto* readable : { "NONE", "twos", "sowt", "fl32", "FL32" })
        if (type == readable)
            return {};

    if (type.equalsIgnoreCase ("ulaw")) return juce::String::fromUTF8 ("\xc2\xb5-law");
    if (type.equalsIgnoreCase ("alaw")) return "A-law";
    if (type == "ima4") return "IMA ADPCM";
    if (type.equalsIgnoreCase ("fl64")) return "64-bit floating point";
    if (type == "MAC3" || type == "MAC6") return "MACE";
    if (type == "GSM ") return "GSM 6.10";
    return "AIFF-C compression '" + type + "'";
}

/** Walks a RIFF (or RF64) WAVE file's chunks to the data chunk. */
ChunkWalk walkWav (juce::InputStream& in)
{
    ChunkWalk walk;
    const auto riff = in.readInt();
    in.readInt();

    if ((riff != (int) juce::ByteOrder::littleEndianInt ("RIFF") && riff != (int) juce::ByteOrder::littleEndianInt ("RF64"))
        || in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return walk;

    walk.recognised = true;
    juce::int64 rf64DataBytes = -1;

    while (! in.isExhausted())
    {
        const auto id = in.readInt();
        const auto size = (juce::uint32) in.readInt();
        const auto body = in.getPosition();

        if (id == (int) juce::ByteOrder::littleEndianInt ("ds64"))
        {
            // The first 64-bit size in this chunk is that of the whole file; the one after it is
            // the size of the data chunk.
            in.readInt64();
            rf64DataBytes = in.readInt64();
        }
        else if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            walk.formatSeen = true;
            auto tag = (int) (juce::uint16) in.readShort();
            // The bit depth lies 14 bytes into the chunk, past the channel count, rates and frame
            // size.
            in.setPosition (body + 14);
            const auto bits = (int) (juce::uint16) in.readShort();

            // An extensible format names its encoding in the sub-format GUID, which ends 40 bytes
            // into the chunk. In a shorter chunk the tag stays 0xfffe and is reported as a format
            // of that number.
            if (tag == 0xfffe && size >= 40)
            {
                in.setPosition (body + 24); // the sub-format GUID begins with the format tag
                tag = (int) (juce::uint16) in.readShort();
            }

            walk.encodingName = wavEncodingName (tag, bits);
        }
        else if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            walk.dataBeforeFormat = ! walk.formatSeen;
            walk.dataStart = body;
            walk.streamed = size == 0xffffffffu && rf64DataBytes < 0;
            // The largest size is a placeholder: the ds64 size takes its place if one was read.
            // Otherwise the claim is made unlimited, so that samplesPresent goes by the bytes left
            // in the file.
            walk.claimedDataBytes = size == 0xffffffffu ? (rf64DataBytes >= 0 ? rf64DataBytes : std::numeric_limits<juce::int64>::max())
                                                        : (juce::int64) size;
            return walk;
        }

        // Chunks are padded to an even length: a body of 5 bytes at position 20 puts the next
        // chunk at 26. Counting from body makes it irrelevant how much of the chunk was read
        // above.
        in.setPosition (body + size + (size & 1));
    }

    return walk;
}

/** Walks an AIFF or AIFF-C file's chunks to the sound data chunk. */
ChunkWalk walkAiff (juce::InputStream& in)
{
    ChunkWalk walk;

    if (in.readIntBigEndian() != (int) juce::ByteOrder::bigEndianInt ("FORM"))
        return walk;

    in.readIntBigEndian();
    const auto type = in.readIntBigEndian();

    if (type != (int) juce::ByteOrder::bigEndianInt ("AIFF") && type != (int) juce::ByteOrder::bigEndianInt ("AIFC"))
        return walk;

    walk.recognised = true;

    while (! in.isExhausted())
    {
        const auto id = in.readIntBigEndian();
        const auto size = (juce::uint32) in.readIntBigEndian();
        const auto body = in.getPosition();

        if (id == (int) juce::ByteOrder::bigEndianInt ("COMM"))
        {
            walk.formatSeen = true;
            in.readShortBigEndian(); // channels
            walk.promisedFrames = (juce::int64) (juce::uint32) in.readIntBigEndian();

            // The compression type follows 18 bytes of channels, frames, bits and rate, so the
            // chunk must hold at least 18 + 4 = 22 bytes. A plain AIFF has none and leaves
            // encodingName empty.
            if (type == (int) juce::ByteOrder::bigEndianInt ("AIFC") && size >= 22)
            {
                char compression[5] = {};
                in.setPosition (body + 18);
                in.read (compression, 4);
                walk.encodingName = aiffEncodingName (juce::String (compression, 4));
            }
        }
        else if (id == (int) juce::ByteOrder::bigEndianInt ("SSND"))
        {
            // Two 4-byte fields, offset and block size, precede the samples, and offset bytes more
            // may lie between: a size of 4008 with offset 0 leaves 4000 bytes of samples.
            const auto offset = (juce::uint32) in.readIntBigEndian();
            walk.dataStart = body + 8 + offset;
            walk.claimedDataBytes = (juce::int64) size - 8 - offset;
            return walk;
        }

        in.setPosition (body + size + (size & 1));
    }

    return walk;
}

/** What decoding a FLAC stream to its end finds: how many samples its frames hold, and the span
    of the frames that fail to decode, where frames decode after them. */
struct FlacSurvey
{
    juce::int64 decodedSamples = 0, nextStart = 0;
    juce::int64 damageStart = -1, damageEnd = -1;
    juce::int64 failedAt = -1; // where the frame after the last that decoded failed, until the next decodes
};

FlacSurvey surveyFlac (const juce::File& file)
{
    FlacSurvey survey;
    auto* decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return survey;

    // The decoder puts silence in place of a frame that fails (or skips it, when it cannot tell
    // how long it was): the damage runs from the failure to the next frame that starts later, or
    // to the end of the one that stands in its place.
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& found = *static_cast<FlacSurvey*> (data);
        const auto start = (juce::int64) frame->header.number.sample_number;
        const auto end = start + (juce::int64) frame->header.blocksize;

        // With frames of 4096 samples, say the one at 4096 fails. If it is skipped, the next
        // starts at 8192, and the damage is 4096 to 8192 by that start; if silence stands in for
        // it, that frame starts at 4096 itself and its end gives the same 8192. Later damage
        // widens this one span, which then also covers good frames in between.
        if (found.failedAt >= 0 || start != found.nextStart)
        {
            const auto from = std::min (start, found.failedAt >= 0 ? found.failedAt : found.nextStart);
            found.damageStart = found.damageStart < 0 ? from : std::min (found.damageStart, from);
            found.damageEnd = std::max (found.damageEnd, start > from ? start : end);
            found.failedAt = -1;
        }

        found.decodedSamples += frame->header.blocksize;
        found.nextStart = end;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        auto& found = *static_cast<FlacSurvey*> (data);

        // Several errors may come before the next frame; the first one's position is kept. If no
        // frame follows, failedAt stays set and no damage is noted, so a cut-off end shows only in
        // the lower sample count.
        if (found.failedAt < 0)
            found.failedAt = found.nextStart;
    };

    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &survey)
        == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        FLAC__stream_decoder_process_until_end_of_stream (decoder);

    FLAC__stream_decoder_delete (decoder);
    return survey;
}
} // namespace

std::optional<juce::String> unreadableLayout (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return std::nullopt;

    auto walk = walkWav (in);
    const auto isWav = walk.recognised;

    if (! isWav)
    {
        // walkWav has already consumed the first bytes.
        in.setPosition (0);
        walk = walkAiff (in);
    }

    if (! walk.recognised)
        return std::nullopt;

    // The encoding is judged first, so it is the reason given even when the layout is at fault
    // too.
    if (walk.encodingName.isNotEmpty())
        return "its samples are encoded as " + walk.encodingName + unreadableSamples;

    if (isWav && walk.dataStart < 0)
        return juce::String ("it is a WAV file without a data chunk, so it holds no audio");

    if (isWav && walk.dataBeforeFormat)
        return juce::String ("its data chunk comes before its format chunk, which says how to read it");

    return std::nullopt;
}

SamplesPresent samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto formatName = reader.getFormatName();
    // Until something is measured the header is taken at its word; the early returns below hand
    // back this answer.
    SamplesPresent present { reader.lengthInSamples, reader.lengthInSamples, false, std::nullopt };

    if (formatName == "FLAC file")
    {
        const auto survey = surveyFlac (file);
        present.count = std::min (reader.lengthInSamples, survey.decodedSamples);

        // The span is kept within the reader's length, and damage that starts beyond it is
        // dropped, so the range cannot be reversed.
        if (survey.damageStart >= 0 && survey.damageStart < reader.lengthInSamples)
            present.damaged = juce::Range<juce::int64> (survey.damageStart, std::min (survey.damageEnd, reader.lengthInSamples));

        return present;
    }

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return present;

    const auto walk = formatName == "WAV file" ? walkWav (in) : walkAiff (in);
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);

    if (walk.dataStart < 0 || bytesPerFrame <= 0)
        return present;

    // The smaller of the claimed size and what the file holds after dataStart counts. For 16-bit
    // stereo, 4 bytes a frame, a claim of 400000 bytes with 100000 present gives 25000 frames out
    // of 100000.
    const auto bytesHeld = juce::jlimit ((juce::int64) 0, walk.claimedDataBytes, in.getTotalLength() - walk.dataStart);
    present.promised = walk.promisedFrames >= 0 ? walk.promisedFrames : reader.lengthInSamples;
    present.streamed = walk.streamed;
    present.count = std::min (present.promised, bytesHeld / bytesPerFrame);
    return present;
}
} // namespace corvane::render
