#include "PeerEvents.h"
#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include "ui/Palette.h"
#include "ui/panels/FxPanel.h"
#include "ui/panels/MasterPanel.h"
#include "ui/panels/PadComponent.h"
#include "ui/panels/SampleEditorPanel.h"
#include "ui/panels/VuMeter.h"
#include "ui/panels/WaveformDisplay.h"

// ---- pad tiles ---------------------------------------------------------------------------------

namespace
{
    struct Tile : ::testing::Test
    {
        Tile()
        {
            p.prepareToPlay (44100.0, 64);
            PadFixtures::give (p.pads[0], TestAudio::sine (1, 4000, 44100.0, 100.0, 0.8f));
            tile = std::make_unique<PadComponent> (p.pads[0], p.session(), [this] (int i, const juce::File& f) { dropped.push_back ({ i, f }); }, 0);
            tile->onClick = [this] (int i) { clicks.push_back (i); };
            // As the window connects its tiles: a press plays the pad's note.
            tile->onPlay = [this] (int i, float v) { p.engine.playFromWindow (p.pads[(size_t) i].setting (Settings::midiNote).getInt(), v); };
            tile->onRelease = [this] (int i) { p.engine.releaseFromWindow (p.pads[(size_t) i].setting (Settings::midiNote).getInt()); };
            tile->setSize (121, 155);
        }
        void block() { TestAudio::renderBlock (p, 14, 64); }

        /** A tile in a window of its own on the (virtual) screen, where the peer's gestures reach it. */
        static void show (PadComponent& t)
        {
            t.addToDesktop (0);
            t.setVisible (true);
            GuiTest::pump (30);
        }

        /** The mouse button pressed (or let go) over the tile's centre, through its window's peer. */
        static void button (PadComponent& t, bool down, juce::ModifierKeys which = juce::ModifierKeys::leftButtonModifier)
        {
            auto* peer = t.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto where = GuiTest::inPeer (t, *peer);
            if (down)
                GuiTest::mouseThroughPeer (*peer, where, {}, GuiTest::nextEventTime (1000));
            GuiTest::mouseThroughPeer (*peer, where, down ? which : juce::ModifierKeys(), GuiTest::nextEventTime (20));
            juce::ModifierKeys::currentModifiers = {};
        }

        GuiTest::WithLookAndFeel laf;
        KestrelboxProcessor p;
        std::unique_ptr<PadComponent> tile;
        std::vector<int> clicks;
        std::vector<std::pair<int, juce::File>> dropped;
    };
}

TEST_F (Tile, PressSelectsAndPlaysInTheNextBlockReleaseOnlyForHeldPads)
{
    show (*tile);
    button (*tile, true);
    EXPECT_EQ (clicks, std::vector<int> { 0 });
    EXPECT_TRUE (tile->isPressed);
    block();
    EXPECT_TRUE (p.pads[0].isPlaying());
    button (*tile, false);
    EXPECT_FALSE (tile->isPressed);
    block();
    EXPECT_TRUE (p.pads[0].isPlaying());   // one-shot: plays on

    // A held pad releases on the button's release (a release of 0 ends it at once).
    p.pads[0].set (Settings::oneShot, 0.0f);
    p.pads[0].set (Settings::release, 0.0f);
    button (*tile, true);
    block();
    button (*tile, false);
    block();
    EXPECT_FALSE (p.pads[0].isPlaying());
    EXPECT_EQ (p.pads[0].getNumActiveVoices(), 0);
}

TEST_F (Tile, RightButtonChangesNothing)
{
    show (*tile);
    button (*tile, true, juce::ModifierKeys::rightButtonModifier);
    button (*tile, false);
    block();
    EXPECT_TRUE (clicks.empty());
    EXPECT_FALSE (tile->isPressed);
    EXPECT_FALSE (p.pads[0].isPlaying());
}

