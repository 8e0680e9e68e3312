#include "PeerEvents.h"
#include "support/ProcessorBlock.h"

#include "support/SessionLoads.h"
#include "kit/PadBankXml.h"
#include "kit/decode/MemoryRoom.h"
#include "support/FileFixtures.h"
#include "support/PadFixtures.h"
#include "support/ScopedEnvironment.h"
#include "support/Sf2Writer.h"
#include "support/TarArchive.h"

namespace
{
    /** A kit file of `numPads` pads, pad i playing the files files[i]. */
    juce::File writeKit (const juce::File& file, const std::vector<std::vector<juce::File>>& files)
    {
        BankDescription bank;
        bank.name = file.getFileNameWithoutExtension();
        bank.numPads = (int) files.size();
        for (int i = 0; i < bank.numPads; ++i)
        {
            auto pad = PadDescription::defaults (i);
            pad.name = "P" + juce::String (i);
            LayerDescription layer;
            for (const auto& f : files[(size_t) i])
                layer.samples.push_back ({ f });
            if (! layer.samples.empty())
                pad.layers.push_back (layer);
            bank.pads.push_back (pad);
        }
        juce::XmlElement root ("KestrelboxKit");
        root.setAttribute ("version", "2.0");
        PadBankXml::writeBank (bank, root, false, {});
        root.writeTo (file, {});
        return file;
    }

    /** What of a bank a user would notice: names, sounds, settings. */
    juce::String fingerprint (const KestrelboxProcessor& p)
    {
        juce::String s;
        s << p.getNumPads() << "|" << p.session().kitName();
        for (int i = 0; i < p.getNumPads(); ++i)
        {
            const auto& pad = p.pads[(size_t) i];
            s << "|" << p.session().padInfo (i).name << ":" << pad.getLayerSet()->numSamples() << ":" << (juce::int64) pad.getLayerSet()->generation;
            for (const auto& layer : p.session().padInfo (i).layers)
                for (const auto& sample : layer.samples)
                    s << ":" << sample.file.getFullPathName();
        }
        return s;
    }
}

using Loading = GuiTest::EditorFixture;

TEST_F (Loading, AKitLoadsInTheBackgroundWhileTheMessageThreadKeepsRunning)
{
    // A few hundred files over 40 pads.
    std::vector<std::vector<juce::File>> files (40);
    for (int i = 0; i < 320; ++i)
        files[(size_t) (i % 40)].push_back (tone ("big/hit" + juce::String (i) + ".wav", 0.3f, 22050));
    const auto kit = writeKit (scratch.file ("Big.drumkit"), files);

    auto& e = openOnScreen();
    p.session().history().clear();

    struct Watch : juce::Timer
    {
        Watch (KestrelboxProcessor& proc) : p (proc) {}
        void timerCallback() override
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (last > 0.0)
                largestGap = juce::jmax (largestGap, now - last);
            last = now;
            if (p.session().isLoading())
                ++ticksWhileLoading;
        }
        KestrelboxProcessor& p;
        double last = 0.0, largestGap = 0.0;
        int ticksWhileLoading = 0;
    } watch (p);
    watch.startTimer (5);

    const double started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
    ASSERT_TRUE (e.isLoading());
    EXPECT_TRUE (e.progressBar.isShowing());
    EXPECT_TRUE (e.cancelButton.isShowing());
    EXPECT_EQ (p.getNumPads(), 12);   // nothing installed yet
    ASSERT_TRUE (GuiTest::finishLoad (p));
    const double took = juce::Time::getMillisecondCounterHiRes() - started;
    watch.stopTimer();

    // The window's own timers ran all through the load: a load that held the message thread
    // would show one gap as long as the load itself.
    EXPECT_GE (watch.ticksWhileLoading, 2);
    EXPECT_LT (watch.largestGap, took);
    std::cout << "[ figures  ] 320 files loaded in " << took << " ms, largest gap between timer ticks "
              << watch.largestGap << " ms" << std::endl;

    EXPECT_EQ (p.getNumPads(), 40);
    EXPECT_EQ (e.padComponents.size(), 40);
    EXPECT_EQ (p.pads[5].getLayerSet()->numSamples(), 8);
    GuiTest::pumpUntil ([&] { return ! e.progressBar.isVisible(); }, 5000);
    EXPECT_FALSE (e.progressBar.isVisible());
    EXPECT_EQ (e.getStatusText(), "Loaded Big: 40 pads, 320 files");

    // The whole load is one undo step.
    EXPECT_EQ (p.session().history().undoLabel(), "Undo Load Kit Big");
    p.session().history().undo();
    EXPECT_EQ (p.getNumPads(), 12);
    EXPECT_FALSE (p.session().history().canUndo());
    e.removeFromDesktop();
}

