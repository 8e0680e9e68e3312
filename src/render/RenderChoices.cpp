/*
 * Holds the fixed word lists behind four command-line options and turns them into parsed values,
 * error lines and usage text. Each list is built on the first call that asks for it and lives
 * until the program ends, so the references and pointers handed out stay good. The lookup and text
 * functions keep no state: they walk whichever list they are given, in its written order, which
 * therefore also sets the order of words in messages.
 */
#include "render/RenderChoices.h"
#include "render/RenderOutputs.h"

namespace
{
    using WavFormat = WavFileWriter::Format;
    using HitFormat = HitAnnotations::Format;
    using Stems = OfflineRender::Stems;

    // Shares the int value field with the HitFormat values, so it must stay different from all of
    // them.
    constexpr int noAnnotations = -1;
}

const RenderChoices::Vocabulary& RenderChoices::format()
{
    static const Vocabulary v { "--format", {
        { "f32", (int) WavFormat::float32, "32-bit float" },
        { "s24", (int) WavFormat::int24,   "24-bit PCM rounded to the nearest step" },
        { "s16", (int) WavFormat::int16,   "16-bit PCM rounded to the nearest step" },
    }, (int) WavFormat::float32 };
    return v;
}

const RenderChoices::Vocabulary& RenderChoices::buses()
{
    static const Vocabulary v { "--buses", {
        { "main", 0, "the mix file holds Main" },
        { "all",  1, "all seven buses in 14 channels" },
    }, 0 };
    return v;
}

const RenderChoices::Vocabulary& RenderChoices::stems()
{
    // The bus names are joined in when the list is first built, so the usage text follows
    // RenderOutputs::busNames().
    static const Vocabulary v { "--stems", {
        { "none",  (int) Stems::none,  "the mix file only" },
        { "buses", (int) Stems::buses, "also one stereo file per output bus, NAME.BUS.wav (BUS: "
                                       + RenderOutputs::busNames().joinIntoString (", ") + ") beside NAME.wav" },
        { "pads",  (int) Stems::pads,  "one stereo file per pad in use, NAME.padNN-PADNAME.wav, each pad's own sound "
                                       "before its bus (its microphones through the mixer)" },
        { "mics",  (int) Stems::mics,  "one file per microphone channel of the kit, NAME.micNN-CHANNEL.wav, as recorded "
                                       "(every pad's hits on it at their velocity, before the mixer), mono for a mono "
                                       "microphone" },
    }, (int) Stems::none };
    return v;
}

const RenderChoices::Vocabulary& RenderChoices::annotations()
{
    static const Vocabulary v { "--annotations", {
        { "none", noAnnotations,   "no list of hits" },
        { "csv",  (int) HitFormat::csv,  "every hit that sounded, NAME.hits.csv beside NAME.wav: time (s and sample), pad, "
                                         "note, velocity, layer, variation, choke, the sample played" },
        { "json", (int) HitFormat::json, "the same as NAME.hits.json" },
    }, noAnnotations };
    return v;
}

const std::vector<const RenderChoices::Vocabulary*>& RenderChoices::all()
{
    static const std::vector<const Vocabulary*> list { &format(), &buses(), &stems(), &annotations() };
    return list;
}

// Leaves `value` untouched when nothing matches, so a caller can't tell a failure from `value`
// alone.
bool RenderChoices::find (const Vocabulary& vocabulary, const juce::String& name, int& value)
{
    for (const auto& c : vocabulary.choices)
    {
        if (name == c.name)
        {
            value = c.value;
            return true;
        }
    }
    return false;
}

juce::String RenderChoices::names (const Vocabulary& vocabulary, const juce::String& separator)
{
    juce::StringArray list;
    for (const auto& c : vocabulary.choices)
        list.add (c.name);
    return list.joinIntoString (separator);
}

juce::String RenderChoices::defaultName (const Vocabulary& vocabulary)
{
    // Matches by value, so the first of two words sharing the default's value would win; a default
    // missing from the choices gives an empty string.
    for (const auto& c : vocabulary.choices)
        if (c.value == vocabulary.defaultValue)
            return c.name;
    return {};
}

juce::String RenderChoices::errorFor (const Vocabulary& vocabulary)
{
    juce::StringArray list;
    for (const auto& c : vocabulary.choices)
        list.add (c.name);
    // The last word is taken off so that "or" can precede it: main, all becomes "main" and "all",
    // giving "--buses must be main or all". A single word leaves the list empty and stands alone,
    // without "or".
    const auto last = list.strings.getLast();
    list.remove (list.size() - 1);
    return juce::String (vocabulary.option) + " must be " + (list.isEmpty() ? last : list.joinIntoString (", ") + " or " + last);
}

juce::String RenderChoices::meanings (const Vocabulary& vocabulary)
{
    juce::StringArray parts;
    for (const auto& c : vocabulary.choices)
        parts.add (juce::String (c.name) + ": " + c.meaning);
    // Joined with semicolons because some meanings contain commas themselves.
    return parts.joinIntoString ("; ");
}