TEST_F (Tile, PressOnAnEmptyPadSelectsButNothingSounds)
{
    PadComponent empty (p.pads[5], p.session(), {}, 5);
    std::vector<int> got;
    empty.onClick = [&] (int i) { got.push_back (i); };
    empty.setSize (121, 155);
    show (empty);
    button (empty, true);
    block();
    EXPECT_EQ (got, std::vector<int> { 5 });
    EXPECT_TRUE (empty.isPressed);
    EXPECT_FALSE (p.pads[5].isPlaying());
    button (empty, false);
}

TEST_F (Tile, DragAcceptanceAndDrops)
{
    TestAudio::ScratchFolder scratch;
    const struct { juce::StringArray paths; bool accepted; } cases[] = {
        { { "/x/KICK.WAV" }, true }, { { scratch.root.getFullPathName() }, true }, { { "/x/a.aifc" }, false },
        { { "/x/notes.txt" }, false }, { { "/x/notes.txt", "/x/b.wav" }, true }, { { "/x.wav/file" }, false },
        { { "/x/s.mp3" }, true }, { { "/x/s.Flac" }, true }, { { "/x/s.aif" }, true }, { {}, false },
        // What the decoders read beyond the common formats (a WavPack is taken, then refused by name).
        { { "/x/s.caf" }, true }, { { "/x/s.W64" }, true }, { { "/x/s.au" }, true }, { { "/x/s.voc" }, true },
        { { "/x/s.wv" }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tile->isInterestedInFileDrag (c.paths), c.accepted) << c.paths.joinIntoString (",");

    // Files dragged over the tile from the desktop, through its window's peer: it lights up
    // while they are over it, goes back when they leave, and takes a drop.
    show (*tile);
    auto* peer = tile->getPeer();
    ASSERT_NE (peer, nullptr);
    juce::ComponentPeer::DragInfo drag;
    drag.files = { "/x/a.wav" };
    drag.position = GuiTest::inPeer (*tile, *peer).roundToInt();
    EXPECT_TRUE (peer->handleDragMove (drag));
    EXPECT_TRUE (tile->isDragOver);
    peer->handleDragExit (drag);
    EXPECT_FALSE (tile->isDragOver);

    drag.files = { "/x/notes.txt" };   // not one it takes: no light
    peer->handleDragMove (drag);
    EXPECT_FALSE (tile->isDragOver);
    peer->handleDragExit (drag);

    EXPECT_TRUE (GuiTest::dropFilesThroughPeer (*tile, { "/x/notes.txt", "/x/b.wav" }));
    GuiTest::pump (30);
    EXPECT_FALSE (tile->isDragOver);
    ASSERT_EQ (dropped.size(), 1u);
    EXPECT_EQ (dropped[0].first, 0);
    EXPECT_EQ (dropped[0].second, juce::File ("/x/notes.txt"));   // the first path, whatever it is
    tile->filesDropped ({}, 0, 0);   // no desktop delivers an empty drop; the tile ignores one all the same
    EXPECT_EQ (dropped.size(), 1u);
}

TEST_F (Tile, BodyColourFollowsTheState)
{
    KestrelboxProcessor fresh;
    fresh.session().recolour (12, 0xff00ff88);
    PadComponent plain (fresh.pads[12], fresh.session(), {}, 12);
    const auto expected = juce::Colour (0xff00ff88).withSaturation (0.5f);
    EXPECT_EQ (plain.bodyColour(), expected.withAlpha (0.18f));
    plain.isSelected = true;
    EXPECT_EQ (plain.bodyColour(), expected.withAlpha (0.35f));
    plain.isDragOver = true;
    EXPECT_EQ (plain.bodyColour(), expected.withAlpha (0.45f));
    plain.isPressed = true;
    EXPECT_EQ (plain.bodyColour(), expected.withAlpha (0.6f));
    plain.isSelected = false;
    plain.isDragOver = false;
    EXPECT_EQ (plain.bodyColour(), expected.withAlpha (0.6f));
}

TEST_F (Tile, ThumbnailPeaksAndEdgeCases)
{
    // Fewer samples than columns: each column still has one sample; mirrored magnitudes.
    auto few = TestAudio::makeBuffer (1, 4, [] (int, int i) { return std::array<float, 4> { 0.5f, -0.9f, 0.1f, 0.0f }[(size_t) i]; });
    const auto peaks = PadComponent::thumbnailPeaks (few, 8.0f);
    ASSERT_EQ (peaks.size(), 8u);
    EXPECT_EQ (peaks[0], 0.5f);
    EXPECT_EQ (peaks[2], 0.9f);
    EXPECT_EQ (peaks[7], 0.0f);

    EXPECT_TRUE (PadComponent::thumbnailPeaks (few, 0.9f).empty());
    EXPECT_TRUE (PadComponent::thumbnailPeaks ({}, 100.0f).empty());

    // Painting at sizes from nominal to degenerate never fails; the playing overlay shows.
    for (auto size : { juce::Point<int> (121, 155), juce::Point<int> (12, 30), juce::Point<int> (3, 3), juce::Point<int> (0, 0) })
    {
        tile->setSize (size.x, size.y);
        GuiTest::paint (*tile);
    }
    tile->setSize (121, 155);
    tile->isSelected = true;
    GuiTest::keepPicture (*tile, "pad-tile-selected");
}

// ---- waveform ----------------------------------------------------------------------------------

TEST (Waveform, ColumnsUseSignedExtremes)
{
    auto positive = TestAudio::constant (1, 100, 0.4f);
    for (auto col : WaveformDisplay::columns (positive, 50.0f))
    {
        EXPECT_EQ (col.hi, 0.4f);
        EXPECT_EQ (col.lo, 0.4f);   // lower edge above the centre line
    }
    for (auto col : WaveformDisplay::columns (TestAudio::constant (1, 10, 0.0f), 40.0f))
        EXPECT_EQ (col.hi, 0.0f);
    auto cols = WaveformDisplay::columns (TestAudio::ramp (1, 5), 20.0f);   // fewer samples than columns
    ASSERT_EQ (cols.size(), 20u);
    EXPECT_EQ (cols[19].hi, 4.0f);
    EXPECT_TRUE (WaveformDisplay::columns (positive, 0.5f).empty());
}

TEST (Waveform, EnvelopeBreakpoints)
{
    WaveformDisplay w;
    const auto t = w.envelopeBreakpoints (44100);
    EXPECT_FLOAT_EQ (t[0], 0.001f);
    EXPECT_FLOAT_EQ (t[1], 0.101f);
    EXPECT_FLOAT_EQ (t[2], 0.501f);
    EXPECT_FLOAT_EQ (t[3], 0.551f);
    EXPECT_FLOAT_EQ (w.envelopeBreakpoints (48000)[0], 0.001f * 44100.0f / 48000.0f);   // 48 kHz measured at 44100
}

TEST (Waveform, TheEnvelopeUsesTheFilesRateAndThePicturesAFixedVariation)
{
    GuiTest::WithLookAndFeel laf;
    KestrelboxProcessor p;
    p.prepareToPlay (44100.0, 256);
    // Two layers of two variations each, recorded at 48 kHz; the loud layer's first is 0.9 DC.
    const auto dc = [] (int frames, float v) { return TestAudio::constant (1, frames, v); };
    auto& pad = p.pads[0];
    pad.installLayers (PadFixtures::makeSet ({ { 0.0f, 0.5f, { dc (4800, 0.1f), dc (4800, 0.2f) }, 48000.0 },
                                               { 0.5f, 1.0f, { dc (48000, 0.9f), dc (24000, 0.6f) }, 48000.0 } }));
    const auto* shown = &pad.getLayerSet()->layers[1].samples[0]->buffer;

    SampleEditorPanel panel;
    panel.setSize (453, 266);
    panel.setPad (&pad);
    EXPECT_EQ (panel.waveform.sampleRate, 48000.0);
    // One second of sample: an attack of 10 ms ends at 1 % of the width (at 44.1 kHz it would
    // have been drawn at 0.92 %).
    panel.waveform.envAttack = 0.01f;
    EXPECT_FLOAT_EQ (panel.waveform.envelopeBreakpoints (48000)[0], 0.01f);

    // Whatever variation and layer played last, the tile and the editor show the same one.
    PadComponent tile (pad, p.session(), {}, 0);
    tile.setSize (121, 155);
    const auto before = PadComponent::thumbnailPeaks (pad.getDisplayBuffer(), 111.0f);
    for (int velocity : { 127, 127, 20, 127, 20, 100 })
    {
        TestAudio::renderBlock (p, 2, 256, TestAudio::notes ({ { (int) pad.get (Settings::midiNote), velocity } }));
        EXPECT_EQ (&pad.getDisplayBuffer(), shown) << velocity;
        EXPECT_EQ (panel.waveform.currentBuffer(), shown) << velocity;
        EXPECT_EQ (PadComponent::thumbnailPeaks (pad.getDisplayBuffer(), 111.0f), before) << velocity;
    }
}

TEST (Waveform, NeverDrawsAReplacedBuffer)
{
    GuiTest::WithLookAndFeel laf;
    KestrelboxProcessor p;
    PadFixtures::give (p.pads[0], TestAudio::sine (1, 2000, 44100.0, 50.0, 0.9f));
    WaveformDisplay w;
    w.setSize (300, 100);
    w.setPad (&p.pads[0], 44100.0);
    GuiTest::paint (w);

    // The host restores a state behind the editor's back: the old samples are freed.
    for (int i = 0; i < 5; ++i)
        PadFixtures::give (p.pads[0], TestAudio::constant (1, 64, 0.1f * (float) i));
    p.engine.collectGarbage();
    const auto* now = w.currentBuffer();
    EXPECT_EQ (now, &p.pads[0].getDisplayBuffer());
    EXPECT_EQ (now->getNumSamples(), 64);
    GuiTest::paint (w);   // under the address sanitizer a stale pointer would be caught here

    PadFixtures::give (p.pads[0], TestAudio::makeBuffer (1, 3000, [] (int, int i) { return std::sin (i * 0.05f) * std::exp (-i / 800.0f); }));
    w.setSize (437, 80);
    w.showEnvelope = true;
    w.waveColour = juce::Colour (0xffff4444);
    GuiTest::keepPicture (w, "waveform");

    w.setBuffer (nullptr, 44100.0);
    GuiTest::paint (w);   // empty state
}

// ---- sample editor -----------------------------------------------------------------------------

namespace
{
    struct Editor : ::testing::Test
    {
        GuiTest::WithLookAndFeel laf;
        KestrelboxProcessor p;
        SampleEditorPanel panel;
    };
}

// The panels' binding to the pad they show: a value set on a knob reaches that pad's setting
// and no other, and none without a pad. The values are set on the knobs directly, as their
// attachments see them; the gestures that set them in the window (typed, dragged, wheeled,
// double-clicked through its peer) are in KnobValueTests.cpp.
TEST_F (Editor, WithoutAPadKnobsWriteNothing)
{
    panel.setSize (453, 266);
    panel.pitchSlider.setValue (12.0, juce::sendNotificationSync);
    for (auto& pad : p.pads)
        EXPECT_EQ (pad.get (Settings::pitch), 0.0f);
    EXPECT_EQ (panel.titleLabel.getText(), "Sample Editor");
    EXPECT_TRUE (panel.padNameLabel.getText().isEmpty());
}

TEST_F (Editor, ShowsAndWritesItsPad)
{
    auto& pad = p.pads[1];
    pad.set (Settings::attack, 0.02f);
    pad.set (Settings::pitch, 30.0f);   // beyond the range: the setting itself holds 24
    PadFixtures::give (pad, TestAudio::sine (1, 2000, 44100.0, 50.0, 0.9f));
    panel.setSize (453, 266);
    panel.setPad (&pad, &p.session());

    EXPECT_EQ (panel.padNameLabel.getText(), "Snare");
    EXPECT_EQ (panel.padNameLabel.findColour (juce::Label::textColourId), Palette::accentGreen);
    EXPECT_NEAR (panel.attackSlider.getValue(), 0.02, 1e-6);
    EXPECT_EQ (panel.pitchSlider.getValue(), 24.0);
    EXPECT_EQ (pad.get (Settings::pitch), 24.0f);
    EXPECT_EQ (panel.waveform.waveColour, juce::Colour (p.session().padInfo (1).colour));
    EXPECT_EQ (panel.waveform.currentBuffer(), &pad.getDisplayBuffer());

    const struct { juce::Slider& knob; double value; int setting; } writes[] = {
        { panel.attackSlider, 0.5, Settings::attack }, { panel.decaySlider, 1.5, Settings::decay },
        { panel.sustainSlider, 0.25, Settings::sustain }, { panel.releaseSlider, 0.75, Settings::release },
        { panel.pitchSlider, -7.5, Settings::pitch }, { panel.panSlider, 0.5, Settings::pan },
        { panel.cutoffSlider, 1000.0, Settings::filterCutoff }, { panel.resoSlider, 2.0, Settings::filterReso },
    };
    for (const auto& w : writes)
    {
        w.knob.setValue (w.value, juce::sendNotificationSync);
        EXPECT_NEAR (pad.get (w.setting), (float) w.value, 1e-3) << Settings::pad (w.setting).id;
    }
    panel.updateEnvelope();
    EXPECT_FLOAT_EQ (panel.waveform.envAttack, pad.get (Settings::attack));
    EXPECT_FLOAT_EQ (panel.waveform.envSustain, 0.25f);

    // A setting changed elsewhere (automation) moves its knob, once the knob looks again.
    pad.set (Settings::decay, 0.4f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (panel.decaySlider.getValue() - 0.4) <= 1e-6; }, 2000));
    EXPECT_NEAR (panel.decaySlider.getValue(), 0.4, 1e-6);

    // Clamping, and the double-click value of Cutoff.
    panel.pitchSlider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (pad.get (Settings::pitch), 24.0f);
    EXPECT_EQ (panel.cutoffSlider.getDoubleClickReturnValue(), 20000.0);
    panel.cutoffSlider.setValue (panel.cutoffSlider.getDoubleClickReturnValue(), juce::sendNotificationSync);
    EXPECT_EQ (pad.get (Settings::filterCutoff), 20000.0f);
    EXPECT_NEAR (panel.cutoffSlider.valueToProportionOfLength (1000.0), 0.5, 1e-6);
    EXPECT_EQ (panel.cutoffSlider.getProperties()["knobType"].toString(), "dark");
    EXPECT_EQ (panel.resoSlider.getProperties()["knobType"].toString(), "dark");
    EXPECT_FALSE (panel.attackSlider.getProperties().contains ("knobType"));

    panel.setPad (nullptr);
    panel.decaySlider.setValue (0.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (pad.get (Settings::decay), 0.4f);
    GuiTest::keepPicture (panel, "sample-editor");
}

