/*
 * Checks that kits and sessions still find their samples after folders move, after the archive
 * cache is deleted, and when the stored text is old or names something that cannot be used. The
 * tests build files in a scratch folder, save a kit or take a processor's state, change the disk,
 * and load the result into a new KestrelboxProcessor. What the session reports and what the pads
 * hold is then compared with the expected outcome. HOME and XDG_CACHE_HOME steer where files are
 * looked for, so the ScopedEnvironment objects have to exist before the load that depends on them.
 */
#include "support/SessionLoads.h"
#include "support/ScopedEnvironment.h"
#include "support/TarArchive.h"
#include "support/ProcessorBlock.h"

#include "plugin/KestrelboxProcessor.h"
#include "kit/ArchiveCache.h"
#include "kit/Relink.h"

#include <sys/stat.h>

using TestAudio::ScratchFolder;

namespace
{
    // The returned block is in the form a host stores, so it can be handed unchanged to
    // setStateInformation of another processor.
    juce::MemoryBlock stateOf (KestrelboxProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    juce::String stateText (const juce::MemoryBlock& state)
    {
        // A block that is not in JUCE's binary XML form gives null. That becomes empty text, so
        // callers can search the result without a null check.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        return xml != nullptr ? xml->toString() : juce::String();
    }

    // Filters on a phrase that the three wordings expected in the move test share, so unrelated
    // notes in the report do not disturb the count of exactly one.
    juce::StringArray notesAboutTheSession (const LoadReport& report)
    {
        juce::StringArray found;
        for (const auto& n : report.notes)
            if (n.contains ("where the session left"))
                found.add (n);
        return found;
    }

    /** The state as it is written for a sample on another file system than the kit: without
        the path relative to the kit. */
    juce::MemoryBlock namedOnlyAbsolutely (const juce::MemoryBlock& state, const juce::String& fileName)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        if (xml == nullptr)
            return state;
        // A pad can name its file in its own samplePath or in Sample elements below its Layers.
        // Both places are edited, so the helper works whichever form the state uses for the file.
        for (auto* pad : xml->getChildWithTagNameIterator ("Pad"))
        {
            // Matching the end of the path spares the caller the scratch folder's location. A name
            // that is the tail of another, as tom.wav is of floortom.wav, would match both, so the
            // file names used in a test must differ in this respect.
            if (pad->getStringAttribute ("samplePath").endsWith (fileName))
                pad->removeAttribute ("samplePathRelative");
            for (auto* layer : pad->getChildWithTagNameIterator ("Layer"))
                for (auto* sample : layer->getChildWithTagNameIterator ("Sample"))
                    if (sample->getStringAttribute ("path").endsWith (fileName))
                        sample->removeAttribute ("pathRelative");
        }
        juce::MemoryBlock changed;
        juce::AudioProcessor::copyXmlToBinary (*xml, changed);
        return changed;
    }

    /** The first pad's hit at full velocity, as the processor plays it now. */
    juce::AudioBuffer<float> hit (KestrelboxProcessor& p, int pad = 0)
    {
        // The block size given here has to cover the 512 frames rendered below, and preparing must
        // come before rendering.
        p.prepareToPlay (44100.0, 512);
        // The note is read from the pad's current setting, so the helper follows whatever note the
        // loaded kit gave the pad.
        const int note = p.pads[(size_t) pad].setting (Settings::midiNote).getInt();
        return TestAudio::renderBlock (p, 2, 512, TestAudio::notes ({ { note, 127 } }));
    }

    // Returns the largest absolute difference between two samples at the same place. The length
    // comes from the first buffer and two channels are assumed, so the second must have two
    // channels and be at least as long; the buffers from hit meet this.
    float difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return worst;
    }
}

