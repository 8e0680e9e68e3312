/*
 * Describes settings as rows and converts values by their row: to a legal value, to and from a 0
 * to 1 position, and to and from text. Pad rows are a constant table; the instrument-wide ones are
 * assembled once, on first use, from master, microphone and kit templates. Opposite conversions
 * have to agree, so both position functions share skewOf, and fromText reads back what toText
 * writes, to the digits shown. Numbers from text or positions pass through clamp, which swaps a
 * non-finite one for the row's default.
 */
#include "model/SettingsTable.h"
#include "model/TextNumber.h"
#include "model/DefaultPadBank.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdio>

namespace Settings
{
namespace
{
    using K = Kind;
    using T = Text;

    // id, name, min, max, default, interval, skew centre, unit, kind, text, automatable, smoothed.
    // The panels' knobs take their ranges from here. The identifiers are attribute names in saved files and parts
    // of host parameter IDs: renaming one loses users' settings and automation.
    const Spec padSpecs[numPadSettings] = {
        { "volume",              "Volume",      0.0f,    2.0f,     1.0f,     0.0f,  0.5f,    "dB", K::real,    T::gainDb,     true,  true  },
        { "pan",                 "Pan",        -1.0f,    1.0f,     0.0f,     0.0f,  0.0f,    "",   K::real,    T::pan,        true,  true  },
        { "pitch",               "Pitch",     -24.0f,   24.0f,     0.0f,     0.0f,  0.0f,    "st", K::real,    T::semitones,  true,  false },
        { "oneShot",             "One Shot",    0.0f,    1.0f,     1.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  false },
        { "chokeGroup",          "Choke Group",-1.0f,   32.0f,    -1.0f,     1.0f,  0.0f,    "",   K::integer, T::chokeGroup, false, false },
        { "outputBus",           "Output",      0.0f,    6.0f,     0.0f,     1.0f,  0.0f,    "",   K::integer, T::outputBus,  false, false },
        { "midiNote",            "MIDI Note",   0.0f,  127.0f,    36.0f,     1.0f,  0.0f,    "",   K::integer, T::midiNote,   false, false },
        { "attack",              "Attack",      0.0f,    1.0f,     0.001f,   0.0f,  0.1f,    "s",  K::real,    T::seconds,    true,  false },
        { "decay",               "Decay",       0.0f,    2.0f,     0.1f,     0.0f,  0.3f,    "s",  K::real,    T::seconds,    true,  false },
        { "sustain",             "Sustain",     0.0f,    1.0f,     1.0f,     0.0f,  0.0f,    "",   K::real,    T::percent,    true,  false },
        { "release",             "Release",     0.0f,    2.0f,     0.05f,    0.0f,  0.3f,    "s",  K::real,    T::seconds,    true,  false },
        { "filterCutoff",        "Cutoff",     20.0f, 20000.0f, 20000.0f,    0.0f,  1000.0f, "Hz", K::real,    T::hertz,      true,  false },
        { "filterReso",          "Resonance",   0.1f,   10.0f,     0.707f,   0.0f,  1.0f,    "",   K::real,    T::plain,      true,  false },
        { "compEnabled",         "Compressor",  0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  true  },
        { "compThreshold",       "Comp Threshold", -60.0f, 0.0f,  -12.0f,    0.0f,  0.0f,    "dB", K::real,    T::decibels,   true,  false },
        { "compRatio",           "Comp Ratio",  1.0f,   20.0f,     4.0f,     0.0f,  4.0f,    "",   K::real,    T::ratio,      true,  false },
        { "eqEnabled",           "EQ",          0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  true  },
        { "eqLo",                "EQ Low",    -12.0f,   12.0f,     0.0f,     0.0f,  0.0f,    "dB", K::real,    T::decibels,   true,  false },
        { "eqMid",               "EQ Mid",    -12.0f,   12.0f,     0.0f,     0.0f,  0.0f,    "dB", K::real,    T::decibels,   true,  false },
        { "eqHi",                "EQ High",   -12.0f,   12.0f,     0.0f,     0.0f,  0.0f,    "dB", K::real,    T::decibels,   true,  false },
        { "distEnabled",         "Distortion",  0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  true  },
        { "distDrive",           "Drive",       0.0f,    1.0f,     0.0f,     0.0f,  0.0f,    "",   K::real,    T::percent,    true,  false },
        { "distMix",             "Dist Mix",    0.0f,    1.0f,     0.0f,     0.0f,  0.0f,    "",   K::real,    T::percent,    true,  true  },
        { "reverbEnabled",       "Reverb",      0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  true  },
        { "reverbSize",          "Reverb Size", 0.0f,    1.0f,     0.3f,     0.0f,  0.0f,    "",   K::real,    T::percent,    true,  false },
        { "reverbDecay",         "Reverb Decay",0.0f,    1.0f,     0.5f,     0.0f,  0.0f,    "",   K::real,    T::percent,    true,  false },
        { "mute",                "Mute",        0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  true  },
        { "solo",                "Solo",        0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  true  },
        { "velocitySensitivity", "Velocity",    0.0f,    1.0f,     1.0f,     0.0f,  0.0f,    "",   K::real,    T::percent,    true,  false },
        { "velocityCurve",       "Vel Curve",  -1.0f,    1.0f,     0.0f,     0.0f,  0.0f,    "",   K::real,    T::plain,      true,  false },
        { "polyphony",           "Polyphony",   1.0f,   16.0f,     4.0f,     1.0f,  0.0f,    "",   K::integer, T::integer,    false, false },
        { "sampleStart",         "Start",       0.0f,    1.0f,     0.0f,     0.0f,  0.0f,    "",   K::real,    T::fraction,   true,  false },
        { "sampleEnd",           "End",         0.0f,    1.0f,     1.0f,     0.0f,  0.0f,    "",   K::real,    T::fraction,   true,  false },
        { "reverse",             "Reverse",     0.0f,    1.0f,     0.0f,     1.0f,  0.0f,    "",   K::toggle,  T::onOff,      true,  false },
    };

