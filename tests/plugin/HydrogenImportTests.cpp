/*
 * Checks the Hydrogen drumkit importer against a second, independent reading of the same
 * drumkit.xml. readKit and hydrogenLayer work out which file Hydrogen would play, and at what
 * gain, for an instrument and velocity; the tests then ask the imported pads, the engine's own
 * layer choice and finally the rendered sound for the same answer. The Debian tests walk the
 * installed kits and skip when the kit folder is absent. The fixture tests write small kits or
 * archives into a scratch folder, for layouts, limits and damaged input. The expected side must
 * not borrow code from the importer, or both could share one mistake.
 */
#include "support/SessionLoads.h"
#include "support/KitPlayer.h"
#include "support/TestAudio.h"

#include "kit/decode/BankDecoder.h"
#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/KitImporter.h"

#include <map>

namespace
{
    // The tests that walk this folder count the kits they find and require a minimum, so a
    // half-empty folder fails instead of passing with nothing checked.
    const juce::File debianKits ("/usr/share/hydrogen/data/drumkits");

    // Drops a namespace prefix, so "h:layer" and "layer" both compare as "layer". A name without a
    // colon comes back whole, since JUCE returns the full string when the separator isn't found.
    juce::String local (const juce::XmlElement& e)
    {
        return e.getTagName().fromLastOccurrenceOf (":", false, false);
    }

    // Looks at direct children alone and keeps document order, which matters because Hydrogen's
    // rule depends on the order layers are listed in. The pointers are borrowed from the parsed
    // document, so its root must outlive the result.
    std::vector<const juce::XmlElement*> named (const juce::XmlElement& e, const char* name)
    {
        std::vector<const juce::XmlElement*> found;
        for (auto* c : e.getChildIterator())
            if (local (*c) == name)
                found.push_back (c);
        return found;
    }

    // Takes the first child of that name when several exist. A missing element and an empty one
    // both give an empty string, so callers can't tell the two apart and treat both as not set.
    juce::String value (const juce::XmlElement& e, const char* name)
    {
        auto all = named (e, name);
        return all.empty() ? juce::String() : all.front()->getAllSubText().trim();
    }

    /** A layer as the test reads drumkit.xml for itself. */
    struct Expected
    {
        juce::File file;
        // Normalised velocities, both ends included. They have no default, so whoever builds a
        // layer has to supply them; readKit uses 0 and 1 where the kit gives none.
        float low, high;
        float gain = 1.0f;     // everything Hydrogen multiplies the file by (pan aside)
        // In semitones: the render test turns it into a speed ratio of 2^(pitch / 12), so 12
        // doubles the speed and -12 halves it.
        float pitch = 0.0f;
    };

    // The fallback covers a missing or empty element. Text that is present but not numeric goes
    // through getFloatValue and reads as 0, not as the fallback.
    float number (const juce::XmlElement& e, const char* name, float fallback)
    {
        const auto v = value (e, name);
        return v.isEmpty() ? fallback : v.getFloatValue();
    }

    /** The instruments of a drumkit.xml: name and the layers whose files exist, in listed order. */
    std::vector<std::pair<juce::String, std::vector<Expected>>> readKit (const juce::File& xml, juce::StringArray& missing)
    {
        std::vector<std::pair<juce::String, std::vector<Expected>>> result;
        // The root owns all the elements the vectors below point to, so it has to stay alive until
        // the results are built. Unparsable XML gives an empty result, which a caller sees as a
        // kit without instruments.
        auto root = juce::XmlDocument::parse (xml);
        if (root == nullptr)
            return result;
        float kitVolume = 1.0f;
        for (auto* list : named (*root, "componentList"))
            if (const auto components = named (*list, "drumkitComponent"); ! components.empty())
                kitVolume = number (*components.front(), "volume", 1.0f);   // the first component sounds
        for (auto* list : named (*root, "instrumentList"))
            for (auto* instrument : named (*list, "instrument"))
            {
                // The three factors that apply to the whole instrument. A volume of 1.5 and a gain
                // of 2 in a kit volume of 1 give 3; nothing is limited here, because the importer
                // may split such a level between pad and layer but must keep the product.
                const float level = number (*instrument, "volume", 1.0f) * number (*instrument, "gain", 1.0f) * kitVolume;
                std::vector<const juce::XmlElement*> layers;
                float componentGain = 1.0f;
                // The first component that has layers supplies both the layers and the gain. A
                // component without layers is passed over, and the next one overwrites both
                // values.
                for (auto* component : named (*instrument, "instrumentComponent"))
                    if (layers.empty())
                    {
                        layers = named (*component, "layer");
                        componentGain = number (*component, "gain", 1.0f);
                    }
                // Older kits put the layers straight under the instrument. They are looked for
                // after the components, so a kit that has both forms uses the component's layers.
                if (layers.empty())
                    layers = named (*instrument, "layer");
                std::vector<Expected> expected;
                // The oldest form names one file on the instrument itself, which becomes a single
                // layer over the whole velocity range at the instrument's level.
                if (layers.empty() && value (*instrument, "filename").isNotEmpty())
                    expected.push_back ({ xml.getParentDirectory().getChildFile (value (*instrument, "filename")), 0.0f, 1.0f, level });
                // A layer without min or max covers 0 to 1, and one without gain or pitch plays
                // unchanged. File names are resolved against the folder that holds the XML.
                for (auto* l : layers)
                    expected.push_back ({ xml.getParentDirectory().getChildFile (value (*l, "filename")),
                                          number (*l, "min", 0.0f), number (*l, "max", 1.0f),
                                          level * componentGain * number (*l, "gain", 1.0f), number (*l, "pitch", 0.0f) });
                std::vector<Expected> present;
                // Layers whose file is absent are dropped before any velocity is looked up, so
                // they can't win a choice. Each absent path is noted once even if several layers
                // name it, because a test compares this count with the importer's. The cast to
                // void gives both branches of the conditional the same type.
                for (auto& e : expected)
                    (e.file.existsAsFile() ? present.push_back (e) : (void) missing.addIfNotAlreadyThere (e.file.getFullPathName()));
                // An instrument is kept even when no layer is left, so that position i here still
                // means pad i in the imported bank.
                result.push_back ({ value (*instrument, "name"), present });
            }
        return result;
    }

