// corvane-render never loses or falsifies a file: it will not write over its input, renders only
// what a cut-short file holds, cleans up when interrupted, writes integer samples exactly, and
// says plainly why a file cannot be read or written. Every render goes through the built bundle.

#include "RenderCommandFixture.h"

#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds small audio files in a scratch folder, drives the render command over them and judges it
// by its exit code, its error text, the file names left behind and the samples written. Most tests
// go through the fixture's run(). Those that need a signal, a file size limit or an argument of
// raw bytes start a child process with spawnRender, where needed watch its partial files to learn
// when to act, and collect it with exitStatusOf. Bit-exact tests take integers from randomIntegers
// through writeIntegers and back through readIntegers, so the test itself does no rounding.
extern char** environ;

namespace
{
using FileSafety = corvane::test::RenderCommandFixture;

constexpr double rate = 48000.0;
// How much longer than its input an output is expected to be: 0.1 s, which is 4800 samples at this
// rate. Tests subtract it to learn how much of the input was rendered.
const juce::int64 tailSamples = (juce::int64) std::ceil (0.1 * rate);

/** A WAV file with a plain 16-byte format chunk, whose data chunk may claim more than it holds. */
juce::MemoryBlock wavBytes (int formatTag, int channels, int bits, const juce::MemoryBlock& data, juce::uint32 claimedDataBytes)
{
    // The integers go out little-endian, as RIFF wants them. No pad byte follows data of odd size,
    // so callers should pass an even number of bytes.
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts what follows it: "WAVE" (4), the format chunk with its header (8 + 16),
    // the data chunk's header (8) and the data. 100 claimed bytes give 136. The claimed size is
    // used here and in the data chunk, whatever the block really holds.
    out.writeInt ((int) (4 + 8 + 16 + 8 + claimedDataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt ((int) rate);
    // Bytes per second, then bytes per frame: two channels of 32 bits give 384000 and 8.
    out.writeInt ((int) rate * channels * bits / 8);
    out.writeShort ((short) (channels * bits / 8));
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) claimedDataBytes);
    out << data;
    return out.getMemoryBlock();
}

/** Random integers of the bit depth over its whole range (both extremes first), left-justified in
    32 bits as the framework's readers and writers hold them. 32-bit values keep to the 24
    significant bits that the plug-in's floating-point processing carries, unless all 32 are asked for. */
std::vector<std::vector<int>> randomIntegers (int channels, int numSamples, int bits, bool allSignificant = false)
{
    // Seeded with the bit depth, so a depth gets the same samples in each run and a failure can be
    // repeated.
    juce::Random random (bits);
    std::vector<std::vector<int>> samples ((size_t) channels, std::vector<int> ((size_t) numSamples));
    const auto fieldBits = allSignificant ? bits : std::min (bits, 24);

    for (auto& channel : samples)
    {
        for (size_t i = 0; i < channel.size(); ++i)
        {
            // For 16 bits the range is -32768 to 32767. nextDouble() stays below 1, so scaling it
            // by the 65536 possible values and cutting off the fraction cannot pass the highest.
            const auto lowest = -(juce::int64 (1) << (fieldBits - 1));
            const auto highest = -lowest - 1;
            const auto drawn = i == 0 ? lowest : i == 1 ? highest : lowest + (juce::int64) (random.nextDouble() * (double) (highest - lowest + 1));
            // Moves the value to the top of the 32 bits: by 16 for 16-bit samples, by 8 for the
            // 24-bit values that stand in 32-bit files. Those are then moved 0 to 8 places less,
            // which makes them smaller but fills the lowest bits too, still with 24 significant
            // ones. The two extremes keep the full shift and so reach both ends of the range.
            const auto shift = 32 - fieldBits - (bits == 32 && ! allSignificant && i >= 2 ? random.nextInt (9) : 0);
            // Shifted as unsigned, since a left shift of a negative signed value is undefined
            // before C++20. -32768 becomes 0x80000000, the lowest 32-bit integer.
            channel[i] = (int) ((juce::uint32) (juce::int32) drawn << shift);
        }
    }

    // Replaces the first channel's third sample, so 32-bit callers must ask for at least three.
    if (bits == 32)
        samples[0][2] = std::numeric_limits<int>::max(); // rounds up to 2^31 in floating point: must clamp back

    return samples;
}

// Writes the samples as integers of the given depth in the format the extension names. The
// framework's path takes exactly two channels. A failed assertion ends this helper alone, and the
// calling test runs on.
void writeIntegers (const juce::File& file, const std::vector<std::vector<int>>& samples, int bits)
{
    const auto channels = (int) samples.size();
    const auto numSamples = (int) samples[0].size();

    if (file.hasFileExtension ("wav") && bits == 32) // the framework writes 32-bit WAV as floating point only
    {
        juce::MemoryOutputStream data;

        // WAV data is interleaved: one sample of each channel, then the next frame.
        for (int i = 0; i < numSamples; ++i)
            for (const auto& channel : samples)
                data.writeInt (channel[(size_t) i]);

        // The 44 bytes are the header that wavBytes puts before the data: 12 for RIFF, 24 for the
        // format chunk and 8 for the data chunk's header. The temporary block lives until the
        // whole call is over, so its pointer stays valid while the file is written.
        file.replaceWithData (wavBytes (1, channels, 32, data.getMemoryBlock(), (juce::uint32) data.getDataSize()).getData(),
                              data.getDataSize() + 44);
        return;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The writer takes over the released stream. The file is complete once the writer is destroyed
    // at the end of this function, so a caller can read it straight after.
    std::unique_ptr<juce::AudioFormatWriter> writer (formats.findFormatForFileExtension (file.getFileExtension())
                                                         ->createWriterFor (file.createOutputStream().release(), rate, (unsigned int) channels, bits, {}, 0));
    // The framework's writer finds the end of the channel list by the null pointer.
    const int* pointers[] = { samples[0].data(), samples[1].data(), nullptr };
    ASSERT_TRUE (writer->write (pointers, numSamples));
}

// Gives the samples left-justified in 32 bits, as randomIntegers makes them, so the two compare
// directly. Takes one or two channels of an integer file; from a floating-point file the same call
// would deliver the bits of the floats instead.
std::vector<std::vector<int>> readIntegers (juce::AudioFormatReader& reader, int numSamples)
{
    std::vector<std::vector<int>> samples (reader.numChannels, std::vector<int> ((size_t) numSamples));
    int* pointers[] = { samples[0].data(), samples.size() > 1 ? samples[1].data() : nullptr };
    reader.read (pointers, (int) reader.numChannels, 0, numSamples, false);
    return samples;
}

// Sizes the buffer by the length the reader reports, so for a damaged file the result is only as
// good as that length.
juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
{
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    return buffer;
}

// A missing file gives an empty block, so comparing it with bytes read earlier also notices that
// the file is gone.
juce::MemoryBlock contents (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

TEST_F (FileSafety, RefusesAnOutputOrPlotThatIsTheInputUnderAnyName)
{
    const auto input = writeTone ("tone.wav");
    const auto original = contents (input);
    file ("sub").createDirectory();
    ASSERT_TRUE (input.createSymbolicLink (file ("link.wav"), false));
    ASSERT_TRUE (input.createSymbolicLink (file ("link.png"), false));
    // A hard link has a path of its own that resolves to nothing else. Comparing resolved paths
    // cannot find it; the identity of the file itself can.
    ASSERT_EQ (link (input.getFullPathName().toRawUTF8(), file ("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (link (input.getFullPathName().toRawUTF8(), file ("tone.png").getFullPathName().toRawUTF8()), 0);
    // Taken once the links exist, so that a refused run must leave exactly this list, with no
    // output and no partial file added.
    const auto filesBefore = fileNames();

    const juce::StringArray cases[] = {
        { "tone.wav", "tone.wav" },
        { "tone.wav", "./tone.wav" },
        { "tone.wav", "sub/../tone.wav" },
        { "tone.wav", "link.wav" },
        { "tone.wav", "hard.wav" },
        { "tone.png", "out.wav", "--plot", "tone.png" }, // a WAV file named as a picture
        { "tone.wav", "out.wav", "--plot", "./link.png" },
        { "tone.wav", "out.wav", "--plot", "tone.png" },
    };

    for (const auto& arguments : cases)
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        auto withSettings = arguments;
        // At a mix of 0 a render gives the input's samples back. At 50, and with the tail added, a
        // render written over the input would show up in the comparison of its bytes.
        withSettings.addArray ({ "--mix", "50" });
        const auto result = run (withSettings);

        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains ("it is the input file")) << result.err;
        // The first line break is the last character, so the message is exactly one line. An empty
        // text would pass as well (-1 on both sides), which is why the check of the wording stands
        // beside it.
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;
        EXPECT_EQ (contents (input), original);
        EXPECT_EQ (fileNames(), filesBefore);
    }
}

TEST_F (FileSafety, RendersOnlyTheAudioACutShortFileHoldsAndSaysHowMuchIsMissing)
{
    constexpr int numSamples = 48000;

    for (const auto* name : { "cut.wav", "cut.aiff", "cut.flac" })
    {
        SCOPED_TRACE (name);
        const auto input = file (name);
        corvane::test::writeAudioFile (input, corvane::test::noise (2, numSamples), rate, 16);
        // The reference is read back from the file before it is cut, not taken from the generated
        // noise, so it has the same 16-bit rounding as the input and can be compared exactly.
        const auto whole = readAll (*corvane::test::openAudioFile (input));

        // Half the frames and one byte more go: the header still promises all of them.
        const auto bytes = contents (input);
        // A frame is 4 bytes (two channels of 16 bits), so 24000 * 4 + 1 = 96001 bytes go. In WAV
        // and AIFF the odd byte breaks one more frame: 23999 whole frames remain. Noise hardly
        // compresses, so the FLAC file is large enough to lose as much and still hold frames.
        const auto keptBytes = bytes.getSize() - (size_t) (numSamples / 2 * 4 + 1);
        input.replaceWithData (bytes.getData(), keptBytes);

        const auto result = run ({ name, "out.wav", "--mix", "0" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains ("is cut short")) << result.err;
        EXPECT_TRUE (result.err.contains ("of the 48000 samples its header promises are missing")) << result.err;
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;

        const auto output = readAll (*corvane::test::openAudioFile (file ("out.wav")));
        // What remains after the tail is the audio taken from the input: 23999 samples for WAV and
        // AIFF, where the message must then count 24001 as missing.
        const auto present = output.getNumSamples() - tailSamples;

        if (! input.hasFileExtension ("flac")) // a FLAC file loses its last, partly kept frame whole
        {
            EXPECT_EQ (present, numSamples - numSamples / 2 - 1);
        }

        // For FLAC the number depends on where a frame ends, so it is only bounded here. The
        // bounds also keep the comparison below from passing over no samples at all.
        ASSERT_GT (present, 0);
        ASSERT_LT (present, numSamples);
        EXPECT_TRUE (result.err.contains (juce::String (numSamples - present) + " of the")) << result.err;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < present; ++i)
                ASSERT_EQ (output.getSample (channel, i), whole.getSample (channel, i)) << "sample " << i;
    }
}

TEST_F (FileSafety, RefusesADamagedFlacNamingTheSpanRatherThanShiftingWhatFollows)
{
    corvane::test::writeAudioFile (file ("clean.flac"), corvane::test::noise (2, (int) rate), rate, 16);
    const auto clean = contents (file ("clean.flac"));
    const auto* bytes = static_cast<const juce::uint8*> (clean.getData());

    // The header of a frame in the middle (its sync code, 0xfff8), and bytes inside a frame.
    size_t header = clean.getSize() / 2;

    // Looks from the middle of the file onwards and relies on a frame starting there. A second of
    // noise fills many frames, so one does.
    while (! (bytes[header] == 0xff && bytes[header + 1] == 0xf8))
        ++header;

    // Both cases hit the same frame, once in its header and once 200 bytes further in, so both
    // must name the same span of time.
    for (const auto& [name, offset] : { std::pair { "header.flac", header }, { "inside.flac", header + 200 } })
    {
        SCOPED_TRACE (name);
        auto damaged = clean;

        // XOR with a value other than zero changes each of the 40 bytes whatever it was, which
        // overwriting with a constant would not ensure.
        for (size_t i = 0; i < 40; ++i)
            static_cast<juce::uint8*> (damaged.getData())[offset + i] ^= 0x5a;

        file (name).replaceWithData (damaged.getData(), damaged.getSize());
        const auto filesBefore = fileNames();
        const auto result = run ({ name, "out.wav" });
        EXPECT_EQ (result.exitCode, 1);
        // The times fit frames of 4096 samples: the seventh runs from 24576 / 48000 = 0.512 s to
        // 28672 / 48000 = 0.597 s, and it is the first to start after the middle.
        EXPECT_TRUE (result.err.contains ("its frames from 0.51 s to 0.60 s are damaged, and reading past them would shift")) << result.err;
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;
        EXPECT_EQ (fileNames(), filesBefore);
    }
}

/** Starts corvane-render as a program of its own, its errors to a file, with the default action
    for the signals it is to be sent (even where this test runs with them ignored). */
pid_t spawnRender (const std::vector<std::string>& arguments, const juce::File& errors)
{
    const auto program = juce::String (CORVANE_RENDER_PROGRAM).toStdString();
    // Owns the bytes that argv points into, so it must not change once argv is filled, and it must
    // outlive the spawn.
    std::vector<std::string> strings { program };
    strings.insert (strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;

    for (auto& argument : strings)
        argv.push_back (argument.data());

    // The argument list ends at a null pointer; posix_spawn gets no count.
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Opened in the child as its standard error, emptied first. Standard output stays the one the
    // test has.
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errors.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);

    // A signal that is ignored stays ignored in a new program, as SIGHUP is under nohup, and the
    // child would then start out deaf to it. SIGXFSZ is in the list for the test of the file size
    // limit.
    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ })
        sigaddset (&defaults, signalNumber);

    posix_spawnattr_setsigdefault (&attributes, &defaults);
    // The set of signals takes effect only with this flag.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    pid_t child = 0;
    // The path is used as it is, without a search of PATH, and the child gets this process's
    // environment. Failure comes back as the return value, not in errno.
    const auto spawned = posix_spawn (&child, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // Callers must check for -1 before they signal the child: kill() takes -1 to mean every
    // process it may signal, and waitpid() takes it to mean any child.
    return spawned == 0 ? child : -1;
}

// For arguments that are valid text. Names with bytes that are not UTF-8 go through the overload
// above, which passes them on untouched.
pid_t spawnRender (const juce::StringArray& arguments, const juce::File& errors)
{
    std::vector<std::string> strings;

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    return spawnRender (strings, errors);
}

/** Waits until a partial file in the folder holds audio: the render is under way. */
bool waitUntilRendering (const juce::File& folder)
{
    // Gives up after 2000 waits of 10 ms, about 20 seconds. The callers only EXPECT the result, so
    // that even then they go on to stop and collect the child.
    for (int attempt = 0; attempt < 2000; ++attempt)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*.corvane-partial-*", juce::File::findFiles, juce::File::FollowSymlinks::no))
            if (entry.getFileSize() > 0)
                return true;

        juce::Thread::sleep (10);
    }

    return false;
}

/** The child's exit status; a child that has not ended within a minute is killed (-1). */
int exitStatusOf (pid_t child)
{
    int status = 0;

    // WNOHANG makes waitpid return 0 while the child runs, so the loop can count the time: 6000
    // waits of 10 ms.
    for (int attempt = 0; attempt < 6000; ++attempt)
    {
        // A child that a signal killed gives -1 too. An expected 143 therefore means that the
        // program caught SIGTERM and exited by itself with that status. From here on the child is
        // collected and its number must not be used again.
        if (waitpid (child, &status, WNOHANG) == child)
            return WIFEXITED (status) ? WEXITSTATUS (status) : -1;

        juce::Thread::sleep (10);
    }

    kill (child, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    waitpid (child, &status, 0);
    return -1;
}

TEST_F (FileSafety, AnInterruptedRenderRemovesItsPartialFileAndExitsWithTheSignal)
{
    // A long render: half a minute in blocks of one sample takes seconds; it is stopped early on.
    corvane::test::writeAudioFile (file ("long.wav"), corvane::test::noise (2, 30 * (int) rate), rate, 16);
    // An output from before, to show that an interrupted render leaves the old file whole instead
    // of emptying it at the start.
    file ("out.wav").replaceWithText ("an earlier render");
    const juce::TemporaryFile errors;
    const auto filesBefore = fileNames();

    // The exit codes follow the shell's rule of 128 plus the signal's number: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143.
    for (const auto& [signalNumber, exitCode] :
         { std::pair { SIGINT, 130 }, { SIGTERM, 143 }, { SIGHUP, 129 }, { SIGQUIT, 131 }, { SIGPIPE, 141 } })
    {
        SCOPED_TRACE (signalNumber);
        // Full paths, because spawnRender sets no working directory for the child.
        const auto child = spawnRender ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--block-size", "1", "--quiet" },
                                        errors.getFile());
        ASSERT_GT (child, 0);

        // A signal sent before the partial file exists would find nothing to remove, and the check
        // of the folder would prove nothing.
        EXPECT_TRUE (waitUntilRendering (folder.getFile()));
        kill (child, signalNumber);

        EXPECT_EQ (exitStatusOf (child), exitCode);
        EXPECT_EQ (fileNames(), filesBefore);
        EXPECT_EQ (file ("out.wav").loadFileAsString(), "an earlier render");
    }
}

TEST_F (FileSafety, AnOutputBeyondTheFileSizeLimitFailsWithACauseAndLeavesNothing)
{
    corvane::test::writeAudioFile (file ("long.wav"), corvane::test::noise (2, 10 * (int) rate), rate, 16);
    const juce::TemporaryFile errors;
    const auto filesBefore = fileNames();

    // The child inherits the limit, as under "ulimit -f 256".
    rlimit previous {};
    getrlimit (RLIMIT_FSIZE, &previous);
    // The limit is 262144 bytes, while ten seconds of 16-bit stereo take 1920000. Only the soft
    // limit is lowered: a lowered hard limit could not be raised again without privileges.
    const rlimit limited { 256 * 1024, previous.rlim_max };
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &limited), 0);
    const auto child = spawnRender ({ file ("long.wav").getFullPathName(), file ("out.wav").getFullPathName(), "--quiet" }, errors.getFile());
    // Put back before the assertion, so that a failed spawn does not leave the test process itself
    // under the limit.
    setrlimit (RLIMIT_FSIZE, &previous);
    ASSERT_GT (child, 0);