    // A row's place is its number: GlobalRows copies these to the same indices, from 0, so moving
    // a row here changes which setting global() returns for that number.
    const Spec masterSpecs[numMasterSettings] = {
        { "masterVolume",   "Master Volume", 0.0f,  2.0f, 1.0f, 0.0f, 0.5f, "dB", K::real,   T::gainDb,    true,  true  },
        { "masterPan",      "Master Pan",   -1.0f,  1.0f, 0.0f, 0.0f, 0.0f, "",   K::real,   T::pan,       true,  true  },
        { "masterTune",     "Master Tune", -12.0f, 12.0f, 0.0f, 0.0f, 0.0f, "st", K::real,   T::semitones, true,  false },
        { "limiterEnabled", "Limiter",       0.0f,  1.0f, 1.0f, 1.0f, 0.0f, "",   K::toggle, T::onOff,     true,  false },
        { "multiOut",       "Multi-Out",     0.0f,  1.0f, 0.0f, 1.0f, 0.0f, "",   K::toggle, T::onOff,     false, false },
    };

    // One microphone channel's rows; the identifier and name get the channel's number ("mic3_level",
    // "Mic 3 Level"). Every default leaves the sound as it is. The level's range holds its skew
    // centre, 0 dB, so unity sits at the middle of a fader's travel as on a desk.
    const Spec micSpecs[numMicSettings] = {
        { "level",    "Level",    -60.0f, 12.0f, 0.0f, 0.0f, 0.0f, "dB", K::real,   T::faderDb, true, false },
        { "pan",      "Pan",       -1.0f,  1.0f, 0.0f, 0.0f, 0.0f, "",   K::real,   T::pan,     true, false },
        { "mute",     "Mute",       0.0f,  1.0f, 0.0f, 1.0f, 0.0f, "",   K::toggle, T::onOff,   true, false },
        { "solo",     "Solo",       0.0f,  1.0f, 0.0f, 1.0f, 0.0f, "",   K::toggle, T::onOff,   true, false },
        { "polarity", "Polarity",   0.0f,  1.0f, 0.0f, 1.0f, 0.0f, "",   K::toggle, T::onOff,   true, false },
        { "bleed",    "Bleed",      0.0f,  1.0f, 1.0f, 0.0f, 0.0f, "",   K::real,   T::percent, true, false },
    };

