#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"
// A kit edited in the window and not saved is never replaced without asking. Everything here
// goes through the window's peer as a person's gestures do: a knob turned with the mouse, a kit
// dropped on the window or named in LOAD KIT's dialog, the question answered with its buttons.
#include "PeerEvents.h"

namespace
{
    /** The window on screen over a kit of its own ("Mine", loaded from its file), with a second
        kit ("Other", three pads) to load over it. Dialogs open in the scratch folder. */
    struct UnsavedChanges : GuiTest::EditorFixture
    {
        UnsavedChanges()
        {
            scratch.root.createDirectory();
            auto settings = EditorSettings::open();
            settings->setValue (EditorSettings::folderKey, scratch.root.getFullPathName());
            settings->saveIfNeeded();

            KestrelboxProcessor other;
            other.engine.setNumPads (3);
            EXPECT_TRUE (other.session().save (otherKit));
            loadMine();
        }

        /** "Mine" as it first was, written afresh and loaded. */
        void loadMine()
        {
            KestrelboxProcessor fresh;
            EXPECT_TRUE (fresh.session().save (mine));
            EXPECT_FALSE (SessionLoads::loadKit (p.session(), mine).failed);
        }

        KestrelboxEditor& window()
        {
            auto& e = openOnScreen();
            e.timerCallback();
            return e;
        }

        /** The first pad's pan knob (in the sample editor) dragged up with the mouse, through the
            window's peer. */
        void turnThePanKnob()
        {
            auto& knob = editor->sampleEditor.panSlider;
            const float before = pan().get();
            auto* peer = knob.getPeer();
            ASSERT_NE (peer, nullptr);
            const auto centre = peer->globalToLocal (knob.localPointToGlobal (knob.getLocalBounds().getCentre()).toFloat());
            using Source = juce::MouseInputSource;
            static juce::int64 time = juce::Time::currentTimeMillis() + 100000;   // well apart from other gestures
            time += 1000;
            const auto deliver = [&] (juce::Point<float> at, juce::ModifierKeys held)
            {
                juce::ModifierKeys::currentModifiers = held;
                peer->handleMouseEvent (Source::InputSourceType::mouse, at, held, Source::defaultPressure, Source::defaultOrientation, time += 20);
            };
            const juce::ModifierKeys pressed (juce::ModifierKeys::leftButtonModifier);
            deliver (centre, {});
            deliver (centre, pressed);
            for (int step = 1; step <= 8; ++step)
                deliver (centre - juce::Point<float> (0.0f, 4.0f * (float) step), pressed);
            deliver (centre - juce::Point<float> (0.0f, 32.0f), {});
            juce::ModifierKeys::currentModifiers = {};
            GuiTest::pump (30);
            ASSERT_NE (pan().get(), before) << "the knob did not turn";
        }

        void drop (const juce::File& kit)
        {
            juce::ComponentPeer::DragInfo info;
            info.files.add (kit.getFullPathName());
            info.position = { 5, 5 };   // the window itself, away from the tiles (which take samples)
            ASSERT_TRUE (editor->getPeer()->handleDragDrop (info));
            GuiTest::pump (50);
        }

        static juce::AlertWindow* question (int ms = 3000) { return GuiTest::unsavedChangesQuestion (ms); }

        static bool noDialogOpen()
        {
            return GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000);
        }

        SettingValue& pan() { return p.pads[0].setting (Settings::pan); }

        const juce::File mine = scratch.file ("Mine.drumkit");
        const juce::File otherKit = scratch.file ("Other.drumkit");
    };

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock block;
        f.loadFileAsData (block);
        return block;
    }
}

