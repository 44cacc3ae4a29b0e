#include "InputFileChecks.h"

#include <FLAC/stream_decoder.h>

namespace corvane::render
{
namespace
{
struct ChunkWalk
{
    bool isWav = false;
    bool formatSeen = false, dataBeforeFormat = false;
    juce::String formatTagName; // of a WAV's format chunk, when not PCM or float
    juce::int64 dataStart = -1;
    juce::int64 claimedDataBytes = 0;
};

juce::String wavEncodingName (int tag)
{
    switch (tag)
    {
        case 2: return "Microsoft ADPCM";
        case 6: return juce::String::fromUTF8 ("A-law");
        case 7: return juce::String::fromUTF8 ("\xc2\xb5-law");
        case 0x11: return "IMA ADPCM";
        case 0x31: return "GSM 6.10";
        case 0x50:
        case 0x55: return "MPEG";
        default: return "WAV format 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4);
    }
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

    walk.isWav = true;
    juce::int64 rf64DataBytes = -1;

    while (! in.isExhausted())
    {
        const auto id = in.readInt();
        const auto size = (juce::uint32) in.readInt();
        const auto body = in.getPosition();

        if (id == (int) juce::ByteOrder::littleEndianInt ("ds64"))
        {
            in.readInt64();
            rf64DataBytes = in.readInt64();
        }
        else if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            walk.formatSeen = true;
            auto tag = (int) (juce::uint16) in.readShort();

            if (tag == 0xfffe && size >= 40)
            {
                in.setPosition (body + 24); // the sub-format GUID begins with the format tag
                tag = (int) (juce::uint16) in.readShort();
            }

            if (tag != 1 && tag != 3)
                walk.formatTagName = wavEncodingName (tag);
        }
        else if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            walk.dataBeforeFormat = ! walk.formatSeen;
            walk.dataStart = body;
            walk.claimedDataBytes = (size == 0xffffffffu && rf64DataBytes >= 0) ? rf64DataBytes : (juce::int64) size;
            return walk;
        }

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

    while (! in.isExhausted())
    {
        const auto id = in.readIntBigEndian();
        const auto size = (juce::uint32) in.readIntBigEndian();
        const auto body = in.getPosition();

        if (id == (int) juce::ByteOrder::bigEndianInt ("SSND"))
        {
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

std::optional<juce::String> unreadableWavLayout (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return std::nullopt;

    const auto walk = walkWav (in);

    if (! walk.isWav)
        return std::nullopt;

    if (walk.formatTagName.isNotEmpty())
        return "its samples are encoded as " + walk.formatTagName
             + "; WAV, AIFF and FLAC files of integer samples (8 to 32 bits) or 32-bit floating point can be read";

    if (walk.dataStart < 0)
        return juce::String ("it is a WAV file without a data chunk, so it holds no audio");

    if (walk.dataBeforeFormat)
        return juce::String ("its data chunk comes before its format chunk, which says how to read it");

    return std::nullopt;
}

SamplesPresent samplesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto formatName = reader.getFormatName();

    if (formatName == "FLAC file")
    {
        const auto survey = surveyFlac (file);
        SamplesPresent present { std::min (reader.lengthInSamples, survey.decodedSamples), std::nullopt };

        if (survey.damageStart >= 0)
            present.damaged = juce::Range<juce::int64> (survey.damageStart, std::min (survey.damageEnd, reader.lengthInSamples));

        return present;
    }

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return { reader.lengthInSamples, std::nullopt };

    const auto walk = formatName == "WAV file" ? walkWav (in) : walkAiff (in);
    const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) (reader.bitsPerSample / 8);

    if (walk.dataStart < 0 || bytesPerFrame <= 0)
        return { reader.lengthInSamples, std::nullopt };

    const auto bytesHeld = juce::jlimit ((juce::int64) 0, walk.claimedDataBytes, in.getTotalLength() - walk.dataStart);
    return { std::min (reader.lengthInSamples, bytesHeld / bytesPerFrame), std::nullopt };
}
} // namespace corvane::render