    /** The layer Hydrogen plays at normalised velocity v, written from its rule: the first
        listed layer with start <= v <= end; when none holds v, the one whose start is nearest
        (a strictly smaller distance replaces, starting from a whole range); else none (-1). */
    int hydrogenLayer (const std::vector<Expected>& layers, float v)
    {
        // The ends are inclusive and listing order settles a shared edge: with 0.5 to 1 listed
        // before 0 to 0.5, velocity 0.5 belongs to the first.
        for (size_t i = 0; i < layers.size(); ++i)
            if (v >= layers[i].low && v <= layers[i].high)
                return (int) i;
        // Starting at 1 with a strict comparison means a layer whose start is a full 1 away isn't
        // chosen, and on a tie the earlier listed layer stays. With starts at 0.2 and 0.6,
        // velocity 0.41 is 0.21 from the first and 0.19 from the second, so the second plays.
        float shortest = 1.0f;
        int nearest = -1;
        for (size_t i = 0; i < layers.size(); ++i)
            if (std::abs (layers[i].low - v) < shortest)
            {
                shortest = std::abs (layers[i].low - v);
                nearest = (int) i;
            }
        return nearest;
    }

    /** The file the engine plays for a MIDI velocity, through its own choice over the set the
        loader builds from the pad (each file standing for itself, undecoded). */
    juce::File engineFileAt (const LayerSet& set, int midiVelocity)
    {
        // The velocity goes through a MidiMessage, not a plain division by 127, because the two
        // can differ in the last bit of the float, and that bit decides the layer when an edge
        // lies between them.
        const auto v = juce::MidiMessage::noteOn (1, 60, (juce::uint8) midiVelocity).getFloatVelocity();
        const int index = set.layerForVelocity (v);
        // No layer is reported as an empty File, the same value the tests use when Hydrogen plays
        // nothing, so the two compare equal.
        return index < 0 ? juce::File() : set.layers[(size_t) index].samples.front()->file;
    }

    // Runs the loader's own assembly of a pad's layers with a callback that reads no audio. That
    // keeps a sweep over all kits and velocities quick while still testing the real layer set and
    // its choice.
    std::shared_ptr<const LayerSet> undecodedSet (const PadDescription& pad)
    {
        return BankDecoder::assemble (pad.layers, [] (const SampleRef& ref)
        {
            auto sample = std::make_shared<LayerSample>();
            // One sample takes the place of the decoded audio. Its value isn't set, because
            // engineFileAt looks at the file alone.
            sample->buffer.setSize (1, 1);
            sample->file = ref.file;
            sample->ref = ref;
            return std::shared_ptr<const LayerSample> (std::move (sample));
        });
    }

    /** The file a pad plays at velocity v: the layer whose range holds it, or none. */
    juce::File playedAt (const PadDescription& pad, float v, int& matches)
    {
        juce::File f;
        // The loop doesn't stop at the first hit, so matches counts how many layers claim the
        // velocity. With more than one the last file is returned, which is why the caller checks
        // the count as well as the file.
        matches = 0;
        for (auto& l : pad.layers)
            if (l.velocityLow <= v && v <= l.velocityHigh)
            {
                ++matches;
                f = l.samples.front().file;
            }
        return f;
    }

    /** A gzip-compressed tar written entry by entry, so that tests can also write what no
        archiver would (".." paths, links). */
    struct Tar
    {
        // Writes one entry: a 512-byte ustar header, the data, then zeros up to the next multiple
        // of 512. Type '0' is a regular file and '2' a symbolic link whose target is given in
        // link. Names are written exactly as passed, with no tidying of the path.
        void add (const juce::String& name, const juce::MemoryBlock& data, char type = '0', const juce::String& link = {})
        {
            // Zeroed first, so fields that aren't written below read as empty and count as nothing
            // in the checksum.
            char h[512] = {};
            // The field holds 100 bytes with its terminator; a longer name would be cut off, as
            // this writer doesn't use the ustar prefix field. Keep test paths below that length.
            name.copyToUTF8 (h, 100);
            std::snprintf (h + 100, 8, "%07o", 0644);
            std::snprintf (h + 108, 8, "%07o", 0);
            std::snprintf (h + 116, 8, "%07o", 0);
            // Numbers in a tar header are octal text. A size of 1000 is written as 00000001750,
            // eleven digits and a terminator filling the 12-byte field.
            std::snprintf (h + 124, 12, "%011o", (unsigned) data.getSize());
            std::snprintf (h + 136, 12, "%011o", 0);
            h[156] = type;
            link.copyToUTF8 (h + 157, 100);
            // Six bytes, to take in the terminator that belongs to the ustar magic; the two
            // version digits that follow have none.
            memcpy (h + 257, "ustar", 6);
            memcpy (h + 263, "00", 2);
            // The checksum is defined with its own field counted as eight spaces, so this has to
            // come after the other fields are filled and before the sum.
            memset (h + 148, ' ', 8);
            unsigned sum = 0;
            // Bytes are added as unsigned. Where char is signed, a non-ASCII byte in a name would
            // otherwise lower the sum and the header would not match.
            for (auto c : h)
                sum += (unsigned char) c;
            // Six digits and a terminator take seven of the eight bytes and leave the last as the
            // space set above, the usual form of this field.
            std::snprintf (h + 148, 8, "%06o", sum);
            raw.write (h, 512);
            raw.write (data.getData(), data.getSize());
            // The second remainder turns a full block of padding into none. 1000 bytes need 24
            // more to reach 1024, while 512 bytes or an empty entry need 0.
            const auto pad = (512 - data.getSize() % 512) % 512;
            raw.writeRepeatedByte (0, pad);
        }

        // The length is in UTF-8 bytes, not characters, and leaves out the terminator, so the
        // header's size agrees with the data for non-ASCII text too.
        void addText (const juce::String& name, const juce::String& text)
        {
            add (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        }

        // The result of the read isn't checked: a file that can't be loaded would go in as an
        // empty entry, so write the file before adding it.
        void addFile (const juce::String& name, const juce::File& f)
        {
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            add (name, data);
        }

        void writeTo (const juce::File& f)
        {
            // Two zero blocks mark the end of a tar. They are appended to raw itself, so call
            // writeTo once, after the last entry; anything added later would follow the end mark.
            raw.writeRepeatedByte (0, 1024);
            // A JUCE file stream opened on an existing file appends to it, so the old file has to
            // go first.
            f.deleteFile();
            // Declared before the compressor on purpose: locals are destroyed in reverse order, so
            // the compressor writes its final bytes while the file stream is still open.
            juce::FileOutputStream out (f);
            juce::GZIPCompressorOutputStream gz (out, 6, 31);   // 31: a gzip header
            gz.write (raw.getData(), raw.getDataSize());
        }

        juce::MemoryOutputStream raw;
    };

