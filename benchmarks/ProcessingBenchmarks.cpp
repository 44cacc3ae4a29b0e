// Speed of the block processing chain and of its parts, stereo at 48 kHz in 512-sample blocks.
//
// Counters: realtime_factor is seconds of audio processed per CPU second of the thread;
// ns_per_stereo_sample is the CPU time per sample frame (one sample of every channel of the
// buffer). Each iteration copies one block of a prepared music-like signal into the buffer and
// processes it.

#include "CorvaneCompactProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <ctime>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int signalLength = 48000;
constexpr int settlingBlocks = 200;

/** One second of a signal with a chord, a bass line and a little noise, handed out block by block. */
class TestSignal
{
public:
    explicit TestSignal (int numChannels)
        : samples (numChannels, signalLength)
    {
        juce::Random random (17);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* data = samples.getWritePointer (c);

            for (int i = 0; i < signalLength; ++i)
            {
                const double t = i / sampleRate;
                const double chord = std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                     + 0.6 * std::sin (juce::MathConstants<double>::twoPi * (277.2 + c) * t)
                                     + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 329.6 * t);
                const double bass = std::sin (juce::MathConstants<double>::twoPi * 55.0 * t) * (0.5 + 0.5 * std::sin (6.0 * t));
                data[i] = (float) (0.2 * chord + 0.3 * bass + 0.02 * (random.nextDouble() - 0.5));
            }
        }
    }

    /** Copies the next block of the signal into the buffer. */
    void fill (juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom (c, 0, samples, c, position, buffer.getNumSamples());

        position = (position + buffer.getNumSamples()) % (signalLength - blockSize);
    }

private:
    juce::AudioBuffer<float> samples;
    int position = 0;
};

/** CPU time of the calling thread, the clock that the benchmark library reports as CPU time. */
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

/** Reports the CPU time that the timed loop took as rates of audio. */
void reportRates (benchmark::State& state, double cpuSeconds)
{
    const double frames = (double) state.iterations() * blockSize;
    state.counters["realtime_factor"] = frames / sampleRate / cpuSeconds;
    state.counters["ns_per_stereo_sample"] = 1.0e9 * cpuSeconds / frames;
}

void setParameter (CorvaneAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct Settings
{
    float detune, warmth, mix;
};

constexpr Settings defaults { 1.0f, 0.0f, 100.0f };
constexpr Settings colouredSettings { 5.0f, 100.0f, 50.0f };

void runChain (benchmark::State& state, Settings settings, int numChannels, bool automateWarmth)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    setParameter (*processor, "detune", settings.detune);
    setParameter (*processor, "warmth", settings.warmth);
    setParameter (*processor, "mix", settings.mix);
    processor->prepareToPlay (sampleRate, blockSize);

    TestSignal signal (numChannels);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < settlingBlocks; ++i)
    {
        signal.fill (buffer);
        processor->processBlock (buffer, midi);
    }

    bool high = false;
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        // A new warmth target every block keeps its 30 ms ramp running all the time.
        if (automateWarmth)
            setParameter (*processor, "warmth", (high = ! high) ? 70.0f : 30.0f);

        signal.fill (buffer);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}

void ChainAtDefaults (benchmark::State& state) { runChain (state, defaults, 2, false); }
void ChainDetune5Warmth100Mix50 (benchmark::State& state) { runChain (state, colouredSettings, 2, false); }
void ChainDetune5Mix50WarmthAutomated (benchmark::State& state) { runChain (state, colouredSettings, 2, true); }
void ChainDetune5Warmth100Mix50Mono (benchmark::State& state) { runChain (state, colouredSettings, 1, false); }

void DetuneEngineAlone (benchmark::State& state)
{
    auto engine = std::make_unique<CorvaneDetuneEngine>();
    const float cents = CorvaneDetuneEngine::centsForIndex (4.0f);
    const float downRatio = std::exp2 (-cents / 1200.0f);
    const float upRatio = std::exp2 (cents / 1200.0f);

    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        signal.fill (buffer);
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);

        for (int i = 0; i < blockSize; ++i)
        {
            engine->pushInput (left[i], right[i]);
            left[i] = engine->shiftedSample (0, downRatio);
            right[i] = engine->shiftedSample (1, upRatio);
            engine->advance();
        }

        benchmark::DoNotOptimize (left);
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}

void WarmthStageAlone (benchmark::State& state)
{
    WarmthProcessor stage;
    stage.prepare (sampleRate, blockSize);

    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int i = 0; i < settlingBlocks; ++i)
    {
        signal.fill (buffer);
        stage.process (buffer, 100.0f);
    }

    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        signal.fill (buffer);
        stage.process (buffer, 100.0f);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}

void OversamplerUpAndDownAlone (benchmark::State& state)
{
    juce::dsp::Oversampling<float> oversampler (2);
    corvane::addHalfBandStages (oversampler);
    oversampler.setUsingIntegerLatency (true);
    oversampler.initProcessing (blockSize);

    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        signal.fill (buffer);
        juce::dsp::AudioBlock<float> block (buffer);
        auto upsampled = oversampler.processSamplesUp (block);
        benchmark::DoNotOptimize (upsampled.getChannelPointer (0));
        oversampler.processSamplesDown (block);
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}

void OwnOversamplerUpAndDownAlone (benchmark::State& state)
{
    corvane::FourTimesOversampler oversampler;
    oversampler.prepare (blockSize);

    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        signal.fill (buffer);

        oversampler.processSamplesUp (buffer.getArrayOfReadPointers(), 2, blockSize);
        benchmark::DoNotOptimize (oversampler.getUpsampled (0));
        oversampler.processSamplesDown (buffer.getArrayOfWritePointers(), 2, blockSize);

        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}
} // namespace

BENCHMARK (ChainAtDefaults);
BENCHMARK (ChainDetune5Warmth100Mix50);
BENCHMARK (ChainDetune5Mix50WarmthAutomated);
BENCHMARK (ChainDetune5Warmth100Mix50Mono);
BENCHMARK (DetuneEngineAlone);
BENCHMARK (WarmthStageAlone);
BENCHMARK (OversamplerUpAndDownAlone);
BENCHMARK (OwnOversamplerUpAndDownAlone);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
