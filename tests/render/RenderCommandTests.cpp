// corvane-render run as a whole, on files in a temporary folder: formats kept, bad input refused
// with one line and no output file, plots written.

#include "RenderCommandFixture.h"

#include <juce_graphics/juce_graphics.h>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using RenderCommand = corvane::test::RenderCommandFixture;

/** A RIFF WAVE file of the given chunks, in their order. */
juce::MemoryBlock riffWave (const std::vector<std::pair<const char*, juce::MemoryBlock>>& chunks)
{
    // The body is built first because its size has to stand in the header before it. Chunks go in
    // as given, with no check that any is present or in a sensible place, which is how the damaged
    // files below are made. No pad byte is written, so each content needs an even length.
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);

    for (const auto& [id, content] : chunks)
    {
        body.write (id, 4);
        body.writeInt ((int) content.getSize());
        body << content;
    }

    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    // "WAVE" counts towards the size, the first 8 bytes do not: a 16-byte format chunk and an
    // empty data chunk give 4 + 24 + 8 = 36, in a file of 44 bytes.
    file.writeInt ((int) body.getDataSize());
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

/** The body of a format chunk of 16-bit stereo PCM at 48 kHz. */
juce::MemoryBlock pcmFormat()
{
    juce::MemoryOutputStream out;
    out.writeShort (1);
    out.writeShort (2);
    out.writeInt (48000);
    // Bytes per second, at 4 bytes a frame.
    out.writeInt (48000 * 4);
    out.writeShort (4);
    out.writeShort (16);
    return out.getMemoryBlock();
}

TEST_F (RenderCommand, KeepsRateChannelsBitDepthAndTheFormatTheOutputNames)
{
    struct Case
    {
        const char* input;
        int channels;
        double rate;
        int bits;
        // Empty when the renderer is to choose the name itself.
        const char* output;
        const char* outputFormat;
        int outputBits;
    };

    // The float input shows the one change of depth, down to 24-bit integers in FLAC. The last
    // case renders over the mono.wav that the first case made, so its 22050 Hz also shows that an
    // existing output is replaced.
    const Case cases[] = {
        { "mono.wav", 1, 44100.0, 16, "", "WAV file", 16 },
        { "stereo.aiff", 2, 96000.0, 24, "", "AIFF file", 24 },
        { "stereo.flac", 2, 48000.0, 24, "", "FLAC file", 24 },
        { "float.wav", 2, 48000.0, 32, "float.flac", "FLAC file", 24 },
        { "mono.flac", 1, 22050.0, 16, "mono.wav", "WAV file", 16 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto input = writeTone (c.input, c.channels, c.rate, c.bits);
        // The output name, if there is one, is added after the options, so file names are accepted
        // on both sides of them.
        juce::StringArray arguments { c.input, "--detune", "3" };

        if (juce::String (c.output).isNotEmpty())
            arguments.add (c.output);

        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        // The default output lies beside its input: mono.wav gives mono-corvane.wav.
        const auto output = juce::String (c.output).isEmpty() ? input.getSiblingFile (input.getFileNameWithoutExtension() + "-corvane" + input.getFileExtension())
                                                              : file (c.output);
        const auto reader = corvane::test::openAudioFile (output);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->getFormatName(), c.outputFormat);
        EXPECT_EQ ((int) reader->numChannels, c.channels);
        EXPECT_DOUBLE_EQ (reader->sampleRate, c.rate);
        EXPECT_EQ ((int) reader->bitsPerSample, c.outputBits);
        // Tone and tail are rounded separately, the first to the nearest frame and the second up:
        // at 22050 Hz, 5512.5 becomes 5513 and the tail adds 2205, 7718 in all.
        EXPECT_EQ (reader->lengthInSamples, std::lround (0.25 * c.rate) + (juce::int64) std::ceil (0.1 * c.rate)); // input and tail
    }
}

