/*
 * Checks that a knob, its caption, the pad or master setting behind it, the undo history and the
 * host's parameter stay in step, with gestures sent through the window's peer. Some tests build a
 * small window holding one knob and its caption; others open the whole editor and reach its knobs
 * and switches there. In both, a gesture goes through the knob to the setting, and the test then
 * reads the setting back and undoes the change. The history is shared by a whole test, so it is
 * cleared before a count of steps that must start from none. Windows are taken off the desktop
 * before a test ends.
 */
#include "PeerEvents.h"

#include "ui/panels/Knob.h"
#include "ui/panels/SettingAttachment.h"

namespace
{
    /** A knob bound to one of a pad's settings, with its caption. */
    struct BoundKnob
    {
        // With no history given the knob still writes the setting, which is enough for the tests
        // that never look at undo. The parent does not own the knob or the caption; all of them
        // are members here, and the attachment, declared last, is destroyed before the knob it was
        // given.
        BoundKnob (DrumPad& pad, int setting, EditHistory* history = nullptr)
        {
            knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
            knob.setCaption (&caption, "Caption");
            attachment = std::make_unique<SettingAttachment> (pad.setting (setting), knob, history, "Step");
            parent.addAndMakeVisible (knob);
            parent.addAndMakeVisible (caption);
            // The knob covers 10 to 70 both ways and the caption sits just under it, from 72 to
            // 88. The rest of the 200 by 200 parent is bare, so the tests use the point (150, 150)
            // as "away from both".
            parent.setBounds (0, 0, 200, 200);
            knob.setBounds (10, 10, 60, 60);
            caption.setBounds (10, 72, 60, 16);
        }
        juce::Component parent;
        Knob knob;
        juce::Label caption;
        std::unique_ptr<SettingAttachment> attachment;
    };

    /** Puts the knob's parent on the (virtual) screen, where the peer's gestures reach it. */
    void show (BoundKnob& k)
    {
        k.parent.addToDesktop (0);
        k.parent.setVisible (true);
        // Gives the message loop time to handle the window's appearance before a gesture is sent
        // to it.
        GuiTest::pump (30);
    }

    /** Drags the knob up by `pixels` in steps of 2 through its window's peer, Shift held where
        the function says. */
    double dragUp (Knob& knob, int pixels, const std::function<bool (int step)>& shiftAt)
    {
        // The start is the centre of the 60 by 60 knob. Up is towards smaller y, so 40 pixels is
        // 20 steps of 2 and ends at y = -10, above the knob's top edge; the drag goes on there
        // because the component pressed keeps the mouse until the button is released.
        const juce::Point<int> start (30, 30);
        GuiTest::dragThroughPeer (knob, start, start - juce::Point<int> (0, pixels), pixels / 2, [&shiftAt] (int step)
        {
            // Asked anew for each step, so Shift can go down or up in the middle of a single drag.
            return shiftAt (step) ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
        });
        return knob.getValue();
    }
}

using KnobValues = GuiTest::EditorFixture;

