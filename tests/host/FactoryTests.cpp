// What a host reads from the module before it creates anything: factory, classes, buses and
// the controller's parameter list, through the VST3 SDK interfaces.

#include "PluginLoader.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

namespace
{
using namespace Steinberg;
using corvane::hosting::Vst3Module;

// Opens the module once per suite, not once per test. Instance inherits these functions, so its
// suite opens the module anew after this one has closed it.
class Module : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::String error;
        module = Vst3Module::open (corvane::hosting::builtBundle(), error);
        ASSERT_NE (module, nullptr) << error;
    }

    // Unloads the module at the end of the suite instead of leaving it to static destruction at
    // process exit.
    static void TearDownTestSuite() { module.reset(); }

    static std::unique_ptr<Vst3Module> module;
};

std::unique_ptr<Vst3Module> Module::module;

TEST_F (Module, ReportsTheVendorsFactoryInformation)
{
    PFactoryInfo info {};
    ASSERT_EQ (module->factory().getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Quillmar Plugins");
    EXPECT_STREQ (info.url, "https://www.quillmar.example");
    EXPECT_STREQ (info.email, "");
    EXPECT_EQ (info.flags, 16);
}

// The order is part of the check: the class id test below takes index 0 as the component and index
// 1 as the controller.
TEST_F (Module, RegistersThreeClassesInOrder)
{
    const char* const categories[] = { "Audio Module Class", "Component Controller Class", "Plugin Compatibility Class" };
    const char* const subCategories[] = { "Fx|Modulation|Pitch", "Fx|Modulation|Pitch", "" };

    const auto infos = module->classInfos();
    // A fatal check, because the loop uses the same index for the arrays of three above.
    ASSERT_EQ (infos.size(), 3u);
    EXPECT_EQ (module->factory().countClasses(), 3);

    for (size_t i = 0; i < infos.size(); ++i)
    {
        SCOPED_TRACE (categories[i]);
        EXPECT_STREQ (infos[i].category, categories[i]);
        EXPECT_STREQ (infos[i].subCategories, subCategories[i]);
        EXPECT_STREQ (infos[i].name, "Corvane");
        EXPECT_STREQ (infos[i].vendor, "Quillmar Plugins");
        EXPECT_STREQ (infos[i].version, "1.1.0");
        EXPECT_STREQ (infos[i].sdkVersion, "VST 3.7.12");
        // The largest 32-bit signed integer, which the SDK uses to say that any number of
        // instances may be created.
        EXPECT_EQ (infos[i].cardinality, 2147483647);
        EXPECT_EQ (infos[i].classFlags, 0u);
    }
}

// A class id is 16 bytes, or 32 hex digits. The last 16 digits hold two four-character codes in
// ASCII: 516C6D72 is "Qlmr" and 4372764E is "CrvN".
TEST_F (Module, DerivesEveryClassIdFromTheManufacturerAndPluginCodes)
{
    const auto infos = module->classInfos();
    ASSERT_EQ (infos.size(), 3u);

    for (const auto& info : infos)
        EXPECT_TRUE (corvane::hosting::classIdToHex (info.cid).endsWith ("516C6D724372764E")) << info.category; // "QlmrCrvN"

    const auto component = corvane::hosting::classIdToHex (infos[0].cid);
    const auto controller = corvane::hosting::classIdToHex (infos[1].cid);
    // The first half of the id tells component and controller apart, while the second half is
    // common to both.
    EXPECT_NE (component.substring (0, 16), controller.substring (0, 16));
    EXPECT_EQ (component.substring (16), controller.substring (16));
}

TEST_F (Module, ShipsAManifestThatMatchesTheFactory)
{
    // A missing file reads as an empty string, so it fails the checks below and needs no check of
    // its own.
    const auto manifest = corvane::hosting::builtBundle().getChildFile ("Contents/Resources/moduleinfo.json").loadFileAsString();

    EXPECT_TRUE (manifest.contains (R"("Vendor": "Quillmar Plugins")"));

    int classIds = 0, sdkVersions = 0;
    // Counting by line relies on the manifest having one field per line. The quote and comma after
    // the digits tie them to the end of the id, so a match elsewhere in an id does not count. Each
    // of the three classes must add one to both totals.
    for (const auto& line : juce::StringArray::fromLines (manifest))
    {
        classIds += line.contains (R"("CID": ")") && line.contains (R"(516C6D724372764E",)") ? 1 : 0;
        sdkVersions += line.contains (R"("SDKVersion": "VST 3.7.12")") ? 1 : 0;
    }

    EXPECT_EQ (classIds, 3);
    EXPECT_EQ (sdkVersions, 3);
}

// Gives each test a fresh component and controller from the shared module, so no test sees
// settings another one left.
class Instance : public Module
{
protected:
    void SetUp() override
    {
        juce::String error;
        instance = module->createInstance (error);
        ASSERT_NE (instance, nullptr) << error;
    }

    // The instance's code lives in the module, so it has to be released before the suite closes
    // the module.
    void TearDown() override { instance.reset(); }

    std::unique_ptr<Vst3Module::Instance> instance;
};

TEST_F (Instance, OffersOneStereoAudioBusEachWayAndNoEventBuses)
{
    auto& component = instance->component();

    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kInput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kAudio, Vst::kOutput), 1);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (component.getBusCount (Vst::kEvent, Vst::kOutput), 0);

    // Bus index 0 is the only valid one in each direction, as the counts above establish.
    for (const auto direction : { Vst::kInput, Vst::kOutput })
    {
        Vst::BusInfo info {};
        ASSERT_EQ (component.getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        EXPECT_EQ (corvane::hosting::fromVst3String (info.name), direction == Vst::kInput ? "Input" : "Output");
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        // Tested as a bit, so other flags on the bus do not matter.
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
    }
}

