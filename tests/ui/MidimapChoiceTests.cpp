// A DrumGizmo kit with several MIDI maps beside it: the window offers them, showing the one the
// load used, and a map picked from the list (clicked open, chosen with the keys) reloads the
// kit played by it. A kit with one map, or of another format, shows no choice.

#include "PeerEvents.h"

#include "support/SessionLoads.h"

namespace
{
    // Tests of the list of MIDI maps, run on a small kit written to the scratch folder, loaded
    // through the session and shown in a real window. writeKit makes the kit and its maps; after a
    // load, noteOf reads from the pads which note plays an instrument. Each choice is thus checked
    // twice: by the text the list shows and by the notes the pads really took.
    struct MidimapChoiceFixture : GuiTest::EditorFixture
    {
        /** Kick and Snare, one microphone each, with the given maps (file name, entries). */
        juce::File writeKit (const std::vector<std::pair<juce::String, juce::String>>& maps)
        {
            const auto folder = scratch.file ("DG");
            folder.createDirectory();
            tone ("DG/kick.wav", 0.5f);
            tone ("DG/snare.wav", 0.25f);
            const auto kit = folder.getChildFile ("Kit_full.xml");
            kit.replaceWithText ("<?xml version=\"1.0\"?>\n<drumkit name=\"Two\"><channels><channel name=\"K\"/><channel name=\"S\"/></channels>"
                                 "<instruments><instrument name=\"Kick\" file=\"Kick.xml\"><channelmap in=\"K\" out=\"K\"/></instrument>"
                                 "<instrument name=\"Snare\" file=\"Snare.xml\"><channelmap in=\"S\" out=\"S\"/></instrument>"
                                 "</instruments></drumkit>\n");
            // File names and channels here must agree with the kit's XML above: "Kick" gives
            // Kick.xml, channel "K" and kick.wav.
            for (const juce::String name : { "Kick", "Snare" })
                folder.getChildFile (name + ".xml").replaceWithText (
                    "<instrument version=\"2.0\" name=\"" + name + "\"><samples><sample name=\"a\" power=\"1\"><audiofile channel=\""
                    + name.substring (0, 1) + "\" file=\"" + name.toLowerCase() + ".wav\"/></sample></samples></instrument>");
            // The kit's XML mentions no map, so these files are tied to it only by lying in the
            // same folder.
            for (const auto& [file, entries] : maps)
                folder.getChildFile (file).replaceWithText ("<midimap>" + entries + "</midimap>");
            return kit;
        }

        // The note of the first pad with this name, or -1 if no pad has it; -1 is no MIDI note, so
        // a missing pad fails the comparison.
        int noteOf (const juce::String& padName)
        {
            for (int i = 0; i < p.getNumPads(); ++i)
                if (p.session().padInfo (i).name == padName)
                    return juce::roundToInt (p.pads[(size_t) i].setting (Settings::midiNote).get());
            return -1;
        }
    };

    // The two maps share no note, so a pad's note alone tells which map is in force.
    const juce::String full = "<map note=\"36\" instr=\"Kick\"/><map note=\"38\" instr=\"Snare\"/>";
    const juce::String alternative = "<map note=\"35\" instr=\"Kick\"/><map note=\"40\" instr=\"Snare\"/>";
}

TEST_F (MidimapChoiceFixture, AnotherMapChosenInTheWindowReloadsTheKitPlayedByIt)
{
    // The alternative comes first by name, so showing Midimap_full cannot come from merely taking
    // the first file.
    const auto kit = writeKit ({ { "Midimap_alt.xml", alternative }, { "Midimap_full.xml", full } });
    auto& e = openOnScreen();
    GuiTest::clickThroughPeer (e.statusLabel);
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));
    EXPECT_FALSE (e.midimapChoice.isVisible());

    const auto report = SessionLoads::loadKit (p.session(), kit);
    ASSERT_FALSE (report.failed) << report.failure;
    GuiTest::pump (50);
    ASSERT_TRUE (e.midimapChoice.isShowing());
    EXPECT_GT (e.midimapChoice.box.getWidth(), 40);
    EXPECT_EQ (e.midimapChoice.maps().size(), 2);
    EXPECT_EQ (e.midimapChoice.box.getText(), "Midimap_full");     // the one named like the kit
    EXPECT_EQ (noteOf ("Kick"), 36);

    // Open the list with a click and take the first entry (the other map) with the keys.
    using K = juce::KeyPress;
    // The cases share one window and their order matters: Escape must leave Midimap_full chosen,
    // and the second case starts from there, Up moving to the entry above it.
    const struct { const char* what; std::vector<K> keys; const char* shows; int kick, snare; } cases[] = {
        { "Escape keeps the map", { K (K::escapeKey) }, "Midimap_full", 36, 38 },
        { "the other map", { K (K::upKey), K (K::returnKey) }, "Midimap_alt", 35, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (GuiTest::clickThroughPeer (e.midimapChoice.box));
        juce::Component* menu = nullptr;
        // The wait also fills in menu, which is null until a modal component is up.
        ASSERT_TRUE (GuiTest::pumpUntil ([&menu] { return (menu = GuiTest::topModal<juce::Component>()) != nullptr; }, 5000))
            << "no list of maps";
        GuiTest::pump (50);
        // The key that closes the list has to be the last one, since each key is sent to the menu
        // itself.
        for (const auto& key : c.keys)
        {
            GuiTest::pressKeyThroughPeer (*menu, key);
            GuiTest::pump (50);
        }
        // The reload can only start once the list has closed, so this wait comes before
        // finishLoad, which must also succeed after Escape, when nothing was chosen.
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
        GuiTest::pump (30);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (50);
        EXPECT_EQ (e.midimapChoice.box.getText(), c.shows);
        EXPECT_EQ (noteOf ("Kick"), c.kick);
        EXPECT_EQ (noteOf ("Snare"), c.snare);
    }
    e.removeFromDesktop();
}

TEST_F (MidimapChoiceFixture, NoChoiceForAKitWithOneMapOrAnotherFormat)
{
    auto& e = openOnScreen();
    // Functions rather than files, so each kit is written only when its turn comes.
    const struct { const char* what; std::function<juce::File()> kit; } cases[] = {
        { "one map", [this] { return writeKit ({ { "Midimap_full.xml", full } }); } },
        { "a .drumkit", [this]
            {
                tone ("k.wav");
                const auto f = scratch.file ("one.drumkit");
                f.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\"><Pad index=\"0\" samplePath=\"k.wav\"/></KestrelboxKit>");
                return f;
            } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto report = SessionLoads::loadKit (p.session(), c.kit());
        ASSERT_FALSE (report.failed) << report.failure;
        GuiTest::pump (30);
        EXPECT_FALSE (e.midimapChoice.isVisible());
        // A single map is not listed either: the list stays empty instead of holding one entry.
        EXPECT_TRUE (e.midimapChoice.maps().isEmpty());
    }
    e.removeFromDesktop();
}