// Each case opens a window with one knob and moves the pointer over the knob, over the caption and
// away, reading the caption at each stop. A drag at the end checks that the text also follows the
// value while the button is down.
TEST_F (KnobValues, TheCaptionShowsTheValueWithItsUnitWhileHoveredOrDragged)
{
    // Values are in the setting's own unit and the texts in the one a person reads: 0.005 seconds
    // is "5.0 ms", a pan of -0.4 is "L40", and 1200 goes over to kHz while 850 stays in Hz. Note
    // 38 as D1 means that 60 is C3.
    const struct { int setting; float value; const char* text; } cases[] = {
        { Settings::filterCutoff, 1200.0f, "1.20 kHz" },
        { Settings::filterCutoff, 850.0f, "850 Hz" },
        { Settings::pitch, 3.5f, "+3.5 st" },
        { Settings::pan, -0.4f, "L40" },
        { Settings::pan, 0.0f, "C" },
        { Settings::compThreshold, -12.0f, "-12.0 dB" },
        { Settings::attack, 0.005f, "5.0 ms" },
        { Settings::attack, 0.0220067f, "22 ms" },   // whole milliseconds, not every digit
        { Settings::decay, 1.5f, "1.50 s" },
        { Settings::sustain, 0.45f, "45 %" },
        { Settings::midiNote, 38.0f, "38 D1" },
        { Settings::chokeGroup, -1.0f, "None" },
        { Settings::outputBus, 2.0f, "Snare" },
        { Settings::compRatio, 4.0f, "4.0:1" },
    };
    for (const auto& c : cases)
    {
        // Set before the knob is built, so the value has to be picked up when the attachment is
        // made.
        p.pads[0].set (c.setting, c.value);
        BoundKnob k (p.pads[0], c.setting);
        show (k);
        EXPECT_EQ (k.caption.getText(), "Caption") << c.text;

        // The pointer over the knob, over its caption, then away from both.
        GuiTest::hoverThroughPeer (k.knob);
        EXPECT_EQ (k.caption.getText(), c.text);
        // The knob's own text must be the same as the settings table's text for the value, so that
        // the two cannot drift apart in format.
        EXPECT_EQ (k.knob.getTextFromValue (k.knob.getValue()), Settings::toText (Settings::pad (c.setting), c.value));
        GuiTest::hoverThroughPeer (k.caption);
        EXPECT_EQ (k.caption.getText(), c.text);
        GuiTest::hoverThroughPeer (k.parent, juce::Point<int> (150, 150));
        EXPECT_EQ (k.caption.getText(), "Caption") << c.text;
        k.parent.removeFromDesktop();
    }

    // A drag shows every new value and ends showing the resting caption once the pointer has
    // gone.
    BoundKnob k (p.pads[0], Settings::pitch);
    // The cases above left this pad's pitch at 3.5, and the knob was built with that. The refresh
    // brings the 0 into the knob, so the drag starts from there.
    p.pads[0].set (Settings::pitch, 0.0f);
    k.attachment->refresh();
    show (k);
    juce::StringArray shown;   // the caption before each move of the drag
    // Twenty pixels in ten steps. At 250 pixels for 48 semitones a step is about 0.38 semitones,
    // enough to change a text with one decimal, so the distinct texts collected come to well over
    // five.
    GuiTest::dragThroughPeer (k.knob, { 30, 30 }, { 30, 10 }, 10, [&] (int)
    {
        shown.addIfNotAlreadyThere (k.caption.getText());
        return juce::ModifierKeys();
    });
    const auto last = Settings::toText (Settings::pad (Settings::pitch), p.pads[0].get (Settings::pitch));
    EXPECT_GE (shown.size(), 5) << shown.joinIntoString (", ");
    // The first text is taken before the first move, so the value has to be showing already when
    // the drag begins, not only after the value has changed.
    EXPECT_FALSE (shown.contains ("Caption")) << shown.joinIntoString (", ");
    EXPECT_EQ (k.caption.getText(), last);   // the pointer is still over the knob
    GuiTest::hoverThroughPeer (k.parent, juce::Point<int> (150, 150));
    EXPECT_FALSE (k.knob.isShowingValue());
    EXPECT_EQ (k.caption.getText(), "Caption");
    GuiTest::hoverThroughPeer (k.knob);
    EXPECT_EQ (k.caption.getText(), Settings::toText (Settings::pad (Settings::pitch), p.pads[0].get (Settings::pitch)));
    // Guards the comparisons above: had the drag not moved the value at all, the caption and the
    // setting would still agree.
    EXPECT_NE (p.pads[0].get (Settings::pitch), 0.0f);
    k.parent.removeFromDesktop();
}

