#pragma once

#include "ui/panels/Knob.h"
#include "model/SettingsTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The knob and caption set-up every panel shares: a rotary knob without a text box whose
    double-click (or Alt-click) returns it to its default, and a centred dim caption that shows
    the value while the knob is hovered or dragged and takes typed values (see Knob).

    A knob's range, step, skew and default are its setting's row of the settings table, from
    the start (before a pad is shown) as when attached; only the caption is the window's own. */
namespace KnobSetup
{
    struct Spec
    {
        const char* caption;             // the short word under the knob ("Reso")
        const Settings::Spec& setting;
    };

    /** A panel's knob, its caption and the pad setting it shows: the one list a panel both sets
        its knobs up and attaches them from. */
    struct Row
    {
        Knob& knob;
        juce::Label& label;
        const char* caption;
        int setting;
    };

    /** Message thread. */
    void configure (juce::Component& owner, Knob& knob, juce::Label& caption, const Spec& spec);

    /** message: the slider takes the setting's range, step and skew, and double-click (or
        Alt-click) returns it to `defaultValue`. */
    void applyRange (juce::Slider& slider, const Settings::Spec& setting, double defaultValue);
}
