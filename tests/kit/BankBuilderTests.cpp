// One place builds every imported bank: the caps of BankLimits are kept there with one wording
// in the report, the counts come from what was added, and the buses follow the pads' kinds.
// Then every importer, past each cap its format can reach, keeps to it and says so.
#include "support/Sf2Writer.h"
#include "support/TestAudio.h"

#include "kit/formats/BankBuilder.h"
#include "kit/formats/DrumKinds.h"
#include "kit/formats/FolderImport.h"
#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/Sf2Importer.h"
#include "kit/formats/SfzImporter.h"

#include <functional>

namespace
{
    // The paths are only named, not created, so the tables work on counts alone and need no sound
    // files. Each index gives its own name: three variations are hit0.wav to hit2.wav, and 0 gives
    // a layer with nothing in it.
    LayerDescription layerOf (int variations)
    {
        LayerDescription layer;
        for (int v = 0; v < variations; ++v)
            layer.samples.push_back ({ juce::File ("/kit/hit" + juce::String (v) + ".wav") });
        return layer;
    }

    /** A pad of `layers` layers of `variations` each, added to the builder. */
    void addPad (BankBuilder& builder, int index, const juce::String& name, int layers, int variations)
    {
        auto pad = builder.newPad (index);
        pad.name = name;
        // The layers repeat the same file names, and the builder still counts them one by one: 2
        // layers of 3 variations are expected as 6 files.
        for (int l = 0; l < layers; ++l)
            pad.layers.push_back (layerOf (variations));
        // The builder takes the pad over here, so it must be complete before this call and not be
        // used after it.
        builder.add (std::move (pad));
    }

    // One line comes back without a newline, so comparing the result with a single expected
    // sentence also shows that no second line was reported.
    juce::String joined (const juce::StringArray& lines) { return lines.joinIntoString ("\n"); }
}