// When the sound changes over, not how the load is asked for: the loads start through the
// dialog's result, so that the message thread stays still while the files decode.
TEST_F (Loading, TheOldKitSoundsUntilTheNewOneIsInstalled)
{
    // The kit playing now: a loud short hit on pad 1. The kit being loaded: a quiet one there,
    // and enough files besides that the load takes a while.
    const auto loud = tone ("old/loud.wav", 0.8f, 200);
    const auto kitNow = writeKit (scratch.file ("Now.drumkit"), { { loud }, {} });
    std::vector<std::vector<juce::File>> files (24);
    files[0].push_back (tone ("next/quiet.wav", 0.1f, 200));
    for (int i = 0; i < 200; ++i)
        files[(size_t) (1 + i % 23)].push_back (tone ("next/hit" + juce::String (i) + ".wav", 0.3f, 22050));
    const auto kitNext = writeKit (scratch.file ("Next.drumkit"), files);

    auto& e = open();
    e.loadKitChosen (kitNow);
    ASSERT_TRUE (GuiTest::finishLoad (p));
    const int note = (int) p.pads[0].get (Settings::midiNote);
    const auto hit = [&] { return TestAudio::peak (TestAudio::renderBlock (p, 2, 512, TestAudio::notes ({ { note, 127 } })), 0); };
    const float before = hit();
    ASSERT_GT (before, 0.1f);

    e.loadKitChosen (kitNext);
    ASSERT_TRUE (e.isLoading());
    EXPECT_NEAR (hit(), before, 1e-4);   // while the files decode

    // Every file decoded, but not yet handed over (that happens on the message thread, which
    // has not run): still the old sound.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (p.session().progress().filesDone < p.session().progress().filesTotal && juce::Time::getMillisecondCounterHiRes() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    ASSERT_EQ (p.session().progress().filesDone, p.session().progress().filesTotal);
    EXPECT_NEAR (hit(), before, 1e-4);
    EXPECT_EQ (p.getNumPads(), 2);

    ASSERT_TRUE (GuiTest::finishLoad (p));
    EXPECT_EQ (p.getNumPads(), 24);
    const float after = hit();
    EXPECT_GT (after, 0.0f);
    EXPECT_LT (after, before * 0.3f) << before << " then " << after;
}

TEST_F (Loading, CancelChangesNothing)
{
    std::vector<std::vector<juce::File>> files (16);
    for (int i = 0; i < 480; ++i)
        files[(size_t) (i % 16)].push_back (tone ("c/hit" + juce::String (i) + ".wav", 0.3f, 22050));
    const auto kit = writeKit (scratch.file ("Cancelled.drumkit"), files);
    ASSERT_FALSE (SessionLoads::loadSample (p.session(), 0, tone ("kick.wav")).failed);

    auto& e = openOnScreen();
    GuiTest::Person person (e);
    p.session().history().clear();
    const auto before = fingerprint (p);

    // Dropped on the window, then CANCEL clicked while the files decode.
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
    ASSERT_TRUE (e.isLoading());
    ASSERT_TRUE (e.cancelButton.isShowing());
    person.click (e.cancelButton);
    EXPECT_FALSE (e.isLoading());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText() == "Load cancelled; the pads are as they were"; }, 5000))
        << e.getStatusText();

    EXPECT_EQ (fingerprint (p), before);
    EXPECT_FALSE (p.session().history().canUndo());
    EXPECT_FALSE (e.progressBar.isVisible());
    e.removeFromDesktop();
}

// A file can take a second or more to decode, and a load stops only between files: CANCEL
// must not wait for it. The loader is held before it decodes, as such a file would hold it.
TEST_F (Loading, CancelReturnsAtOnceFromALoadSlowToStopAndItsLateResultIsDropped)
{
    std::vector<std::vector<juce::File>> slowFiles (8), nextFiles (3);
    for (int i = 0; i < 8; ++i)
        slowFiles[(size_t) i].push_back (tone ("slow/hit" + juce::String (i) + ".wav", 0.3f, 2205));
    for (int i = 0; i < 3; ++i)
        nextFiles[(size_t) i].push_back (tone ("next/hit" + juce::String (i) + ".wav", 0.3f, 2205));
    const auto slowKit = writeKit (scratch.file ("Slow.drumkit"), slowFiles);
    const auto nextKit = writeKit (scratch.file ("Next.drumkit"), nextFiles);
    ASSERT_FALSE (SessionLoads::loadSample (p.session(), 0, tone ("kick.wav")).failed);

    // Shared with the held thread, which may outlive this test's locals: it ends once told,
    // or after a bound of its own.
    auto letGo = std::make_shared<std::atomic<bool>> (false);
    p.session().beforeDecoding = [letGo]
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (! letGo->load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };
    struct LetGo { std::shared_ptr<std::atomic<bool>> flag; ~LetGo() { flag->store (true); } } atEnd { letGo };

    auto& e = openOnScreen();
    GuiTest::Person person (e);
    p.session().history().clear();
    const auto before = fingerprint (p);

    e.loadKitChosen (slowKit);
    p.session().beforeDecoding = nullptr;   // the loads after this one are not held
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.cancelButton.isShowing(); }, 10000));
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE (GuiTest::clickThroughPeer (e.cancelButton));   // the click and a 20 ms turn of the loop
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - clicked).count();
    EXPECT_LT (took, 250) << "ms for the click on CANCEL";
    std::cout << "[ figures  ] the click on CANCEL returned in " << took << " ms (the load it cancelled was held 5 s)" << std::endl;

    EXPECT_FALSE (e.isLoading());
    EXPECT_EQ (p.session().getNumAbandoned(), 1);   // still held: the click did not wait for it
    EXPECT_EQ (e.getStatusText(), "Load cancelled; the pads are as they were");
    EXPECT_EQ (fingerprint (p), before);
    EXPECT_FALSE (p.session().history().canUndo());

    // A new load while the abandoned one is still held, then the held one let go: the new kit
    // is installed and stays; what the abandoned load decoded is thrown away.
    e.loadKitChosen (nextKit);
    ASSERT_TRUE (GuiTest::finishLoad (p));
    ASSERT_EQ (p.getNumPads(), 3);
    const auto next = fingerprint (p);
    EXPECT_NE (next, before);
    letGo->store (true);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return p.session().getNumAbandoned() == 0; }, 10000));
    GuiTest::pump (100);
    EXPECT_EQ (fingerprint (p), next);
    EXPECT_TRUE (p.session().history().canUndo());
    EXPECT_FALSE (e.progressBar.isVisible());
}

