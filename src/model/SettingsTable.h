#pragma once

#include <juce_core/juce_core.h>

/** Every setting of a pad and of the instrument, declared once.

    Saving (state blob and kit files), the host parameters, undo and the panels all read this
    table: a setting's identifier is its XML attribute and the last part of its parameter ID,
    its range is what every door into the instrument clamps to, and its text is what the host
    and the knobs show. Values are kept in plain units (seconds, dB, semitones, ...).

    Everything here is constant data and pure functions: callable from any thread.
*/
namespace Settings
{
    enum class Kind { real, toggle, integer };

    /** How a value reads as text. */
    enum class Text
    {
        gainDb,        // a linear gain shown in dB ("-6.0 dB", "-inf dB")
        decibels,      // a value already in dB ("-12.0 dB")
        semitones,     // "+3.5 st"
        hertz,         // "850 Hz", "1.20 kHz"
        seconds,       // "5.0 ms", "1.20 s"
        percent,       // 0..1 shown as "45 %"
        pan,           // "C", "L40", "R100"
        ratio,         // "4.0:1"
        plain,         // the number with two decimals
        integer,       // the whole number
        onOff,         // "On" / "Off"
        midiNote,      // "38 D1"
        chokeGroup,    // "None" or the group number
        outputBus,     // the bus name
        fraction,      // a position in the sample, 0..1 shown as "12.5 %"
        faderDb        // a value in dB whose bottom is silence ("-inf dB", "-6.0 dB", "+3.0 dB")
    };

    /** What a value measures, in the units it is kept in, which is not always how it reads: a
        gain is kept as a linear factor and shown in dB, a proportion is kept as 0..1 and shown
        as a percentage. Hosts that label or render values by unit need this, not the text. */
    enum class Unit
    {
        none,          // a toggle, a choice, or a number with no unit (a pan position, a Q)
        factor,        // a linear multiplier, 1 is unity (gains, 0..1 proportions)
        decibels,
        semitones,
        hertz,
        seconds,
        ratio,         // n:1
        midiNote
    };

    struct Spec
    {
        const char* id;         // attribute name and parameter-ID suffix; never changes once released
        const char* name;       // display name, without the pad ("Cutoff")
        float minimum, maximum, defaultValue;
        float interval;         // 0: continuous
        float skewCentre;       // 0: linear; otherwise the value shown at the middle of a knob
        const char* unit;       // for labels and hosts; may be empty
        Kind kind;
        Text text;
        bool automatable;       // published to the host as a parameter
        bool smoothed;          // ramps per sample on the audio thread when it changes
    };

    // ---- per pad ----------------------------------------------------------------------------
    enum PadSetting : int
    {
        volume, pan, pitch, oneShot, chokeGroup, outputBus, midiNote,
        attack, decay, sustain, release,
        filterCutoff, filterReso,
        compEnabled, compThreshold, compRatio,
        eqEnabled, eqLo, eqMid, eqHi,
        distEnabled, distDrive, distMix,
        reverbEnabled, reverbSize, reverbDecay,
        mute, solo, velocitySensitivity, velocityCurve,
        polyphony, sampleStart, sampleEnd, reverse,
        numPadSettings
    };

    // ---- instrument-wide ------------------------------------------------------------------------
    /** The master section's settings come first, then the microphone mixer's channels (each
        channel's six rows in MicSetting order), then the kit's own controls, then each channel's
        output bus (not automated, like a pad's) and the kit-wide bleed. The rows after the
        master section are published after every pad, so their host indices never move a pad's;
        rows only ever join at the end, so no published row's index moves either. */
    inline constexpr int numMicChannels = 32;
    inline constexpr int numKitControls = 64;

    enum MicSetting : int
    {
        micLevel, micPan, micMute, micSolo, micPolarity, micBleed,
        numMicSettings
    };

    enum GlobalSetting : int
    {
        masterVolume, masterPan, masterTune, limiterEnabled, multiOut,
        numMasterSettings,
        firstMicSetting = numMasterSettings,
        firstKitControl = firstMicSetting + numMicChannels * numMicSettings,
        firstMicBus = firstKitControl + numKitControls,
        kitBleed = firstMicBus + numMicChannels,
        numGlobalSettings
    };

    /** any: the instrument-wide setting of one microphone channel (0..numMicChannels-1). */
    constexpr int micSetting (int channel, int setting) noexcept { return firstMicSetting + channel * numMicSettings + setting; }

    /** any: the output bus of one microphone channel (0..numMicChannels-1). */
    constexpr int micBus (int channel) noexcept { return firstMicBus + channel; }

    /** any: the instrument-wide setting of one of the kit's controls (0..numKitControls-1). */
    constexpr int kitControl (int control) noexcept { return firstKitControl + control; }

    /** any: the declaration of a setting. */
    const Spec& pad (int setting) noexcept;
    const Spec& global (int setting) noexcept;

    /** any: the default of a pad setting for one pad (the MIDI note, bus and so on of the
        default bank differ per pad; everything else is the table's default). */
    float padDefault (int padIndex, int setting) noexcept;

    /** any: a value brought into the setting's range and onto its step; NaN and infinities
        become the default. Every value entering the instrument passes through here. */
    float clamp (const Spec& spec, float value) noexcept;

    /** any: the range as JUCE describes it (the same skew and step as toNormalised). */
    juce::NormalisableRange<float> range (const Spec& spec);

    /** any: 0..1 position of a value on the setting's (skewed) range and back. */
    float toNormalised (const Spec& spec, float value) noexcept;
    float fromNormalised (const Spec& spec, float normalised) noexcept;

    /** any: the unit a setting's values are kept in (see Unit). */
    Unit unitOf (const Spec& spec) noexcept;

    /** any: the value as text with its unit, e.g. "-12.0 dB", "+3.5 st", "1.20 kHz". */
    juce::String toText (const Spec& spec, float value);

    /** any: typed text back to a value (units optional, "C"/"L40"/"R40" for pans, note names
        for notes), clamped. Text without a number gives the current value back. */
    float fromText (const Spec& spec, const juce::String& text, float current);

    /** any: the name of an output bus (0 is "Main"). */
    const char* busName (int bus) noexcept;
    inline constexpr int numBuses = 7;

    /** any: "38 D1" style text for a MIDI note (middle C = C3, as most drum maps print it). */
    juce::String noteName (int note);

    /** any: the index of a pad setting by identifier, or -1. */
    int findPad (const juce::String& id) noexcept;
}