// Each case starts a setting at a known value, types into the caption, ends the edit in one of
// three ways, and then undoes once to see both the old value and an empty history.
TEST_F (KnobValues, TypedEntrySetsTheSettingClampedAsOneUndoStep)
{
    // Typed as a person types: a click on the caption, the keys, then Return, Tab or a click
    // somewhere else, each of which ends the edit through the label's own path.
    enum class End { returnKey, tab, clickElsewhere };
    // Entries may carry a unit, a sign, a side or a note name, or be a bare number, which is read
    // in the setting's own unit: "99" for pitch is 99 semitones and stops at 24. Volume is held as
    // a gain, so "-6 dB" is expected as about 0.501.
    const struct { int setting; const char* typed; float expected; End end; } cases[] = {
        { Settings::filterCutoff, "1.2 kHz", 1200.0f, End::returnKey },
        { Settings::filterCutoff, "50000", 20000.0f, End::tab },              // above the range
        { Settings::filterCutoff, "-5 Hz", 20.0f, End::clickElsewhere },      // below it
        { Settings::pitch, "+7 st", 7.0f, End::returnKey },
        { Settings::pitch, "99", 24.0f, End::tab },
        { Settings::pan, "R40", 0.4f, End::clickElsewhere },
        { Settings::midiNote, "D1", 38.0f, End::returnKey },
        { Settings::midiNote, "300", 127.0f, End::tab },
        { Settings::volume, "-6 dB", juce::Decibels::decibelsToGain (-6.0f), End::clickElsewhere },
    };
    for (const auto& c : cases)
    {
        p.session().history().clear();
        const auto& spec = Settings::pad (c.setting);
        // The middle of the normalised range, clamped to a value the setting can hold. It is
        // written straight to the pad, which must leave no undo step, as the history is expected
        // to be empty after one undo further down.
        const float start = Settings::clamp (spec, Settings::fromNormalised (spec, 0.5f));
        p.pads[1].set (c.setting, start);
        BoundKnob k (p.pads[1], c.setting, &p.session().history());
        // Declared after the knob's window, so it is destroyed first and takes itself out of the
        // parent while that still exists. Its bounds keep clear of (150, 150), where the click
        // elsewhere lands.
        juce::TextButton next ("next");   // somewhere for Tab to go
        k.parent.addAndMakeVisible (next);
        next.setBounds (100, 10, 60, 20);
        k.parent.addToDesktop (0);
        k.parent.setVisible (true);
        GuiTest::pump (30);
        GuiTest::Person person (k.parent);

        // Clicking the caption edits the value as it is shown, all of it selected.
        person.click (k.caption);
        ASSERT_NE (k.caption.getCurrentTextEditor(), nullptr) << c.typed;
        EXPECT_EQ (k.caption.getCurrentTextEditor()->getText(), k.knob.getTextFromValue (k.knob.getValue()));
        // Nothing is deleted first: the text typed replaces the old only because the whole of it
        // is selected when the editor opens.
        person.type (c.typed);
        switch (c.end)
        {
            case End::returnKey:      person.press (juce::KeyPress (juce::KeyPress::returnKey)); break;
            case End::tab:            person.press (juce::KeyPress (juce::KeyPress::tabKey)); break;
            case End::clickElsewhere: person.click (k.parent, juce::Point<int> (150, 150)); break;
        }
        // Whichever way the edit ends, the editor has to be gone; one left open would mean the
        // value was not yet taken over.
        EXPECT_EQ (k.caption.getCurrentTextEditor(), nullptr) << c.typed;

        // The margin is a thousandth of the value plus 0.001: about 20 Hz at 20000, and 0.0014 for
        // a pan of 0.4, where the relative part alone would be very tight.
        EXPECT_NEAR (p.pads[1].get (c.setting), c.expected, std::abs (c.expected) * 1e-3f + 1e-3f) << c.typed;
        // The caption shows the new value while the pointer is still over it, its name once not.
        EXPECT_EQ (k.caption.getText(), c.end == End::clickElsewhere ? juce::String ("Caption")
                                                                     : k.knob.getTextFromValue (k.knob.getValue())) << c.typed;
        EXPECT_TRUE (p.session().history().canUndo()) << c.typed;
        // One undo must reach the starting value and leave nothing more to undo, which shows that
        // opening the editor, typing and closing it made a single step.
        p.session().history().undo();
        EXPECT_FLOAT_EQ (p.pads[1].get (c.setting), start) << c.typed;
        EXPECT_FALSE (p.session().history().canUndo()) << c.typed;
        k.parent.removeFromDesktop();
    }

    // Escape, and text without a number, leave the value as it was.
    BoundKnob k (p.pads[1], Settings::pitch, &p.session().history());
    p.pads[1].set (Settings::pitch, 2.0f);
    k.attachment->refresh();
    k.parent.addToDesktop (0);
    k.parent.setVisible (true);
    GuiTest::pump (30);
    GuiTest::Person person (k.parent);
    // The two keys stand for two ways of changing nothing. With Escape the text is "12", a valid
    // pitch that would be set if the edit were taken over; with Return it is "loud", which is
    // taken over but holds no number.
    for (const auto& key : { juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey) })
    {
        person.click (k.caption);
        person.type (key.isKeyCode (juce::KeyPress::escapeKey) ? "12" : "loud");
        person.press (key);
        EXPECT_FLOAT_EQ (p.pads[1].get (Settings::pitch), 2.0f) << key.getTextDescription();
    }
    k.parent.removeFromDesktop();
}

