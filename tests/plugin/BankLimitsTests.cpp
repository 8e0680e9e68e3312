// Whatever loads can be saved and read back: kit files and host states of every shape up to the
// caps read back whole, what goes beyond a cap is left out and reported, and a document or state
// that cannot be read is refused with its reason while the bank stays as it was.
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"
#include "support/CapturedStderr.h"

#include "model/BankLimits.h"
#include "kit/formats/DrumkitImporter.h"
#include "kit/KitFiles.h"
#include "kit/PadBankXml.h"
#include "kit/PluginState.h"
#include "kit/formats/SfzImporter.h"

#include <cstdio>
#include <unistd.h>

namespace
{
    /** Every setting of a pad away from its default, in its kind (whole numbers and toggles as
        the files write them), different from pad to pad. */
    float settingFor (int pad, int s)
    {
        // The fraction runs over tenths from 0.0 to 0.9, so a value lies between the minimum and
        // nine tenths of the range. Pad 1, setting 2 gives (7 + 6) % 10 = 3, hence 0.3 of the way
        // up. The next pad's fraction differs by 0.7, wrapping at 1.0.
        const auto& spec = Settings::pad (s);
        const float fraction = (float) ((pad * 7 + s * 3) % 10) / 10.0f;
        const float value = Settings::clamp (spec, spec.minimum + fraction * (spec.maximum - spec.minimum));
        // expectWhole compares settings with exact equality, so a kind stored as a whole number
        // has to be whole before it is written.
        return spec.kind == Settings::Kind::real ? value : (float) juce::roundToInt (value);
    }

    /** pads x layers x variations, every third sample a stretch of a larger file. */
    BankDescription shapedBank (int pads, int layers, int variations, const juce::File& folder, bool withGlobals)
    {
        BankDescription bank;
        bank.name = "Shape " + juce::String (pads) + "x" + juce::String (layers) + "x" + juce::String (variations);
        bank.numPads = pads;
        bank.hasGlobals = withGlobals;
        // The globals are filled in whether or not hasGlobals is set; expectWhole looks at them
        // only when it is.
        for (int g = 0; g < Settings::numGlobalSettings; ++g)
            bank.globals[(size_t) g] = Settings::global (g).defaultValue;
        for (int i = 0; i < pads; ++i)
        {
            auto pad = PadDescription::defaults (i);
            pad.name = "Drum " + juce::String (i + 1);
            // The top byte keeps the colour opaque. The largest pad used here, 63, gives 63 *
            // 0x030507 = 0xbe3cb9, which still fits in the lower 24 bits, so the OR leaves the
            // alpha alone.
            pad.colour = 0xff000000u | (juce::uint32) (i * 0x030507);
            for (int s = 0; s < Settings::numPadSettings; ++s)
                pad.settings[(size_t) s] = settingFor (i, s);
            for (int l = 0; l < layers; ++l)
            {
                LayerDescription layer;
                // The layers split the velocity range evenly and touch at their edges: of four
                // layers, layer 1 covers 0.25 to 0.5. With 127 layers the edges have no exact
                // float, so the round trip also tests how precisely numbers are written.
                layer.velocityLow = (float) l / (float) layers;
                layer.velocityHigh = (float) (l + 1) / (float) layers;
                // Gain cycles through 0.25 to 1.125 in eighths and tuning through -2 to 2 in
                // halves. The cycles have lengths 8 and 9, so neighbouring layers differ in both
                // and swapped layers would show.
                layer.gain = 0.25f + 0.125f * (float) (l % 8);
                layer.tuning = -2.0f + 0.5f * (float) (l % 9);
                for (int v = 0; v < variations; ++v)
                {
                    // The path spells out pad, layer and variation, so each reference in a bank is
                    // unique and a misplaced one is caught. No audio is written at these paths:
                    // the round trip concerns references only.
                    SampleRef ref { folder.getChildFile ("p" + juce::String (i) + "/l" + juce::String (l) + "/v" + juce::String (v) + ".wav") };
                    // Variations 2, 5, 8 and so on are stretches: variation 2 starts at 9600 and
                    // runs for 4800. The others keep the default offset and length, so both forms
                    // of reference are written, except in shapes with fewer than three variations.
                    if (v % 3 == 2)
                    {
                        ref.offset = (juce::int64) v * 4800;
                        ref.length = 4800;
                    }
                    layer.samples.push_back (ref);
                }
                pad.layers.push_back (std::move (layer));
            }
            bank.pads.push_back (std::move (pad));
        }
        return bank;
    }

