/*
 * Classifies drum sounds by walking a fixed sequence of word tests, falling back on a MIDI note
 * only when the words settle nothing. One static table ties each kind to its label, notes and bus,
 * and the lookups by kind and by note both read it. Order carries the meaning throughout: the
 * first word test that matches wins, and so does the first table row holding a note. Assigning
 * buses to a bank chains the steps, from pad name to words, to kind, to table row, to bus index.
 */
#include "kit/formats/DrumKinds.h"
#include "kit/formats/FolderImport.h"
#include "model/SettingsTable.h"

namespace
{
    using DrumKinds::Kind;

    /** A bus by its name in the one list of buses, so that kinds and bus names cannot drift. */
    int bus (const char* name) noexcept
    {
        // Wrapping one side in a juce::String makes this compare the text; two bare char pointers
        // would compare addresses.
        for (int b = 0; b < Settings::numBuses; ++b)
            if (juce::String (Settings::busName (b)) == name)
                return b;
        // A name missing from the bus list gives index 0 without any error, so a bus renamed in
        // Settings must be renamed in the table below too.
        return 0;
    }

    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. C++ makes that first construction safe when several threads arrive together.
    const std::vector<DrumKinds::Row>& rows()
    {
        // Row order matters in two places: the unknown row must stay first because row() falls
        // back on it, and a note listed twice belongs to the earlier row. Note 70 is under both
        // Maracas and Shaker, so ofNote (70) gives maracas.
        static const std::vector<DrumKinds::Row> table {
            { Kind::unknown,        "Pad",          {},                              bus ("Perc") },
            { Kind::kick,           "Kick",         { 36, 35 },                      bus ("Kick") },
            { Kind::snare,          "Snare",        { 38, 40 },                      bus ("Snare") },
            { Kind::sideStick,      "Side Stick",   { 37 },                          bus ("Snare") },
            { Kind::clap,           "Clap",         { 39 },                          bus ("Perc") },
            { Kind::closedHat,      "Closed Hat",   { 42 },                          bus ("HiHat") },
            { Kind::pedalHat,       "Pedal Hat",    { 44 },                          bus ("HiHat") },
            { Kind::openHat,        "Open Hat",     { 46 },                          bus ("HiHat") },
            { Kind::tom,            "Tom",          { 41, 43, 45, 47, 48, 50 },      bus ("Toms") },
            { Kind::crash,          "Crash",        { 49, 57 },                      bus ("Cymbals") },
            { Kind::ride,           "Ride",         { 51, 59 },                      bus ("Cymbals") },
            { Kind::rideBell,       "Ride Bell",    { 53 },                          bus ("Cymbals") },
            { Kind::china,          "China",        { 52 },                          bus ("Cymbals") },
            { Kind::splash,         "Splash",       { 55 },                          bus ("Cymbals") },
            { Kind::tambourine,     "Tambourine",   { 54 },                          bus ("Perc") },
            { Kind::cowbell,        "Cowbell",      { 56 },                          bus ("Perc") },
            { Kind::vibraslap,      "Vibraslap",    { 58 },                          bus ("Perc") },
            { Kind::bongo,          "Bongo",        { 60, 61 },                      bus ("Perc") },
            { Kind::conga,          "Conga",        { 62, 63, 64 },                  bus ("Perc") },
            { Kind::timbale,        "Timbale",      { 65, 66 },                      bus ("Perc") },
            { Kind::agogo,          "Agogo",        { 67, 68 },                      bus ("Perc") },
            { Kind::cabasa,         "Cabasa",       { 69 },                          bus ("Perc") },
            { Kind::maracas,        "Maracas",      { 70 },                          bus ("Perc") },
            { Kind::shaker,         "Shaker",       { 82, 70 },                      bus ("Perc") },
            { Kind::whistle,        "Whistle",      { 71, 72 },                      bus ("Perc") },
            { Kind::guiro,          "Guiro",        { 73, 74 },                      bus ("Perc") },
            { Kind::claves,         "Claves",       { 75 },                          bus ("Perc") },
            { Kind::woodBlock,      "Wood Block",   { 76, 77 },                      bus ("Perc") },
            { Kind::cuica,          "Cuica",        { 78, 79 },                      bus ("Perc") },
            { Kind::triangle,       "Triangle",     { 80, 81 },                      bus ("Perc") },
            { Kind::handPercussion, "Percussion",   {},                              bus ("Perc") },
        };
        return table;
    }

