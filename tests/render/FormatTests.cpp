// corvane-render reads every format and encoding that libsndfile reads, each exactly as libsndfile
// reads it, and keeps the input's depth, rate, channels and metadata where the output's format
// holds them. Inputs are made with libsndfile, or byte by byte where it writes no such file.

#include "RenderCommandFixture.h"

#include <sndfile.h>

#include <cstring>

namespace
{
using Formats = corvane::test::RenderCommandFixture;

// Every generated input is this many frames long, 0.1 s at 48 kHz. The byte builders also put the
// count in their headers, so sample data and headers stay in step only while both use this
// constant.
constexpr int numFrames = 4800;

// A file that cannot be opened comes back with no samples and zero frames, so callers must check
// samples before they compare anything.
struct Audio
{
    // Zeroed because sf_open wants format 0 when it opens a file for reading; it then fills in the
    // rest.
    SF_INFO info {};
    std::vector<float> samples; // interleaved, as libsndfile reads them
};

Audio readWithLibsndfile (const juce::File& file)
{
    Audio audio;
    auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &audio.info);

    // There is no handle to close on this path.
    if (sndfile == nullptr)
        return audio;

    // Room is made for the frames the header promises.
    audio.samples.resize ((size_t) (audio.info.frames * audio.info.channels));
    // Shrinks to what was really decoded. sf_readf_float counts frames, so 4800 frames of stereo
    // become 9600 floats. info.frames keeps the header's count.
    audio.samples.resize ((size_t) (sf_readf_float (sndfile, audio.samples.data(), audio.info.frames) * audio.info.channels));
    sf_close (sndfile);
    return audio;
}

/** Writes noise at half scale through libsndfile. */
void writeWithLibsndfile (const juce::File& file, int format, int channels, int rate)
{
    // The fields are frames, rate, channels, format, sections and seekable; the frame count is not
    // needed for writing.
    SF_INFO info { 0, rate, channels, format, 0, 0 };
    auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror (nullptr) tells why the last open failed. ASSERT leaves
    // only this helper, not the test that called it, so the caller still has to check what it
    // reads back.
    ASSERT_NE (sndfile, nullptr) << sf_strerror (nullptr);
    const auto noise = corvane::test::noise (channels, numFrames);
    std::vector<float> interleaved;

    // libsndfile takes frames with their channels side by side: left 0, right 0, left 1, right 1.
    for (int i = 0; i < numFrames; ++i)
        for (int channel = 0; channel < channels; ++channel)
            interleaved.push_back (noise.getSample (channel, i));

    // Counted in frames, not in floats.
    EXPECT_EQ (sf_writef_float (sndfile, interleaved.data(), numFrames), numFrames);
    sf_close (sndfile);
}

/** Random integers of validBits, left-justified in containers of containerBytes, in the byte order given. */
juce::MemoryBlock integerSamples (int channels, int validBits, int containerBytes, bool bigEndian)
{
    // Seeding with the width makes the bytes the same on each run, so a failure can be repeated.
    juce::Random random (validBits);
    juce::MemoryOutputStream out;

    for (int i = 0; i < numFrames * channels; ++i)
    {
        // Keeps the top validBits of a 32-bit word and clears the rest: for 20 bits the mask is
        // 0xfffff000. validBits must be from 1 to 32, as 0 would shift by the full width of the
        // type, which C++ leaves undefined.
        const auto value = (juce::uint32) (random.nextInt() & (int) (0xffffffffu << (32 - validBits)));

        // The container takes the word's upper bytes. With 3 bytes, big-endian shifts by 24, 16
        // and 8, little-endian by 8, 16 and 24. With 4 bytes little-endian the shifts start at 0,
        // so a 24-bit value gets a zero byte first.
        for (int byte = 0; byte < containerBytes; ++byte)
            out.writeByte ((char) (value >> (8 * (bigEndian ? 3 - byte : 4 - containerBytes + byte))));
    }

    return out.getMemoryBlock();
}

/** A stereo WAV at 48 kHz of integers with the bits given in containers of the bytes given,
    as a plain or (extensible) format chunk says. */