TEST_F (Editor, KnobEditsAreUndoSteps)
{
    auto& pad = p.pads[0];
    panel.setSize (453, 266);
    panel.setPad (&pad, &p.session());
    panel.cutoffSlider.setValue (2000.0, juce::sendNotificationSync);
    EXPECT_EQ (pad.get (Settings::filterCutoff), 2000.0f);
    ASSERT_TRUE (p.session().history().canUndo());
    ASSERT_TRUE (p.session().history().undo());
    EXPECT_EQ (pad.get (Settings::filterCutoff), 20000.0f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return panel.cutoffSlider.getValue() == 20000.0; }, 2000));
    EXPECT_EQ (panel.cutoffSlider.getValue(), 20000.0);
    ASSERT_TRUE (p.session().history().redo());
    EXPECT_EQ (pad.get (Settings::filterCutoff), 2000.0f);
}

TEST_F (Editor, LayoutScalesWithHeight)
{
    // The header is the title's height, or the REVERSE switch's with its margin where that is taller.
    const struct { int height; float title, caption; int captionHeight, header, gap; } cases[] = {
        { 280, 18.0f, 13.0f, 19, 28, 8 },
        { 140, 13.0f, 10.0f, 16, 22, 4 },
    };
    for (const auto& c : cases)
    {
        panel.setSize (453, c.height);
        EXPECT_FLOAT_EQ (panel.titleLabel.getFont().getHeight(), c.title) << c.height;
        EXPECT_FLOAT_EQ (panel.attackLabel.getFont().getHeight(), c.caption) << c.height;
        EXPECT_EQ (panel.attackLabel.getHeight(), c.captionHeight) << c.height;
        EXPECT_EQ (panel.titleLabel.getHeight(), c.header) << c.height;
        EXPECT_EQ (panel.waveform.getY(), 8 + c.header + c.gap) << c.height;
        EXPECT_EQ (panel.attackSlider.getWidth(), (453 - 16) / 4) << c.height;
    }
    panel.setSize (453, 280);
    EXPECT_EQ (panel.attackSlider.getHeight(), panel.pitchSlider.getHeight());
}

