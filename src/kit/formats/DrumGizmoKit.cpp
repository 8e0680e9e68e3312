/*
 * Reads a DrumGizmo kit from its XML into a Kit whose instruments hold only recordings that can be
 * played, with a report of what was left out. DrumGizmoKit::read drives it: readKitXml fills the
 * channels and the instrument list, readInstrumentXml then fills one instrument at a time with
 * samples and velocity groups, and checkAudio compares those with the disk and the kit's channels.
 * Trouble with one channel, sample or instrument costs that item and a report line, while an
 * unusable kit document or a kit left with no instrument goes through fail(). The order matters,
 * because channel maps, audio files and velocity references are stored as indices into lists read
 * before them.
 */
#include "kit/formats/DrumGizmoKit.h"
#include "kit/BoundedRead.h"
#include "kit/KitPaths.h"
#include "kit/PadBankXml.h"
#include "kit/ParallelWork.h"
#include "kit/PathOrder.h"
#include "kit/decode/DecodedSize.h"
#include "model/TextNumber.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include <sys/stat.h>

namespace
{
    // A damaged kit can make every one of its thousands of audio files wrong; past this many
    // lines of one kind the report says how many more there were instead.
    constexpr int maxLinesPerKind = 200;

    // Folder listings for names that do not match the disk's letter case, per instrument file.
    constexpr int caseSearchesPerFile = 64;

    // How much of a file decides whether it is a kit document: the root element comes after at
    // most a declaration and a comment or two.
    constexpr int headBytes = 64 * 1024;

    // The highest channel a filechannel may name before the file is even looked at.
    constexpr int maxFileChannel = 1 << 16;

    /** Adds lines to one of the report's lists, up to maxLinesPerKind; past that the list's
        last line counts the rest ("... and 12 more like these"), however many readers add. */
    struct Lines
    {
        // Keeps a reference, so the list must outlive this object. No count is held here: the
        // state is the list itself, so a new Lines over the same list carries on where the last
        // one stopped.
        explicit Lines (juce::StringArray& list) : target (list) {}

        // With 205 different lines, the first 200 stay as written, the 201st adds "... and 1 more
        // like these", and the next four rewrite that line until it says 5. The list so ends at
        // 201 entries.
        void add (const juce::String& line)
        {
            // Many samples can meet the same trouble, such as one missing file or one unknown
            // channel. Comparing whole lines reports it once, provided the caller's wording leaves
            // out what differs between the samples.
            if (target.contains (line))
                return;
            if (target.size() < maxLinesPerKind)
            {
                target.add (line);
                return;
            }
            // The count is read back out of the text, so these two pieces must be the same for
            // writing and for recognising the line. A change to one of them in only one place
            // would start a new counting line on each call.
            static const juce::String before ("... and "), after (" more like these");
            auto& last = target.getReference (target.size() - 1);
            if (target.size() > maxLinesPerKind && last.startsWith (before) && last.endsWith (after))
                last = before + juce::String (last.substring (before.length()).getIntValue() + 1) + after;
            else
                target.add (before + "1" + after);
        }

        juce::StringArray& target;

        JUCE_DECLARE_NON_COPYABLE (Lines)
    };

    /** The report's four lists, each bounded. */
    struct Report
    {
        // Binds to the lists of `r` and copies nothing: lines appear in the LoadReport at once,
        // and `r` must outlive this object. Making one per instrument is cheap and does not
        // restart the limits.
        explicit Report (LoadReport& r) : missing (r.missing), refused (r.refused), dropped (r.dropped), notes (r.notes) {}

        Lines missing, refused, dropped, notes;
    };

    // The first direct child of that name, or null. The null can be handed straight to children(),
    // which takes it as a parent with nothing in it, so an absent block such as "channels" needs
    // no check by the caller.
    const juce::XmlElement* child (const juce::XmlElement& parent, const char* name)
    {
        return parent.getChildByName (name);
    }

    /** Children of `parent` named `name`, within `limit` (the rest counted in `beyond`). */
    std::vector<const juce::XmlElement*> children (const juce::XmlElement* parent, const char* name, int limit, int& beyond)
    {
        // Pointers into the parsed document, valid only while the XmlElement that owns them lives.
        std::vector<const juce::XmlElement*> found;
        beyond = 0;
        if (parent == nullptr)
            return found;
        // The walk goes on past the limit only to count, so that the report can say how many
        // elements were left out.
        for (auto* c : parent->getChildWithTagNameIterator (name))
        {
            if ((int) found.size() < limit)
                found.push_back (c);
            else
                ++beyond;
        }
        return found;
    }

    // Names come from the kit and may be of any length, so a report line shows at most 80
    // characters of one: a name of 100 characters appears as its first 80 and "...".
    juce::String quoted (const juce::String& s)
    {
        return "'" + (s.length() > 80 ? s.substring (0, 80) + "..." : s) + "'";
    }