    int countSamples (const BankDescription& bank)
    {
        // Counts references rather than distinct files: a file listed twice counts twice.
        int n = 0;
        for (const auto& pad : bank.pads)
            for (const auto& layer : pad.layers)
                n += (int) layer.samples.size();
        return n;
    }

    /** Every pad, layer, sample and setting of `expected` in `actual`, equal. */
    void expectWhole (const BankDescription& expected, const BankDescription& actual, const juce::String& what)
    {
        // The ASSERT checks below return from this function only, so the calling test goes on;
        // this trace tells which document a failure belongs to.
        SCOPED_TRACE (what.toStdString());
        EXPECT_EQ (actual.numPads, expected.numPads);
        EXPECT_EQ (actual.name, expected.name);
        EXPECT_TRUE (actual.report.dropped.isEmpty()) << actual.report.dropped.joinIntoString ("; ");
        // The loop below visits only the expected pads. This total also catches samples that turn
        // up on a pad nobody expected.
        EXPECT_EQ (countSamples (actual), countSamples (expected));
        for (const auto& e : expected.pads)
        {
            // Pads are matched by index, not by position, so the reader may hold them in another
            // order or hold additional empty ones.
            const auto found = std::find_if (actual.pads.begin(), actual.pads.end(), [&e] (const PadDescription& a) { return a.index == e.index; });
            ASSERT_NE (found, actual.pads.end()) << "pad " << e.index;
            const auto& a = *found;
            EXPECT_EQ (a.name, e.name);
            EXPECT_EQ (a.colour, e.colour);
            for (int s = 0; s < Settings::numPadSettings; ++s)
                ASSERT_EQ (a.settings[(size_t) s], e.settings[(size_t) s]) << "pad " << e.index << " " << Settings::pad (s).id;
            // The sizes must agree before the loop, which uses the expected count to index both
            // vectors.
            ASSERT_EQ (a.layers.size(), e.layers.size()) << "pad " << e.index;
            for (size_t l = 0; l < e.layers.size(); ++l)
            {
                const auto& la = a.layers[l];
                const auto& le = e.layers[l];
                ASSERT_EQ (la.velocityLow, le.velocityLow);
                ASSERT_EQ (la.velocityHigh, le.velocityHigh);
                ASSERT_EQ (la.gain, le.gain);
                ASSERT_EQ (la.tuning, le.tuning);
                ASSERT_TRUE (la.samples == le.samples) << "pad " << e.index << " layer " << l;
            }
        }
        if (expected.hasGlobals)
        {
            for (int g = 0; g < Settings::numGlobalSettings; ++g)
                EXPECT_EQ (actual.globals[(size_t) g], expected.globals[(size_t) g]) << Settings::global (g).id;
        }
    }

    BankDescription readKitFile (const juce::File& file, bool expectOk = true)
    {
        BankDescription bank;
        // An ASSERT cannot be used in a function that returns a value, so after a failed read the
        // caller still gets the bank, with whatever the reader put in it.
        EXPECT_EQ (drumkitImporter().read (file, {}, bank), expectOk) << bank.report.failure;
        return bank;
    }

    juce::MemoryBlock stateBlob (const juce::String& text)
    {
        // Builds a state by hand, so that a test can give the reader text which the writer would
        // not produce: two 32-bit words, then the text and a closing zero byte.
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        // The stored length includes the closing zero, which getNumBytesAsUTF8 leaves out. A text
        // of 20 bytes is stored as length 21 and makes a blob of 4 + 4 + 21 = 29 bytes.
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        return blob;
    }

}