    // Passing the limit raises SIGXFSZ, which kills a process by default and would give -1 here. A
    // status of 1 shows that the program lived on to report the cause and clean up.
    EXPECT_EQ (exitStatusOf (child), 1);
    EXPECT_TRUE (errors.getFile().loadFileAsString().contains ("it would outgrow the largest file this process may write (ulimit -f)"))
        << errors.getFile().loadFileAsString();
    EXPECT_EQ (fileNames(), filesBefore);
}

TEST_F (FileSafety, RefusesAFileNameThatIsNotUtf8AsSuch)
{
    const juce::TemporaryFile errors;
    // The vector is spelled out to choose the overload that keeps raw bytes. In UTF-8, 0xe9 opens
    // a sequence of three bytes and the dot after it cannot continue one, so the name is invalid.
    // No such file is created: the name alone must bring the refusal.
    const auto child = spawnRender (std::vector<std::string> { "--quiet", folder.getFile().getFullPathName().toStdString() + "/caf\xe9.wav" }, errors.getFile());
    ASSERT_GT (child, 0);

    EXPECT_EQ (exitStatusOf (child), 2);
    const auto bytes = contents (errors.getFile());
    const std::string message (static_cast<const char*> (bytes.getData()), bytes.getSize()); // the name's own bytes in it, as given
    EXPECT_NE (message.find ("/caf\xe9.wav' is not UTF-8, which file names must be here"), std::string::npos) << message;
}