    // Returns null with `error` set, starting with `what` so that the line says which document it
    // is about. On success `error` is left as it was.
    std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes, const juce::String& what, juce::String& error)
    {
        // Checked before the bytes are turned into text, so an oversized document costs no
        // conversion or parsing.
        if ((juce::int64) numBytes > DrumGizmoKit::maxXmlBytes)
        {
            error = what + " is larger than " + juce::String (DrumGizmoKit::maxXmlBytes / (1024 * 1024)) + " MiB";
            return nullptr;
        }
        juce::String why;
        auto xml = PadBankXml::parseBounded (KitPaths::textFromBytes (data, numBytes), &why);
        if (xml == nullptr)
            error = what + ": " + why;
        return xml;
    }

    /** A file named by the kit, relative to `folder`; a file outside kitFolder is refused.
        Absolute names are kept as they are, and so refused unless they point inside. */
    juce::File resolveInside (const juce::File& folder, const juce::String& name, const juce::File& kitFolder,
                              int& caseSearches, bool& inside)
    {
        // Kits written on Windows may separate folders with backslashes, which would otherwise be
        // part of the file name here.
        const auto slashed = name.replaceCharacter ('\\', '/');
        const auto exact = juce::File::isAbsolutePath (slashed) ? juce::File (slashed) : folder.getChildFile (slashed);
        auto file = exact;
        // The name as written is tried first, and a search regardless of letter case follows only
        // when nothing is there. Each search uses up one of the caller's `caseSearches`, found or
        // not, so a kit of thousands of missing files does not list folders thousands of times.
        // Once they are used up, a name in the wrong case stays as written and is later reported
        // missing.
        if (! exact.exists() && ! juce::File::isAbsolutePath (slashed) && caseSearches > 0)
        {
            --caseSearches;
            file = KitPaths::resolve (folder, name);
        }
        // Tested on the final file, after ".." in the name and any case search have had their
        // effect. Callers must look at `inside` before using the result, since the file is
        // returned either way.
        inside = KitPaths::isInside (file, kitFolder);
        return file;
    }

    /** A count or channel number written as a plain non-negative integer; -1 otherwise. */
    int wholeNumber (const juce::String& text, int largest)
    {
        // Only digits pass, so "-1", "1.5", "1e3" and an empty text all give -1. "0" gives 0, and
        // a caller that counts from 1 has to refuse it itself.
        const auto t = text.trim();
        if (t.isEmpty() || ! t.containsOnly ("0123456789"))
            return -1;
        bool outOfRange = false;
        // Read as a real number because a long row of digits would overflow an int. The cast below
        // comes after the comparison with `largest`, so it stays in range: with 65536 as the
        // largest, "70000" gives -1.
        const double v = TextNumber::real (t, &outOfRange);
        if (outOfRange || ! std::isfinite (v) || v > (double) largest)
            return -1;
        return (int) v;
    }

    /** A real number from an attribute, or false when it is absent or not a finite number. */
    bool finiteNumber (const juce::XmlElement& e, const char* attribute, double& value)
    {
        // `value` is written only on success, so a caller's default survives an absent or
        // unreadable attribute.
        if (! e.hasAttribute (attribute))
            return false;
        const auto text = e.getStringAttribute (attribute).trim();
        bool outOfRange = false;
        const double v = TextNumber::real (text, &outOfRange);
        if (text.isEmpty() || outOfRange || ! std::isfinite (v))
            return false;
        value = v;
        return true;
    }

    /** What the reader needs to know of one audio file: whether it is there as a file, whether
        it is a regular one (a FIFO or a device named as an audio file would hold whichever
        reader opens it, so it is refused by name), and the channel count its header states
        (WAV, W64, CAF and the other containers libsndfile opens without decoding; 0 when the
        header does not tell). */
    struct FileFacts
    {
        bool existsAsFile = false;
        bool regular = false;
        int channels = 0;
    };

    // Does not open anything that is not a regular file, since opening a FIFO could wait for ever.
    // A folder, or a path stat cannot reach, comes back as not existing; stat follows symbolic
    // links, so a link is judged by its target.
    FileFacts factsOf (const juce::File& file)
    {
        FileFacts facts;
        struct stat st {};
        if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0 || S_ISDIR (st.st_mode))
            return facts;
        facts.existsAsFile = true;
        facts.regular = S_ISREG (st.st_mode);
        // The header is read only once the file is known to be regular.
        if (facts.regular)
            facts.channels = DecodedSize::statedChannels (file);
        return facts;
    }

    /** Each audio file looked at once. Thousands of headers (one file per microphone of every
        sample) are read on all cores an instrument at a time, before its samples are checked. */
    struct ChannelCounts
    {
        // Meant to run before of() is asked about these samples: it gathers the files not yet
        // known, reads their headers in parallel and then stores the results. Files shared with an
        // earlier instrument are not read again.
        void learn (const std::vector<DrumGizmoKit::Sample>& samples)
        {
            std::vector<juce::File> unknown;
            // Several samples may use different channels of one file. Without this set the file
            // would be queued once per mention, as `known` is not filled until the end.
            std::set<juce::String, PathOrder::Less> asked;
            for (const auto& sample : samples)
                for (const auto& audio : sample.audioFiles)
                {
                    const auto key = audio.file.getFullPathName();
                    if (known.find (key) == known.end() && asked.insert (key).second)
                        unknown.push_back (audio.file);
                }
            // Sized beforehand so that each worker writes only its own element and needs no lock.
            // The map is changed only after the loop, on the calling thread; inserting from the
            // workers would be a data race.
            std::vector<FileFacts> facts (unknown.size());
            ParallelWork::forEach ((int) unknown.size(), [&] (int i) { facts[(size_t) i] = factsOf (unknown[(size_t) i]); });
            for (size_t i = 0; i < unknown.size(); ++i)
                known.emplace (unknown[i].getFullPathName(), facts[i]);
        }

        FileFacts of (const juce::File& file)
        {
            const auto key = file.getFullPathName();
            if (const auto it = known.find (key); it != known.end())
                return it->second;
            // A file learn() has not seen is looked at here, on the calling thread, and remembered
            // as well.
            const auto facts = factsOf (file);
            known.emplace (key, facts);
            return facts;
        }

        // Keyed by full path in the order of PathOrder::Less, the same order as `asked` in
        // learn(); the two must agree on which paths are equal.
        std::map<juce::String, FileFacts, PathOrder::Less> known;
    };

    // Fills kit.channels in document order. The position of a name in that list is the kitChannel
    // number that maps and audio files carry from then on, so the list must not be reordered
    // afterwards.
    void readChannels (const juce::XmlElement& root, DrumGizmoKit::Kit& kit, Report& report)
    {
        int beyond = 0;
        // Up to four times the limit is looked at, because nameless and repeated entries are
        // skipped and should not use up the places of usable ones.
        const auto listed = children (child (root, "channels"), "channel", DrumGizmoKit::maxChannels * 4, beyond);
        int dropped = beyond;
        for (auto* c : listed)
        {
            const auto name = c->getStringAttribute ("name");
            if (name.isEmpty())
            {
                report.notes.add ("A channel of the kit has no name and is left out");
                continue;
            }
            if (kit.channels.contains (name))
            {
                report.notes.add ("The kit lists channel " + quoted (name) + " twice; the second is left out");
                continue;
            }
            // Tested after the name checks, so that an entry which would be left out anyway gets
            // its own note and is not counted as one too many.
            if (kit.channels.size() >= DrumGizmoKit::maxChannels)
            {
                ++dropped;
                continue;
            }
            kit.channels.add (name);
        }
        if (dropped > 0)
            report.dropped.add ("The kit has more than " + juce::String (DrumGizmoKit::maxChannels)
                                + " channels; " + juce::String (dropped) + " beyond the first "
                                + juce::String (DrumGizmoKit::maxChannels) + " are left out");
    }

    // Only the exact words count: "True" or "1" gives a note and is treated as if the attribute
    // were absent.
    DrumGizmoKit::MainMark mainMark (const juce::XmlElement& map, const juce::String& instrument, Report& report)
    {
        if (! map.hasAttribute ("main"))
            return DrumGizmoKit::MainMark::unset;
        const auto value = map.getStringAttribute ("main");
        if (value == "true")
            return DrumGizmoKit::MainMark::mainTrue;
        if (value == "false")
            return DrumGizmoKit::MainMark::mainFalse;
        report.notes.add (instrument + ": a channel map's main=" + quoted (value)
                          + " is neither \"true\" nor \"false\" and is read as not given");
        return DrumGizmoKit::MainMark::unset;
    }

    // Needs kit.channels to be complete, since each map's "out" is turned into an index here.
    void readChannelMaps (const juce::XmlElement& element, const DrumGizmoKit::Kit& kit,
                          DrumGizmoKit::Instrument& instrument, Report& report)
    {
        int beyond = 0;
        for (auto* m : children (&element, "channelmap", DrumGizmoKit::maxChannels * 2, beyond))
        {
            DrumGizmoKit::ChannelMap map;
            map.in = m->getStringAttribute ("in");
            map.out = m->getStringAttribute ("out");
            if (map.in.isEmpty() || map.out.isEmpty())
            {
                report.notes.add (instrument.name + ": a channel map without both \"in\" and \"out\" is left out");
                continue;
            }
            map.mark = mainMark (*m, instrument.name, report);
            // A map to an unknown kit channel is kept with -1 and not thrown away. checkAudio then
            // sees that the channel is mapped and plays nothing of it; without the map it would
            // fall back to a kit channel of the recording's own name.
            map.kitChannel = kit.channels.indexOf (map.out);
            if (map.kitChannel < 0)
                report.notes.add (instrument.name + ": channel " + quoted (map.out)
                                  + " is not one of the kit's channels; what its map sends there is not played");

            // A later map of the same channel replaces the earlier one, as DrumGizmo reads it.
            bool replaced = false;
            // Leaves at most one map per "in" name, which checkAudio relies on when it looks one
            // up. The replacement takes the place of the earlier map in the list.
            for (auto& earlier : instrument.channelMaps)
                if (earlier.in == map.in)
                {
                    earlier = map;
                    replaced = true;
                }
            if (! replaced)
                instrument.channelMaps.push_back (map);
        }
        if (beyond > 0)
            report.dropped.add (instrument.name + ": " + juce::String (beyond) + " channel maps beyond the first "
                                + juce::String (DrumGizmoKit::maxChannels * 2) + " are left out");
        // Last, because bleed depends on the marks of all maps together, and a replacement above
        // may have changed which of them is main.
        DrumGizmoKit::markBleed (instrument.channelMaps);
    }

    // Fills in what the kit document says of each instrument: name, file, group and channel maps.
    // Whether the file exists is not asked here; DrumGizmoKit::read does that when it opens it.
    void readInstruments (const juce::XmlElement& root, const juce::File& kitFolder, DrumGizmoKit::Kit& kit, Report& report)
    {
        int beyond = 0;
        const auto listed = children (child (root, "instruments"), "instrument", DrumGizmoKit::maxInstruments * 4, beyond);
        int dropped = beyond;
        std::set<juce::String> names;
        // One allowance shared by all instruments of the kit document, not one for each.
        int caseSearches = caseSearchesPerFile;
        for (auto* e : listed)
        {
            DrumGizmoKit::Instrument instrument;
            instrument.name = e->getStringAttribute ("name");
            if (instrument.name.isEmpty())
            {
                report.notes.add ("An instrument of the kit has no name and is left out");
                continue;
            }
            // The name is taken before the file is checked, so a second entry of the same name is
            // left out even when the first one is refused below.
            if (! names.insert (instrument.name).second)
            {
                report.notes.add ("The kit lists instrument " + quoted (instrument.name) + " twice; the second is left out");
                continue;
            }
            if ((int) kit.instruments.size() >= DrumGizmoKit::maxInstruments)
            {
                ++dropped;
                continue;
            }
            const auto file = e->getStringAttribute ("file");
            if (file.isEmpty())
            {
                report.notes.add (instrument.name + ": names no instrument file and is left out");
                continue;
            }
            if (file.length() > DrumGizmoKit::maxFileNameLength)
            {
                report.refused.add (instrument.name + ": an instrument file name longer than "
                                    + juce::String (DrumGizmoKit::maxFileNameLength) + " characters");
                continue;
            }
            // Instrument files are relative to the kit's folder, which is also the border they may
            // not cross. In readSamples the two differ: names are relative to the instrument's
            // folder, the border is still the kit's.
            bool inside = false;
            instrument.file = resolveInside (kitFolder, file, kitFolder, caseSearches, inside);
            if (! inside)
            {
                report.refused.add (instrument.name + ": its instrument file " + quoted (file) + " is outside the kit's folder");
                continue;
            }
            instrument.group = e->getStringAttribute ("group");
            readChannelMaps (*e, kit, instrument, report);
            kit.instruments.push_back (std::move (instrument));
        }
        if (dropped > 0)
            report.dropped.add ("The kit has more than " + juce::String (DrumGizmoKit::maxInstruments) + " instruments; "
                                + juce::String (dropped) + " beyond the first " + juce::String (DrumGizmoKit::maxInstruments)
                                + " are left out");
    }

    // Appends samples as the document lists them, even one without a usable audio file; checkAudio
    // removes those once the disk has been asked. instrument.version must be set before the call,
    // as it decides whether a power is required.
    void readSamples (const juce::XmlElement& root, const juce::File& instrumentFolder, const juce::File& kitFolder,
                      DrumGizmoKit::Instrument& instrument, Report& report)
    {
        const bool withPower = ! DrumGizmoKit::Instrument::isVersionOne (instrument.version);
        int caseSearches = caseSearchesPerFile;
        int beyond = 0;
        for (auto* s : children (child (root, "samples"), "sample", DrumGizmoKit::maxSamplesPerInstrument, beyond))
        {
            DrumGizmoKit::Sample sample;
            sample.name = s->getStringAttribute ("name");
            const auto what = instrument.name + ", sample " + quoted (sample.name);
            if (withPower)
            {
                double power = 0.0;
                // The bound of 1e30 keeps the cast to float below in range, since a float ends
                // near 3.4e38. A sample without a usable power has no place in a choice by power,
                // so it goes as a whole.
                if (! finiteNumber (*s, "power", power) || std::abs (power) > 1.0e30)
                {
                    report.refused.add (what + ": its power " + quoted (s->getStringAttribute ("power"))
                                        + " is not a number; the sample is left out");
                    continue;
                }
                sample.power = (float) power;
            }

            // Counted anew for each sample, while `beyond` counts the samples themselves.
            int moreFiles = 0;
            for (auto* a : children (s, "audiofile", DrumGizmoKit::maxAudioFilesPerSample, moreFiles))
            {
                DrumGizmoKit::AudioFile audio;
                audio.channel = a->getStringAttribute ("channel");
                const auto name = a->getStringAttribute ("file");
                if (audio.channel.isEmpty() || name.isEmpty())
                {
                    report.notes.add (what + ": an audio file without both \"channel\" and \"file\" is left out");
                    continue;
                }
                if (name.length() > DrumGizmoKit::maxFileNameLength)
                {
                    report.refused.add (what + ": a file name longer than " + juce::String (DrumGizmoKit::maxFileNameLength) + " characters");
                    continue;
                }
                if (a->hasAttribute ("filechannel"))
                {
                    const auto text = a->getStringAttribute ("filechannel");
                    audio.fileChannel = wholeNumber (text, maxFileChannel);
                    // File channels count from 1 here, and the importer subtracts one when it
                    // makes its stream. Both 0 and the -1 of an unreadable text are refused;
                    // whether the file has that many channels is checked later in checkAudio.
                    if (audio.fileChannel < 1)
                    {
                        report.refused.add (what + ": filechannel " + quoted (text) + " of " + quoted (name)
                                            + " is not a channel number (1 or more)");
                        continue;
                    }
                }
                bool inside = false;
                audio.file = resolveInside (instrumentFolder, name, kitFolder, caseSearches, inside);
                if (! inside)
                {
                    report.refused.add (what + ": " + quoted (name) + " is outside the kit's folder");
                    continue;
                }
                sample.audioFiles.push_back (std::move (audio));
            }
            if (moreFiles > 0)
                report.dropped.add (what + ": " + juce::String (moreFiles) + " audio files beyond the first "
                                    + juce::String (DrumGizmoKit::maxAudioFilesPerSample) + " are left out");
            instrument.samples.push_back (std::move (sample));
        }
        if (beyond > 0)
            report.dropped.add (instrument.name + ": " + juce::String (beyond) + " samples beyond the first "
                                + juce::String (DrumGizmoKit::maxSamplesPerInstrument) + " are left out");
    }

    // Must follow readSamples, because each reference is stored as an index into
    // instrument.samples. Those indices hold until checkAudio removes samples and renumbers them.
    void readVelocities (const juce::XmlElement& root, DrumGizmoKit::Instrument& instrument, Report& report)
    {
        int beyond = 0;
        for (auto* v : children (child (root, "velocities"), "velocity", DrumGizmoKit::maxVelocityGroups, beyond))
        {
            DrumGizmoKit::VelocityGroup group;
            if (! finiteNumber (*v, "lower", group.lower) || ! finiteNumber (*v, "upper", group.upper))
            {
                report.refused.add (instrument.name + ": a velocity group without numbers for \"lower\" and \"upper\" is left out");
                continue;
            }
            // A group from -0.2 to 1.7 becomes 0 to 1. The two ends are not put in order here; the
            // importer takes the smaller as the low end.
            group.lower = juce::jlimit (0.0, 1.0, group.lower);
            group.upper = juce::jlimit (0.0, 1.0, group.upper);
            int moreRefs = 0;
            for (auto* r : children (v, "sampleref", DrumGizmoKit::maxSampleRefsPerGroup, moreRefs))
            {
                const auto name = r->getStringAttribute ("name");
                DrumGizmoKit::VelocityGroup::Ref ref;
                // Stops at the first sample of that name, so when two samples share a name the
                // later one cannot be reached by reference.
                for (size_t i = 0; i < instrument.samples.size() && ref.sample < 0; ++i)
                    if (instrument.samples[i].name == name)
                        ref.sample = (int) i;
                if (ref.sample < 0)
                {
                    report.notes.add (instrument.name + ": a velocity group names sample " + quoted (name)
                                      + ", which the instrument does not have");
                    continue;
                }
                // A missing, unreadable or negative probability becomes 1, while 0 is kept as
                // written. finiteNumber may already have stored the negative value, which is why
                // it is overwritten here.
                if (! finiteNumber (*r, "probability", ref.probability) || ref.probability < 0.0)
                    ref.probability = 1.0;
                group.refs.push_back (ref);
            }
            if (moreRefs > 0)
                report.dropped.add (instrument.name + ": " + juce::String (moreRefs) + " sample references of a velocity group are left out");
            instrument.velocities.push_back (std::move (group));
        }
        if (beyond > 0)
            report.dropped.add (instrument.name + ": " + juce::String (beyond) + " velocity groups beyond the first "
                                + juce::String (DrumGizmoKit::maxVelocityGroups) + " are left out");
    }

    /** Every audio file of an instrument finds its kit channel through the maps (a channel
        with no map goes to the kit channel of its own name, as in DrumGizmo), exists, and holds
        the channel it is asked for; those that fail are left out with a line each. Samples
        left with nothing, and velocity references to them, go too. */
    void checkAudio (const DrumGizmoKit::Kit& kit, DrumGizmoKit::Instrument& instrument, ChannelCounts& counts, Report& report)
    {
        bool anyBleed = false;
        for (const auto& m : instrument.channelMaps)
            anyBleed = anyBleed || m.bleed;

        // Reads all headers of the instrument in parallel up front, so the calls to counts.of() in
        // the loop below only look up what is known.
        counts.learn (instrument.samples);
        // Where each old sample index went, or -1 if the sample is gone. If the second of three
        // samples is dropped this holds 0, -1, 1: a reference to the third sample (2) becomes 1,
        // and one to the second disappears.
        std::vector<int> newIndex (instrument.samples.size(), -1);
        std::vector<DrumGizmoKit::Sample> kept;
        for (size_t s = 0; s < instrument.samples.size(); ++s)
        {
            auto& sample = instrument.samples[s];
            const auto what = instrument.name + ", sample " + quoted (sample.name);
            std::vector<DrumGizmoKit::AudioFile> playable;
            for (auto& audio : sample.audioFiles)
            {
                audio.kitChannel = -1;
                bool mapped = false;
                for (const auto& m : instrument.channelMaps)
                    if (m.in == audio.channel)
                    {
                        audio.kitChannel = m.kitChannel;
                        audio.bleed = m.bleed;
                        mapped = true;
                    }
                if (! mapped)
                {
                    audio.kitChannel = kit.channels.indexOf (audio.channel);
                    audio.bleed = anyBleed;
                    // Names the instrument and channel but not the sample, so that Lines folds the
                    // same trouble in every sample into one line.
                    if (audio.kitChannel < 0)
                        report.notes.add (instrument.name + ": channel " + quoted (audio.channel)
                                          + " is not one of the kit's channels and no channel map sends it to one;"
                                            " its recordings are not played");
                }
                // A channel mapped to nowhere is passed over silently, since readChannelMaps has
                // already noted it.
                if (audio.kitChannel < 0)
                    continue;
                const auto facts = counts.of (audio.file);
                if (! facts.existsAsFile)
                {
                    // The bare path, without the sample, so that a file used by several samples is
                    // listed once.
                    report.missing.add (audio.file.getFullPathName());
                    continue;
                }
                if (! facts.regular)
                {
                    report.refused.add (what + ": " + audio.file.getFileName() + " is not a regular file");
                    continue;
                }
                const int channels = facts.channels;
                // A count of 0 means the header did not tell, and then the file gets the benefit
                // of the doubt. Otherwise filechannel 3 of a stereo file is refused here.
                if (channels > 0 && audio.fileChannel > channels)
                {
                    report.refused.add (what + ": " + audio.file.getFileName() + " holds " + juce::String (channels)
                                        + (channels == 1 ? " channel" : " channels") + ", not channel "
                                        + juce::String (audio.fileChannel) + " its filechannel names");
                    continue;
                }
                // Kept for the importer, which plays a file of exactly one channel whole and picks
                // fileChannel out of any other, including one whose count is unknown (0).
                audio.fileChannels = channels;
                playable.push_back (audio);
            }
            if (playable.empty())
            {
                report.notes.add (what + ": none of its audio files can be played; the sample is left out");
                continue;
            }
            sample.audioFiles = std::move (playable);
            // Taken before the push, when the size of `kept` is the index this sample is about to
            // get.
            newIndex[s] = (int) kept.size();
            kept.push_back (std::move (sample));
        }
        instrument.samples = std::move (kept);

        // References follow the samples to their new indices. A group that loses all of them stays
        // in the list, empty, and the importer skips it.
        for (auto& group : instrument.velocities)
        {
            std::vector<DrumGizmoKit::VelocityGroup::Ref> refs;
            for (auto ref : group.refs)
                if (ref.sample >= 0 && ref.sample < (int) newIndex.size() && newIndex[(size_t) ref.sample] >= 0)
                {
                    ref.sample = newIndex[(size_t) ref.sample];
                    refs.push_back (ref);
                }
            group.refs = std::move (refs);
        }
    }

    // Marks the whole kit as failed and returns false, so that a caller can end with "return fail
    // (...)". Lines already in the report stay there.
    bool fail (DrumGizmoKit::Kit& kit, const juce::String& why)
    {
        kit.report.failed = true;
        kit.report.failure = why;
        return false;
    }

    /** Skips a byte-order mark, blanks, the XML declaration, comments and processing
        instructions; returns the root element's tag name, or empty. */
    juce::String rootTagName (const char* p, const char* end)
    {
        // Compared as unsigned bytes, because a plain char may be signed and would then never
        // equal 0xef.
        if (end - p >= 3 && (juce::uint8) p[0] == 0xef && (juce::uint8) p[1] == 0xbb && (juce::uint8) p[2] == 0xbf)
            p += 3;
        // Returns the position just after `marker`, or null when the bytes end first. The null
        // ends the loop below, so an unclosed comment gives an empty name.
        const auto skipPast = [&end] (const char* from, const char* marker) -> const char*
        {
            const auto n = std::strlen (marker);
            for (; end - from >= (std::ptrdiff_t) n; ++from)
                if (std::memcmp (from, marker, n) == 0)
                    return from + n;
            return nullptr;
        };
        while (p != nullptr && p < end)
        {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            {
                ++p;
                continue;
            }
            if (*p != '<' || end - p < 2)
                return {};
            // The comment test has to come before the test for a plain "!", as a comment begins
            // with one too. Any other "!" construct, such as a DOCTYPE, ends the search with an
            // empty name.
            if (p[1] == '?')
                p = skipPast (p + 2, "?>");
            else if (end - p >= 4 && std::memcmp (p, "<!--", 4) == 0)
                p = skipPast (p + 4, "-->");
            else if (p[1] == '!')
                return {};
            else
            {
                const char* name = ++p;
                while (p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '>' && *p != '/')
                    ++p;
                // A name that runs to the end of the bytes may have been cut off by the 64 KiB
                // limit, so it is not taken for a whole one.
                if (p == end || p - name > 64)
                    return {};
                return juce::String (juce::CharPointer_UTF8 (name), juce::CharPointer_UTF8 (p));
            }
        }
        return {};
    }
}