// Each row drives a fresh builder through the calls an importer would make, then compares the pad
// count, the report's counts and the exact wording. Rows sit on both sides of a cap: 64 keys say
// nothing, 70 say that 6 were not loaded.
TEST (BankBuilder, EveryCapIsKeptAndSaidInOneWording)
{
    struct Case
    {
        const char* label;
        int capacity;
        std::function<void (BankBuilder&)> build;
        // numPads is the bank's stated size, pads the number really added. padsLoaded leaves out
        // pads with nothing to play: "Kick" and "Empty" make 2 pads but 1 loaded. The layer and
        // file counts follow what was added, not what stayed, so 130 layers count as 130 although
        // 3 are left out.
        int numPads, pads, padsLoaded, layersLoaded, filesLoaded;
        const char* noted;      // in report.notes, or empty for none
        const char* dropped;    // in report.dropped, or empty for none
    };
    // The capacity is itself kept between 0 and 64: 1000 offered 100 keys still leaves out 36, and
    // -5 holds no pads without a note. A row that neither takes nor holds pads keeps the bank's
    // own 12. A count of 0 left out adds no line, which is why the "regions" call leaves only the
    // note about zones.
    const Case cases[] = {
        { "64 keys offered", 64, [] (BankBuilder& b) { b.take (64, "keys"); }, 64, 0, 0, 0, 0, "", "" },
        { "70 keys offered", 64, [] (BankBuilder& b) { b.take (70, "keys"); }, 64, 0, 0, 0, 0,
          "6 keys beyond the first 64 were not loaded", "" },
        { "a capacity of 8", 8, [] (BankBuilder& b) { b.take (10, "instruments"); }, 8, 0, 0, 0, 0,
          "2 instruments beyond the first 8 were not loaded", "" },
        { "a capacity past the cap", 1000, [] (BankBuilder& b) { b.take (100, "keys"); }, 64, 0, 0, 0, 0,
          "36 keys beyond the first 64 were not loaded", "" },
        { "a negative capacity", -5, [] (BankBuilder& b) { b.holdPads (12); }, 0, 0, 0, 0, 0, "", "" },
        { "layers read until the pad is full", 64, [] (BankBuilder& b)
          {
              b.take (1, "keys");
              int taken = 0;
              // The importer passes the number of layers it has so far, and the refusal at 127 is
              // what writes the report line. The limit of 200 lies beyond the cap, so the loop
              // must end through the break.
              for (int l = 0; l < 200; ++l)
                  if (b.takesLayer ("Kick", taken))
                      ++taken;
                  else
                      break;
              // Only the 127 accepted layers are added, so add has nothing to cut and the refusal
              // stays the only line in the report.
              addPad (b, 0, "Kick", taken, 1);
          }, 1, 1, 1, 127, 127, "", "Kick: layers beyond the first 127 were not loaded" },
        { "130 layers added", 64, [] (BankBuilder& b) { b.take (1, "keys"); addPad (b, 0, "Kick", 130, 1); },
          1, 1, 1, 130, 130, "", "pad 1 (Kick): 3 layers beyond 127 left out" },
        { "300 variations added", 64, [] (BankBuilder& b) { b.take (1, "keys"); addPad (b, 0, "Snare", 1, 300); },
          1, 1, 1, 1, 300, "", "pad 1 (Snare), layer 1: 44 variations beyond 256 left out" },
        { "a pad that plays nothing", 64, [] (BankBuilder& b) { b.take (2, "instruments"); addPad (b, 0, "Kick", 2, 3); addPad (b, 1, "Empty", 0, 0); },
          2, 2, 1, 2, 6, "", "" },
        { "files counted as the importer says", 64, [] (BankBuilder& b)
          {
              b.holdPads (1);
              auto pad = b.newPad (0);
              pad.layers.push_back (layerOf (2));
              // The second argument replaces the count of samples: the layer holds 2, yet the
              // report must say 5 files.
              b.add (std::move (pad), 5);
          }, 1, 1, 1, 1, 5, "", "" },
        { "three sounds without a pad", 8, [] (BankBuilder& b) { b.holdPads (8); b.leftOut (5, { "Cowbell", "Ride bell", "thing" }); },
          8, 0, 0, 0, 0, "5 files found no free pad and were not loaded", "3 sounds beyond 8 pads left out: Cowbell, Ride bell, thing" },
        { "zones sounding together", 64, [] (BankBuilder& b) { b.leftOutSoundingTogether (2, "zones"); b.leftOutSoundingTogether (0, "regions"); },
          12, 0, 0, 0, 0, "2 zones sounding together with another on the same key and velocities were left out (a pad plays one sample per hit)", "" },
        { "one sound without a pad", 64, [] (BankBuilder& b) { b.holdPads (64); b.leftOut (1, { "Gong" }); },
          64, 0, 0, 0, 0, "1 file found no free pad and were not loaded", "1 sound beyond 64 pads left out: Gong" },
    };

    for (const auto& c : cases)
    {
        // The builder writes into this bank, so the bank is declared first and is read only after
        // finish. A new one for each row keeps counts and lines from carrying over.
        BankDescription bank;
        BankBuilder builder (bank, c.capacity);
        c.build (builder);
        // The buses are left as added because this table is about counts and wording; the next
        // test covers the choice of bus.
        builder.finish (BankBuilder::Buses::asAdded);

        EXPECT_EQ (bank.numPads, c.numPads) << c.label;
        EXPECT_EQ ((int) bank.pads.size(), c.pads) << c.label;
        EXPECT_EQ (bank.report.padsLoaded, c.padsLoaded) << c.label;
        EXPECT_EQ (bank.report.layersLoaded, c.layersLoaded) << c.label;
        EXPECT_EQ (bank.report.filesLoaded, c.filesLoaded) << c.label;
        for (const auto& pad : bank.pads)
        {
            // The report's counts cannot show that a pad was cut, as they stay at 130 layers or
            // 300 files. Only the sizes of the stored pads prove that the caps were kept.
            EXPECT_LE ((int) pad.layers.size(), BankLimits::maxLayersPerPad) << c.label;
            for (const auto& layer : pad.layers)
                EXPECT_LE ((int) layer.samples.size(), BankLimits::maxVariationsPerLayer) << c.label;
        }

        const juce::String noted (c.noted), dropped (c.dropped);
        // The list itself must be empty: a list holding one blank line would also join to an empty
        // string and pass a comparison of text.
        if (noted.isEmpty())
            EXPECT_TRUE (bank.report.notes.isEmpty()) << c.label << ": " << joined (bank.report.notes);
        else
            EXPECT_EQ (joined (bank.report.notes), noted) << c.label;
        if (dropped.isEmpty())
            EXPECT_TRUE (bank.report.dropped.isEmpty()) << c.label << ": " << joined (bank.report.dropped);
        else
            EXPECT_EQ (joined (bank.report.dropped), dropped) << c.label;
    }
}

