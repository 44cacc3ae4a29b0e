#include "OfflineRenderer.h"

#include "MessageThread.h"

#include "dsp/UnusableSamples.h"

namespace corvane::render
{
OfflineRenderer::OfflineRenderer (juce::AudioProcessor& pluginIn, Settings settingsIn)
    : plugin (pluginIn), settings (settingsIn)
{
}

int OfflineRenderer::outputChannelsFor (const juce::AudioFormatReader& input) const
{
    return input.numChannels == 1 && ! settings.monoAsStereo ? 1 : 2;
}

juce::int64 OfflineRenderer::framesFor (const juce::AudioFormatReader& input) const
{
    return input.lengthInSamples + plugin.getLatencySamples() + (juce::int64) std::ceil (plugin.getTailLengthSeconds() * input.sampleRate);
}

bool OfflineRenderer::prepareFor (const juce::AudioFormatReader& input, juce::String& error)
{
    const auto channels = outputChannelsFor (input) == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);

    if (! plugin.setBusesLayout (layout))
    {
        error = "the plug-in does not accept " + channels.getDescription().toLowerCase() + " audio";
        return false;
    }

    plugin.setNonRealtime (true);
    plugin.prepareToPlay (input.sampleRate, settings.blockSize);
    return true;
}

namespace
{
/** The transport of an offline bounce: playing, at the position of the block under way. While a
    hosted VST3 plug-in is told that it plays, parameter values reach it only with the blocks,
    never from its edit controller on the message thread in between. */
class BouncePlayHead final : public juce::AudioPlayHead
{
public:
    explicit BouncePlayHead (double sampleRateIn) : sampleRate (sampleRateIn) {}

    void setPosition (juce::int64 samples) { position = samples; }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        return info;
    }

private:
    const double sampleRate;
    juce::int64 position = 0;
};
} // namespace

OfflineRenderer::Result OfflineRenderer::render (juce::AudioFormatReader& input,
                                                 const OutputConsumer& consumer,
                                                 const ProgressListener& progress,
                                                 const BlockStartListener& beforeEachBlock)
{
    Result result;
    BouncePlayHead playHead (input.sampleRate);
    plugin.setPlayHead (&playHead);

    // A hosted VST3 plug-in is set up and released on the message thread, whichever thread renders.
    // The parameters set before the render reach it with its next block: one block of silence takes
    // them there, and preparing again clears what that block and any earlier render left (audio,
    // gains on their way, the detune's glide), so that every render starts as a fresh instance does.
    const auto numChannels = outputChannelsFor (input);
    juce::AudioBuffer<float> block (numChannels, settings.blockSize);
    juce::MidiBuffer midi;
    auto prepared = false;
    callOnMessageThread ([&] { prepared = prepareFor (input, result.error); });

    if (prepared)
    {
        block.clear();
        plugin.processBlock (block, midi);
        callOnMessageThread ([&] { plugin.releaseResources(); prepared = prepareFor (input, result.error); });
    }

    if (! prepared)
    {
        plugin.setPlayHead (nullptr);
        return result;
    }

    result.latencySamples = plugin.getLatencySamples();
    const auto tailSamples = (juce::int64) std::ceil (plugin.getTailLengthSeconds() * input.sampleRate);
    const auto skippedSamples = settings.compensateLatency ? (juce::int64) result.latencySamples : 0;
    const auto totalSamples = input.lengthInSamples + result.latencySamples + tailSamples;

    for (juce::int64 position = 0; position < totalSamples; position += settings.blockSize)
    {
        const auto numSamples = (int) std::min ((juce::int64) settings.blockSize, totalSamples - position);
        block.setSize (numChannels, numSamples, false, false, true);
        block.clear();

        if (position < input.lengthInSamples)
        {
            const auto numInputSamples = (int) std::min ((juce::int64) numSamples, input.lengthInSamples - position);

            if (! input.read (&block, 0, numInputSamples, position, true, true))
            {
                result.error = "reading the input failed";
                break;
            }

            for (int c = 0; c < (int) input.numChannels; ++c)
                result.unusableInputSamples += std::count_if (block.getReadPointer (c), block.getReadPointer (c) + numInputSamples,
                                                              [] (float sample) { return ! corvane::isUsableSample (sample); });
        }

        // What a block sets reaches its output, which carries the input from the latency earlier.
        if (beforeEachBlock)
            beforeEachBlock (position - result.latencySamples);

        playHead.setPosition (position);
        midi.clear();
        plugin.processBlock (block, midi);

        const auto firstKept = (int) juce::jlimit ((juce::int64) 0, (juce::int64) numSamples, skippedSamples - position);

        if (firstKept < numSamples)
        {
            if (! consumer (block, firstKept, numSamples - firstKept))
            {
                result.error = "writing the output failed";
                break;
            }

            result.outputLength += numSamples - firstKept;
        }

        if (progress)
            progress ((double) (position + numSamples) / (double) totalSamples);
    }

    callOnMessageThread ([this] { plugin.releaseResources(); });
    plugin.setPlayHead (nullptr);
    result.completed = result.error.isEmpty();
    return result;
}
} // namespace corvane::render
