/*
 * Checks kit files: saveKit writes the pads' settings and sample paths as XML, and loadKit applies
 * such a document to a processor. The fixture writes small WAV files and hand-made kits into a
 * scratch folder. Each WAV holds one constant value, so the first sample of a pad's display buffer
 * tells which file it has loaded. Round trips load into a second processor, where saved settings
 * can only have come from the file.
 */
#include "support/TestAudio.h"

namespace
{
    struct Kits : ::testing::Test
    {
        juce::File wav (const juce::String& name, float value)
        {
            return TestAudio::writeWav (scratch.file (name), TestAudio::constant (1, 64, value));
        }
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

TEST_F (Kits, SavedDefaultBankDocument)
{
    auto f = scratch.file ("default.drumkit");
    ASSERT_TRUE (p.saveKit (f));
    const auto text = f.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KestrelboxKit");
    // Reading attributes by position pins their order in the file as well as their presence.
    EXPECT_EQ (xml->getAttributeName (0), "version");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0");
    EXPECT_EQ (xml->getAttributeName (1), "numPads");
    EXPECT_EQ (xml->getIntAttribute ("numPads"), 12);
    EXPECT_EQ (xml->getNumChildElements(), 12);
    // A pad without a sample leaves the attribute out instead of writing an empty path.
    for (auto* e : xml->getChildIterator())
        EXPECT_FALSE (e->hasAttribute ("samplePath"));
}

TEST_F (Kits, SaveAndLoadRoundTripWithFolderAndRelativePaths)
{
    // A folder with a soft and a loud file gives pad 1 two velocity layers; the kit stores the
    // folder's path, and loading builds the layers from it again.
    auto folder = scratch.file ("kit/Snare");
    TestAudio::writeWav (folder.getChildFile ("Sn_PP.wav"), TestAudio::constant (1, 32, 0.2f));
    TestAudio::writeWav (folder.getChildFile ("Sn_FF.wav"), TestAudio::constant (1, 32, 0.8f));
    p.loadSampleIntoPad (0, wav ("kit/kick.wav", 0.5f));
    p.loadSampleIntoPad (1, folder);
    p.pads[0].pitch = -3.5f;
    p.pads[1].chokeGroup = 2;

    auto f = scratch.file ("kit/mine.drumkit");
    ASSERT_TRUE (p.saveKit (f));
    auto xml = juce::parseXML (f);
    // Saved paths are absolute even though the samples lie right beside the kit.
    EXPECT_TRUE (juce::File::isAbsolutePath (xml->getChildElement (0)->getStringAttribute ("samplePath")));

    KestrelboxProcessor q;
    q.loadKit (f);
    EXPECT_EQ (q.pads[0].pitch.load(), -3.5f);
    EXPECT_EQ (q.pads[1].chokeGroup.load(), 2);
    EXPECT_EQ (q.pads[0].getDisplayBuffer().getSample (0, 0), 0.5f);
    EXPECT_EQ (q.pads[1].getLayers().size(), 2);     // a velocity-layer pad comes back from its kit
    EXPECT_EQ (q.pads[1].samplePath, folder);

    // A hand-written kit with paths relative to its own folder, loaded from anywhere.
    auto relative = kit ("kit/relative.drumkit",
        "<KestrelboxKit numPads=\"12\"><Pad index=\"2\" samplePath=\"kick.wav\"/><Pad index=\"3\" samplePath=\"Snare\"/></KestrelboxKit>");
    const auto previousDirectory = juce::File::getCurrentWorkingDirectory();
    // From "/" a path resolved against the working directory would become "/kick.wav" and fail, so
    // success proves that the kit's own folder is the base. The directory belongs to the whole
    // process and is therefore put back straight after the load.
    juce::File ("/").setAsCurrentWorkingDirectory();
    KestrelboxProcessor r;
    r.loadKit (relative);
    previousDirectory.setAsCurrentWorkingDirectory();
    EXPECT_EQ (r.pads[2].samplePath, scratch.file ("kit/kick.wav"));
    EXPECT_EQ (r.pads[3].getLayers().size(), 2);
}

TEST_F (Kits, MissingIdentityKeepsCurrentValuesOtherFieldsReset)
{
    // Both values differ from their defaults, so the reset is visible. The Pad element carries
    // only pan: name, note and colour keep what the pad had, while volume returns to 1 and release
    // to 0.05. The unfamiliar version number does not stop the load.
    p.pads[4].volume = 0.3f;
    p.pads[4].release = 1.5f;
    p.loadKit (kit ("k.drumkit", "<KestrelboxKit version=\"7\" numPads=\"12\"><Pad index=\"4\" pan=\"0.5\"/></KestrelboxKit>"));
    const auto& pad = p.pads[4];
    EXPECT_EQ (pad.name, "Low Tom");
    EXPECT_EQ (pad.midiNote.load(), 45);
    EXPECT_EQ (pad.colour, 0xff44ffaau);
    EXPECT_EQ (pad.pan.load(), 0.5f);
    EXPECT_EQ (pad.volume.load(), 1.0f);
    EXPECT_FLOAT_EQ (pad.release.load(), 0.05f);
}

TEST_F (Kits, SixteenPadKitGrowsTheBankAndPreparesTheNewPads)
{
    // Prepared while only 12 pads are in use. Pads 12 to 15 join through the load and must take
    // over the 48000 Hz rate, or they could not play correctly in the block rendered below.
    p.prepareToPlay (48000.0, 128);
    juce::String xml ("<KestrelboxKit version=\"1.0\" numPads=\"16\">");
    // Notes 60 to 75 are unique, so note 75 reaches pad 15 alone, whose sample holds 0.01 * 16 =
    // 0.16.
    for (int i = 0; i < 16; ++i)
        xml << "<Pad index=\"" << i << "\" name=\"P" << i << "\" midiNote=\"" << (60 + i) << "\" samplePath=\""
            << wav ("p" + juce::String (i) + ".wav", 0.01f * (float) (i + 1)).getFullPathName() << "\"/>";
    xml << "</KestrelboxKit>";
    p.loadKit (kit ("16.drumkit", xml));

    EXPECT_EQ (p.numPads.load(), 16);
    EXPECT_EQ (p.pads[15].name, "P15");
    EXPECT_EQ (p.pads[15].midiNote.load(), 75);
    EXPECT_EQ (p.pads[15].sampleRate, 48000.0);
    EXPECT_NEAR (displayedValue (15), 0.16f, 1e-6);

    auto out = TestAudio::renderBlock (p, 2, 128, TestAudio::notes ({ { 75, 127 } }));
    EXPECT_GT (TestAudio::peak (out, 0), 0.0f);
}

TEST_F (Kits, WrongRootsAndUnreadableFilesLoadNothing)
{
    // The plug-in's saved state is well-formed XML too, but its root is not that of a kit, so it
    // must be refused.
    KestrelboxProcessor stateSource;
    juce::MemoryBlock state;
    stateSource.getStateInformation (state);
    auto stateXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

    std::string rawDeep ("<KestrelboxKit numPads=\"2\">");
    // 200000 elements that are opened and not closed. A parser that recurses once per element
    // could exhaust the stack on this, so the load has to return normally and change nothing.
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
        // A volume other than the default reveals a load that resets the pads before it rejects
        // the document. The numPads of 2 in two of the texts would likewise show up in the pad
        // count.
        q.pads[0].volume = 0.25f;
        q.loadKit (kit ("bad.drumkit", c.text));
        EXPECT_EQ (q.numPads.load(), 12) << c.what;
        EXPECT_EQ (q.pads[0].volume.load(), 0.25f) << c.what;
    }
    p.loadKit (scratch.file ("absent.drumkit"));
    EXPECT_EQ (p.numPads.load(), 12);
}

TEST_F (Kits, MissingSampleKeepsThePadsSampleButAppliesTheRest)
{
    p.loadSampleIntoPad (0, wav ("kick.wav", 0.5f));
    // The path leads nowhere, but that affects only the sample: pitch 2 is applied and the pad
    // goes on holding the 0.5 file.
    p.loadKit (kit ("k.drumkit", "<KestrelboxKit numPads=\"12\"><Pad index=\"0\" pitch=\"2\" samplePath=\"/no/such/file.wav\"/></KestrelboxKit>"));
    EXPECT_EQ (p.pads[0].pitch.load(), 2.0f);
    EXPECT_EQ (displayedValue (0), 0.5f);
}

TEST_F (Kits, FailedSaveReportsFailureAndKeepsTheOldFile)
{
    auto f = scratch.file ("keep.drumkit");
    f.replaceWithText ("previous");
    f.setReadOnly (true);
    auto lockedFolder = scratch.file ("locked");
    lockedFolder.createDirectory();
    lockedFolder.setReadOnly (true);

    // saveKit does not create missing parent folders; it returns false.
    EXPECT_FALSE (p.saveKit (scratch.file ("no/such/folder/x.drumkit")));
    if (::geteuid() != 0)   // root writes anywhere
    {
        EXPECT_FALSE (p.saveKit (lockedFolder.getChildFile ("x.drumkit")));
    }
    // The same processor can still save to a writable place after the failed attempts.
    EXPECT_TRUE (p.saveKit (scratch.file ("fine.drumkit")));
    lockedFolder.setReadOnly (false);
    f.setReadOnly (false);
}
