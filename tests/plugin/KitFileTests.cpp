/*
 * Checks kit documents end to end: a session saves its pad bank as XML, a processor loads such a
 * file back, and bad documents, missing samples and refused writes are tried too. Tests write WAV
 * files and kit text into a scratch folder, go through the session, then read the outcome from the
 * pads (settings, layers, displayed samples) and from the session (pad info, report). The
 * fixture's WAVs hold one constant value, so the first displayed sample tells which file a pad
 * holds.
 */
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"
#include "support/FileFixtures.h"

namespace
{
    // Members are destroyed in reverse order, so the scratch folder, declared first, outlives the
    // processor that loaded files from it.
    struct Kits : ::testing::Test
    {
        juce::File wav (const juce::String& name, float value)
        {
            return TestAudio::writeWav (scratch.file (name), TestAudio::constant (1, 64, value));
        }
        // Stores the text unparsed, so a test can pass a document that is not valid XML. A
        // repeated name replaces the earlier file.
        juce::File kit (const juce::String& name, const juce::String& xml)
        {
            auto f = scratch.file (name);
            f.replaceWithText (xml);
            return f;
        }
        float displayedValue (int pad) { return p.pads[(size_t) pad].getDisplayBuffer().getSample (0, 0); }

        TestAudio::ScratchFolder scratch;
        KestrelboxProcessor p;
    };
}

// Pins the written form as well as the values: attributes are looked up by position, so version
// must come first and numPads second. A kit holds just the 12 pads in use, where the plugin state
// writes every pad of the bank.
TEST_F (Kits, SavedDefaultBankDocument)
{
    auto f = scratch.file ("default.drumkit");
    ASSERT_TRUE (p.session().save (f));
    const auto text = f.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KestrelboxKit");
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getStringAttribute ("version"), "2.0");
    EXPECT_EQ (xml->getAttributeName (1), "numPads");
    EXPECT_EQ (xml->getIntAttribute ("numPads"), 12);
    EXPECT_EQ (xml->getNumChildElements(), 12);
    for (auto* e : xml->getChildIterator())
        EXPECT_FALSE (e->hasAttribute ("samplePath"));
}