    // The range ends at 6, the index of "Perc" in busNames, as does the pads' outputBus row. A bus
    // added after it stays out of reach of clamp until both maximums grow.
    const Spec micBusSpec { "bus", "Output", 0.0f, 6.0f, 0.0f, 1.0f, 0.0f, "", K::integer, T::outputBus, false, false };

    // How much of the other drums every close microphone hears, over the kit: 1 is as recorded.
    const Spec kitBleedSpec { "kitBleed", "Kit Bleed", 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, "", K::real, T::percent, true, false };

    const Spec kitControlSpec { "kitControl", "Kit control", 0.0f, 127.0f, 0.0f, 1.0f, 0.0f, "", K::integer, T::integer, true, false };

    /** The instrument-wide rows, numbered ones included. Their identifiers and names are made
        once into storage of their own, so every row's text lives as long as the program. */
    struct GlobalRows
    {
        static constexpr int textRoom = 24;
        Spec specs[numGlobalSettings];
        // The rows in specs point into these arrays, inside the same object. A copy of a
        // GlobalRows would hold rows that still point at the source's text, so the one instance is
        // handed out by reference.
        char ids[numGlobalSettings][textRoom] {};
        char names[numGlobalSettings][textRoom] {};

        GlobalRows()
        {
            // Master rows carry no number, so they are copied whole and keep pointing at their
            // literals; their slots in ids and names stay empty.
            for (int g = 0; g < numMasterSettings; ++g)
                specs[g] = masterSpecs[g];
            for (int c = 0; c < numMicChannels; ++c)
                for (int m = 0; m < numMicSettings; ++m)
                {
                    const int g = micSetting (c, m);
                    std::snprintf (ids[g], textRoom, "mic%d_%s", c + 1, micSpecs[m].id);
                    std::snprintf (names[g], textRoom, "Mic %d %s", c + 1, micSpecs[m].name);
                    place (g, micSpecs[m]);
                }
            for (int k = 0; k < numKitControls; ++k)
            {
                const int g = kitControl (k);
                std::snprintf (ids[g], textRoom, "%s%d", kitControlSpec.id, k + 1);
                std::snprintf (names[g], textRoom, "%s %d", kitControlSpec.name, k + 1);
                place (g, kitControlSpec);
            }
            for (int c = 0; c < numMicChannels; ++c)
            {
                const int g = micBus (c);
                std::snprintf (ids[g], textRoom, "mic%d_%s", c + 1, micBusSpec.id);
                std::snprintf (names[g], textRoom, "Mic %d %s", c + 1, micBusSpec.name);
                place (g, micBusSpec);
            }
            specs[kitBleed] = kitBleedSpec;
        }

        // Copies the template before redirecting its two pointers; the other way round, the copy
        // would put the shared "level" or "kitControl" back.
        void place (int g, const Spec& row)
        {
            specs[g] = row;
            specs[g].id = ids[g];
            specs[g].name = names[g];
        }
    };

    const GlobalRows& globalRows()
    {
        static const GlobalRows rows;
        return rows;
    }

    // The position is the value an output setting holds, and toText and fromText both go by it, so
    // reordering the names changes which bus a number means.
    const char* const busNames[numBuses] = { "Main", "Kick", "Snare", "HiHat", "Toms", "Cymbals", "Perc" };

    /** The same skew NormalisableRange::setSkewForCentre computes: the centre value sits at the
        middle of a knob's travel. */
    double skewOf (const Spec& s) noexcept
    {
        // A centre of 0 gives no skew only where 0 is the middle of the range, or lies at or
        // beyond an end. In the microphone level's -60 to 12 it is a real centre, at 60 / 72 of
        // the range, with a skew of about 3.8. The ends are excluded because a proportion of 0 or
        // 1 has no usable logarithm here.
        if (s.kind != Kind::real || s.skewCentre <= s.minimum || s.skewCentre >= s.maximum)
            return 1.0;
        // Solves proportion^skew = 0.5 for the centre. Volume runs from 0 to 2 with its centre at
        // 0.5, a proportion of 0.25, so its skew is log 0.5 / log 0.25 = 0.5.
        return std::log (0.5) / std::log (((double) s.skewCentre - s.minimum) / ((double) s.maximum - s.minimum));
    }

