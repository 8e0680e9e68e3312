#pragma once

#include <juce_core/juce_core.h>

/** The first twelve pads of a new processor: {MIDI note, name, ARGB colour, output bus}. */
struct DefaultPadRow
{
    int midiNote;
    const char* name;
    juce::uint32 colour;
    int outputBus;
};

inline constexpr DefaultPadRow defaultPadBank[] = {
    { 36, "Kick",    0xffff4444, 1 },
    { 38, "Snare",   0xffff8844, 2 },
    { 42, "CH Hat",  0xffffff44, 3 },
    { 46, "OH Hat",  0xff88ff44, 3 },
    { 45, "Low Tom", 0xff44ffaa, 4 },
    { 48, "Mid Tom", 0xff44ddff, 4 },
    { 50, "Hi Tom",  0xff4488ff, 4 },
    { 49, "Crash",   0xff8844ff, 5 },
    { 51, "Ride",    0xffcc44ff, 5 },
    { 39, "Clap",    0xffff44cc, 6 },
    { 56, "Cowbell", 0xffff8888, 6 },
    { 37, "Rimshot", 0xffaaaaff, 6 },
};
