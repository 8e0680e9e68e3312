#pragma once

#include "model/SettingsTable.h"

#include <atomic>

/** One setting's storage: the value the audio thread reads, kept in plain units in one atomic,
    with its row of the settings table and the default of this particular setting (a pad's MIDI
    note differs per pad).

    It is plain data: no host, no strings, nothing on the heap, so the engine and the offline
    renderer hold thousands of them for the cost of the floats. A host adaptor that publishes a
    value to a host listens to it (see Listener); with no listener a change only stores.

    Threads: get(), isOn(), getInt(), store(), getDefaultPlain() and getSpec() on any thread (the
    audio thread reads once per block or per slice; hosts write from their automation threads);
    set() and the gestures on the message thread; reset() and setListener() while no block runs
    and nobody else touches the value. */
class SettingValue
{
public:
    /** Hears of changes made on the message thread (the window, undo, a load). Host writes go
        through store() and are heard by nobody: the host made them. Called on the message
        thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** message: the value was set to plainValue (already clamped and stored). */
        virtual void settingValueChanged (SettingValue& value, int slot, float plainValue) = 0;
        /** message: a person (or undo) begins or ends one continuous change of the value. */
        virtual void settingGestureBegan (SettingValue& value, int slot) = 0;
        virtual void settingGestureEnded (SettingValue& value, int slot) = 0;
    };

    /** stopped: a value of the first pad setting at its default; reset() gives it its row. */
    SettingValue() noexcept;

    /** stopped: a value of this row with this default (clamped), holding the default. */
    SettingValue (const Settings::Spec& spec, float defaultPlainValue) noexcept;

    /** stopped: gives the value a row and a default and puts it on the default. The listener
        is kept. */
    void reset (const Settings::Spec& spec, float defaultPlainValue) noexcept;

    /** any: the value in plain units. */
    float get() const noexcept { return value.load (std::memory_order_relaxed); }
    bool isOn() const noexcept { return get() >= 0.5f; }
    int getInt() const noexcept { return juce::roundToInt (get()); }

    /** any: stores a plain value, clamped, telling nobody (a host's write, a state restore
        before the host sees the processor, tests). */
    void store (float plainValue) noexcept { value.store (Settings::clamp (*spec, plainValue), std::memory_order_relaxed); }

    /** message: a new plain value, clamped and stored, then the listener hears of it. Not an
        undo step (see EditHistory). */
    void set (float plainValue);

    /** message: a person starts or ends one continuous change (a knob's drag); the listener
        hears of it, so a host records one automation gesture. */
    void beginGesture();
    void endGesture();

    /** any: the plain default this setting returns to. */
    float getDefaultPlain() const noexcept { return defaultPlain; }

    /** any: the setting's row of the table. */
    const Settings::Spec& getSpec() const noexcept { return *spec; }

    /** stopped: who hears of set() and the gestures, or null for nobody. `slot` is handed back
        with every call, so that one listener can tell its values apart without a search. */
    void setListener (Listener* newListener, int slot = -1) noexcept;

    /** any: whether a listener is set (a host adaptor publishes this value). */
    bool hasListener() const noexcept { return listener != nullptr; }

    /** any: the slot this value was given by `l`, or -1 when `l` is not its listener. */
    int slotFor (const Listener* l) const noexcept { return l != nullptr && listener == l ? listenerSlot : -1; }

private:
    const Settings::Spec* spec;
    float defaultPlain;
    std::atomic<float> value;
    Listener* listener = nullptr;
    int listenerSlot = -1;

    JUCE_DECLARE_NON_COPYABLE (SettingValue)
};