    juce::String signedFixed (float v, int decimals)
    {
        auto text = juce::String (std::abs (v), decimals);
        // Tests the rounded text, not the value, so that -0.04 at one decimal reads "0.0" and not
        // "-0.0".
        if (text.getDoubleValue() == 0.0)
            return text;
        return (v < 0.0f ? "-" : "+") + text;
    }
}

// An index out of range gets the first or last row instead of reading outside the table. A -1 from
// findPad would thus read as volume, so test for it before calling this.
const Spec& pad (int setting) noexcept       { return padSpecs[juce::jlimit (0, numPadSettings - 1, setting)]; }
const Spec& global (int setting) noexcept    { return globalRows().specs[juce::jlimit (0, numGlobalSettings - 1, setting)]; }
const char* busName (int bus) noexcept       { return busNames[juce::jlimit (0, numBuses - 1, bus)]; }

// Only the note and the bus depend on the pad. Their result can differ from the row's
// defaultValue, which clamp and fromNormalised fall back to without knowing the pad.
float padDefault (int padIndex, int setting) noexcept
{
    const bool inDefaultBank = padIndex >= 0 && padIndex < (int) std::size (defaultPadBank);
    switch (setting)
    {
        case midiNote:  return inDefaultBank ? (float) defaultPadBank[padIndex].midiNote : (float) juce::jlimit (0, 127, 36 + padIndex);
        case outputBus: return inDefaultBank ? (float) defaultPadBank[padIndex].outputBus : 0.0f;
        default:        return pad (setting).defaultValue;
    }
}

float clamp (const Spec& s, float value) noexcept
{
    // This has to come first: NaN fails every comparison, so jlimit would let it through. Infinity
    // takes the default too, so an infinite volume becomes 1, not the maximum of 2.
    if (! std::isfinite (value))
        return s.defaultValue;
    value = juce::jlimit (s.minimum, s.maximum, value);
    if (s.kind == Kind::toggle)
        return value >= 0.5f ? 1.0f : 0.0f;
    // Steps count from the minimum, not from 0: a choke group of 3.4 is 4.4 steps above -1, rounds
    // to 4 steps and becomes 3. The second jlimit catches rounding past the maximum where the
    // range is not a whole number of steps.
    if (s.interval > 0.0f)
        value = juce::jlimit (s.minimum, s.maximum, s.minimum + s.interval * std::round ((value - s.minimum) / s.interval));
    return value;
}

juce::NormalisableRange<float> range (const Spec& s)
{
    juce::NormalisableRange<float> r (s.minimum, s.maximum, s.interval);
    // The same test as in skewOf. If only one of them changed, a control using this range would
    // disagree with toNormalised about where a value sits.
    if (s.kind == Kind::real && s.skewCentre > s.minimum && s.skewCentre < s.maximum)
        r.setSkewForCentre (s.skewCentre);
    return r;
}

float toNormalised (const Spec& s, float value) noexcept
{
    // Clamping keeps the proportion between 0 and 1, so pow gets no negative base; a row's maximum
    // has to be above its minimum. Volume 1 is a proportion of 0.5 and, with a skew of 0.5, lands
    // at about 0.707.
    const auto proportion = ((double) clamp (s, value) - s.minimum) / ((double) s.maximum - s.minimum);
    const auto skew = skewOf (s);
    return (float) juce::jlimit (0.0, 1.0, skew == 1.0 ? proportion : std::pow (proportion, skew));
}

float fromNormalised (const Spec& s, float normalised) noexcept
{
    if (! std::isfinite (normalised))
        return s.defaultValue;
    const auto n = juce::jlimit (0.0, 1.0, (double) normalised);
    const auto skew = skewOf (s);
    // The reciprocal power undoes toNormalised: for volume, a position of 0.5 gives 0.5^2 = 0.25
    // of the range, which is 0.5.
    const auto proportion = skew == 1.0 ? n : std::pow (n, 1.0 / skew);
    // Stepped settings snap here: polyphony at position 0.5 is 8.5, or 7.5 steps above 1, which
    // rounds to 8 steps and gives 9.
    return clamp (s, (float) (s.minimum + ((double) s.maximum - s.minimum) * proportion));
}

juce::String noteName (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    note = juce::jlimit (0, 127, note);
    // 60 gives "60 C3" and 0 gives "0 C-2". Because the number leads, fromText reads this text
    // back as a plain number without parsing the note.
    return juce::String (note) + " " + names[note % 12] + juce::String (note / 12 - 2);
}

Unit unitOf (const Spec& s) noexcept
{
    // The text says what the value means; the unit follows from it.
    switch (s.text)
    {
        // The value held is a linear gain even where toText shows dB: 0.5 is a factor, displayed
        // as "-6.0 dB".
        case Text::gainDb:
        case Text::percent:
        case Text::fraction:   return Unit::factor;
        case Text::decibels:
        case Text::faderDb:    return Unit::decibels;
        case Text::semitones:  return Unit::semitones;
        case Text::hertz:      return Unit::hertz;
        case Text::seconds:    return Unit::seconds;
        case Text::ratio:      return Unit::ratio;
        case Text::midiNote:   return Unit::midiNote;
        case Text::pan:
        case Text::plain:
        case Text::integer:
        case Text::onOff:
        case Text::chokeGroup:
        case Text::outputBus:  return Unit::none;
    }
    return Unit::none;
}

juce::String toText (const Spec& s, float v)
{
    switch (s.text)
    {
        case Text::gainDb:
            // 0.00001 is -100 dB, the floor fromText uses too. signedFixed avoids a "-0.0", and
            // its plus sign is then dropped: gain 2 reads "6.0 dB".
            return v <= 0.00001f ? juce::String ("-inf dB") : signedFixed (juce::Decibels::gainToDecibels (v), 1).trimCharactersAtStart ("+") + " dB";
        case Text::decibels:   return juce::String (v, 1) + " dB";
        case Text::faderDb:    return v <= s.minimum ? juce::String ("-inf dB") : juce::String (v, 1) + " dB";
        case Text::semitones:  return signedFixed (v, 1) + " st";
        case Text::hertz:      return v >= 1000.0f ? juce::String (v / 1000.0f, 2) + " kHz" : juce::String (juce::roundToInt (v)) + " Hz";
        case Text::seconds:
            // (juce::String with 0 decimal places prints every digit, so whole ms are rounded here.)
            if (v >= 1.0f)  return juce::String (v, 2) + " s";
            if (v < 0.01f)  return juce::String (v * 1000.0f, 1) + " ms";
            return juce::String (juce::roundToInt (v * 1000.0f)) + " ms";
        case Text::percent:    return juce::String (juce::roundToInt (v * 100.0f)) + " %";
        case Text::fraction:   return juce::String (v * 100.0f, 1) + " %";
        case Text::pan:
        {
            // Rounds before choosing the side, so a pan of -0.004 reads "C" and not "L0", while
            // -0.5 reads "L50".
            const int amount = juce::roundToInt (std::abs (v) * 100.0f);
            return amount == 0 ? juce::String ("C") : (v < 0.0f ? "L" : "R") + juce::String (amount);
        }
        case Text::ratio:      return juce::String (v, 1) + ":1";
        case Text::plain:      return juce::String (v, 2);
        case Text::integer:    return juce::String (juce::roundToInt (v));
        case Text::onOff:      return v >= 0.5f ? "On" : "Off";
        case Text::midiNote:   return noteName (juce::roundToInt (v));
        case Text::chokeGroup: return v < 0.0f ? juce::String ("None") : juce::String (juce::roundToInt (v));
        case Text::outputBus:  return busName (juce::roundToInt (v));
    }
    return juce::String (v);
}

// Tries the words of the setting's text style first, then "-inf", then a leading number in the
// displayed unit. Words that do not match fall through to the number, and text with nothing
// readable returns current as it is, unclamped.
float fromText (const Spec& s, const juce::String& rawText, float current)
{
    const auto text = rawText.trim();
    const auto lower = text.toLowerCase();

    if (s.text == Text::onOff)
    {
        if (lower == "on" || lower == "yes" || lower == "true") return 1.0f;
        if (lower == "off" || lower == "no" || lower == "false") return 0.0f;
    }
    else if (s.text == Text::chokeGroup)
    {
        // Caught here because these words hold no digit, and the digit test further down would
        // answer them with current.
        if (lower == "none" || lower == "off" || lower == "-") return -1.0f;
    }
    else if (s.text == Text::outputBus)
    {
        for (int b = 0; b < numBuses; ++b)
            if (lower == juce::String (busNames[b]).toLowerCase())
                return (float) b;
    }
    else if (s.text == Text::pan)
    {
        if (lower == "c" || lower == "centre" || lower == "center") return 0.0f;
        if (lower.startsWithChar ('l')) return clamp (s, (float) -TextNumber::real (lower.substring (1)) / 100.0f);
        if (lower.startsWithChar ('r')) return clamp (s, (float) TextNumber::real (lower.substring (1)) / 100.0f);
    }
    else if (s.text == Text::midiNote && lower.isNotEmpty() && lower[0] >= 'a' && lower[0] <= 'g')
    {
        // "D1", "C#3", "Bb0": note names as the knob shows them (middle C is C3)
        static const int offsets[] = { 9, 11, 0, 2, 4, 5, 7 };   // a b c d e f g
        int note = offsets[lower[0] - 'a'];
        auto rest = lower.substring (1);
        // Only the character after the letter is an accidental, so "bb0" is B flat. Cb gives -1
        // and B# gives 12, which carry into the neighbouring octave: "Cb3" is -1 + 60 = 59, shown
        // as B2.
        if (rest.startsWithChar ('#')) { ++note; rest = rest.substring (1); }
        else if (rest.startsWithChar ('b')) { --note; rest = rest.substring (1); }
        // getIntValue gives 0 for text without digits, so a bare "C" would otherwise jump to
        // octave 0.
        if (! rest.containsAnyOf ("0123456789"))
            return current;
        // Undoes noteName's octave: "C#3" is 1 + 12 * 5 = 61. "G9" would be 139 and is held to
        // 127.
        return clamp (s, (float) (note + 12 * (rest.getIntValue() + 2)));
    }

    // Has to precede the digit test, which would leave the value unchanged. The minimum is a gain
    // of 0 for volume and -60 for a microphone's level.
    if (lower == "-inf" || lower.startsWith ("-inf "))
        return clamp (s, s.minimum);
    if (! text.containsAnyOf ("0123456789"))
        return current;

    // The first number in the text ("38 D1" reads as 38, "-12 dB" as -12).
    const auto number = (float) TextNumber::real (text.initialSectionContainingOnly ("0123456789.-+eE ").removeCharacters (" "));
    if (s.text == Text::gainDb)                              return clamp (s, juce::Decibels::decibelsToGain (number, -100.0f));
    if (s.text == Text::hertz)                               return clamp (s, lower.contains ("k") ? number * 1000.0f : number);
    // A number without "ms" counts as seconds: "50 ms" gives 0.05, but a bare "50" is held to the
    // row's maximum.
    if (s.text == Text::seconds)                             return clamp (s, lower.contains ("ms") ? number / 1000.0f : number);
    if (s.text == Text::percent || s.text == Text::fraction) return clamp (s, number / 100.0f);
    if (s.text == Text::pan)                                 return clamp (s, number / 100.0f);
    // The remaining styles hold the number as shown. A ratio of "4.0:1" stops at the colon and
    // gives 4; stepped settings are rounded by clamp.
    return clamp (s, number);
}

// Compares exactly, case included, and gives the index that pad() takes, or -1 for an unknown
// identifier.
int findPad (const juce::String& id) noexcept
{
    for (int i = 0; i < numPadSettings; ++i)
        if (id == padSpecs[i].id)
            return i;
    return -1;
}
}