// ---- effects panel -----------------------------------------------------------------------------

// As for the sample editor above: the binding, with values set on the controls directly.
TEST (Effects, WritesOnlyWhenBoundAndShowsWhatThePadHolds)
{
    GuiTest::WithLookAndFeel laf;
    KestrelboxProcessor p;
    FxPanel fx;
    fx.setSize (453, 217);
    fx.compToggle.setToggleState (true, juce::sendNotificationSync);
    fx.thresholdKnob.setValue (-30.0, juce::sendNotificationSync);
    for (auto& pad : p.pads)
    {
        EXPECT_FALSE (pad.setting (Settings::compEnabled).isOn());
        EXPECT_EQ (pad.get (Settings::compThreshold), -12.0f);
    }

    auto& pad = p.pads[0];
    pad.set (Settings::compThreshold, -80.0f);   // clamped by the setting
    pad.set (Settings::compRatio, 4.04f);
    pad.set (Settings::reverbEnabled, 1.0f);
    fx.setPad (&pad);
    EXPECT_EQ (fx.thresholdKnob.getValue(), -60.0);
    EXPECT_EQ (pad.get (Settings::compThreshold), -60.0f);
    EXPECT_NEAR (fx.ratioKnob.getValue(), 4.04, 1e-6);
    EXPECT_TRUE (fx.reverbToggle.getToggleState());
    EXPECT_FALSE (fx.compToggle.getToggleState());   // the pad's switch, not the panel's earlier state

    fx.loKnob.setValue (6.0, juce::sendNotificationSync);
    fx.distToggle.setToggleState (true, juce::sendNotificationSync);
    fx.sizeKnob.setValue (0.8, juce::sendNotificationSync);
    EXPECT_EQ (pad.get (Settings::eqLo), 6.0f);
    EXPECT_TRUE (pad.setting (Settings::distEnabled).isOn());
    EXPECT_FLOAT_EQ (pad.get (Settings::reverbSize), 0.8f);

    const struct { juce::Slider& knob; double value; } defaults[] = {
        { fx.thresholdKnob, -12.0 }, { fx.ratioKnob, 4.0 }, { fx.loKnob, 0.0 }, { fx.driveKnob, 0.0 },
        { fx.sizeKnob, 0.3 }, { fx.decayKnob, 0.5 },
    };
    for (const auto& d : defaults)
    {
        EXPECT_NEAR (d.knob.getDoubleClickReturnValue(), d.value, 1e-6);
        EXPECT_EQ (d.knob.getProperties()["knobType"].toString(), "dark");
    }

    fx.setPad (nullptr);
    fx.loKnob.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_EQ (pad.get (Settings::eqLo), 6.0f);
}

