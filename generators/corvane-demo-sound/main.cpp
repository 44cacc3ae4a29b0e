// Writes the project's demo sound, a chord and a plucked phrase, as a stereo 48 kHz WAV file.
// Usage: corvane-demo-sound OUTPUT.wav

#include "AudioFiles.h"
#include "DemoSound.h"

#include <iostream>

// Exits with 2 for a wrong argument count or an output name without a known format, both found
// before the writer is created, and with 1 when creating, writing or committing the file fails.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "Usage: corvane-demo-sound OUTPUT.wav\n";
        return 2;
    }

    constexpr double sampleRate = 48000.0;
    // An absolute argument is used as it is; a relative one is resolved against the working
    // directory.
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto sound = corvane::demo::makeDemoSound (sampleRate);
    const auto format = corvane::render::AudioFileFormats::formatForOutput (target);

    if (! format.has_value())
    {
        std::cerr << "corvane-demo-sound: the output's name must end in " << corvane::render::AudioFileFormats::outputExtensions() << "\n";
        return 2;
    }

    auto created = corvane::render::AtomicAudioFileWriter::create (target, *format, sampleRate, sound.getNumChannels(), 24, sound.getNumSamples());

    if (auto* error = std::get_if<corvane::render::FileError> (&created))
    {
        std::cerr << "corvane-demo-sound: " << error->message << "\n";
        return 1;
    }

    // The error case has returned above, so the variant holds the writer here. It stays owned by
    // created, which must outlive this reference.
    auto& writer = *std::get<std::unique_ptr<corvane::render::AtomicAudioFileWriter>> (created);
    // An empty result means success; commit() runs only once the write has succeeded.
    const auto error = writer.write (sound, 0, sound.getNumSamples()) ? writer.commit()
                                                                      : corvane::render::FileError { "cannot write " + target.getFullPathName() };

    if (error.has_value())
    {
        std::cerr << "corvane-demo-sound: " << error->message << "\n";
        return 1;
    }

    return 0;
}
