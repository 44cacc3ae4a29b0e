// Speed of the block processing chain and of its parts, stereo at 48 kHz in 512-sample blocks
// unless a benchmark's name says otherwise.
//
// Counters: realtime_factor is seconds of audio processed per CPU second of the thread;
// ns_per_stereo_sample is the CPU time per sample frame (one sample of every channel of the
// buffer). Each iteration copies one block of a prepared music-like signal into the buffer and
// processes it.

#include "CorvaneCompactProcessor.h"
#include "Lv2TestHost.h"
#include "dsp/UnusableSamples.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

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
void reportRates (benchmark::State& state, double cpuSeconds, double rate = sampleRate, int size = blockSize)
{
    const double frames = (double) state.iterations() * size;
    state.counters["realtime_factor"] = frames / rate / cpuSeconds;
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
constexpr Settings detuneOnly { 5.0f, 0.0f, 100.0f };

/** The sample rate and the block size a chain runs at. */
struct Setup
{
    double rate;
    int blockSize;
};

constexpr Setup usual { sampleRate, blockSize };

/** What changes every block: nothing, the warmth target, or the detune target. */
enum class Automated
{
    nothing,
    warmth,
    detune
};

void runChain (benchmark::State& state, Settings settings, int numChannels, Automated automated, Setup setup = usual)
{
    auto processor = std::make_unique<CorvaneAudioProcessor>();
    setParameter (*processor, "detune", settings.detune);
    setParameter (*processor, "warmth", settings.warmth);
    setParameter (*processor, "mix", settings.mix);
    processor->prepareToPlay (setup.rate, setup.blockSize);

    TestSignal signal (numChannels);
    juce::AudioBuffer<float> buffer (numChannels, setup.blockSize);
    juce::MidiBuffer midi;

    // As much audio as 200 blocks of 512 samples at 48 kHz, whatever the block size and rate.
    const int settling = (int) (settlingBlocks * blockSize / sampleRate * setup.rate / setup.blockSize);

    for (int i = 0; i < settling; ++i)
    {
        signal.fill (buffer);
        processor->processBlock (buffer, midi);
    }

    bool high = false;
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        // A new warmth target every block keeps its 30 ms ramp running all the time; a new detune
        // target every block, its glide.
        if (automated == Automated::warmth)
            setParameter (*processor, "warmth", (high = ! high) ? 70.0f : 30.0f);
        else if (automated == Automated::detune)
            setParameter (*processor, "detune", (high = ! high) ? 5.0f : 4.0f);

        signal.fill (buffer);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start, setup.rate, setup.blockSize);
}

void ChainAtDefaults (benchmark::State& state) { runChain (state, defaults, 2, Automated::nothing); }
void ChainAtDefaultsIn16SampleBlocks (benchmark::State& state) { runChain (state, defaults, 2, Automated::nothing, { sampleRate, 16 }); }
void ChainAtDefaultsIn64SampleBlocks (benchmark::State& state) { runChain (state, defaults, 2, Automated::nothing, { sampleRate, 64 }); }
void ChainDetune5Warmth100Mix50 (benchmark::State& state) { runChain (state, colouredSettings, 2, Automated::nothing); }
void ChainDetune5Warmth100Mix50In16SampleBlocks (benchmark::State& state) { runChain (state, colouredSettings, 2, Automated::nothing, { sampleRate, 16 }); }
void ChainDetune5Warmth100Mix50In64SampleBlocks (benchmark::State& state) { runChain (state, colouredSettings, 2, Automated::nothing, { sampleRate, 64 }); }
void ChainDetune5Mix50WarmthAutomated (benchmark::State& state) { runChain (state, colouredSettings, 2, Automated::warmth); }
void ChainWarmth100Mix50DetuneGliding (benchmark::State& state) { runChain (state, colouredSettings, 2, Automated::detune); }
void ChainDetune5Warmth0Mix100 (benchmark::State& state) { runChain (state, detuneOnly, 2, Automated::nothing); }
void ChainDetune5Warmth0Mix100At96kHz (benchmark::State& state) { runChain (state, detuneOnly, 2, Automated::nothing, { 96000.0, blockSize }); }
void ChainDetune5Warmth0Mix100At192kHz (benchmark::State& state) { runChain (state, detuneOnly, 2, Automated::nothing, { 192000.0, blockSize }); }
void ChainDetune5Warmth100Mix50Mono (benchmark::State& state) { runChain (state, colouredSettings, 1, Automated::nothing); }

