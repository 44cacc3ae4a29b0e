/*
 * Gives each test a folder of its own, helpers that write and read audio files there, and a call
 * that runs the command with both output streams captured. The command gets that same folder as
 * its base, so a test can hand one bare file name to a helper and then to the command. The folder
 * and its files go when the fixture object is destroyed.
 */
#pragma once

#include "AudioFixtures.h"
#include "RenderCommand.h"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane::test
{
/** Runs corvane-render in this process on files in a temporary folder. */
class RenderCommandFixture : public testing::Test
{
protected:
    // TemporaryFile only picks an unused name, so the folder must be made before anything is
    // written into it.
    void SetUp() override { folder.getFile().createDirectory(); }

    struct Run
    {
        int exitCode;
        juce::String out, err;
    };

    Run run (const juce::StringArray& arguments) const
    {
        std::ostringstream out, err;
        const auto exitCode = corvane::render::runRenderCommand (arguments, folder.getFile(), { out, err, false });
        return { exitCode, out.str(), err.str() };
    }

    juce::File file (const juce::String& name) const { return folder.getFile().getChildFile (name); }

    juce::File writeTone (const juce::String& name, int channels = 2, double rate = 48000.0, int bits = 24) const
    {
        writeAudioFile (file (name), sine (channels, rate, 0.25, 1000.0), rate, bits);
        return file (name);
    }

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, int bits = 32) const
    {
        writeAudioFile (file (name), audio, 48000.0, bits);
        return file (name);
    }

    // A file that cannot be opened yields a buffer of 0 channels and 0 samples, so check the sizes
    // before indexing.
    juce::AudioBuffer<float> read (const juce::String& name) const
    {
        const auto reader = openAudioFile (file (name));
        juce::AudioBuffer<float> audio;

        if (reader != nullptr)
        {
            audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        }

        return audio;
    }

    // A length mismatch fails the test without ending it; the part that both buffers share is
    // still compared.
    static float largestDifference (const juce::AudioBuffer<float>& a, int aChannel, const juce::AudioBuffer<float>& b, int bChannel)
    {
        EXPECT_EQ (a.getNumSamples(), b.getNumSamples());
        float largest = 0.0f;

        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (aChannel, i) - b.getSample (bChannel, i)));

        return largest;
    }

    // Folders are listed too, and the sort makes two listings comparable whatever order the file
    // system gives.
    juce::StringArray fileNames() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder.getFile(), true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder.getFile()));

        names.sort (false);
        return names;
    }

    juce::TemporaryFile folder;
};
} // namespace corvane::test