// An undone load is not left on the status line as if it were there: UNDO (or Ctrl+Z) says what
// it took back, REDO what it brought again.
TEST_F (Loading, TheStatusLineSaysWhatAnUndoTookBack)
{
    std::vector<std::vector<juce::File>> files (2);
    files[0].push_back (tone ("u/kick.wav"));
    files[1].push_back (tone ("u/snare.wav"));
    const auto kit = writeKit (scratch.file ("Undone.drumkit"), files);
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    p.session().history().clear();
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pumpUntil ([&] { return e.getStatusText().startsWith ("Loaded"); }, 10000);
    ASSERT_TRUE (e.getStatusText().startsWith ("Loaded")) << e.getStatusText();
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.undoButton.isEnabled(); }, 10000));
    const auto step = p.session().history().undoLabel().fromFirstOccurrenceOf (" ", false, false);

    person.click (e.undoButton);
    GuiTest::finishLoad (p);
    GuiTest::pump (100);
    EXPECT_EQ (e.getStatusText(), "Undone: " + step);

    person.press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0));
    GuiTest::finishLoad (p);
    GuiTest::pump (100);
    EXPECT_TRUE (e.getStatusText().startsWith ("Redone: " + step)) << e.getStatusText();
    e.removeFromDesktop();
}

TEST_F (Loading, FailuresShowInTheStatusLineAndChangeNothing)
{
    auto garbage = scratch.file ("broken.drumkit");
    garbage.replaceWithText ("<KestrelboxKit version=\"2.0\"><Pad index=\"0\"");
    auto notAudio = scratch.file ("noise.wav");
    notAudio.replaceWithText ("RIFF this is not audio at all");
    auto empty = scratch.file ("empty");
    empty.createDirectory();
    empty.getChildFile ("readme.txt").replaceWithText ("no audio here");
    auto unwritable = scratch.file ("not-a-folder");
    unwritable.replaceWithText ("a file where a folder should be");

    // A session state the host hands back damaged: nested deeper than any state.
    juce::MemoryBlock deepState;
    {
        juce::MemoryOutputStream out (deepState, false);
        const juce::String text ("<KestrelboxState><a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a></KestrelboxState>");
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }

    auto& e = openOnScreen();
    const auto before = fingerprint (p);
    // The kit, the sample and the folder are dropped on the window and on a tile; the save's
    // failure (not its dialog, which SaveKitTests.cpp drives) is met through the dialog's
    // result, and the damaged state arrives as a host hands it over.
    const struct { const char* what; std::function<void()> act; const char* starts; } cases[] = {
        { "unreadable kit", [&] { GuiTest::dropFilesThroughPeer (e.statusLabel, { garbage.getFullPathName() }); }, "Could not load broken.drumkit" },
        { "refused file", [&] { GuiTest::dropFilesThroughPeer (*e.padComponents[0], { notAudio.getFullPathName() }); }, "Could not load noise.wav" },
        { "folder without audio", [&] { GuiTest::dropFilesThroughPeer (e.statusLabel, { empty.getFullPathName() }); }, "Could not load empty" },
        { "failed save", [&] { e.saveKitChosen (unwritable.getChildFile ("kit.drumkit")); }, "Could not save kit.drumkit" },
        { "refused session state", [&] { p.setStateInformation (deepState.getData(), (int) deepState.getSize()); },
          "Could not load the saved state: the document nests deeper than 8 levels" },
    };
    for (const auto& c : cases)
    {
        e.statusLabel.setText ({}, juce::dontSendNotification);
        c.act();
        GuiTest::finishLoad (p);
        GuiTest::pumpUntil ([&] { return e.getStatusText().startsWith (c.starts); }, 5000);   // the window's timer
        EXPECT_TRUE (e.getStatusText().startsWith (c.starts)) << c.what << ": " << e.getStatusText();
        EXPECT_EQ (fingerprint (p), before) << c.what;
        EXPECT_FALSE (p.session().history().canUndo()) << c.what;
    }
    EXPECT_EQ (alerts.size(), 1);   // the failed save is also said in a window
    e.removeFromDesktop();
}

// The save's refusal, met through the dialog's result (SaveKitTests.cpp drives the dialog).
TEST_F (Loading, AKitTooLargeForAKitFileIsNotSavedAndTheWindowSaysWhy)
{
    // 32,512 samples with paths of some 600 characters: over the 16 MiB a kit file holds.
    const auto folder = scratch.file (juce::String::repeatedString ("a rather long folder name/", 24));
    auto bank = p.session().describe();
    for (int l = 0; l < 127; ++l)
    {
        LayerDescription layer;
        for (int v = 0; v < 256; ++v)
            layer.samples.push_back ({ folder.getChildFile (juce::String (l) + "-" + juce::String (v) + ".wav") });
        bank.pads[0].layers.push_back (std::move (layer));
    }
    p.session().restore (bank);   // every file missing: the kit is only described
    auto& e = open();

    const auto target = scratch.file ("Huge.drumkit");
    e.saveKitChosen (target);
    EXPECT_FALSE (target.exists());
    EXPECT_TRUE (e.getStatusText().startsWith ("Could not save Huge.drumkit: it would not read back whole")) << e.getStatusText();
    EXPECT_TRUE (e.getStatusText().contains ("MiB")) << e.getStatusText();
    ASSERT_EQ (alerts.size(), 1);
}

