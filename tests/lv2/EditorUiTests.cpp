// The editor as the plug-in's LV2 UI, embedded in a host's X11 window on the X display: it opens
// at the editor's size, once per instance; a port that the host moves moves the editor's control
// (the window's pixels there change), also with no block run; every edit writes its port within
// the touch of its gesture, also one made between two idle calls, and a UI closed during a drag
// releases it; the values of a restored state that holds no port values go to the ports.

#include "Lv2TestUi.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) clash with names in the test framework, which comes first.
#include <X11/Xlib.h>

#include <map>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using corvane::test::Lv2TestHost;
using corvane::test::Lv2TestUi;
using corvane::test::TestDisplay;

class Lv2EditorUi : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (display.get(), nullptr) << "no X display";
        ASSERT_NE (host.instance(), nullptr);
        ASSERT_TRUE (ui.isOpen());

        ui.onWrite = [this] (uint32_t port, float value)
        {
            writes[port].push_back (value);
            events.push_back ({ port, false, false, value });
        };
        ui.onTouch = [this] (uint32_t port, bool grabbed)
        {
            touches.emplace_back (port, grabbed);
            events.push_back ({ port, true, grabbed, 0.0f });
        };
        ui.settle();
    }

    /** What the host heard of one port, in order: a touch, or a write with its value. */
    struct HostEvent
    {
        uint32_t port;
        bool isTouch, grabbed;
        float value;
    };

    /** Whether the port's touches alternate from a grab to a release, ending released, with every
        write of the port between a grab and its release. */
    testing::AssertionResult writesWithinTouches (uint32_t port) const
    {
        bool grabbed = false;

        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& event = events[i];

            if (event.port != port)
                continue;

            if (event.isTouch && event.grabbed == grabbed)
                return testing::AssertionFailure() << "event " << i << ": a second " << (grabbed ? "grab" : "release");

            if (! event.isTouch && ! grabbed)
                return testing::AssertionFailure() << "event " << i << ": a write of " << event.value << " outside a touch";

            grabbed = event.isTouch ? event.grabbed : grabbed;
        }

        return grabbed ? testing::AssertionFailure() << "the port stays grabbed" : testing::AssertionSuccess();
    }

    /** A block on another thread, as a host's audio thread runs it. */
    void runBlock()
    {
        std::thread audioThread ([this] { host.run(); });
        audioThread.join();
    }

    /** Lets the UI run until the pixels of the area differ from these, for at most a few seconds
        (the window is painted later on a loaded machine). */
    std::vector<unsigned long> pixelsOnceChangedFrom (const std::vector<unsigned long>& earlier, int x, int y, int width, int height)
    {
        auto pixels = ui.pixelsOf (x, y, width, height);

        for (int attempt = 0; attempt < 50 && pixels == earlier; ++attempt)
        {
            ui.settle();
            pixels = ui.pixelsOf (x, y, width, height);
        }

        return pixels;
    }

    TestDisplay display; // before the plug-in, which looks up the display's atoms when it starts
    Lv2TestHost host { CORVANE_LV2_BUNDLE };
    Lv2TestUi ui { host, display };
    std::map<uint32_t, std::vector<float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    std::vector<HostEvent> events;
};

// Two parameters' ports, and the centre of the Dry Wet knob in the window.
constexpr uint32_t warmthPort = 5u, mixPort = 6u;
constexpr int mixX = 45, mixY = 43;

TEST_F (Lv2EditorUi, OpensAtTheEditorsSizeInTheHostsWindow)
{
    XWindowAttributes attributes {};
    ASSERT_NE (XGetWindowAttributes (display.get(), ui.window(), &attributes), 0);
    EXPECT_EQ (attributes.width, 507);
    EXPECT_EQ (attributes.height, 380);
    EXPECT_TRUE (writes.empty()) << "the UI wrote a port unasked";
}

TEST_F (Lv2EditorUi, APortTheHostMovesMovesTheEditorsControl)
{
    // The flame of Warmth, which fills from the bottom as the amount rises.
    const auto unpainted = ui.pixelsOf (231, 137, 45, 88);
    ASSERT_FALSE (unpainted.empty());
    const auto before = pixelsOnceChangedFrom (std::vector<unsigned long> (unpainted.size(), 0), 231, 137, 45, 88);

    host.setPort ("warmth", 100.0f);
    runBlock();
    EXPECT_NE (pixelsOnceChangedFrom (before, 231, 137, 45, 88), before);

    // The host's own change goes back to no port.
    EXPECT_TRUE (writes.empty());
}

