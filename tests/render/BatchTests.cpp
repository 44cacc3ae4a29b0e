// corvane-render --out-dir: many inputs rendered into one folder, several at a time.

#include "RenderCommandFixture.h"

namespace
{
// Checks that a batch render gives the same files as rendering each input alone, and that it
// refuses output folders or options that would destroy an input or make two outputs collide. The
// first test makes single renders as references, then repeats them as a batch with one job and
// with three and compares the bytes. The second sets up files and symbolic links that reach one
// file by several paths, and expects each refusal before an output folder is made.
class Batch : public corvane::test::RenderCommandFixture
{
};

TEST_F (Batch, RendersEachInputIntoTheFolderAsASingleRenderWouldAndGoesOnPastAFailure)
{
    write ("stereo.wav", corvane::test::noise (2, 30000));
    write ("mono.wav", corvane::test::sine (1, 48000.0, 0.5, 440.0));
    write ("short.wav", corvane::test::sine (2, 48000.0, 0.7, 300.0, 0.4f), 16);
    write ("long.wav", corvane::test::sine (2, 48000.0, 2.0, 330.0, 0.4f), 16);
    // Listed second, with three good inputs after it, so a batch that stopped at the failure would
    // miss the count of 4 of 5.
    file ("broken.wav").replaceWithText ("not audio");
    const juce::StringArray inputs { "stereo.wav", "broken.wav", "mono.wav", "short.wav", "long.wav" };

    // Each file starts from the state a single render starts from, whatever the file before it
    // left in the plug-in: automated parameters, gains and the detune glide as much as audio.
    const juce::StringArray settings[] = {
        { "--detune", "5", "--automate", "warmth=0:0,0.5:80" },
        { "--automate", "detune=0:1,1:5" },
        { "--automate", "output=0:-12,0.4:6", "--mix", "30" },
        { "--preset", "wide-pad" },
    };

    for (const auto& setting : settings)
    {
        for (const auto* name : { "stereo.wav", "mono.wav", "short.wav", "long.wav" })
        {
            auto arguments = setting;
            arguments.addArray ({ name, juce::String ("single-") + name });
            ASSERT_EQ (run (arguments).exitCode, 0) << name;
        }

        for (const auto* jobs : { "1", "3" })
        {
            SCOPED_TRACE (setting.joinIntoString (" ") + ", --jobs " + jobs);
            // Clears the previous pass's results, which could otherwise stand in for files that
            // this batch failed to write.
            file ("out").deleteRecursively();
            auto arguments = setting;
            arguments.addArray ({ "--jobs", jobs, "--out-dir", "out" });
            arguments.addArray (inputs);
            const auto batch = run (arguments);

            // One failed input makes the exit code 1 even though the other four are rendered.
            EXPECT_EQ (batch.exitCode, 1);
            EXPECT_TRUE (batch.out.endsWith ("rendered 4 of 5 files into '" + file ("out").getFullPathName() + "', 1 failed\n")) << batch.out;
            EXPECT_TRUE (batch.err.contains ("broken.wav': not an audio file that libsndfile reads")) << batch.err;
            EXPECT_FALSE (file ("out/broken.wav").exists());

            for (const auto* name : { "stereo.wav", "mono.wav", "short.wav", "long.wav" })
                EXPECT_TRUE (file (juce::String ("out/") + name).hasIdenticalContentTo (file (juce::String ("single-") + name))) << name;
        }
    }
}

TEST_F (Batch, RefusesOutputsThatWouldReplaceAnInputOrEachOther)
{
    write ("a.wav", corvane::test::noise (2, 4800));
    file ("sub").createDirectory();
    write ("sub/a.wav", corvane::test::noise (2, 4800));
    // JUCE creates the link at the path given as the argument, pointing to the file it is called
    // on: sub/b.wav leads to a.wav, and same leads to the test folder itself.
    file ("a.wav").createSymbolicLink (file ("sub/b.wav"), true);
    folder.getFile().createSymbolicLink (file ("same"), true);
    write ("b.wav", corvane::test::noise (2, 4800));
    file ("linked").createDirectory();
    file ("sub/b.wav").createSymbolicLink (file ("linked/a.wav"), true); // a link into the output folder, under another name

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        juce::String message;
    };

    // Exit code 2 goes with mistakes visible in the arguments alone, 1 with conflicts found on the
    // disk. The a.flac and a.ogg inputs are never created: their names suffice, as each would
    // render into a.wav. With linked/a.wav and b.wav, the output sub/b.wav would replace the very
    // link that linked/a.wav reads through, though neither input lies in sub.
    const Case cases[] = {
        { { "--out-dir", ".", "a.wav" }, 1, "it holds the input" },
        { { "--out-dir", "same", "a.wav" }, 1, "it holds the input" },
        { { "--out-dir", "sub", "a.wav", "sub/b.wav" }, 1, "it holds the input" },
        { { "--out-dir", "out", "a.wav", "sub/a.wav" }, 2, "two inputs would render into 'a.wav'" },
        { { "--out-dir", "out", "a.wav", "a.flac", "sub/a.ogg" }, 2, "two inputs would render into 'a.wav'" },
        { { "--out-dir", "sub", "linked/a.wav", "b.wav" }, 1, "is '" + file ("sub/b.wav").getFullPathName() + "', which the render of" },
        { { "--out-dir", "a.wav", "sub/a.wav" }, 1, "it is a file" },
        { { "--out-dir", "out", "--plot", "p.png", "a.wav" }, 2, "--plot draws one render" },
        { { "--jobs", "2", "a.wav" }, 2, "--jobs is for a batch" },
        { { "--out-dir", "out", "--jobs", "0", "a.wav" }, 2, "--jobs must be a whole number from 1" },
        { { "--out-dir", "out", "--warmth", "150", "a.wav", "sub/b.wav" }, 2, "--warmth 150 is out of range" },
        { { "--out-dir", "out", "--automate", "mix=0:10,1:101", "a.wav", "sub/b.wav" }, 2, "--automate mix 101 is out of range" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto result = run (c.arguments);

        EXPECT_EQ (result.exitCode, c.exitCode);
        EXPECT_TRUE (result.err.contains (c.message)) << result.err;
        // The only newline is the last character, so the refusal is a single line, even where a
        // bad setting would apply to two inputs.
        EXPECT_EQ (result.err.indexOfChar ('\n'), result.err.length() - 1) << result.err;
        EXPECT_FALSE (file ("out").exists());
        EXPECT_EQ (corvane::test::openAudioFile (file ("a.wav"))->lengthInSamples, 4800);
    }
}
} // namespace
