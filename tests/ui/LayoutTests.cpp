#include "PeerEvents.h"

#include "ui/panels/Knob.h"

// The window at every size it may take, with few and many pads: what a user must always be able
// to see and reach. Each case keeps a picture in the build tree's test-artefacts folder.

namespace
{
    /** Names as long as real kits give their pads. */
    const char* const padNames[] = { "Kick", "Snare Rimshot", "Closed Hi-Hat", "Open Hi-Hat", "Floor Tom 2", "Crash Cymbal 2",
                                     "Ride Bell", "Hand Clap", "Tambourine", "Cowbell", "Side Stick", "Pedal Hi-Hat" };

    /** The part of a text button the stock look and feel draws its label into, and its font. */
    struct ButtonText
    {
        juce::Font font;
        juce::Rectangle<int> box;
    };
    ButtonText buttonTextArea (juce::TextButton& b)
    {
        auto font = b.getLookAndFeel().getTextButtonFont (b, b.getHeight());
        const int yIndent = juce::jmin (4, b.proportionOfHeight (0.3f));
        const int cornerSize = juce::jmin (b.getHeight(), b.getWidth()) / 2;
        const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
        const int left = juce::jmin (fontHeight, 2 + cornerSize / (b.isConnectedOnLeft() ? 4 : 2));
        const int right = juce::jmin (fontHeight, 2 + cornerSize / (b.isConnectedOnRight() ? 4 : 2));
        return { font, { left, yIndent, b.getWidth() - left - right, b.getHeight() - 2 * yIndent } };
    }

    /** Visible children of c whose bounds overlap, as "a / b" strings. */
    void findOverlaps (juce::Component& c, const juce::String& path, juce::StringArray& out)
    {
        juce::Array<juce::Component*> shown;
        for (auto* child : c.getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                shown.add (child);
        const auto nameOf = [] (juce::Component* k)
        {
            juce::String n = typeid (*k).name();
            if (auto* b = dynamic_cast<juce::Button*> (k)) n << " '" << b->getButtonText() << "'";
            if (auto* l = dynamic_cast<juce::Label*> (k)) n << " '" << l->getText() << "'";
            return n + " " + k->getBounds().toString();
        };
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                if (shown[i]->getBounds().intersects (shown[j]->getBounds()))
                    out.add (path + ": " + nameOf (shown[i]) + " / " + nameOf (shown[j]));
        for (auto* child : shown)
            findOverlaps (*child, path + "/" + typeid (*child).name(), out);
    }

    void forEachVisible (juce::Component& c, const std::function<void (juce::Component&)>& f)
    {
        for (auto* child : c.getChildren())
            if (child->isVisible())
            {
                f (*child);
                forEachVisible (*child, f);
            }
    }

    /** How far across a knob is drawn: the outer edge of its arc. */
    float knobAcross (const juce::Slider& s)
    {
        const auto k = KestrelboxLookAndFeel::knobGeometry (s.getWidth(), s.getHeight());
        return 2.0f * (k.radius - 1.0f) + k.arcWidth;
    }

    struct Case
    {
        int width, height, pads;
    };

    juce::String describe (const Case& c)
    {
        return juce::String (c.width) + "x" + juce::String (c.height) + " with " + juce::String (c.pads) + " pads";
    }
}

struct Layout : GuiTest::EditorFixture
{
    KestrelboxEditor& openWith (int pads, int width, int height)
    {
        p.engine.setNumPads (pads);
        for (int i = 0; i < pads; ++i)
            p.session().rename (i, padNames[(size_t) i % std::size (padNames)]);
        auto& e = open();
        e.setSize (width, height);
        return e;
    }