// A session taken to another user (or machine) with its kit: the home folder moves, the kit
// stays at the same place inside it, and the session's absolute paths name the old home. The
// tom is named only absolutely, as a sample on another file system than the kit is, and is
// found by the folder its neighbours moved to.
TEST (SessionMove, TheStateFindsItsSamplesBesideTheMovedKitAndSaysSoOnce)
{
    // Five files fill four pads: kick, snare and tom take one pad each, and the hats folder puts
    // two files on one. Losing the snare therefore gives 5 displaced, 4 found, 1 missing and 3
    // pads playing, while losing the whole kit gives 5 missing files but only 4 silent pads.
    const struct
    {
        const char* what;
        const char* newHome;      // where alice's home goes
        bool snareLost;           // the shared snare does not make the journey
        const char* note;
        int padsPlaying, missing;
    } cases[] = {
        { "another user's home", "bob", false, "5 samples were not where the session left them; found beside the kit", 4, 0 },
        { "a sample lost on the way", "bob", true, "5 samples were not where the session left them; 4 found beside the kit, 1 missing", 3, 1 },
        { "the kit nowhere to be found", "archive/alice", false, "5 samples were not where the session left them and are missing", 0, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchFolder scratch;
        const auto alice = scratch.file ("alice");
        const auto kitFolder = alice.getChildFile ("kits/Rock");
        const auto kick = TestAudio::writeWav (kitFolder.getChildFile ("samples/kick.wav"), TestAudio::constant (1, 2000, 0.5f));
        const auto tom = TestAudio::writeWav (kitFolder.getChildFile ("samples/tom.wav"), TestAudio::constant (1, 2000, 0.3f));
        // The snare lies beside the kit folder, not in it, so its path relative to the kit has to
        // climb: ../shared/snare.wav. It still travels along, since it is inside the home that is
        // moved.
        const auto snare = TestAudio::writeWav (alice.getChildFile ("kits/shared/snare.wav"), TestAudio::constant (2, 2000, 0.25f));
        // A folder is loaded onto one pad below, which is why the counts of files and of pads
        // differ by one.
        const auto hats = kitFolder.getChildFile ("hats");
        TestAudio::writeWav (hats.getChildFile ("Hat_P_1.wav"), TestAudio::constant (1, 2000, 0.1f));
        TestAudio::writeWav (hats.getChildFile ("Hat_F_1.wav"), TestAudio::constant (1, 2000, 0.4f));
        const auto kitFile = kitFolder.getChildFile ("Rock.drumkit");

        juce::MemoryBlock state;
        {
            // HOME names the old home while the kit and the state are written. The inner scope
            // ends this setting and both processors before the folder is moved and HOME is set
            // again.
            ScopedEnvironment home ("HOME", alice.getFullPathName());
            KestrelboxProcessor maker;
            // The samples go to pads 0 to 3, so the pad count is set before they are loaded.
            maker.engine.setNumPads (4);
            SessionLoads::loadSample (maker.session(), 0, kick);
            SessionLoads::loadSample (maker.session(), 1, snare);
            SessionLoads::loadSample (maker.session(), 2, hats);
            SessionLoads::loadSample (maker.session(), 3, tom);
            ASSERT_TRUE (maker.session().save (kitFile));
            // The state is taken from a processor that opened the saved kit file, so it describes
            // a session with a kit and not just four loose samples. The tom's relative path is
            // then removed, which leaves its old absolute path.
            KestrelboxProcessor session;
            SessionLoads::loadKit (session.session(), kitFile);
            state = namedOnlyAbsolutely (stateOf (session), "tom.wav");
        }
        EXPECT_TRUE (stateText (state).contains (kick.getFullPathName()));   // older readers still find it

        const auto newHome = scratch.file (c.newHome);
        // A move needs the target's parent to exist. For archive/alice the archive folder has to
        // be made first; for bob the parent is the scratch folder, which is already there.
        newHome.getParentDirectory().createDirectory();
        // The whole tree moves in one step, so the places of the files relative to each other stay
        // the same while each absolute path in the state stops being valid.
        ASSERT_TRUE (alice.moveFileTo (newHome));
        if (c.snareLost)
        {
            ASSERT_TRUE (newHome.getChildFile ("kits/shared/snare.wav").deleteFile());
        }

        // HOME is bob in each case, but the third case moved the files to archive/alice, so there
        // the new home has no kit in it. HOME must be set before the state is restored, since
        // restoring is what searches.
        ScopedEnvironment home ("HOME", scratch.file ("bob").getFullPathName());
        KestrelboxProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());

        const auto notes = notesAboutTheSession (restored.session().report());
        // Five displaced files must give one summary note, not five. The assertion stops the test
        // before the note is compared if the count is different.
        ASSERT_EQ (notes.size(), 1) << restored.session().report().notes.joinIntoString (" | ");
        EXPECT_EQ (notes[0], c.note);
        int playing = 0;
        for (int i = 0; i < 4; ++i)
            playing += restored.pads[(size_t) i].hasSample() ? 1 : 0;
        EXPECT_EQ (playing, c.padsPlaying);
        EXPECT_EQ (restored.session().report().missing.size(), c.missing);

        // Only a restore that found everything can be expected to drop the old home from the text;
        // a lost file may still be named by its old place.
        if (c.padsPlaying == 4)
        {
            // Saved again, the session names the new places.
            const auto again = stateText (stateOf (restored));
            EXPECT_TRUE (again.contains (newHome.getChildFile ("kits/Rock/Rock.drumkit").getFullPathName()));
            // The added slash makes this match the old home as a folder, not another name that
            // merely begins with the same letters.
            EXPECT_FALSE (again.contains (alice.getFullPathName() + "/"));
            EXPECT_GT (hit (restored, 0).getMagnitude (0, 0, 512), 0.01f);
        }
    }
}