TEST_F (FileSafety, AnInterruptedBatchRemovesThePartialFileOfEveryJob)
{
    constexpr int files = 80;
    // As many jobs as files, so that all of them can be writing at once. Blocks of one sample keep
    // each job busy for long enough.
    juce::StringArray arguments { "--jobs", juce::String (files), "--block-size", "1", "--quiet", "--out-dir", file ("out").getFullPathName() };

    for (int i = 0; i < files; ++i)
    {
        const auto input = file ("in-" + juce::String (i) + ".wav");
        corvane::test::writeAudioFile (input, corvane::test::noise (2, 6 * (int) rate), rate, 16);
        arguments.add (input.getFullPathName());
    }

    const auto outputs = file ("out");
    const auto partialFiles = [&outputs] { return outputs.getNumberOfChildFiles (juce::File::findFiles, ".*.corvane-partial-*"); };

    // More jobs than the clean-up once had room for (64) are writing their partial files when the
    // signal comes. The jobs are set up one after another, so on a busy machine the first may
    // finish before that many have begun: such a batch ends by itself and runs again.
    constexpr int writersWanted = 65;

    for (int batch = 0; batch < 5; ++batch)
    {
        // Clears what a batch that ended by itself wrote, so the count of partial files starts
        // from zero.
        outputs.deleteRecursively();
        const juce::TemporaryFile errors;
        const auto child = spawnRender (arguments, errors.getFile());
        ASSERT_GT (child, 0);

        int status = 0;
        bool enoughWriting = false, ended = false;

        // Leaves the loop when enough jobs are writing, when the child has ended, or after 30000
        // waits of 2 ms, about a minute.
        for (int attempt = 0; attempt < 30000 && ! enoughWriting && ! ended; ++attempt)
        {
            enoughWriting = partialFiles() >= writersWanted;
            // The child is polled only while too few jobs are writing. Once waitpid has collected
            // it, its number is no longer valid, so an ended batch must go on to the next one
            // without reaching kill().
            ended = ! enoughWriting && waitpid (child, &status, WNOHANG) == child;
            juce::Thread::sleep (enoughWriting || ended ? 0 : 2);
        }

        if (ended)
            continue;

        kill (child, SIGTERM);

        // Fails if the wait ran out, but as an EXPECT after the kill, so the child is still
        // collected.
        EXPECT_TRUE (enoughWriting);
        EXPECT_EQ (exitStatusOf (child), 143);
        EXPECT_EQ (partialFiles(), 0);
        return;
    }

    // Reached only when all five batches ended by themselves. That counts as a failure, since
    // nothing was tested.
    FAIL() << "in each of five batches a job finished before " << writersWanted << " were writing";
}