TEST (BankLimits, EveryShapeUpToTheCapsReadsBackWholeFromKitAndState)
{
    TestAudio::ScratchFolder scratch;
    // The caps are tried one at a time and then together: 1 x 127 x 256 is 32,512 references on a
    // single pad. The last shape also has to stay within the size limit on the XML, which its
    // short paths allow.
    const struct { int pads, layers, variations; } shapes[] = {
        { 1, 1, 1 },
        { 12, 8, 5 },
        { 24, 8, 5 },                                // the kit that used to come back empty
        { 64, 1, 1 },
        { 64, BankLimits::maxLayersPerPad, 1 },
        { 12, 1, BankLimits::maxVariationsPerLayer },
        { 1, BankLimits::maxLayersPerPad, BankLimits::maxVariationsPerLayer },
        { 64, 4, BankLimits::maxVariationsPerLayer }, // 65,536 sample references
    };
    for (const auto& shape : shapes)
    {
        const auto label = juce::String (shape.pads) + " pads x " + juce::String (shape.layers) + " layers x " + juce::String (shape.variations);

        // The kit bank is built without globals and the state bank below with them, so expectWhole
        // compares globals for the state alone.
        const auto kit = shapedBank (shape.pads, shape.layers, shape.variations, scratch.file ("samples"), false);
        const auto file = scratch.file ("kits/" + juce::String (shape.pads) + "-" + juce::String (shape.layers) + "-" + juce::String (shape.variations) + ".drumkit");
        const auto written = KitFiles::write (kit, file);
        ASSERT_FALSE (written.failed) << label << ": " << written.failure;
        expectWhole (kit, readKitFile (file), "kit file, " + label);

        const auto state = shapedBank (shape.pads, shape.layers, shape.variations, scratch.file ("samples"), true);
        juce::MemoryBlock blob;
        // An empty string from write means the state will read back whole; otherwise it is the
        // reason why not.
        EXPECT_EQ (PluginState::write (state, blob), juce::String()) << label;
        BankDescription restored;
        juce::String whyNot;
        ASSERT_TRUE (PluginState::read (blob.getData(), (int) blob.getSize(), restored, &whyNot)) << label << ": " << whyNot;
        expectWhole (state, restored, "state, " + label);
    }
}

TEST (BankLimits, WhatGoesBeyondACapIsLeftOutAndReported)
{
    // Built as std::string: appending to a juce::String copies it each time.
    const auto pads = [] (int from, int to, const std::string& inside = {})
    {
        // Writes pads from `from` up to but not including `to`. The index in the file counts from
        // 0 while reports count from 1, so pads (64, 65) writes one pad with index 64, which is
        // reported as pad 65.
        std::string text;
        for (int i = from; i < to; ++i)
            text += "<Pad index=\"" + std::to_string (i) + "\">" + inside + "</Pad>";
        return juce::String (text);
    };
    const auto layers = [] (int count, int variations)
    {
        std::string text;
        for (int l = 0; l < count; ++l)
        {
            // Every layer covers the full velocity range, so the layers overlap completely and the
            // reader has to keep them apart all the same.
            text += "<Layer velocityLow=\"0\" velocityHigh=\"1\">";
            for (int v = 0; v < variations; ++v)
                text += "<Sample path=\"/k/" + std::to_string (l) + "-" + std::to_string (v) + ".wav\"/>";
            text += "</Layer>";
        }
        return text;
    };

    // What is left out is the excess over the cap: 80 - 64 = 16 pads, 128 - 127 = 1 layer, 257 -
    // 256 = 1 variation, 1000 - 256 = 744 variations. pads (-3, -1) writes the indices -3 and -2,
    // hence two pads.
    const struct
    {
        const char* what;
        // It begins with a space and contains the '>' that ends the root's opening tag, because it
        // is pasted straight after the root's name.
        juce::String body;     // the root's attributes and content
        int numPads, layersOfPad0, variationsOfLayer0;
        const char* reported;
    } cases[] = {
        { "80 pads in use", " numPads=\"80\">" + pads (0, 80), 64, 0, 0, "16 pads beyond the first 64" },
        { "a pad numbered 65", " numPads=\"12\">" + pads (64, 65), 12, 0, 0, "pad 65 left out" },
        { "pads numbered below 1", " numPads=\"12\">" + pads (-3, -1), 12, 0, 0, "2 pads" },
        { "128 layers", " numPads=\"1\">" + pads (0, 1, layers (128, 1)), 1, 127, 1, "1 layer beyond 127" },
        { "257 variations", " numPads=\"1\">" + pads (0, 1, layers (1, 257)), 1, 1, 256, "1 variation beyond 256" },
        { "1,000 variations in each of 130 layers", " numPads=\"1\">" + pads (0, 1, layers (130, 1000)), 1, 127, 256, "744 variations beyond 256" },
    };

    TestAudio::ScratchFolder scratch;
    for (const auto& c : cases)
    {
        // The same body is read under either root and has to give the same bank and the same
        // report, so kit files and host states cannot drift apart in how they apply the caps.
        for (const bool state : { false, true })
        {
            const auto label = juce::String (c.what) + (state ? ", state" : ", kit file");
            const auto root = state ? juce::String ("KestrelboxState") : juce::String ("KestrelboxKit");
            const auto text = "<" + root + c.body + "</" + root + ">";

            BankDescription bank;
            if (state)
            {
                const auto blob = stateBlob (text);
                juce::String whyNot;
                ASSERT_TRUE (PluginState::read (blob.getData(), (int) blob.getSize(), bank, &whyNot)) << label << ": " << whyNot;
            }
            else
            {
                const auto file = scratch.file ("over.drumkit");
                ASSERT_TRUE (file.replaceWithText (text));
                bank = readKitFile (file);
            }

            EXPECT_EQ (bank.numPads, c.numPads) << label;
            // Some of these documents hold no pad 0 at all, such as the one with only pad 65. The
            // bank read must still have that pad, with no layers.
            const auto pad0 = std::find_if (bank.pads.begin(), bank.pads.end(), [] (const PadDescription& p) { return p.index == 0; });
            ASSERT_NE (pad0, bank.pads.end()) << label;
            EXPECT_EQ ((int) pad0->layers.size(), c.layersOfPad0) << label;
            // Calling front() on an empty vector is undefined, so the variations are looked at
            // only where a layer is expected.
            if (c.layersOfPad0 > 0)
            {
                EXPECT_EQ ((int) pad0->layers.front().samples.size(), c.variationsOfLayer0) << label;
            }
            // The counts above cover pad 0 and its first layer only; this holds every other pad
            // and layer to the caps as well.
            for (const auto& pad : bank.pads)
            {
                EXPECT_LE ((int) pad.layers.size(), BankLimits::maxLayersPerPad) << label;
                for (const auto& layer : pad.layers)
                    EXPECT_LE ((int) layer.samples.size(), BankLimits::maxVariationsPerLayer) << label;
            }
            // Only a part of the text is looked for, since one document can lose several things:
            // the last case drops 3 layers as well as the variations.
            EXPECT_TRUE (bank.report.dropped.joinIntoString ("\n").contains (c.reported)) << label << ": " << bank.report.dropped.joinIntoString ("; ");
            EXPECT_TRUE (bank.report.summary().contains ("left out")) << label << ": " << bank.report.summary();
        }
    }
}