// Version one picks samples by velocity group and its samples need no power; every other text,
// "2.0" or unknown, makes readSamples require a power and leaves the velocity groups unread. The
// comparison is exact, so "1.00" is not version one.
bool DrumGizmoKit::Instrument::isVersionOne (const juce::String& v)
{
    return v == "1" || v == "1.0" || v == "1.0.0";
}

// Looks at the root's name only, without parsing, so a true result does not mean that readKitXml
// will accept the document.
bool DrumGizmoKit::isKitDocument (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return false;
    const auto* p = static_cast<const char*> (data);
    // The root comes after at most a declaration and a comment or two.
    const auto n = juce::jmin (numBytes, (size_t) 64 * 1024);
    auto name = rootTagName (p, p + n);
    // The bytes can come from any file that happens to end in .xml, so the name is checked to be
    // valid UTF-8 before it is compared. The extra byte is the string's closing zero.
    if (! juce::CharPointer_UTF8::isValidString (name.toRawUTF8(), (int) name.getNumBytesAsUTF8() + 1))
        return false;
    return name == "drumkit";
}

bool DrumGizmoKit::isKitFile (const juce::File& drumkitXml)
{
    // A dispatcher asks this of every kit .xml it is shown: the root element comes first, so
    // the head of the file decides, whatever the size of the rest.
    juce::String error;
    auto in = BoundedRead::RegularFileStream::open (drumkitXml, std::numeric_limits<juce::int64>::max(), error);
    if (in == nullptr)
        return false;
    juce::HeapBlock<char> head (headBytes);
    // A short file simply gives fewer bytes. An empty one, or a failed read, gives none or a
    // negative number, and the answer is no.
    const int got = in->read (head.get(), headBytes);
    return got > 0 && isKitDocument (head.get(), (size_t) got);
}