// Files dragged from the desktop and dropped on the window, through its peer: a kit of any
// format or a folder loads as the bank; a sample dropped on a tile loads into that pad; what the
// window cannot load leaves the pads as they were.
TEST_F (Loading, DroppingAKitOrAFolderOnTheWindowLoadsIt)
{
    const auto kit = writeKit (scratch.file ("Dropped.drumkit"), { { tone ("d/a.wav") }, { tone ("d/b.wav") } });
    tone ("folder/kick.wav");
    tone ("folder/snare.wav");
    tone ("sfz/kick.wav");
    const auto sfz = scratch.file ("sfz/Sfz Kit.sfz");
    sfz.replaceWithText ("<region> sample=kick.wav key=36\n<region> sample=kick.wav key=38\n<region> sample=kick.wav key=42\n");
    const auto h2 = scratch.file ("h2/Hydro/drumkit.xml");
    tone ("h2/Hydro/k.wav");
    h2.replaceWithText ("<drumkit_info><name>Hydro</name><instrumentList><instrument><id>0</id><name>Kick</name>"
                        "<layer><filename>k.wav</filename><min>0</min><max>1</max></layer></instrument></instrumentList></drumkit_info>");
    const auto archive = scratch.file ("Hydro.h2drumkit");
    ASSERT_TRUE (TarArchive::pack (scratch.file ("h2"), "Hydro", archive));
    const ScopedEnvironment cache ("XDG_CACHE_HOME", scratch.file ("cache").getFullPathName());   // the archive unpacks here
    const auto sample = tone ("loose/Clap.wav");

    auto& e = openOnScreen();
    auto& window = e.statusLabel;   // a part of the window that is no tile (a folder on a tile is a pad's layers)
    const struct { const char* what; juce::File dropped; int pads; const char* kitName; } cases[] = {
        { "a .drumkit", kit, 2, "Dropped" },
        { "a folder of samples", scratch.file ("folder"), -1, nullptr },
        { "an .sfz", sfz, 3, nullptr },
        { "a Hydrogen drumkit.xml", h2, 1, "Hydro" },
        { "a Hydrogen kit's folder", h2.getParentDirectory(), 1, "Hydro" },
        { "a .h2drumkit", archive, 1, "Hydro" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A bank named "Before" of 7 pads: another than any of the kits', so that each arrival shows
        BankDescription before;
        before.name = "Before";
        before.numPads = 7;
        p.session().restore (before);
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (window, { c.dropped.getFullPathName() }));
        GuiTest::pump (30);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (30);
        EXPECT_TRUE (p.session().history().canUndo());
        EXPECT_GT (p.session().report().filesLoaded, 0) << p.session().report().summary();
        if (c.pads > 0)
        {
            EXPECT_EQ (p.getNumPads(), c.pads) << p.session().report().summary();
            EXPECT_EQ (e.padComponents.size(), c.pads);
        }
        if (c.kitName != nullptr)
        {
            EXPECT_EQ (p.session().kitName(), juce::String (c.kitName));
        }
    }
    EXPECT_TRUE (p.pads[0].hasSample());

    // A sample dropped on a tile goes into that pad, and only there.
    p.session().history().clear();
    const auto fingerprintBefore = fingerprint (p);
    EXPECT_FALSE (GuiTest::dropFilesThroughPeer (window, { sample.getFullPathName() }));   // samples go on tiles
    GuiTest::pump (50);
    EXPECT_EQ (fingerprint (p), fingerprintBefore);
    EXPECT_FALSE (p.session().history().canUndo()) << "a sample dropped beside the tiles changed the bank";
    ASSERT_GE (e.padComponents.size(), 1);
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e.padComponents[0], { sample.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (30);
    ASSERT_EQ (p.session().padInfo (0).layers.size(), 1u);
    EXPECT_EQ (p.session().padInfo (0).layers[0].samples[0].file, sample);
    EXPECT_EQ (p.session().padInfo (0).name, "Clap");
    e.removeFromDesktop();
}

// LOAD KIT, LOAD FOLDER and Ctrl+O open the window's file dialog; the kit named there loads.
TEST_F (Loading, AKitChosenInTheDialogLoads)
{
    const auto kit = writeKit (scratch.file ("kits/Chosen.drumkit"), { { tone ("kits/a.wav") }, { tone ("kits/b.wav") }, {} });
    tone ("samples/kick.wav");
    auto& e = openOnScreen();
    e.ownsTransportKeys = true;   // as in the standalone program, where Ctrl+O is the window's
    GuiTest::Person person (e);

    enum class Gesture { loadKit, ctrlO, loadFolder };
    const struct { const char* what; Gesture gesture; juce::File chosen; const char* verb; } cases[] = {
        { "LOAD KIT", Gesture::loadKit, kit, "Open" },
        { "LOAD FOLDER", Gesture::loadFolder, scratch.file ("samples"), "Open" },
        { "Ctrl+O", Gesture::ctrlO, kit, "Open" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A bank named "Before" of 5 pads: another than the kit's, so that its arrival shows
        BankDescription before;
        before.name = "Before";
        before.numPads = 5;
        p.session().restore (before);
        switch (c.gesture)
        {
            case Gesture::loadKit:    person.click (e.loadKitButton); break;
            case Gesture::loadFolder: person.click (e.loadFolderButton); break;
            case Gesture::ctrlO:
                person.click (e.statusLabel);   // a click on the window gives it the keys
                EXPECT_TRUE (person.press (juce::KeyPress ('o', juce::ModifierKeys::ctrlModifier, 'o')));
                break;
        }
        const auto named = GuiTest::nameInDialog (c.chosen, c.verb);
        if (named == GuiTest::Named::notOurs)
            GTEST_SKIP() << GuiTest::notOursReason;
        ASSERT_EQ (named, GuiTest::Named::yes);
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        GuiTest::pump (30);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (30);
        EXPECT_TRUE (p.session().history().canUndo());
        if (c.gesture == Gesture::loadFolder)
        {
            EXPECT_TRUE (p.session().report().source == "samples") << p.session().report().summary();
            EXPECT_TRUE (p.pads[0].hasSample());
        }
        else
        {
            EXPECT_EQ (p.session().kitName(), "Chosen");
            EXPECT_EQ (p.getNumPads(), 3);
            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText().startsWith ("Loaded Chosen"); }, 5000)) << e.getStatusText();
        }
    }
    e.removeFromDesktop();
}