    const DrumKinds::Row& row (Kind kind)
    {
        for (const auto& r : rows())
            if (r.kind == kind)
                return r;
        // Each kind in the enum has a row today, so this is reached only by a kind added there
        // without one; it then behaves as unknown.
        return rows().front();
    }

    // Whole words are matched, case included, so the words must already be lower case: "hat" does
    // not match "hats", which is why the lists spell out plurals and short forms.
    bool has (const juce::StringArray& words, std::initializer_list<const char*> list)
    {
        for (auto* w : list)
            if (words.contains (w))
                return true;
        return false;
    }

    /** Hand percussion by its own word; checked before the drum-kit words, so that a djembe's
        "bass" stroke or a dunun's "bell" stays percussion. */
    Kind percussionOf (const juce::StringArray& w)
    {
        if (has (w, { "tamb", "tambourine" }))                              return Kind::tambourine;
        if (has (w, { "vibraslap", "vibra" }))                              return Kind::vibraslap;
        if (has (w, { "bongo", "bongos" }))                                 return Kind::bongo;
        if (has (w, { "conga", "congas", "tumba", "quinto" }))              return Kind::conga;
        if (has (w, { "timbale", "timbales" }))                             return Kind::timbale;
        if (has (w, { "agogo" }))                                           return Kind::agogo;
        if (has (w, { "cabasa" }))                                          return Kind::cabasa;
        if (has (w, { "maraca", "maracas" }))                               return Kind::maracas;
        if (has (w, { "shaker", "shake" }))                                 return Kind::shaker;
        if (has (w, { "whistle" }))                                         return Kind::whistle;
        if (has (w, { "guiro" }))                                           return Kind::guiro;
        if (has (w, { "clave", "claves" }))                                 return Kind::claves;
        if (has (w, { "woodblock", "block" }))                              return Kind::woodBlock;
        if (has (w, { "cuica" }))                                           return Kind::cuica;
        if (has (w, { "triangle" }))                                        return Kind::triangle;
        // The general words come last so that a more exact one wins: "perc shaker" is a shaker,
        // while "perc" alone ends here.
        if (has (w, { "djembe", "cajon", "dunun", "dununba", "sangban", "kenkeni", "tabla", "darbuka",
                      "perc", "percussion", "snap", "snaps", "finger", "waterglass" }))
            return Kind::handPercussion;
        return Kind::unknown;
    }

    // Scans all the words instead of stopping at the first match, so later cymbal names replace
    // earlier ones. The generic words "cymbal", "cym" and "cy" count only while nothing is chosen:
    // "ride cymbal" stays a ride, and "cymbal" alone becomes a crash.
    Kind cymbalOf (const juce::StringArray& w)
    {
        // The last cymbal word is the one played ("Crash/Ride Bell" is a ride's bell).
        Kind cymbal = Kind::unknown;
        for (const auto& word : w)
        {
            if (word == "ride" || word == "rd")                  cymbal = Kind::ride;
            else if (word == "crash")                            cymbal = Kind::crash;
            else if (word == "splash")                           cymbal = Kind::splash;
            else if (word == "china")                            cymbal = Kind::china;
            else if ((word == "cymbal" || word == "cym" || word == "cy") && cymbal == Kind::unknown)
                cymbal = Kind::crash;
        }
        // Only a ride turns into a bell here; "crash bell" leaves as a crash and never reaches the
        // bare bell test in ofWords.
        if (cymbal == Kind::ride && has (w, { "bell", "cup" }))
            return Kind::rideBell;
        return cymbal;
    }
}