TEST_F (RenderCommand, RendersUnusableInputSamplesAsSilenceAndSaysOnceHowManyThereWere)
{
    // Ten NaN in the left channel at 0.25 s, an infinity and a huge sample in the right.
    auto damaged = corvane::test::sine (2, 48000.0, 0.5, 440.0);
    // The reference: the same sine with zeros where the damaged copy has unusable values. If the
    // renderer treats those as silence, the two renders cannot differ.
    auto zeroed = damaged;
    // Changes both copies at the same place, so they never drift apart.
    const auto spoil = [&] (int channel, int index, float value)
    {
        damaged.setSample (channel, index, value);
        zeroed.setSample (channel, index, 0.0f);
    };

    for (int i = 0; i < 10; ++i)
        spoil (0, 12000 + i, std::numeric_limits<float>::quiet_NaN());

    // Falls on a frame whose left sample is NaN already. Samples are counted, not frames, so this
    // one adds to the total.
    spoil (1, 12003, std::numeric_limits<float>::infinity());
    // Finite, but its size is beyond 2^100, about 1.27e30. The negative sign shows that the
    // magnitude is what counts.
    spoil (1, 20000, -1.0e35f);
    write ("damaged.wav", damaged);
    write ("zeroed.wav", zeroed);

    // At 50 both the processed and the dry signal reach the output, at 0 the dry one alone, so
    // damage that gets through either path would show.
    for (const auto* mix : { "50", "0" })
    {
        SCOPED_TRACE (mix);
        const auto damagedRun = run ({ "damaged.wav", "--detune", "5", "--warmth", "100", "--mix", mix, "damaged-out.wav" });
        const auto zeroedRun = run ({ "zeroed.wav", "--detune", "5", "--warmth", "100", "--mix", mix, "zeroed-out.wav" });
        ASSERT_EQ (damagedRun.exitCode, 0) << damagedRun.err;
        ASSERT_EQ (zeroedRun.exitCode, 0) << zeroedRun.err;

        // Ten NaN, one infinity and one huge value make 12.
        const juce::String note = "note: 12 samples of 'damaged.wav' are not finite (NaN or infinite) or of 2^100 or more; they were rendered as silence\n";
        EXPECT_TRUE (damagedRun.err.contains (note)) << damagedRun.err;
        // The first and last place of the phrase are the same only if it occurs once, although
        // both channels hold bad samples. The check before this one rules out that it is absent
        // altogether.
        EXPECT_EQ (damagedRun.err.indexOf ("samples of"), damagedRun.err.lastIndexOf ("samples of")) << damagedRun.err;
        EXPECT_FALSE (zeroedRun.err.contains ("rendered as silence")) << zeroedRun.err;

        const auto output = read ("damaged-out.wav");
        const auto expected = read ("zeroed-out.wav");
        ASSERT_EQ (output.getNumSamples(), expected.getNumSamples());

        // Exact equality also catches a NaN in the output, since NaN equals nothing.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST_F (RenderCommand, RefusesBadInputWithOneLineAndWritesNothing)
{
    writeTone ("tone.wav");
    writeTone ("six.wav", 6);
    // This file is 1 Hz below the lowest rate, top.wav lies exactly on the highest and fast.wav is
    // 1 Hz above it. top.wav must therefore get past the rate check and be refused later, by the
    // FLAC writer.
    corvane::test::writeAudioFile (file ("slow.wav"), corvane::test::sine (2, 7999.0, 0.1, 100.0), 7999.0, 16);
    corvane::test::writeAudioFile (file ("top.wav"), corvane::test::sine (2, 768000.0, 0.01, 1000.0), 768000.0, 16);
    corvane::test::writeAudioFile (file ("fast.wav"), corvane::test::sine (2, 768001.0, 0.01, 1000.0), 768001.0, 16);
    file ("notes.wav").replaceWithText ("not audio");
    // Has the name of an audio file, and serves as an unusable input in one case and an unusable
    // output in another.
    file ("folder.wav").createDirectory();
    // Zeros for 4800 frames of 16-bit stereo.
    const juce::MemoryBlock audio (19200, true);

    // Opening a pipe that nobody writes to would block, so this case hangs unless the renderer
    // looks at the kind of file before it opens it.
    mkfifo (file ("pipe.wav").getFullPathName().toRawUTF8(), 0644);

    // A WAV that holds more than an AIFF can: its data chunk's audio sparse, all zeros.
    const auto header = riffWave ({ { "fmt ", pcmFormat() }, { "data", {} } });
    // Only the 44 header bytes, with a data size of 0 for now.
    file ("huge.wav").replaceWithData (header.getData(), header.getSize());
    // 0xfffffff0 - 44 = 4294967236 bytes, which a WAV's 32-bit sizes can still state. The render
    // adds a tail of 4800 frames, 19200 bytes, and that takes the audio past what an AIFF's sizes
    // can.
    const auto dataBytes = (juce::uint32) 0xfffffff0u - (juce::uint32) header.getSize();
    // Grows the file to its full length without writing the zeros, so it takes hardly any disk
    // space.
    ASSERT_EQ (truncate (file ("huge.wav").getFullPathName().toRawUTF8(), (off_t) header.getSize() + dataBytes), 0);
    {
        // JUCE opens an existing file without emptying it and starts at its end, hence the
        // explicit positions. The inner scope closes the stream before the file is used.
        juce::FileOutputStream sizes (file ("huge.wav"));
        sizes.setPosition (4);
        // The RIFF size leaves out the first 8 bytes. The cast to int keeps all 32 bits, though
        // the value is above the largest int.
        sizes.writeInt ((int) (dataBytes + header.getSize() - 8));
        // The data size is the header's last 4 bytes, at offset 40.
        sizes.setPosition ((juce::int64) header.getSize() - 4);
        sizes.writeInt ((int) dataBytes);
    }

    auto unknownEncoding = pcmFormat();
    unknownEncoding[0] = 0x34; // format tag 0x1234
    unknownEncoding[1] = 0x12;

    for (const auto& [name, bytes] : { std::pair { "header-only.wav", riffWave ({ { "fmt ", pcmFormat() } }) },
                                       { "data-first.wav", riffWave ({ { "data", audio }, { "fmt ", pcmFormat() } }) },
                                       { "unknown.wav", riffWave ({ { "fmt ", unknownEncoding }, { "data", audio } }) } })
        file (name).replaceWithData (bytes.getData(), bytes.getSize());

    struct Case
    {
        juce::StringArray arguments;
        // 1 for a file or plug-in that cannot be used, 2 for a mistake in the command line.
        int exitCode;
        const char* message;
    };

    // The second case has both a missing input and a bad value, and expects the complaint about
    // the value: options are checked before any file is read. The case with tone.wav/out.wav puts
    // a file where a folder is needed.
    const Case cases[] = {
        { { "missing.wav", "out.wav" }, 1, "cannot read '" },
        { { "missing.wav", "out.wav", "--warmth", "150" }, 2, "--warmth 150 is out of range" },
        { { "folder.wav", "out.wav" }, 1, "it is a folder" },
        { { "pipe.wav", "out.wav" }, 1, "it is not a regular file (a pipe, a socket or a device)" },
        { { "huge.wav", "out.aiff" }, 1, "an AIFF file holds at most 4 GB of audio, and this render makes 4.0 GB; write it as .wav (RF64), .w64 or .caf" },
        { { "notes.wav", "out.wav" }, 1, "not an audio file that libsndfile reads (Format not recognised)" },
        { { "six.wav", "out.wav" }, 1, "it has 6 channels, and only mono and stereo files can be rendered" },
        { { "header-only.wav", "out.wav" }, 1, "not an audio file that libsndfile reads (Error in WAV file. No 'data' chunk marker)" },
        { { "data-first.wav", "out.wav" }, 1, "not an audio file that libsndfile reads" },
        { { "unknown.wav", "out.wav" }, 1, "not an audio file that libsndfile reads" },
        { { "slow.wav", "out.wav" }, 1, "its sample rate of 7999 Hz is outside the 8000 to 768000 Hz that Corvane runs at" },
        { { "top.wav", "out.flac" }, 1, "the FLAC writer refused 2 channels of 16-bit integers at 768000 Hz (flac does not support this sample rate)" },
        { { "fast.wav", "out.wav" }, 1, "its sample rate of 768001 Hz is outside the 8000 to 768000 Hz that Corvane runs at" },
        { { "tone.wav", "out.wav", "--warmth", "150" }, 2, "--warmth 150 is out of range: Warmth takes a value from 0 to 100" },
        { { "tone.wav", "out.wav", "--mix=-0.5" }, 2, "--mix -0.5 is out of range: Dry Wet takes a value from 0 to 100" },
        { { "tone.wav", "out.wav", "--output", "12.5" }, 2, "--output 12.5 is out of range: Output takes a value from -24 to 12" },
        { { "tone.wav", "out.wav", "--detune", "6" }, 2, "--detune 6 is out of range: Detune takes a whole number from 1 to 5" },
        { { "tone.wav", "out.wav", "--detune", "2.5" }, 2, "Detune takes a whole number from 1 to 5" },
        { { "tone.wav", "no-such-folder/out.wav" }, 1, "cannot write '" },
        { { "tone.wav", "folder.wav" }, 1, "it is a folder" },
        { { "tone.wav", "tone.wav/out.wav" }, 1, "cannot write '" },
        { { "tone.wav", "out.mp3" }, 2, "must end in .wav, .aif, .aiff, .aifc, .flac, .w64, .rf64 or .caf" },
        { { "tone.wav", "out.wav", "--plot", "no-such-folder/plot.png" }, 1, "cannot write '" },
        { { "tone.wav", "out.wav", "--plugin", "missing.vst3" }, 1, "cannot load the plug-in" },
    };

    // Taken once all the inputs exist. Each run must leave this list as it was, so a partial or
    // temporary file fails the test, and so does an out.wav beside a plot that could not be
    // written.
    const auto filesBefore = fileNames();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments);

        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.err.startsWith ("corvane-render: ")) << result.err;
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        // The first line break must be the last character, which makes the message exactly one
        // line.
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;
        EXPECT_TRUE (result.out.isEmpty());
        EXPECT_EQ (fileNames(), filesBefore);
    }
}

