#include "support/SessionLoads.h"
#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include "kit/PadBankXml.h"

namespace
{
    juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    juce::MemoryBlock blobOf (const juce::String& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        EXPECT_NE (xml, nullptr);
        return blobOf (*xml);
    }

    std::unique_ptr<juce::XmlElement> stateXml (KestrelboxProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    void restore (KestrelboxProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    struct State : ::testing::Test
    {
        juce::File wav (const juce::String& name, float value)
        {
            return TestAudio::writeWav (scratch.file (name), TestAudio::constant (1, 64, value));
        }
        float displayedValue (KestrelboxProcessor& p, int pad)
        {
            return p.pads[(size_t) pad].getDisplayBuffer().getSample (0, 0);
        }
        TestAudio::ScratchFolder scratch;
    };
}

// The microphone channels and the kit's controls are instrument-wide settings: what a host
// automated travels with its session, and a session saved before they existed restores them to
// their defaults, which change nothing.
TEST_F (State, MicrophoneChannelsAndKitControlsTravelWithTheSession)
{
    struct Case { int setting; float value; };
    const Case cases[] = {
        { Settings::micSetting (2, Settings::micLevel), -12.5f },
        { Settings::micSetting (0, Settings::micPan), -0.25f },
        { Settings::micSetting (7, Settings::micMute), 1.0f },
        { Settings::micSetting (31, Settings::micSolo), 1.0f },
        { Settings::micSetting (15, Settings::micPolarity), 1.0f },
        { Settings::micSetting (31, Settings::micBleed), 0.4f },
        { Settings::kitControl (0), 64.0f },
        { Settings::kitControl (63), 127.0f },
    };

    KestrelboxProcessor a;
    for (const auto& c : cases)
    {
        auto* parameter = a.parameterFor (a.global (c.setting));
        ASSERT_NE (parameter, nullptr) << Settings::global (c.setting).id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (c.value));   // as a host automates
    }
    juce::MemoryBlock session;
    a.getStateInformation (session);

    KestrelboxProcessor b;
    restore (b, session);
    for (const auto& c : cases)
        EXPECT_NEAR (b.global (c.setting).get(), c.value, 1.0e-3f) << Settings::global (c.setting).id;

    // A session of the release before: no such attributes. b had values; they go to defaults.
    auto old = stateXml (a);
    ASSERT_NE (old, nullptr);
    for (int g = Settings::numMasterSettings; g < Settings::numGlobalSettings; ++g)
        old->removeAttribute (Settings::global (g).id);
    restore (b, blobOf (*old));
    for (int g = Settings::numMasterSettings; g < Settings::numGlobalSettings; ++g)
        EXPECT_EQ (b.global (g).get(), Settings::global (g).defaultValue) << Settings::global (g).id;
}

TEST_F (State, DefaultBankSavesEveryPadWithEverySettingAndNoSamplePaths)
{
    KestrelboxProcessor p;
    auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KestrelboxState");
    EXPECT_EQ (xml->getIntAttribute ("numPads"), 12);
    // The instrument-wide settings travel with the state.
    ASSERT_EQ (xml->getNumAttributes(), 1 + Settings::numGlobalSettings);
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
        EXPECT_EQ (xml->getAttributeName (1 + g), Settings::global (g).id);
    // Every pad of the bank, in use or not, so that automation of a pad not in use survives.
    ASSERT_EQ (xml->getNumChildElements(), KestrelboxProcessor::maxPads);
    int i = 0;
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "Pad");
        EXPECT_EQ (e->getIntAttribute ("index"), i++);
        EXPECT_FALSE (e->hasAttribute ("samplePath"));
        EXPECT_EQ (e->getNumChildElements(), 0);
        const char* identity[] = { "index", "name", "colour" };
        ASSERT_EQ (e->getNumAttributes(), 3 + Settings::numPadSettings);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ (e->getAttributeName (a), identity[a]);
        for (int s = 0; s < Settings::numPadSettings; ++s)
            EXPECT_EQ (e->getAttributeName (3 + s), Settings::pad (s).id);
    }
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("colour"), "-48060");   // 0xffff4444
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("oneShot"), "1");
}