TEST_F (FileSafety, AnInterruptWhileOtherJobsCreateTheirFilesLeavesNoneOfThem)
{
    // Short inputs keep the jobs creating partial files all the time, so that the signal comes
    // while other threads are between choosing a file's name and creating it.
    constexpr int files = 300;
    // The 64 jobs share 300 files, so a job that finishes one goes on to create the next.
    juce::StringArray arguments { "--jobs", "64", "--quiet", "--out-dir", file ("out").getFullPathName() };

    for (int i = 0; i < files; ++i)
    {
        const auto input = file ("in-" + juce::String (i) + ".wav");
        corvane::test::writeAudioFile (input, corvane::test::noise (2, 2000), rate, 16);
        arguments.add (input.getFullPathName());
    }

    const auto outputs = file ("out");
    const auto count = [&outputs] (const char* pattern) { return outputs.getNumberOfChildFiles (juce::File::findFiles, pattern); };
    int interrupted = 0;

    for (int batch = 0; batch < 12; ++batch)
    {
        outputs.deleteRecursively();
        const juce::TemporaryFile errors;
        const auto child = spawnRender (arguments, errors.getFile());
        ASSERT_GT (child, 0);

        // From 16 finished outputs in the first batch to 104 in the last, well below the 300 that
        // a whole batch makes.
        const auto finishedWanted = 16 + 8 * batch; // a different moment of the batch each time
        int status = 0;
        bool ended = false;

        // "*.wav" counts finished outputs only, since the name of a partial file goes on after the
        // extension. The loop needs no limit of its own as long as the child either gets that far
        // or ends.
        while (! ended && count ("*.wav") < finishedWanted)
        {
            ended = waitpid (child, &status, WNOHANG) == child;
            juce::Thread::sleep (1);
        }

        if (ended)
            continue;

        kill (child, SIGTERM);
        EXPECT_EQ (exitStatusOf (child), 143);
        EXPECT_EQ (count (".*.corvane-partial-*"), 0) << "stopped after " << finishedWanted << " outputs";
        ++interrupted;
    }

    // Batches that ended before the signal prove nothing, so at least half of the twelve must
    // really have been interrupted.
    EXPECT_GE (interrupted, 6);
}