    // Inserts the instruments as raw XML without escaping. An empty string gives a well-formed kit
    // with an empty list, which the damaged-input test relies on.
    juce::String kitXml (const juce::String& instruments, bool withNamespace = false)
    {
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit_info")
             + (withNamespace ? " xmlns=\"http://www.hydrogen-music.org/drumkit\"" : "")
             + "><name>Fixture</name><instrumentList>" + instruments + "</instrumentList></drumkit_info>";
    }

    // Gives each test its own scratch folder, with the kit in "kit" and unpacked archives in
    // "cache" beside it. A path that climbs out of the kit therefore still lands inside the
    // scratch folder, where a test can look for it.
    struct HydrogenFixture : ::testing::Test
    {
        // Writes a short constant WAV under the kit folder. The sound doesn't matter to these
        // tests, which compare file names; the file just has to exist and be a real WAV.
        juce::File sample (const juce::String& name)
        {
            auto f = scratch.file ("kit/" + name);
            TestAudio::writeWav (f, TestAudio::constant (1, 16, 0.5f));
            return f;
        }

        // Checks the importer's result against expectOk but hands back the bank in both cases, so
        // a test of bad input can go on to inspect the report. The check doesn't stop the test, so
        // callers assert the number of pads before indexing.
        BankDescription read (const juce::File& f, bool expectOk = true)
        {
            BankDescription bank;
            KitImporter::Options options;
            // Keeps unpacked archives inside the scratch folder, away from any real cache, and
            // lets a test prove where the files went.
            options.cacheFolder = scratch.file ("cache");
            EXPECT_EQ (hydrogenImporter().read (f, options, bank), expectOk) << bank.report.failure;
            return bank;
        }