TEST (BankLimits, DeepOrHugeDocumentsAreRefusedWithTheirReason)
{
    const auto kitNested = [] (int levels)
    {
        // Root, pad, layer, sample, then elements the reader ignores, down to `levels`.
        juce::String open = "<KestrelboxKit numPads=\"1\"><Pad index=\"0\"><Layer><Sample path=\"a.wav\">", close = "</Sample></Layer></Pad></KestrelboxKit>";
        // Four levels are there already, so the loop starts at 4: kitNested (9) adds five elements
        // and kitNested (8) adds four, one document on each side of the limit.
        for (int i = 4; i < levels; ++i)
        {
            open << "<x>";
            close = "</x>" + close;
        }
        return open + close;
    };
    // 1,114,112 copies of 16 characters make 17 MiB. They sit in a comment directly under the
    // root, so the nesting is one level deep and only the size can be the reason for refusal.
    juce::String huge = "<KestrelboxKit numPads=\"1\"><!-- ";
    huge << juce::String::repeatedString ("0123456789abcdef", 17 * 1024 * 1024 / 16) << " --></KestrelboxKit>";

    // A null reason marks the document that must be accepted.
    const struct { const char* what; juce::String text; const char* reason; } cases[] = {
        { "8 levels", kitNested (8), nullptr },
        { "9 levels", kitNested (9), "deeper than 8 levels" },
        { "200 levels", kitNested (200), "deeper than 8 levels" },
        { "17 MiB", huge, "16 MiB" },
    };

    TestAudio::ScratchFolder scratch;
    for (const auto& c : cases)
    {
        juce::String whyNot;
        const auto xml = PadBankXml::parseBounded (c.text, &whyNot);
        EXPECT_EQ (xml != nullptr, c.reason == nullptr) << c.what;
        if (c.reason != nullptr)
        {
            EXPECT_TRUE (whyNot.contains (c.reason)) << c.what << ": " << whyNot;
        }

        // As a kit the program opens: refused, the pads as they were, the reason on the report.
        const auto file = scratch.file (juce::String (c.what).replaceCharacter (' ', '-') + ".drumkit");
        ASSERT_TRUE (file.replaceWithText (c.text));
        KestrelboxProcessor p;
        // The new name marks the bank: if a refused load replaced or reset the pads, it would be
        // gone.
        p.session().rename (0, "Kept");
        // No a.wav exists in the scratch folder, so the accepted document also shows that a sample
        // which cannot be found does not make the whole load fail.
        const auto report = SessionLoads::loadKit (p.session(), file);
        EXPECT_EQ (report.failed, c.reason != nullptr) << c.what << ": " << report.summary();
        if (c.reason != nullptr)
        {
            EXPECT_EQ (p.session().padInfo (0).name, "Kept") << c.what;
            EXPECT_TRUE (p.session().report().summary().contains ("Could not load")) << c.what << ": " << p.session().report().summary();
            // A kit file that is too big may be refused for its size as a file, in other words
            // than the parser's, so either wording is accepted.
            EXPECT_TRUE (report.failure.contains (c.reason) || report.failure.contains ("larger than")) << c.what << ": " << report.failure;
        }
    }
}