juce::MemoryBlock wavOfIntegers (int validBits, int containerBytes, bool extensible)
{
    const auto data = integerSamples (2, validBits, containerBytes, false);
    juce::MemoryOutputStream format;
    // Tag 1 is plain PCM. 0xfffe says that the encoding is named by the GUID at the end of the
    // chunk instead.
    format.writeShort ((short) (extensible ? 0xfffe : 1));
    format.writeShort (2);
    format.writeInt (48000);
    format.writeInt (48000 * 2 * containerBytes);
    // Bytes per frame. A reader of a plain chunk learns the container size from this: 6 bytes for
    // 20-bit stereo means 3 bytes a sample.
    format.writeShort ((short) (2 * containerBytes));
    // An extensible chunk gives the container's width here and the valid bits further on, so 24
    // bits in 4 bytes are stored as 32 here and 24 below. A plain chunk has this one field for the
    // valid bits.
    format.writeShort ((short) (extensible ? 8 * containerBytes : validBits));

    if (extensible)
    {
        // Size of what follows in the chunk: 2 bytes of valid bits, 4 of channel mask and 16 of
        // GUID.
        format.writeShort (22);
        format.writeShort ((short) validBits);
        format.writeInt (3); // front left and right
        const juce::uint8 pcmGuid[16] = { 1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 };
        format.write (pcmGuid, 16);
    }

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // Counts all that follows this field: "WAVE", the format chunk with its 8-byte head, and the
    // data chunk with its own. For 12-bit samples in 2 bytes that is 4 + 8 + 16 + 8 + 19200 =
    // 19236. Stereo data always has an even length here, so no pad byte is needed.
    out.writeInt ((int) (4 + 8 + format.getDataSize() + 8 + data.getSize()));
    out.write ("WAVEfmt ", 8);
    out.writeInt ((int) format.getDataSize());
    out << format.getMemoryBlock();
    out.write ("data", 4);
    out.writeInt ((int) data.getSize());
    out << data;
    return out.getMemoryBlock();
}

/** A stereo AIFF at 48 kHz of integers with the bits given, in the bytes they need. */
juce::MemoryBlock aiffOfIntegers (int validBits)
{
    // Rounds up to whole bytes: 12 bits take 2 bytes and 20 bits take 3, with the unused low bits
    // zero, as AIFF wants its samples left-justified.
    const auto data = integerSamples (2, validBits, (validBits + 7) / 8, true);
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // "AIFF", the COMM chunk with its head, the SSND head, its offset and block size, then the
    // samples: 28846 for 20 bits.
    out.writeIntBigEndian ((int) (4 + 8 + 18 + 8 + 8 + data.getSize()));
    out.write ("AIFFCOMM", 8);
    // COMM holds 2 bytes of channels, 4 of frames, 2 of bits and 10 of rate.
    out.writeIntBigEndian (18);
    out.writeShortBigEndian (2);
    out.writeIntBigEndian (numFrames);
    out.writeShortBigEndian ((short) validBits);
    const juce::uint8 rate48k[10] = { 0x40, 0x0e, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 }; // 48000 as an 80-bit float
    out.write (rate48k, 10);
    out.write ("SSND", 4);
    // The 8 bytes of offset and block size count as part of this chunk.
    out.writeIntBigEndian ((int) (8 + data.getSize()));
    out.writeInt64 (0); // offset and block size
    out << data;
    return out.getMemoryBlock();
}