/** A plug-in's LV2 bundle through the same small host on lilv, stereo in 512-sample blocks at
    48 kHz, with the given control port values. */
void runThroughLv2 (benchmark::State& state, const std::string& bundle, const std::string& uri, const corvane::test::PortValues& ports)
{
    static_assert (corvane::test::Lv2TestHost::blockSize == blockSize && juce::exactlyEqual (corvane::test::Lv2TestHost::sampleRate, sampleRate));
    corvane::test::Lv2TestHost host (bundle, corvane::test::HostFeatures::realtime, corvane::test::PortConnection::atOnce, uri);

    if (host.instance() == nullptr)
    {
        state.SkipWithError ("the plug-in did not load");
        return;
    }

    for (const auto& [symbol, value] : ports)
        host.setPort (symbol, value);

    lilv_instance_activate (host.instance());
    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);

    const auto runNext = [&]
    {
        signal.fill (buffer);

        for (int c = 0; c < 2; ++c)
            std::copy (buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize, host.audioInput ((size_t) c).data());

        host.runInPlace();
    };

    for (int i = 0; i < settlingBlocks; ++i)
        runNext();

    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        runNext();
        benchmark::DoNotOptimize (host.audioOutput (0).data());
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
    lilv_instance_deactivate (host.instance());
}

void ChainDetune5Warmth0Mix100ThroughLv2 (benchmark::State& state)
{
    runThroughLv2 (state, CORVANE_LV2_BUNDLE, CORVANE_LV2_URI, { { "detune", detuneOnly.detune }, { "warmth", detuneOnly.warmth }, { "mix", detuneOnly.mix } });
}

/** mda Detune at its defaults, where Debian's mda-lv2 is installed. */
void MdaDetuneThroughLv2 (benchmark::State& state) { runThroughLv2 (state, CORVANE_MDA_LV2_BUNDLE, "http://drobilla.net/plugins/mda/Detune", {}); }