        TestAudio::ScratchFolder scratch;
    };
}

// Needs hydrogen-drumkits and hydrogen-data.
TEST (HydrogenDebianKits, EveryInstrumentOnItsPadPlayingWhatHydrogenPlays)
{
    if (! debianKits.isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits / hydrogen-data are not installed";

    int kits = 0;
    // The search isn't recursive: a kit is a direct subfolder with a drumkit.xml, and other
    // folders are skipped.
    for (const auto& entry : juce::RangedDirectoryIterator (debianKits, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (! folder.getChildFile ("drumkit.xml").existsAsFile())
            continue;
        ++kits;
        SCOPED_TRACE (folder.getFileName().toStdString());

        juce::StringArray missing;
        const auto expected = readKit (folder.getChildFile ("drumkit.xml"), missing);
        ASSERT_FALSE (expected.empty());

        ASSERT_TRUE (hydrogenImporter().accepts (folder));
        BankDescription bank;
        ASSERT_TRUE (hydrogenImporter().read (folder, {}, bank)) << bank.report.failure;
        // A kit with more instruments than the limit is imported up to it, and the rest must be
        // mentioned in the notes, not dropped silently.
        const auto count = juce::jmin ((int) expected.size(), HydrogenKit::maxInstruments);
        ASSERT_EQ ((int) bank.pads.size(), count);
        EXPECT_EQ (bank.numPads, count);
        EXPECT_EQ (bank.report.missing.size(), missing.size());
        if ((int) expected.size() > count)
        {
            EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("not loaded"));
        }

        std::set<int> notes;
        for (int i = 0; i < count; ++i)
        {
            const auto& pad = bank.pads[(size_t) i];
            const auto& [name, layers] = expected[(size_t) i];
            EXPECT_EQ (pad.index, i);
            // An unnamed instrument is compared with the pad's own name, which passes by design:
            // the XML gives nothing to hold the pad's name against.
            EXPECT_EQ (pad.name, name.isEmpty() ? pad.name : name);
            notes.insert ((int) pad.settings[Settings::midiNote]);
            // A value equal to its own clamped form lies within the setting's range, so this
            // checks the range of each pad setting without listing the limits here.
            for (int s = 0; s < Settings::numPadSettings; ++s)
                EXPECT_EQ (pad.settings[(size_t) s], Settings::clamp (Settings::pad (s), pad.settings[(size_t) s]));

            // At every velocity the pad plays one layer, the one Hydrogen plays.
            std::vector<float> probes;
            // Steps of 0.001 sweep the range, but a layer's edge can fall between two steps, so
            // the exact edges are added below. Those are the points where inclusive ends and
            // listing order matter.
            for (int k = 0; k <= 1000; ++k)
                probes.push_back ((float) k / 1000.0f);
            for (auto& l : layers)
                probes.insert (probes.end(), { l.low, l.high });
            for (float v : probes)
            {
                const int wanted = hydrogenLayer (layers, v);
                const auto want = wanted < 0 ? juce::File() : layers[(size_t) wanted].file;
                int matches = 0;
                const auto got = playedAt (pad, v, matches);
                EXPECT_LE (matches, 1) << name << " at " << v;
                EXPECT_EQ (got, want) << name << " at " << v;
            }

            // Layers keep the kit's order by velocity and never share a velocity.
            for (size_t k = 1; k < pad.layers.size(); ++k)
                EXPECT_LT (pad.layers[k - 1].velocityHigh, pad.layers[k].velocityLow);
        }
        EXPECT_EQ ((int) notes.size(), count) << "MIDI notes must tell the pads apart";
    }
    // A minimum instead of an exact number lets the packages gain kits, yet a loop that found too
    // few would still fail.
    EXPECT_GE (kits, 16);
}

// Needs hydrogen-drumkits and hydrogen-data. At every MIDI velocity, Hydrogen's velocity (the
// number over 127, as a float) and its layer rule against the layer the engine's own choice
// picks from the imported pad at the engine's velocity, over every instrument of every kit.
TEST (HydrogenDebianKits, EveryMidiVelocityPlaysHydrogensLayer)
{
    if (! debianKits.isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits / hydrogen-data are not installed";

    int kits = 0, pairs = 0, differing = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (debianKits, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (! folder.getChildFile ("drumkit.xml").existsAsFile())
            continue;
        ++kits;
        SCOPED_TRACE (folder.getFileName().toStdString());

        juce::StringArray missing;
        const auto expected = readKit (folder.getChildFile ("drumkit.xml"), missing);
        BankDescription bank;
        ASSERT_TRUE (hydrogenImporter().read (folder, {}, bank)) << bank.report.failure;
        const auto count = juce::jmin ((int) expected.size(), (int) bank.pads.size());
        for (int i = 0; i < count; ++i)
        {
            const auto& [name, layers] = expected[(size_t) i];
            // Built once per pad and reused for all 127 velocities, since the choice of layer
            // doesn't change the set.
            const auto set = undecodedSet (bank.pads[(size_t) i]);
            // Starts at 1 because a note-on with velocity 0 means note-off in MIDI.
            for (int velocity = 1; velocity <= 127; ++velocity)
            {
                // One division in float, which is Hydrogen's rounding. engineFileAt gets its
                // velocity by JUCE's conversion, so the comparison also covers any difference in
                // the last bit.
                const int wanted = hydrogenLayer (layers, (float) velocity / 127.0f);
                const auto want = wanted < 0 ? juce::File() : layers[(size_t) wanted].file;
                const auto got = engineFileAt (*set, velocity);
                ++pairs;
                if (got != want)
                    ++differing;
                EXPECT_EQ (got, want) << name << " at velocity " << velocity;
            }
        }
    }
    EXPECT_GE (kits, 16);
    EXPECT_EQ (differing, 0);
    std::cout << "[ velocities ] " << pairs << " (instrument, velocity) pairs, " << differing << " differing from Hydrogen\n";
}

// Needs hydrogen-drumkits and hydrogen-data. Every layer of every kit played through the
// processor: the opening of the layer's file comes out, at the level Hydrogen gives it.
TEST (HydrogenDebianKits, EveryLayerRendersItsFileAtItsLevel)
{
    if (! debianKits.isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits / hydrogen-data are not installed";

    constexpr int frames = 2048;
    int kits = 0, checked = 0, unreachable = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (debianKits, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (! folder.getChildFile ("drumkit.xml").existsAsFile())
            continue;
        ++kits;
        SCOPED_TRACE (folder.getFileName().toStdString());

        juce::StringArray missing;
        const auto expected = readKit (folder.getChildFile ("drumkit.xml"), missing);
        // A fresh player for each kit, so no pad or setting from the kit before can reach this
        // one's output.
        KitPlayer player;
        const auto report = SessionLoads::loadKit (player.p.session(), folder);
        ASSERT_FALSE (report.failed) << report.failure;
        EXPECT_TRUE (report.refused.isEmpty()) << report.refused.joinIntoString ("\n");

        // Work is gathered first and rendered afterwards so it can be ordered by sample rate. The
        // layer is copied in, and the rate is filled when its file is read.
        struct Check { int pad; int velocity; double rate; juce::AudioBuffer<float> audio; Expected layer; };
        std::vector<Check> checks;
        for (int i = 0; i < juce::jmin ((int) expected.size(), player.p.getNumPads()); ++i)
        {
            const auto& layers = expected[(size_t) i].second;
            for (size_t k = 0; k < layers.size(); ++k)
            {
                // A velocity no earlier listed layer claims: Hydrogen plays the first that holds it.
                const int velocity = KitPlayer::velocityIn (layers[k].low, layers[k].high, [&] (float x)
                {
                    for (size_t j = 0; j < k; ++j)
                        if (layers[j].low <= x && x <= layers[j].high)
                            return false;
                    return true;
                });
                // Zero means that no MIDI velocity selects this layer, for example because earlier
                // listed layers cover its range. It is counted, not failed, and the total is
                // bounded at the end so that a fault in the search can't hide many layers.
                if (velocity == 0)
                {
                    ++unreachable;
                    continue;
                }
                Check c { i, velocity, 0.0, {}, layers[k] };
                c.audio = KitPlayer::readFile (layers[k].file, c.rate, frames);
                // Without this, an unreadable file would leave nothing to compare.
                ASSERT_GT (c.audio.getNumSamples(), 0) << layers[k].file.getFullPathName();
                checks.push_back (std::move (c));
            }
        }
        // Groups the checks by file rate, so the rate given to prepare changes as seldom as
        // possible. A stable sort keeps pad and layer order within one rate.
        std::stable_sort (checks.begin(), checks.end(), [] (const Check& a, const Check& b) { return a.rate < b.rate; });

        for (auto& c : checks)
        {
            // Running the processor at the file's own rate takes rate conversion out of the
            // comparison, so an untuned layer can be held to a much tighter limit than a tuned
            // one.
            player.prepare (c.rate);
            player.makeTransparent (c.pad);
            // Read from the imported pad, not from the XML, because the importer may give pads
            // other notes than the kit asks for.
            const int note = (int) player.p.pads[(size_t) c.pad].get (Settings::midiNote);
            const auto out = player.hit (note, c.velocity, frames);
            const auto what = expected[(size_t) c.pad].first + " at velocity " + juce::String (c.velocity) + ": " + c.layer.file.getFileName();
            // Untuned layers must match sample by sample within 0.0001. Tuned ones are compared
            // with a linear resampling at 2^(pitch / 12), about 0.891 for -2 semitones, and get a
            // limit of 0.01, as the two interpolations differ.
            if (c.layer.pitch == 0.0f)
            {
                // At its own rate and pitch the file is copied: the same values, gain applied.
                EXPECT_LT (KitPlayer::mismatch (out, c.audio, c.layer.gain, frames), 1.0e-4f) << what;
            }
            else
            {
                // A layer the kit tunes is resampled (8 layers in 2 kits): the tuned file, within
                // what the engine's band-limited reading and a linear one differ by.
                const auto tuned = KitPlayer::resampled (c.audio, std::pow (2.0, c.layer.pitch / 12.0));
                EXPECT_LT (KitPlayer::residual (out, tuned, c.layer.gain, frames), 1.0e-2f) << what;
            }
            ++checked;
        }
    }
    EXPECT_GE (kits, 16);
    // The lower bound on rendered layers and the upper bound on unreachable ones together stop the
    // test from passing on a handful of layers.
    EXPECT_GT (checked, 700);
    EXPECT_LT (unreachable, 10);
    std::cout << "[ layers ] " << checked << " rendered, " << unreachable << " never played by Hydrogen either\n";
}

TEST_F (HydrogenFixture, LayoutsNamespaceLevelsAndSettings)
{
    // gone.wav is left out on purpose: the snare names it, so it has to turn up in the report as
    // missing.
    sample ("a.wav"); sample ("b.wav"); sample ("c.wav"); sample ("old.wav");
    const auto layouts = kitXml (
        // 1.x: components, levels beyond the pad's range, a mute group, a stop note, the filter and envelope
        "<instrument><name>Kick</name><volume>1.5</volume><gain>2</gain><pan>-0.5</pan><muteGroup>7</muteGroup>"
        "<midiOutNote>40</midiOutNote><isStopNote>true</isStopNote><filterActive>true</filterActive><filterCutoff>0.5</filterCutoff>"
        "<Attack>4410</Attack><Decay>0</Decay><Sustain>0.5</Sustain><Release>44100</Release>"
        "<instrumentComponent><gain>1</gain>"
        "<layer><filename>b.wav</filename><min>0.5</min><max>1</max><gain>0.5</gain><pitch>-2</pitch></layer>"
        "<layer><filename>a.wav</filename><min>0</min><max>0.5</max><gain>1</gain><pitch>0</pitch></layer>"
        "</instrumentComponent></instrument>"
        // 0.9: layers straight under the instrument; two channel levels; nested ranges
        "<instrument><name>Snare</name><volume>0.5</volume><pan_L>1</pan_L><pan_R>0.5</pan_R><muteGroup>7</muteGroup><midiOutNote>41</midiOutNote>"
        "<layer><filename>c.wav</filename><min>0.3</min><max>0.6</max></layer>"
        "<layer><filename>a.wav</filename><min>0</min><max>1</max></layer>"
        "<layer><filename>gone.wav</filename><min>0</min><max>1</max></layer>"
        "<layer><filename>../outside.wav</filename></layer></instrument>"
        // the oldest: one file per instrument
        "<instrument><name>Old</name><filename>old.wav</filename><muteGroup>3</muteGroup><midiOutNote>42</midiOutNote></instrument>",
        true);
    // The file exists beside the kit folder, so its absence from the pads must come from its path
    // leading out of the kit, not from a missing file.
    scratch.file ("outside.wav").replaceWithText ("x");
    scratch.file ("kit/drumkit.xml").replaceWithText (layouts);

    // The kit folder and the drumkit.xml inside it are both valid sources and have to give the
    // same bank.
    for (auto source : { scratch.file ("kit"), scratch.file ("kit/drumkit.xml") })
    {
        const auto bank = read (source);
        EXPECT_EQ (bank.name, "Fixture");
        ASSERT_EQ (bank.pads.size(), 3u);

        const auto& kick = bank.pads[0];
        EXPECT_EQ (kick.name, "Kick");
        // Volume 1.5 times gain 2 is 3, more than the pad's volume takes. The pad gets 2 and the
        // remaining factor of 1.5 moves into the layers.
        EXPECT_FLOAT_EQ (kick.settings[Settings::volume], 2.0f);
        ASSERT_EQ (kick.layers.size(), 2u);
        EXPECT_EQ (kick.layers[0].samples[0].file.getFileName(), "a.wav");   // sorted by velocity; b.wav claimed 0.5 first
        EXPECT_FLOAT_EQ (kick.layers[0].gain, 1.5f);                       // 3 = 2 on the pad x 1.5 in the layer
        // Both layers list 0.5, but b.wav comes first and owns it, so a.wav's range has to end
        // just below.
        EXPECT_LT (kick.layers[0].velocityHigh, 0.5f);
        EXPECT_FLOAT_EQ (kick.layers[1].velocityLow, 0.5f);
        // The leftover 1.5 times the layer's own gain of 0.5. With the pad's 2 this gives 1.5, the
        // same as Hydrogen's 3 x 0.5.
        EXPECT_FLOAT_EQ (kick.layers[1].gain, 0.75f);
        EXPECT_FLOAT_EQ (kick.layers[1].tuning, -2.0f);
        EXPECT_FLOAT_EQ (kick.settings[Settings::pan], -0.5f);
        EXPECT_EQ (kick.settings[Settings::midiNote], 40.0f);
        // The kick has isStopNote set and so follows the note's length; the snare doesn't mention
        // it and comes out as a one-shot.
        EXPECT_EQ (kick.settings[Settings::oneShot], 0.0f);
        // A cutoff of 0.5 is the middle of a logarithmic scale from 20 Hz to 20 kHz: 20 times the
        // square root of 1000, about 632 Hz.
        EXPECT_NEAR (kick.settings[Settings::filterCutoff], 20.0f * std::sqrt (1000.0f), 1.0f);
        // The kit gives envelope times in sample frames: 4410 frames at 44,100 per second are 0.1
        // s, and the release of 44100 below is 1 s.
        EXPECT_NEAR (kick.settings[Settings::attack], 0.1f, 1e-4f);
        EXPECT_NEAR (kick.settings[Settings::sustain], 0.5f, 1e-6f);
        EXPECT_NEAR (kick.settings[Settings::release], 1.0f, 1e-4f);

        const auto& snare = bank.pads[1];
        EXPECT_FLOAT_EQ (snare.settings[Settings::volume], 0.5f);
        // The old form has one level per channel: left 1 and right 0.5 come out as -0.5, towards
        // the left like the kick's negative pan.
        EXPECT_FLOAT_EQ (snare.settings[Settings::pan], -0.5f);
        EXPECT_EQ (snare.settings[Settings::oneShot], 1.0f);
        // c.wav is listed first and owns 0.3 to 0.6, so a.wav's 0 to 1 is cut into a piece below
        // and a piece above. The missing and the refused file add no layer.
        ASSERT_EQ (snare.layers.size(), 3u);                      // a.wav around the nested c.wav
        EXPECT_EQ (snare.layers[0].samples[0].file.getFileName(), "a.wav");
        EXPECT_EQ (snare.layers[1].samples[0].file.getFileName(), "c.wav");
        EXPECT_EQ (snare.layers[2].samples[0].file.getFileName(), "a.wav");
        EXPECT_LT (snare.layers[0].velocityHigh, 0.3f);
        EXPECT_GT (snare.layers[2].velocityLow, 0.6f);
        // The path outside the kit goes to the refused list and not here, so gone.wav is the one
        // missing entry.
        EXPECT_EQ (bank.report.missing.size(), 1);
        EXPECT_TRUE (bank.report.missing[0].endsWith ("gone.wav"));
        EXPECT_TRUE (bank.report.refused.joinIntoString ("\n").contains ("outside"));

        const auto& old = bank.pads[2];
        ASSERT_EQ (old.layers.size(), 1u);
        EXPECT_EQ (old.layers[0].velocityLow, 0.0f);
        EXPECT_EQ (old.layers[0].velocityHigh, 1.0f);

        // Mute groups 7 and 3 are two distinct groups in 1..32.
        EXPECT_EQ (kick.settings[Settings::chokeGroup], snare.settings[Settings::chokeGroup]);
        // Distinct groups must stay distinct after renumbering, or the old instrument would cut
        // off the kick and snare. The loop below adds that none of the three ends up in group 0.
        EXPECT_NE (kick.settings[Settings::chokeGroup], old.settings[Settings::chokeGroup]);
        for (auto& pad : bank.pads)
            EXPECT_GE (pad.settings[Settings::chokeGroup], 1.0f);
        EXPECT_NE (kick.colour, snare.colour);
    }
}

// All 70 instruments ask for note 60, so their own notes can't tell them apart. The importer must
// number them from 36 instead, giving 36 to 99 for the 64 pads it keeps, and report the other 6.
TEST_F (HydrogenFixture, RepeatedNotesFollowThePadOrderAndSixtyFourInstrumentsAtMost)
{
    sample ("a.wav");
    juce::String instruments;
    for (int i = 0; i < 70; ++i)
        instruments << "<instrument><name>I" << i << "</name><midiOutNote>60</midiOutNote><filename>a.wav</filename></instrument>";
    scratch.file ("kit/drumkit.xml").replaceWithText (kitXml (instruments));
    const auto bank = read (scratch.file ("kit"));
    ASSERT_EQ (bank.pads.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (bank.pads[(size_t) i].settings[Settings::midiNote], (float) (36 + i));
    EXPECT_TRUE (bank.report.notes.joinIntoString ("\n").contains ("6 instruments beyond"));
}

TEST_F (HydrogenFixture, ArchivesUnpackOnceAndRefuseEscapes)
{
    const auto a = sample ("a.wav");
    Tar tar;
    tar.addText ("Packed/drumkit.xml", kitXml ("<instrument><name>K</name><layer><filename>a.wav</filename></layer></instrument>"));
    // The real sample travels beside the refused entries, so the test also shows that bad entries
    // are left out without failing the whole archive.
    tar.addFile ("Packed/a.wav", a);
    tar.addText ("../escape.txt", "no");
    tar.addText ("/tmp/absolute.txt", "no");
    // Starts inside the kit's folder but climbs two levels, so a check of the first path component
    // alone would let it through.
    tar.addText ("Packed/../../up.txt", "no");
    tar.add ("Packed/link.wav", {}, '2', "/etc/passwd");
    // Forty nested folders. The whole name is 95 characters, so it still fits the header's
    // 100-byte field and reaches the importer uncut.
    tar.addText ("Packed/" + juce::String::repeatedString ("d/", 40) + "deep.txt", "no");
    const auto archive = scratch.file ("Packed.h2drumkit");
    tar.writeTo (archive);

    ASSERT_TRUE (hydrogenImporter().accepts (archive));
    const auto bank = read (archive);
    ASSERT_EQ (bank.pads.size(), 1u);
    ASSERT_EQ (bank.pads[0].layers.size(), 1u);
    const auto unpacked = bank.pads[0].layers[0].samples[0].file;
    EXPECT_TRUE (unpacked.isAChildOf (scratch.file ("cache")));
    EXPECT_TRUE (unpacked.existsAsFile());
    // One for each of the bad entries above: the climbing path, the absolute path, the one that
    // climbs from within, the link and the deep path.
    EXPECT_EQ (bank.report.refused.size(), 5) << bank.report.refused.joinIntoString ("\n");
    EXPECT_FALSE (scratch.file ("escape.txt").exists());
    EXPECT_FALSE (scratch.file ("cache/up.txt").exists());
    EXPECT_FALSE (juce::File ("/tmp/absolute.txt").exists());

    // The second read finds the unpacked copy.
    const auto stamp = unpacked.getLastModificationTime();
    // The path has to be the same and the modification time must not move, so a second extraction
    // that wrote the file anew with a new time would show up.
    const auto again = read (archive);
    ASSERT_EQ (again.pads.size(), 1u);
    EXPECT_EQ (again.pads[0].layers[0].samples[0].file, unpacked);
    EXPECT_EQ (unpacked.getLastModificationTime(), stamp);
}

TEST_F (HydrogenFixture, DamagedInputFailsCleanly)
{
    sample ("a.wav");
    const auto good = kitXml ("<instrument><name>K</name><filename>a.wav</filename></instrument>");
    // Each document must make the import return false with a message, whether the XML is broken,
    // valid but not a drumkit, or built to strain a parser. The last one opens 5000 elements and
    // closes none.
    const struct { const char* what; juce::String xml; } documents[] = {
        { "truncated", good.substring (0, good.length() / 2) },
        { "another root", "<kit><instrumentList/></kit>" },
        { "no instruments", kitXml ("") },
        { "entity expansion", "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\">]>" + good },
        { "deep nesting", juce::String ("<drumkit_info>") + juce::String::repeatedString ("<a>", 5000) },
    };
    for (auto& d : documents)
    {
        scratch.file ("kit/drumkit.xml").replaceWithText (d.xml);
        const auto bank = read (scratch.file ("kit"), false);
        EXPECT_TRUE (bank.report.failed) << d.what;
        EXPECT_TRUE (bank.report.failure.isNotEmpty()) << d.what;
    }

    // Archives: truncated, too many entries, too large, not an archive at all.
    Tar tar;
    tar.addText ("K/drumkit.xml", good);
    // With drumkit.xml this makes 31 entries and more than 30,000 bytes, enough to pass either of
    // the small limits below.
    for (int i = 0; i < 30; ++i)
        tar.addText ("K/f" + juce::String (i), juce::String::repeatedString ("x", 1000));
    const auto archive = scratch.file ("K.h2drumkit");
    tar.writeTo (archive);

    LoadReport report;
    juce::File folder;
    HydrogenKit::ArchiveLimits fewEntries;
    // One limit is lowered at a time and the others keep their defaults, so the failure text shows
    // which limit stopped the extraction.
    fewEntries.maxEntries = 10;
    EXPECT_FALSE (HydrogenKit::extractArchive (archive, scratch.file ("c1"), folder, report, fewEntries));
    EXPECT_TRUE (report.failure.contains ("entries"));
    HydrogenKit::ArchiveLimits fewBytes;
    fewBytes.maxTotalBytes = 5000;
    // Cleared so that the message from the entry limit can't be mistaken for this one's.
    report = {};
    EXPECT_FALSE (HydrogenKit::extractArchive (archive, scratch.file ("c2"), folder, report, fewBytes));
    EXPECT_TRUE (report.failure.contains ("MB"));
    EXPECT_EQ (scratch.file ("c2").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);   // nothing half-written left

    juce::MemoryBlock bytes;
    archive.loadFileAsData (bytes);
    const auto truncated = scratch.file ("T.h2drumkit");
    // Half of the compressed bytes: the gzip header is intact, so the damage shows up in the
    // middle of unpacking and not at the start.
    truncated.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    // The bank isn't needed, since read itself checks that the importer reports failure.
    read (truncated, false);
    scratch.file ("N.h2drumkit").replaceWithText ("not an archive");
    read (scratch.file ("N.h2drumkit"), false);
}

// Needs hydrogen-drumkits. Every instrument of every Debian kit goes to the bus of its kind of
// drum, whatever position the kit gives it; instruments of no known kind go to Perc.
TEST (HydrogenDebianKits, EveryInstrumentOnTheBusOfItsKind)
{
    if (! debianKits.isDirectory())
        GTEST_SKIP() << "hydrogen-drumkits is not installed";

    const struct { const char* bus; std::vector<const char*> names; } table[] = {
        { "Kick", { "BassDrum", "Kick", "Kick (Tama Superstar 22\")", "Kick 1", "Kick 2", "Kick 3", "Kick Dist", "Kick Hard 1",
                    "Kick Hard 2", "Kick Lite 1", "Kick Lite 2", "Kick Long", "Kick Low 1", "Kick Low 2", "Kick Nz", "Kick Old",
                    "Kick Power", "Kick Ring", "Kick Short", "Kick Stomp", "Pearl Kick", "VariBreaks Kick 1", "VariBreaks Kick 2",
                    "VariBreaks Kick 3", "a3 - bass drum 4", "c3 - bass drum 1", "f3 - bass drum 2", "g3 - bass drum 3" } },
        { "Snare", { "Pearl Side Stick", "Pearl Snare", "Pearl Snare Rimshot", "Rim Click (Pearl Free Floating Maple 14x3.5)",
                     "Snare", "Snare (Pearl Free Floating Maple 14x3.5)", "Snare 1", "Snare 2", "Snare 2 (Pearl Free Floating Maple 14x3.5)",
                     "Snare 2 Rimshot (Pearl Free Floating Maple 14x3.5)", "Snare 3", "Snare Dry", "Snare Jazz", "Snare Low",
                     "Snare Rimshot", "Snare Rimshot (Pearl Free Floating Maple 14x3.5)", "Snare Ring", "Snare Rock", "Snare Roll",
                     "Snare1", "Stick", "VariBreaks Snare 1", "VariBreaks Snare 2", "VariBreaks Snare 3", "c#3 - stick",
                     "d3 - snare 1", "e3 - snare 2" } },
        { "HiHat", { "Closed HH", "Closed HH 1", "Closed HH 2", "Closed HH 3", "Closed HH 4", "Closed Hat", "Hat Closed",
                     "Hat Closed Bs", "Hat Closed Dirty", "Hat Low", "Hat Op Dirty", "Hat Op Phaser", "Hat Open", "Hat Pedal",
                     "Hat Ring 1", "Hat Ring 2", "Hat Semi-Open", "Hi Hat Closed", "Hi Hat Free", "Hi Hat Opened",
                     "Hi-Hat Closed (Paiste Alpha Metal edge 14\")", "Hi-Hat Open (Paiste Alpha Metal edge 14\")",
                     "Hi-Hat Pedal (Paiste Alpha Metal edge 14\")", "Hi-Hat Semiopen (Paiste Alpha Metal edge 14\")", "Open HH",
                     "Open Hat", "Pedal HH", "Pedal Hat", "Sabian Hat Choke", "Sabian Hat Closed", "Sabian Hat Open",
                     "Sabian Hat Pedal", "Sabian Hat Semi-Open", "Sabian Hat Swish", "Side HH", "Side OHH", "VariBreaks Hat 1 Cl",
                     "VariBreaks Hat 1 Op", "VariBreaks Hat 1 Pd", "VariBreaks Hat 2 Cl", "VariBreaks Hat 3 Cl",
                     "a#3 - hi-hat open", "f#3 - hi-hat closed", "g#3 - hi-hat pedal" } },
        { "Toms", { "Floor Tom", "Pearl Tom 1", "Pearl Tom 2", "Pearl Tom Floor", "Tom", "Tom 1", "Tom 2", "Tom Hi",
                    "Tom High (Tama Superstar 12\")", "Tom Low", "Tom Low (Tama Superstar 16\")", "Tom Mid", "Tom Mid (Tama Superstar 13\")",
                    "VariBreaks Tom Hi", "VariBreaks Tom Low", "VariBreaks Tom Mid", "b3 - low tom", "c4 - middle tom",
                    "d4 - high tom", "tomhi2", "tomhi3", "tomhi4" } },
        { "Cymbals", { "Bell", "China (Paiste Alpha 18\")", "Crash", "Crash (Paiste Rude Thin 18\")", "Crash Jazz", "Crash Left",
                       "Crash Right", "Crash/Ride (Paiste Rude Crash/Ride 18\")", "Crash/Ride Bell (Paiste Rude Crash/Ride 18\")",
                       "Crash/Ride Bow (Paiste Rude Crash/Ride 18\")", "Cymbal", "Paiste Bell", "Paiste Ride", "Paiste Ride Flink",
                       "Ride", "Ride (Custom, Zagrebin 22\")", "Ride 2", "Ride Bell", "Ride Bell (Custom, Zagrebin 22\")",
                       "Ride Bow (Custom, Zagrebin 22\")", "Ride Jazz", "Ride Rock", "Sabian Crash", "Sabian Crash Flink", "Splash",
                       "Splash (Paiste Rude 10\")", "Zildjian Splash", "Zildjian Splash Choke", "c#4 - crash", "crash16inch",
                       "crash20inch--2", "d#4 - cymbal 1", "e4 - cymbal 2", "f4 - ride bell", "ride-crash20inch", "ride-cup" } },
    };
    // Turned round for lookup by instrument name. Names must match exactly, including case, so a
    // new spelling in a kit is expected on Perc until it is added to the table.
    std::map<juce::String, juce::String> busOfName;
    for (auto& row : table)
        for (auto* name : row.names)
            busOfName[name] = row.bus;

    int kits = 0, named = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (debianKits, false, "*", juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        if (! folder.getChildFile ("drumkit.xml").existsAsFile())
            continue;
        ++kits;
        BankDescription bank;
        ASSERT_TRUE (hydrogenImporter().read (folder, {}, bank)) << folder.getFileName() << ": " << bank.report.failure;
        for (const auto& pad : bank.pads)
        {
            const auto found = busOfName.find (pad.name.trim());
            const auto expected = found != busOfName.end() ? found->second : juce::String ("Perc");
            // Counts pads whose name is in the table. Inside this test the variable hides the
            // helper function of the same name.
            named += found != busOfName.end() ? 1 : 0;
            // The setting is stored as a float, so it is rounded to a bus number before its name
            // is looked up. Comparing names keeps the table independent of the bus order.
            EXPECT_EQ (juce::String (Settings::busName (juce::roundToInt (pad.settings[Settings::outputBus]))), expected)
                << folder.getFileName() << ": " << pad.name;
        }
    }
    // A lower bound than in the tests above, as this one can run with hydrogen-drumkits alone.
    EXPECT_GT (kits, 10);
    EXPECT_GT (named, 150);   // the table is what is checked, not the fallback
}

TEST_F (HydrogenFixture, GapsAndOverlapsChooseAsHydrogenDoes)
{
    sample ("a.wav"); sample ("b.wav"); sample ("c.wav");
    struct Case
    {
        const char* what;
        const char* layers;                                  // <layer> elements of one instrument
        std::vector<std::pair<int, const char*>> played;     // MIDI velocity, file ("" for none)
    };
    // The velocities sit on both sides of each change. In the gap case, 50 is about 0.394, nearer
    // to 0.2 than to 0.6, and 51 is about 0.402, nearer to 0.6. With the reversed range, 31 is
    // about 0.244 and goes to the start at 0, while 32 is about 0.252 and goes to the one at 0.5.
    const Case cases[] = {
        // 0.3 to 0.6 is held by nobody: the nearer start plays, 0.2 up to 0.4, 0.6 above
        // (53 is nearer a's end but b's start).
        { "a gap",
          "<layer><filename>a.wav</filename><min>0.2</min><max>0.3</max></layer>"
          "<layer><filename>b.wav</filename><min>0.6</min><max>1</max></layer>",
          { { 1, "a.wav" }, { 38, "a.wav" }, { 50, "a.wav" }, { 51, "b.wav" }, { 53, "b.wav" }, { 76, "b.wav" }, { 127, "b.wav" } } },
        // A layer inside an earlier listed one never plays.
        { "a layer inside an earlier one",
          "<layer><filename>b.wav</filename><min>0.5</min><max>1</max></layer>"
          "<layer><filename>c.wav</filename><min>0.7</min><max>0.8</max></layer>",
          { { 1, "b.wav" }, { 63, "b.wav" }, { 64, "b.wav" }, { 95, "b.wav" }, { 127, "b.wav" } } },
        // Overlaps: the first listed holding a velocity plays it.
        { "an overlap",
          "<layer><filename>b.wav</filename><min>0.5</min><max>1</max></layer>"
          "<layer><filename>a.wav</filename><min>0</min><max>0.7</max></layer>",
          { { 1, "a.wav" }, { 63, "a.wav" }, { 64, "b.wav" }, { 127, "b.wav" } } },
        // A layer with its ends reversed holds nothing, but its start still counts in a gap:
        // 0 up to 0.25, 0.5 up to 0.7, 0.9 above.
        { "a reversed range",
          "<layer><filename>a.wav</filename><min>0</min><max>0.2</max></layer>"
          "<layer><filename>c.wav</filename><min>0.5</min><max>0.4</max></layer>"
          "<layer><filename>b.wav</filename><min>0.9</min><max>1</max></layer>",
          { { 25, "a.wav" }, { 31, "a.wav" }, { 32, "c.wav" }, { 63, "c.wav" }, { 88, "c.wav" }, { 89, "b.wav" }, { 120, "b.wav" } } },
        // An edge between the two roundings of velocity 36 (36/127 rounded once, and 36 times
        // the rounded 1/127): the velocity plays what it plays in Hydrogen.
        { "an edge between two roundings",
          "<layer><filename>a.wav</filename><min>0</min><max>0.28346455</max></layer>"
          "<layer><filename>b.wav</filename><min>0.28346458</min><max>1</max></layer>",
          { { 35, "a.wav" }, { 36, "b.wav" }, { 37, "b.wav" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Rewrites the same kit file for each case, so the importer has to read the XML again for
        // a folder it has already seen.
        scratch.file ("kit/drumkit.xml").replaceWithText (kitXml (juce::String ("<instrument><name>Pad</name>") + c.layers + "</instrument>"));
        const auto bank = read (scratch.file ("kit"));
        ASSERT_EQ (bank.pads.size(), 1u);
        const auto set = undecodedSet (bank.pads[0]);
        for (const auto& [velocity, file] : c.played)
            EXPECT_EQ (engineFileAt (*set, velocity).getFileName(), juce::String (file)) << "velocity " << velocity;
        // Strictly increasing ranges mean that no velocity is held by two layers, whatever
        // overlaps the kit listed.
        for (size_t k = 1; k < bank.pads[0].layers.size(); ++k)
            EXPECT_LT (bank.pads[0].layers[k - 1].velocityHigh, bank.pads[0].layers[k].velocityLow);
    }
}

// A damaged kit may list thousands of layers on one instrument, each with a gap: the import
// keeps as many as a pad holds, says so, and every MIDI velocity still plays a listed layer.
TEST_F (HydrogenFixture, ThousandsOfLayersKeepWhatAPadHolds)
{
    sample ("a.wav");
    juce::String layers;
    // 500 start points, 0.002 apart, are listed six times over. Each range is 0.0005 wide, so
    // 0.0015 up to the next start belongs to no layer.
    for (int i = 0; i < 3000; ++i)
        layers << "<layer><filename>a.wav</filename><min>" << (i % 500) / 500.0 << "</min><max>" << (i % 500) / 500.0 + 0.0005 << "</max></layer>";
    scratch.file ("kit/drumkit.xml").replaceWithText (kitXml ("<instrument><name>Many</name>" + layers + "</instrument>"));
    const auto bank = read (scratch.file ("kit"));
    ASSERT_EQ (bank.pads.size(), 1u);
    EXPECT_LE ((int) bank.pads[0].layers.size(), BankLimits::maxLayersPerPad);
    EXPECT_TRUE (bank.report.dropped.joinIntoString ("\n").contains ("layers beyond the first")) << bank.report.dropped.joinIntoString ("\n");
    const auto set = undecodedSet (bank.pads[0]);
    // Many velocities fall into the gaps, so this shows that they are still filled after the layer
    // limit has cut the list. All layers share one file, so the check is that something plays, not
    // which layer.
    for (int velocity = 1; velocity <= 127; ++velocity)
        EXPECT_EQ (engineFileAt (*set, velocity).getFileName(), "a.wav") << velocity;
}