// Runs the same 40 pixel drag three times from a pitch of 0, with Shift never, always and half of
// the time held, and compares the distances travelled.
TEST_F (KnobValues, ShiftDragMovesAFifthAsFarAndChangingShiftMidDragDoesNotJump)
{
    auto run = [this] (const std::function<bool (int)>& shiftAt)
    {
        // Each run gets a fresh knob and starts from 0, so the value returned is the distance
        // itself.
        p.pads[2].set (Settings::pitch, 0.0f);
        BoundKnob k (p.pads[2], Settings::pitch, &p.session().history());
        show (k);
        const auto value = dragUp (k.knob, 40, shiftAt);
        k.parent.removeFromDesktop();
        return value;
    };

    const double plain = run ([] (int) { return false; });
    const double fine = run ([] (int) { return true; });
    const double mixed = run ([] (int step) { return step > 10; });   // 20 px plain, then 20 px fine

    // The stock knob covers its range in 250 px: 40 px is 16 % of 48 semitones.
    EXPECT_NEAR (plain, 48.0 * 40.0 / 250.0, 0.05);
    EXPECT_NEAR (fine, plain * Knob::fineFactor, 0.05);
    // With a factor of a fifth this is 48 * 24 / 250, about 4.6 semitones. If pressing Shift
    // scaled the whole drag again rather than the part still to come, the knob would jump back to
    // the fine result, about 1.5.
    EXPECT_NEAR (mixed, 48.0 * (20.0 + 20.0 * Knob::fineFactor) / 250.0, 0.05);
    // A factor of zero would satisfy the comparison with the plain drag while the knob stood
    // still; this rules it out.
    EXPECT_GT (fine, 0.0);
}

// Puts three knobs away from their defaults before the window opens, double-clicks each, and then
// walks the component tree looking for controls without a tooltip.
TEST_F (KnobValues, DoubleClickResetsAndEveryControlHasATooltip)
{
    p.pads[0].set (Settings::filterCutoff, 500.0f);
    p.pads[0].set (Settings::pitch, 5.0f);
    p.global (Settings::masterVolume).set (0.2f);
    auto& e = openOnScreen();
    // Cleared once the window is open, so that only the double-clicks count as steps.
    p.session().history().clear();

    // A double-click puts each kind of knob back at its default, as one undo step.
    const struct { const char* what; Knob& knob; SettingValue& setting; float reset; } knobs[] = {
        { "cutoff", e.sampleEditor.cutoffSlider, p.pads[0].setting (Settings::filterCutoff), 20000.0f },
        { "pitch", e.sampleEditor.pitchSlider, p.pads[0].setting (Settings::pitch), 0.0f },
        { "master volume", e.masterPanel.volumeSlider, p.global (Settings::masterVolume), Settings::global (Settings::masterVolume).defaultValue },
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.what);
        const float before = k.setting.get();
        // A setting already at its default would make the reset below pass without anything having
        // happened.
        ASSERT_NE (before, k.reset);
        ASSERT_TRUE (k.knob.isShowing());
        GuiTest::doubleClickThroughPeer (k.knob);
        EXPECT_FLOAT_EQ (k.setting.get(), k.reset);
        ASSERT_TRUE (p.session().history().canUndo());
        p.session().history().undo();
        EXPECT_FLOAT_EQ (k.setting.get(), before);
        // A double-click is made of two presses on the knob, and neither may leave a step of its
        // own beside the reset.
        EXPECT_FALSE (p.session().history().canUndo());
    }

    // Every knob, switch and button in the window tells what it is.
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            // Skips a hidden child together with everything inside it, so controls that are not
            // showing are not checked.
            if (! child->isVisible())
                continue;
            // A cast across to a class that the component may not derive from; it gives null for
            // children that offer no tooltips.
            auto* client = dynamic_cast<juce::TooltipClient*> (child);
            const bool isControl = dynamic_cast<juce::Slider*> (child) != nullptr || dynamic_cast<juce::Button*> (child) != nullptr
                                || dynamic_cast<PadComponent*> (child) != nullptr;
            if (isControl)
            {
                // A failed assertion here returns only from this call of the visitor, so the rest
                // of the tree is still walked. Such assertions need a function returning void,
                // which the visitor is.
                ASSERT_NE (client, nullptr);
                EXPECT_TRUE (client->getTooltip().isNotEmpty()) << child->getTitle() << " " << child->getName() << " " << (dynamic_cast<juce::Button*> (child) != nullptr ? dynamic_cast<juce::Button*> (child)->getButtonText() : juce::String());
            }
            // Goes into controls as well as containers, so a button inside another control is
            // checked too. The visitor can call itself because it is a named function object
            // captured by reference.
            visit (*child);
        }
    };
    visit (e);

    // Switches read their state in words.
    EXPECT_EQ (e.masterPanel.limiterButton.getTitle(), "Limiter on");
    GuiTest::clickThroughPeer (e.fxPanel.compToggle);
    EXPECT_EQ (e.fxPanel.compToggle.getTitle(), "Compressor on");
    e.removeFromDesktop();
}