void DetuneEngineAlone (benchmark::State& state)
{
    auto engine = std::make_unique<CorvaneDetuneEngine>();
    const float cents = CorvaneDetuneEngine::centsForIndex (4.0f);
    const float ratios[] { std::exp2 (-cents / 1200.0f), std::exp2 (cents / 1200.0f) };

    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        signal.fill (buffer);

        for (int i = 0; i < blockSize; i += CorvaneDetuneEngine::chunkLength)
        {
            float* chunk[] { buffer.getWritePointer (0) + i, buffer.getWritePointer (1) + i };
            engine->shiftChunk (chunk, ratios, 2, std::min (CorvaneDetuneEngine::chunkLength, blockSize - i));
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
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

void runOwnOversampler (benchmark::State& state, int numChannels)
{
    corvane::FourTimesOversampler oversampler;

    TestSignal signal (numChannels);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        signal.fill (buffer);

        oversampler.process (buffer.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(), numChannels, blockSize, [] (int, corvane::FourLanes& first, int, corvane::FourLanes& second)
        {
            benchmark::DoNotOptimize (first);
            benchmark::DoNotOptimize (second);
        });

        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}

void OwnOversamplerUpAndDownAlone (benchmark::State& state) { runOwnOversampler (state, 2); }
void OwnOversamplerUpAndDownAloneMono (benchmark::State& state) { runOwnOversampler (state, 1); }

/** The chain's check of its input, which zeroes NaN, infinities and huge samples, on a music block
    (nothing to zero), as the chain runs it on each channel of every block. */
void InputCheckAlone (benchmark::State& state)
{
    TestSignal signal (2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    signal.fill (buffer);
    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            corvane::zeroUnusableSamples (buffer.getWritePointer (c), blockSize);

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportRates (state, threadCpuSeconds() - start);
}

constexpr int manyInstances = 64;

/** The settled full-settings chain in many instances at once, as in a large session; the
    counters are per instance. */
void ChainDetune5Warmth100Mix50In64Instances (benchmark::State& state)
{
    std::vector<std::unique_ptr<CorvaneAudioProcessor>> processors;
    std::vector<juce::AudioBuffer<float>> buffers;
    juce::MidiBuffer midi;
    TestSignal signal (2);

    for (int k = 0; k < manyInstances; ++k)
    {
        processors.push_back (std::make_unique<CorvaneAudioProcessor>());
        setParameter (*processors.back(), "detune", colouredSettings.detune);
        setParameter (*processors.back(), "warmth", colouredSettings.warmth);
        setParameter (*processors.back(), "mix", colouredSettings.mix);
        processors.back()->prepareToPlay (sampleRate, blockSize);
        buffers.emplace_back (2, blockSize);
    }

    const auto processAll = [&]
    {
        for (int k = 0; k < manyInstances; ++k)
        {
            signal.fill (buffers[(size_t) k]);
            processors[(size_t) k]->processBlock (buffers[(size_t) k], midi);
        }
    };

    for (int i = 0; i < settlingBlocks; ++i)
        processAll();

    const double start = threadCpuSeconds();

    for (auto _ : state)
    {
        processAll();
        benchmark::ClobberMemory();
    }

    const double frames = (double) state.iterations() * blockSize * manyInstances;
    const double cpuSeconds = threadCpuSeconds() - start;
    state.counters["realtime_factor"] = frames / sampleRate / cpuSeconds;
    state.counters["ns_per_stereo_sample"] = 1.0e9 * cpuSeconds / frames;
}

//==============================================================================
/** Keeps the console output and, for each benchmark, the smallest ns_per_stereo_sample of its runs. */
class SummaryReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            const auto counter = run.counters.find ("ns_per_stereo_sample");

            if (run.run_type != Run::RT_Iteration || counter == run.counters.end())
                continue;

            const auto name = run.run_name.function_name;
            const auto found = fastest.find (name);
            fastest[name] = found == fastest.end() ? counter->second.value : std::min (found->second, counter->second.value);
        }
    }

    /** The smallest ns per frame of the benchmark, 0 where it did not run. */
    double nanoseconds (const std::string& name) const
    {
        const auto found = fastest.find (name);
        return found == fastest.end() ? 0.0 : found->second;
    }

private:
    std::map<std::string, double> fastest;
};

template <typename Kernel>
double nanosecondsPerCall (int calls, Kernel&& kernel)
{
    double best = 1.0e300;

    for (int repeat = 0; repeat < 5; ++repeat)
    {
        const double start = threadCpuSeconds();

        for (int i = 0; i < calls; ++i)
            kernel();

        best = std::min (best, 1.0e9 * (threadCpuSeconds() - start) / calls);
    }

    return best;
}

/** This core's best times, in ns, for one lane of a multiply-add pair, a tanh, a division and a
    cosine: many independent operations at once, four lanes at a time. */
struct PeakCosts
{
    double multiplyOrAdd, tanh, divide, cosine;
};