TEST_F (FileSafety, ANewOutputHasThePermissionsTheUmaskLeavesAndAReplacedOneKeepsItsOwn)
{
    writeTone ("tone.wav");
    file ("kept.wav").replaceWithText ("an earlier render");
    // A mode that this umask could not leave on a new file, as it takes away all rights of others.
    // Finding 0604 afterwards means that it was carried over from the old file.
    ASSERT_EQ (chmod (file ("kept.wav").getFullPathName().toRawUTF8(), 0604), 0);
    // The umask belongs to the whole process, so the previous one is kept and put back at the end.
    const auto previousMask = umask (027);

    // A new file asks for 0666, of which a umask of 027 leaves 0640.
    for (const auto& [output, mode] : { std::pair { "new.wav", 0640 }, { "kept.wav", 0604 } })
    {
        SCOPED_TRACE (output);
        ASSERT_EQ (run ({ "tone.wav", output }).exitCode, 0);
        struct stat status {};
        ASSERT_EQ (stat (file (output).getFullPathName().toRawUTF8(), &status), 0);
        // The mask drops the bits for the file's type, which st_mode holds as well.
        EXPECT_EQ (status.st_mode & 07777, (mode_t) mode);
        // The umask can be read only by setting one. Setting the same value returns the current
        // one and changes nothing.
        EXPECT_EQ (umask (027), 027); // the render left the process's umask as it was
    }

    umask (previousMask);
}

TEST_F (FileSafety, NamesThePartialFilesThatAKilledRenderLeftBesideTheOutputAndKeepsThem)
{
    writeTone ("tone.wav");
    // The first two names end in six characters and belong to this output, so they must be
    // reported. The third has seven and the fourth belongs to another output: neither may appear
    // in the note.
    file (".out.wav.corvane-partial-AbC123").replaceWithText ("killed");
    file (".out.wav.corvane-partial-XyZ789").replaceWithText ("killed");
    file (".out.wav.corvane-partial-toolong").replaceWithText ("another program's");
    file (".other.wav.corvane-partial-Qrs456").replaceWithText ("another output's");
    const auto filesBefore = fileNames();

    const auto result = run ({ "tone.wav", "out.wav" });

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.contains ("note: the partial files '.out.wav.corvane-partial-AbC123', '.out.wav.corvane-partial-XyZ789' beside '"))
        << result.err;
    EXPECT_TRUE (result.err.contains ("are left by renders that SIGKILL stopped (or that still run); corvane-render leaves them for you to remove"))
        << result.err;
    EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;

    // All four leftovers must still be there, with the new output beside them. The list is sorted
    // with regard to case, because it is compared entry by entry with what fileNames() gives.
    auto expected = filesBefore;
    expected.add ("out.wav");
    expected.sort (false);
    EXPECT_EQ (fileNames(), expected);
}