// A listener on the parameter counts what the host would hear during a drag; then the parameter is
// written from the host's side and the history is checked for being untouched.
TEST_F (KnobValues, ADragIsOneUndoStepInOneHostGestureAndAutomationMovesTheKnobWithoutAStep)
{
    struct HostSide : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        // The condition picks which counter is incremented, so begins and ends are counted apart
        // and an unbalanced gesture shows.
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
        int changes = 0, begins = 0, ends = 0;
    } host;

    auto& cutoff = p.pads[0].setting (Settings::filterCutoff);
    auto* published = p.parameterFor (cutoff);
    ASSERT_NE (published, nullptr);
    cutoff.set (2000.0f);   // room to move up
    // Added after the cutoff was set, so that write is not among the changes counted.
    published->addListener (&host);
    {
        BoundKnob k (p.pads[0], Settings::filterCutoff, &p.session().history());
        show (k);
        const float before = cutoff.get();

        // One drag of many small moves: one gesture, every move reported, one undo step.
        dragUp (k.knob, 40, [] (int) { return false; });
        const float dragged = cutoff.get();
        EXPECT_NE (dragged, before);
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
        // The drag makes 20 moves. The bound is loose, but it is far more than the single change
        // that a drag reported only at its end would give.
        EXPECT_GT (host.changes, 5);
        ASSERT_TRUE (p.session().history().canUndo());
        ASSERT_TRUE (p.session().history().undo());
        EXPECT_EQ (cutoff.get(), before);
        EXPECT_FALSE (p.session().history().canUndo());
        ASSERT_TRUE (p.session().history().redo());
        EXPECT_EQ (cutoff.get(), dragged);

        // The host writes the parameter: the knob follows, and the history stays as it was.
        const auto label = p.session().history().undoLabel();
        // Hosts speak in values from 0 to 1, so the 1000 Hz is converted first. The knob may
        // follow a little later, hence the wait of up to five seconds.
        published->setValueNotifyingHost (published->convertTo0to1 (1000.0f));
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (k.knob.getValue() - 1000.0) <= 1.0; }, 5000));
        EXPECT_NEAR (k.knob.getValue(), 1000.0, 1.0);
        EXPECT_EQ (p.session().history().undoLabel(), label);
        ASSERT_TRUE (p.session().history().undo());
        // The cutoff goes from the automated 1000 Hz straight to where the drag began: the step
        // holds the value before the drag, and the host's write was never recorded as something to
        // return to.
        EXPECT_EQ (cutoff.get(), before);   // the one step there is: the drag's
        EXPECT_FALSE (p.session().history().canUndo());
        k.parent.removeFromDesktop();
    }
    // The listener is a local of this test while the parameter belongs to the processor, so it has
    // to be taken off before the test returns.
    published->removeListener (&host);
}

// The mouse wheel over a knob of the window turns it: up raises, down lowers, each turn an undo
// step of its own that puts the value back.
TEST_F (KnobValues, TheWheelTurnsAKnobAndEachTurnIsUndone)
{
    p.pads[0].set (Settings::pitch, 0.0f);
    p.pads[0].set (Settings::filterCutoff, 2000.0f);
    auto& e = openOnScreen();
    const struct { const char* what; Knob& knob; SettingValue& setting; } knobs[] = {
        { "pitch", e.sampleEditor.pitchSlider, p.pads[0].setting (Settings::pitch) },
        { "cutoff", e.sampleEditor.cutoffSlider, p.pads[0].setting (Settings::filterCutoff) },
        { "level", e.inspector.volumeKnob, p.pads[0].setting (Settings::volume) },
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.what);
        ASSERT_TRUE (k.knob.isShowing());
        p.session().history().clear();
        const float start = k.setting.get();
        // Three turns up and, further down, one turn back. The net is two turns up, which is why
        // the value must end between the start and the top.
        GuiTest::wheelThroughPeer (k.knob, 3);
        const float up = k.setting.get();
        EXPECT_GT (up, start);
        EXPECT_NEAR (k.knob.getValue(), up, std::abs (up) * 1e-4 + 1e-4);
        GuiTest::wheelThroughPeer (k.knob, -1);
        const float down = k.setting.get();
        EXPECT_LT (down, up);
        EXPECT_GT (down, start);

        ASSERT_TRUE (p.session().history().canUndo());
        p.session().history().undo();
        EXPECT_FLOAT_EQ (k.setting.get(), up);
        // The first undo took back the turn down, so the three turns up are left. The limit of ten
        // ends the loop, and fails the count, if the history never runs out.
        int steps = 0;
        while (p.session().history().canUndo() && steps < 10)
        {
            p.session().history().undo();
            ++steps;
        }
        EXPECT_EQ (steps, 3);
        EXPECT_FLOAT_EQ (k.setting.get(), start);
    }
    e.removeFromDesktop();
}