TEST (Effects, GainReductionBar)
{
    const struct { float gr, fraction; juce::uint32 colour; } cases[] = {
        { -12.0f, 0.4f, 0xffccaa00 }, { -40.0f, 1.0f, 0xffff4422 }, { -3.0f, 0.1f, 0xff00cc44 },
        { -9.0f, 0.3f, 0xffccaa00 }, { -18.0f, 0.6f, 0xffff4422 }, { 0.0f, 0.0f, 0xff00cc44 },
    };
    for (auto c : cases)
    {
        EXPECT_FLOAT_EQ (FxPanel::grFraction (c.gr), c.fraction) << c.gr;
        EXPECT_EQ (FxPanel::grColour (FxPanel::grFraction (c.gr)), juce::Colour (c.colour)) << c.gr;
    }
}

TEST (Effects, LayoutAtNominalAndSmallSizes)
{
    GuiTest::WithLookAndFeel laf;
    FxPanel fx;
    fx.setSize (440, 220);   // k = 1
    // Sections: area (8, 34, 424, 178); cells 212 x 89; the compressor section is (12, 36, 204, 85).
    EXPECT_EQ (fx.grMeterBounds, juce::Rectangle<int> (202, 36, 14, 85));
    EXPECT_EQ (fx.compToggle.getBounds(), juce::Rectangle<int> (16, 38, 40, 20));
    // EQ: section (224, 36, 204, 85), three columns of 68.
    EXPECT_EQ (fx.loKnob.getX(), 224);
    EXPECT_EQ (fx.loKnob.getWidth(), 68);
    EXPECT_EQ (fx.hiKnob.getX(), 360);
    EXPECT_EQ (fx.loLabel.getHeight(), 18);

    fx.setSize (100, 60);    // tiny: switches keep their minimum size
    EXPECT_EQ (fx.compToggle.getWidth(), 36);
    EXPECT_EQ (fx.compToggle.getHeight(), 18);
    fx.setSize (453, 217);
    fx.grValue = -12.0f;
    GuiTest::keepPicture (fx, "fx-panel");
}

