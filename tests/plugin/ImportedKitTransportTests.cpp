#include "support/SessionLoads.h"
#include "support/Sf2Writer.h"
#include "support/ProcessorBlock.h"

#include "kit/KitCollector.h"

namespace
{
    /** A Hydrogen kit: a kick with two velocity layers (their own gains, one tuned up a tone) and
        a snare in a mute group, panned. */
    juce::File writeHydrogenKit (const juce::File& folder)
    {
        TestAudio::writeWav (folder.getChildFile ("kick soft.wav"), TestAudio::sine (1, 3000, 44100.0, 110.0, 0.4f), 44100.0, 24);
        TestAudio::writeWav (folder.getChildFile ("kick hard.wav"), TestAudio::sine (1, 3000, 44100.0, 90.0, 0.8f), 44100.0, 24);
        TestAudio::writeWav (folder.getChildFile ("snare.wav"), TestAudio::sine (2, 2500, 44100.0, 400.0, 0.5f), 44100.0, 16);
        auto xml = folder.getChildFile ("drumkit.xml");
        xml.replaceWithText (R"(<drumkit_info xmlns="http://www.hydrogen-music.org/drumkit"><name>H2 Fixture</name><instrumentList>
            <instrument><id>0</id><name>Kick</name><volume>0.8</volume><midiOutNote>36</midiOutNote>
              <layer><filename>kick soft.wav</filename><min>0</min><max>0.5</max><gain>0.7</gain><pitch>0</pitch></layer>
              <layer><filename>kick hard.wav</filename><min>0.5</min><max>1</max><gain>1.3</gain><pitch>2</pitch></layer>
            </instrument>
            <instrument><id>1</id><name>Snare</name><pan_L>1</pan_L><pan_R>0.5</pan_R><muteGroup>3</muteGroup>
              <midiOutNote>38</midiOutNote><filename>snare.wav</filename></instrument>
            </instrumentList></drumkit_info>)");
        return folder;
    }

    /** An SFZ kit: a kick with two round-robin soft hits and a tuned hard hit, a choking pair of
        hats, samples in a folder named with a backslash. */
    juce::File writeSfzKit (const juce::File& folder)
    {
        const auto samples = folder.getChildFile ("samples");
        TestAudio::writeWav (samples.getChildFile ("kick_a.wav"), TestAudio::sine (1, 2000, 44100.0, 100.0, 0.5f), 44100.0, 24);
        TestAudio::writeWav (samples.getChildFile ("kick_b.wav"), TestAudio::sine (1, 2000, 44100.0, 120.0, 0.5f), 44100.0, 24);
        TestAudio::writeWav (samples.getChildFile ("kick_hard.wav"), TestAudio::sine (1, 2500, 44100.0, 80.0, 0.9f), 44100.0, 24);
        TestAudio::writeWav (samples.getChildFile ("hat.wav"), TestAudio::sine (2, 1500, 44100.0, 3000.0, 0.3f), 44100.0, 24);
        auto sfz = folder.getChildFile ("kit.sfz");
        sfz.replaceWithText ("// a small kit\n"
                             "<control> default_path=samples\\\n"
                             "<group> key=36 lovel=1 hivel=63 seq_length=2\n"
                             "<region> sample=kick_a.wav seq_position=1\n"
                             "<region> sample=kick_b.wav seq_position=2\n"
                             "<group> key=36 lovel=64 hivel=127\n"
                             "<region> sample=kick_hard.wav volume=-6 tune=30\n"
                             "<group> group=1 off_by=1\n"
                             "<region> key=42 sample=hat.wav pan=-40\n"
                             "<region> key=46 sample=hat.wav pitch_keycenter=44\n");
        return sfz;
    }

    juce::File writeSf2Kit (const juce::File& file)
    {
        const auto data = Sf2Writer::drumKit (true).build();
        file.getParentDirectory().createDirectory();
        file.replaceWithData (data.getData(), data.getSize());
        return file;
    }