TEST_F (RenderCommand, RefusesBadCommandLines)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    // None of the files named here exist, yet the expected messages are about the arguments, so
    // the command line has to be judged before a file is looked for. "--mix" at the end has no
    // value, while "--detune=" has an empty one, and they are reported differently.
    const Case cases[] = {
        { {}, "no input file given" },
        { { "a.wav", "b.wav", "c.wav" }, "too many file names" },
        { { "a.wav", "--loud" }, "unknown option --loud" },
        { { "a.wav", "--mix" }, "--mix needs a value" },
        { { "a.wav", "--mix", "half" }, "--mix needs a number, not 'half'" },
        { { "a.wav", "--detune=" }, "--detune needs a number, not ''" },
        { { "a.wav", "--block-size", "0" }, "--block-size must be a whole number from 1 to 65536" },
        { { "a.wav", "--block-size", "100.5" }, "--block-size must be a whole number" },
        { { "a.wav", "--plot", "picture.jpg" }, "--plot needs a .png file name" },
        { { "a.wav", "--quiet=yes" }, "--quiet takes no value" },
        { { "--list-presets=all" }, "--list-presets takes no value" },
        { { "a.wav", "--preset", "loud" }, "no factory preset 'loud'; the presets are subtle, wide" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments);

        EXPECT_EQ (result.exitCode, 2);
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;
    }

    // Nothing was created by the refused runs.
    EXPECT_TRUE (fileNames().isEmpty());
}