TEST (BankBuilder, PadsTakeTheirDefaultsColoursAndBuses)
{
    // The expected buses are asked from DrumKinds, so the test keeps working when a kind moves to
    // another bus.
    const int snareBus = DrumKinds::busOf (DrumKinds::Kind::snare);
    const int kickBus = DrumKinds::busOf (DrumKinds::Kind::kick);
    const int unknownBus = DrumKinds::busOf (DrumKinds::Kind::unknown);
    // If snares and unknown sounds shared a bus, the first two rows would expect the same result
    // and could not tell the two modes apart.
    ASSERT_NE (snareBus, unknownBus);

    // A pad named for no kind, on the snare's note, and a kick named so on no drum note.
    const struct { const char* label; BankBuilder::Buses buses; int unnamedBus, kickNamedBus; } cases[] = {
        { "by name or the kit's note", BankBuilder::Buses::byNameOrKitNote, snareBus, kickBus },
        { "by name only", BankBuilder::Buses::byName, unknownBus, kickBus },
        { "as the importer set them", BankBuilder::Buses::asAdded, 5, 6 },
    };
    for (const auto& c : cases)
    {
        BankDescription bank;
        BankBuilder builder (bank);
        // take returns how many of the offered pads fit. Both must fit, since indexes 0 and 1 are
        // used below.
        ASSERT_EQ (builder.take (2, "instruments"), 2) << c.label;
        auto unnamed = builder.newPad (0);
        unnamed.name = "Thing";
        // 38 is the General MIDI acoustic snare, and "Thing" says nothing about the kind. The pad
        // therefore ends on the snare's bus when notes count, and on the unknown bus when only
        // names do.
        BankBuilder::set (unnamed, Settings::midiNote, 38);
        // Buses 5 and 6 are there to be kept by asAdded and replaced by the other two modes, so a
        // finish that ignored its argument would fail some row.
        BankBuilder::set (unnamed, Settings::outputBus, 5);
        auto kick = builder.newPad (1);
        kick.name = "Big Kick";
        BankBuilder::set (kick, Settings::midiNote, 100);
        BankBuilder::set (kick, Settings::outputBus, 6);
        // These checks must come before the pads are moved into the builder. New pads differ in
        // colour by index, and a setting that was not touched keeps its default.
        EXPECT_NE (unnamed.colour, kick.colour) << c.label;
        EXPECT_EQ (unnamed.settings[Settings::pitch], PadDescription::defaults (0).settings[Settings::pitch]) << c.label;
        builder.add (std::move (unnamed));
        builder.add (std::move (kick));
        // The buses are settled here, after both pads are in, so the result is read from the bank
        // and not from the pads set up above.
        builder.finish (c.buses);

        ASSERT_EQ (bank.pads.size(), 2u) << c.label;
        EXPECT_EQ ((int) bank.pads[0].settings[Settings::outputBus], c.unnamedBus) << c.label;
        EXPECT_EQ ((int) bank.pads[1].settings[Settings::outputBus], c.kickNamedBus) << c.label;
    }

    // MIDI velocities become the layer's normalised range, ends included.
    const auto layer = BankBuilder::layerOfVelocities (0, 127);
    EXPECT_EQ (layer.velocityLow, 0.0f);
    EXPECT_EQ (layer.velocityHigh, 1.0f);
    // A range of a single velocity is valid, and its low end is the plain quotient, about 0.504,
    // with no half step added.
    EXPECT_EQ (BankBuilder::layerOfVelocities (64, 64).velocityLow, 64.0f / 127.0f);
    // Only the range is filled in; adding the samples is left to the importer.
    EXPECT_TRUE (layer.samples.empty());

    // Values beyond a setting's range are kept inside it.
    auto pad = PadDescription::defaults (0);
    BankBuilder::set (pad, Settings::midiNote, 1.0e9);
    EXPECT_EQ (pad.settings[Settings::midiNote], Settings::pad (Settings::midiNote).maximum);
    BankBuilder::set (pad, Settings::midiNote, -1.0e9);
    EXPECT_EQ (pad.settings[Settings::midiNote], Settings::pad (Settings::midiNote).minimum);
}