TEST_F (Lv2EditorUi, APortTheHostTellsTheUiOfMovesTheEditorsControlWithNoBlockRun)
{
    const auto unpainted = ui.pixelsOf (231, 137, 45, 88);
    ASSERT_FALSE (unpainted.empty());
    const auto before = pixelsOnceChangedFrom (std::vector<unsigned long> (unpainted.size(), 0), 231, 137, 45, 88);

    // As a host with its transport stopped: the port changes, the UI hears of it, nothing runs.
    host.setPort ("warmth", 100.0f);
    ui.portEvent (warmthPort, 100.0f);
    EXPECT_NE (pixelsOnceChangedFrom (before, 231, 137, 45, 88), before);

    auto* state = host.saveState();
    EXPECT_EQ (host.valuesInState (*state).at ("warmth"), 100.0f);
    lilv_state_free (state);
    EXPECT_TRUE (writes.empty());
}

TEST_F (Lv2EditorUi, OpensOncePerInstance)
{
    // A second UI of the instance is refused while the first is open; once that closes, one opens.
    Lv2TestUi second { host, display };
    EXPECT_FALSE (second.isOpen());

    ui.close();
    Lv2TestUi third { host, display };
    EXPECT_TRUE (third.isOpen());
}

TEST_F (Lv2EditorUi, DraggingAControlWritesItsPortWithinAGesture)
{
    // Dry Wet, the knob in the top left corner, at 100 % by default: dragging down lowers it.
    ui.drag (mixX, mixY, mixX, mixY + 40);

    ASSERT_EQ (writes.count (mixPort), 1u);
    const auto& written = writes.at (mixPort);
    ASSERT_FALSE (written.empty());
    EXPECT_LT (written.back(), 100.0f);
    EXPECT_GE (written.back(), 0.0f);
    EXPECT_EQ (writes.size(), 1u) << "another port was written";

    ASSERT_GE (touches.size(), 2u);
    EXPECT_EQ (touches.front(), std::make_pair (mixPort, true));
    EXPECT_EQ (touches.back(), std::make_pair (mixPort, false));
    EXPECT_TRUE (writesWithinTouches (mixPort));

    // The host takes the written value into its port; the next block keeps the parameter there.
    host.setPort ("mix", written.back());
    runBlock();
    EXPECT_EQ (host.port ("mix"), written.back());
}

TEST_F (Lv2EditorUi, AQuickEditWritesItsPortWithinItsTouch)
{
    // Each of these starts and ends its gesture within the events of one idle call.
    host.setPort ("mix", 50.0f);
    ui.portEvent (mixPort, 50.0f);

    ui.wheelStep (mixX, mixY, false);
    ASSERT_FALSE (writes[mixPort].empty()) << "the wheel wrote no port";
    EXPECT_LT (writes[mixPort].back(), 50.0f);

    ui.doubleClick (mixX, mixY);
    EXPECT_EQ (writes[mixPort].back(), 100.0f) << "the double-click did not reset the knob";

    EXPECT_TRUE (writesWithinTouches (mixPort));
    EXPECT_EQ (writes.size(), 1u) << "another port was written";
}

TEST_F (Lv2EditorUi, ClosingDuringADragReleasesThePort)
{
    ui.startDrag (mixX, mixY, mixX, mixY + 40);
    ASSERT_FALSE (touches.empty());
    ASSERT_EQ (touches.back(), std::make_pair (mixPort, true));

    ui.close();
    EXPECT_EQ (touches.back(), std::make_pair (mixPort, false));
    EXPECT_TRUE (writesWithinTouches (mixPort));

    // The drag's hold ends with the UI: the host's next move of the port reaches the parameter.
    host.setPort ("mix", 20.0f);
    runBlock();
    auto* state = host.saveState();
    EXPECT_EQ (host.valuesInState (*state).at ("mix"), 20.0f);
    lilv_state_free (state);
}
TEST_F (Lv2EditorUi, TellsTheHostTheValuesOfAStateRestoredWithoutThem)
{
    // A 1.1.0 session holds no values of these ports: the open UI writes the restored ones.
    auto* saved = lilv_state_new_from_file (host.world(), host.urids().mapFeatureData(), nullptr,
                                            CORVANE_LV2_STATES "/corvane-1.1.0/state.ttl");
    ASSERT_NE (saved, nullptr);
    host.restoreState (*saved);
    lilv_state_free (saved);

    // The host tells the UI of its ports, which the restore left at their defaults: no move.
    for (const auto& [symbol, value] : host.parameterPorts())
        ui.portEvent ((uint32_t) host.portIndex (symbol), value);

    ui.settle();

    const std::map<uint32_t, float> expected { { 4u, 4.0f }, { 5u, 37.5f }, { 6u, 62.3f }, { 7u, -7.5f } };
    ASSERT_EQ (writes.size(), expected.size());

    for (const auto& [port, value] : expected)
    {
        ASSERT_FALSE (writes[port].empty()) << port;
        EXPECT_NEAR (writes[port].back(), value, 1.0e-5f) << port;
    }
}
} // namespace
