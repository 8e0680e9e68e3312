#pragma once

#include "model/BankDescription.h"

/** How much one bank holds, whichever way it arrives: read from a kit file or a host's state,
    or imported from another format. Every reader and importer keeps to these, so that whatever
    loads can also be saved and read back whole. */
namespace BankLimits
{
    inline constexpr int maxPads = 64;
    inline constexpr int maxLayersPerPad = 127;          // one per MIDI velocity
    inline constexpr int maxVariationsPerLayer = 256;    // round-robin variations of one layer

    // Kits recorded with several microphones: one sample per microphone in a variation, and at
    // most this many output channels in all.
    inline constexpr int maxSamplesPerVariation = 32;
    inline constexpr int maxChannels = 32;

    /** A kit or state document: its size in bytes (a state of every pad at every cap with long
        paths is some megabytes) and how deep its elements nest (a kit nests four levels; JUCE's
        parser recurses once per level, so depth, not size, is what could exhaust the stack). */
    inline constexpr juce::int64 maxDocumentBytes = 16 * 1024 * 1024;
    inline constexpr int maxDocumentDepth = 8;

    /** any: drops the pads, layers, variations and microphone channels beyond the caps, each loss listed in
        bank.report.dropped; true when nothing was dropped. Pads must carry indices below
        maxPads; numPads is clamped to 0..maxPads. */
    bool enforce (BankDescription& bank);

    /** any: how many pads a bank asked to hold at most `wanted` may hold: 0..maxPads. */
    int padCapacity (int wanted);

    /** any: whether a pad that holds `layers` layers has room for one more. */
    bool roomForLayer (int layers);

    /** any: what the bank would lose if it were written out and read back, one line each
        ("80 pads, more than 64"), without changing it: pads beyond the bank (all maxPads of
        them when `everyPad`, else numPads) or twice, layers and variations beyond the caps, a
        document of `documentBytes` over maxDocumentBytes. Empty when it would lose nothing. */
    juce::StringArray beyondCaps (const BankDescription& bank, bool everyPad, juce::int64 documentBytes);
}
