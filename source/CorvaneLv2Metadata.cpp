// What the LV2 description says about the parameters beyond their ranges: the detune steps'
// amounts in cents and the units of the other controls.

#include "WarmthProcessor.h"

#include <juce_audio_plugin_client/LV2/juce_LV2ParameterMetadata.h>

namespace juce::lv2_client
{
LV2ParameterMetadata getLV2ParameterMetadata (const AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const AudioProcessorParameterWithID*> (&parameter);
    const auto id = withId != nullptr ? withId->getParameterID() : String();
    LV2ParameterMetadata metadata;

    if (id == "detune")
    {
        for (int index = 0; index <= CorvaneDetuneEngine::largestDetuneIndex; ++index)
        {
            const auto cents = CorvaneDetuneEngine::centsForIndex ((float) index);
            metadata.scalePoints.push_back ({ (float) (index + 1), String (cents) + " cents" });
        }
    }
    else if (id == "warmth" || id == "mix")
    {
        metadata.unit = "pc";
    }
    else if (id == "output")
    {
        metadata.unit = "db";
    }

    return metadata;
}
} // namespace juce::lv2_client
