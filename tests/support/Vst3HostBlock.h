#pragma once

#include "Vst3Module.h"

namespace corvane::test
{
/** A block as a host hands it to process: 32-bit samples in real time, through one input bus and
    one output bus over the given channels. It points into itself, so it is neither copied nor
    moved. */
struct Vst3HostBlock
{
    Vst3HostBlock (float** inputs, float** outputs, Steinberg::int32 numChannels, Steinberg::int32 numSamples)
    {
        inBus.numChannels = outBus.numChannels = numChannels;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = Steinberg::Vst::kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &inBus;
        data.outputs = &outBus;
    }

    Vst3HostBlock (const Vst3HostBlock&) = delete;
    Vst3HostBlock& operator= (const Vst3HostBlock&) = delete;

    Steinberg::Vst::AudioBusBuffers inBus {}, outBus {};
    Steinberg::Vst::ProcessData data {};
};
} // namespace corvane::test