PeakCosts measurePeakCosts()
{
    using namespace corvane;
    constexpr int chains = 8, rounds = 4096;
    PeakCosts costs {};

    FourLanes accumulators[chains];
    for (int k = 0; k < chains; ++k)
        accumulators[k] = lanesOf (1.0f + 0.01f * (float) k);

    const FourLanes factor = lanesOf (0.9999999f), offset = lanesOf (1.0e-7f);
    costs.multiplyOrAdd = nanosecondsPerCall (rounds, [&]
    {
        for (auto& a : accumulators)
            a = a * factor + offset;
        benchmark::DoNotOptimize (accumulators);
    }) / (chains * numLanes * 2);

    const FourLanes divisor = lanesOf (1.0000001f);
    costs.divide = nanosecondsPerCall (rounds, [&]
    {
        for (auto& a : accumulators)
            a = a / divisor;
        benchmark::DoNotOptimize (accumulators);
    }) / (chains * numLanes);

    float values[256];
    for (int i = 0; i < 256; ++i)
        values[i] = -2.0f + (float) i / 64.0f;

    costs.tanh = nanosecondsPerCall (rounds / 16, [&]
    {
        for (int i = 0; i < 256; i += numLanes)
            storeLanes (values + i, lanesTanh (loadLanes (values + i)) * lanesOf (2.0f));
        benchmark::DoNotOptimize (values);
    }) / 256;

    costs.cosine = nanosecondsPerCall (rounds / 16, [&]
    {
        for (int i = 0; i < 256; i += numLanes)
            storeLanes (values + i, lanesCos (loadLanes (values + i)) * lanesOf (3.0f));
        benchmark::DoNotOptimize (values);
    }) / 256;

    return costs;
}

/** The sections of a half-band design, both cascades. */
int sectionsOf (float transitionWidth, float stopbandDecibels)
{
    const auto structure = juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDecibels);
    return structure.directPath.size() + structure.delayedPath.size() - 1;
}

/** The operations one stereo frame of the chain needs at detune 5, warmth 100 and mix 50, settled,
    counted from the code: multiplies, adds, subtractions and comparisons; tanh and division
    lanes; cosines. */
struct ChainOperations
{
    double multiplyOrAdd, tanh, divide, cosine;
};

ChainOperations countChainOperations()
{
    // Oversampler, per channel: four operations per section and step; the stage at twice the
    // rate steps twice per frame; each way down adds a sum and a halving per output sample; the
    // whole-sample delay three.
    const auto& first = corvane::halfBandDesigns[0];
    const auto& second = corvane::halfBandDesigns[1];
    const double oversampler = 4.0 * sectionsOf (first.transitionWidthUp, first.stopbandDecibelsUp)
                               + 2.0 * 4.0 * sectionsOf (second.transitionWidthUp, second.stopbandDecibelsUp)
                               + 2.0 * (4.0 * sectionsOf (second.transitionWidthDown, second.stopbandDecibelsDown) + 2.0)
                               + 4.0 * sectionsOf (first.transitionWidthDown, first.stopbandDecibelsDown) + 2.0 + 3.0;

    // Detune voice: phase step and wraps 6, Hann weights 4, two tap delays and positions 10, two
    // three-point reads 28, the weighted sum 3, and one cosine; the weights sum to 1, so no division.
    constexpr double voice = 6.0 + 4.0 + 10.0 + 28.0 + 3.0;
    // Saturator per channel: four up-sampled samples of a multiply, an add and a subtraction,
    // with a tanh and a division each. Tone filters and blend per channel: 27. Mix per channel: 4.
    constexpr double saturator = 4.0 * 3.0, filtersAndBlend = 27.0, mix = 4.0, detuneGlide = 3.0;

    return { 2.0 * (voice + oversampler + saturator + filtersAndBlend + mix) + detuneGlide,
             2.0 * 4.0, 2.0 * 4.0, 2.0 };
}

/** Heap bytes in use, in the main arena and in mapped blocks. */
size_t heapBytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void printMemoryPerInstance()
{
    const auto before = heapBytesInUse();
    std::vector<std::unique_ptr<CorvaneAudioProcessor>> processors;

    for (int k = 0; k < manyInstances; ++k)
    {
        processors.push_back (std::make_unique<CorvaneAudioProcessor>());
        processors.back()->prepareToPlay (sampleRate, blockSize);
    }

    const auto heapPerInstance = (double) (heapBytesInUse() - before) / manyInstances;
    std::printf ("memory per instance at 48 kHz, 512-sample blocks: %zu bytes in the object, %.0f bytes in total with its heap\n",
                 sizeof (CorvaneAudioProcessor), heapPerInstance);
}

constexpr int automatedBlockSize = 64, automatedRuns = 5;

/** Median, 99th and 99.9th percentile of single-block times in ns. */
struct BlockTimes
{
    double median, p99, p999;
};

