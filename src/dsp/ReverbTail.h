#pragma once

/** How long a pad's reverb rings: the seconds from the end of a full-scale sound until the
    reverb's output stays below -60 dBFS, at the reverb's size.

    The worst case is a loud low sound (a kick): the reverb's damping is a low-pass filter in
    its feedback, which lets the lowest frequencies through untouched, so such a sound rings
    the same time at any decay setting, and longer than any brighter one. The figures are
    measured from the reverb itself with a full-scale constant signal (the test that re-measures
    them prints a fresh table with KESTRELBOX_PRINT_REVERB_TAIL=1); they hardly depend on the
    sample rate, since the reverb scales its delay lines to it. Any thread. */
namespace ReverbTail
{
    inline constexpr int sizeSteps = 40;   // the table's points: size 0, 0.025, ... 1

    /** any: seconds, never below the ring of any size between the table's points around it. */
    double seconds (float size) noexcept;

    /** any: the measured figure at one of the table's points. */
    float tableAt (int sizeIndex) noexcept;
}