const DrumKinds::Row& DrumKinds::rowOf (Kind kind)
{
    return row (kind);
}

// Each test assumes the earlier ones have failed, so moving one changes results even if its word
// list stays the same.
DrumKinds::Kind DrumKinds::ofWords (const juce::StringArray& w)
{
    // Hand percussion first: a bongo's or a timbale's rim is the bongo's, not a side stick.
    if (const auto percussion = percussionOf (w); percussion != Kind::unknown)
        return percussion;
    // Comes before the snare test so that "snare rim" is a side stick and not a snare.
    if (has (w, { "rim", "rimshot", "rs", "sidestick", "xstick", "stick" }))
        return Kind::sideStick;
    if (has (w, { "clap", "handclap", "claps" }))
        return Kind::clap;
    // Must run before the bell test further down, which would take the split form "cow bell" for a
    // ride's bell.
    if (has (w, { "cowbell", "cb" }) || (has (w, { "cow" }) && has (w, { "bell" })))
        return Kind::cowbell;
    // Hats go before cymbals, so "hihat cymbal" is a hat and not a crash. "ohh" and "phh" are in
    // this list and again in the inner ones, so they choose the hat and its position by
    // themselves; with no position word the hat is closed.
    if (has (w, { "hh", "hihat", "hhat", "hat", "hats", "hht", "chh", "ohh", "phh" }))
    {
        if (has (w, { "open", "op", "oh", "ohh", "opened" }))
            return Kind::openHat;
        if (has (w, { "pedal", "foot", "pd", "phh" }))
            return Kind::pedalHat;
        return Kind::closedHat;
    }
    if (const auto cymbal = cymbalOf (w); cymbal != Kind::unknown)
        return cymbal;
    // A bell without "cow" is a cymbal's bell: drum kits name their ride's bell so.
    if (has (w, { "bell", "cup" }))
        return Kind::rideBell;
    if (has (w, { "tom", "toms", "tm", "ft", "lt", "mt", "ht", "floor", "rack" }))
        return Kind::tom;
    if (has (w, { "snare", "sd", "sn", "snr" }))
        return Kind::snare;
    if (has (w, { "kick", "kik", "kck", "bd", "bassdrum" }) || (has (w, { "bass" }) && has (w, { "drum" })))
        return Kind::kick;
    // "bass" alone is weak evidence, so it is tried last: "bass tom" has already left as a tom.
    if (has (w, { "bass" }))
        return Kind::kick;
    return Kind::unknown;
}

// The first row holding the note wins. A note in no row, including the -1 that stands for no note,
// gives unknown.
DrumKinds::Kind DrumKinds::ofNote (int note)
{
    for (const auto& r : rows())
        for (int n : r.notes)
            if (n == note)
                return r.kind;
    return Kind::unknown;
}

// The name outranks the note: "Snare" on note 36 is a snare, though 36 alone would be a kick.
DrumKinds::Kind DrumKinds::ofInstrument (const juce::String& name, int midiNote)
{
    const auto byName = ofWords (FolderImport::wordsOf (name));
    if (byName != Kind::unknown)
        return byName;
    return ofNote (midiNote);
}

int DrumKinds::busOf (Kind kind)
{
    return row (kind).bus;
}

void DrumKinds::assignBuses (BankDescription& bank, bool notesAreTheKits)
{
    for (auto& pad : bank.pads)
    {
        // Settings are stored as floats, hence the rounding. Without notes of the kit's own, -1
        // leaves the name as the only evidence, and a pad whose name says nothing goes to the
        // unknown row's bus.
        const int note = notesAreTheKits ? juce::roundToInt (pad.settings[(size_t) Settings::midiNote]) : -1;
        pad.settings[(size_t) Settings::outputBus] = (float) busOf (ofInstrument (pad.name, note));
    }
}