BlockTimes percentiles (std::vector<double>& times)
{
    std::sort (times.begin(), times.end());
    const auto at = [&] (double fraction) { return times[(size_t) (fraction * (double) (times.size() - 1))]; };
    return { at (0.5), at (0.99), at (0.999) };
}

/** Single-block times in 64-sample blocks with every parameter automated, of the chain and of
    the framework's oversampler alone. */
struct AutomatedBlockTimes
{
    BlockTimes chain, framework;
};

AutomatedBlockTimes measureAutomatedBlockTimes()
{
    // Detune steps every 100 blocks, warmth sweeps up and down over 300 blocks, mix and output
    // move every block. The framework's oversampler alone runs on another buffer between the
    // chain's blocks, so both see the same machine. The same run is repeated with fresh
    // instances and each block keeps its fastest time, so that what other work on a shared
    // machine adds to a block now and then drops out and the spread is the code's own.
    constexpr int numBlocks = 30000;
    std::vector<double> chainTimes ((size_t) numBlocks, 1.0e300), oversamplerTimes ((size_t) numBlocks, 1.0e300);

    const auto nanosecondsOf = [] (auto&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
    };

    for (int run = 0; run < automatedRuns; ++run)
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        processor->prepareToPlay (sampleRate, automatedBlockSize);
        TestSignal signal (2);
        juce::AudioBuffer<float> buffer (2, automatedBlockSize), oversamplerBuffer (2, automatedBlockSize);
        juce::MidiBuffer midi;

        juce::dsp::Oversampling<float> oversampler (2);
        corvane::addHalfBandStages (oversampler);
        oversampler.setUsingIntegerLatency (true);
        oversampler.initProcessing (automatedBlockSize);

        for (size_t b = 0; b < (size_t) numBlocks; ++b)
        {
            setParameter (*processor, "detune", (float) (1 + (b / 100) % 5));
            setParameter (*processor, "warmth", (float) std::abs ((int) (b % 300) - 150) / 1.5f);
            setParameter (*processor, "mix", 50.0f + 40.0f * std::sin ((float) b * 0.01f));
            setParameter (*processor, "output", -6.0f + 6.0f * std::sin ((float) b * 0.013f));
            signal.fill (buffer);
            oversamplerBuffer.makeCopyOf (buffer, true);

            chainTimes[b] = std::min (chainTimes[b], nanosecondsOf ([&] { processor->processBlock (buffer, midi); }));
            oversamplerTimes[b] = std::min (oversamplerTimes[b], nanosecondsOf ([&]
            {
                juce::dsp::AudioBlock<float> block (oversamplerBuffer);
                benchmark::DoNotOptimize (oversampler.processSamplesUp (block).getChannelPointer (0));
                oversampler.processSamplesDown (block);
            }));
        }
    }

    return { percentiles (chainTimes), percentiles (oversamplerTimes) };
}

/** The median time of the block in which the warmth leaves 0 after a rest of a second, beside the
    median of the blocks after: at 48 kHz in 512-sample blocks the warmth stage rests at 0 and then
    first catches up on the input it missed; at 192 kHz in 64-sample blocks, where that would not
    fit a block's time, it runs on at 0 and the block is a normal one. */
