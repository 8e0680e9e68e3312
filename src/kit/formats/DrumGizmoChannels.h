#pragma once

#include "model/BankDescription.h"

#include <juce_core/juce_core.h>

/** What a DrumGizmo kit's microphone channels start as in the mixer, from their names alone
    (a kit says nothing of pan or bus): pure functions, any thread.

    Pan: centre, except an overhead or room pair. A channel whose name has a word that is or
    starts with OH, Overhead, Room or Amb (in any case: "OH_L", "OHR", "Amb L",
    "OverheadLeft") and ends in L/R or Left/Right, with a partner of the same name but the
    other side, goes hard to its side, and is marked as guessed. Only those: a kit's
    "KdrumL"/"KdrumR" may well be two kick drums, and a "TomL" a left tom.

    Bus (the seven buses Main, Kick, Snare, HiHat, Toms, Cymbals, Perc, so that a kit of 16
    microphones spreads over the multi-out pairs), by the words of the name, first match:
      overhead, oh, room, amb               -> Main (the whole kit heard at once)
      kick, kdrum, bd                       -> Kick
      snare, sn                             -> Snare
      hihat, hh                             -> HiHat
      tom, floor                            -> Toms
      ride, crash, china, splash, cymbal    -> Cymbals
      anything else                         -> Main
    Each keyword matches a word it starts ("Kdrum_back", "Tom1", "SnareTop", "Cymbals"); two
    words read together count too ("Hi Hat"). */
namespace DrumGizmoChannels
{
    /** any: the words of a channel name, lower case: split at anything not a letter or digit,
        between a lower-case and an upper-case letter, and between letters and digits. */
    juce::StringArray wordsOf (const juce::String& name);

    /** any: the output bus (an index into Settings::busName) of a channel named `name`. */
    int busOf (const juce::String& name);

    /** any: the kit's channels in its order, each with its guessed pan (panGuessed set where it
        was guessed) and bus; one line per guess added to `notes` ("OH_L panned hard left
        (guessed from its name)"). */
    std::vector<MicChannelDescription> describe (const juce::StringArray& channels, juce::StringArray& notes);
}
