// The factory preset files as hosts load them: each .vstpreset through JUCE's VST3 hosting (the
// SDK's preset file reader), each LV2 preset through JUCE's LV2 hosting (lilv), each setting the
// values of its row in the preset table.

#include "FactoryPresets.h"
#include "HostedPlugin.h"
#include "ScopedEmptyHome.h"

namespace
{
using corvane::presets::FactoryPreset;
using corvane::presets::factoryPresets;

/** The plain value a hosted parameter holds, as the text of the parameter of the same name in
    another instance shows its normalised value (an LV2 host labels the detune steps by cents, so
    the LV2 instance's values are read through the VST3 instance's texts). */
double plainValue (juce::AudioPluginInstance& plugin, const char* name, juce::AudioPluginInstance& textSource)
{
    auto* parameter = corvane::hosting::findParameter (plugin, name);
    auto* text = corvane::hosting::findParameter (textSource, name);
    EXPECT_TRUE (parameter != nullptr && text != nullptr) << name;
    return parameter != nullptr && text != nullptr ? text->getText (parameter->getValue(), 64).getDoubleValue() : std::nan ("");
}

/** Loads a .vstpreset file's contents as a host does, through the instance's VST3 extensions,
    and waits until the plug-in has told the host of the new values, which it does once the load
    has returned. */
bool loadVstPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }

        const juce::MemoryBlock& bytes;
        bool loaded = false;

        explicit Visitor (const juce::MemoryBlock& b) : bytes (b) {}
    } visitor (bytes);

    struct ProgramChangeListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { told = told || details.programChanged; }

        bool told = false;
    } listener;

    plugin.addListener (&listener);
    plugin.getExtensions (visitor);

    for (int waited = 0; visitor.loaded && ! listener.told && waited < 5000; waited += 5)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    plugin.removeListener (&listener);
    return visitor.loaded && listener.told;
}

void expectValuesOf (const FactoryPreset& preset, juce::AudioPluginInstance& plugin, juce::AudioPluginInstance& textSource)
{
    for (const auto& value : preset.values())
        EXPECT_NEAR (plainValue (plugin, value.parameterName, textSource), value.value, 1.0e-3) << value.parameterName;
}

class PresetFiles : public corvane::test::HostedPlugin
{
};

TEST_F (PresetFiles, EachVstPresetLoadsThroughTheVst3HostPathWithItsValues)
{
    ASSERT_NE (plugin, nullptr);
    const juce::File folder (CORVANE_VST3_PRESETS);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"), (int) factoryPresets.size());

    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.label);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (juce::String (preset.label) + ".vstpreset").loadFileAsData (bytes));

        ASSERT_TRUE (loadVstPreset (*plugin, bytes));
        expectValuesOf (preset, *plugin, *plugin);
    }
}

TEST_F (PresetFiles, EachLv2PresetIsListedAndLoadsThroughLilvWithItsValues)
{
    ASSERT_NE (plugin, nullptr);
    const corvane::test::ScopedEmptyHome emptyHome;
    juce::String error;
    auto lv2 = corvane::hosting::loadLv2Bundle (corvane::hosting::builtLv2Bundle(), sampleRate, blockSize, error);
    ASSERT_NE (lv2, nullptr) << error;

    lv2->enableAllBuses();
    lv2->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (lv2->getNumPrograms(), (int) factoryPresets.size());
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (const auto& preset : factoryPresets)
    {
        SCOPED_TRACE (preset.label);
        int program = -1;

        for (int i = 0; i < lv2->getNumPrograms(); ++i)
            if (lv2->getProgramName (i) == preset.label)
                program = i;

        ASSERT_GE (program, 0) << "not listed";
        lv2->setCurrentProgram (program);

        // The host sets the ports from the preset; the values hold while the plug-in runs.
        expectValuesOf (preset, *lv2, *plugin);
        buffer.clear();
        lv2->processBlock (buffer, midi);
        expectValuesOf (preset, *lv2, *plugin);
    }

    lv2->releaseResources();
}
} // namespace