void printCatchUpBlockTimes()
{
    for (const auto& [rate, size] : { std::pair { 48000.0, 512 }, std::pair { 192000.0, 64 } })
    {
        auto processor = std::make_unique<CorvaneAudioProcessor>();
        setParameter (*processor, "detune", 5.0f);
        processor->prepareToPlay (rate, size);
        TestSignal signal (2);
        juce::AudioBuffer<float> buffer (2, size);
        juce::MidiBuffer midi;
        std::vector<double> leaving, after;

        const auto processNext = [&]
        {
            signal.fill (buffer);
            const auto start = std::chrono::steady_clock::now();
            processor->processBlock (buffer, midi);
            return (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
        };

        for (int round = 0; round < 20; ++round)
        {
            setParameter (*processor, "warmth", 0.0f);
            for (int b = 0; b < (int) rate / size; ++b)
                processNext();

            setParameter (*processor, "warmth", 50.0f);
            leaving.push_back (processNext());
            after.push_back (processNext());
        }

        std::printf ("  warmth leaving 0 after a rest at %.0f kHz in %d-sample blocks, ns: %.0f for that block, %.0f for the next\n",
                     rate / 1000.0, size, percentiles (leaving).median, percentiles (after).median);
    }
}

void printBlockTimes (const AutomatedBlockTimes& times)
{
    std::printf ("single %d-sample blocks, fastest of %d runs each, ns  median      99%%    99.9%%   99%%/median\n", automatedBlockSize, automatedRuns);
    for (const auto& [name, t] : { std::pair { "chain, all automated", times.chain }, std::pair { "framework oversampler", times.framework } })
        std::printf ("  %-41s %8.0f %8.0f %8.0f %8.2f\n", name, t.median, t.p99, t.p999, t.p99 / t.median);
}

void printSummary (const SummaryReporter& results)
{
    const double oversampler = results.nanoseconds ("OversamplerUpAndDownAlone");
    const double settled = results.nanoseconds ("ChainDetune5Warmth100Mix50");
    const auto ratio = [] (double a, double b) { return b > 0.0 ? a / b : 0.0; };
    const auto automated = measureAutomatedBlockTimes();

    std::printf ("\nns per stereo frame, fastest run of each; ratio to the framework's oversampler alone (%.1f ns)\n", oversampler);
    const auto row = [&] (const char* name, double nanoseconds, double yardstick)
    {
        std::printf ("  %-76s %7.1f %6.2f\n", name, nanoseconds, ratio (nanoseconds, yardstick));
    };
    row ("full settings, settled (detune 5, warmth 100, mix 50)", settled, oversampler);
    row ("full settings, settled, 64-sample blocks", results.nanoseconds ("ChainDetune5Warmth100Mix50In64SampleBlocks"), oversampler);
    row ("full settings, settled, 16-sample blocks", results.nanoseconds ("ChainDetune5Warmth100Mix50In16SampleBlocks"), oversampler);
    row ("detune only (detune 5, warmth 0, mix 100)", results.nanoseconds ("ChainDetune5Warmth0Mix100"), oversampler);
    row ("detune only at 96 kHz", results.nanoseconds ("ChainDetune5Warmth0Mix100At96kHz"), oversampler);
    row ("detune only at 192 kHz", results.nanoseconds ("ChainDetune5Warmth0Mix100At192kHz"), oversampler);
    row ("detune only through the LV2 bundle on lilv", results.nanoseconds ("ChainDetune5Warmth0Mix100ThroughLv2"), oversampler);

    if (results.nanoseconds ("MdaDetuneThroughLv2") > 0.0)
        row ("mda Detune at its defaults through the same host", results.nanoseconds ("MdaDetuneThroughLv2"), oversampler);

    row ("the defaults", results.nanoseconds ("ChainAtDefaults"), oversampler);
    row ("the defaults, 64-sample blocks", results.nanoseconds ("ChainAtDefaultsIn64SampleBlocks"), oversampler);
    row ("the defaults, 16-sample blocks", results.nanoseconds ("ChainAtDefaultsIn16SampleBlocks"), oversampler);
    row ("warmth ramping (detune 5, mix 50)", results.nanoseconds ("ChainDetune5Mix50WarmthAutomated"), oversampler);
    row ("detune gliding between 4 and 5 (warmth 100, mix 50)", results.nanoseconds ("ChainWarmth100Mix50DetuneGliding"), oversampler);
    row ("every parameter automated, 64-sample blocks, median block per frame", automated.chain.median / automatedBlockSize,
         automated.framework.median / automatedBlockSize);
    std::printf ("  %-76s %7s %6.2f (framework oversampler's own: %.2f)\n", "every parameter automated, 64-sample blocks, 99%/median", "",
                 ratio (automated.chain.p99, automated.chain.median), ratio (automated.framework.p99, automated.framework.median));
    std::printf ("  %-76s %7.1f %6.2f (ratio to stereo)\n", "mono, full settings settled", results.nanoseconds ("ChainDetune5Warmth100Mix50Mono"),
                 ratio (results.nanoseconds ("ChainDetune5Warmth100Mix50Mono"), settled));
    std::printf ("  own oversampler / framework oversampler:                    %.2f\n", ratio (results.nanoseconds ("OwnOversamplerUpAndDownAlone"), oversampler));
    std::printf ("  own oversampler, mono / stereo:                             %.2f\n",
                 ratio (results.nanoseconds ("OwnOversamplerUpAndDownAloneMono"), results.nanoseconds ("OwnOversamplerUpAndDownAlone")));
    std::printf ("  one of 64 instances / one alone:                            %.2f\n", ratio (results.nanoseconds ("ChainDetune5Warmth100Mix50In64Instances"), settled));
    std::printf ("  input check / chain full settings settled, at the defaults:  %.2f%%, %.2f%%\n",
                 100.0 * ratio (results.nanoseconds ("InputCheckAlone"), settled),
                 100.0 * ratio (results.nanoseconds ("InputCheckAlone"), results.nanoseconds ("ChainAtDefaults")));

    const auto peak = measurePeakCosts();
    const auto operations = countChainOperations();
    const double floor = operations.multiplyOrAdd * peak.multiplyOrAdd + operations.tanh * peak.tanh
                         + operations.divide * peak.divide + operations.cosine * peak.cosine;
    std::printf ("\narithmetic floor of the chain, full settings, per stereo frame: %.0f multiplies and adds at %.3f ns, "
                 "%.0f tanh at %.2f ns, %.0f divisions at %.3f ns, %.0f cosines at %.2f ns: %.1f ns",
                 operations.multiplyOrAdd, peak.multiplyOrAdd, operations.tanh, peak.tanh, operations.divide, peak.divide,
                 operations.cosine, peak.cosine, floor);
    std::printf (", %.0f%% of the chain's %.1f ns\n\n", 100.0 * ratio (floor, settled), settled);

    printMemoryPerInstance();
    printBlockTimes (automated);
    printCatchUpBlockTimes();
}
} // namespace