TEST (BankLimits, ARefusedRestoreLeavesTheBankAndSaysSoOnceInTheWindowAndTheHostLog)
{
    TestAudio::ScratchFolder scratch;
    const auto wav = TestAudio::writeWav (scratch.file ("kick.wav"), TestAudio::constant (1, 64, 0.5f));

    // The root and eight nested elements make nine levels, one more than allowed.
    juce::String deep = "<KestrelboxState numPads=\"3\">";
    for (int i = 0; i < 8; ++i) deep << "<a>";
    for (int i = 0; i < 8; ++i) deep << "</a>";
    deep << "</KestrelboxState>";

    const auto withLength = [] (juce::uint32 length)
    {
        auto blob = stateBlob ("<KestrelboxState numPads=\"2\"/>");
        // The second word of the blob is the length. Read as a signed number, 0xfffffff0 is -16,
        // and 0x7fffffff is the largest 32-bit int, 2,147,483,647, far more than the blob holds.
        // The text itself stays valid, so only the length can cause the refusal.
        static_cast<juce::uint32*> (blob.getData())[1] = length;
        return blob;
    };
    juce::String huge = "<KestrelboxState numPads=\"2\"><!-- ";
    huge << juce::String::repeatedString ("x", 17 * 1024 * 1024) << " --></KestrelboxState>";

    const struct { const char* what; juce::MemoryBlock blob; const char* reason; } cases[] = {
        { "9 levels", stateBlob (deep), "deeper than 8 levels" },
        { "17 MiB", stateBlob (huge), "16 MiB" },
        { "negative length", withLength (0xfffffff0u), "length" },
        { "length over the cap", withLength (0x7fffffffu), "length" },
        { "a kit's root", stateBlob ("<KestrelboxKit numPads=\"2\"/>"), "not a Kestrelbox state" },
    };
    for (const auto& c : cases)
    {
        KestrelboxProcessor p;
        // The states below ask for 2 or 3 pads, so a count of 16 afterwards shows that nothing of
        // them was applied.
        p.engine.setNumPads (16);
        ASSERT_FALSE (SessionLoads::loadSample (p.session(), 0, wav).failed);
        p.session().rename (0, "Kept");
        // Taken after the sample is loaded, so that the comparison below is with a pad that really
        // has layers.
        const auto layersBefore = p.pads[0].getLayerSet();

        // Capturing starts after the setup, so the log holds only what the restore wrote.
        CapturedStderr log;
        p.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        const auto logged = log.text();

        EXPECT_EQ (p.getNumPads(), 16) << c.what;
        EXPECT_EQ (p.session().padInfo (0).name, "Kept") << c.what;
        EXPECT_EQ (p.pads[0].getLayerSet(), layersBefore) << c.what;
        EXPECT_TRUE (p.session().report().failed) << c.what;
        EXPECT_TRUE (p.session().report().failure.contains (c.reason)) << c.what << ": " << p.session().report().failure;
        EXPECT_TRUE (p.session().report().summary().startsWith ("Could not load the saved state")) << p.session().report().summary();
        // Trimming takes off the final line break, so that the count is of lines with text.
        EXPECT_EQ (juce::StringArray::fromLines (logged.trim()).size(), 1) << c.what << ": " << logged;
        EXPECT_TRUE (logged.startsWith ("Kestrelbox: ") && logged.contains (c.reason)) << c.what << ": " << logged;
    }
}

