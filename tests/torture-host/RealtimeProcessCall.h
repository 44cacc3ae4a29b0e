#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace corvane::torture
{
/** Declares every call that the host makes into the plug-in's audio entry point (the VST3
    component's IAudioProcessor::process) a real-time context for the real-time sanitizer: the
    plug-in's whole side of the audio callback is then checked, its framework client included,
    and the host's own bookkeeping around the call is not. Returns false where the sanitizer's
    runtime is not linked in or the plug-in is not one of JUCE's VST3 hosting. Call on the main
    thread before any audio is processed. */
bool declareProcessCallsRealtime (juce::AudioPluginInstance& plugin);
} // namespace corvane::torture
