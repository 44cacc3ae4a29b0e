#pragma once

#include "Vst3Module.h"

namespace corvane::test
{
/** Hands a block to a VST3 audio component as its state and then to its edit controller, as a
    host restoring a session does, starting from known settings, and checks what must hold after
    any block at all: every parameter that the controller lists finite and between 0 and 1; the
    bypass as the block's private-data trailer names it, where the block ends in one that the
    framework writes; and the component's state saved, restored and saved again the same bytes,
    with the same parameter values. Returns what failed, or an empty string. */
juce::String checkComponentStateRestore (Steinberg::Vst::IComponent& component, Steinberg::Vst::IEditController& controller,
                                         const void* data, size_t size);

/** The framework's private-data trailer for a bypass state: a zero, the bypass tree, its size,
    and the magic word. */
juce::MemoryBlock privateDataTrailer (bool bypassed);
} // namespace corvane::test