// ---- master panel and meter --------------------------------------------------------------------

TEST (Master, LayoutAtNominalHeight)
{
    GuiTest::WithLookAndFeel laf;
    MasterPanel m;
    m.setSize (952, 52);   // s = 1
    EXPECT_EQ (m.titleLabel.getBounds(), juce::Rectangle<int> (6, 8, 65, 36));
    EXPECT_EQ (m.meter.getBounds(), juce::Rectangle<int> (918, 8, 28, 36));
    // MAIN caption left of the meter, then LIMITER above MULTI-OUT in a 100-wide column.
    EXPECT_EQ (m.meterLabel.getBounds(), juce::Rectangle<int> (878, 6, 40, 40));
    EXPECT_EQ (m.limiterButton.getBounds(), juce::Rectangle<int> (772, 7, 36, 18));
    EXPECT_EQ (m.limiterLabel.getBounds(), juce::Rectangle<int> (812, 6, 60, 20));
    EXPECT_EQ (m.multiOutButton.getBounds(), juce::Rectangle<int> (772, 27, 36, 18));
    EXPECT_EQ (m.multiOutLabel.getBounds(), juce::Rectangle<int> (812, 26, 60, 20));
    EXPECT_FLOAT_EQ (m.titleLabel.getFont().getHeight(), 16.0f);
    EXPECT_FLOAT_EQ (m.volumeLabel.getFont().getHeight(), 12.0f);
    // A strip this short leaves too little under a knob for its caption: the caption goes
    // beside it, and the knob keeps its height (never under 28 px across).
    const int column = (952 - 12 - 65 - 28 - 40 - 6 - 100 - 6) / 3;
    EXPECT_EQ (m.volumeSlider.getBounds(), juce::Rectangle<int> (6 + 65, 6, 40, 40));
    EXPECT_EQ (m.volumeLabel.getBounds(), juce::Rectangle<int> (6 + 65 + 40, 6, column - 40, 40));
    EXPECT_EQ (m.tuneSlider.getX(), 6 + 65 + column);
    // So at the window's opening size (a 61 px strip): under the knob it would leave 31 px.
    m.setSize (952, 61);
    EXPECT_EQ (m.volumeSlider.getBounds(), juce::Rectangle<int> (6 + 76, 6, 49, 49));
    EXPECT_EQ (m.volumeLabel.getX(), m.volumeSlider.getRight());
    EXPECT_EQ (m.volumeLabel.getJustificationType(), juce::Justification::centredLeft);
    // A taller strip (a tall window) has room under its knobs for the captions.
    m.setSize (952, 110);
    EXPECT_EQ (m.volumeLabel.getY(), m.volumeSlider.getBottom());
    EXPECT_EQ (m.volumeSlider.getWidth(), m.volumeLabel.getWidth());
    EXPECT_GE (m.volumeSlider.getHeight(), 37);
    EXPECT_EQ (m.volumeLabel.getJustificationType(), juce::Justification::centred);
    m.setSize (952, 52);
    EXPECT_TRUE (m.limiterButton.getToggleState());
    EXPECT_FALSE (m.multiOutButton.getToggleState());
    EXPECT_EQ (m.volumeSlider.getDoubleClickReturnValue(), 1.0);
    EXPECT_FALSE (m.volumeSlider.getProperties().contains ("knobType"));

    m.setSize (120, 52);   // narrow: the knobs get what is left, possibly nothing
    EXPECT_GE (m.volumeSlider.getWidth(), 0);
    m.setSize (952, 61);
    m.meter.update (0.5f, 0.2f);
    GuiTest::keepPicture (m, "master-panel");
}

