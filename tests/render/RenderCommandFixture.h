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