// What libsndfile decodes from the input, not the noise that was written, is the reference. That
// lets lossy encodings be held to exact equality too.
TEST_F (Formats, RendersEveryEncodingAsLibsndfileReadsItKeepingItsDepthWhereTheOutputHoldsIt)
{
    struct Case
    {
        const char* input;
        int format;                 // as libsndfile writes it, or 0 for the bytes given
        // Used only when format is 0; the cases written through libsndfile leave it empty.
        juce::MemoryBlock bytes;
        int channels, rate;
        const char* output;         // the default output's name
        int outputFormat;
        const char* note;           // of what the output does not keep, or none
    };

    // Integer widths between the usual ones go up to the next that libsndfile names, 12 to 16 and
    // 20 to 24, while 24 bits in 4 bytes are expected as 32. U-Law, A-Law and IMA ADPCM become
    // 16-bit integers in their own container; Vorbis, Opus and MPEG become float WAV. Float and
    // double WAV outputs are expected with an extensible header (WAVEX), integer ones without.
    const Case cases[] = {
        { "s8.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, {}, 2, 48000, "s8-corvane.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, nullptr },
        { "i32.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, {}, 2, 44100, "i32-corvane.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, nullptr },
        { "u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {}, 1, 48000, "u8-corvane.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, nullptr },
        { "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {}, 2, 48000, "double-corvane.wav", SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE, nullptr },
        { "mulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, {}, 1, 16000, "mulaw-corvane.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "holds U-Law samples; 'mulaw-corvane.wav' gets 16-bit integers" },
        { "alaw.aiff", SF_FORMAT_AIFF | SF_FORMAT_ALAW, {}, 2, 48000, "alaw-corvane.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "holds A-Law samples" },
        { "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, {}, 2, 48000, "ima-corvane.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "holds IMA ADPCM samples" },
        { "plain.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, {}, 2, 48000, "plain-corvane.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, nullptr },
        { "wave64.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, {}, 2, 96000, "wave64-corvane.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, nullptr },
        { "big.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, {}, 2, 48000, "big-corvane.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, nullptr },
        { "core.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, {}, 2, 48000, "core-corvane.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, nullptr },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, {}, 2, 44100, "vorbis-corvane.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "holds Vorbis samples" },
        { "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, {}, 2, 48000, "opus-corvane.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "holds Opus samples" },
        { "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, {}, 2, 44100, "layer3-corvane.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, "holds MPEG Layer III samples" },
        { "20bit.aiff", 0, aiffOfIntegers (20), 2, 48000, "20bit-corvane.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, nullptr },
        { "12bit.aiff", 0, aiffOfIntegers (12), 2, 48000, "12bit-corvane.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, nullptr },
        { "20bit.wav", 0, wavOfIntegers (20, 3, false), 2, 48000, "20bit-corvane.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, nullptr },
        { "12bit.wav", 0, wavOfIntegers (12, 2, false), 2, 48000, "12bit-corvane.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, nullptr },
        { "24in32.wav", 0, wavOfIntegers (24, 4, true), 2, 48000, "24in32-corvane.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);

        if (c.format != 0)
            writeWithLibsndfile (file (c.input), c.format, c.channels, c.rate);
        else
            file (c.input).replaceWithData (c.bytes.getData(), c.bytes.getSize());

        const auto input = readWithLibsndfile (file (c.input));
        // Also catches an input that could not be written or opened.
        ASSERT_GT (input.samples.size(), 0u);
        // Silence rendered to silence would match without proving anything, so the input must have
        // a peak well above zero.
        ASSERT_GT (*std::max_element (input.samples.begin(), input.samples.end()), 0.1f) << "the input holds noise";

        // With no output named, the renderer picks the default name, which the case's output then
        // has to match.
        const auto result = run ({ c.input, "--mix", "0" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // Works both ways: a missing note fails, and so does a note about an encoding that the
        // output keeps.
        EXPECT_EQ (result.err.contains ("holds "), c.note != nullptr) << result.err;

        if (c.note != nullptr)
        {
            EXPECT_TRUE (result.err.contains (c.note)) << result.err;
        }

        // The dry signal passes unchanged: the output is the input as libsndfile reads it, then the tail.
        const auto output = readWithLibsndfile (file (c.output));
        EXPECT_EQ (output.info.format, c.outputFormat);
        EXPECT_EQ (output.info.channels, c.channels);
        EXPECT_EQ (output.info.samplerate, c.rate);
        // The tail is 0.1 s rounded up: the 16 kHz case has 4800 + 1600 = 6400 frames. The input's
        // own count is used since block-based codecs can pad what they were given. A wrong length
        // ends the test here, before the loop indexes the output by the input's size.
        ASSERT_EQ (output.info.frames, input.info.frames + (sf_count_t) std::ceil (0.1 * c.rate));

        // Compares with no tolerance and stops at the input's end, so the tail is checked for
        // length only. Dividing by the channels turns the index into a frame number: index 7 in
        // stereo is frame 3.
        for (size_t i = 0; i < input.samples.size(); ++i)
            ASSERT_EQ (output.samples[i], input.samples[i]) << "sample " << i / (size_t) c.channels;
    }
}

/** Writes noise through libsndfile with tags, and where the format holds them a broadcast chunk,
    cue points and an instrument chunk. */
void writeWithMetadata (const juce::File& file, int format)
{
    SF_INFO info { 0, 48000, 2, format, 0, 0 };
    auto* sndfile = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (sndfile, nullptr) << sf_strerror (nullptr);

    // Strings and chunks are set before any audio is written, as libsndfile refuses a broadcast
    // chunk once there is audio in the file.
    sf_set_string (sndfile, SF_STR_TITLE, "Take 3");
    sf_set_string (sndfile, SF_STR_COMMENT, "room mics");

    // The mask strips the encoding, so a WAV of any sample type gets the extra chunks.
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
    {
        sf_set_string (sndfile, SF_STR_ARTIST, "The Quartet");
        SF_BROADCAST_INFO broadcast {};
        std::strcpy (broadcast.description, "session 12");
        std::strcpy (broadcast.originator, "desk A");
        // The two halves make one 64-bit sample count, here 2^32 + 123456789. A high half other
        // than zero shows whether both are copied.
        broadcast.time_reference_low = 123456789u;
        broadcast.time_reference_high = 1u;
        broadcast.coding_history_size = 0;
        EXPECT_EQ (sf_command (sndfile, SFC_SET_BROADCAST_INFO, &broadcast, (int) sizeof (broadcast)), SF_TRUE);
        SF_CUES cues {};
        cues.cue_count = 2;
        // Each cue gives its number, position, the chunk it points into, two start offsets, the
        // sample offset and a name. The chunk id is the four letters of "data" packed in the order
        // a RIFF file stores them. Both offsets lie within the 4800 frames.
        cues.cue_points[0] = { 1, 1000, (std::int32_t) juce::ByteOrder::littleEndianInt ("data"), 0, 0, 1000, "verse" };
        cues.cue_points[1] = { 2, 3000, (std::int32_t) juce::ByteOrder::littleEndianInt ("data"), 0, 0, 3000, "chorus" };
        EXPECT_EQ (sf_command (sndfile, SFC_SET_CUE, &cues, (int) sizeof (cues)), SF_TRUE);
    }

    // A constant 0.25 in both channels, as the metadata test never compares the audio.
    std::vector<float> silence (2 * numFrames, 0.25f);
    EXPECT_EQ (sf_writef_float (sndfile, silence.data(), numFrames), numFrames);
    sf_close (sndfile);
}

// The WAV carries everything and is rendered to four formats, so each output shows what it can
// hold. The AIFF and FLAC inputs carry only a title and a comment.
TEST_F (Formats, CopiesTheMetadataTheOutputsFormatHoldsAndNamesWhatItDrops)
{
    writeWithMetadata (file ("broadcast.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    writeWithMetadata (file ("named.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    writeWithMetadata (file ("tagged.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);

    struct Case
    {
        const char* input;
        const char* output;
        // Also false where the input had no such chunks to begin with, as in the last two cases.
        bool keepsChunks; // the broadcast chunk and the cue points
        const char* note;  // of what is dropped, or none
    };

    const Case cases[] = {
        { "broadcast.wav", "out.wav", true, nullptr },
        { "broadcast.wav", "out.caf", false, "CAF files do not hold the broadcast (bext) chunk and the cue points of 'broadcast.wav'" },
        { "broadcast.wav", "out.w64", false, "W64 files do not hold the title, artist and comment tags, the broadcast (bext) chunk and the cue points" },
        { "broadcast.wav", "out.flac", false, "FLAC files do not hold the broadcast (bext) chunk and the cue points of 'broadcast.wav'" },
        { "named.aiff", "out.aiff", false, nullptr },
        { "tagged.flac", "out.flac", false, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " -> " + c.output);
        const auto result = run ({ c.input, c.output });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        // A note must appear exactly when something is dropped, so an AIFF or FLAC rendered to its
        // own format has to stay quiet.
        EXPECT_EQ (result.err.contains ("do not hold"), c.note != nullptr) << result.err;

        if (c.note != nullptr)
        {
            EXPECT_TRUE (result.err.contains (c.note)) << result.err;
        }

        SF_INFO inputInfo {}, outputInfo {};
        auto* input = sf_open (file (c.input).getFullPathName().toRawUTF8(), SFM_READ, &inputInfo);
        auto* output = sf_open (file (c.output).getFullPathName().toRawUTF8(), SFM_READ, &outputInfo);
        ASSERT_NE (output, nullptr);

        // The renderer's own message decides: when it says that tags are dropped, as for W64,
        // there is nothing to compare.
        if (! result.err.contains ("tags"))
        {
            // EXPECT_STREQ takes two null pointers as equal, which covers the artist that the AIFF
            // and FLAC inputs lack.
            for (const auto type : { SF_STR_TITLE, SF_STR_COMMENT, SF_STR_ARTIST })
                EXPECT_STREQ (sf_get_string (output, type), sf_get_string (input, type)) << "string " << type;

            // Rules out a pass in which both files have lost their strings.
            EXPECT_STREQ (sf_get_string (output, SF_STR_TITLE), "Take 3");
        }

        SF_BROADCAST_INFO broadcast {};
        SF_CUES cues {};
        // libsndfile answers something other than SF_TRUE when a file has no such chunk, so
        // absence becomes a plain false here.
        const auto hasBroadcast = sf_command (output, SFC_GET_BROADCAST_INFO, &broadcast, (int) sizeof (broadcast)) == SF_TRUE;
        // An empty cue list counts as none.
        const auto hasCues = sf_command (output, SFC_GET_CUE, &cues, (int) sizeof (cues)) == SF_TRUE && cues.cue_count > 0;
        EXPECT_EQ (hasBroadcast, c.keepsChunks);
        EXPECT_EQ (hasCues, c.keepsChunks);

        if (c.keepsChunks)
        {
            EXPECT_STREQ (broadcast.description, "session 12");
            EXPECT_EQ (broadcast.time_reference_low, 123456789u);
            EXPECT_EQ (broadcast.time_reference_high, 1u);
            ASSERT_EQ (cues.cue_count, 2u);
            // The second cue shows that the order and the offsets survive, not just the count.
            EXPECT_EQ (cues.cue_points[1].sample_offset, 3000u);
        }

        sf_close (input);
        sf_close (output);
    }
}
} // namespace
