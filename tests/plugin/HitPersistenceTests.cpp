/*
 * Writes banks whose samples carry hits, streams and microphone strips, reads them back through
 * kit files, plugin states and bare XML, and compares the result field by field. One shared
 * three-microphone bank feeds the round-trip, mix and undo tests, and two comparison helpers check
 * what comes back. Further tests feed in values out of range and counts past the limits, and
 * expect them to be clamped or cut and reported. The last group runs a live engine and session,
 * where strip values travel from the kit into engine settings and from there into saves, states
 * and undo steps.
 */
#include "support/SessionLoads.h"
#include "support/TestAudio.h"

#include "kit/KitFiles.h"
#include "kit/PadBankXml.h"
#include "kit/PluginState.h"
#include "model/BankLimits.h"
#include "session/KitSession.h"

#include <gtest/gtest.h>

using TestAudio::ScratchFolder;

namespace
{
    StreamPlacement placement (int mic, bool bleed, float gain, float pan, float tuning)
    {
        StreamPlacement p;
        p.micChannel = mic;
        p.bleed = bleed;
        p.gain = gain;
        p.pan = pan;
        p.tuning = tuning;
        return p;
    }

    SampleRef channelOf (const juce::File& file, int channel, juce::int64 offset = 0, juce::int64 length = -1)
    {
        // The braces fill file, offset and length only; the channel is set by name afterwards, so
        // callers that leave it out elsewhere keep the default.
        SampleRef ref { file, offset, length };
        ref.fileChannel = channel;
        return ref;
    }

    /** A three-microphone kit: a multichannel recording read by channel, a mono file per
        microphone, a stretch, choice by power, and strips away from their defaults. */
    BankDescription bankWithHits (const ScratchFolder& scratch)
    {
        // Three channels of 200 frames: one channel per microphone, and room for two variations of
        // 100 frames laid end to end.
        const auto multi = TestAudio::writeWav (scratch.file ("kit/kick-1.wav"), TestAudio::constant (3, 200, 0.25f));
        const auto oh = TestAudio::writeWav (scratch.file ("kit/snare-oh.wav"), TestAudio::constant (1, 300, 0.5f));
        const auto room = TestAudio::writeWav (scratch.file ("kit/snare-room.wav"), TestAudio::constant (1, 300, 0.125f));

        BankDescription bank;
        bank.name = "Three mics";
        bank.numPads = 2;
        auto kick = PadDescription::defaults (0);
        LayerDescription layer;
        layer.choiceByPower = true;
        for (int v = 0; v < 2; ++v)
        {
            // Samples and hits run in parallel: hits[v] belongs to samples[v]. The sample itself
            // is the hit's first stream, so the hit holds only a placement for it, while the other
            // streams bring their own sample. Variation 1 reads frames 100 to 199 of all three
            // channels.
            layer.samples.push_back (channelOf (multi, 0, v * 100, 100));
            HitDescription hit;
            hit.first = placement (0, false, 1.0f, 0.0f, 0.0f);
            hit.others.push_back ({ channelOf (multi, 1, v * 100, 100), placement (1, true, 0.5f, 0.0f, 0.25f) });
            hit.others.push_back ({ channelOf (multi, 2, v * 100, 100), placement (2, true, 0.75f, 0.0f, -0.5f) });
            // Gives powers of 0.25 and 0.75, so the two hits differ and swapping them shows up in
            // the comparison.
            hit.power = 0.25f + 0.5f * (float) v;
            layer.hits.push_back (hit);
        }
        kick.layers.push_back (layer);

        auto snare = PadDescription::defaults (1);
        LayerDescription s;
        s.samples.push_back ({ oh });
        HitDescription hit;
        // Microphone -1 is the lowest number the reader lets through, as the out-of-range case
        // below shows, so it has to survive the round trip unchanged.
        hit.first = placement (-1, false, 0.875f, -0.5f, 1.0f);
        hit.others.push_back ({ { room }, placement (2, false, 1.5f, 0.0f, 0.0f) });
        s.hits.push_back (hit);
        snare.layers.push_back (s);
        bank.pads = { kick, snare };

        const char* names[] = { "KDrum_in", "OH_L", "Room" };
        // The strips differ from one another so that a field lost, or read from the wrong strip,
        // is noticed. Levels come out as 0, -6 and -12, buses as 0, 1 and 2, and each switch is on
        // for one strip only.
        for (int c = 0; c < 3; ++c)
        {
            MicChannelDescription mic;
            mic.name = names[c];
            mic.numChannels = c == 2 ? 2 : 1;
            mic.level = -6.0f * (float) c;
            mic.pan = c == 1 ? -0.75f : 0.0f;
            mic.mute = c == 2;
            mic.solo = c == 1;
            mic.polarity = c == 0;
            mic.bleed = 0.5f;
            mic.bus = c;
            mic.panGuessed = c == 1;
            bank.micChannels.push_back (mic);
        }
        // Away from 1, which is what a bank reads back as when no value was written.
        bank.kitBleed = 0.625f;
        return bank;
    }