TEST (Meter, BallisticsAndColours)
{
    VuMeter m;
    m.update (1.0f, 1.0f);
    EXPECT_EQ (m.levelLeft, 1.0f);
    EXPECT_EQ (m.peakLeft, 1.0f);
    m.update (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (m.levelLeft, 0.85f);
    EXPECT_FLOAT_EQ (m.peakLeft, 0.995f);

    int ticks = 1;
    while (m.levelLeft >= 0.01f) { m.update (0.0f, 0.0f); ++ticks; }
    EXPECT_EQ (ticks, 29);

    VuMeter peaks;
    peaks.update (1.0f, 0.0f);
    int peakTicks = 0;
    while (peaks.peakLeft >= 0.5f) { peaks.update (0.0f, 0.0f); ++peakTicks; }
    EXPECT_EQ (peakTicks, 139);
    EXPECT_EQ (peaks.peakRight, 0.0f);

    const struct { float v; juce::uint32 colour; } colours[] = {
        { 0.5f, 0xff00cc44 }, { 0.6f, 0xffcccc00 }, { 0.84f, 0xffcccc00 }, { 0.85f, 0xffff3333 }, { 0.922f, 0xffff3333 },
    };
    for (auto c : colours)
        EXPECT_EQ (VuMeter::barColour (c.v), juce::Colour (c.colour)) << c.v;

    // A level of 0.25 fills half the bar: read back from the pixels.
    VuMeter half;
    half.setSize (22, 102);
    half.levelLeft = 0.25f;
    const auto img = GuiTest::paint (half);
    int green = 0;
    for (int y = 0; y < 102; ++y)
        green += img.getPixelAt (5, y).getGreen() > 150 ? 1 : 0;
    EXPECT_NEAR (green, 50, 2);

    VuMeter narrow;
    narrow.setSize (1, 50);
    GuiTest::paint (narrow);

    VuMeter shown;
    shown.setSize (28, 57);
    shown.update (0.8f, 0.2f);
    GuiTest::keepPicture (shown, "level-meter");
}