TEST (BankLimits, ARestoreThatLeavesOutLayersSaysSoOnce)
{
    TestAudio::ScratchFolder scratch;
    const auto wav = TestAudio::writeWav (scratch.file ("kick.wav"), TestAudio::constant (1, 64, 0.5f));
    juce::String text = "<KestrelboxState numPads=\"12\"><Pad index=\"0\">";
    // Each layer takes one 130th of the velocity range and points to the same real file, so the
    // cap is the one reason to lose any: 130 - 127 = 3.
    for (int l = 0; l < 130; ++l)
        text << "<Layer velocityLow=\"" << (l / 130.0) << "\" velocityHigh=\"" << ((l + 1) / 130.0) << "\"><Sample path=\""
             << wav.getFullPathName() << "\"/></Layer>";
    text << "</Pad></KestrelboxState>";
    const auto blob = stateBlob (text);

    KestrelboxProcessor p;
    CapturedStderr log;
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto logged = log.text();

    EXPECT_EQ ((int) p.session().padInfo (0).layers.size(), BankLimits::maxLayersPerPad);
    EXPECT_FALSE (p.session().report().failed);
    EXPECT_TRUE (p.session().report().summary().contains ("3 layers beyond 127")) << p.session().report().summary();
    EXPECT_EQ (juce::StringArray::fromLines (logged.trim()).size(), 1) << logged;
    EXPECT_TRUE (logged.startsWith ("Kestrelbox: ") && logged.contains ("3 layers beyond 127")) << logged;

    // A restore that loses nothing says nothing.
    juce::MemoryBlock whole;
    // The first processor now holds 127 layers, exactly the cap, so its own state must restore in
    // full and leave the log empty.
    p.getStateInformation (whole);
    KestrelboxProcessor second;
    CapturedStderr quiet;
    second.setStateInformation (whole.getData(), (int) whole.getSize());
    EXPECT_EQ (quiet.text(), juce::String());
    EXPECT_EQ ((int) second.session().padInfo (0).layers.size(), BankLimits::maxLayersPerPad);
}

TEST (BankLimits, SavingRefusesWhatWouldNotReadBackWhole)
{
    TestAudio::ScratchFolder scratch;
    // The name is 19 characters long, so 16 of them add 304 bytes to every path. With 64 x 4 x 256
    // = 65,536 references that is 19 MiB for the folders alone, over the 16 MiB limit although
    // every count is within its cap.
    const auto longFolder = scratch.file (juce::String::repeatedString ("a long folder name/", 16));

    auto tooManyLayers = shapedBank (2, 2, 1, scratch.file ("s"), false);
    // Only the second pad goes over, by one layer, so the check has to look beyond the first pad.
    tooManyLayers.pads[1].layers.resize (128, tooManyLayers.pads[1].layers.front());
    auto tooManyVariations = shapedBank (2, 1, 1, scratch.file ("s"), false);
    tooManyVariations.pads[0].layers[0].samples.resize (257, tooManyVariations.pads[0].layers[0].samples.front());
    auto padOutside = shapedBank (2, 1, 1, scratch.file ("s"), false);
    // Index 5 lies outside a kit of two pads; the report counts from 1 and calls it pad 6.
    padOutside.pads[1].index = 5;

    const struct { const char* what; BankDescription bank; const char* reason; } cases[] = {
        { "128 layers", tooManyLayers, "128 layers, more than 127" },
        { "257 variations", tooManyVariations, "257 variations, more than 256" },
        { "a pad outside the kit", padOutside, "pad 6 outside" },
        { "over 16 MiB", shapedBank (64, 4, 256, longFolder, false), "MiB of XML, more than 16" },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch.file ("refused.drumkit");
        // An earlier kit is put at the same path, to show that a refused save leaves the existing
        // file as it was.
        ASSERT_TRUE (file.replaceWithText ("the kit saved before"));
        const auto report = KitFiles::write (c.bank, file);
        EXPECT_TRUE (report.failed) << c.what;
        EXPECT_TRUE (report.failure.contains (c.reason)) << c.what << ": " << report.failure;
        EXPECT_EQ (file.loadFileAsString(), "the kit saved before") << c.what;

        // The state is written (a host needs one) and says it would not reopen whole.
        auto state = c.bank;
        state.hasGlobals = true;
        juce::MemoryBlock blob;
        const auto whyNot = PluginState::write (state, blob);
        if (juce::String (c.what) != "a pad outside the kit")   // the state has room for every pad
        {
            EXPECT_TRUE (whyNot.contains (c.reason)) << c.what << ": " << whyNot;
        }
    }
}

