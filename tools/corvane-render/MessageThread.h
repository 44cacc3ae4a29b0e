#pragma once

#include <juce_events/juce_events.h>

namespace corvane::render
{
/** Runs fn on the message thread and waits for it to finish; at once when called there. From
    another thread, the message thread must be dispatching messages meanwhile. */
template <typename Function>
void callOnMessageThread (Function&& fn)
{
    using Callable = std::remove_reference_t<Function>;
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* callable) -> void*
        {
            (*static_cast<Callable*> (callable))();
            return nullptr;
        },
        &fn);
}
} // namespace corvane::render
