/*
 * Loads the built plug-in bundle as a host would, shows its editor in a real desktop window and
 * judges it by the pixels read back from the display. The fixture opens the display before it
 * loads the plug-in, and its screenshot helpers run the message loop between grabs, since the
 * editor paints and follows parameters only while messages are dispatched. The tests cover the
 * first picture, a parameter changed on another thread, and repeated opening and closing under
 * automation. In each test the window must go before the editor, and the editor before the
 * plug-in.
 */
#include "PluginLoader.h"
#include "Pixels.h"
#include "XDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using corvane::test::colourDistance;
using corvane::test::pixelNear;
using corvane::test::pointAt;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

const juce::Colour knobPointer { 0xffead5a8 };
const juce::Point<float> mixKnobCentre { 45.0f, 43.0f };

// Blocks the calling test, which acts as the message thread, while queued paints, timers and
// asynchronous updates are delivered.
void runMessagesFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A top-level desktop window that shows a plug-in's editor, as a host shows it. */
class HostWindow final : public juce::DocumentWindow
{
public:
    explicit HostWindow (juce::AudioProcessorEditor& editor)
        : DocumentWindow ("Corvane", juce::Colours::black, 0)
    {
        // With a native title bar the window's own area is just the content, so a grab can be
        // compared with the editor's 507 by 380 pixels.
        setUsingNativeTitleBar (true);
        // The caller keeps ownership of the editor; the second argument makes the window take the
        // editor's size.
        setContentNonOwned (&editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }

    // Detaches the editor while it still exists. Callers declare the window after the editor, so
    // the window is destroyed first.
    ~HostWindow() override { clearContentComponent(); }
};

// A measure of whether anything was drawn: a window of one flat colour gives 1, and a null image
// gives 0.
int distinctColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());

    return (int) colours.size();
}

class EditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (display.isOpen()) << "no X display";

        juce::String error;
        plugin = corvane::hosting::loadBundle (corvane::hosting::builtBundle(), sampleRate, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->prepareToPlay (sampleRate, blockSize);
    }

    void TearDown() override
    {
        // Tear-down also runs after a failed set-up, when no plug-in may have been loaded.
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // The name must be one the plug-in lists, because the result is dereferenced.
    juce::AudioProcessorParameter& parameter (const juce::String& name)
    {
        auto* p = corvane::hosting::findParameter (*plugin, name);
        jassert (p != nullptr);
        return *p;
    }

    /** The window as the display shows it, once it shows what the condition looks for
        (within a few seconds); else the last picture taken, or a null image. */
    template <typename Condition>
    juce::Image screenshotWhen (juce::DocumentWindow& window, Condition&& condition)
    {
        juce::Image shot;

        // At most 100 rounds of 50 ms, so about 5 seconds of dispatching before the last picture
        // is returned as it is. Callers therefore check the result again.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            runMessagesFor (50);
            shot = display.grabWindow (window.getWindowHandle());

            // Validity is tested first, so a condition never has to deal with a null image.
            if (shot.isValid() && condition (shot))
                break;
        }

        return shot;
    }

    juce::Image screenshotOncePainted (juce::DocumentWindow& window)
    {
        return screenshotWhen (window, [] (const juce::Image& shot) { return distinctColours (shot) > 1000; });
    }

    // Declared before the plug-in so that it is destroyed after it, and the display outlasts
    // whatever the plug-in still holds.
    corvane::test::XDisplay display;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

TEST_F (EditorWindowTest, ShowsTheEditorAt507By380InATopLevelWindow)
{
    ASSERT_TRUE (plugin->hasEditor());
    const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 507);
    EXPECT_EQ (editor->getHeight(), 380);
    EXPECT_FALSE (editor->isResizable());

    HostWindow window (*editor);
    const auto shot = screenshotOncePainted (window);
    ASSERT_TRUE (shot.isValid()) << "the window could not be read from the display";

    // The picture is saved before the pixel checks, so it is there to look at when one of them
    // fails.
    const auto file = juce::File (CORVANE_EDITOR_SCREENSHOT);
    juce::FileOutputStream out (file);
    // The stream opens an existing file at its end, so it is rewound and cut to nothing; otherwise
    // the new picture would follow the old one.
    out.setPosition (0);
    out.truncate();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (shot, out)) << file.getFullPathName();

    EXPECT_EQ (shot.getWidth(), 507);
    EXPECT_EQ (shot.getHeight(), 380);
    EXPECT_GT (distinctColours (shot), 1000) << "the window looks blank";

    // The controls at their defaults: the mix knob at its maximum, the detune thumb on step 1.
    EXPECT_TRUE (pixelNear (shot, pointAt (mixKnobCentre, 14.0f, 504.0f), knobPointer, 12));
    EXPECT_TRUE (pixelNear (shot, { 253, 360 }, juce::Colour (0xff17999e), 12));
    // The plate is translucent: alpha 0xb8 is 184 of 255, so about 72% of its colour over the
    // background. Red, for instance, goes from 141 towards 214 and ends near 194.
    EXPECT_TRUE (pixelNear (shot, { 15, 80 }, juce::Colour (0xff8d6b48).overlaidWith (juce::Colour (0xb8d6b57d)), 30))
        << "no caption plate";
}

TEST_F (EditorWindowTest, FollowsAParameterTheHostChangesOnAnotherThread)
{
    const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    HostWindow window (*editor);
    ASSERT_TRUE (screenshotOncePainted (window).isValid());

    // Joining at once means the value is set before any picture is taken. This thread is blocked
    // meanwhile, so the editor catches up when screenshotWhen runs messages.
    std::thread automation ([this] { parameter ("Dry Wet").setValueNotifyingHost (0.0f); });
    automation.join();

    // The angles 216 and 504 lie 144 either side of 360, so the two ends of the knob's travel
    // mirror each other.
    const auto minimum = pointAt (mixKnobCentre, 14.0f, 216.0f);
    const auto maximum = pointAt (mixKnobCentre, 14.0f, 504.0f);
    const auto shot = screenshotWhen (window, [&] (const juce::Image& image)
    {
        return colourDistance (image.getPixelAt (minimum.x, minimum.y), knobPointer) <= 12;
    });

    ASSERT_TRUE (shot.isValid());
    EXPECT_TRUE (pixelNear (shot, minimum, knobPointer, 12)) << "the mix knob does not point at its minimum";
    // The old position must have lost the pointer's colour as well, which shows that the knob was
    // redrawn and not just drawn over.
    EXPECT_GT (colourDistance (shot.getPixelAt (maximum.x, maximum.y), knobPointer), 60);
}

// There is no picture to compare here: the test passes if twelve editors open and close without a
// crash or a hang while another thread sets every parameter and processes audio.
TEST_F (EditorWindowTest, ClosesSafelyWhileTheHostAutomatesParameters)
{
    std::atomic<bool> running { true };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);

        while (running)
        {
            for (auto* p : plugin->getParameters())
                p->setValueNotifyingHost (random.nextFloat());

            buffer.clear();
            plugin->processBlock (buffer, midi);
        }
    });

    for (int opening = 0; opening < 12; ++opening)
    {
        const std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        HostWindow window (*editor);
        runMessagesFor (40);
    }

    // The thread uses locals of this test by reference and the fixture's plug-in, so it must end
    // before either goes away.
    running = false;
    audio.join();
    // Delivers messages that were queued while the last editor was closing, so a late callback to
    // it would show up inside this test.
    runMessagesFor (20);
}
} // namespace