// Bleed has a meaning only where some map is marked main: then every map not marked "true" is
// bleed, whether it says "false" or nothing. With a snare map marked main and an overhead map
// unmarked, the overhead is bleed; with no mark at all, neither is.
void DrumGizmoKit::markBleed (std::vector<ChannelMap>& maps)
{
    bool anyMain = false;
    for (const auto& m : maps)
        anyMain = anyMain || m.mark == MainMark::mainTrue;
    for (auto& m : maps)
        m.bleed = anyMain && m.mark != MainMark::mainTrue;
}

// The failure, if any, comes first, then what was missing, refused, dropped and noted, in that
// order.
juce::StringArray DrumGizmoKit::allLines (const LoadReport& report)
{
    juce::StringArray lines;
    if (report.failed)
        lines.add (report.failure);
    lines.addArray (report.missing);
    lines.addArray (report.refused);
    lines.addArray (report.dropped);
    lines.addArray (report.notes);
    return lines;
}

// Reads the kit document alone and opens no instrument file. kit.kitFile should be set beforehand,
// since its folder is where instrument files are looked for and the last resort for the kit's
// name. The kit is expected to be fresh: channels and instruments are added to what it holds.
bool DrumGizmoKit::readKitXml (const void* data, size_t numBytes, Kit& kit)
{
    const auto where = kit.kitFile.getFileName().isNotEmpty() ? kit.kitFile.getFileName() : juce::String ("drumkit.xml");
    kit.report.source = where;
    juce::String error;
    const auto xml = parse (data, numBytes, where, error);
    if (xml == nullptr)
        return fail (kit, error);
    // The tag name is cut to 64 characters because it comes from the document and ends up in a
    // message.
    if (xml->getTagName() != "drumkit")
        return fail (kit, where + " is not a DrumGizmo kit (its root element is <"
                              + xml->getTagName().substring (0, 64) + ">, not <drumkit>)");

    Report report (kit.report);
    kit.name = xml->getStringAttribute ("name");
    kit.description = xml->getStringAttribute ("description");
    if (auto* metadata = child (*xml, "metadata"))
    {
        // The metadata block, where present, is the newer form and wins over the attributes.
        if (auto* title = child (*metadata, "title"))
            kit.name = title->getAllSubText().trim();
        if (auto* description = child (*metadata, "description"))
            kit.description = description->getAllSubText().trim();
    }
    // Also reached when a title element is there but blank, as it has replaced the name attribute
    // by then.
    if (kit.name.isEmpty())
        kit.name = kit.kitFile.getParentDirectory().getFileName();
    kit.report.source = kit.name;

    if (xml->hasAttribute ("samplerate"))
    {
        double rate = 0.0;
        // A rate outside 1000 to 1000000, or one that is not a number, leaves kit.sampleRate at
        // its default and adds a note; the kit still loads.
        if (finiteNumber (*xml, "samplerate", rate) && rate >= 1000.0 && rate <= 1.0e6)
            kit.sampleRate = rate;
        else
            report.notes.add ("The kit's samplerate " + quoted (xml->getStringAttribute ("samplerate"))
                              + " is not a sample rate; the files' own rates are used");
    }

    // Channels first: the maps inside the instruments are resolved against this list.
    readChannels (*xml, kit, report);
    readInstruments (*xml, kit.kitFile.getParentDirectory(), kit, report);
    return true;
}

