#include "support/SessionLoads.h"
#include "PeerEvents.h"

#include <sys/stat.h>

namespace
{
    /** The window over a processor, its file dialogs opening in the scratch folder (so that
        nothing a test confirms lands anywhere else). */
    struct SavingKits : GuiTest::EditorFixture
    {
        SavingKits()
        {
            scratch.root.createDirectory();
            auto settings = EditorSettings::open();
            settings->setValue (EditorSettings::folderKey, scratch.root.getFullPathName());
            settings->saveIfNeeded();
        }
    };

    using GuiTest::Named;
    using GuiTest::nameInDialog;
    using GuiTest::notOursReason;

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }
}

// A read-only kit file is only replaced when the user says so. SAVE KIT (and, with Shift held,
// "save with samples") is clicked in a shown window, the file is named in the dialog that
// opens, and the question that follows is answered with its own buttons: Overwrite replaces the
// kit (still read-only), Cancel leaves it byte for byte and says so on the status line.
TEST_F (SavingKits, AReadOnlyKitIsOverwrittenOnlyWhenTheUserSaysSo)
{
    enum class Gesture { click, shiftClick, ctrlShiftS };
    const struct { const char* name; Gesture gesture; const char* answer; } cases[] = {
        { "SAVE KIT, then Overwrite", Gesture::click, "Overwrite" },
        { "SAVE KIT, then Cancel", Gesture::click, "Cancel" },
        { "Shift+SAVE KIT (with samples), then Overwrite", Gesture::shiftClick, "Overwrite" },
        { "Shift+SAVE KIT (with samples), then Cancel", Gesture::shiftClick, "Cancel" },
        { "Ctrl+Shift+S (with samples), then Overwrite", Gesture::ctrlShiftS, "Overwrite" },
    };

    auto& e = open();
    e.ownsTransportKeys = true;   // as in the standalone program, where Ctrl+S is the window's
    e.setSize (1000, 650);
    e.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    e.setVisible (true);
    GuiTest::pump (200);
    SessionLoads::loadSample (p.session(), 0, tone ("kick.wav"));
    GuiTest::pump (50);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool withSamples = c.gesture != Gesture::click;
        // The kit file the save will meet, read-only: for the save with samples, the one the
        // collection writes in the chosen folder.
        const auto folder = scratch.file (juce::String ("case") + juce::String ((int) (&c - cases)));
        const auto chosen = withSamples ? folder : folder.getChildFile ("kit.drumkit");
        const auto kitFile = withSamples ? p.session().collectedKitFile (folder) : chosen;
        kitFile.getParentDirectory().createDirectory();
        kitFile.replaceWithText ("<KestrelboxKit version=\"2.0\" numPads=\"1\"/>");
        ASSERT_TRUE (kitFile.setReadOnly (true));
        const auto before = bytesOf (kitFile);

        if (c.gesture == Gesture::ctrlShiftS)
        {
            e.grabKeyboardFocus();
            const juce::ModifierKeys held (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
            ASSERT_TRUE (GuiTest::pressKeyThroughPeer (e, juce::KeyPress ('S', held, 'S')));
        }
        else
        {
            ASSERT_TRUE (GuiTest::clickThroughPeer (e.saveKitButton, withSamples ? juce::ModifierKeys::shiftModifier : 0));
        }
        const auto named = GuiTest::nameInDialog (chosen, withSamples ? "Choose" : "Save");
        if (named == GuiTest::Named::notOurs)
            GTEST_SKIP() << GuiTest::notOursReason;
        ASSERT_EQ (named, GuiTest::Named::yes);

        if (! withSamples)
        {
            // The dialog's own warning that the file exists comes first.
            juce::AlertWindow* exists = nullptr;
            ASSERT_TRUE (GuiTest::pumpUntil ([&exists] { return (exists = GuiTest::topModal<juce::AlertWindow>()) != nullptr; }));
            ASSERT_TRUE (exists->getName().contains ("exists")) << exists->getName();
            GuiTest::clickThroughPeer (*GuiTest::buttonCalled (*exists, "Overwrite"));
        }

        juce::AlertWindow* ask = nullptr;
        ASSERT_TRUE (GuiTest::pumpUntil ([&ask]
        {
            ask = GuiTest::topModal<juce::AlertWindow>();
            return ask != nullptr && ask->getName().contains ("read-only");
        })) << "no question about the read-only kit";
        EXPECT_EQ (bytesOf (kitFile), before);   // nothing written while the question is open
        auto* answer = GuiTest::buttonCalled (*ask, c.answer);
        ASSERT_NE (answer, nullptr);
        GuiTest::clickThroughPeer (*answer);
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));

        if (juce::String (c.answer) == "Overwrite")
        {
            EXPECT_NE (bytesOf (kitFile), before);
            EXPECT_TRUE (kitFile.loadFileAsString().contains ("kick.wav")) << kitFile.loadFileAsString();
            struct stat st {};
            ASSERT_EQ (::stat (kitFile.getFullPathName().toRawUTF8(), &st), 0);
            EXPECT_EQ (st.st_mode & 0222, 0u);   // replaced, and still read-only
            EXPECT_TRUE (e.getStatusText().startsWith ("Saved")) << e.getStatusText();
        }
        else
        {
            EXPECT_EQ (bytesOf (kitFile), before);
            EXPECT_FALSE (folder.getChildFile ("samples").exists());   // a cancelled collection writes nothing
            EXPECT_TRUE (e.getStatusText().contains ("read-only and was kept")) << e.getStatusText();
        }
    }
    e.removeFromDesktop();
}