TEST_F (FileSafety, AnInputThatShrinksWhileItIsReadFailsAndLeavesNoOutput)
{
    for (const auto* name : { "long.wav", "long.flac" })
    {
        SCOPED_TRACE (name);
        corvane::test::writeAudioFile (file (name), corvane::test::noise (2, 30 * (int) rate), rate, 16);
        const juce::TemporaryFile errors;
        const auto filesBefore = fileNames();
        const auto child = spawnRender ({ file (name).getFullPathName(), file ("out.wav").getFullPathName(), "--block-size", "16", "--quiet" },
                                        errors.getFile());
        ASSERT_GT (child, 0);

        EXPECT_TRUE (waitUntilRendering (folder.getFile()));
        // Shortens the very file that the child has open. Putting a new file in its place could
        // leave the child reading the old one to its end. Early in a render of half a minute, the
        // cut still lies ahead of the reader.
        ASSERT_EQ (truncate (file (name).getFullPathName().toRawUTF8(), file (name).getSize() / 2), 0);

        EXPECT_EQ (exitStatusOf (child), 1);
        EXPECT_TRUE (errors.getFile().loadFileAsString().contains ("it became shorter while it was read")) << errors.getFile().loadFileAsString();
        EXPECT_EQ (fileNames(), filesBefore);
        file (name).deleteFile();
    }
}

TEST_F (FileSafety, IntegerRendersKeepTheInputBitForBitAtMixZeroAndWithinAFloatStepAtTheDefaults)
{
    struct Case
    {
        const char* name;
        int bits;
        juce::StringArray settings;
        double floatSteps = 0.0; // how many steps of its floating-point value a sample may move, rounded
        bool allSignificant = false; // 32-bit integers of 32 significant bits, which floating point rounds when read
    };

    // At the default settings the plug-in's floating-point processing moves a sample by up to one
    // step of its float value: half a 24-bit step (128 of 32 bits) at -6 dBFS and above, which
    // rounding can make a whole one, and at most a quarter below. 32 significant bits are rounded
    // to a float's 24 when read, by up to half a step more (192 of 32 bits in all).
    const Case cases[] = {
        { "8.wav", 8, { "--mix", "0" } },     { "16.wav", 16, { "--mix", "0" } },   { "24.wav", 24, { "--mix", "0" } },
        { "32.wav", 32, { "--mix", "0" } },   { "8.aiff", 8, { "--mix", "0" } },    { "16.aiff", 16, { "--mix", "0" } },
        { "24.aiff", 24, { "--mix", "0" } },  { "16.flac", 16, { "--mix", "0" } },  { "24.flac", 24, { "--mix", "0" } },
        { "defaults-8.wav", 8, {}, 1.0 },     { "defaults-16.wav", 16, {}, 1.0 },   { "defaults-24.wav", 24, {}, 1.0 },
        { "defaults-32.wav", 32, {}, 1.0 },   { "full-32.wav", 32, {}, 1.5, true },
    };

    constexpr int numSamples = 4800;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = randomIntegers (2, numSamples, c.bits, c.allSignificant);
        writeIntegers (file (c.name), input, c.bits);

        auto arguments = c.settings;
        arguments.insert (0, c.name);
        // Keeps the extension at the end, so that the output has the same format as the input.
        arguments.insert (1, juce::String ("out-") + c.name);
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto reader = corvane::test::openAudioFile (file (juce::String ("out-") + c.name));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        // Must hold before readIntegers is used, which gives samples only for integer data.
        ASSERT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->lengthInSamples, numSamples + tailSamples);

        const auto output = readIntegers (*reader, numSamples);
        // The largest change allowed for a sample, in units of the 32-bit integers. For 24 bits at
        // half of full scale the float step is 2^-24, half a 24-bit step; 0.5 + 0.5 rounds to one
        // step, which is 256. At a quarter of full scale it is 0.25 + 0.5, which rounds to 0, so
        // the sample must match exactly. With floatSteps at 0 the result is 0 throughout.
        const auto allowed = [&c] (int sample)
        {
            const auto value = std::abs ((double) sample) / std::ldexp (1.0, 31);

            // ilogb() has no usable result for zero. Silence must stay exactly silent.
            if (juce::exactlyEqual (value, 0.0))
                return 0.0;

            const auto floatStep = std::ldexp (1.0, std::ilogb (value) - 23);
            return std::floor (c.floatSteps * floatStep * std::ldexp (1.0, c.bits - 1) + 0.5) * std::ldexp (1.0, 32 - c.bits);
        };

        for (size_t channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < (size_t) numSamples; ++i)
                ASSERT_LE (std::abs ((double) output[channel][i] - input[channel][i]), allowed (input[channel][i]))
                    << "channel " << channel << ", sample " << i;
    }
}