// Hosts keep states written in the framework's XML layout (magic, length, one line of text, a
// zero): the state is written byte for byte as the framework writes the same document.
TEST_F (State, TheBlobIsLaidOutAsTheFrameworkLaysOutADocument)
{
    KestrelboxProcessor p;
    p.pads[0].set (Settings::volume, -7.5f);
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (blobOf (*xml), block);
}

TEST_F (State, RoundTripIntoASecondInstance)
{
    KestrelboxProcessor a;
    auto folder = scratch.file ("SnareLayers");
    TestAudio::writeWav (folder.getChildFile ("S_PP.wav"), TestAudio::constant (1, 32, 0.1f));
    TestAudio::writeWav (folder.getChildFile ("S_FF.wav"), TestAudio::constant (1, 32, 0.9f));
    for (int i = 0; i < 12; ++i)
    {
        auto& pad = a.pads[(size_t) i];
        a.session().rename (i, "Pad " + juce::String (i * 3));
        pad.set (Settings::midiNote, (float) (60 + i));
        pad.set (Settings::volume, 0.5f + (float) i * 0.01f);
        pad.set (Settings::pan, -0.3f);
        pad.set (Settings::pitch, 1.7f);
        pad.set (Settings::oneShot, (i % 2) == 1 ? 1.0f : 0.0f);
        pad.set (Settings::chokeGroup, (float) (i % 3 - 1));
        pad.set (Settings::attack, 0.012f);
        pad.set (Settings::decay, 0.3f);
        pad.set (Settings::sustain, 0.6f);
        pad.set (Settings::release, 0.25f);
        pad.set (Settings::filterCutoff, 1000.0f + (float) i);
        pad.set (Settings::reverbEnabled, (float) (i % 2));
        pad.set (Settings::polyphony, 2.0f);
        a.session().recolour (i, 0x80123456u + (juce::uint32) i);
        if (i == 1)
            SessionLoads::loadSample (a.session(), i, folder);
        else
            SessionLoads::loadSample (a.session(), i, wav ("s" + juce::String (i) + ".wav", 0.01f * (float) i));
    }
    a.global (Settings::masterVolume).set (0.7f);
    a.global (Settings::multiOut).set (1.0f);

    // Whatever b held before, the state sets every setting of every pad and of the instrument.
    KestrelboxProcessor b;
    b.pads[0].set (Settings::filterCutoff, 800.0f);
    b.pads[0].set (Settings::eqEnabled, 1.0f);
    b.global (Settings::masterVolume).set (0.3f);
    b.pads[0].set (Settings::outputBus, 0);
    juce::MemoryBlock block;
    a.getStateInformation (block);
    restore (b, block);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        const auto& x = a.pads[(size_t) i];
        const auto& y = b.pads[(size_t) i];
        EXPECT_EQ (b.session().padInfo (i).name, a.session().padInfo (i).name);
        for (int s = 0; s < Settings::numPadSettings; ++s)
            EXPECT_EQ (y.get (s), x.get (s)) << Settings::pad (s).id;
        EXPECT_EQ (b.session().padInfo (i).colour, a.session().padInfo (i).colour);
        EXPECT_EQ (b.session().padInfo (i).samplePath, a.session().padInfo (i).samplePath);
        EXPECT_EQ (y.getLayerSet()->layers.size(), x.getLayerSet()->layers.size());
    }
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
        EXPECT_EQ (b.global (g).get(), a.global (g).get()) << Settings::global (g).id;
    EXPECT_EQ (b.pads[1].getLayerSet()->layers.size(), 2u);          // the velocity-layer pad
    EXPECT_NEAR (b.pads[5].getDisplayBuffer().getSample (0, 3), 0.05f, 1e-6);
    EXPECT_FALSE (b.pads[0].setting (Settings::eqEnabled).isOn());   // returned to its default
    EXPECT_EQ (b.pads[0].setting (Settings::outputBus).getInt(), 1);

    // Saving the restored instance gives the same document again.
    EXPECT_TRUE (stateXml (a)->isEquivalentTo (stateXml (b).get(), false));
}

