#pragma once

#include <juce_graphics/juce_graphics.h>

/** The shared colour palette of the editor, the panels and the look and feel. */
namespace Palette
{
    inline const juce::Colour bgDark { 0xff1a1a2e };       // window, title strips, section boxes, waveform
    inline const juce::Colour panelBg { 0xff16213e };      // panels; default text-button colour
    inline const juce::Colour borderBlue { 0xff0f3460 };   // borders, outlines, grid lines, switch track off
    inline const juce::Colour accentGreen { 0xff00ff88 };  // section titles, selected pad name, switches on
    inline const juce::Colour textBright { 0xffe0e0e0 };   // labels, text buttons, pad names
    inline const juce::Colour textDim { 0xff888899 };      // knob captions, panel titles
    inline const juce::Colour switchOff { 0xff8c9ab8 };    // a switch's outline and thumb when off: 3:1 or more on every background
}
