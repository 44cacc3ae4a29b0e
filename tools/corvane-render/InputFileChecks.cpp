#include "InputFileChecks.h"

#include <FLAC/stream_decoder.h>

namespace corvane::render
{
namespace
{
struct ChunkWalk
{
    juce::int64 promisedFrames = -1; // an AIFF's COMM chunk's count
    juce::int64 dataStart = -1;
    juce::int64 claimedDataBytes = 0;
    bool streamed = false; // a WAV whose data chunk gives no size (0xffffffff), as a stream is written
};

/** Walks a RIFF (or RF64) WAVE file's chunks to the data chunk. */
ChunkWalk walkWav (juce::InputStream& in)
{
    ChunkWalk walk;
    const auto riff = in.readInt();
    in.readInt();

    if ((riff != (int) juce::ByteOrder::littleEndianInt ("RIFF") && riff != (int) juce::ByteOrder::littleEndianInt ("RF64"))
        || in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return walk;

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
        else if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            walk.dataStart = body;
            walk.streamed = size == 0xffffffffu && rf64DataBytes < 0;
            walk.claimedDataBytes = size == 0xffffffffu ? (rf64DataBytes >= 0 ? rf64DataBytes : std::numeric_limits<juce::int64>::max())
                                                        : (juce::int64) size;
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

        if (id == (int) juce::ByteOrder::bigEndianInt ("COMM"))
        {
            in.readShortBigEndian(); // channels
            walk.promisedFrames = (juce::int64) (juce::uint32) in.readIntBigEndian();
        }
        else if (id == (int) juce::ByteOrder::bigEndianInt ("SSND"))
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

/** How many sample frames decoding the whole file through libsndfile gives. */
juce::int64 decodedFrames (const juce::File& file)
{
    SF_INFO info {};
    auto* decoder = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (decoder == nullptr)
        return 0;

    std::vector<float> block ((size_t) 4096 * (size_t) std::max (1, info.channels));
    juce::int64 frames = 0;

    for (sf_count_t read; (read = sf_readf_float (decoder, block.data(), 4096)) > 0;)
        frames += read;

    sf_close (decoder);
    return frames;
}
} // namespace

SamplesPresent samplesPresent (const juce::File& file, const InputFileReader& reader)
{
    SamplesPresent present { reader.lengthInSamples, reader.lengthInSamples, false, std::nullopt };
    const auto container = reader.sndfileFormat() & SF_FORMAT_TYPEMASK;

    if (container == SF_FORMAT_FLAC)
    {
        const auto survey = surveyFlac (file);
        // libsndfile stops at frames that libFLAC decodes but that disagree with the stream's
        // header (its channels or depth), so the reading gives no more than libsndfile decodes.
        present.count = std::min ({ reader.lengthInSamples, survey.decodedSamples, decodedFrames (file) });

        if (survey.damageStart >= 0 && survey.damageStart < reader.lengthInSamples)
            present.damaged = juce::Range<juce::int64> (survey.damageStart, std::min (survey.damageEnd, reader.lengthInSamples));

        return present;
    }

    // An MPEG file's length is an estimate from its size and first frames' bit rate; what it
    // holds is what decodes.
    if (container == SF_FORMAT_MPEG)
    {
        present.count = present.promised = std::min (reader.lengthInSamples, decodedFrames (file));
        return present;
    }

    juce::FileInputStream in (file);
    const auto isWav = container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64;

    if (! in.openedOk() || reader.bytesPerFrame() <= 0 || ! (isWav || container == SF_FORMAT_AIFF))
        return present;

    const auto walk = isWav ? walkWav (in) : walkAiff (in);
    const auto bytesPerFrame = (juce::int64) reader.bytesPerFrame();

    if (walk.dataStart < 0)
        return present;

    // A sound data chunk's offset beyond its size, or an RF64 data size past 2^63, claims no bytes.
    const auto claimedBytes = std::max ((juce::int64) 0, walk.claimedDataBytes);
    const auto bytesHeld = juce::jlimit ((juce::int64) 0, claimedBytes, in.getTotalLength() - walk.dataStart);
    present.promised = walk.promisedFrames >= 0 ? walk.promisedFrames : walk.streamed ? bytesHeld / bytesPerFrame : claimedBytes / bytesPerFrame;
    present.streamed = walk.streamed;
    present.count = std::min (present.promised, bytesHeld / bytesPerFrame);
    return present;
}
} // namespace corvane::render