    /** Every property of the table for one window. */
    void checkWindow (KestrelboxEditor& e, const Case& c, juce::Rectangle<int> smallestTile)
    {
        const auto what = describe (c);
        ASSERT_EQ (e.getWidth(), c.width) << what;
        ASSERT_EQ (e.getHeight(), c.height) << what;

        // Header buttons: all there, inside the window, tall enough, their labels whole on one line.
        juce::Array<juce::TextButton*> buttons { &e.loadSampleButton, &e.saveKitButton, &e.loadKitButton, &e.loadFolderButton,
                                                 &e.undoButton, &e.redoButton, &e.zoomButton, &e.mixerButton };
        for (auto* b : e.bankButtons)
            if (b->isVisible())
                buttons.add (b);
        for (auto* b : buttons)
        {
            const auto label = what + ", " + b->getButtonText();
            EXPECT_TRUE (b->isVisible()) << label;
            EXPECT_TRUE (e.getLocalBounds().contains (b->getBounds())) << label << " " << b->getBounds().toString();
            EXPECT_GE (b->getHeight(), 24) << label;
            const auto text = buttonTextArea (*b);
            EXPECT_LE (text.font.getStringWidthFloat (b->getButtonText()), (float) text.box.getWidth()) << label;
            EXPECT_LE (text.font.getHeight(), (float) text.box.getHeight() + 0.5f) << label;
        }
        // The voice count and load, whole.
        e.timerCallback();
        EXPECT_TRUE (e.statsLabel.isVisible()) << what;
        EXPECT_LE (e.statsLabel.getFont().getStringWidthFloat (e.statsLabel.getText()), (float) e.statsLabel.getWidth()) << what;
        EXPECT_TRUE (e.statsLabel.getText().contains ("V")) << what << " '" << e.statsLabel.getText() << "'";

        // Every other button with a label (LEARN, mute and solo): the label whole and unsqueezed
        // in its width; the small ones may draw their letter over the text inset, not past the
        // button's edge.
        forEachVisible (e, [&] (juce::Component& k)
        {
            auto* b = dynamic_cast<juce::TextButton*> (&k);
            if (b == nullptr || b->getButtonText().isEmpty() || buttons.contains (b) || b->getBounds().isEmpty())
                return;
            const auto text = buttonTextArea (*b);
            EXPECT_LE (text.font.getStringWidthFloat (b->getButtonText()), (float) text.box.getWidth()) << what << ", " << b->getButtonText();
            EXPECT_LE (text.font.getHeight(), (float) b->getHeight() - 2.0f) << what << ", " << b->getButtonText();
        });

        const int expectedBanks = c.pads > KestrelboxEditor::padsPerBank ? (c.pads + 15) / 16 : 0;
        int banksShown = 0;
        for (auto* b : e.bankButtons)
            banksShown += b->isVisible() ? 1 : 0;
        EXPECT_EQ (banksShown, expectedBanks) << what;

        // Knobs big enough to grab and read.
        forEachVisible (e, [&] (juce::Component& k)
        {
            if (auto* knob = dynamic_cast<Knob*> (&k))
            {
                EXPECT_GE (knobAcross (*knob), 28.0f) << what << ", knob " << knob->getTitle() << " " << knob->getBounds().toString();
            }
        });

        // Switches grow with the window as the knobs do: at least 36 x 18 drawn from the size
        // the layout was drawn for (960 x 600) up, and most of that again as the window grows;
        // 30 x 15 in the smallest windows.
        const float scale = juce::jmin ((float) c.width / 960.0f, (float) c.height / 600.0f);
        int switches = 0;
        forEachVisible (e, [&] (juce::Component& k)
        {
            if (auto* toggle = dynamic_cast<juce::ToggleButton*> (&k))
            {
                ++switches;
                const auto track = KestrelboxLookAndFeel::switchTrack (toggle->getLocalBounds());
                const float least = scale >= 1.0f ? juce::jmax (1.0f, 0.8f * scale) : 30.0f / 36.0f;
                const auto label = what + ", switch " + toggle->getTitle() + " " + toggle->getBounds().toString();
                EXPECT_GE (track.getWidth(), 36.0f * least) << label;
                EXPECT_GE (track.getHeight(), 18.0f * least) << label;
                EXPECT_TRUE (toggle->getLocalBounds().toFloat().contains (track)) << label;
            }
        });
        EXPECT_EQ (switches, 8) << what;   // four effects, one-shot, reverse, limiter, multi-out

        // Tiles: never smaller than the smallest full bank, name and note whole and apart.
        int visibleTiles = 0;
        for (auto* tile : e.padComponents)
        {
            if (! tile->isVisible())
                continue;
            ++visibleTiles;
            const auto label = what + ", tile " + juce::String (tile->padIndex + 1);
            EXPECT_GE (tile->getWidth(), smallestTile.getWidth()) << label;
            EXPECT_GE (tile->getHeight(), smallestTile.getHeight()) << label;
            const auto l = tile->layout();
            const juce::Font nameFont (l.nameFont, juce::Font::bold), noteFont (l.noteFont, juce::Font::bold);
            EXPECT_LE (nameFont.getStringWidthFloat (p.session().padInfo (tile->padIndex).name), l.name.getWidth()) << label << " '" << p.session().padInfo (tile->padIndex).name << "'";
            EXPECT_LE (noteFont.getStringWidthFloat (tile->noteText()), l.note.getWidth()) << label;
            EXPECT_TRUE (l.body.contains (l.note) && l.body.contains (l.name)) << label;
            EXPECT_FALSE (l.note.intersects (l.badge)) << label;
            EXPECT_FALSE (l.note.intersects (l.name)) << label;
            for (auto r : { l.mute, l.solo })
            {
                EXPECT_FALSE (r.toFloat().intersects (l.note) || r.toFloat().intersects (l.name) || r.toFloat().intersects (l.badge)) << label;
                EXPECT_TRUE (l.body.contains (r.toFloat())) << label;
            }
        }
        EXPECT_EQ (visibleTiles, juce::jmin (c.pads, KestrelboxEditor::padsPerBank)) << what;

        juce::StringArray overlaps;
        findOverlaps (e, "editor", overlaps);
        EXPECT_TRUE (overlaps.isEmpty()) << what << ":\n" << overlaps.joinIntoString ("\n");
    }
};

TEST_F (Layout, EverySizeAndPadCountShowsEveryControlWhole)
{
    // The smallest tile the grid may give: a full bank at the smallest window.
    juce::Rectangle<int> smallest;
    {
        auto& e = openWith (16, 800, 500);
        smallest = e.padComponents[0]->getLocalBounds();
        editor.reset();
    }

    const int sizes[][2] = { { 800, 500 }, { 960, 600 }, { 1200, 600 }, { 800, 1000 }, { 1920, 500 }, { 1920, 1080 }, { 3840, 2160 } };
    for (const auto& size : sizes)
        for (int pads : { 4, 12, 16, 64 })
        {
            const Case c { size[0], size[1], pads };
            auto& e = openWith (pads, c.width, c.height);
            if (pads > 16)
                e.selectPad (40);   // the third bank shown
            checkWindow (e, c, smallest);
            GuiTest::keepPicture (e, "layout-" + juce::String (c.width) + "x" + juce::String (c.height) + "-" + juce::String (pads) + "-pads");
            editor.reset();
        }
}

TEST_F (Layout, WideShortWindowsRearrangeRatherThanShrink)
{
    // At 960 x 600: four tiles a row, the sample editor's knobs in two rows of four, the
    // effects two by two.
    auto& e = openWith (16, 960, 600);
    EXPECT_EQ (e.getGridColumns(), 4);
    EXPECT_LT (e.sampleEditor.attackSlider.getBottom(), e.sampleEditor.pitchSlider.getY());
    EXPECT_LT (e.fxPanel.loKnob.getBottom(), e.fxPanel.driveKnob.getY());

    // At 1920 x 500 the same would give 246 x 57 tiles and knobs drawn 20 px across in long
    // empty strips:
    // instead eight tiles a row, the eight knobs in one row, the four effects side by side.
    e.setSize (1920, 500);
    EXPECT_EQ (e.getGridColumns(), 8);
    const auto tile = e.padComponents[0]->getBounds();
    EXPECT_NEAR ((float) tile.getWidth() / (float) tile.getHeight(), 1.0f, 0.5f) << tile.toString();
    EXPECT_EQ (e.sampleEditor.attackSlider.getY(), e.sampleEditor.pitchSlider.getY());
    EXPECT_EQ (e.fxPanel.loKnob.getY(), e.fxPanel.driveKnob.getY());
    for (auto* knob : { &e.sampleEditor.attackSlider, &e.sampleEditor.resoSlider, &e.fxPanel.loKnob, &e.fxPanel.decayKnob })
        EXPECT_GE (knobAcross (*knob), 48.0f) << knob->getBounds().toString();

    // The arrow keys, pressed on the window, follow the rows as they are shown.
    e.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    e.setVisible (true);
    GuiTest::pump (100);
    GuiTest::Person person (e);
    person.click (*e.padComponents[1]);
    ASSERT_EQ (e.selectedPad, 1);
    EXPECT_TRUE (person.press (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (e.selectedPad, 9);
    e.setSize (960, 600);
    GuiTest::pump (30);
    EXPECT_TRUE (person.press (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (e.selectedPad, 5);
    e.removeFromDesktop();
}

// How each zoom lays the window out; the zoom is set directly (the button's clicks are in
// TheZoomButtonStepsThroughTheZoomsAndIsRemembered below).
TEST_F (Layout, ZoomAndTheDesktopScaleEnlargeTheWholeWindow)
{
    auto& e = openWith (64, 960, 540);
    for (float z : KestrelboxEditor::zoomSteps)
    {
        e.setZoom (z);
        EXPECT_FLOAT_EQ (e.getZoom(), z);
        EXPECT_EQ (e.zoomButton.getButtonText(), juce::String (juce::roundToInt (z * 100.0f)) + "%");
        // The window's logical size stays; on screen it is z times as large.
        EXPECT_EQ (e.getWidth(), 960);
        EXPECT_NEAR (e.getTransform().mat00, z, 1e-4);
    }
    e.setScaleFactor (1.5f);   // what a host or the desktop asks for comes under the zoom
    EXPECT_NEAR (e.getTransform().mat00, 3.0, 1e-4);
    e.setScaleFactor (1.0f);

    // At 200 %, 960 x 540 fills a 1920 x 1080 screen: a picture of it as it shows there.
    e.selectPad (0);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        e.paintEntireComponent (g, true);
    }
    const auto folder = juce::File (KESTRELBOX_ARTEFACTS);
    folder.createDirectory();
    const auto file = folder.getChildFile ("layout-zoom-200-64-pads.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);

    checkWindow (e, { 960, 540, 64 }, {});
}

TEST_F (Layout, TheWindowOpensAtTheSizeAndZoomItWasClosedAt)
{
    {
        auto& e = open();
        EXPECT_EQ (e.getWidth(), 960);   // first opening: the size the layout was drawn for
        EXPECT_EQ (e.getHeight(), 600);
        e.setSize (1500, 900);
        e.setZoom (1.25f);
        editor.reset();
    }
    {
        auto& e = open();
        EXPECT_EQ (e.getWidth(), 1500);
        EXPECT_EQ (e.getHeight(), 900);
        EXPECT_FLOAT_EQ (e.getZoom(), 1.25f);
        editor.reset();
    }

    // A settings file from elsewhere with sizes out of range opens within the limits.
    auto settings = EditorSettings::open();
    settings->setValue (EditorSettings::widthKey, 10000);
    settings->setValue (EditorSettings::heightKey, 10);
    settings->setValue (EditorSettings::zoomKey, 7.0);
    settings->saveIfNeeded();
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 3840);
    EXPECT_EQ (e.getHeight(), 500);
    EXPECT_FLOAT_EQ (e.getZoom(), 1.0f);
}

// The zoom button, clicked, steps through the zooms and back to 100 %; the next window opens at
// the zoom the last one was left at. The window sits in a frame of its own on the screen, as in
// the standalone program and in a host, which grow their frame with the zoomed window.
TEST_F (Layout, TheZoomButtonStepsThroughTheZoomsAndIsRemembered)
{
    {
        auto& e = open();
        e.setSize (960, 600);
        juce::Component frame;
        frame.setSize (1920, 1200);
        frame.addAndMakeVisible (e);
        frame.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        frame.setVisible (true);
        GuiTest::pump (100);
        GuiTest::Person person (frame);
        ASSERT_FLOAT_EQ (e.getZoom(), 1.0f);
        const struct { float zoom; const char* shown; } steps[] = { { 1.25f, "125%" }, { 1.5f, "150%" }, { 2.0f, "200%" }, { 1.0f, "100%" }, { 1.25f, "125%" } };
        for (const auto& s : steps)
        {
            person.click (e.zoomButton);
            EXPECT_FLOAT_EQ (e.getZoom(), s.zoom) << s.shown;
            EXPECT_EQ (e.zoomButton.getButtonText(), juce::String (s.shown));
            EXPECT_EQ (e.getWidth(), 960) << s.shown;   // the logical size stays; on screen it is larger
            EXPECT_EQ (e.getScreenBounds().getWidth(), juce::roundToInt (960.0f * s.zoom)) << s.shown;
        }
        frame.removeChildComponent (&e);
        frame.removeFromDesktop();
        editor.reset();
    }
    auto& e = open();
    EXPECT_FLOAT_EQ (e.getZoom(), 1.25f);
    EXPECT_EQ (e.zoomButton.getButtonText(), "125%");
}

// The window resized as a person resizes it, by dragging its corner grip: it follows the
// pointer, stops at its smallest size, and the next window opens at the size it was left at.
TEST_F (Layout, TheWindowResizedByItsCornerIsRememberedWithinItsLimits)
{
    {
        auto& e = openOnScreen (960, 600);
        auto* grip = GuiTest::findChild<juce::ResizableCornerComponent> (e);
        ASSERT_NE (grip, nullptr);
        ASSERT_TRUE (grip->isShowing());
        const auto centre = grip->getLocalBounds().getCentre();

        const struct { juce::Point<int> by; int width, height; } drags[] = {
            { { 240, 100 }, 1200, 700 },
            { { -1000, -1000 }, 800, 500 },   // far past the smallest size
            { { 300, 150 }, 1100, 650 },
        };
        for (const auto& d : drags)
        {
            GuiTest::dragThroughPeer (*grip, centre, centre + d.by);
            GuiTest::pump (50);
            EXPECT_EQ (e.getWidth(), d.width) << d.by.toString();
            EXPECT_EQ (e.getHeight(), d.height) << d.by.toString();
        }
        e.removeFromDesktop();
        editor.reset();
    }
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1100);
    EXPECT_EQ (e.getHeight(), 650);
}