TEST (BankLimits, AHostSavingAStateThatWouldNotReopenWholeIsToldInItsLog)
{
    KestrelboxProcessor p;
    LayerDescription layer;
    layer.samples.push_back ({ juce::File ("/k/a.wav") });
    auto bank = p.session().describe();
    // restore takes the bank directly, without going through a document, so the processor can come
    // to hold 128 layers, and the cap first matters when the state is saved.
    bank.pads[0].layers.assign (128, layer);
    p.session().restore (bank);

    CapturedStderr log;
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    const auto logged = log.text();
    EXPECT_GT (blob.getSize(), 0u);   // the host still gets a state: everything that fits
    EXPECT_EQ (juce::StringArray::fromLines (logged.trim()).size(), 1) << logged;
    EXPECT_TRUE (logged.startsWith ("Kestrelbox: the saved state will not reopen as it is") && logged.contains ("128 layers, more than 127")) << logged;

    // 127 layers is exactly the cap, so the same bank one layer shorter is saved without a word.
    bank.pads[0].layers.resize (127);
    p.session().restore (bank);
    CapturedStderr quiet;
    p.getStateInformation (blob);
    EXPECT_EQ (quiet.text(), juce::String());
}

TEST (BankLimits, ImportersKeepToTheCapsAndSaySo)
{
    TestAudio::ScratchFolder scratch;
    TestAudio::writeWav (scratch.file ("inst/a.wav"), TestAudio::constant (1, 64, 0.5f));

    // Key 36: one layer per velocity, 128 of them; key 38: 300 round-robin variations.
    juce::String sfz;
    // lovel and hivel are equal, so each region answers to a single velocity from 0 to 127 and
    // becomes a layer of its own. That is one more than the cap.
    for (int v = 0; v < 128; ++v)
        sfz << "<region> sample=a.wav key=36 lovel=" << v << " hivel=" << v << "\n";
    // Positions in a round robin count from 1, hence the loop from 1 to 300. The regions share one
    // velocity range and so form one layer, of which 300 - 256 = 44 variations are left out.
    for (int k = 1; k <= 300; ++k)
        sfz << "<region> sample=a.wav key=38 seq_length=300 seq_position=" << k << "\n";
    const auto file = scratch.file ("inst/big.sfz");
    ASSERT_TRUE (file.replaceWithText (sfz));

    BankDescription bank;
    ASSERT_TRUE (sfzImporter().read (file, {}, bank)) << bank.report.failure;
    // The lines below index both pads, so the test stops here if the importer made another number
    // of them.
    ASSERT_EQ (bank.pads.size(), 2u);
    EXPECT_EQ ((int) bank.pads[0].layers.size(), BankLimits::maxLayersPerPad);
    ASSERT_EQ (bank.pads[1].layers.size(), 1u);
    EXPECT_EQ ((int) bank.pads[1].layers[0].samples.size(), BankLimits::maxVariationsPerLayer);
    const auto dropped = bank.report.dropped.joinIntoString ("\n");
    EXPECT_TRUE (dropped.contains ("1 layer beyond 127")) << dropped;
    EXPECT_TRUE (dropped.contains ("44 variations beyond 256")) << dropped;

    // What was imported saves as a kit and reads back whole.
    const auto saved = scratch.file ("inst/big.drumkit");
    bank.name = "Big kit";
    ASSERT_FALSE (KitFiles::write (bank, saved).failed);
    bank.report = {};
    // The importer has already cut the bank to the caps, so reading the saved kit must report
    // nothing left out.
    expectWhole (bank, readKitFile (saved), "imported and saved");
}

