#include "PeerEvents.h"

// The zoom never makes the window larger than the screen it is on: the zoom button offers only
// the zooms that fit the display's user area (less a title bar), and a zoom remembered from a
// larger screen opens as the largest that fits this one.

namespace
{
    std::vector<float> fittingZooms (juce::Point<int> size, float scale, juce::Rectangle<int> area)
    {
        std::vector<float> zooms;
        for (const float z : { 1.0f, 1.25f, 1.5f, 2.0f })
            if (z == 1.0f || ((float) size.x * scale * z <= (float) area.getWidth()
                              && (float) size.y * scale * z + (float) KestrelboxEditor::titleBarAllowance <= (float) area.getHeight()))
                zooms.push_back (z);
        return zooms;
    }

    /** A window holding the editor as the standalone program's does: it takes the size the
        editor has on screen whenever that changes (a zoom). */
    struct HolderWindow : juce::Component, private juce::ComponentListener
    {
        explicit HolderWindow (juce::Component& editor) : content (editor)
        {
            addAndMakeVisible (content);
            content.addComponentListener (this);
            fit();
            addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            setVisible (true);
            GuiTest::pump (100);
        }
        ~HolderWindow() override
        {
            content.removeComponentListener (this);
            removeChildComponent (&content);
        }
        void componentMovedOrResized (juce::Component&, bool, bool) override { fit(); }
        void fit()
        {
            const auto onScreen = getLocalArea (&content, content.getLocalBounds());
            setSize (onScreen.getWidth(), onScreen.getHeight());
        }
        juce::Component& content;
    };

    juce::String listed (const std::vector<float>& zooms)
    {
        juce::StringArray s;
        for (auto z : zooms)
            s.add (juce::String (z));
        return s.joinIntoString (" ");
    }
}

TEST (WindowZoom, ChoicesFitTheScreensUserArea)
{
    // Screens with a 40 px panel along one edge.
    const struct { juce::Rectangle<int> area; juce::Point<int> size; float scale; std::vector<float> expected; } cases[] = {
        { { 0, 0, 1366, 728 }, { 960, 600 }, 1.0f, { 1.0f } },
        { { 0, 0, 1366, 728 }, { 1200, 750 }, 1.0f, { 1.0f } },   // 100 % is always there, even too large
        { { 0, 0, 1920, 1040 }, { 960, 600 }, 1.0f, { 1.0f, 1.25f, 1.5f } },
        { { 0, 40, 1920, 1040 }, { 800, 500 }, 1.0f, { 1.0f, 1.25f, 1.5f, 2.0f } },
        { { 0, 0, 3840, 2120 }, { 960, 600 }, 1.0f, { 1.0f, 1.25f, 1.5f, 2.0f } },
        { { 0, 0, 3840, 2120 }, { 1920, 1080 }, 1.0f, { 1.0f, 1.25f, 1.5f } },   // 200 % would be 2160 tall
        { { 0, 0, 3840, 2120 }, { 960, 600 }, 2.0f, { 1.0f, 1.25f, 1.5f } },     // a host's 2x comes under the zoom
        { { 40, 0, 3800, 2160 }, { 1900, 1000 }, 1.0f, { 1.0f, 1.25f, 1.5f, 2.0f } },
        { { 40, 0, 3800, 2160 }, { 1910, 1000 }, 1.0f, { 1.0f, 1.25f, 1.5f } },   // 3820 wide at 200 %
    };
    for (const auto& c : cases)
    {
        const auto what = c.area.toString() + ", " + c.size.toString() + " at " + juce::String (c.scale);
        const auto choices = KestrelboxEditor::zoomChoices (c.size, c.scale, c.area);
        EXPECT_EQ (listed (choices), listed (c.expected)) << what;
        // The largest offered fits whole (unless only 100 % is).
        if (choices.size() > 1)
        {
            const float z = choices.back() * c.scale;
            EXPECT_LE ((float) c.size.x * z, (float) c.area.getWidth()) << what;
            EXPECT_LE ((float) c.size.y * z + (float) KestrelboxEditor::titleBarAllowance, (float) c.area.getHeight()) << what;
        }
    }
}

using WindowZoomOnScreen = GuiTest::EditorFixture;

// Runs on whatever screen the virtual display has (the test suite runs it on several sizes).
TEST_F (WindowZoomOnScreen, TheZoomButtonCyclesThroughTheZoomsThatFitAndTheWindowStaysOnTheScreen)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    const auto expected = fittingZooms ({ 960, 600 }, 1.0f, area);

    auto& e = open();
    e.setSize (960, 600);
    std::vector<float> seen;
    {
        HolderWindow window (e);
        GuiTest::Person person (window);
        ASSERT_FLOAT_EQ (e.getZoom(), 1.0f);
        for (size_t click = 0; click <= expected.size(); ++click)
        {
            seen.push_back (e.getZoom());
            GuiTest::pump (30);
            const auto onScreen = window.getPeer()->getBounds();
            const auto what = area.toString() + " at " + juce::String (e.getZoom());
            EXPECT_LE (onScreen.getWidth(), area.getWidth()) << what;
            EXPECT_LE (onScreen.getHeight() + KestrelboxEditor::titleBarAllowance, area.getHeight()) << what;
            EXPECT_NEAR ((float) onScreen.getHeight(), 600.0f * e.getZoom(), 1.0f) << what;
            // Nor can the corner drag it past the screen at this zoom.
            const auto* limits = e.getConstrainer();
            EXPECT_LE ((float) limits->getMaximumWidth() * e.getZoom(), (float) area.getWidth()) << what;
            EXPECT_LE ((float) limits->getMaximumHeight() * e.getZoom() + (float) KestrelboxEditor::titleBarAllowance,
                       (float) area.getHeight()) << what;
            person.click (e.zoomButton);
        }
    }
    // Each fitting zoom once, in order, then back to 100 %.
    auto cycle = expected;
    cycle.push_back (1.0f);
    EXPECT_EQ (listed (seen), listed (cycle)) << "on " << area.toString();
    if (area.getWidth() >= 3840 && area.getHeight() >= 2120)
    {
        EXPECT_EQ (expected.back(), 2.0f);   // a 4K screen, even less a panel, takes 200 %
    }

    // Closed at 200 % (on a larger screen, say): it opens at the largest zoom that fits this one.
    editor.reset();
    {
        auto settings = EditorSettings::open();
        settings->setValue (EditorSettings::widthKey, 960);
        settings->setValue (EditorSettings::heightKey, 600);
        settings->setValue (EditorSettings::zoomKey, 2.0);
        settings->saveIfNeeded();
    }
    auto& reopened = open();
    EXPECT_FLOAT_EQ (reopened.getZoom(), expected.back()) << area.toString();
}
