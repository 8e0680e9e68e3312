// Folders dropped through the window's peer as the desktop delivers a drop: on a pad tile, a
// folder of one sound's layers, read by the same naming rules as a folder imported as a kit; on
// the window, a folder of a kit's sounds, which replaces the whole bank as one undo step (the
// same step LOAD FOLDER's chooser ends in).
#include "UsabilitySupport.h"
#include "support/ProcessorBlock.h"
#include "PeerEvents.h"
#include "support/Watchdog.h"

using FolderDrops = GuiTest::EditorFixture;

namespace
{
    /** Drops paths on the peer at a point of the window, and waits for the load it starts. */
    void drop (KestrelboxEditor& e, KestrelboxProcessor& p, const juce::File& what, juce::Point<int> at)
    {
        auto* peer = e.getPeer();
        ASSERT_NE (peer, nullptr);
        juce::ComponentPeer::DragInfo info;
        info.files.add (what.getFullPathName());
        info.position = at;
        EXPECT_TRUE (peer->handleDragDrop (info)) << what.getFullPathName();
        GuiTest::pump (50);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (50);
    }

    /** "file,file|file" per layer, softest first. */
    juce::String layout (const std::vector<SampleLayer>& layers)
    {
        juce::StringArray out;
        for (auto& l : layers)
        {
            juce::StringArray names;
            for (auto& s : l.samples)
                names.add (s->file.getFileNameWithoutExtension());
            out.add (names.joinIntoString (","));
        }
        return out.joinIntoString ("|");
    }
}

TEST_F (FolderDrops, AFolderOnAPadReadsItsLayersAsAFolderImportDoes)
{
    using namespace std::chrono_literals;
    auto& e = openOnScreen();
    const struct { const char* folder; std::vector<const char*> names; const char* layout; } cases[] = {
        { "lower", { "Snare_ff.wav", "Snare_pp.wav", "Snare_mf.wav" }, "Snare_pp|Snare_mf|Snare_ff" },
        { "upper", { "Snare_FF.wav", "Snare_MF.wav", "Snare_PP.wav" }, "Snare_PP|Snare_MF|Snare_FF" },
        { "numbered", { "Tom_vl2_rr1.wav", "Tom_vl1_rr2.wav", "Tom_vl1_rr1.wav" }, "Tom_vl1_rr1,Tom_vl1_rr2|Tom_vl2_rr1" },
        { "tokens", { "Kick_PP_2.wav", "Kick_FF.wav", "Kick_PP_1.wav" }, "Kick_PP_1,Kick_PP_2|Kick_FF" },
    };
    const int padIndex = 3;
    auto* tile = e.padComponents[padIndex];
    ASSERT_NE (tile, nullptr);
    const auto centre = e.getLocalPoint (tile, tile->getLocalBounds().getCentre());
    for (const auto& c : cases)
    {
        const Watchdog watchdog (30s, std::string ("dropping the folder ") + c.folder);
        const auto folder = scratch.file (c.folder);
        for (auto* n : c.names)
            tone (juce::String (c.folder) + "/" + n);
        drop (e, p, folder, centre);
        EXPECT_EQ (layout (p.pads[(size_t) padIndex].getLayerSet()->layers), c.layout) << c.folder;
        EXPECT_EQ (p.session().padInfo (padIndex).name, folder.getFileName()) << c.folder;
    }
    e.removeFromDesktop();
}

