#include "PeerEvents.h"
#include "support/ProcessorBlock.h"
#include "support/SessionLoads.h"
#include "support/PadFixtures.h"

using Inspector = GuiTest::EditorFixture;

TEST_F (Inspector, ValuesTypedIntoTheWindowTakeEffect)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[2]);
    ASSERT_EQ (e.selectedPad, 2);
    auto& pad = p.pads[2];

    const struct { Knob& knob; int setting; const char* typed; float expected; } cases[] = {
        { e.inspector.noteKnob, Settings::midiNote, "40", 40.0f },
        { e.inspector.volumeKnob, Settings::volume, "-6 dB", juce::Decibels::decibelsToGain (-6.0f) },
        { e.sampleEditor.attackSlider, Settings::attack, "50 ms", 0.05f },
    };
    for (const auto& c : cases)
    {
        auto* caption = c.knob.getCaption();
        ASSERT_NE (caption, nullptr) << c.typed;
        ASSERT_TRUE (caption->isShowing()) << c.typed;
        person.click (*caption);
        person.type (c.typed);
        person.press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_NEAR (pad.get (c.setting), c.expected, 1e-3f * std::abs (c.expected)) << c.typed;
    }
    e.removeFromDesktop();
}

// Every control of the strip under the pads, used as a person uses it (a click on the value and
// the text typed, a click on the switch or the swatch, the name typed), is one undo step.
TEST_F (Inspector, EachPropertyIsEditedAsOneUndoStep)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[3]);
    ASSERT_EQ (e.selectedPad, 3);
    auto& pad = p.pads[3];
    auto& ins = e.inspector;
    p.releaseResources();   // the click played the pad: silence, so that nothing plays on
    p.prepareToPlay (44100.0, 256);
    p.session().history().clear();

    const struct { Knob& knob; int setting; const char* typed; float expected; } knobs[] = {
        { ins.noteKnob, Settings::midiNote, "D1", 38.0f },
        { ins.chokeKnob, Settings::chokeGroup, "3", 3.0f },
        { ins.polyKnob, Settings::polyphony, "9", 9.0f },
        { ins.busKnob, Settings::outputBus, "Snare", 2.0f },
        { ins.volumeKnob, Settings::volume, "-6 dB", juce::Decibels::decibelsToGain (-6.0f) },
        { ins.velocityKnob, Settings::velocitySensitivity, "25 %", 0.25f },
        { ins.curveKnob, Settings::velocityCurve, "0.5", 0.5f },
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.typed);
        const float before = pad.get (k.setting);
        auto* caption = k.knob.getCaption();
        ASSERT_NE (caption, nullptr);
        ASSERT_TRUE (caption->isShowing());
        person.click (*caption);
        ASSERT_NE (caption->getCurrentTextEditor(), nullptr);
        caption->getCurrentTextEditor()->selectAll();
        person.type (k.typed);
        person.press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_NEAR (pad.get (k.setting), k.expected, 1e-3f);
        // The caption shows the value at rest, in the setting's words.
        EXPECT_EQ (ins.controlsCaptionFor (k.knob), Settings::toText (Settings::pad (k.setting), pad.get (k.setting)));
        ASSERT_TRUE (p.session().history().canUndo());
        p.session().history().undo();
        EXPECT_FLOAT_EQ (pad.get (k.setting), before);
        EXPECT_FALSE (p.session().history().canUndo());
    }

    const float oneShotBefore = pad.get (Settings::oneShot);
    ASSERT_TRUE (ins.oneShotToggle.isShowing());
    person.click (ins.oneShotToggle);
    EXPECT_NE (pad.get (Settings::oneShot), oneShotBefore);
    p.session().history().undo();
    EXPECT_EQ (pad.get (Settings::oneShot), oneShotBefore);
    EXPECT_FALSE (p.session().history().canUndo());

    const auto nameBefore = p.session().padInfo (3).name;
    person.click (ins.nameLabel);
    ASSERT_NE (ins.nameLabel.getCurrentTextEditor(), nullptr);
    ins.nameLabel.getCurrentTextEditor()->selectAll();
    person.type ("Deep Kick");
    person.press (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (p.session().padInfo (3).name, "Deep Kick");
    EXPECT_EQ (p.session().history().undoLabel(), "Undo Rename " + nameBefore + " to Deep Kick");
    p.session().history().undo();
    EXPECT_EQ (p.session().padInfo (3).name, nameBefore);
    EXPECT_FALSE (p.session().history().canUndo());

    // Each swatch sets its colour; the chosen one is marked.
    const auto colourBefore = p.session().padInfo (3).colour;
    const auto wanted = PadInspector::swatchColours()[3];
    ASSERT_NE (wanted, colourBefore);
    ASSERT_TRUE (ins.swatches[3]->isShowing());
    person.click (*ins.swatches[3]);
    EXPECT_EQ (p.session().padInfo (3).colour, wanted);
    EXPECT_TRUE (ins.swatches[3]->getToggleState());
    p.session().history().undo();
    EXPECT_EQ (p.session().padInfo (3).colour, colourBefore);
    EXPECT_FALSE (p.session().history().canUndo());
    e.removeFromDesktop();
}