// Every knob of the window, reached as a person reaches it (a click on its value, the new value
// typed, Return), writes the setting of the pad shown, or the master's, and only that.
TEST_F (KnobValues, EveryKnobOfTheWindowWritesItsOwnSetting)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[2]);
    ASSERT_EQ (e.selectedPad, 2);
    auto& pad = p.pads[2];
    auto& s = e.sampleEditor;
    auto& fx = e.fxPanel;
    auto& m = e.masterPanel;
    const struct { Knob& knob; SettingValue& setting; double value; } knobs[] = {
        { s.attackSlider, pad.setting (Settings::attack), 0.05 },       { s.decaySlider, pad.setting (Settings::decay), 1.5 },
        { s.sustainSlider, pad.setting (Settings::sustain), 0.25 },     { s.releaseSlider, pad.setting (Settings::release), 0.75 },
        { s.pitchSlider, pad.setting (Settings::pitch), -7.5 },         { s.panSlider, pad.setting (Settings::pan), 0.5 },
        { s.cutoffSlider, pad.setting (Settings::filterCutoff), 1000.0 }, { s.resoSlider, pad.setting (Settings::filterReso), 2.0 },
        { fx.thresholdKnob, pad.setting (Settings::compThreshold), -30.0 }, { fx.ratioKnob, pad.setting (Settings::compRatio), 8.0 },
        { fx.loKnob, pad.setting (Settings::eqLo), 6.0 },               { fx.midKnob, pad.setting (Settings::eqMid), -4.0 },
        { fx.hiKnob, pad.setting (Settings::eqHi), 3.0 },               { fx.driveKnob, pad.setting (Settings::distDrive), 0.5 },
        { fx.mixKnob, pad.setting (Settings::distMix), 0.4 },           { fx.sizeKnob, pad.setting (Settings::reverbSize), 0.8 },
        { fx.decayKnob, pad.setting (Settings::reverbDecay), 0.9 },
        { m.volumeSlider, p.global (Settings::masterVolume), 0.5 },     { m.tuneSlider, p.global (Settings::masterTune), 3.0 },
        { m.panSlider, p.global (Settings::masterPan), -0.5 },
    };
    // Takes every pad's settings and then the master's, in a fixed order, so that two snapshots
    // can be compared place by place.
    const auto everything = [this]
    {
        std::vector<float> values;
        for (int i = 0; i < p.getNumPads(); ++i)
            for (int setting = 0; setting < Settings::numPadSettings; ++setting)
                values.push_back (p.pads[(size_t) i].get (setting));
        for (int setting = 0; setting < Settings::numGlobalSettings; ++setting)
            values.push_back (p.global (setting).get());
        return values;
    };
    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.knob.getTitle().toStdString());
        auto* caption = k.knob.getCaption();
        ASSERT_NE (caption, nullptr);
        ASSERT_TRUE (caption->isShowing());
        const auto text = k.knob.getTextFromValue (k.value);
        // Taken before the click on the caption, so a setting written merely by opening the editor
        // is caught too.
        auto expected = everything();
        person.click (*caption);
        ASSERT_NE (caption->getCurrentTextEditor(), nullptr);
        caption->getCurrentTextEditor()->selectAll();
        person.type (text);
        person.press (juce::KeyPress (juce::KeyPress::returnKey));
        // What is typed is the knob's own text for the value, which may be rounded, so a hundredth
        // is allowed: about 10 Hz for the cutoff of 1000.
        EXPECT_NEAR (k.setting.get(), k.value, std::abs (k.value) * 0.01 + 1e-3) << text;
        // Nothing else moved.
        const auto after = everything();
        ASSERT_EQ (after.size(), expected.size());
        int changed = 0;
        for (size_t i = 0; i < after.size(); ++i)
            changed += after[i] != expected[i] ? 1 : 0;
        // None at all is accepted as well, for a setting that already held the value typed.
        EXPECT_LE (changed, 1) << text;
    }
    e.removeFromDesktop();
}