    /** Every pad's note at a soft, a middle and a hard velocity, each twice (round robins), one
        hit every 3000 frames at 44.1 kHz; the Main pair, limiter on as a new instrument has it. */
    juce::AudioBuffer<float> play (KestrelboxProcessor& p)
    {
        std::vector<std::pair<int, int>> hits;   // note, velocity
        for (int i = 0; i < p.getNumPads(); ++i)
            for (int velocity : { 20, 70, 127 })
                for (int twice = 0; twice < 2; ++twice)
                    hits.push_back ({ (int) p.pads[(size_t) i].get (Settings::midiNote), velocity });
        // The hats choke each other: one straight after the other.
        hits.push_back ({ 42, 100 });
        hits.push_back ({ 46, 100 });

        constexpr int spacing = 3000, block = 500;
        p.prepareToPlay (44100.0, block);
        const int total = (int) hits.size() * spacing + 4000;
        juce::AudioBuffer<float> out (2, total);
        juce::AudioBuffer<float> buffer (2 * KestrelboxProcessor::numOutputBuses, block);
        for (int start = 0; start < total; start += block)
        {
            juce::MidiBuffer midi;
            const int n = juce::jmin (block, total - start);
            for (size_t h = 0; h < hits.size(); ++h)
            {
                const int at = (int) h * spacing - (h + 1 == hits.size() ? spacing - 300 : 0);
                if (at >= start && at < start + n)
                    midi.addEvent (juce::MidiMessage::noteOn (10, hits[h].first, (juce::uint8) hits[h].second), at - start);
            }
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            buffer.clear();
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, buffer, c, 0, n);
        }
        return out;
    }

    void expectSameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, const char* what)
    {
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples()) << what;
        float worst = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = juce::jmax (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        EXPECT_LT (worst, 1.0e-6f) << what;
        EXPECT_GT (b.getMagnitude (0, 0, b.getNumSamples()), 0.05f) << what << ": silent";
    }

    juce::MemoryBlock stateOf (KestrelboxProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    struct Kit
    {
        const char* format;
        juce::File source;       // what is loaded
        juce::File kitOnly;      // the file that only lists the kit, not its sounds (deleted once saved)
        int pads, layers, files; // what the load reports
    };

    std::vector<Kit> writeKits (const TestAudio::ScratchFolder& scratch)
    {
        const auto h2 = writeHydrogenKit (scratch.file ("h2"));
        const auto sfz = writeSfzKit (scratch.file ("sfz"));
        const auto sf2 = writeSf2Kit (scratch.file ("sf2/kit.sf2"));
        // A SoundFont is its own samples' container: its samples stay referenced inside it.
        return { { "Hydrogen", h2, h2.getChildFile ("drumkit.xml"), 2, 3, 3 }, { "SFZ", sfz, sfz, 3, 4, 4 },
                 { "SoundFont", sf2, {}, 5, 6, 4 } };   // the three hats share one sample
    }
}

// One kit of each format, imported, saved as a kit file, the original kit file then deleted:
// the saved kit, a host state of the import and a host state of the saved kit all play what the
// import played. (A SoundFont's samples live in the .sf2, so that file stays: the kit and its
// samples are one file.)
TEST (ImportedKits, SavedKitsAndHostStatesPlayTheSameWithoutTheOriginalKitFile)
{
    TestAudio::ScratchFolder scratch;
    for (const auto& kit : writeKits (scratch))
    {
        SCOPED_TRACE (kit.format);
        KestrelboxProcessor imported;
        const auto report = SessionLoads::loadKit (imported.session(), kit.source);
        ASSERT_FALSE (report.failed) << report.failure;
        ASSERT_TRUE (report.missing.isEmpty() && report.refused.isEmpty()) << report.summary();
        EXPECT_EQ (report.padsLoaded, kit.pads);
        EXPECT_EQ (report.layersLoaded, kit.layers);
        EXPECT_EQ (report.filesLoaded, kit.files);
        const auto reference = play (imported);

        const auto saved = scratch.file (juce::String ("saved/") + kit.format + ".drumkit");
        ASSERT_TRUE (imported.session().save (saved)) << imported.session().report().failure;
        const auto importState = stateOf (imported);
        if (kit.kitOnly != juce::File())
        {
            ASSERT_TRUE (kit.kitOnly.deleteFile());
        }

        KestrelboxProcessor fromKit;
        const auto reloaded = SessionLoads::loadKit (fromKit.session(), saved);
        ASSERT_FALSE (reloaded.failed) << reloaded.failure;
        EXPECT_TRUE (reloaded.missing.isEmpty()) << reloaded.missing.joinIntoString ("\n");
        expectSameAudio (reference, play (fromKit), "the saved kit");

        KestrelboxProcessor fromImportState;
        const auto state = importState;
        fromImportState.setStateInformation (state.getData(), (int) state.getSize());
        expectSameAudio (reference, play (fromImportState), "the host state of the import");

        KestrelboxProcessor fromKitState;
        const auto kitState = stateOf (fromKit);
        fromKitState.setStateInformation (kitState.getData(), (int) kitState.getSize());
        expectSameAudio (reference, play (fromKitState), "the host state of the saved kit");
    }
}