// The question's plumbing: the window's menu (driven by keys in the test after this one) is
// replaced by an answer given at once, so that each choice, and declining, is checked.
TEST_F (Loading, AFileHoldingSeveralKitsAsksWhichAndLoadsThatOne)
{
    const auto data = Sf2Writer::drumKit (false).build();
    const auto sf2 = scratch.file ("two kits.sf2");
    ASSERT_TRUE (sf2.replaceWithData (data.getData(), data.getSize()));
    auto& e = open();

    std::vector<KitImporter::Choice> offered;
    int answer = -1;
    e.chooseKit = [&] (const juce::String&, const std::vector<KitImporter::Choice>& choices, std::function<void (int)> chosen)
    {
        offered = choices;
        chosen (answer);
    };

    // Declining loads nothing.
    const auto before = fingerprint (p);
    e.loadKitChosen (sf2);
    ASSERT_EQ (offered.size(), 2u);
    ASSERT_TRUE (GuiTest::finishLoad (p));
    EXPECT_EQ (fingerprint (p), before);

    // Each answer loads the kit it names.
    for (const auto& choice : std::vector<KitImporter::Choice> (offered))
    {
        SCOPED_TRACE (choice.name);
        answer = choice.id;
        e.loadKitChosen (sf2);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        EXPECT_TRUE (choice.name.endsWith (p.session().kitName())) << p.session().kitName();
        EXPECT_GT (p.pads[0].getLayerSet()->numSamples(), 0);
    }

    // A file with one kit does not ask.
    offered.clear();
    e.loadKitChosen (writeKit (scratch.file ("One.drumkit"), { { tone ("o/a.wav") } }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    EXPECT_TRUE (offered.empty());
    EXPECT_EQ (p.session().kitName(), "One");
}

// The same file dropped on the window: the menu that offers its kits is answered from the
// keyboard, as a person may (Escape declines; the arrows and Return pick one).
TEST_F (Loading, TheKitsOfAFileHoldingSeveralAreOfferedInAMenu)
{
    const auto data = Sf2Writer::drumKit (false).build();
    const auto sf2 = scratch.file ("two kits.sf2");
    ASSERT_TRUE (sf2.replaceWithData (data.getData(), data.getSize()));
    auto& e = openOnScreen();
    using K = juce::KeyPress;
    // A menu stays open only while the program has the desktop's focus, as it has once a
    // person has clicked its window.
    GuiTest::clickThroughPeer (e.statusLabel);
    ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::Process::isForegroundProcess(); }, 5000));

    const struct { const char* what; std::vector<K> keys; bool loads; } cases[] = {
        { "Escape", { K (K::escapeKey) }, false },
        { "the first kit", { K (K::downKey), K (K::returnKey) }, true },
        { "the second kit", { K (K::downKey), K (K::downKey), K (K::returnKey) }, true },
    };
    juce::StringArray loaded;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.session().history().clear();
        const auto before = fingerprint (p);
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { sf2.getFullPathName() }));
        juce::Component* menu = nullptr;
        ASSERT_TRUE (GuiTest::pumpUntil ([&menu] { return (menu = GuiTest::topModal<juce::Component>()) != nullptr; }, 5000))
            << "no menu of kits";
        GuiTest::pump (50);
        for (const auto& key : c.keys)
        {
            GuiTest::pressKeyThroughPeer (*menu, key);
            GuiTest::pump (50);
        }
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5000));
        GuiTest::pump (30);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::pump (30);
        if (c.loads)
        {
            EXPECT_NE (fingerprint (p), before);
            EXPECT_GT (p.pads[0].getLayerSet()->numSamples(), 0);
            EXPECT_FALSE (loaded.contains (p.session().kitName())) << p.session().kitName();   // each pick its own kit
            loaded.add (p.session().kitName());
        }
        else
        {
            EXPECT_EQ (fingerprint (p), before);
            EXPECT_FALSE (p.session().history().canUndo());
        }
    }
    e.removeFromDesktop();
}