// Every switch of the window, clicked, turns its setting (the pad's or the master's) over and
// back, each click an undo step, and reads its state in words.
// REVERSE, clicked, turns the selected pad's sample round: the waveform shows it backwards and
// the step is named after the pad.
TEST_F (KnobValues, TheReverseSwitchTurnsThePadsSampleRound)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[1]);
    ASSERT_EQ (e.selectedPad, 1);
    ASSERT_TRUE (e.sampleEditor.reverseToggle.isShowing());
    EXPECT_GE (e.sampleEditor.reverseToggle.getWidth(), 36);
    EXPECT_GE (e.sampleEditor.reverseToggle.getHeight(), 18);
    // The pad starts out the right way round, so the reversed waveform seen after the click is the
    // click's doing.
    EXPECT_FALSE (e.sampleEditor.waveform.isReversed());
    p.session().history().clear();
    person.click (e.sampleEditor.reverseToggle);
    EXPECT_TRUE (p.pads[1].setting (Settings::reverse).isOn());
    EXPECT_TRUE (e.sampleEditor.waveform.isReversed());
    EXPECT_EQ (p.session().history().undoLabel(), "Undo " + p.session().padInfo (1).name + " Reverse");
    e.removeFromDesktop();
}

// Clicks each switch twice and undoes twice, comparing with the state it started in, so it works
// for switches that start on as well as for those that start off.
TEST_F (KnobValues, EverySwitchOfTheWindowTurnsItsSettingOverAsUndoSteps)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[1]);
    ASSERT_EQ (e.selectedPad, 1);
    auto& pad = p.pads[1];
    const struct { juce::Button& button; SettingValue& setting; } switches[] = {
        { e.fxPanel.compToggle, pad.setting (Settings::compEnabled) },
        { e.fxPanel.eqToggle, pad.setting (Settings::eqEnabled) },
        { e.fxPanel.distToggle, pad.setting (Settings::distEnabled) },
        { e.fxPanel.reverbToggle, pad.setting (Settings::reverbEnabled) },
        { e.inspector.oneShotToggle, pad.setting (Settings::oneShot) },
        { e.sampleEditor.reverseToggle, pad.setting (Settings::reverse) },
        { e.masterPanel.limiterButton, p.global (Settings::limiterEnabled) },
        { e.masterPanel.multiOutButton, p.global (Settings::multiOut) },
    };
    for (const auto& s : switches)
    {
        SCOPED_TRACE (s.setting.getSpec().name);
        ASSERT_TRUE (s.button.isShowing());
        p.session().history().clear();
        const bool before = s.setting.isOn();
        person.click (s.button);
        EXPECT_NE (s.setting.isOn(), before);
        EXPECT_EQ (s.button.getToggleState(), s.setting.isOn());
        EXPECT_TRUE (s.button.getTitle().endsWith (s.setting.isOn() ? " on" : " off")) << s.button.getTitle();
        person.click (s.button);
        EXPECT_EQ (s.setting.isOn(), before);
        ASSERT_TRUE (p.session().history().canUndo());
        p.session().history().undo();
        // The second click had already restored the state, so the first undo must turn the switch
        // over again, and only the second one brings it home.
        EXPECT_NE (s.setting.isOn(), before);
        p.session().history().undo();
        EXPECT_EQ (s.setting.isOn(), before);
        EXPECT_FALSE (p.session().history().canUndo());
    }
    e.removeFromDesktop();
}