// Hosts store automation under these ids, so a changed id would cut existing projects off from the
// parameter. Titles and order are checked along with them.
TEST_F (Instance, ListsFiveParametersWithTheirHostIds)
{
    struct Expected
    {
        const char* title;
        Vst::ParamID id;
        int32 stepCount;
        double defaultNormalised;
    };

    // A step count of 0 means continuous and 1 means a switch; Detune reports 0 although its text
    // shows whole steps. Output runs from -24 to 12, a span of 36, so its default of 0 lies at
    // 24/36, about 0.667.
    const Expected expected[] = {
        { "Detune", 812278777u, 0, 0.0 },
        { "Warmth", 1352471481u, 0, 0.0 },
        { "Dry Wet", 108124u, 0, 1.0 },
        { "Output", 1141971201u, 0, 24.0 / 36.0 },
        { "Bypass", 1652125811u, 1, 0.0 },
    };

    auto& controller = instance->controller();
    ASSERT_EQ (controller.getParameterCount(), 5);

    for (int32 i = 0; i < 5; ++i)
    {
        const auto& e = expected[i];
        Vst::ParameterInfo info {};
        ASSERT_EQ (controller.getParameterInfo (i, info), kResultOk);
        SCOPED_TRACE (e.title);

        EXPECT_EQ (corvane::hosting::fromVst3String (info.title), e.title);
        EXPECT_EQ (info.id, e.id);
        EXPECT_EQ (corvane::hosting::fromVst3String (info.units), "");
        EXPECT_EQ (info.stepCount, e.stepCount);
        // Compared with a tolerance because 24/36 has no exact binary form and may have passed
        // through a float.
        EXPECT_NEAR (info.defaultNormalizedValue, e.defaultNormalised, 1.0e-6);
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        // Both directions are checked: the last parameter must carry the bypass flag and the other
        // four must not.
        EXPECT_EQ ((info.flags & Vst::ParameterInfo::kIsBypass) != 0, i == 4);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsProgramChange, 0);
    }
}
TEST_F (Instance, ListsItsOneProgramByName)
{
    // Component and controller each answer for the program list.
    for (auto* unknown : { static_cast<FUnknown*> (&instance->component()), static_cast<FUnknown*> (&instance->controller()) })
    {
        // Asks the object for the interface and holds null if it is not supported, hence the check
        // before use.
        const FUnknownPtr<Vst::IUnitInfo> units (unknown);
        ASSERT_TRUE (units);
        ASSERT_EQ (units->getProgramListCount(), 1);

        Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), kResultTrue);
        EXPECT_EQ (list.programCount, 1);

        // A host goes from the root unit to its program list by id, and from there to the names,
        // so the ids must agree for "Default" to be found.
        Vst::UnitInfo root {};
        ASSERT_EQ (units->getUnitInfo (0, root), kResultTrue);
        EXPECT_EQ (root.programListId, list.id);

        Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, 0, name), kResultTrue);
        EXPECT_EQ (corvane::hosting::fromVst3String (name), "Default");
    }
}
} // namespace