// A save that fails says why on the status line: the system's reason, not only that it failed.
// The places are handed over as the dialog hands over its result (the dialog itself would not
// offer a file's place as a folder); the tests above drive the dialog.
TEST_F (SavingKits, AFailedSaveShowsTheReason)
{
    auto& e = open();
    const auto blocker = scratch.file ("taken");
    blocker.replaceWithText ("a file where a folder is needed");
    const struct { const char* name; std::function<void()> save; const char* says; } cases[] = {
        { "a folder in the way", [&] { scratch.file ("kit.drumkit").createDirectory(); e.saveKitChosen (scratch.file ("kit.drumkit")); }, "is a folder" },
        { "a file where its folder should be", [&] { e.saveKitChosen (blocker.getChildFile ("kit.drumkit")); }, "taken" },
        { "a collection into a file's place", [&] { e.saveKitWithSamplesChosen (blocker.getChildFile ("sub")); }, "not a directory" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        alerts.clear();
        c.save();
        EXPECT_TRUE (e.getStatusText().startsWith ("Could not save")) << e.getStatusText();
        EXPECT_TRUE (e.getStatusText().contains (c.says)) << e.getStatusText();
        EXPECT_EQ (alerts.size(), 1);
    }
}

// The folder for "save with samples" can be one still to be made: the dialog takes a new name.
TEST_F (SavingKits, SavingWithSamplesMakesTheFolderTheDialogNamed)
{
    auto& e = openOnScreen (1000, 650);
    GuiTest::pump (100);
    SessionLoads::loadSample (p.session(), 0, tone ("kick.wav"));

    const auto folder = scratch.file ("not yet/made");
    ASSERT_TRUE (GuiTest::clickThroughPeer (e.saveKitButton, juce::ModifierKeys::shiftModifier));
    const auto named = GuiTest::nameInDialog (folder, "Choose");
    if (named == GuiTest::Named::notOurs)
        GTEST_SKIP() << GuiTest::notOursReason;
    ASSERT_EQ (named, GuiTest::Named::yes);
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));

    EXPECT_TRUE (folder.getChildFile ("samples/kick.wav").existsAsFile());
    EXPECT_TRUE (p.session().collectedKitFile (folder).existsAsFile());
    EXPECT_TRUE (e.getStatusText().contains ("with 1 sample in made")) << e.getStatusText();
    e.removeFromDesktop();
}

// SAVE KIT clicked, or Ctrl+S pressed, in the standalone's window: the name typed in the dialog
// (without its extension) becomes a .drumkit that, dropped on the window later, brings back the
// pads as they were saved.
TEST_F (SavingKits, SaveKitAndCtrlSWriteAKitThatLoadsBack)
{
    enum class Gesture { click, ctrlS };
    const struct { const char* name; Gesture gesture; } cases[] = {
        { "SAVE KIT", Gesture::click },
        { "Ctrl+S", Gesture::ctrlS },
    };
    auto& e = openOnScreen (1000, 650);
    e.ownsTransportKeys = true;   // as in the standalone program, where Ctrl+S is the window's
    GuiTest::Person person (e);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = juce::String ("saved by ") + c.name;
        p.engine.setNumPads (3);
        ASSERT_FALSE (SessionLoads::loadSample (p.session(), 1, tone (name + "/snare.wav")).failed);
        p.pads[1].set (Settings::pitch, 5.0f);
        p.session().rename (1, "Snare " + juce::String ((int) (&c - cases)));
        GuiTest::pump (50);

        if (c.gesture == Gesture::ctrlS)
        {
            person.click (e.statusLabel);   // a click on the window gives it the keys
            EXPECT_TRUE (person.press (juce::KeyPress ('s', juce::ModifierKeys::ctrlModifier, 's')));
        }
        else
        {
            person.click (e.saveKitButton);
        }
        const auto chosen = scratch.file (name + "/My Kit");
        const auto named = nameInDialog (chosen, "Save");
        if (named == Named::notOurs)
            GTEST_SKIP() << notOursReason;
        ASSERT_EQ (named, Named::yes);
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        const auto saved = chosen.withFileExtension ("drumkit");
        ASSERT_TRUE (saved.existsAsFile());
        EXPECT_TRUE (e.getStatusText().startsWith ("Saved My Kit.drumkit")) << e.getStatusText();

        // Changed since, then the saved kit dropped on the window: the pads come back.
        const auto savedName = p.session().padInfo (1).name;
        p.engine.setNumPads (8);
        p.pads[1].set (Settings::pitch, 0.0f);
        GuiTest::pump (50);
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { saved.getFullPathName() }));
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (50);
        EXPECT_EQ (p.getNumPads(), 3);
        EXPECT_EQ (p.session().padInfo (1).name, savedName);
        EXPECT_FLOAT_EQ (p.pads[1].get (Settings::pitch), 5.0f);
        ASSERT_EQ (p.session().padInfo (1).layers.size(), 1u);
        EXPECT_EQ (p.session().padInfo (1).layers[0].samples[0].file, scratch.file (name + "/snare.wav"));
    }
    e.removeFromDesktop();
}