TEST_F (FolderDrops, AFolderOnTheWindowReplacesTheWholeBankAsOneUndoStep)
{
    using namespace std::chrono_literals;
    const Watchdog watchdog (60s, "replacing a kit by a dropped folder");

    // A kit of its own first: names, notes and buses that are not the folder's.
    BankDescription old;
    old.numPads = 12;
    for (int i = 0; i < 12; ++i)
    {
        auto pad = PadDescription::defaults (i);
        pad.name = "Old " + juce::String (i);
        pad.settings[Settings::midiNote] = (float) (80 + i);
        pad.settings[Settings::outputBus] = 0.0f;
        pad.sourcePath = tone ("old/old" + juce::String (i) + ".wav");
        pad.layers.push_back ({});
        pad.layers.back().samples.push_back ({ pad.sourcePath });
        old.pads.push_back (pad);
    }
    ASSERT_FALSE (p.session().restore (old).failed);
    const auto oldBank = p.session().describe();

    // Fourteen kinds: more than the twelve pads the old kit had.
    const char* names[] = { "Kick.wav", "Snare.wav", "HatClosed.wav", "HatPedal.wav", "HatOpen.wav", "TomLow.wav", "TomHigh.wav",
                            "Crash.wav", "Ride.wav", "RideBell.wav", "Cowbell.wav", "Tambourine.wav", "Clap.wav", "SideStick.wav" };
    for (auto* n : names)
        tone (juce::String ("Folder Kit/") + n);

    auto& e = openOnScreen();
    p.session().history().clear();
    drop (e, p, scratch.file ("Folder Kit"), { 5, 5 });   // the window itself, away from the tiles

    EXPECT_EQ (p.getNumPads(), 14);
    const auto bank = p.session().describe();
    const struct { const char* file; int note; const char* bus; } expected[] = {
        { "Kick.wav", 36, "Kick" },      { "Snare.wav", 38, "Snare" },      { "HatClosed.wav", 42, "HiHat" },
        { "HatPedal.wav", 44, "HiHat" }, { "HatOpen.wav", 46, "HiHat" },    { "TomLow.wav", 45, "Toms" },
        { "TomHigh.wav", 50, "Toms" },   { "Crash.wav", 49, "Cymbals" },    { "Ride.wav", 51, "Cymbals" },
        { "RideBell.wav", 53, "Cymbals" }, { "Cowbell.wav", 56, "Perc" },   { "Tambourine.wav", 54, "Perc" },
        { "Clap.wav", 39, "Perc" },      { "SideStick.wav", 37, "Snare" },
    };
    for (const auto& x : expected)
    {
        const PadDescription* found = nullptr;
        for (const auto& pad : bank.pads)
            if (pad.sourcePath.getFileName() == x.file)
                found = &pad;
        ASSERT_NE (found, nullptr) << x.file;
        EXPECT_FALSE (found->name.startsWith ("Old")) << x.file;
        EXPECT_EQ (juce::roundToInt (found->settings[Settings::midiNote]), x.note) << x.file;
        EXPECT_STREQ (Settings::busName (juce::roundToInt (found->settings[Settings::outputBus])), x.bus) << x.file;
    }
    for (const auto& pad : bank.pads)
        EXPECT_FALSE (pad.sourcePath.getFullPathName().contains ("/old/")) << pad.name;   // nothing of the old kit left

    // One step takes it all back.
    EXPECT_EQ (p.session().history().undoLabel(), "Undo Import Folder Folder Kit");
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.undoButton.isEnabled(); }, 10000));
    GuiTest::Person person (e);
    person.click (e.undoButton);
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (50);
    EXPECT_FALSE (p.session().history().canUndo());
    EXPECT_EQ (p.getNumPads(), 12);
    const auto back = p.session().describe();
    ASSERT_EQ (back.pads.size(), oldBank.pads.size());
    for (size_t i = 0; i < back.pads.size(); ++i)
    {
        EXPECT_EQ (back.pads[i].name, oldBank.pads[(size_t) i].name);
        EXPECT_EQ (back.pads[i].settings[Settings::midiNote], oldBank.pads[i].settings[Settings::midiNote]);
        EXPECT_EQ (back.pads[i].settings[Settings::outputBus], oldBank.pads[i].settings[Settings::outputBus]);
        EXPECT_EQ (back.pads[i].sourcePath, oldBank.pads[i].sourcePath);
    }
    e.removeFromDesktop();
}