TEST_F (FileSafety, SaysHowManySamplesAnIntegerOutputClipped)
{
    const auto loud = corvane::test::sine (2, rate, 0.5, 440.0, 4.0f);
    write ("loud.wav", loud); // floating point, peaking at 4
    writeTone ("tone.wav", 2, rate, 16);
    int beyondFullScale = 0;

    // Counts samples, not frames, over both channels, as the warning does. Exactly full scale is
    // not beyond it.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < loud.getNumSamples(); ++i)
            beyondFullScale += std::abs (loud.getSample (channel, i)) > 1.0f;

    struct Case
    {
        juce::StringArray arguments;
        const char* warning; // or none
    };

    const Case cases[] = {
        { { "loud.wav", "out.flac", "--mix", "0" }, "a .wav output keeps them, in floating point" },
        { { "loud.wav", "out.aiff", "--mix", "0" }, nullptr }, // in floating point, as the input
        { { "loud.wav", "out.wav", "--mix", "0" }, nullptr },
        { { "tone.wav", "out.wav", "--output", "12" }, "a lower --output keeps them" },
        { { "tone.wav", "out.wav" }, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;

        if (c.warning == nullptr)
        {
            EXPECT_FALSE (result.err.contains ("clipped")) << result.err;
            continue;
        }

        // Without the trim, the text's final line break could leave an empty last line, and the
        // warning is looked for in the last one.
        const auto warnings = juce::StringArray::fromLines (result.err.trimEnd());
        EXPECT_TRUE (warnings[warnings.size() - 1].contains ("lay beyond full scale and were clipped to it; " + juce::String (c.warning))) << result.err;
        // The first and the last place of the word are the same: there is a single warning.
        EXPECT_EQ (result.err.indexOf ("warning:"), result.err.lastIndexOf ("warning:")) << result.err;

        // At a mix of 0 the input's own samples tell how many must be clipped: so many of 2 *
        // (24000 + 4800) = 57600. For the tone raised by --output the count is not worked out
        // here.
        if (c.arguments[0] == "loud.wav")
        {
            EXPECT_TRUE (result.err.contains ("warning: " + juce::String (beyondFullScale) + " of the "
                                              + juce::String (2 * (loud.getNumSamples() + tailSamples)) + " samples of '"))
                << result.err;
        }
    }
}

TEST_F (FileSafety, DitherIsAddedOnlyOnRequestAndStaysWithinAStep)
{
    constexpr int numSamples = 4800;
    const auto input = randomIntegers (2, numSamples, 16);
    writeIntegers (file ("in.wav"), input, 16);

    ASSERT_EQ (run ({ "in.wav", "dithered.wav", "--mix", "0", "--dither" }).exitCode, 0);
    const auto output = readIntegers (*corvane::test::openAudioFile (file ("dithered.wav")), numSamples);
    int changed = 0;
    double sum = 0.0;

    for (size_t channel = 0; channel < 2; ++channel)
    {
        for (size_t i = 2; i < (size_t) numSamples; ++i) // past the extremes, which clamping may hold
        {
            // Samples sit in the top 16 of 32 bits, so one 16-bit step is 65536 and the division
            // leaves no remainder.
            const auto step = (output[channel][i] - input[channel][i]) / 65536;
            ASSERT_LE (std::abs (step), 1) << "sample " << i;
            changed += step != 0;
            sum += step;
        }
    }

    // More than 1200 of the 9596 samples compared must have moved, so the option has a real
    // effect.
    EXPECT_GT (changed, numSamples / 4);
    // Moves up and down must nearly cancel: the mean stays under a twentieth of a step, so the
    // dither adds no constant offset.
    EXPECT_LT (std::abs (sum) / (2 * numSamples), 0.05);
}

// Overwrites four bytes in place, in AIFF's big-endian order or WAV's little-endian one. 96000 is
// 0x00017700 and goes out big-endian as 00 01 77 00. The block must already reach to offset + 4.
void putInt (juce::MemoryBlock& bytes, size_t offset, juce::uint32 value, bool bigEndian)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + (bigEndian ? 3 - i : i)] = (char) (value >> (8 * i));
}

TEST_F (FileSafety, NamesWhatAHeaderPromisesAndWhatTheFileHolds)
{
    constexpr int numSamples = 48000;
    const auto audio = corvane::test::noise (2, numSamples);

    // An AIFF whose COMM chunk promises twice the frames its SSND chunk holds.
    corvane::test::writeAudioFile (file ("doubled.aiff"), audio, rate, 16);
    auto doubled = contents (file ("doubled.aiff"));
    // After FORM, its size and AIFF, the first chunk's name is at byte 12. The next line relies on
    // that being COMM: its size is at 16, its channel count at 20 and its number of frames at 22.
    ASSERT_EQ (juce::String::createStringFromData (juce::addBytesToPointer (doubled.getData(), 12), 4), "COMM");
    putInt (doubled, 22, 2 * numSamples, true);
    file ("doubled.aiff").replaceWithData (doubled.getData(), doubled.getSize());

    // A WAV written as a stream: its sizes are all ones, as a writer leaves them that cannot go back.
    corvane::test::writeAudioFile (file ("streamed.wav"), audio, rate, 16);
    auto streamed = contents (file ("streamed.wav"));
    const auto* begin = static_cast<const char*> (streamed.getData());
    const std::string dataId ("data");
    // Other chunks may come before the data, so its position is searched for. If it is not found,
    // the result is the file's size, which the assertion below rejects.
    const auto dataChunk = std::search (begin, begin + streamed.getSize(), dataId.begin(), dataId.end()) - begin;
    ASSERT_LT (dataChunk, 200);
    // Byte 4 holds the RIFF size; the data chunk's size follows its four-letter name.
    putInt (streamed, 4, 0xffffffffu, false);
    putInt (streamed, (size_t) dataChunk + 4, 0xffffffffu, false);
    file ("streamed.wav").replaceWithData (streamed.getData(), streamed.getSize());

    for (const auto& [name, note] : { std::pair { "doubled.aiff", "is cut short: 48000 of the 96000 samples its header promises are missing" },
                                      { "streamed.wav", "was written as a stream, so its header gives no length; rendering the 1.00 s it holds" } })
    {
        SCOPED_TRACE (name);
        const auto result = run ({ name, "out.wav", "--mix", "0" });
        ASSERT_EQ (result.exitCode, 0) << result.err;
        EXPECT_TRUE (result.err.contains (note)) << result.err;
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;

        const auto output = readAll (*corvane::test::openAudioFile (file ("out.wav")));
        // Both outputs have the length of the audio really held, not of what the header claims.
        ASSERT_EQ (output.getNumSamples(), numSamples + tailSamples);

        // Compared with the generated noise, which the 16-bit file rounded, hence the allowance of
        // one 16-bit step.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                ASSERT_NEAR (output.getSample (channel, i), audio.getSample (channel, i), 1.0f / 32768.0f) << "sample " << i;
    }
}