TEST_F (RenderCommand, TakesEveryArgumentAfterTwoDashesAsAFileName)
{
    // Without the two dashes this name would be taken for an option.
    writeTone ("-tone.wav");
    const auto result = run ({ "--mix", "0", "--", "-tone.wav" });

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (file ("-tone-corvane.wav").existsAsFile());
}

TEST_F (RenderCommand, HelpDocumentsEveryOption)
{
    const auto result = run ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.out.startsWith ("Usage: corvane-render [options] INPUT [OUTPUT]"));

    // The two spaces put in front of each demand an entry in the option list, not just a mention
    // in the text.
    for (const auto* option : { "--detune STEP", "--warmth PERCENT", "--mix PERCENT", "--output DB", "--block-size N",
                                "--keep-latency", "--dither", "--plot FILE.png", "--plugin PATH", "--quiet", "-h, --help", "--version",
                                "--preset NAME", "--list-presets" })
        EXPECT_TRUE (result.out.contains (juce::String ("  ") + option)) << option;

    EXPECT_TRUE (result.out.contains ("An existing OUTPUT is replaced."));
    EXPECT_TRUE (result.out.contains ("SIGKILL, which no program can catch, leaves it behind"));
}

TEST_F (RenderCommand, TheManualPageHasAnEntryForEveryOptionOfTheHelp)
{
    juce::StringArray entries; // the options that head an entry of the manual page, as typed
    {
        // Takes all requests that begin with .B, such as .BR and .BI, and drops the request
        // itself. Splitting at spaces, commas and quotes, then turning roff's "\-" into "-", makes
        // "--mix" of "\-\-mix".
        for (const auto& line : juce::StringArray::fromLines (juce::File (CORVANE_RENDER_MANUAL).loadFileAsString()))
            if (line.startsWith (".B"))
                for (const auto& word : juce::StringArray::fromTokens (line.fromFirstOccurrenceOf (" ", false, false), " ,\"", ""))
                    entries.add (word.replace ("\\-", "-"));
    }

    int options = 0;

    for (const auto& line : juce::StringArray::fromLines (run ({ "--help" }).out))
    {
        // Entries of the help start with two spaces and a dash; all else is running text.
        if (! line.startsWith ("  -"))
            continue;

        // Cuts off the indent, then everything from the next double space on, which is the
        // description. "-h, --help" yields two words to look up, and value names such as PERCENT
        // are passed over as they have no dash.
        for (const auto& word : juce::StringArray::fromTokens (line.substring (2).upToFirstOccurrenceOf ("  ", false, false), " ,", ""))
        {
            if (word.startsWith ("-"))
            {
                ++options;
                EXPECT_TRUE (entries.contains (word)) << word;
            }
        }
    }

    // If the layout of the help changed and no line matched, the loop would check nothing and
    // pass; this lower bound prevents that.
    EXPECT_GE (options, 12);
}