BENCHMARK (ChainAtDefaults);
BENCHMARK (ChainAtDefaultsIn64SampleBlocks);
BENCHMARK (ChainAtDefaultsIn16SampleBlocks);
BENCHMARK (ChainDetune5Warmth100Mix50);
BENCHMARK (ChainDetune5Warmth100Mix50In64SampleBlocks);
BENCHMARK (ChainDetune5Warmth100Mix50In16SampleBlocks);
BENCHMARK (ChainDetune5Mix50WarmthAutomated);
BENCHMARK (ChainWarmth100Mix50DetuneGliding);
BENCHMARK (ChainDetune5Warmth0Mix100);
BENCHMARK (ChainDetune5Warmth0Mix100At96kHz);
BENCHMARK (ChainDetune5Warmth0Mix100At192kHz);
BENCHMARK (ChainDetune5Warmth0Mix100ThroughLv2);
BENCHMARK (ChainDetune5Warmth100Mix50Mono);
BENCHMARK (DetuneEngineAlone);
BENCHMARK (WarmthStageAlone);
BENCHMARK (OversamplerUpAndDownAlone);
BENCHMARK (OwnOversamplerUpAndDownAlone);
BENCHMARK (OwnOversamplerUpAndDownAloneMono);
BENCHMARK (InputCheckAlone);
BENCHMARK (ChainDetune5Warmth100Mix50In64Instances);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (std::string (CORVANE_MDA_LV2_BUNDLE).empty())
        std::printf ("mda Detune is left out: Debian's mda-lv2 was not installed when the benchmarks were configured\n");
    else
        benchmark::RegisterBenchmark ("MdaDetuneThroughLv2", MdaDetuneThroughLv2);

    SummaryReporter results;
    benchmark::RunSpecifiedBenchmarks (&results);
    printSummary (results);
    benchmark::Shutdown();
    return 0;
}