TEST (BankBuilder, EveryImporterKeepsToTheCapsItCanReach)
{
    TestAudio::ScratchFolder scratch;
    // 32 frames are enough because only counts are checked, and one case writes 300 copies of this
    // sound.
    const auto sound = TestAudio::constant (1, 32, 0.5f);

    // Each call rewrites drumkit.xml, so every case needs a folder of its own. Only the first
    // instrument gets the extra layers, and its name "Kick" is what the report line is matched
    // against.
    auto hydrogenKit = [&] (const juce::String& folder, int instruments, int layersOfFirst)
    {
        TestAudio::writeWav (scratch.file (folder + "/a.wav"), sound);
        juce::String list;
        for (int i = 0; i < instruments; ++i)
        {
            list << "<instrument><id>" << i << "</id><name>" << (i == 0 ? juce::String ("Kick") : "Tone " + juce::String (i)) << "</name>";
            const int layers = i == 0 ? layersOfFirst : 1;
            // The layers share the range 0 to 1 evenly: with 130, the first ends at 1/130 and the
            // last at exactly 1. The casts to double matter, as whole-number division would turn
            // nearly every bound into 0.
            for (int l = 0; l < layers; ++l)
                list << "<layer><filename>a.wav</filename><min>" << (double) l / layers << "</min><max>" << (double) (l + 1) / layers
                     << "</max><gain>1</gain><pitch>0</pitch></layer>";
            list << "</instrument>";
        }
        const auto xml = scratch.file (folder + "/drumkit.xml");
        xml.replaceWithText ("<drumkit_info><name>Fixture</name><instrumentList>" + list + "</instrumentList></drumkit_info>");
        // The importer is handed the folder, not the XML file inside it.
        return scratch.file (folder);
    };
    auto sfz = [&] (const juce::String& name, const juce::String& regions)
    {
        TestAudio::writeWav (scratch.file ("sfz/a.wav"), sound);
        const auto file = scratch.file ("sfz/" + name + ".sfz");
        file.replaceWithText (regions);
        return file;
    };
    auto sf2 = [&] (const juce::String& name, const std::vector<Sf2Writer::ZoneSpec>& zones)
    {
        Sf2Writer w;
        std::vector<juce::int16> words (40, 1000);
        w.samples = { { "Hit", words, {}, 60, 1, 0 } };
        w.instruments = { { "Drums", zones } };
        // The parts refer to each other by index: the preset to instrument 0, and the callers'
        // zones to sample 0. Reordering the lists above would break those links.
        w.presets = { { "Kit", 0, 128, { { { { Sf2File::instrument, 0 } } } } } };
        const auto file = scratch.file ("sf2/" + name + ".sf2");
        // No sound is written into this folder first, as the other fixtures do, so it has to be
        // made here.
        file.getParentDirectory().createDirectory();
        const auto bytes = w.build();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };
    auto folderOf = [&] (const juce::String& folder, const juce::StringArray& names)
    {
        for (const auto& n : names)
            TestAudio::writeWav (scratch.file (folder + "/" + n + ".wav"), sound);
        return scratch.file (folder);
    };
    auto read = [] (const KitImporter& importer, const juce::File& file)
    {
        BankDescription bank;
        // An EXPECT is used because googletest's ASSERT macros return without a value and cannot
        // stand in a function that returns a bank. After a failure the caller still gets the bank
        // and checks it.
        EXPECT_TRUE (importer.read (file, {}, bank)) << file.getFullPathName() << ": " << bank.report.failure;
        return bank;
    };

    using R = Sf2Writer;
    struct Case
    {
        const char* label;
        // The fixture files are written only when the row runs. The functions capture this test's
        // locals by reference, so they must not outlive it.
        std::function<BankDescription()> import;
        int numPads, layersOfFirst, variationsOfFirst;
        const char* reported;   // in the notes or the dropped parts
    };
    const Case cases[] = {
        { "SFZ: 70 keys", [&]
          {
              juce::String regions;
              for (int k = 0; k < 70; ++k)
                  regions << "<region> sample=a.wav key=" << k << "\n";
              return read (sfzImporter(), sfz ("keys", regions));
          }, 64, 1, 1, "6 keys beyond the first 64 were not loaded" },
        { "SoundFont: 70 keys", [&]
          {
              // A single zone spanning keys 0 to 69 is spread over the pads, one for each key, so
              // 70 keys are offered although the file has one zone.
              return read (sf2Importer(), sf2 ("keys", { { { { Sf2File::keyRange, R::range (0, 69) }, { Sf2File::sampleID, 0 } } } }));
          }, 64, 1, 1, "6 keys beyond the first 64 were not loaded" },
        { "SoundFont: 128 velocity layers on one key", [&]
          {
              std::vector<Sf2Writer::ZoneSpec> zones;
              // One zone for each of the 128 MIDI velocities puts 128 layers on key 36, just one
              // more than a pad may hold, without any two overlapping.
              for (int v = 0; v < 128; ++v)
                  zones.push_back ({ { { Sf2File::keyRange, R::range (36, 36) }, { Sf2File::velRange, R::range (v, v) }, { Sf2File::sampleID, 0 } } });
              return read (sf2Importer(), sf2 ("layers", zones));
          }, 1, 127, 1, "1 layer beyond 127 left out" },
        { "Hydrogen: 70 instruments", [&] { return read (hydrogenImporter(), hydrogenKit ("h2/many", 70, 1)); },
          64, 1, 1, "6 instruments beyond the first 64 were not loaded" },
        { "Hydrogen: 130 layers", [&] { return read (hydrogenImporter(), hydrogenKit ("h2/deep", 2, 130)); },
          2, 127, 1, "Kick: layers beyond the first 127 were not loaded" },
        { "folder: 70 sounds", [&]
          {
              juce::StringArray names;
              // Padding to three digits makes the order by name match the order by number, so the
              // sounds left out are exactly 064 to 069, as the report must list them.
              for (int i = 0; i < 70; ++i)
                  names.add ("hit " + juce::String (i).paddedLeft ('0', 3));
              // The 12 passed here does not hold the bank down: 70 sounds still fill 64 pads.
              return FolderImport::describe (folderOf ("folder/many", names), 12);
          }, 64, 1, 1, "6 sounds beyond 64 pads left out: hit 064, hit 065, hit 066, hit 067, hit 068, hit 069" },
        { "folder: 300 round robins of one sound", [&]
          {
              juce::StringArray names;
              // The names differ only in the _rr number, so all 300 files become variations of one
              // layer, and 300 - 256 = 44 are left out.
              for (int i = 1; i <= 300; ++i)
                  names.add ("Kick_rr" + juce::String (i));
              return FolderImport::describe (folderOf ("folder/deep", names), 1);
          }, 1, 1, 256, "44 variations beyond 256 left out" },
    };

    for (const auto& c : cases)
    {
        const auto bank = c.import();
        EXPECT_EQ (bank.numPads, c.numPads) << c.label;
        EXPECT_EQ ((int) bank.pads.size(), c.numPads) << c.label;
        // The asserts here and on the layer count guard the calls to front() below, which are
        // undefined on an empty vector.
        ASSERT_FALSE (bank.pads.empty()) << c.label;
        ASSERT_EQ ((int) bank.pads.front().layers.size(), c.layersOfFirst) << c.label;
        EXPECT_EQ ((int) bank.pads.front().layers.front().samples.size(), c.variationsOfFirst) << c.label;
        // Some caps are reported in the notes and others in the dropped parts, so both are
        // searched. A match on part of the text is enough because the line may also name the pad.
        const auto said = joined (bank.report.notes) + "\n" + joined (bank.report.dropped);
        EXPECT_TRUE (said.contains (c.reported)) << c.label << ": " << said;
    }
}