    // The size check must come first because both vectors are indexed together. A failed ASSERT
    // returns from this helper only, so the calling test goes on after it.
    void expectSameMics (const std::vector<MicChannelDescription>& a, const std::vector<MicChannelDescription>& b)
    {
        ASSERT_EQ (a.size(), b.size());
        for (size_t c = 0; c < a.size(); ++c)
        {
            SCOPED_TRACE ("microphone " + std::to_string (c));
            EXPECT_EQ (a[c].name, b[c].name);
            EXPECT_EQ (a[c].numChannels, b[c].numChannels);
            EXPECT_FLOAT_EQ (a[c].level, b[c].level);
            EXPECT_FLOAT_EQ (a[c].pan, b[c].pan);
            EXPECT_EQ (a[c].mute, b[c].mute);
            EXPECT_EQ (a[c].solo, b[c].solo);
            EXPECT_EQ (a[c].polarity, b[c].polarity);
            EXPECT_FLOAT_EQ (a[c].bleed, b[c].bleed);
            EXPECT_EQ (a[c].bus, b[c].bus);
            EXPECT_EQ (a[c].panGuessed, b[c].panGuessed);
        }
    }

    /** The pads' sounds and the microphones as written and as read back. */
    void expectSameHits (const BankDescription& written, const BankDescription& read)
    {
        for (const auto& pad : written.pads)
        {
            // The read pad is looked up by the written pad's own index rather than by its place in
            // the loop, so the reader must put each pad at the position its index names.
            const auto& back = read.pads[(size_t) pad.index];
            ASSERT_EQ (back.layers.size(), pad.layers.size());
            for (size_t l = 0; l < pad.layers.size(); ++l)
            {
                const auto& a = pad.layers[l];
                const auto& b = back.layers[l];
                EXPECT_EQ (a.samples.size(), b.samples.size());
                EXPECT_TRUE (a.samples == b.samples);
                EXPECT_EQ (a.choiceByPower, b.choiceByPower);
                // The hit and stream counts are asserted before they are used as loop bounds for
                // both sides; a mismatch leaves the helper instead of indexing past the shorter
                // vector.
                ASSERT_EQ (a.hits.size(), b.hits.size());
                for (size_t h = 0; h < a.hits.size(); ++h)
                {
                    EXPECT_TRUE (a.hits[h].first == b.hits[h].first) << "hit " << h;
                    EXPECT_FLOAT_EQ (a.hits[h].power, b.hits[h].power);
                    ASSERT_EQ (a.hits[h].others.size(), b.hits[h].others.size());
                    for (size_t o = 0; o < a.hits[h].others.size(); ++o)
                    {
                        EXPECT_TRUE (a.hits[h].others[o].sample == b.hits[h].others[o].sample) << "hit " << h << " stream " << o;
                        EXPECT_TRUE (a.hits[h].others[o].placement == b.hits[h].others[o].placement) << "hit " << h << " stream " << o;
                    }
                }
            }
        }
        expectSameMics (written.micChannels, read.micChannels);
        EXPECT_FLOAT_EQ (written.kitBleed, read.kitBleed);
    }
}