// What older versions wrote (absolute paths in the state, relative ones in kits, a pad's one
// file or folder as "samplePath") loads exactly as it always has.
TEST (SessionMove, OlderStatesAndKitsLoadAsBefore)
{
    ScratchFolder scratch;
    const auto kick = TestAudio::writeWav (scratch.file ("kit/samples/kick.wav"), TestAudio::constant (1, 2000, 0.5f));
    // This file is outside the kit folder, so the documents below name it by its absolute path.
    const auto snare = TestAudio::writeWav (scratch.file ("elsewhere/snare.wav"), TestAudio::constant (1, 2000, 0.25f));
    TestAudio::writeWav (scratch.file ("kit/hats/Hat_1.wav"), TestAudio::constant (1, 2000, 0.1f));

    // The three documents mix the two ways of naming a file, a pad's samplePath and a Sample
    // inside a Layer. The last one also has a Layer without velocity limits, and the second names
    // the folder hats, which must lead to the file Hat_1.wav in it.
    const struct
    {
        const char* what;
        bool isState;
        juce::String document;
        juce::File expected[2];   // pad 0's and pad 1's first sample
    } cases[] = {
        { "state with absolute paths", true,
          "<KestrelboxState numPads=\"2\"><Pad index=\"0\"><Layer velocityLow=\"0\" velocityHigh=\"1\"><Sample path=\""
              + kick.getFullPathName() + "\"/></Layer></Pad><Pad index=\"1\" samplePath=\"" + snare.getFullPathName() + "\"/></KestrelboxState>",
          { kick, snare } },
        { "kit with relative paths", false,
          "<KestrelboxKit numPads=\"2\"><Pad index=\"0\"><Layer velocityLow=\"0\" velocityHigh=\"1\"><Sample path=\"samples/kick.wav\"/>"
              "</Layer></Pad><Pad index=\"1\" samplePath=\"hats\"/></KestrelboxKit>",
          { kick, scratch.file ("kit/hats/Hat_1.wav") } },
        { "kit with an absolute path", false,
          "<KestrelboxKit numPads=\"2\"><Pad index=\"0\" samplePath=\"samples/kick.wav\"/><Pad index=\"1\"><Layer><Sample path=\""
              + snare.getFullPathName() + "\"/></Layer></Pad></KestrelboxKit>",
          { kick, snare } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        KestrelboxProcessor p;
        if (c.isState)
        {
            // The paths are spliced into the text by hand, so parsing it first shows a malformed
            // document as such and not as a failed load.
            const auto xml = juce::parseXML (c.document);
            ASSERT_NE (xml, nullptr);
            juce::MemoryBlock state;
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
            p.setStateInformation (state.getData(), (int) state.getSize());
        }
        else
        {
            // The kit has to be written into the folder kit, because samples/kick.wav and hats are
            // resolved from where the kit file is. The two kit cases overwrite the same file.
            const auto kit = scratch.file ("kit/Old.drumkit");
            ASSERT_TRUE (kit.replaceWithText (c.document));
            SessionLoads::loadKit (p.session(), kit);
        }
        EXPECT_TRUE (p.session().report().missing.isEmpty()) << p.session().report().missing.joinIntoString (", ");
        // These files are where the documents say, so the note about displaced samples must not
        // appear.
        EXPECT_TRUE (notesAboutTheSession (p.session().report()).isEmpty());
        for (int i = 0; i < 2; ++i)
        {
            // Both checks guard the indexing of the first layer and its first sample in the
            // comparison that follows.
            ASSERT_TRUE (p.pads[(size_t) i].hasSample()) << i;
            ASSERT_FALSE (p.session().padInfo (i).layers.empty());
            EXPECT_EQ (p.session().padInfo (i).layers[0].samples[0].file, c.expected[i]) << i;
        }
    }
}

// A kit opened from a .h2drumkit names the archive, not the cache it was unpacked into: saved
// as a kit or a session, it plays the same after the cache is cleared, and after the kit and
// the archive move together.
TEST (ArchivedKit, SavedKitsAndSessionsSurviveTheCacheBeingClearedAndAMove)
{
    ScratchFolder scratch;
    ScopedEnvironment cacheHome ("XDG_CACHE_HOME", scratch.file ("cache").getFullPathName());
    const auto cache = ArchiveCache::defaultFolder();
    // The cache folder is deleted recursively several times below. This stops the test before that
    // if the variable did not redirect the cache into the scratch folder, so a user's real cache
    // is not removed.
    ASSERT_TRUE (cache.isAChildOf (scratch.root));

    const auto source = scratch.file ("source/Rock");
    // The two sounds differ in pitch, level and channel count, so swapped pads would show up in
    // the comparison.
    TestAudio::writeWav (source.getChildFile ("kick.wav"), TestAudio::sine (1, 3000, 44100.0, 60.0, 0.8f));
    TestAudio::writeWav (source.getChildFile ("snare.wav"), TestAudio::sine (2, 3000, 44100.0, 200.0, 0.5f));
    source.getChildFile ("drumkit.xml").replaceWithText (
        "<drumkit_info><name>Rock</name><instrumentList>"
        "<instrument><name>Kick</name><midiOutNote>36</midiOutNote><layer><filename>kick.wav</filename></layer></instrument>"
        "<instrument><name>Snare</name><midiOutNote>38</midiOutNote><layer><filename>snare.wav</filename></layer></instrument>"
        "</instrumentList></drumkit_info>");
    const auto studio = scratch.file ("studio");
    const auto archive = studio.getChildFile ("Rock.h2drumkit");
    studio.createDirectory();
    // Packing the folder Rock from its parent puts the folder name into the member names, which is
    // why the saved kit is expected to say Rock/kick.wav.
    ASSERT_TRUE (TarArchive::pack (source.getParentDirectory(), "Rock", archive));

    KestrelboxProcessor first;
    const auto loaded = SessionLoads::loadKit (first.session(), archive);
    ASSERT_FALSE (loaded.failed) << loaded.failure;
    ASSERT_TRUE (first.pads[0].hasSample() && first.pads[1].hasSample());
    // The reference sounds are rendered while the first load is still intact, before any deletion
    // or move.
    const auto kickSound = hit (first, 0);
    const auto snareSound = hit (first, 1);
    // Without this, two silent renders would count as equal. A 60 Hz sine reaches its first peak
    // after about 184 frames at 44100 Hz, well inside the 512 rendered.
    ASSERT_GT (kickSound.getMagnitude (0, 0, 512), 0.1f);

    const auto savedKit = studio.getChildFile ("Rock.drumkit");
    ASSERT_TRUE (first.session().save (savedKit));
    const auto kitText = savedKit.loadFileAsString();
    EXPECT_TRUE (kitText.contains ("archive=\"Rock.h2drumkit\"")) << kitText;
    EXPECT_TRUE (kitText.contains ("member=\"Rock/kick.wav\"")) << kitText;
    // A path into the cache would work until the cache is cleared, so neither the kit text nor the
    // state may contain one.
    EXPECT_FALSE (kitText.contains (cache.getFullPathName())) << kitText;
    const auto state = stateOf (first);
    EXPECT_FALSE (stateText (state).contains (cache.getFullPathName()));

    // Each call must follow a deletion of the cache and a load. Only then does the folder's
    // existence show that the archive was unpacked again, and not that an old copy was left over.
    auto playsTheSame = [&] (KestrelboxProcessor& p, const char* how)
    {
        SCOPED_TRACE (how);
        EXPECT_TRUE (p.session().report().missing.isEmpty()) << p.session().report().missing.joinIntoString (", ");
        EXPECT_LT (difference (hit (p, 0), kickSound), 1.0e-6f);
        EXPECT_LT (difference (hit (p, 1), snareSound), 1.0e-6f);
        EXPECT_TRUE (cache.isDirectory());   // unpacked again
    };

    ASSERT_TRUE (cache.deleteRecursively());
    {
        KestrelboxProcessor p;
        SessionLoads::loadKit (p.session(), savedKit);
        playsTheSame (p, "the saved kit, the cache cleared");
    }
    ASSERT_TRUE (cache.deleteRecursively());
    {
        KestrelboxProcessor p;
        p.setStateInformation (state.getData(), (int) state.getSize());
        playsTheSame (p, "the session, the cache cleared");
    }

    // The kit file moved with the archive it names.
    const auto moved = scratch.file ("elsewhere/studio");
    moved.getParentDirectory().createDirectory();
    // Kit file and archive keep their places relative to each other, so the bare name
    // Rock.h2drumkit in the kit still leads to the archive.
    ASSERT_TRUE (studio.moveFileTo (moved));
    ASSERT_TRUE (cache.deleteRecursively());
    {
        KestrelboxProcessor p;
        SessionLoads::loadKit (p.session(), moved.getChildFile ("Rock.drumkit"));
        playsTheSame (p, "the kit and archive moved");
    }
}

// Kits and sessions are files anyone can write: whatever they name as an archive or a member,
// the load ends, leaves the pad silent and says which file it could not use.
TEST (ArchivedKit, ArchivesAndMembersThatCannotBeUsedAreReportedNeverFollowed)
{
    ScratchFolder scratch;
    ScopedEnvironment cacheHome ("XDG_CACHE_HOME", scratch.file ("cache").getFullPathName());

    const auto source = scratch.file ("source/Kit");
    TestAudio::writeWav (source.getChildFile ("kick.wav"), TestAudio::constant (1, 2000, 0.5f));
    scratch.file ("secret.wav").replaceWithText ("outside every archive");
    const auto good = scratch.file ("Good.h2drumkit");
    ASSERT_TRUE (TarArchive::pack (source.getParentDirectory(), "Kit", good));
    scratch.file ("Damaged.h2drumkit").replaceWithText ("not an archive");
    scratch.file ("Folder.h2drumkit").createDirectory();
    // Opening a named pipe for reading normally blocks until something writes to it. It tests that
    // the load ends even when an archive's name leads to such an entry.
    const auto fifo = scratch.file ("Fifo.h2drumkit");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // The first four rows name archives that are absent, damaged, a folder or a pipe. The last two
    // use the good archive with a member it lacks and with one that climbs out towards secret.wav.
    const struct { const char* archive; const char* member; } cases[] = {
        { "Gone.h2drumkit", "Kit/kick.wav" },
        { "Damaged.h2drumkit", "Kit/kick.wav" },
        { "Folder.h2drumkit", "Kit/kick.wav" },
        { "Fifo.h2drumkit", "Kit/kick.wav" },
        { "Good.h2drumkit", "Kit/snare.wav" },
        { "Good.h2drumkit", "../../../secret.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.archive) + " " + c.member);
        const auto kit = scratch.file ("Bad.drumkit");
        ASSERT_TRUE (kit.replaceWithText (juce::String ("<KestrelboxKit numPads=\"1\"><Pad index=\"0\"><Layer><Sample archive=\"")
                                          + c.archive + "\" member=\"" + c.member + "\"/></Layer></Pad></KestrelboxKit>"));
        KestrelboxProcessor p;
        const auto started = juce::Time::getMillisecondCounter();
        const auto report = SessionLoads::loadKit (p.session(), kit);
        // The counter is an unsigned 32-bit number, so the difference stays right even if it wraps
        // during the load.
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);
        EXPECT_FALSE (p.pads[0].hasSample());
        // Depending on the failure, the name may be in either list, so the two are joined before
        // searching. The pad must list one missing file in each case.
        const auto said = report.missing.joinIntoString ("\n") + "\n" + report.refused.joinIntoString ("\n");
        EXPECT_TRUE (said.contains (c.archive)) << said;
        EXPECT_EQ (p.session().padInfo (0).missingFiles.size(), 1);
    }

    // The good archive still plays its real member.
    const auto kit = scratch.file ("Fine.drumkit");
    // The same setup with a valid member has to load, which shows that the failures above come
    // from the names and not from the archive or the kit's layout.
    ASSERT_TRUE (kit.replaceWithText ("<KestrelboxKit numPads=\"1\"><Pad index=\"0\"><Layer><Sample archive=\"Good.h2drumkit\" "
                                      "member=\"Kit/kick.wav\"/></Layer></Pad></KestrelboxKit>"));
    KestrelboxProcessor p;
    const auto report = SessionLoads::loadKit (p.session(), kit);
    EXPECT_TRUE (p.pads[0].hasSample()) << report.summary();
}

// A kit whose archive moved marks its pads missing by the archive; finding the archive (as
// the window's relink does, by folder) brings every pad of the archive back.
TEST (ArchivedKit, AMovedArchiveIsMissingByItsNameAndRelinksByFolder)
{
    ScratchFolder scratch;
    ScopedEnvironment cacheHome ("XDG_CACHE_HOME", scratch.file ("cache").getFullPathName());
    const auto source = scratch.file ("source/Kit");
    TestAudio::writeWav (source.getChildFile ("kick.wav"), TestAudio::constant (1, 2000, 0.5f));
    TestAudio::writeWav (source.getChildFile ("snare.wav"), TestAudio::constant (1, 2000, 0.25f));
    const auto archive = scratch.file ("old/Kit.h2drumkit");
    archive.getParentDirectory().createDirectory();
    ASSERT_TRUE (TarArchive::pack (source.getParentDirectory(), "Kit", archive));
    const auto kit = scratch.file ("kits/Kit.drumkit");
    kit.getParentDirectory().createDirectory();
    ASSERT_TRUE (kit.replaceWithText (
        "<KestrelboxKit numPads=\"2\">"
        "<Pad index=\"0\"><Layer><Sample archive=\"../old/Kit.h2drumkit\" member=\"Kit/kick.wav\"/></Layer></Pad>"
        "<Pad index=\"1\"><Layer><Sample archive=\"../old/Kit.h2drumkit\" member=\"Kit/snare.wav\"/></Layer></Pad>"
        "</KestrelboxKit>"));

    const auto moved = scratch.file ("new/Kit.h2drumkit");
    // The folder old is renamed to new as a whole, so the archive keeps its file name and the
    // kit's ../old/ path leads nowhere.
    ASSERT_TRUE (archive.getParentDirectory().moveFileTo (moved.getParentDirectory()));

    KestrelboxProcessor p;
    SessionLoads::loadKit (p.session(), kit);
    // Two pads name the same archive, yet it is expected once in the report, and by its absolute
    // path although the kit gives a relative one.
    ASSERT_EQ (p.session().report().missing, juce::StringArray (archive.getFullPathName()));
    ASSERT_EQ (p.session().padInfo (0).missingFiles, juce::StringArray (archive.getFullPathName()));
    EXPECT_FALSE (p.pads[1].hasSample());

    // The description is a copy of its own, so remapping it tries out the mapping and counts 2
    // changed references without altering the session.
    auto bank = p.session().describe();
    EXPECT_EQ (Relink::remap (bank, Relink::mappingFor (juce::File (p.session().padInfo (0).missingFiles[0]), moved)), 2);
    // The call names pad 0, but pad 1 uses the same archive and must come back as well. The report
    // and pads are read only after finish.
    ASSERT_TRUE (p.session().relink (0, juce::File (p.session().padInfo (0).missingFiles[0]), moved, true));
    SessionLoads::finish (p.session());
    EXPECT_TRUE (p.session().report().missing.isEmpty()) << p.session().report().missing.joinIntoString (", ");
    EXPECT_TRUE (p.pads[0].hasSample() && p.pads[1].hasSample());

    // Saved again, the kit names the archive's new place.
    ASSERT_TRUE (p.session().save (kit));
    EXPECT_TRUE (kit.loadFileAsString().contains ("archive=\"../new/Kit.h2drumkit\""));
}
