#pragma once

#include "render/RenderOptions.h"

#include <juce_core/juce_core.h>

#include <vector>

/** The renderer's options that take one word from a fixed set (--format, --buses, --stems,
    --annotations), each set written here once. The parser, its error messages and the usage
    text read these lists, and a test holds the manual page to them, so a new word is one line
    here and cannot be accepted by one and missing from another.

    Everything here is constant once made (on first use) and pure functions: callable from any
    thread. */
namespace RenderChoices
{
    struct Choice
    {
        const char* name;      // what is typed
        int value;             // the enum value it stands for, as an int
        juce::String meaning;  // a few words for the usage text
    };

    struct Vocabulary
    {
        const char* option;    // "--stems"
        std::vector<Choice> choices;
        int defaultValue;      // what the option is when left out
    };

    /** any: each vocabulary. */
    const Vocabulary& format();        // WavFileWriter::Format
    const Vocabulary& buses();         // 0: main only, 1: all buses
    const Vocabulary& stems();         // OfflineRender::Stems
    const Vocabulary& annotations();   // -1: none, else HitAnnotations::Format

    /** any: every vocabulary, in the order the usage lists them. */
    const std::vector<const Vocabulary*>& all();

    /** any: the value of a typed word; false when the word is not in the list (exact, as typed). */
    bool find (const Vocabulary& vocabulary, const juce::String& name, int& value);

    /** any: the names in order joined by `separator` ("none|buses|pads"). */
    juce::String names (const Vocabulary& vocabulary, const juce::String& separator = "|");

    /** any: the name of the default ("none"). */
    juce::String defaultName (const Vocabulary& vocabulary);

    /** any: the one-line error for a word not in the list: "--stems must be none, buses or pads". */
    juce::String errorFor (const Vocabulary& vocabulary);

    /** any: "f32: 32-bit float, s24: ..." -- every choice with its meaning, for the usage text. */
    juce::String meanings (const Vocabulary& vocabulary);
}