TEST_F (Inspector, ALoadedSampleNamesThePadAndTheStripNamesItsSource)
{
    const auto snare = tone ("Snare_01.wav");
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[1]);
    ASSERT_EQ (e.selectedPad, 1);
    const auto nameBefore = p.session().padInfo (1).name;
    EXPECT_EQ (PadInspector::sourceText (p.pads[1], p.session().padInfo (1)), "No sample");

    // A sample dropped on the tile.
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e.padComponents[1], { snare.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.inspector.nameLabel.getText() == "Snare_01"; }, 5000));
    EXPECT_EQ (p.session().padInfo (1).name, "Snare_01");
    EXPECT_EQ (e.inspector.sourceLabel.getText(), "Snare_01.wav: 1 layer, 1 variation");

    // A folder of layers dropped on another counts them.
    tone ("Tom/Tom_PP_1.wav");
    tone ("Tom/Tom_PP_2.wav");
    tone ("Tom/Tom_FF_1.wav");
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e.padComponents[2], { scratch.file ("Tom").getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (30);
    EXPECT_EQ (PadInspector::sourceText (p.pads[2], p.session().padInfo (2)), "Tom/: 2 layers, 3 variations");

    // One undo step takes the whole load back, name and sound.
    p.session().history().undo();
    p.session().history().undo();
    EXPECT_EQ (p.session().padInfo (1).name, nameBefore);
    EXPECT_FALSE (p.pads[1].hasSample());
    e.removeFromDesktop();
}

TEST_F (Inspector, ARenameReachesEveryPanelAndItsUndoSteps)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[1]);
    ASSERT_EQ (e.selectedPad, 1);

    // Renamed by typing into the inspector's name, then a new colour from a swatch.
    person.click (e.inspector.nameLabel);
    ASSERT_NE (e.inspector.nameLabel.getCurrentTextEditor(), nullptr);
    e.inspector.nameLabel.getCurrentTextEditor()->selectAll();
    person.type ("Deep Snare");
    person.press (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_EQ (p.session().padInfo (1).name, "Deep Snare");
    person.click (*e.inspector.swatches[5]);
    GuiTest::pumpUntil ([&] { return e.sampleEditor.padNameLabel.getText() == "Deep Snare"
                                  && e.sampleEditor.waveform.waveColour == juce::Colour (p.session().padInfo (1).colour); }, 10000);   // the window's timer

    EXPECT_EQ (e.sampleEditor.padNameLabel.getText(), "Deep Snare");
    EXPECT_EQ (e.sampleEditor.waveform.waveColour, juce::Colour (p.session().padInfo (1).colour));
    auto& attack = e.sampleEditor.attackSlider;
    const auto from = attack.getLocalBounds().getCentre();
    GuiTest::dragThroughPeer (attack, from, from - juce::Point<int> (0, 30));
    EXPECT_TRUE (p.session().history().undoLabel().contains ("Deep Snare")) << p.session().history().undoLabel();
    EXPECT_TRUE (p.session().history().undoLabel().contains ("Attack")) << p.session().history().undoLabel();
}

TEST_F (Inspector, MidiLearnTakesTheNextNoteOnAsOneStep)
{
    // LEARN clicked in the window; the note arrives the way a host or the standalone's MIDI
    // input delivers it, in a block the instrument processes.
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    auto play = [this] (int note)
    {
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) 100), 10);
        p.processBlock (buffer, midi);
    };

    play (41);   // a note before LEARN does not count
    person.click (*e.padComponents[0]);
    ASSERT_EQ (e.selectedPad, 0);
    ASSERT_TRUE (e.inspector.learnButton.isEnabled());
    p.session().history().clear();
    person.click (e.inspector.learnButton);
    EXPECT_TRUE (e.inspector.learning);
    GuiTest::pump (100);
    EXPECT_TRUE (e.inspector.learning);

    play (49);
    GuiTest::pumpUntil ([&] { return ! e.inspector.learning; }, 10000);   // the window's timer
    EXPECT_FALSE (e.inspector.learning);
    EXPECT_EQ (p.pads[0].setting (Settings::midiNote).getInt(), 49);
    EXPECT_EQ (e.inspector.noteCaption.getText(), Settings::noteName (49));
    EXPECT_TRUE (e.padComponents[0]->isFlashing());
    p.session().history().undo();
    EXPECT_NE (p.pads[0].setting (Settings::midiNote).getInt(), 49);
    e.removeFromDesktop();
}