// Every knob of the window has its setting's range, step, skew and default, before a pad is
// shown and once one is: dragged all the way up and down it stops at the table's ends, and a
// double-click puts it on the table's default.
TEST_F (KnobValues, EveryKnobHasItsSettingsRangeAndDefault)
{
    // The slider works in doubles and the table in floats, so each figure is narrowed before it is
    // compared. The skew counts as well: with a wrong one the ends would still be right but every
    // position between them would be off.
    const auto sameRange = [] (const juce::Slider& knob, const Settings::Spec& spec)
    {
        const auto table = Settings::range (spec);
        EXPECT_FLOAT_EQ ((float) knob.getMinimum(), table.start);
        EXPECT_FLOAT_EQ ((float) knob.getMaximum(), table.end);
        EXPECT_FLOAT_EQ ((float) knob.getInterval(), table.interval);
        EXPECT_FLOAT_EQ ((float) knob.getSkewFactor(), table.skew);
        EXPECT_FLOAT_EQ ((float) knob.getDoubleClickReturnValue(), spec.defaultValue);
    };

    // Panels on their own, no pad shown yet.
    {
        // These panels get no processor and no pad, so their ranges and values can only come from
        // their own construction. The block destroys them before the real window is opened.
        SampleEditorPanel s;
        FxPanel fx;
        MasterPanel m;
        const struct { juce::Slider& knob; const Settings::Spec& spec; } bare[] = {
            { s.attackSlider, Settings::pad (Settings::attack) },     { s.decaySlider, Settings::pad (Settings::decay) },
            { s.sustainSlider, Settings::pad (Settings::sustain) },   { s.releaseSlider, Settings::pad (Settings::release) },
            { s.pitchSlider, Settings::pad (Settings::pitch) },       { s.panSlider, Settings::pad (Settings::pan) },
            { s.cutoffSlider, Settings::pad (Settings::filterCutoff) }, { s.resoSlider, Settings::pad (Settings::filterReso) },
            { fx.thresholdKnob, Settings::pad (Settings::compThreshold) }, { fx.ratioKnob, Settings::pad (Settings::compRatio) },
            { fx.loKnob, Settings::pad (Settings::eqLo) },            { fx.midKnob, Settings::pad (Settings::eqMid) },
            { fx.hiKnob, Settings::pad (Settings::eqHi) },            { fx.driveKnob, Settings::pad (Settings::distDrive) },
            { fx.mixKnob, Settings::pad (Settings::distMix) },        { fx.sizeKnob, Settings::pad (Settings::reverbSize) },
            { fx.decayKnob, Settings::pad (Settings::reverbDecay) },
            { m.volumeSlider, Settings::global (Settings::masterVolume) }, { m.tuneSlider, Settings::global (Settings::masterTune) },
            { m.panSlider, Settings::global (Settings::masterPan) },
        };
        for (const auto& k : bare)
        {
            SCOPED_TRACE (k.spec.id);
            sameRange (k.knob, k.spec);
            EXPECT_FLOAT_EQ ((float) k.knob.getValue(), k.spec.defaultValue);
        }
    }

    auto& e = openOnScreen();
    GuiTest::Person person (e);
    person.click (*e.padComponents[1]);
    ASSERT_EQ (e.selectedPad, 1);
    auto& pad = p.pads[1];
    auto& s = e.sampleEditor;
    auto& fx = e.fxPanel;
    auto& m = e.masterPanel;
    const struct { Knob& knob; SettingValue& setting; } knobs[] = {
        { s.attackSlider, pad.setting (Settings::attack) },         { s.decaySlider, pad.setting (Settings::decay) },
        { s.sustainSlider, pad.setting (Settings::sustain) },       { s.releaseSlider, pad.setting (Settings::release) },
        { s.pitchSlider, pad.setting (Settings::pitch) },           { s.panSlider, pad.setting (Settings::pan) },
        { s.cutoffSlider, pad.setting (Settings::filterCutoff) },   { s.resoSlider, pad.setting (Settings::filterReso) },
        { fx.thresholdKnob, pad.setting (Settings::compThreshold) }, { fx.ratioKnob, pad.setting (Settings::compRatio) },
        { fx.loKnob, pad.setting (Settings::eqLo) },                { fx.midKnob, pad.setting (Settings::eqMid) },
        { fx.hiKnob, pad.setting (Settings::eqHi) },                { fx.driveKnob, pad.setting (Settings::distDrive) },
        { fx.mixKnob, pad.setting (Settings::distMix) },            { fx.sizeKnob, pad.setting (Settings::reverbSize) },
        { fx.decayKnob, pad.setting (Settings::reverbDecay) },
        { m.volumeSlider, p.global (Settings::masterVolume) },      { m.tuneSlider, p.global (Settings::masterTune) },
        { m.panSlider, p.global (Settings::masterPan) },
    };
    for (const auto& k : knobs)
    {
        const auto& spec = k.setting.getSpec();
        SCOPED_TRACE (spec.id);
        ASSERT_TRUE (k.knob.isShowing());
        sameRange (k.knob, spec);

        // A drag far beyond the knob's travel either way ends on the table's ends.
        const auto centre = k.knob.getLocalBounds().getCentre();
        // A plain drag covers the range in 250 pixels, so 600 reaches the end from wherever the
        // knob stands, including the second drag, which has the full range to cross.
        GuiTest::dragThroughPeer (k.knob, centre, centre - juce::Point<int> (0, 600), 30);
        EXPECT_FLOAT_EQ (k.setting.get(), spec.maximum);
        GuiTest::dragThroughPeer (k.knob, centre, centre + juce::Point<int> (0, 600), 30);
        EXPECT_FLOAT_EQ (k.setting.get(), spec.minimum);

        // The knob is at its minimum by now. The cutoff, for one, has to go from 20 Hz all the way
        // to its default of 20000.
        GuiTest::doubleClickThroughPeer (k.knob);
        EXPECT_FLOAT_EQ (k.setting.get(), spec.defaultValue);
        EXPECT_FLOAT_EQ ((float) k.knob.getValue(), spec.defaultValue);
    }
    e.removeFromDesktop();
}