// "Save kit with samples": the folder holds the kit file and every sample, named relative to
// it; moved elsewhere with the originals gone (the .sf2 too: its zones were written out as WAV
// files), it plays what the imported kit played.
TEST (ImportedKits, CollectedFolderMovedElsewherePlaysTheSame)
{
    TestAudio::ScratchFolder scratch;
    for (const auto& kit : writeKits (scratch))
    {
        SCOPED_TRACE (kit.format);
        KestrelboxProcessor imported;
        ASSERT_FALSE (SessionLoads::loadKit (imported.session(), kit.source).failed);
        const auto reference = play (imported);

        const auto folder = scratch.file (juce::String ("collected/") + kit.format);
        const auto report = imported.session().collect (folder);
        ASSERT_FALSE (report.failed) << report.failure;
        EXPECT_TRUE (report.missing.isEmpty() && report.refused.isEmpty()) << report.refused.joinIntoString ("\n");
        EXPECT_GT (report.filesLoaded, 0);

        // Nothing of the original is left, and the folder goes somewhere else.
        kit.source.isDirectory() ? kit.source.deleteRecursively() : kit.source.deleteFile();
        const auto moved = scratch.file (juce::String ("elsewhere/deeper/") + kit.format);
        moved.getParentDirectory().createDirectory();
        ASSERT_TRUE (folder.moveFileTo (moved));

        const auto kits = moved.findChildFiles (juce::File::findFiles, false, "*.drumkit");
        ASSERT_EQ (kits.size(), 1);
        const auto text = kits[0].loadFileAsString();
        EXPECT_FALSE (text.contains (scratch.root.getFullPathName())) << "paths must be relative to the kit";
        const auto samples = moved.getChildFile ("samples").findChildFiles (juce::File::findFiles, false);
        EXPECT_EQ (samples.size(), report.filesLoaded);

        KestrelboxProcessor collected;
        const auto loaded = SessionLoads::loadKit (collected.session(), kits[0]);
        ASSERT_FALSE (loaded.failed) << loaded.failure;
        EXPECT_TRUE (loaded.missing.isEmpty()) << loaded.missing.joinIntoString ("\n");
        EXPECT_EQ (loaded.filesLoaded, report.filesLoaded);
        expectSameAudio (reference, play (collected), "the collected kit");
    }
}

// What cannot be collected is named, and the rest of the kit is still written.
TEST (ImportedKits, CollectingNamesWhatIsMissing)
{
    TestAudio::ScratchFolder scratch;
    const auto h2 = writeHydrogenKit (scratch.file ("h2"));
    BankDescription bank;
    KestrelboxProcessor p;
    ASSERT_FALSE (SessionLoads::loadKit (p.session(), h2).failed);
    bank = p.session().describe();
    ASSERT_TRUE (h2.getChildFile ("snare.wav").deleteFile());

    juce::File kitFile;
    const auto report = KitCollector::collect (bank, scratch.file ("out"), kitFile);
    ASSERT_FALSE (report.failed) << report.failure;
    ASSERT_EQ (report.missing.size(), 1);
    EXPECT_TRUE (report.missing[0].endsWith ("snare.wav"));
    EXPECT_EQ (report.filesLoaded, 2);
    EXPECT_TRUE (kitFile.existsAsFile());

    // A folder that cannot be made fails the whole collection, with the reason.
    scratch.file ("blocked").replaceWithText ("a file, not a folder");
    const auto blocked = KitCollector::collect (bank, scratch.file ("blocked"), kitFile);
    EXPECT_TRUE (blocked.failed);
    EXPECT_TRUE (blocked.failure.isNotEmpty());
}