namespace
{
    int treeDepth (const juce::XmlElement& e)
    {
        // An element without child elements has depth 1, so <r><a>text</a></r> has depth 2, which
        // is how the scan counts too.
        int deepest = 0;
        for (auto* child : e.getChildIterator())
            if (! child->isTextElement())   // text is held as elements too, but nothing recurses for it
                deepest = juce::jmax (deepest, treeDepth (*child));
        return 1 + deepest;
    }
}

// The depth the scan finds is the depth JUCE's parser recurses to, which it reaches before it
// notices anything wrong: closing tags it skips (in comments, CDATA, values) do not count.
TEST (BankLimits, TheNestingScanCountsWhatTheParserRecursesInto)
{
    const auto repeated = [] (const char* piece, int times) { return juce::String::repeatedString (piece, times); };
    // `regular` says whether the scan could follow the document to its end; the depth is what it
    // had found by then. In the third case the 12 closing tags are inside comments, so 12 elements
    // stay open under the root: depth 13, and not regular.
    const struct { juce::String text; bool regular; int depth; } cases[] = {
        { "<r/>", true, 1 },
        { "<?xml version=\"1.0\"?>\n<r a=\"x\" b='y'>\n  <p><l><s path=\"a&amp;b&#x3c;.wav\"/></l></p>\n</r>", true, 4 },
        { "<r>" + repeated ("<a><!-- </a> -->", 12) + "</r>", false, 13 },
        { "<r>" + repeated ("<a><![CDATA[</a>]]>", 12) + "</r>", false, 13 },
        { "<r>" + repeated ("<a x=\"/>\">", 12) + repeated ("</a>", 12) + "</r>", true, 13 },
        { "<r>" + repeated ("<a x='</a>'>", 12) + "</r>", false, 2 },     // '<' in a value: not followed
        { "<r>" + repeated ("<a>&unknown;</a>", 3) + "</r>", false, 2 },
        { "<r><a></b></r>", true, 2 },                                      // any closing tag closes, as in the parser
        { "<r><a></r>", false, 2 },
        { "text <r/>", true, 1 },
        { "", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto found = PadBankXml::scan (c.text);
        EXPECT_EQ (found.regular, c.regular) << c.text;
        EXPECT_EQ (found.depth, c.depth) << c.text;
    }
}

// Documents put together at random from the pieces that read differently to a parser than to a
// naive scan: wherever the scan calls a document regular and JUCE parses it, the elements it
// made nest no deeper than the scan said, so the depth cap holds for whatever the parser takes.
TEST (BankLimits, TheNestingScanNeverUndercountsWhatTheParserBuilds)
{
    const char* const pieces[] = {
        "<a>", "<b x=\"1\">", "</a>", "</b>", "<c/>", "<d y='2'/>", "<!-- ", " -->", "<![CDATA[", "]]>",
        "&amp;", "&#60;", "&x;", "\"", "'", ">", "/>", "<", "text", " ", "<?p?>", "<e z=\"", "=", "&",
    };
    // The seed is fixed, so every run tries the same documents and a failure can be repeated.
    juce::Random random (20261225);
    int regularAndParsed = 0;
    for (int n = 0; n < 20000; ++n)
    {
        std::string text ("<r>");
        // Between 1 and 24 pieces go inside the root, in any order, so most tags have no partner
        // and many documents are rejected by the scan, the parser or both.
        const int count = 1 + random.nextInt (24);
        for (int k = 0; k < count; ++k)
            text += pieces[random.nextInt ((int) std::size (pieces))];
        text += "</r>";

        const juce::String document (text);
        const auto found = PadBankXml::scan (document);
        // The depth is held to the parser's only for regular documents with no processing
        // instruction inside an element; the rest say nothing about the property and are passed
        // over.
        if (! found.regular || found.hasInstructionInElement)
            continue;
        if (auto xml = juce::XmlDocument::parse (document))
        {
            ++regularAndParsed;
            // The scan may count too many levels but not too few: a depth below the real one would
            // let a document nested beyond the cap reach the parser.
            ASSERT_LE (treeDepth (*xml), found.depth) << text;
        }
    }
    // Without this the test would also pass if the scan called hardly anything regular, as the
    // comparison above would then seldom run.
    EXPECT_GT (regularAndParsed, 1000);   // the property was tried on many documents
}