// instrument.name must be set already, as the report lines begin with it. Returning false means
// that this instrument is unusable and the reason is in the report; the kit as a whole is not
// marked as failed.
bool DrumGizmoKit::readInstrumentXml (const void* data, size_t numBytes, const juce::File& instrumentFolder,
                                      const juce::File& kitFolder, Instrument& instrument, LoadReport& loadReport)
{
    Report report (loadReport);
    juce::String error;
    const auto xml = parse (data, numBytes, instrument.name + ": its instrument file", error);
    if (xml == nullptr)
    {
        report.refused.add (error);
        return false;
    }
    if (xml->getTagName() != "instrument")
    {
        report.refused.add (instrument.name + ": its instrument file is not one (its root element is <"
                            + xml->getTagName().substring (0, 64) + ">, not <instrument>)");
        return false;
    }
    // A file that states no version is read as version 1.0, with velocity groups. This has to be
    // settled before readSamples, which asks for it.
    instrument.version = xml->getStringAttribute ("version", "1.0");
    instrument.description = xml->getStringAttribute ("description");
    // What an earlier read left is cleared, so the indices in the velocity groups refer to this
    // document's samples only.
    instrument.samples.clear();
    instrument.velocities.clear();
    readSamples (*xml, instrumentFolder, kitFolder, instrument, report);
    if (Instrument::isVersionOne (instrument.version))
        readVelocities (*xml, instrument, report);
    return true;
}