// A kit that would not fit in memory once decoded, dropped on the window: refused before any
// of it is decoded, with both sizes on the status line, and the bank as it was. Its samples
// are holes in their files (nothing on disk), each 4 GiB once decoded (16-bit, held at that
// width), and there are more of them than this machine has room for.
TEST_F (Loading, AKitTooLargeForMemoryIsRefusedWithBothSizes)
{
    const auto room = MemoryRoom::available();
    if (room < 0)
        GTEST_SKIP() << "the memory available cannot be read here";
    const juce::int64 perFile = (juce::int64) 4 << 30;
    const int files = (int) (room / perFile) + 2;
    if (files > 64)
        GTEST_SKIP() << "more memory than a bank of 64 such samples takes";
    std::vector<std::vector<juce::File>> pads ((size_t) files);
    for (int i = 0; i < files; ++i)
    {
        const auto f = scratch.file ("huge/s" + juce::String (i) + ".wav");
        ASSERT_TRUE (FileFixtures::writeSparseWav (f, 0xfffffff0u));
        pads[(size_t) i].push_back (f);
    }
    const auto kit = writeKit (scratch.file ("Huge.drumkit"), pads);
    ASSERT_FALSE (SessionLoads::loadSample (p.session(), 0, tone ("kick.wav")).failed);

    auto& e = openOnScreen();
    p.session().history().clear();
    const auto before = fingerprint (p);
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
    ASSERT_TRUE (GuiTest::finishLoad (p));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText().startsWith ("Could not load"); }, 5000)) << e.getStatusText();
    EXPECT_TRUE (e.getStatusText().contains ("Huge needs ")) << e.getStatusText();
    EXPECT_TRUE (e.getStatusText().contains (" is available")) << e.getStatusText();
    EXPECT_TRUE (e.getStatusText().contains ("GiB")) << e.getStatusText();
    EXPECT_EQ (fingerprint (p), before);
    EXPECT_FALSE (p.session().history().canUndo());
    e.removeFromDesktop();
}

// Kits beyond the bank's size, dropped on the window: the bank takes what fits, and the status
// line says what was left out.
TEST_F (Loading, WhatAKitHasBeyondTheBankIsLeftOutAndTheStatusLineSaysSo)
{
    const auto hit = tone ("caps/hit.wav", 0.3f, 64);
    std::vector<std::vector<juce::File>> manyPads (70, std::vector<juce::File> { hit });
    std::vector<std::vector<juce::File>> manyVariations { std::vector<juce::File> (260, hit) };
    const struct { const char* what; juce::File kit; int pads; int variations; const char* says; } cases[] = {
        { "70 pads", writeKit (scratch.file ("caps/Pads.drumkit"), manyPads), 64, 1, "left out" },
        { "260 variations", writeKit (scratch.file ("caps/Variations.drumkit"), manyVariations), 1, 256, "4 variations beyond 256 left out" },
    };
    auto& e = openOnScreen();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { c.kit.getFullPathName() }));
        ASSERT_TRUE (GuiTest::finishLoad (p));
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText().startsWith ("Loaded " + c.kit.getFileNameWithoutExtension()); }, 5000))
            << e.getStatusText();
        EXPECT_EQ (p.getNumPads(), c.pads);
        EXPECT_EQ (e.padComponents.size(), c.pads);
        ASSERT_FALSE (p.session().padInfo (0).layers.empty());
        EXPECT_EQ ((int) p.session().padInfo (0).layers[0].samples.size(), c.variations);
        const auto said = e.getStatusText() + " " + e.statusLabel.getTooltip();
        EXPECT_TRUE (said.contains (c.says)) << said;
    }
    e.removeFromDesktop();
}

using Missing = GuiTest::EditorFixture;