TEST_F (Kits, SaveAndLoadRoundTripWithFolderAndRelativePaths)
{
    // The snare folder lies inside the kit's own folder, which is what makes a short relative path
    // possible. Its PP and FF files become two velocity layers.
    auto folder = scratch.file ("kit/Snare");
    TestAudio::writeWav (folder.getChildFile ("Sn_PP.wav"), TestAudio::constant (1, 32, 0.2f));
    TestAudio::writeWav (folder.getChildFile ("Sn_FF.wav"), TestAudio::constant (1, 32, 0.8f));
    SessionLoads::loadSample (p.session(), 0, wav ("kit/kick.wav", 0.5f));
    SessionLoads::loadSample (p.session(), 1, folder);
    p.pads[0].set (Settings::pitch, -3.5f);
    p.pads[1].set (Settings::chokeGroup, 2);
    p.pads[1].set (Settings::reverbEnabled, 1.0f);

    auto f = scratch.file ("kit/mine.drumkit");
    ASSERT_TRUE (p.session().save (f));
    auto xml = juce::parseXML (f);
    ASSERT_NE (xml, nullptr);
    // Paths relative to the kit's folder, the one-file and one-folder pads with samplePath too.
    const auto* kick = xml->getChildElement (0);
    EXPECT_EQ (kick->getStringAttribute ("samplePath"), "kick.wav");
    ASSERT_NE (kick->getChildByName ("Layer"), nullptr);
    ASSERT_NE (kick->getChildByName ("Layer")->getChildByName ("Sample"), nullptr);
    EXPECT_EQ (kick->getChildByName ("Layer")->getChildByName ("Sample")->getStringAttribute ("path"), "kick.wav");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("samplePath"), "Snare");
    EXPECT_EQ (xml->getChildElement (1)->getNumChildElements(), 2);
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("reverbEnabled"), "1");   // every setting is saved

    // A fresh processor holds none of p's settings or sounds, so whatever it shows came from the
    // file.
    KestrelboxProcessor q;
    SessionLoads::loadKit (q.session(), f);
    EXPECT_EQ (q.pads[0].get (Settings::pitch), -3.5f);
    EXPECT_EQ (q.pads[1].setting (Settings::chokeGroup).getInt(), 2);
    EXPECT_TRUE (q.pads[1].setting (Settings::reverbEnabled).isOn());
    EXPECT_EQ (q.pads[0].getDisplayBuffer().getSample (0, 0), 0.5f);
    EXPECT_EQ (q.pads[1].getLayerSet()->layers.size(), 2u);     // a velocity-layer pad comes back from its kit
    EXPECT_EQ (q.session().padInfo (1).samplePath, folder);

    // The kit folder moved elsewhere still loads: the paths travel with it.
    auto moved = scratch.file ("moved");
    ASSERT_TRUE (scratch.file ("kit").copyDirectoryTo (moved));
    // With the original folder gone, an absolute path left in the document would turn up in
    // report.missing.
    scratch.file ("kit").deleteRecursively();
    KestrelboxProcessor m;
    const auto report = SessionLoads::loadKit (m.session(), moved.getChildFile ("mine.drumkit"));
    EXPECT_TRUE (report.missing.isEmpty()) << report.missing.joinIntoString (", ");
    EXPECT_EQ (m.pads[0].getDisplayBuffer().getSample (0, 0), 0.5f);
    EXPECT_EQ (m.pads[1].getLayerSet()->layers.size(), 2u);
    EXPECT_EQ (m.session().padInfo (1).samplePath, moved.getChildFile ("Snare"));
    // The hand-written kit below refers to kick.wav and Snare inside kit, so the deleted folder is
    // put back first.
    moved.copyDirectoryTo (scratch.file ("kit"));

    // A hand-written kit with paths relative to its own folder, loaded from anywhere.
    auto relative = kit ("kit/relative.drumkit",
        "<KestrelboxKit numPads=\"12\"><Pad index=\"2\" samplePath=\"kick.wav\"/><Pad index=\"3\" samplePath=\"Snare\"/></KestrelboxKit>");
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    // Resolved against the working directory, kick.wav would become /kick.wav and not be found.
    // The working directory belongs to the whole process, so it is set back right after the load,
    // before any check.
    juce::File ("/").setAsCurrentWorkingDirectory();
    KestrelboxProcessor r;
    SessionLoads::loadKit (r.session(), relative);
    previousDirectory.setAsCurrentWorkingDirectory();
    EXPECT_EQ (r.session().padInfo (2).samplePath, scratch.file ("kit/kick.wav"));
    EXPECT_EQ (r.pads[3].getLayerSet()->layers.size(), 2u);
}

// Pad 4 is listed with pan alone and pad 5 not at all; both must lose what was set before the
// load, which replaces the bank instead of merging into it. The version of 7 does not stop it.
TEST_F (Kits, WhatAKitLeavesOutReturnsToItsDefault)
{
    p.pads[4].set (Settings::volume, 0.3f);
    p.pads[4].set (Settings::release, 1.5f);
    p.pads[4].set (Settings::midiNote, 70);
    p.session().rename (4, "Mine");
    p.session().recolour (4, 0xff123456);
    p.session().rename (5, "Not listed");
    SessionLoads::loadKit (p.session(), kit ("k.drumkit", "<KestrelboxKit version=\"7\" numPads=\"12\"><Pad index=\"4\" pan=\"0.5\"/></KestrelboxKit>"));
    const auto& pad = p.pads[4];
    EXPECT_EQ (p.session().padInfo (4).name, "Low Tom");
    EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), 45);
    EXPECT_EQ (p.session().padInfo (4).colour, 0xff44ffaau);
    EXPECT_EQ (pad.get (Settings::pan), 0.5f);
    EXPECT_EQ (pad.get (Settings::volume), 1.0f);
    EXPECT_FLOAT_EQ (pad.get (Settings::release), 0.05f);
    EXPECT_EQ (p.session().padInfo (5).name, "Mid Tom");
}

