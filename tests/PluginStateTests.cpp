/*
 * Saves and restores the processor's state as the binary blob a host would keep, and checks what
 * comes back. The helpers turn XML into such a blob and back, so a test can hand-write a state,
 * restore it and look at the pads, or save and inspect the XML. The tests go from the saved format
 * and a full round trip to missing, out-of-range and damaged input. The last one calls PadBankXml
 * directly to check which texts it refuses before they reach JUCE's parser.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include "persistence/PadBankXml.h"

namespace
{
    // The blob is JUCE's own framing: a magic number, a length, then the XML text with a closing
    // zero byte.
    juce::MemoryBlock blobOf (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // The text must be well-formed XML, since it is parsed before being framed. Broken documents
    // have to be written byte by byte, as RejectedBlobsChangeNothing does.
    juce::MemoryBlock blobOf (const juce::String& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        EXPECT_NE (xml, nullptr);
        return blobOf (*xml);
    }

    // Gives null if the processor wrote something that does not carry JUCE's framing, hence the
    // check for null in the first test.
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

    // GoogleTest builds a new fixture for each test, so files written to the scratch folder by one
    // test do not belong to another.
    struct State : ::testing::Test
    {
        // Every sample in the file has the same value, so a single displayed sample is enough to
        // tell which file a pad holds.
        juce::File wav (const juce::String& name, float value)
        {
            return TestAudio::writeWav (scratch.file (name), TestAudio::constant (1, 64, value));
        }
        // Needs a pad with a loaded sample, as it reads the first sample of channel 0 without
        // checking the size.
        float displayedValue (KestrelboxProcessor& p, int pad)
        {
            return p.pads[(size_t) pad].getDisplayBuffer().getSample (0, 0);
        }
        TestAudio::ScratchFolder scratch;
    };
}

TEST_F (State, DefaultBankSavesTwelvePadsWithoutSamplePaths)
{
    KestrelboxProcessor p;
    auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KestrelboxState");
    EXPECT_EQ (xml->getIntAttribute ("numPads"), 12);
    // The pad count is the root's sole attribute, so master settings such as the volume are not
    // part of the state.
    EXPECT_EQ (xml->getNumAttributes(), 1);
    ASSERT_EQ (xml->getNumChildElements(), 12);
    int i = 0;
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "Pad");
        EXPECT_EQ (e->getIntAttribute ("index"), i++);
        EXPECT_FALSE (e->hasAttribute ("samplePath"));
        const char* order[] = { "index", "name", "midiNote", "volume", "pan", "pitch", "oneShot", "chokeGroup",
                                "attack", "decay", "sustain", "release", "colour" };
        // Pins the number of attributes as well as their order, so adding one to the format fails
        // here. Effects and the output bus are not among the 13.
        ASSERT_EQ (e->getNumAttributes(), 13);
        for (int a = 0; a < 13; ++a)
            EXPECT_EQ (e->getAttributeName (a), order[a]);
    }
    // Colours are written as signed 32-bit numbers: 0xffff4444 is 48060 below 2 to the 32nd, hence
    // -48060.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("colour"), "-48060");   // 0xffff4444
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("oneShot"), "1");
}

// Gives each saved field a value, restores into a second processor and compares them. Floats are
// compared exactly, so the text form must keep enough digits to give back the same value. The
// final comparison passes false for ignoring attribute order, so the order must match too.
TEST_F (State, RoundTripIntoASecondInstance)
{
    KestrelboxProcessor a;
    auto folder = scratch.file ("SnareLayers");
    TestAudio::writeWav (folder.getChildFile ("S_PP.wav"), TestAudio::constant (1, 32, 0.1f));
    TestAudio::writeWav (folder.getChildFile ("S_FF.wav"), TestAudio::constant (1, 32, 0.9f));
    for (int i = 0; i < 12; ++i)
    {
        auto& pad = a.pads[(size_t) i];
        pad.name = "Pad " + juce::String (i * 3);
        pad.midiNote = 60 + i;
        pad.volume = 0.5f + (float) i * 0.01f;
        pad.pan = -0.3f;
        pad.pitch = 1.7f;
        pad.oneShot = (i % 2) == 1;
        // Cycles through -1, 0 and 1, so a negative group has to survive as well.
        pad.chokeGroup = i % 3 - 1;
        pad.attack = 0.012f;
        pad.decay = 0.3f;
        pad.sustain = 0.6f;
        pad.release = 0.25f;
        // The top bit is set, so the value goes through the state as a negative number and must
        // come back as the same unsigned colour.
        pad.colour = 0x80123456u + (juce::uint32) i;
        // Pad 1 loads a folder with two files and the others a single file, so both kinds of path
        // are restored.
        if (i == 1)
            a.loadSampleIntoPad (i, folder);
        else
            a.loadSampleIntoPad (i, wav ("s" + juce::String (i) + ".wav", 0.01f * (float) i));
    }

    KestrelboxProcessor b;
    // These four fields are not in the state. They are set to values a new processor does not
    // have, pad 0's bus being 1 by default, so a restore that reset them would show.
    b.pads[0].filterCutoff = 800.0f;
    b.pads[0].reverbEnabled = true;
    b.masterVolume = 0.3f;
    b.pads[0].outputBus = 0;
    juce::MemoryBlock block;
    a.getStateInformation (block);
    restore (b, block);

    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        const auto& x = a.pads[(size_t) i];
        const auto& y = b.pads[(size_t) i];
        EXPECT_EQ (y.name, x.name);
        EXPECT_EQ (y.midiNote.load(), x.midiNote.load());
        EXPECT_EQ (y.volume.load(), x.volume.load());
        EXPECT_EQ (y.pan.load(), x.pan.load());
        EXPECT_EQ (y.pitch.load(), x.pitch.load());
        EXPECT_EQ (y.oneShot.load(), x.oneShot.load());
        EXPECT_EQ (y.chokeGroup.load(), x.chokeGroup.load());
        EXPECT_EQ (y.attack.load(), x.attack.load());
        EXPECT_EQ (y.decay.load(), x.decay.load());
        EXPECT_EQ (y.sustain.load(), x.sustain.load());
        EXPECT_EQ (y.release.load(), x.release.load());
        EXPECT_EQ (y.colour, x.colour);
        EXPECT_EQ (y.samplePath, x.samplePath);
        EXPECT_EQ (y.getLayers().size(), x.getLayers().size());
    }
    EXPECT_EQ (b.pads[1].getLayers().size(), 2);                  // the velocity-layer pad
    // Pad 5 was given the constant 0.01 * 5, so this shows that the audio was loaded again from
    // the path, not just the path copied.
    EXPECT_NEAR (b.pads[5].getDisplayBuffer().getSample (0, 3), 0.05f, 1e-6);
    // What the state does not carry keeps its value in the running processor.
    EXPECT_EQ (b.pads[0].filterCutoff.load(), 800.0f);
    EXPECT_TRUE (b.pads[0].reverbEnabled.load());
    EXPECT_EQ (b.masterVolume.load(), 0.3f);
    EXPECT_EQ (b.pads[0].outputBus.load(), 0);

    // Saving the restored instance gives the same document again.
    EXPECT_TRUE (stateXml (a)->isEquivalentTo (stateXml (b).get(), false));
}

// A named pad is reset where attributes are missing, not left as it was: the volume of 0.2 and the
// name set here are replaced, while the sample stays because no path was given.
TEST_F (State, MissingAttributesTakeTheStateDefaultsAndKeepTheSample)
{
    KestrelboxProcessor p;
    p.loadSampleIntoPad (3, wav ("keep.wav", 0.4f));
    p.pads[3].volume = 0.2f;
    p.pads[3].name = "Keep?";
    restore (p, blobOf ("<KestrelboxState numPads=\"12\"><Pad index=\"3\"/></KestrelboxState>"));

    const auto& pad = p.pads[3];
    EXPECT_EQ (pad.name, "Pad");
    // The default note is 36 plus the index, here 39, and not the 46 that the default bank gives
    // pad 3.
    EXPECT_EQ (pad.midiNote.load(), 39);
    PadFixtures::expectPlaybackDefaults (pad);
    EXPECT_EQ (pad.colour, 0xff00ff88u);
    EXPECT_EQ (displayedValue (p, 3), 0.4f);
    EXPECT_EQ (p.pads[2].name, "CH Hat");   // pads no element names are untouched
}

// The root's count decides which elements are applied. With numPads at 8, indexes 0 to 7 are taken
// and 8 to 11 are skipped, so pad 8 keeps the bank's name.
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
    EXPECT_EQ (p.numPads.load(), 8);
    EXPECT_EQ (p.pads[7].name, "N7");
    EXPECT_EQ (p.pads[8].name, "Ride");

    // The count is held between 0 and 64, and text without digits reads as 0.
    const struct { const char* numPads; int expected; } clamps[] = {
        { "1000", 64 }, { "-5", 0 }, { "64", 64 }, { "2147483647", 64 }, { "abc", 0 },
    };
    for (auto c : clamps)
    {
        KestrelboxProcessor q;
        restore (q, blobOf (juce::String ("<KestrelboxState numPads=\"") + c.numPads + "\"><Pad index=\"63\" name=\"Last\"/></KestrelboxState>"));
        EXPECT_EQ (q.numPads.load(), c.expected) << c.numPads;
        // Index 63 is the last possible pad, so its name arrives when the count is 64 and is
        // skipped when it is 0.
        EXPECT_EQ (q.pads[63].name, c.expected == 64 ? "Last" : "") << c.numPads;
        TestAudio::renderBlock (q, 2, 64, TestAudio::notes ({ { 36, 100 } }));   // loops stay in the bank
    }

    // A missing count means 12, not the running processor's current 4.
    KestrelboxProcessor missing;
    missing.setNumPads (4);
    restore (missing, blobOf ("<KestrelboxState/>"));
    EXPECT_EQ (missing.numPads.load(), 12);
}

TEST_F (State, SamplePathsFolderMissingAndDuplicates)
{
    auto folder = scratch.file ("Layers");
    TestAudio::writeWav (folder.getChildFile ("K_P.wav"), TestAudio::constant (1, 32, 0.2f));
    TestAudio::writeWav (folder.getChildFile ("K_F.wav"), TestAudio::constant (1, 32, 0.6f));
    auto first = wav ("first.wav", 0.1f), second = wav ("second.wav", 0.3f);

    KestrelboxProcessor p;
    // Loaded before the restore, so that there is a sample to keep when the path in the state
    // leads nowhere.
    p.loadSampleIntoPad (2, wav ("two.wav", 0.7f));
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
    add (2, scratch.file ("gone.wav"));  // missing: pad 2 keeps its sample
    // These two indexes lie just outside the range 0 to 11 that numPads allows.
    add (-1, first);
    add (12, first);
    restore (p, blobOf (root));

    EXPECT_EQ (p.pads[0].getLayers().size(), 2);
    EXPECT_EQ (p.pads[0].samplePath, folder);
    EXPECT_EQ (displayedValue (p, 1), 0.3f);
    EXPECT_EQ (displayedValue (p, 2), 0.7f);
    // The path also stays with the old file, so it still describes the sample the pad holds.
    EXPECT_EQ (p.pads[2].samplePath, scratch.file ("two.wav"));

    // A sample deleted since loading is not written back.
    scratch.file ("two.wav").deleteFile();
    auto xml = stateXml (p);
    EXPECT_FALSE (xml->getChildElement (2)->hasAttribute ("samplePath"));
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("samplePath"), folder.getFullPathName());
}

// A blob is rejected as a whole: neither the pad count nor a pad's name may change. Most cases
// carry a pad count other than 12, so accepting one would be noticed.
TEST_F (State, RejectedBlobsChangeNothing)
{
    juce::Random random (1234);
    juce::MemoryBlock noise (4096);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    juce::MemoryBlock deep;
    {
        // The block scope matters: the stream trims the memory block to the written size when it
        // is destroyed, and the blob is used after that.
        std::string raw ("<KestrelboxState numPads=\"3\">");
        for (int i = 0; i < 100000; ++i) raw += "<a>";
        for (int i = 0; i < 100000; ++i) raw += "</a>";
        raw += "</KestrelboxState>";
        const juce::String text (raw);
        juce::MemoryOutputStream out (deep, false);
        // The framing is written by hand: the magic number, then the text's length with 1 added
        // for the closing zero byte.
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }

    juce::MemoryBlock wrongLength = blobOf ("<KestrelboxState numPads=\"2\"/>");
    // The second 32-bit word is the length field. The content is left valid so that the length
    // alone is wrong.
    static_cast<juce::uint32*> (wrongLength.getData())[1] = 0x7fffffff;   // longer than the blob

    // The magic-only blob passes its size explicitly because its zero bytes would otherwise end
    // the string. The broken text is 19 characters plus its closing zero, which matches the length
    // of 20.
    const struct { const char* what; juce::MemoryBlock blob; } cases[] = {
        { "empty", {} },
        { "random bytes", noise },
        { "kit root", blobOf ("<KestrelboxKit version=\"1.0\" numPads=\"3\"/>") },
        { "other root", blobOf ("<Something numPads=\"3\"/>") },
        { "magic and nothing", juce::MemoryBlock ("\x56\x43\x32\x21\0\0\0\0", 8) },
        { "nested 100000 deep", deep },
        { "broken xml", [] { juce::MemoryBlock b; juce::MemoryOutputStream o (b, false); o.writeInt (0x21324356); o.writeInt (20); o.write ("<KestrelboxState <<", 20); return b; }() },
    };
    for (const auto& c : cases)
    {
        // A new processor for each case, so that one accepted blob cannot affect the next check.
        KestrelboxProcessor p;
        p.pads[0].name = "Untouched";
        restore (p, c.blob);
        EXPECT_EQ (p.numPads.load(), 12) << c.what;
        EXPECT_EQ (p.pads[0].name, "Untouched") << c.what;
    }

    // A length field beyond the blob reads what is there, as the framework does.
    KestrelboxProcessor p;
    restore (p, wrongLength);
    EXPECT_EQ (p.numPads.load(), 2);
}

TEST_F (State, AbsurdNumbersAreHandledSoundly)
{
    KestrelboxProcessor p;
    // Numbers that do not end up finite as a float count as missing and take the state's default,
    // which is why attack gives 0.001 rather than 0. Finite ones are kept, even a negative
    // release.
    restore (p, blobOf ("<KestrelboxState numPads=\"12\"><Pad index=\"0\" volume=\"nan\" pan=\"inf\" pitch=\"1e300\""
                        " attack=\"-inf\" decay=\"abc\" sustain=\"1e-300\" release=\"-5\" midiNote=\"99999999999\"/></KestrelboxState>"));
    const auto& pad = p.pads[0];
    EXPECT_EQ (pad.volume.load(), 1.0f);     // NaN: treated as missing
    EXPECT_EQ (pad.pan.load(), 0.0f);        // infinity: treated as missing
    EXPECT_EQ (pad.pitch.load(), 0.0f);      // 1e300 overflows a float: infinity
    EXPECT_FLOAT_EQ (pad.attack.load(), 0.001f);
    EXPECT_EQ (pad.decay.load(), 0.0f);      // text without digits reads as 0, as the framework gives it
    EXPECT_EQ (pad.release.load(), -5.0f);   // no range checks on restored values

    // Whatever was restored, rendering stays finite.
    TestAudio::ScratchFolder scratch2;
    p.loadSampleIntoPad (0, TestAudio::writeWav (scratch2.file ("a.wav"), TestAudio::constant (1, 2000, 0.5f)));
    // Prepared after the restore, so the odd values are in place when the pad is set up for
    // playback.
    p.prepareToPlay (44100.0, 256);
    for (int k = 0; k < 20; ++k)
    {
        // The restored note may be far outside MIDI's range, so the mask keeps the message's note
        // within 0 to 127. The note is sent in the first block alone; the other 19 let the sound
        // run on.
        auto out = TestAudio::renderBlock (p, 14, 256, k == 0 ? TestAudio::notes ({ { p.pads[0].midiNote.load() & 127, 100 } }) : juce::MidiBuffer());
        for (int c = 0; c < 14; ++c)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i)));
    }
}

TEST (XmlBounds, WhatTheParserCannotTakeIsRefused)
{
    // Counts opening tags by their text alone. Closing tags, the XML declaration and the comment's
    // own marker add nothing, but a tag inside a comment or a quoted value does: the last row
    // counts a, b, c and b.
    const struct { const char* text; int elements; } counts[] = {
        { "<a/>", 1 },
        { "<a><b><c/></b></a>", 3 },
        { "<?xml version=\"1.0\"?><a><b></b><b><c></c></b></a>", 4 },
        { "<a><!-- <b><c> --></a>", 3 },            // counted even where the parser would not look:
        { "<a x=\"<b>\" y='<c'><b/></a>", 4 },      // a bound, never an undercount
    };
    for (auto c : counts)
        EXPECT_EQ (PadBankXml::scan (c.text).elements, c.elements) << c.text;

    // 2001 elements must be refused, while the 65 of a kit with 64 pads must pass, so the limit
    // has to lie between the two.
    std::string many ("<KestrelboxKit>");
    for (int i = 0; i < 2000; ++i) many += "<Pad/>";
    many += "</KestrelboxKit>";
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
        { many, false },
        { real, true },
    };
    // The label is cut to 60 characters because the refused kit's text runs to thousands.
    for (const auto& c : cases)
        EXPECT_EQ (PadBankXml::parseBounded (juce::String (c.text)) != nullptr, c.parses) << c.text.substr (0, 60);
}