TEST_F (Missing, AMissingSampleMarksItsTileAndRelinkingRestoresTheSound)
{
    for (bool everyPad : { false, true })
    {
        const auto root = scratch.file (everyPad ? "every" : "one");
        auto oldFolder = root.getChildFile ("old");
        const auto kick = tone (oldFolder.getChildFile ("kick.wav").getRelativePathFrom (scratch.root));
        const auto snare = tone (oldFolder.getChildFile ("snare.wav").getRelativePathFrom (scratch.root));
        const auto kit = writeKit (root.getChildFile ("Moved.drumkit"), { { kick }, { snare }, {} });

        // The samples move after the kit was saved.
        const auto newFolder = root.getChildFile ("new");
        ASSERT_TRUE (oldFolder.moveFileTo (newFolder));

        auto& e = openOnScreen();
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
        // The first round's relink is an unsaved edit: the window asks before the drop replaces it.
        if (everyPad)
            ASSERT_TRUE (GuiTest::answerUnsavedChanges ("Discard"));
        ASSERT_TRUE (GuiTest::finishLoad (p));
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText().endsWith ("2 missing"); }, 5000)) << e.getStatusText();
        ASSERT_EQ (p.session().padInfo (0).missingFiles, juce::StringArray (kick.getFullPathName()));

        // The tile is marked in red and names the file.
        auto& tile = *e.padComponents[0];
        const auto mark = tile.layout().missingMark.getCentre().toInt();
        const auto pixel = GuiTest::paint (tile).getPixelAt (mark.x + 2, mark.y + 2);
        EXPECT_GT (pixel.getRed(), 200) << pixel.toDisplayString (true);
        EXPECT_LT (pixel.getGreen(), 120);
        EXPECT_TRUE (tile.getTooltip().contains (kick.getFullPathName()));
        EXPECT_FALSE (e.padComponents[2]->getTooltip().contains ("Missing"));
        GuiTest::keepPicture (tile, "tile-missing");
        EXPECT_EQ (e.otherMissingUnder (0, kick.getParentDirectory()), 1);

        // Before, a hit on it is silent (the old sound is not kept under the new name).
        EXPECT_EQ (TestAudio::peak (TestAudio::renderBlock (p, 2, 512, TestAudio::notes ({ { (int) p.pads[0].get (Settings::midiNote), 127 } })), 0), 0.0f);

        // A click on the mark selects the pad and asks for the file; the moved file is named
        // in the dialog, and the question whether to look for the other pad's file there too
        // is answered.
        p.session().history().clear();
        e.selectPad (2);
        answerYes = everyPad;
        GuiTest::clickThroughPeer (tile, {}, mark);
        EXPECT_EQ (e.selectedPad, 0);
        const auto named = GuiTest::nameInDialog (newFolder.getChildFile ("kick.wav"), "Open");
        if (named == GuiTest::Named::notOurs)
            GTEST_SKIP() << GuiTest::notOursReason;
        ASSERT_EQ (named, GuiTest::Named::yes);
        ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
        GuiTest::pump (30);
        ASSERT_TRUE (GuiTest::finishLoad (p));
        EXPECT_TRUE (p.pads[0].hasSample());
        EXPECT_TRUE (p.session().padInfo (0).missingFiles.isEmpty());
        EXPECT_EQ (p.pads[1].hasSample(), everyPad);
        EXPECT_EQ (p.session().padInfo (1).missingFiles.isEmpty(), everyPad);
        EXPECT_EQ (p.session().padInfo (0).layers[0].samples[0].file, newFolder.getChildFile ("kick.wav"));
        // And the pad sounds again.
        const auto out = TestAudio::renderBlock (p, 2, 512, TestAudio::notes ({ { (int) p.pads[0].get (Settings::midiNote), 127 } }));
        EXPECT_GT (TestAudio::peak (out, 0), 0.1f);
        EXPECT_EQ (p.session().history().undoLabel(), "Undo Relink kick.wav");
        e.removeFromDesktop();
        editor.reset();
    }
}

// A host restores a session whose kit came with it to another home: the window's status line
// reports the restore, and its tooltip says that the samples were found beside the kit.
TEST_F (Missing, ASessionRestoredAfterItsKitMovedSaysWhereItsSamplesWereFound)
{
    const auto alice = scratch.file ("alice");
    const auto kick = tone ("alice/kits/Moved/kick.wav");
    const auto kit = writeKit (alice.getChildFile ("kits/Moved/Moved.drumkit"), { { kick } });
    juce::MemoryBlock state;
    {
        ScopedEnvironment home ("HOME", alice.getFullPathName());
        KestrelboxProcessor saved;
        SessionLoads::loadKit (saved.session(), kit);
        saved.getStateInformation (state);
    }
    const auto bob = scratch.file ("bob");
    ASSERT_TRUE (alice.moveFileTo (bob));
    ScopedEnvironment home ("HOME", bob.getFullPathName());

    auto& e = open();
    p.setStateInformation (state.getData(), (int) state.getSize());
    e.timerCallback();
    EXPECT_EQ (e.getStatusText(), "Loaded Moved: 1 pad, 1 file");
    EXPECT_TRUE (e.statusLabel.getTooltip().contains ("1 sample was not where the session left it; found beside the kit"))
        << e.statusLabel.getTooltip();
    EXPECT_TRUE (p.pads[0].hasSample());
    EXPECT_TRUE (p.session().padInfo (0).missingFiles.isEmpty());
}

TEST_F (Loading, TheFolderLastUsedIsRememberedForTheNextDialog)
{
    const auto sample = tone ("samples/deep/kick.wav");
    {
        auto& e = openOnScreen();
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (*e.padComponents[0], { sample.getFullPathName() }));
        ASSERT_TRUE (GuiTest::finishLoad (p));
        e.removeFromDesktop();
        editor.reset();
    }
    EXPECT_EQ (EditorSettings::open()->getValue (EditorSettings::folderKey), sample.getParentDirectory().getFullPathName());

    // A kit chosen elsewhere moves it; LOAD KIT, clicked, opens its dialog there.
    scratch.file ("kits").createDirectory();
    const auto kit = writeKit (scratch.file ("kits/Other.drumkit"), { { sample } });
    ASSERT_TRUE (kit.existsAsFile());
    {
        auto& e = openOnScreen();
        ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
        // The sample dropped on the pad is an unsaved edit: the window asks before the kit replaces it.
        ASSERT_TRUE (GuiTest::answerUnsavedChanges ("Discard"));
        ASSERT_TRUE (GuiTest::finishLoad (p));
        GuiTest::clickThroughPeer (e.loadKitButton);
        EXPECT_NE (e.fileChooser, nullptr);
        juce::FileChooserDialogBox* dialog = nullptr;
        if (GuiTest::pumpUntil ([&dialog] { return (dialog = GuiTest::topModal<juce::FileChooserDialogBox>()) != nullptr; }, 3000))
        {
            auto* browser = GuiTest::findChild<juce::FileBrowserComponent> (*dialog);
            ASSERT_NE (browser, nullptr);
            EXPECT_EQ (browser->getRoot(), kit.getParentDirectory());
            // Cancelled, the dialog leaves the bank as it was.
            const auto before = fingerprint (p);
            auto* cancel = GuiTest::buttonCalled (*dialog, "Cancel");
            ASSERT_NE (cancel, nullptr);
            GuiTest::clickThroughPeer (*cancel);
            ASSERT_TRUE (GuiTest::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }));
            GuiTest::pump (50);
            EXPECT_EQ (fingerprint (p), before);
            EXPECT_FALSE (e.isLoading());
        }
        e.removeFromDesktop();
        editor.reset();
    }
    EXPECT_EQ (EditorSettings::open()->getValue (EditorSettings::folderKey), kit.getParentDirectory().getFullPathName());
}

