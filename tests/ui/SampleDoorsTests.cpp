// The two ways a sample reaches a pad from the window, a file dropped on its tile and a file
// chosen in LOAD SAMPLE's dialog for the selected pad, are one load: each gives the pad the
// sound and the file's name, and each is one undo step that gives both back.
#include "UsabilitySupport.h"
#include "PeerEvents.h"

using SampleDoors = GuiTest::EditorFixture;

TEST_F (SampleDoors, ADroppedAndAChosenSampleRenameThePadAndAreOneUndoStep)
{
    const auto snare = tone ("samples/Snare Top.wav");
    const auto oldSound = tone ("samples/old.wav");
    const auto kick = tone ("samples/kick.wav");
    auto& e = openOnScreen();
    GuiTest::Person person (e);

    enum class Door { dropOnTile, loadSampleDialog };
    const struct { const char* what; Door door; int pad; } cases[] = {
        { "dropped on the tile", Door::dropOnTile, 2 },
        { "chosen in LOAD SAMPLE's dialog", Door::loadSampleDialog, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A bank whose pad has a sound and a name of its own, and no history yet.
        auto bank = p.session().describe();
        bank.hasGlobals = false;
        bank.pads[(size_t) c.pad].name = "Old Name";
        bank.pads[(size_t) c.pad].layers = { LayerDescription { 0.0f, 1.0f, 1.0f, 0.0f, { SampleRef (oldSound) } } };
        bank.pads[0].layers = { LayerDescription { 0.0f, 1.0f, 1.0f, 0.0f, { SampleRef (kick) } } };
        ASSERT_FALSE (p.session().restore (bank).failed);
        GuiTest::pump (50);
        ASSERT_FALSE (p.session().history().canUndo());
        const auto oldSet = p.pads[(size_t) c.pad].getLayerSet();
        const auto otherName = p.session().padInfo (0).name;
        const auto* otherSample = p.pads[0].getLayerSet()->layers.at (0).samples.at (0).get();

        if (c.door == Door::dropOnTile)
        {
            ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e.padComponents[c.pad], { snare.getFullPathName() }));
        }
        else
        {
            person.click (*e.padComponents[c.pad]);   // selects the pad (and plays it)
            ASSERT_EQ (e.selectedPad, c.pad);
            person.click (e.loadSampleButton);
            const auto named = GuiTest::nameInDialog (snare, "Open");
            if (named == GuiTest::Named::notOurs)
                GTEST_SKIP() << GuiTest::notOursReason;
            ASSERT_EQ (named, GuiTest::Named::yes);
        }
        ASSERT_TRUE (GuiTest::pumpUntil ([this] { return p.session().isLoading() || p.session().history().canUndo(); }));
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (30);

        EXPECT_EQ (p.session().padInfo (c.pad).name, "Snare Top");
        EXPECT_NE (p.pads[(size_t) c.pad].getLayerSet(), oldSet);
        EXPECT_EQ (p.session().padInfo (c.pad).samplePath, snare);
        // No other pad changed: its name, and the very sample it held (not read again).
        EXPECT_EQ (p.session().padInfo (0).name, otherName);
        EXPECT_EQ (p.pads[0].getLayerSet()->layers.at (0).samples.at (0).get(), otherSample);
        EXPECT_EQ (p.session().undoLabel(), "Undo Load Snare Top.wav into Old Name");

        // One step: one undo gives back the name and the very sound, and nothing is left to undo.
        person.click (e.undoButton);
        EXPECT_EQ (p.session().padInfo (c.pad).name, "Old Name");
        EXPECT_EQ (p.pads[(size_t) c.pad].getLayerSet(), oldSet);
        EXPECT_FALSE (p.session().history().canUndo());
        EXPECT_TRUE (p.session().history().canRedo());
    }
    e.removeFromDesktop();
}
