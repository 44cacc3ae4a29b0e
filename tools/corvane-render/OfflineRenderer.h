#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::render
{
/** Runs a whole input through a plug-in, block by block, as a host does when it bounces a track
    offline: the plug-in is prepared for the input's rate and channel count, fed the input and then
    silence for its latency and tail, and its output is handed on with the latency removed unless
    the raw delay is asked for. */
class OfflineRenderer
{
public:
    struct Settings
    {
        int blockSize = 512;
        bool compensateLatency = true;
        bool monoAsStereo = false; // a mono input feeds both channels of a stereo plug-in
    };

    /** Receives each rendered block: numSamples samples from startSample of the buffer. Returns false to stop. */
    using OutputConsumer = std::function<bool (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)>;

    /** Told the share of the work done so far, from 0 to 1. */
    using ProgressListener = std::function<void (double fractionDone)>;

    /** Told, before each block is processed, the position in the input's timeline of the input
        that its first output sample carries: its own position less the plug-in's latency, so that
        settings made there change the output where they change the input it carries. */
    using BlockStartListener = std::function<void (juce::int64 position)>;

    struct Result
    {
        bool completed = false;
        int latencySamples = 0;
        juce::int64 outputLength = 0;
        juce::int64 unusableInputSamples = 0; // NaN, infinite or huge: the plug-in takes them as silence
        juce::String error;
    };

    OfflineRenderer (juce::AudioProcessor& plugin, Settings settings);

    Result render (juce::AudioFormatReader& input, const OutputConsumer& consumer, const ProgressListener& progress = {},
                   const BlockStartListener& beforeEachBlock = {});

    /** How many frames the output of this input has at most: the input, the plug-in's tail and its latency. */
    juce::int64 framesFor (const juce::AudioFormatReader& input) const;

    /** The number of channels that the output of this input has. */
    int outputChannelsFor (const juce::AudioFormatReader& input) const;

private:
    bool prepareFor (const juce::AudioFormatReader& input, juce::String& error);

    juce::AudioProcessor& plugin;
    Settings settings;
};
} // namespace corvane::render
