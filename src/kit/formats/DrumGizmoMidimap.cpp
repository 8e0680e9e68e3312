/*
 * Finds the MIDI map that belongs to a kit, reads its note and instrument pairs, and turns them
 * into a list of notes per instrument. Reading takes the file given, or else lists the XML files
 * beside the kit, keeps those whose root is a MIDI map and picks one by name. The chosen file's
 * bytes are then parsed into entries. Assigning is a separate later step that matches those
 * entries to an already read kit by instrument name. Problems along the way become lines in the
 * notes.
 */
#include "kit/formats/DrumGizmoMidimap.h"
#include "kit/BoundedRead.h"
#include "kit/KitPaths.h"
#include "kit/NaturalOrder.h"
#include "kit/PadBankXml.h"

#include <algorithm>

namespace
{
    /** Whether a document is a MIDI map: parsed within the same bounds as every kit document. */
    bool isMidimapText (const juce::String& text)
    {
        auto xml = PadBankXml::parseBounded (text);
        return xml != nullptr && xml->getTagName() == "midimap";
    }

    /** A name as the matching compares it: lower case, "midimap" taken out, separators trimmed. */
    juce::String key (const juce::String& name, bool withoutMidimap)
    {
        // Lower case comes first so that "MidiMap" in any casing is found and removed. Trimming
        // comes last because the removal leaves a separator behind: "Midimap_full" becomes
        // "_full", then "full".
        auto k = name.toLowerCase();
        if (withoutMidimap)
            k = k.replace ("midimap", "");
        return k.trimCharactersAtStart ("_- .").trimCharactersAtEnd ("_- .");
    }

    bool namedLike (const juce::File& map, const juce::File& kitFile, const juce::String& kitName)
    {
        // A file called just "midimap.xml" leaves an empty key, which says nothing about the kit
        // and so never counts as a match.
        const auto mapKey = key (map.getFileNameWithoutExtension(), true);
        if (mapKey.isEmpty())
            return false;
        const auto kitStem = kitFile.getFileNameWithoutExtension();
        // The text after the first separator also counts as a name: "MyKit_full.xml" gives "full",
        // which matches "Midimap_full.xml". A separator at position 0 gives no such candidate.
        const auto variantAt = kitStem.indexOfAnyOf ("_-");
        const juce::String candidates[] = {
            key (kitStem, false),
            variantAt > 0 ? key (kitStem.substring (variantAt + 1), false) : juce::String(),
            key (kitName, false),
        };
        for (const auto& c : candidates)
            if (c.isNotEmpty() && c == mapKey)
                return true;
        return false;
    }
}

bool DrumGizmoMidimap::readXml (const void* data, size_t numBytes, Map& map)
{
    // Only the name of map.file is used here, for the notes, so the caller sets it beforehand.
    const auto what = map.file.getFileName().isNotEmpty() ? map.file.getFileName() : juce::String ("the MIDI map");
    if ((juce::int64) numBytes > maxXmlBytes)
    {
        map.notes.add (what + " is larger than 1 MiB and is not read");
        return false;
    }
    juce::String why;
    const auto xml = PadBankXml::parseBounded (KitPaths::textFromBytes (data, numBytes), &why);
    if (xml == nullptr)
    {
        map.notes.add (what + " is not read: " + why);
        return false;
    }
    if (xml->getTagName() != "midimap")
    {
        map.notes.add (what + " is not a MIDI map (its root element is <" + xml->getTagName().substring (0, 64) + ">)");
        return false;
    }
    int beyond = 0, unreadable = 0;
    for (auto* e : xml->getChildWithTagNameIterator ("map"))
    {
        // The cap counts accepted entries, so unreadable ones use up no room. Once it is reached,
        // the rest are counted as beyond without being checked.
        if ((int) map.entries.size() >= maxEntries)
        {
            ++beyond;
            continue;
        }
        const auto noteText = e->getStringAttribute ("note").trim();
        const auto instrument = e->getStringAttribute ("instr");
        // Digits only rules out signs and decimals, and the length limit keeps the number small
        // enough to convert. "036" is read as 36, while "128", "-1" and "0036" are refused.
        if (noteText.isEmpty() || ! noteText.containsOnly ("0123456789") || noteText.length() > 3
            || noteText.getIntValue() > 127 || instrument.isEmpty())
        {
            ++unreadable;
            continue;
        }
        map.entries.push_back ({ noteText.getIntValue(), instrument });
    }
    if (unreadable > 0)
        map.notes.add (what + ": " + juce::String (unreadable) + " entries without a note from 0 to 127 and an instrument are left out");
    if (beyond > 0)
        map.notes.add (what + ": " + juce::String (beyond) + " entries beyond the first " + juce::String (maxEntries) + " are left out");
    // True means the document is a MIDI map, even when no entry in it was usable.
    return true;
}