TEST_F (Kits, SixteenPadKitGrowsTheBankAndPreparesTheNewPads)
{
    // Preparing comes before the load, so pads 12 to 15 appear in a processor that is already
    // prepared and the load itself has to prepare them.
    p.prepareToPlay (48000.0, 128);
    juce::String xml ("<KestrelboxKit version=\"1.0\" numPads=\"16\">");
    // Pad i gets note 60 + i and level 0.01 * (i + 1): pad 15 has note 75 and 0.16, the numbers
    // checked below.
    for (int i = 0; i < 16; ++i)
        xml << "<Pad index=\"" << i << "\" name=\"P" << i << "\" midiNote=\"" << (60 + i) << "\" samplePath=\""
            << wav ("p" + juce::String (i) + ".wav", 0.01f * (float) (i + 1)).getFullPathName() << "\"/>";
    xml << "</KestrelboxKit>";
    SessionLoads::loadKit (p.session(), kit ("16.drumkit", xml));

    EXPECT_EQ (p.getNumPads(), 16);
    EXPECT_EQ (p.session().padInfo (15).name, "P15");
    EXPECT_EQ (p.pads[15].setting (Settings::midiNote).getInt(), 75);
    EXPECT_EQ (p.pads[15].getPreparedRate(), 48000.0);
    EXPECT_NEAR (displayedValue (15), 0.16f, 1e-6);

    // Note 75 belongs to pad 15 alone among the sixteen, so a peak above zero shows that an added
    // pad really plays.
    auto out = TestAudio::renderBlock (p, 2, 128, TestAudio::notes ({ { 75, 127 } }));
    EXPECT_GT (TestAudio::peak (out, 0), 0.0f);
}

TEST_F (Kits, WrongRootsAndUnreadableFilesLoadNothing)
{
    KestrelboxProcessor stateSource;
    juce::MemoryBlock state;
    stateSource.getStateInformation (state);
    auto stateXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    // Opened and not closed, these elements would take a parser that recurses once per level deep
    // enough to exhaust the stack.
    std::string rawDeep ("<KestrelboxKit numPads=\"2\">");
    for (int i = 0; i < 200000; ++i) rawDeep += "<x>";
    const juce::String deep (rawDeep);

    const struct { const char* what; juce::String text; } cases[] = {
        { "state document as a kit", stateXml->toString() },
        { "other root", "<Thing numPads=\"2\"/>" },
        { "not xml", "hello, kit" },
        { "empty", "" },
        { "nested 200000 deep", deep },
    };
    for (const auto& c : cases)
    {
        KestrelboxProcessor q;
        // A volume that is not the default of 1.0 shows up a load that resets the pads before it
        // finds the document unusable.
        q.pads[0].set (Settings::volume, 0.25f);
        EXPECT_TRUE (SessionLoads::loadKit (q.session(), kit ("bad.drumkit", c.text)).failed) << c.what;
        EXPECT_EQ (q.getNumPads(), 12) << c.what;
        EXPECT_EQ (q.pads[0].get (Settings::volume), 0.25f) << c.what;
    }
    EXPECT_TRUE (SessionLoads::loadKit (p.session(), scratch.file ("absent.drumkit")).failed);
    EXPECT_EQ (p.getNumPads(), 12);
}

TEST_F (Kits, MissingSampleLeavesThePadSilentAndAppliesTheRest)
{
    SessionLoads::loadSample (p.session(), 0, wav ("kick.wav", 0.5f));
    const auto report = SessionLoads::loadKit (p.session(), kit ("k.drumkit", "<KestrelboxKit numPads=\"12\"><Pad index=\"0\" pitch=\"2\" samplePath=\"/no/such/file.wav\"/></KestrelboxKit>"));
    EXPECT_EQ (p.pads[0].get (Settings::pitch), 2.0f);
    EXPECT_FALSE (p.pads[0].hasSample());             // not the previous kit's kick
    EXPECT_TRUE (p.session().padInfo (0).missingFiles.contains ("/no/such/file.wav")) << p.session().padInfo (0).missingFiles.joinIntoString (", ");
    EXPECT_TRUE (report.missing.contains ("/no/such/file.wav")) << report.missing.joinIntoString (", ");
    // A missing sample does not make the load fail: the settings are applied, and the pad's info
    // and the report name the file.
    EXPECT_FALSE (report.failed);
}

