/*
 * Moves settings between a test and a processor through its parameter state, writing plain values
 * by id and reading back the stored ones.
 */
#pragma once

#include "CorvaneCompactProcessor.h"
#include "DirectEvaluation.h"

namespace corvane::testing
{
inline void setParameter (CorvaneAudioProcessor& processor, const char* id, float value)
{
    // The id must exist, since an unknown one yields null. The host-facing setter takes a
    // normalised value, so the plain one is first mapped to 0 to 1.
    auto* parameter = processor.parameterState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void applySettings (CorvaneAudioProcessor& processor, Settings settings)
{
    setParameter (processor, "detune", settings.detune);
    setParameter (processor, "warmth", settings.warmth);
    setParameter (processor, "mix", settings.mix);
    setParameter (processor, "output", settings.output);
}

/** The values that the processor's next block reads. */
inline Settings currentSettings (CorvaneAudioProcessor& processor)
{
    const auto value = [&] (const char* id) { return processor.parameterState.getRawParameterValue (id)->load(); };
    return { value ("detune"), value ("warmth"), value ("mix"), value ("output") };
}
} // namespace corvane::testing