// The dialog's result and the window's question, answered at once: a name typed without the
// extension, which the dialog itself could not see clash.
TEST_F (Loading, SavingOverAnExistingKitAsksFirst)
{
    auto& e = open();
    const auto existing = scratch.file ("Mine.drumkit");
    existing.replaceWithText ("keep me");

    // The name typed has no extension, so the dialog's own warning did not see the clash.
    answerYes = false;
    e.saveKitChosen (scratch.file ("Mine"));
    EXPECT_EQ (existing.loadFileAsString(), "keep me");
    answerYes = true;
    e.saveKitChosen (scratch.file ("Mine"));
    EXPECT_NE (existing.loadFileAsString(), "keep me");
    EXPECT_TRUE (e.getStatusText().startsWith ("Saved Mine.drumkit")) << e.getStatusText();
}

TEST_F (Loading, TheLargestInstalledHydrogenKitLoadsWithoutStallingTheWindow)
{
    // Forzee Stereo: 124 stereo files (248 layer files), 217 MB once decoded, the largest kit Debian's hydrogen
    // package installs. Measured with the window on screen and painting.
    const juce::File kit ("/usr/share/hydrogen/data/drumkits/ForzeeStereo/drumkit.xml");
    if (! kit.existsAsFile())
        GTEST_SKIP() << "hydrogen's kits are not installed";
#if KESTRELBOX_SANITIZED
    GTEST_SKIP() << "a timing figure; the sanitizer builds run the code many times slower";
#endif

    auto& e = openOnScreen();
    GuiTest::pump (100);

    struct Watch : juce::Timer
    {
        void timerCallback() override
        {
            const double now = juce::Time::getMillisecondCounterHiRes();
            if (last > 0.0)
                largestGap = juce::jmax (largestGap, now - last);
            last = now;
        }
        double last = 0.0, largestGap = 0.0;
    } watch;
    watch.startTimer (2);
    GuiTest::pump (50);
    watch.largestGap = 0.0;

    const double started = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getParentDirectory().getFullPathName() }));
    ASSERT_TRUE (e.isLoading());
    ASSERT_TRUE (GuiTest::finishLoad (p));
    GuiTest::pump (100);   // the install and the rebuilt grid's first paints
    const double took = juce::Time::getMillisecondCounterHiRes() - started;
    watch.stopTimer();

    EXPECT_EQ (p.session().kitName(), "Forzee Stereo Drumkit") << p.session().report().summary();
    EXPECT_GT (p.session().report().filesLoaded, 100) << p.session().report().summary();
    std::cout << "[ figures  ] " << p.session().report().summary() << " in " << took << " ms; longest message-thread stall "
              << watch.largestGap << " ms" << std::endl;
    EXPECT_LT (watch.largestGap, 250.0);   // generous: the figure itself is under 50 ms on a desktop machine
    e.removeFromDesktop();
}

// A pad the engine silenced because its output overflowed is named in the status line by the
// window's own timer, once: later faults of the same pad leave the line alone.
TEST_F (Loading, APadSilencedForNonFiniteOutputIsNamedInTheStatusLine)
{
    auto& e = open();
    e.setBounds (0, 0, 1000, 640);
    PadFixtures::give (p.pads[1], TestAudio::constant (1, 4096, 3.0e38f));   // two at once overflow
    p.pads[1].set (Settings::attack, 0.0f);
    const auto note = p.pads[1].setting (Settings::midiNote).getInt();
    const auto expected = "Pad 2 (" + p.session().padInfo (1).name + ") produced non-finite samples and was silenced";

    GuiTest::pump (100);
    ASSERT_NE (e.getStatusText(), expected);
    TestAudio::renderBlock (p, 14, 256, TestAudio::notes ({ { note, 127 }, { note, 127 } }));
    ASSERT_GT (p.pads[1].getNumNonFiniteResets(), 0);
    GuiTest::pump (150);
    EXPECT_EQ (e.getStatusText(), expected);

    e.statusLabel.setText ("something else since", juce::dontSendNotification);
    const int faultsBefore = p.pads[1].getNumNonFiniteResets();
    TestAudio::renderBlock (p, 14, 256, TestAudio::notes ({ { note, 127 }, { note, 127 } }));
    ASSERT_GT (p.pads[1].getNumNonFiniteResets(), faultsBefore);
    GuiTest::pump (150);
    EXPECT_EQ (e.getStatusText(), "something else since");
}