TEST_F (Kits, FailedSaveReportsFailureAndKeepsTheOldFile)
{
    auto f = scratch.file ("keep.drumkit");
    f.replaceWithText ("previous");
    f.setReadOnly (true);
    auto lockedFolder = scratch.file ("locked");
    lockedFolder.createDirectory();
    lockedFolder.setReadOnly (true);

    EXPECT_FALSE (p.session().save (f.getChildFile ("x.drumkit")));   // a folder that is a file
    EXPECT_EQ (f.loadFileAsString(), "previous");
    EXPECT_TRUE (p.session().save (scratch.file ("new/folder/x.drumkit")));   // missing folders are made
    if (::geteuid() != 0)   // root writes anywhere
    {
        EXPECT_FALSE (p.session().save (lockedFolder.getChildFile ("x.drumkit")));
    }
    EXPECT_TRUE (p.session().save (scratch.file ("fine.drumkit")));
    // Only EXPECT checks stand above, so a failed one still gets here and the write permissions
    // are given back.
    lockedFolder.setReadOnly (false);
    f.setReadOnly (false);
}

// Saving over a kit the program cannot replace whole keeps the old kit, byte for byte, and
// says why: a disk that fills while the new kit is written (4 KiB left, a kit of ten), a
// read-only kit (replaced only when the user chose to), a kit that is a symlink (written
// through: the link stays).
TEST_F (Kits, SavingOverAKitEndsWithTheOldOrTheNewKitWhole)
{
    for (int i = 0; i < 12; ++i)
        SessionLoads::loadSample (p.session(), i, wav ("samples/pad" + juce::String (i) + ".wav", 0.1f * (float) (i % 9 + 1)));
    const auto old = scratch.file ("old.drumkit");
    ASSERT_TRUE (p.session().save (old));
    ASSERT_GT (old.getSize(), 4096 * 2);   // a kit of several KiB: the cut would show
    const auto oldBytes = old.loadFileAsString();
    // Set after the old kit was saved: a kit with pitch 5 is the new one, any other is the old.
    p.pads[0].set (Settings::pitch, 5.0f);   // what the new kit says differently

    // A limit of 0 means that none is set, mode is the file's octal permissions, and says is a
    // part of the failure text to look for.
    const struct { const char* name; rlim_t limit; int mode; bool overwrite; bool saved; const char* says; } cases[] = {
        { "4 KiB left on the disk", 4096, 0644, false, false, "file too large" },
        { "read-only", 0, 0444, false, false, "is read-only" },
        { "read-only, the user chose to overwrite", 0, 0444, true, true, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto kit = scratch.file (juce::String ("case ") + c.name + ".drumkit");
        kit.replaceWithText (oldBytes);
        ::chmod (kit.getFullPathName().toRawUTF8(), (mode_t) c.mode);
        bool saved = false;
        {
            // Only a row with a limit creates the object, and the block destroys it before the kit
            // is read back and further files are written.
            std::unique_ptr<FileFixtures::FileSizeLimit> limit;
            if (c.limit > 0)
                limit = std::make_unique<FileFixtures::FileSizeLimit> (c.limit);
            saved = p.session().save (kit, c.overwrite);
        }
        EXPECT_EQ (saved, c.saved) << p.session().report().failure;
        EXPECT_EQ (p.session().report().failed, ! c.saved);
        EXPECT_TRUE (p.session().report().failure.contains (c.says)) << p.session().report().failure;
        KestrelboxProcessor reader;
        EXPECT_FALSE (SessionLoads::loadKit (reader.session(), kit).failed);   // whichever kit it is, it is whole
        if (c.saved)
            EXPECT_EQ (reader.pads[0].get (Settings::pitch), 5.0f);
        else
            EXPECT_EQ (kit.loadFileAsString(), oldBytes);
        // Looks for names starting with a dot directly in the scratch folder, where the kit itself
        // lies.
        EXPECT_EQ (scratch.root.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);   // no temporary left
    }

    // The link points to old.drumkit, which still holds the old pitch. Loading old afterwards
    // gives 5, so the save reached the target, while the link check shows that it was not swapped
    // for a plain file.
    const auto link = scratch.file ("linked.drumkit");
    ASSERT_TRUE (old.createSymbolicLink (link, true));
    ASSERT_TRUE (p.session().save (link)) << p.session().report().failure;
    EXPECT_TRUE (link.isSymbolicLink());
    KestrelboxProcessor reader;
    ASSERT_FALSE (SessionLoads::loadKit (reader.session(), old).failed);
    EXPECT_EQ (reader.pads[0].get (Settings::pitch), 5.0f);
}