juce::Array<juce::File> DrumGizmoMidimap::mapsBeside (const juce::File& kitFile)
{
    juce::Array<juce::File> xmlFiles;
    for (const auto& entry : juce::RangedDirectoryIterator (kitFile.getParentDirectory(), false, "*", juce::File::findFiles))
    {
        const auto f = entry.getFile();
        if (f.getFileExtension().equalsIgnoreCase (".xml") && f != kitFile)
            xmlFiles.add (f);
        // Bounds the listing of a very large folder; the smaller limit below bounds how many files
        // are opened.
        if (xmlFiles.size() >= 16 * maxFilesLooked)
            break;
    }
    // Directory listings come in no promised order, so sorting precedes the limit on files looked
    // at. The maps returned keep this order.
    std::sort (xmlFiles.begin(), xmlFiles.end(), NaturalOrder::lessFile);

    juce::Array<juce::File> maps;
    int looked = 0;
    for (const auto& f : xmlFiles)
    {
        // Every file tried counts towards the limit, whether or not it proves to be a map.
        if (looked++ >= maxFilesLooked)
            break;
        juce::String error;
        const auto text = BoundedRead::text (f, maxXmlBytes, error);
        if (text.isNotEmpty() && isMidimapText (text))
            maps.add (f);
    }
    return maps;
}

juce::File DrumGizmoMidimap::choose (const juce::Array<juce::File>& maps, const juce::File& kitFile,
                                     const juce::String& kitName, juce::String& why)
{
    if (maps.isEmpty())
    {
        why = "no MIDI map beside the kit";
        return {};
    }
    // Sorted again because the caller's array may be in any order, and both the first match and
    // the fallback depend on it.
    auto sorted = maps;
    std::sort (sorted.begin(), sorted.end(), NaturalOrder::lessFile);
    juce::StringArray others;
    for (const auto& m : sorted)
        others.add (m.getFileName());

    juce::File chosen;
    for (const auto& m : sorted)
        if (namedLike (m, kitFile, kitName))
        {
            chosen = m;
            break;
        }
    const bool byName = chosen != juce::File();
    if (! byName)
        chosen = sorted.getFirst();
    others.removeString (chosen.getFileName());

    // A single map that is not named like the kit gets no remark, since there was no choice to
    // explain.
    why = "MIDI map " + chosen.getFileName()
        + (byName ? " (named like the kit)" : sorted.size() > 1 ? " (none is named like the kit: the first by name)" : "");
    if (! others.isEmpty())
        why += "; also beside the kit: " + others.joinIntoString (", ");
    return chosen;
}

DrumGizmoMidimap::Map DrumGizmoMidimap::read (const juce::File& kitFile, const juce::String& kitName, const juce::File& explicitFile)
{
    Map map;
    // A file given explicitly skips the search, and there is no falling back to the kit's folder
    // if it cannot be read.
    if (explicitFile != juce::File())
    {
        map.file = explicitFile;
        map.notes.add ("MIDI map " + explicitFile.getFileName() + " (as given)");
    }
    else
    {
        juce::String why;
        map.file = choose (mapsBeside (kitFile), kitFile, kitName, why);
        map.notes.add (why);
        if (map.file == juce::File())
            return map;
    }
    juce::MemoryBlock bytes;
    juce::String error;
    if (! BoundedRead::regularFile (map.file, maxXmlBytes, bytes, error))
    {
        map.notes.add ("The MIDI map is not read: " + error);
        return map;
    }
    // The result is not needed: a failure has already added its note, and the map goes back with
    // its file set and no entries.
    readXml (bytes.getData(), bytes.getSize(), map);
    return map;
}

DrumGizmoMidimap::Assignment DrumGizmoMidimap::assign (const DrumGizmoKit::Kit& kit, const Map& map)
{
    Assignment a;
    // Sized up front so that index i here is index i in kit.instruments, with an empty list for an
    // instrument no entry names.
    a.notesPerInstrument.resize (kit.instruments.size());
    juce::StringArray unknown;
    for (const auto& e : map.entries)
    {
        bool found = false;
        // The loop does not stop at a match, so instruments sharing a name all get the note. Names
        // must match exactly, case included.
        for (size_t i = 0; i < kit.instruments.size(); ++i)
            if (kit.instruments[i].name == e.instrument)
            {
                auto& notes = a.notesPerInstrument[i];
                // Repeated entries add a note once: 36, 35, 36 for one instrument gives 36, 35,
                // sorted below to 35, 36.
                if (std::find (notes.begin(), notes.end(), e.note) == notes.end())
                    notes.push_back (e.note);
                found = true;
            }
        if (! found)
            unknown.addIfNotAlreadyThere (e.instrument.substring (0, 80));
    }
    for (auto& notes : a.notesPerInstrument)
        std::sort (notes.begin(), notes.end());
    if (! unknown.isEmpty())
        a.notes.add ("The MIDI map names instruments the kit does not play: " + unknown.joinIntoString (", "));
    // Checked after all entries are assigned, since any later entry could still give an instrument
    // its first note.
    juce::StringArray silent;
    for (size_t i = 0; i < kit.instruments.size(); ++i)
        if (a.notesPerInstrument[i].empty())
            silent.add (kit.instruments[i].name);
    if (! silent.isEmpty())
        a.notes.add ("No note of the MIDI map plays " + silent.joinIntoString (", "));
    return a;
}