TEST_F (State, WhatTheDocumentLeavesOutReturnsToItsDefault)
{
    KestrelboxProcessor p;
    SessionLoads::loadSample (p.session(), 3, wav ("drop.wav", 0.4f));
    SessionLoads::loadSample (p.session(), 2, wav ("other.wav", 0.6f));
    p.pads[3].set (Settings::volume, 0.2f);
    p.pads[3].set (Settings::reverbEnabled, 1.0f);
    p.session().rename (3, "Gone?");
    p.session().rename (2, "Mine");
    restore (p, blobOf ("<KestrelboxState numPads=\"12\"><Pad index=\"3\"/></KestrelboxState>"));

    // The listed pad: every setting, its name and colour at their defaults, and no sound.
    const auto& pad = p.pads[3];
    EXPECT_EQ (p.session().padInfo (3).name, "OH Hat");
    EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), 46);
    PadFixtures::expectPlaybackDefaults (pad);
    EXPECT_FALSE (pad.setting (Settings::reverbEnabled).isOn());
    EXPECT_EQ (p.session().padInfo (3).colour, 0xff88ff44u);
    EXPECT_FALSE (pad.hasSample());
    // Pads the document does not list get their defaults and no sound too.
    EXPECT_EQ (p.session().padInfo (2).name, "CH Hat");
    EXPECT_FALSE (p.pads[2].hasSample());
}

TEST_F (State, NumPadsBoundsTheElementsAndIsClamped)
{
    juce::XmlElement root ("KestrelboxState");
    root.setAttribute ("numPads", 8);
    for (int i = 0; i < 12; ++i)
    {
        auto* e = root.createNewChildElement ("pad");   // element names compare ignoring case
        e->setAttribute ("index", i);
        e->setAttribute ("name", "N" + juce::String (i));
    }
    KestrelboxProcessor p;
    restore (p, blobOf (root));
    EXPECT_EQ (p.getNumPads(), 8);
    EXPECT_EQ (p.session().padInfo (7).name, "N7");
    EXPECT_EQ (p.session().padInfo (8).name, "N8");     // pads not in use are restored too
    EXPECT_EQ (p.session().padInfo (12).name, "Pad 13");

    const struct { const char* numPads; int expected; } clamps[] = {
        { "1000", 64 }, { "-5", 0 }, { "64", 64 }, { "2147483647", 64 }, { "abc", 0 },
    };
    for (auto c : clamps)
    {
        KestrelboxProcessor q;
        q.prepareToPlay (44100.0, 64);
        restore (q, blobOf (juce::String ("<KestrelboxState numPads=\"") + c.numPads + "\"><Pad index=\"63\" name=\"Last\"/></KestrelboxState>"));
        EXPECT_EQ (q.getNumPads(), c.expected) << c.numPads;
        EXPECT_EQ (q.session().padInfo (63).name, "Last") << c.numPads;
        TestAudio::renderBlock (q, 2, 64, TestAudio::notes ({ { 36, 100 } }));   // loops stay in the bank
    }

    KestrelboxProcessor missing;
    missing.engine.setNumPads (4);
    restore (missing, blobOf ("<KestrelboxState/>"));
    EXPECT_EQ (missing.getNumPads(), 12);
}

TEST_F (State, SamplePathsFolderMissingAndDuplicates)
{
    auto folder = scratch.file ("Layers");
    TestAudio::writeWav (folder.getChildFile ("K_P.wav"), TestAudio::constant (1, 32, 0.2f));
    TestAudio::writeWav (folder.getChildFile ("K_F.wav"), TestAudio::constant (1, 32, 0.6f));
    auto first = wav ("first.wav", 0.1f), second = wav ("second.wav", 0.3f);

    KestrelboxProcessor p;
    SessionLoads::loadSample (p.session(), 2, wav ("two.wav", 0.7f));
    juce::XmlElement root ("KestrelboxState");
    root.setAttribute ("numPads", 12);
    auto add = [&] (int index, const juce::File& f)
    {
        auto* e = root.createNewChildElement ("Pad");
        e->setAttribute ("index", index);
        e->setAttribute ("samplePath", f.getFullPathName());
    };
    add (0, folder);
    add (1, first);
    add (1, second);                     // the later element wins
    add (2, scratch.file ("gone.wav"));  // missing: pad 2 is silent, the file listed as missing
    add (-1, first);
    add (12, first);
    restore (p, blobOf (root));

    EXPECT_EQ (p.pads[0].getLayerSet()->layers.size(), 2u);
    EXPECT_EQ (p.session().padInfo (0).samplePath, folder);
    EXPECT_EQ (displayedValue (p, 1), 0.3f);
    EXPECT_FALSE (p.pads[2].hasSample());
    EXPECT_EQ (p.session().padInfo (2).samplePath, scratch.file ("gone.wav"));
    EXPECT_TRUE (p.session().padInfo (2).missingFiles.contains (scratch.file ("gone.wav").getFullPathName()))
        << p.session().padInfo (2).missingFiles.joinIntoString (", ");

    // A sample that is missing, or deleted since loading, is still written back: a save keeps
    // what the user loaded.
    scratch.file ("second.wav").deleteFile();
    auto xml = stateXml (p);
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("samplePath"), second.getFullPathName());
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("samplePath"), scratch.file ("gone.wav").getFullPathName());
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("samplePath"), folder.getFullPathName());
    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), 2);   // its two layers, as Layer elements
}