// Starts from an empty kit, so nothing of an earlier read remains. On false the report holds the
// failure, together with the lines gathered up to then.
bool DrumGizmoKit::read (const juce::File& drumkitXml, Kit& kit)
{
    kit = Kit();
    kit.kitFile = drumkitXml;
    kit.report.source = drumkitXml.getFileName();
    juce::MemoryBlock bytes;
    juce::String error;
    if (! BoundedRead::regularFile (drumkitXml, maxXmlBytes, bytes, error))
        return fail (kit, error);
    if (! readKitXml (bytes.getData(), bytes.getSize(), kit))
        return false;

    const auto kitFolder = drumkitXml.getParentDirectory();
    // Shared by all instruments, so a recording that two of them use is looked at once.
    ChannelCounts counts;
    int audioFiles = 0;
    // Usable instruments are moved over here one by one and replace the kit's list at the end.
    // Every `continue` below therefore drops an instrument, and each of them has to leave a line
    // in the report.
    std::vector<Instrument> playable;
    for (auto& instrument : kit.instruments)
    {
        juce::MemoryBlock content;
        if (! instrument.file.existsAsFile())
        {
            Report report (kit.report);
            report.missing.add (instrument.file.getFullPathName());
            report.notes.add (instrument.name + ": its instrument file is missing; the instrument is left out");
            continue;
        }
        if (! BoundedRead::regularFile (instrument.file, maxXmlBytes, content, error))
        {
            Report report (kit.report);
            report.refused.add (instrument.name + ": " + error);
            continue;
        }
        if (! readInstrumentXml (content.getData(), content.getSize(), instrument.file.getParentDirectory(),
                                 kitFolder, instrument, kit.report))
            continue;

        int here = 0;
        for (const auto& s : instrument.samples)
            here += (int) s.audioFiles.size();
        // Checked before checkAudio, so that files past the limit are not looked at on disk. Only
        // this instrument is passed over and its files are not added to the total, so a later,
        // smaller one may still fit.
        if (audioFiles + here > maxAudioFilesPerKit)
        {
            kit.report.dropped.add (instrument.name + ": the kit names more than " + juce::String (maxAudioFilesPerKit)
                                    + " audio files; this instrument is left out");
            continue;
        }
        audioFiles += here;

        {
            Report report (kit.report);
            // `instrument` is an element of `kit`, which is passed along as const; checkAudio
            // reads only the kit's channels, so changing the instrument does not disturb it.
            checkAudio (kit, instrument, counts, report);
            if (instrument.samples.empty())
            {
                report.notes.add (instrument.name + ": has no sample that can be played; the instrument is left out");
                continue;
            }
        }
        playable.push_back (std::move (instrument));
    }
    kit.instruments = std::move (playable);
    // Tested after all instruments, since each may have been left out for a different reason; the
    // report still lists those reasons beside the failure.
    if (kit.instruments.empty())
        return fail (kit, kit.name + ": no instrument of the kit has anything to play");
    kit.report.padsLoaded = (int) kit.instruments.size();
    return true;
}