// The three answers, for a kit dropped on the window and one named in LOAD KIT's dialog:
// Cancel keeps the edit and the kit; Discard loads the other kit and leaves the file alone;
// Save writes the edit into the kit's own file and then loads. A kit with no file of its own
// is saved through the save dialog first.
TEST_F (UnsavedChanges, LoadingOverAnEditAsksAndDoesWhatTheAnswerSays)
{
    enum class Via { drop, loadKitDialog };
    const struct { const char* name; Via via; const char* answer; bool hasFile; } cases[] = {
        { "drop, Cancel", Via::drop, "Cancel", true },
        { "drop, Discard", Via::drop, "Discard", true },
        { "drop, Save", Via::drop, "Save", true },
        { "LOAD KIT, Cancel", Via::loadKitDialog, "Cancel", true },
        { "LOAD KIT, Save", Via::loadKitDialog, "Save", true },
        { "drop, Save, no kit file yet: the save dialog", Via::drop, "Save", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadMine();
        const auto newFile = scratch.file ("Named.drumkit");
        newFile.deleteFile();
        if (! c.hasFile)
        {
            auto bank = p.session().describe();
            bank.kitFile = juce::File();
            p.session().restore (bank);
        }
        auto& e = window();
        EXPECT_EQ (e.subtitleLabel.getText(), "MINE");

        turnThePanKnob();
        const float edited = pan().get();
        e.timerCallback();
        EXPECT_EQ (e.subtitleLabel.getText(), "MINE  * EDITED");
        const auto savedBefore = bytesOf (mine);

        if (c.via == Via::drop)
        {
            drop (otherKit);
        }
        else
        {
            GuiTest::clickThroughPeer (e.loadKitButton);
            const auto named = GuiTest::nameInDialog (otherKit, "Open");
            if (named == GuiTest::Named::notOurs)
                GTEST_SKIP() << GuiTest::notOursReason;
            ASSERT_EQ (named, GuiTest::Named::yes);
        }

        auto* ask = question();
        ASSERT_NE (ask, nullptr) << "no question before the kit was replaced";
        EXPECT_EQ (p.getNumPads(), KestrelboxProcessor::defaultNumPads);   // nothing loaded while it is open
        EXPECT_FALSE (p.session().isLoading());
        auto* answer = GuiTest::buttonCalled (*ask, c.answer);
        ASSERT_NE (answer, nullptr);
        GuiTest::clickThroughPeer (*answer);

        const bool saves = juce::String (c.answer) == "Save";
        if (saves && ! c.hasFile)
        {
            const auto named = GuiTest::nameInDialog (newFile, "Save");
            if (named == GuiTest::Named::notOurs)
                GTEST_SKIP() << GuiTest::notOursReason;
            ASSERT_EQ (named, GuiTest::Named::yes);
        }
        ASSERT_TRUE (noDialogOpen());
        GuiTest::pump (50);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        e.timerCallback();

        if (juce::String (c.answer) == "Cancel")
        {
            EXPECT_EQ (pan().get(), edited);
            EXPECT_EQ (p.getNumPads(), KestrelboxProcessor::defaultNumPads);
            EXPECT_EQ (p.session().kitName(), "Mine");
            EXPECT_TRUE (p.session().history().hasUnsavedChanges());
            EXPECT_EQ (e.subtitleLabel.getText(), "MINE  * EDITED");
        }
        else
        {
            EXPECT_EQ (p.getNumPads(), 3);
            EXPECT_EQ (p.session().kitName(), "Other");
            EXPECT_FALSE (p.session().history().hasUnsavedChanges());
            EXPECT_EQ (e.subtitleLabel.getText(), "OTHER");
        }

        // What the kit's files hold: the edit in the file saved to, and nothing else written.
        const auto savedTo = c.hasFile ? mine : newFile;
        if (saves)
        {
            KestrelboxProcessor reader;
            ASSERT_FALSE (SessionLoads::loadKit (reader.session(), savedTo).failed);
            EXPECT_FLOAT_EQ (reader.pads[0].get (Settings::pan), edited);
        }
        if (! saves || ! c.hasFile)
        {
            EXPECT_EQ (bytesOf (mine), savedBefore);
        }
        if (! saves || c.hasFile)
        {
            EXPECT_FALSE (newFile.exists());
        }

        editor.reset();
    }
}

// Only a kit that differs from its file asks: none before an edit, none after the edit is undone
// (UNDO clicked), again once it is redone. A kit loaded is one undo step, and undoing it takes
// the window away from the kit's file: that counts as a change.
TEST_F (UnsavedChanges, OnlyAKitThatDiffersFromItsFileAsks)
{
    const struct { const char* name; std::function<void (UnsavedChanges&)> before; bool asks; } cases[] = {
        { "no edit", [] (UnsavedChanges&) {}, false },
        { "an edit", [] (UnsavedChanges& t) { t.turnThePanKnob(); }, true },
        { "an edit undone with UNDO", [] (UnsavedChanges& t)
          {
              t.turnThePanKnob();
              GuiTest::clickThroughPeer (t.editor->undoButton);
          }, false },
        { "an edit undone and redone", [] (UnsavedChanges& t)
          {
              t.turnThePanKnob();
              GuiTest::clickThroughPeer (t.editor->undoButton);
              GuiTest::clickThroughPeer (t.editor->redoButton);
          }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        loadMine();
        auto& e = window();
        c.before (*this);
        e.timerCallback();
        EXPECT_EQ (e.subtitleLabel.getText(), c.asks ? "MINE  * EDITED" : "MINE");

        drop (otherKit);
        auto* ask = question (c.asks ? 3000 : 300);
        EXPECT_EQ (ask != nullptr, c.asks);
        if (ask != nullptr)
            GuiTest::clickThroughPeer (*GuiTest::buttonCalled (*ask, "Discard"));
        ASSERT_TRUE (noDialogOpen());
        ASSERT_TRUE (GuiTest::finishLoad (p));
        EXPECT_EQ (p.session().kitName(), "Other");

        // The load is one step: undoing it brings back the kit as it was before it.
        GuiTest::clickThroughPeer (e.undoButton);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        e.timerCallback();
        EXPECT_EQ (p.session().kitName(), "Mine");
        EXPECT_TRUE (p.session().history().hasUnsavedChanges());

        editor.reset();
        p.session().history().clear();
    }
}

// While the question is open, a second drop does not stack a second question or load anything.
TEST_F (UnsavedChanges, ASecondRequestWhileAskingIsDropped)
{
    auto& e = window();
    turnThePanKnob();
    drop (otherKit);
    auto* ask = question();
    ASSERT_NE (ask, nullptr);
    drop (otherKit);
    GuiTest::pump (100);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    EXPECT_TRUE (e.isAskingAboutChanges());
    GuiTest::clickThroughPeer (*GuiTest::buttonCalled (*ask, "Cancel"));
    ASSERT_TRUE (noDialogOpen());
    EXPECT_FALSE (e.isAskingAboutChanges());
    EXPECT_FALSE (p.session().isLoading());
    EXPECT_EQ (p.session().kitName(), "Mine");
}

// A host closing a plug-in's window while the question is open: the question goes with it, and
// nothing loads later.
TEST_F (UnsavedChanges, AQuestionGoesWithItsWindow)
{
    window();
    turnThePanKnob();
    drop (otherKit);
    ASSERT_NE (question(), nullptr);
    editor.reset();
    ASSERT_TRUE (noDialogOpen());
    GuiTest::pump (100);
    EXPECT_FALSE (p.session().isLoading());
    EXPECT_EQ (p.session().kitName(), "Mine");
    EXPECT_EQ (p.getNumPads(), KestrelboxProcessor::defaultNumPads);
}
