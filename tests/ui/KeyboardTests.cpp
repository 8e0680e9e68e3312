#include "PeerEvents.h"
#include "support/ProcessorBlock.h"
#include "support/PadFixtures.h"

// The window's keys: which ones it takes, and what they do, in the standalone program and in a
// plug-in window (where Space, Enter, Ctrl+O and Ctrl+S stay the host's).

using Keys = GuiTest::EditorFixture;

TEST_F (Keys, SelectionPlayingAndUndoFromTheKeyboard)
{
    for (auto& pad : p.pads)
        PadFixtures::give (pad, TestAudio::constant (1, 44100, 0.5f));
    auto& e = openOnScreen();
    e.ownsTransportKeys = true;   // as in the standalone program
    GuiTest::Person person (e);
    person.click (e.statusLabel);   // a click on the window gives it the keys
    using K = juce::KeyPress;

    // Moving: number keys pick the pads of the bank shown, arrows move and stop at the ends.
    const struct { K key; int selected; } moves[] = {
        { K ('3'), 2 }, { K (K::rightKey), 3 }, { K (K::downKey), 7 }, { K (K::leftKey), 6 }, { K (K::upKey), 2 },
        { K ('0'), 9 }, { K ('1'), 0 }, { K (K::leftKey), 0 }, { K (K::upKey), 0 }, { K ('9'), 8 },
    };
    for (const auto& m : moves)
    {
        EXPECT_TRUE (person.press (m.key)) << m.key.getTextDescription();
        EXPECT_EQ (e.selectedPad, m.selected) << m.key.getTextDescription();
    }

    // Space plays the selected pad with the next block, and only that one.
    person.press (K ('5'));
    ASSERT_EQ (e.selectedPad, 4);
    EXPECT_TRUE (person.press (K (K::spaceKey)));
    TestAudio::renderBlock (p, 2, 256);
    for (int i = 0; i < p.getNumPads(); ++i)
        EXPECT_EQ (p.pads[(size_t) i].isPlaying(), i == 4) << i;

    // Ctrl+Z takes back the last edit, Ctrl+Shift+Z brings it again.
    p.session().history().clear();
    person.click (e.fxPanel.compToggle);
    ASSERT_TRUE (p.pads[4].setting (Settings::compEnabled).isOn());
    const auto ctrl = juce::ModifierKeys::ctrlModifier;
    EXPECT_TRUE (person.press (K ('z', ctrl, 'z')));
    EXPECT_FALSE (p.pads[4].setting (Settings::compEnabled).isOn());
    EXPECT_TRUE (person.press (K ('Z', ctrl | juce::ModifierKeys::shiftModifier, 'Z')));
    EXPECT_TRUE (p.pads[4].setting (Settings::compEnabled).isOn());

    // In a plug-in window the transport and file keys go on to the host; the rest still work.
    e.ownsTransportKeys = false;
    p.releaseResources();   // silence before Space is tried
    p.prepareToPlay (44100.0, 256);
    person.click (e.statusLabel);   // a click on the window gives it the keys
    for (const auto& key : { K (K::spaceKey), K (K::returnKey), K ('o', ctrl, 'o'), K ('s', ctrl, 's') })
        EXPECT_FALSE (person.press (key)) << key.getTextDescription();
    EXPECT_EQ (e.fileChooser, nullptr);   // no dialog was opened
    EXPECT_EQ (GuiTest::topModal<juce::Component>(), nullptr);
    TestAudio::renderBlock (p, 2, 256);
    EXPECT_FALSE (p.pads[4].isPlaying());
    EXPECT_TRUE (person.press (K ('2')));
    EXPECT_EQ (e.selectedPad, 1);
    EXPECT_TRUE (person.press (K ('z', ctrl, 'z')));
    EXPECT_FALSE (p.pads[4].setting (Settings::compEnabled).isOn());
    EXPECT_FALSE (person.press (K ('q')));   // not the window's: the host's
    e.removeFromDesktop();
}

TEST_F (Keys, AClickedButtonDoesNotTakeReturnOrSpaceFromThePads)
{
    for (auto& pad : p.pads)
        PadFixtures::give (pad, TestAudio::constant (1, 44100, 0.5f));
    auto& e = openOnScreen();
    e.ownsTransportKeys = true;   // as in the standalone program
    GuiTest::Person person (e);
    using K = juce::KeyPress;

    // An edit, taken back with a click on UNDO: one step that REDO could bring again.
    p.session().history().clear();
    person.click (e.fxPanel.compToggle);
    ASSERT_TRUE (p.pads[0].setting (Settings::compEnabled).isOn());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.undoButton.isEnabled(); }, 10000));   // the window enables UNDO on its timer
    person.click (e.undoButton);
    ASSERT_FALSE (p.pads[0].setting (Settings::compEnabled).isOn());
    ASSERT_TRUE (p.session().history().canRedo());
    const auto zoom = e.getZoom();
    person.click (e.zoomButton);
    const auto zoomed = e.getZoom();
    ASSERT_NE (zoomed, zoom);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return e.hasKeyboardFocus (false); }, 10000)) << "the window did not take the keys back";

    // Return and Space now play the selected pad; they neither undo again nor zoom again.
    person.press (K ('5'));
    ASSERT_EQ (e.selectedPad, 4);
    for (const auto& key : { K (K::returnKey), K (K::spaceKey), K (K::returnKey) })
    {
        person.press (key);
        TestAudio::renderBlock (p, 2, 256);
        EXPECT_TRUE (p.pads[4].isPlaying()) << key.getTextDescription();
        EXPECT_TRUE (p.session().history().canRedo()) << key.getTextDescription();
        EXPECT_FALSE (p.session().history().canUndo()) << key.getTextDescription();
        EXPECT_EQ (e.getZoom(), zoomed) << key.getTextDescription();
    }
    e.removeFromDesktop();
}

TEST_F (Keys, NumberKeysFollowTheBankShown)
{
    p.engine.setNumPads (40);
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    ASSERT_GE (e.bankButtons.size(), 3);
    person.click (*e.bankButtons[2]);   // bank C
    ASSERT_EQ (e.getShownBank(), 2);
    person.click (e.statusLabel);   // a click on the window gives it the keys
    EXPECT_TRUE (person.press (juce::KeyPress ('4')));
    EXPECT_EQ (e.selectedPad, 35);
    EXPECT_TRUE (person.press (juce::KeyPress ('9')));   // pad 41 does not exist: nothing changes
    EXPECT_EQ (e.selectedPad, 35);
    EXPECT_EQ (e.getShownBank(), 2);
    e.removeFromDesktop();
}

TEST_F (Keys, AStandaloneWindowHasTheKeysBeforeAnyClick)
{
    // The standalone's window takes the focus once it is on screen; a plug-in's leaves it to
    // the host.
    for (const bool takes : { true, false })
    {
        juce::Component window;
        window.setWantsKeyboardFocus (true);
        window.setSize (300, 200);
        PadKeysFocus keys (window, takes);
        window.addToDesktop (0);
        window.setVisible (true);
        if (takes)
            GuiTest::pumpUntil ([&] { return window.hasKeyboardFocus (true); }, 10000);
        else
            GuiTest::pump (300);
        EXPECT_EQ (window.hasKeyboardFocus (true), takes) << takes;
        window.removeFromDesktop();
    }
}