// Runs the same bank through three ways of storing it and expects an identical bank each time,
// without a note or a dropped item. The round trips capture the scratch folder, bank and kit file
// by reference and share the files on disk, so each one must leave the kit folder where it found
// it.
TEST (HitPersistence, HitsAndMicrophonesReadBackFromKitFilesAndStates)
{
    ScratchFolder scratch;
    const auto bank = bankWithHits (scratch);
    const auto kitFile = scratch.file ("kit/Three mics.drumkit");

    const struct { const char* name; std::function<BankDescription()> roundTrip; } cases[] = {
        { "kit file", [&]
          {
              const auto written = KitFiles::write (bank, kitFile);
              EXPECT_FALSE (written.failed) << written.failure;
              // Relative to the kit's folder, as every other sample path of a kit.
              EXPECT_FALSE (kitFile.loadFileAsString().contains (scratch.root.getFullPathName()));
              return KitSession::describeKit (kitFile);
          } },
        { "state", [&]
          {
              // The shared bank is const and is what the result is compared with, so the globals
              // flag and kit file go on a copy.
              auto withGlobals = bank;
              withGlobals.hasGlobals = true;
              withGlobals.kitFile = kitFile;
              juce::MemoryBlock blob;
              // Writing a state answers with an error text, which is empty on success.
              EXPECT_EQ (PluginState::write (withGlobals, blob), "");
              BankDescription read;
              EXPECT_TRUE (PluginState::read (blob.getData(), (int) blob.getSize(), read));
              return read;
          } },
        { "kit file moved with its samples", [&]
          {
              EXPECT_FALSE (KitFiles::write (bank, kitFile).failed);
              const auto moved = scratch.file ("moved");
              // The whole folder moves, samples included, so the sample paths resolve only if they
              // are taken relative to where the kit file is now.
              EXPECT_TRUE (scratch.file ("kit").moveFileTo (moved));
              auto read = KitSession::describeKit (moved.getChildFile ("Three mics.drumkit"));
              // The folder goes back as soon as the description is read; what follows works on
              // paths alone.
              EXPECT_TRUE (moved.moveFileTo (scratch.file ("kit")));
              // Read where they were moved to: map them back to compare.
              for (auto& pad : read.pads)
                  for (auto& layer : pad.layers)
                      layer.forEachSample ([&] (SampleRef& ref)
                      {
                          // Checked before the path is rewritten: a reference still pointing into
                          // the old folder would otherwise be hard to tell from a correct one.
                          EXPECT_TRUE (ref.file.isAChildOf (moved)) << ref.file.getFullPathName();
                          // Swaps the folder and keeps the rest: moved/snare-oh.wav becomes
                          // kit/snare-oh.wav, the path the written bank holds.
                          ref.file = scratch.file ("kit").getChildFile (ref.file.getRelativePathFrom (moved));
                      });
              return read;
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = c.roundTrip();
        EXPECT_FALSE (read.report.failed) << read.report.failure;
        // Equal values are not enough: a value that was clamped or left out on the way would leave
        // a line in the report.
        EXPECT_TRUE (read.report.notes.isEmpty()) << read.report.notes.joinIntoString ("\n");
        EXPECT_TRUE (read.report.dropped.isEmpty()) << read.report.dropped.joinIntoString ("\n");
        expectSameHits (bank, read);
    }
}

// Keeps the XML of a bank without hits free of the elements and attributes that hits and
// microphones add, with and without globals, and checks the defaults that their absence reads back
// as.
TEST (HitPersistence, ABankWithoutHitsWritesNothingNew)
{
    ScratchFolder scratch;
    BankDescription bank;
    bank.numPads = 1;
    auto pad = PadDescription::defaults (0);
    LayerDescription layer;
    layer.samples.push_back ({ TestAudio::writeWav (scratch.file ("a.wav"), TestAudio::constant (1, 100, 0.5f)) });
    // This file is never created; the bank is written and read as XML without it.
    layer.samples.push_back ({ scratch.file ("b.wav"), 10, 20 });
    pad.layers.push_back (layer);
    bank.pads.push_back (pad);

    for (const bool withGlobals : { false, true })
    {
        juce::XmlElement root ("Bank");
        PadBankXml::writeBank (bank, root, withGlobals, scratch.root);
        const auto text = root.toString();
        // The search is case-sensitive and matches any part of the text, so "power" does not cover
        // "choiceByPower" and both are listed.
        for (const auto* added : { "Microphone", "kitBleed", "Stream", "micChannel", "fileChannel", "choiceByPower", "power" })
            EXPECT_FALSE (text.contains (added)) << added << " in\n" << text;
        const auto read = PadBankXml::readBank (root, scratch.root, withGlobals);
        EXPECT_TRUE (read.pads[0].layers[0].hits.empty());
        EXPECT_TRUE (read.micChannels.empty());
        EXPECT_EQ (read.kitBleed, 1.0f);
    }
}

// Each case pairs a piece of XML with the exact number of values the reader must report as
// clamped, and with a check of what they became. When an attribute is added to a case, its count
// has to follow if the value is out of range.
TEST (HitPersistence, HostileValuesAreBroughtIntoRangeAndCounted)
{
    ScratchFolder scratch;
    const struct { const char* name; const char* xml; int clamped; std::function<void (const BankDescription&)> check; } cases[] = {
        { "placement out of range",
          R"(<Bank numPads="1"><Pad index="0"><Layer><Sample path="a.wav" micChannel="900" gain="1e30" pan="-7" tuning="1e9" bleed="3" power="-2">
               <Stream path="b.wav" fileChannel="-40" micChannel="-9" gain="0.5"/></Sample></Layer></Pad></Bank>)",
          8, [] (const BankDescription& b)
          {
              // The eight are the sample's micChannel, gain, pan, tuning, bleed and power, and the
              // stream's fileChannel and micChannel. The stream's gain of 0.5 is in range and does
              // not count.
              const auto& hit = b.pads[0].layers[0].hits.at (0);
              // Microphones are numbered from zero, so 900 comes down to the last index, not to
              // the number of channels.
              EXPECT_EQ (hit.first.micChannel, Settings::numMicChannels - 1);
              EXPECT_EQ (hit.first.gain, 16.0f);
              EXPECT_EQ (hit.first.pan, -1.0f);
              EXPECT_EQ (hit.first.tuning, 48.0f);
              // A switch given as 3 reads as on, yet still counts as a value brought into range.
              EXPECT_TRUE (hit.first.bleed);
              EXPECT_EQ (hit.power, 0.0f);
              EXPECT_EQ (hit.others.at (0).sample.fileChannel, -1);
              EXPECT_EQ (hit.others.at (0).placement.micChannel, -1);
          } },
        { "a channel number past any file",
          R"(<Bank numPads="1"><Pad index="0"><Layer><Sample path="a.wav" fileChannel="99999999999" micChannel="0"/></Layer></Pad></Bank>)",
          1, [] (const BankDescription& b) { EXPECT_EQ (b.pads[0].layers[0].samples.at (0).fileChannel, 255); } },
        { "strips out of range",
          R"(<Bank numPads="1" kitBleed="40"><Microphone name="OH" channels="9" level="400" pan="2" bleed="-1" bus="77" mute="5"/></Bank>)",
          7, [] (const BankDescription& b)
          {
              // All seven numbers here are out of range: kitBleed on the bank, and channels,
              // level, pan, bleed, bus and mute on the strip.
              ASSERT_EQ (b.micChannels.size(), 1u);
              EXPECT_EQ (b.micChannels[0].numChannels, 2);
              EXPECT_EQ (b.micChannels[0].level, 12.0f);
              EXPECT_EQ (b.micChannels[0].pan, 1.0f);
              EXPECT_EQ (b.micChannels[0].bleed, 0.0f);
              EXPECT_EQ (b.micChannels[0].bus, 6);
              EXPECT_TRUE (b.micChannels[0].mute);
              EXPECT_EQ (b.kitBleed, 1.0f);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto xml = PadBankXml::parseBounded (c.xml);
        ASSERT_NE (xml, nullptr);
        const auto bank = PadBankXml::readBank (*xml, scratch.root, false);
        c.check (bank);
        // Rebuilds the reader's sentence word for word, with the singular for the case that clamps
        // one value.
        const auto said = juce::String (c.clamped) + (c.clamped == 1 ? " value" : " values")
                        + " of the kit's hits and microphones out of range, brought into range";
        // The note must match as a whole entry, so a count that is off by one fails even when the
        // clamped values are right.
        EXPECT_TRUE (bank.report.notes.contains (said))
            << bank.report.notes.joinIntoString ("\n");
    }

    // More microphones than a bank holds: the first ones are kept and the rest said.
    juce::String many = "<Bank numPads=\"1\">";
    // Three more than fit, so the report must speak of exactly 3. The expected text below spells
    // out the limit as 32 and has to change along with the constant.
    for (int c = 0; c < Settings::numMicChannels + 3; ++c)
        many << "<Microphone name=\"m" << c << "\"/>";
    many << "</Bank>";
    const auto xml = PadBankXml::parseBounded (many);
    ASSERT_NE (xml, nullptr);
    const auto bank = PadBankXml::readBank (*xml, scratch.root, false);
    EXPECT_EQ ((int) bank.micChannels.size(), Settings::numMicChannels);
    EXPECT_TRUE (bank.report.dropped.contains ("3 microphone channels beyond the first 32 left out")) << bank.report.dropped.joinIntoString ("\n");
}

// Follows the strips through a whole session: from the kit into the engine, changed there, then
// out again through a saved kit and through a state restored into a second engine. The changes are
// made on the engine's settings, not through the session, so saving and describing must pick up
// the live values instead of repeating what was loaded.
TEST (HitPersistence, TheUsersMixIsSavedWithTheKitAndRestoredWithTheState)
{
    SessionLoads::ensureMessageThread();
    ScratchFolder scratch;
    const auto bank = bankWithHits (scratch);
    const auto kitFile = scratch.file ("kit/Three mics.drumkit");
    ASSERT_FALSE (KitFiles::write (bank, kitFile).failed);

    DrumEngine engine;
    KitSession session (engine);
    const auto loaded = session.restoreKit (kitFile);
    ASSERT_FALSE (loaded.failed) << loaded.failure;
    // The kit's strips became the live ones.
    EXPECT_FLOAT_EQ (engine.global (Settings::micSetting (2, Settings::micLevel)).get(), -12.0f);
    // Engine settings are floats, so a switch reads as 1 or 0 and a bus as its number.
    EXPECT_FLOAT_EQ (engine.global (Settings::micSetting (1, Settings::micSolo)).get(), 1.0f);
    EXPECT_FLOAT_EQ (engine.global (Settings::micBus (2)).get(), 2.0f);
    EXPECT_FLOAT_EQ (engine.global (Settings::kitBleed).get(), 0.625f);

    // The user moves the faders; the saved kit and the state keep what they did.
    engine.global (Settings::micSetting (0, Settings::micLevel)).set (-3.0f);
    engine.global (Settings::micSetting (1, Settings::micPan)).set (0.5f);
    engine.global (Settings::micSetting (2, Settings::micMute)).set (0.0f);
    engine.global (Settings::micBus (0)).set (4.0f);
    engine.global (Settings::kitBleed).set (0.25f);
    // The expected strips are the kit's own with just the moved faders replaced. Everything else
    // must stay, such as the level of -12 on the strip that was unmuted.
    auto mixed = bank.micChannels;
    mixed[0].level = -3.0f;
    mixed[0].bus = 4;
    mixed[1].pan = 0.5f;
    mixed[2].mute = false;

    // Saved under a new name in the same folder, so the original kit file is left alone.
    const auto resaved = scratch.file ("kit/Remixed.drumkit");
    ASSERT_TRUE (session.save (resaved)) << session.report().failure;
    const auto fromKit = KitSession::describeKit (resaved);
    expectSameMics (mixed, fromKit.micChannels);
    EXPECT_FLOAT_EQ (fromKit.kitBleed, 0.25f);

    juce::MemoryBlock state;
    EXPECT_EQ (PluginState::write (session.describe(), state), "");

    // A second engine and session start without the mix, so the values found there can only have
    // come from the state.
    DrumEngine other;
    KitSession restored (other);
    BankDescription fromState;
    ASSERT_TRUE (PluginState::read (state.getData(), (int) state.getSize(), fromState));
    ASSERT_FALSE (restored.restore (fromState).failed);
    EXPECT_FLOAT_EQ (other.global (Settings::micSetting (0, Settings::micLevel)).get(), -3.0f);
    EXPECT_FLOAT_EQ (other.global (Settings::micSetting (1, Settings::micPan)).get(), 0.5f);
    EXPECT_FLOAT_EQ (other.global (Settings::micSetting (2, Settings::micMute)).get(), 0.0f);
    EXPECT_FLOAT_EQ (other.global (Settings::micBus (0)).get(), 4.0f);
    EXPECT_FLOAT_EQ (other.global (Settings::kitBleed).get(), 0.25f);
    // Describing the restored session also covers what the engine checks above pass over, such as
    // names and channel counts.
    expectSameMics (mixed, restored.describe().micChannels);
    // The kick has one layer with two variations, and each brings its hit along.
    ASSERT_EQ (restored.padInfo (0).layers.size(), 1u);
    EXPECT_EQ (restored.padInfo (0).layers[0].hits.size(), 2u);
}

// Samples and hits are parallel lists, so cutting one without the other would pair sounds with the
// wrong placements or leave hits without a sample. The cap must shorten both at the same point.
TEST (HitPersistence, VariationsBeyondTheCapTakeTheirHitsWithThem)
{
    BankDescription bank;
    auto pad = PadDescription::defaults (0);
    LayerDescription layer;
    for (int v = 0; v < BankLimits::maxVariationsPerLayer + 44; ++v)
    {
        layer.samples.push_back ({ juce::File ("/nowhere/v" + juce::String (v) + ".wav") });
        HitDescription hit;
        // The power doubles as a serial number that tells which hits were kept.
        hit.power = (float) v;
        layer.hits.push_back (hit);
    }
    pad.layers.push_back (layer);
    bank.pads.push_back (pad);

    // Cuts the bank in place and answers false when it was over a limit.
    EXPECT_FALSE (BankLimits::enforce (bank));
    const auto& kept = bank.pads[0].layers[0];
    EXPECT_EQ ((int) kept.samples.size(), BankLimits::maxVariationsPerLayer);
    ASSERT_EQ (kept.hits.size(), kept.samples.size());
    // The first ones are kept: with a cap of 100, hits 0 to 99 would remain and the last would
    // have power 99.
    EXPECT_EQ (kept.hits.back().power, (float) (BankLimits::maxVariationsPerLayer - 1));
}

// Loading a kit overwrites the engine's strips, so the undo step has to hold the mix from before
// the load as well as the pads. One fader stands for the mix and is followed through load, undo
// and redo.
TEST (HitPersistence, UndoingAKitLoadBringsBackTheMixBeforeIt)
{
    SessionLoads::ensureMessageThread();
    ScratchFolder scratch;
    const auto kitFile = scratch.file ("kit/Three mics.drumkit");
    ASSERT_FALSE (KitFiles::write (bankWithHits (scratch), kitFile).failed);

    DrumEngine engine;
    KitSession session (engine);
    // Reads the engine anew at each call, so the same expression serves after every step.
    const auto level = [&] { return engine.global (Settings::micSetting (2, Settings::micLevel)).get(); };
    // Set before the load and different from the kit's -12 for this strip (-6 times 2), so each
    // check can tell which of the two mixes is live.
    engine.global (Settings::micSetting (2, Settings::micLevel)).set (-30.0f);   // the mix before the kit

    ASSERT_FALSE (SessionLoads::loadKit (session, kitFile).failed);
    EXPECT_FLOAT_EQ (level(), -12.0f);
    ASSERT_TRUE (session.undo());
    EXPECT_FLOAT_EQ (level(), -30.0f);
    // Redo must bring the kit's level back without the kit being loaded again by the test.
    ASSERT_TRUE (session.redo());
    EXPECT_FLOAT_EQ (level(), -12.0f);
}