TEST_F (State, RejectedBlobsChangeNothing)
{
    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    juce::MemoryBlock deep;
    {
        std::string raw ("<KestrelboxState numPads=\"3\">");
        for (int i = 0; i < 100000; ++i) raw += "<a>";
        for (int i = 0; i < 100000; ++i) raw += "</a>";
        raw += "</KestrelboxState>";
        const juce::String text (raw);
        juce::MemoryOutputStream out (deep, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }

    const auto withLength = [] (juce::uint32 length)
    {
        auto blob = blobOf ("<KestrelboxState numPads=\"2\"/>");
        static_cast<juce::uint32*> (blob.getData())[1] = length;
        return blob;
    };
    const auto wrongLength = withLength (1000);   // longer than the blob

    juce::MemoryBlock negativeLength = blobOf ("<KestrelboxState numPads=\"2\"/>");
    static_cast<juce::uint32*> (negativeLength.getData())[1] = 0x80000005;

    juce::MemoryBlock truncated = blobOf ("<KestrelboxState numPads=\"3\"><Pad index=\"0\" name=\"Cut\"/></KestrelboxState>");
    truncated.setSize (truncated.getSize() - 30);   // inside the pad element

    const struct { const char* what; juce::MemoryBlock blob; } cases[] = {
        { "empty", {} },
        { "negative length", negativeLength },
        { "truncated", truncated },
        { "random bytes", noise },
        { "kit root", blobOf ("<KestrelboxKit version=\"1.0\" numPads=\"3\"/>") },
        { "other root", blobOf ("<Something numPads=\"3\"/>") },
        { "magic and nothing", juce::MemoryBlock ("\x56\x43\x32\x21\0\0\0\0", 8) },
        { "nested 100000 deep", deep },
        { "broken xml", [] { juce::MemoryBlock b; juce::MemoryOutputStream o (b, false); o.writeInt (0x21324356); o.writeInt (20); o.write ("<KestrelboxState <<", 20); return b; }() },
        { "length over the document cap", withLength (0x7fffffff) },
        { "negative length", withLength (0x80000000u) },
        { "length of minus one", withLength (0xffffffffu) },
        { "zero length", withLength (0) },
    };
    for (const auto& c : cases)
    {
        KestrelboxProcessor p;
        p.session().rename (0, "Untouched");
        restore (p, c.blob);
        EXPECT_EQ (p.getNumPads(), 12) << c.what;
        EXPECT_EQ (p.session().padInfo (0).name, "Untouched") << c.what;
        EXPECT_EQ (p.session().report().failed, c.blob.getSize() > 0) << c.what;   // said on the status line
        if (c.blob.getSize() > 0)
        {
            EXPECT_TRUE (p.session().report().summary().startsWith ("Could not load the saved state: ")) << c.what;
        }
    }

    // A length field beyond the blob (within the cap) reads what is there, as the framework does.
    KestrelboxProcessor p;
    restore (p, wrongLength);
    EXPECT_EQ (p.getNumPads(), 2);
}

TEST_F (State, AbsurdNumbersAreHandledSoundly)
{
    KestrelboxProcessor p;
    restore (p, blobOf ("<KestrelboxState numPads=\"12\"><Pad index=\"0\" volume=\"nan\" pan=\"inf\" pitch=\"1e300\""
                        " attack=\"-inf\" decay=\"abc\" sustain=\"1e-300\" release=\"-5\" midiNote=\"99999999999\"/></KestrelboxState>"));
    const auto& pad = p.pads[0];
    EXPECT_EQ (pad.get (Settings::volume), 1.0f);     // NaN: treated as missing
    EXPECT_EQ (pad.get (Settings::pan), 0.0f);        // infinity: treated as missing
    EXPECT_EQ (pad.get (Settings::pitch), 0.0f);      // 1e300 overflows a float: infinity
    EXPECT_FLOAT_EQ (pad.get (Settings::attack), 0.001f);
    EXPECT_EQ (pad.get (Settings::decay), 0.0f);      // text without digits reads as 0, as the framework gives it
    EXPECT_EQ (pad.get (Settings::release), 0.0f);    // clamped to the table's range
    EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), 127);

    // Whatever was restored, rendering stays finite.
    TestAudio::ScratchFolder scratch2;
    SessionLoads::loadSample (p.session(), 0, TestAudio::writeWav (scratch2.file ("a.wav"), TestAudio::constant (1, 2000, 0.5f)));
    p.prepareToPlay (44100.0, 256);
    for (int k = 0; k < 20; ++k)
    {
        auto out = TestAudio::renderBlock (p, 14, 256, k == 0 ? TestAudio::notes ({ { p.pads[0].setting (Settings::midiNote).getInt() & 127, 100 } }) : juce::MidiBuffer());
        for (int c = 0; c < 14; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    }
}

