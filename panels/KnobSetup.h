#pragma once

#include "Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The knob and caption set-up every panel shares: a rotary knob without a text box whose
    double-click (or Alt-click) returns it to its default, and a centred dim caption that shows
    the value while the knob is hovered or dragged and takes typed values (see Knob). */
namespace KnobSetup
{
    struct Spec
    {
        const char* caption;
        double minimum, maximum, interval, defaultValue;
    };

    /** Message thread. */
    void configure (juce::Component& owner, Knob& knob, juce::Label& caption, const Spec& spec);
}
