#pragma once

#include <juce_core/juce_core.h>

/** Numbers read from text the program did not write itself: kit files of every format and
    values typed into the window. JUCE's own conversion overflows an int on an absurd exponent
    ("1e888888888"), which is undefined behaviour; this reads the same numbers the same way
    without it. */
namespace TextNumber
{
    /** any: the number the text starts with, after blanks and an optional sign, as JUCE's
        getDoubleValue reads it ("1.5dB" is 1.5, "-2e3" is -2000); 0 when the text starts with
        no number. Beyond a double's range it gives an infinity of the number's sign, or 0 when
        the number is too small for one, and sets `outOfRange`; "inf" and "nan" read as what
        they name. Callers that need a finite value check for that. */
    double real (const juce::String& text, bool* outOfRange = nullptr);
}