TEST (XmlBounds, WhatTheParserCannotTakeIsRefused)
{
    const struct { const char* text; int elements; } counts[] = {
        { "<a/>", 1 },
        { "<a><b><c/></b></a>", 3 },
        { "<?xml version=\"1.0\"?><a><b></b><b><c></c></b></a>", 4 },
        { "<a><!-- <b><c> --></a>", 3 },            // counted even where the parser would not look:
        { "<a x=\"<b>\" y='<c'><b/></a>", 4 },      // a bound, never an undercount
    };
    for (auto c : counts)
        EXPECT_EQ (PadBankXml::scan (c.text).elements, c.elements) << c.text;

    // Many elements are no danger, deep nesting is: a kit of every pad, layer and variation has
    // tens of thousands of elements four levels deep.
    std::string many ("<KestrelboxKit>");
    for (int i = 0; i < 2000; ++i) many += "<Pad/>";
    many += "</KestrelboxKit>";
    const auto nested = [] (int levels, const std::string& inside = {})
    {
        std::string text;
        for (int i = 0; i < levels; ++i) text += "<a x=\"1\">";
        text += inside;
        for (int i = 0; i < levels; ++i) text += "</a>";
        return text;
    };
    std::string real ("<KestrelboxKit>");
    for (int i = 0; i < 64; ++i) real += "<Pad index=\"1\"/>";
    real += "</KestrelboxKit>";

    // What JUCE's parser cannot take: entity definitions, an instruction after the first element
    // (with text after it, the parser loops for ever), damaged UTF-8, and far more elements than
    // any kit has (the parser recurses once per level).
    const struct { std::string text; bool parses; } cases[] = {
        { "<?xml version=\"1.0\"?><a><b/></a>", true },
        { "<?xml version'\"1.0\"?><a>text<?pi?>text</a>", false },
        { "<a><?pi x?>text</a>", false },
        { "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", false },
        { "<a>&lt;b&gt;</a>", true },
        { many, true },
        { real, true },
        { nested (8), true },
        { nested (9), false },
        { nested (4, "<![CDATA[<b><c>]]>&amp;&#60;&#x3c;<!-- </a></a> --><b/>"), true },
        // Forms the parser reads differently from what they look like, each hiding four levels
        // of nesting from a scan that counted tags naively:
        { nested (6, "<!-- </a></a></a></a> -->" + nested (6)), false },             // closes inside a comment
        { "<r>" + nested (5, "<b x=\"&y;\" z='\"'/>") + "</r>", false },         // an unknown entity: the parser skips to ';'
        { "<r><b x=\"<!--\"></b>" + nested (7) + "</r><!-- -->", false },         // '<' inside a value
        { "<r><b x=1>" + nested (7) + "</b></r>", false },                          // an unquoted value ends the tag early
        { "<r>< b>" + nested (7) + "</b></r>", false },                             // a gap after '<'
        { "<r>" + nested (7) + "</r></r>", false },                                 // more closes than opens
    };
    for (const auto& c : cases)
        EXPECT_EQ (PadBankXml::parseBounded (juce::String (c.text)) != nullptr, c.parses) << c.text.substr (0, 60);
}