TEST_F (Inspector, TilesShowTheirNoteAndMuteAndSoloAreUndoable)
{
    auto& e = openOnScreen();
    p.pads[4].set (Settings::midiNote, 38.0f);
    EXPECT_EQ (e.padComponents[4]->noteText(), "38 D1");
    p.session().history().clear();

    auto& tile = *e.padComponents[4];
    for (auto [button, setting] : { std::pair<juce::Button*, int> { &tile.muteButton, Settings::mute }, { &tile.soloButton, Settings::solo } })
    {
        EXPECT_TRUE (button->isShowing());
        EXPECT_TRUE (tile.getLocalBounds().contains (button->getBounds()));
        GuiTest::clickThroughPeer (*button);
        EXPECT_TRUE (p.pads[4].setting (setting).isOn());
        p.session().history().undo();
        EXPECT_FALSE (p.pads[4].setting (setting).isOn());
    }

    // The note, the number and the buttons do not overlap, and the note is not cut.
    const auto l = tile.layout();
    EXPECT_FALSE (l.note.intersects (l.badge));
    EXPECT_FALSE (l.note.intersects (l.mute.toFloat()));
    EXPECT_GE (l.note.getWidth(), juce::Font (l.noteFont, juce::Font::bold).getStringWidthFloat ("38 D1"));
    e.removeFromDesktop();
}

TEST_F (Inspector, TrimHandlesDragAsUndoStepsAndReversedPadsDrawReversed)
{
    // A sample loud in its first quarter and silent after it.
    auto file = scratch.file ("front.wav");
    TestAudio::writeWav (file, TestAudio::makeBuffer (1, 8000, [] (int, int i) { return i < 2000 ? (i % 2 == 0 ? 0.9f : -0.9f) : 0.0f; }), 44100.0, 16);
    ASSERT_FALSE (SessionLoads::loadSample (p.session(), 0, file).failed);

    auto& e = openOnScreen();
    auto& w = e.sampleEditor.waveform;
    ASSERT_TRUE (w.isShowing());
    p.session().history().clear();

    // The handles sit at the edges; the middle is no handle.
    const float width = (float) w.getWidth();
    const int midY = w.getHeight() / 2;
    EXPECT_EQ (w.handleAt (2.0f), 0);
    EXPECT_EQ (w.handleAt (width - 4.0f), 1);
    EXPECT_EQ (w.handleAt (width / 2.0f), -1);

    // The start dragged from the left edge to a quarter of the way.
    const int quarter = juce::roundToInt (w.xForFraction (0.25f));
    GuiTest::dragThroughPeer (w, { 1, midY }, { quarter, midY });
    EXPECT_NEAR (p.pads[0].get (Settings::sampleStart), 0.25f, 0.01f);
    EXPECT_EQ (p.session().history().undoLabel(), "Undo " + p.session().padInfo (0).name + " Start");

    // The end never passes the start.
    GuiTest::dragThroughPeer (w, { w.getWidth() - 1, midY }, { 10, midY });
    EXPECT_NEAR (p.pads[0].get (Settings::sampleEnd), p.pads[0].get (Settings::sampleStart), 1e-6f);

    p.session().history().undo();
    p.session().history().undo();
    EXPECT_FLOAT_EQ (p.pads[0].get (Settings::sampleStart), 0.0f);
    EXPECT_FLOAT_EQ (p.pads[0].get (Settings::sampleEnd), 1.0f);

    // The loud quarter is on the left, or on the right once reversed (painted at a size of its
    // own, so that the columns below are known).
    e.removeFromDesktop();
    w.setBounds (0, 0, 400, 100);
    auto loudness = [&] (int x)
    {
        const auto image = GuiTest::paint (w);
        float sum = 0.0f;
        for (int y = 10; y < 40; ++y)
            sum += image.getPixelAt (x, y).getBrightness();
        return sum;
    };
    EXPECT_GT (loudness (50), loudness (350) + 1.0f);
    p.pads[0].set (Settings::reverse, 1.0f);
    EXPECT_FLOAT_EQ (w.xForFraction (0.25f), 300.0f);
    EXPECT_GT (loudness (350), loudness (50) + 1.0f);
    GuiTest::keepPicture (w, "waveform-reversed");
}

TEST_F (Inspector, TheHeaderCountsVoicesAndLoad)
{
    auto& e = open();
    e.timerCallback();
    EXPECT_TRUE (e.statsLabel.getText().startsWith ("0 VOICES  CPU ")) << e.statsLabel.getText();
    EXPECT_TRUE (e.statsLabel.getText().endsWith ("%"));

    // A held hit is one voice sounding; the load is a share of the block's time.
    PadFixtures::give (p.pads[0], TestAudio::constant (1, 44100, 0.5f));
    TestAudio::renderBlock (p, 2, 256, TestAudio::notes ({ { (int) p.pads[0].get (Settings::midiNote), 127 } }));
    e.timerCallback();
    EXPECT_TRUE (e.statsLabel.getText().startsWith ("1 VOICES  CPU ")) << e.statsLabel.getText();
    EXPECT_EQ (KestrelboxEditor::statsText (12, 0.074, false), "12 VOICES  CPU 7%");
    EXPECT_EQ (KestrelboxEditor::statsText (3, 2.0, true), "3 V  100%");
}