TEST_F (FileSafety, WritesAnOutputWhoseNameIsAsLongAsAFileNameMayBe)
{
    writeTone ("tone.wav");
    // 251 letters and the extension make 255, the usual limit for a name. A partial file that put
    // its dot, marker and six characters around the full name would need 279, so its name has to
    // be shorter than that pattern.
    const auto longest = juce::String::repeatedString ("n", 255 - 4) + ".wav";
    const auto result = run ({ "tone.wav", longest });

    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (fileNames(), juce::StringArray (longest, juce::String ("tone.wav")));
}

TEST_F (FileSafety, SaysTheDiskIsFullAndLeavesNothingBehind)
{
    const auto disk = file ("small-disk");
    disk.createDirectory();

    if (mount ("tmpfs", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";

    // Unmounts on every way out of the test, a failed assertion included. It is a local of the
    // test body, so it goes before the fixture clears away the folder that holds the mount.
    const struct Unmount
    {
        ~Unmount() { umount (path.toRawUTF8()); }
        juce::String path;
    } unmount { disk.getFullPathName() };

    // One second of 16-bit stereo is 192000 bytes, three times what the disk holds. Being noise,
    // it does not fit as FLAC either.
    corvane::test::writeAudioFile (file ("in.wav"), corvane::test::noise (2, (int) rate), rate, 16);

    for (const auto* output : { "small-disk/out.wav", "small-disk/out.flac" })
    {
        SCOPED_TRACE (output);
        const auto result = run ({ "in.wav", output });

        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.err.contains ("the disk is full")) << result.err;
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;
        EXPECT_EQ (disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0); // the partial file too
    }

    // A plot that fails leaves no output either.
    const auto result = run ({ "in.wav", "out.wav", "--plot", "small-disk/plot.png" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.err.contains ("the disk is full")) << result.err;
    // This output lies outside the small disk and had room, so it is missing only because the plot
    // failed.
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (disk.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST_F (FileSafety, FloatWavsCarryTheFormatExtensionAndFactChunkThatNonPcmNeeds)
{
    writeTone ("float.wav", 2, rate, 32);
    writeTone ("pcm.wav", 2, rate, 24);

    for (const auto* name : { "float", "pcm" })
    {
        SCOPED_TRACE (name);
        ASSERT_EQ (run ({ juce::String (name) + ".wav", "out.wav" }).exitCode, 0);
        const auto bytes = contents (file ("out.wav"));
        juce::MemoryInputStream in (bytes, false);
        // Past RIFF, the size and WAVE, to the first chunk.
        in.setPosition (12);

        std::map<juce::String, std::pair<juce::int64, juce::uint32>> chunks; // position and size of each
        juce::StringArray order;

        while (in.getNumBytesRemaining() >= 8)
        {
            // One byte more than a chunk's name, zeroed, so that the four letters read into it end
            // as a string.
            char id[5] = {};
            in.read (id, 4);
            const auto size = (juce::uint32) in.readInt();
            chunks[id] = { in.getPosition(), size };
            order.add (id);
            // Chunks start at even positions: after an odd size comes a pad byte that the size
            // does not count. 5 bytes of data move on by 6.
            in.setPosition (in.getPosition() + size + (size & 1));
        }

        const auto readAt = [&bytes] (juce::int64 position) { return juce::ByteOrder::littleEndianShort (juce::addBytesToPointer (bytes.getData(), position)); };
        const auto frames = corvane::test::openAudioFile (file ("out.wav"))->lengthInSamples;

        if (juce::String (name) == "float")
        {
            EXPECT_EQ (order.indexOf ("fmt "), 0);
            // Above 0 means both present and after the format chunk, since indexOf gives -1 for a
            // chunk that is missing.
            EXPECT_GT (order.indexOf ("fact"), 0);
            EXPECT_LT (order.indexOf ("fact"), order.indexOf ("data"));
            // The plain 16 bytes, 2 for the extension's size and the 22 of the extension itself.
            // The format code proper sits in it at byte 24, after the valid bits and the channel
            // mask.
            EXPECT_EQ (chunks["fmt "].second, 40u);
            EXPECT_EQ (readAt (chunks["fmt "].first), 0xfffe); // extensible
            EXPECT_EQ (readAt (chunks["fmt "].first + 16), 22); // the extension's size
            EXPECT_EQ (readAt (chunks["fmt "].first + 24), 3); // IEEE floating point
            EXPECT_EQ (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (bytes.getData(), chunks["fact"].first)), (juce::uint32) frames);
        }
        else
        {
            EXPECT_EQ (order.indexOf ("fmt "), 0);
            EXPECT_FALSE (order.contains ("fact"));
            EXPECT_EQ (chunks["fmt "].second, 16u);
            EXPECT_EQ (readAt (chunks["fmt "].first), 1); // PCM
        }

        // Bytes per stereo frame: 2 * 4 for 32-bit floating point, 2 * 3 for 24-bit integers.
        EXPECT_EQ (chunks["data"].second, (juce::uint32) frames * (juce::String (name) == "float" ? 8u : 6u));
    }
}
} // namespace