TEST_F (RenderCommand, APresetRendersAsItsSettingsAndOptionsGivenWithItWin)
{
    writeTone ("tone.wav");

    struct Case
    {
        juce::StringArray withPreset, withOptions;
    };

    // The second case gives one option before the preset and one after it, and both must win
    // whatever their place. It also writes the name in capitals. Its option list leaves out warmth
    // and output, so the preset is expected to have their default values.
    const Case cases[] = {
        { { "--preset", "warm" }, { "--detune", "4", "--warmth", "60", "--mix", "70", "--output", "-1" } },
        { { "--mix", "20", "--preset", "TIGHT DOUBLE", "--detune", "5" }, { "--detune", "5", "--mix", "20" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.withPreset.joinIntoString (" "));
        auto presetArguments = c.withPreset;
        auto optionArguments = c.withOptions;
        presetArguments.addArray ({ "tone.wav", "preset.wav" });
        optionArguments.addArray ({ "tone.wav", "options.wav" });

        ASSERT_EQ (run (presetArguments).exitCode, 0);
        ASSERT_EQ (run (optionArguments).exitCode, 0);
        // Compares whole files, headers included, so both ways must lead to the same bytes.
        EXPECT_TRUE (file ("preset.wav").hasIdenticalContentTo (file ("options.wav")));
        EXPECT_FALSE (file ("preset.wav").hasIdenticalContentTo (file ("tone.wav")));
    }
}

TEST_F (RenderCommand, PlotsARowPerChannelIntoAPng)
{
    writeTone ("stereo.wav", 2);
    writeTone ("mono.wav", 1);
    int heights[2] = {};

    for (const auto* name : { "stereo", "mono" })
    {
        SCOPED_TRACE (name);
        const auto plot = file (juce::String (name) + ".png");
        const auto result = run ({ juce::String (name) + ".wav", "--detune", "5", "--plot", plot.getFileName() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto image = juce::PNGImageFormat::loadFrom (plot);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1280);
        // The comparison serves as the index: 0 for stereo, 1 for mono.
        heights[juce::String (name) == "mono"] = image.getHeight();
    }

    // The width is fixed, so a second channel can only add height.
    EXPECT_GT (heights[0], heights[1]);
}
} // namespace
