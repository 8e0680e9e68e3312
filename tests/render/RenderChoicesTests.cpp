// The renderer's word-valued options and its kit formats are each written once; these tests
// hold the parser, the usage text, the error messages and the manual page to those lists.

#include "support/RenderFixtures.h"

#include "kit/formats/KitImporter.h"
#include "render/RenderChoices.h"
#include "render/RenderCommandLine.h"

#ifndef KESTRELBOX_PACKAGING_SOURCE
 #error "KESTRELBOX_PACKAGING_SOURCE must name the packaging folder of the source tree"
#endif

namespace
{
    juce::String manPage (const char* name)
    {
        return juce::File (KESTRELBOX_PACKAGING_SOURCE).getChildFile (name).loadFileAsString();
    }

    /** The entry of an option in a manual page's source: from its .TP line to the next. */
    juce::String manEntry (const juce::String& page, const juce::String& option)
    {
        const auto escaped = option.replace ("-", "\\-");
        juce::StringArray lines;
        lines.addLines (page);
        juce::String entry;
        bool inside = false;
        for (int i = 1; i < lines.size(); ++i)
        {
            if (lines[i - 1] == ".TP")
                inside = lines[i].startsWith (".BR " + escaped + " ") || lines[i].startsWith (".BI " + escaped + " ")
                      || lines[i] == ".B " + escaped;
            if (inside)
                entry << lines[i] << "\n";
        }
        return entry;
    }

    /** The words of a line such as `.BR \-\-stems " none" | buses | pads`. */
    juce::StringArray manWords (const juce::String& entry)
    {
        const auto first = entry.upToFirstOccurrenceOf ("\n", false, false);
        auto words = juce::StringArray::fromTokens (first.fromFirstOccurrenceOf (" ", false, false)
                                                         .fromFirstOccurrenceOf (" ", false, false)
                                                         .removeCharacters ("\""), "|", {});
        words.trim();
        return words;
    }

    /** The names an error message offers: "--x must be a, b or c" gives a, b, c. */
    juce::StringArray offeredIn (const juce::String& message)
    {
        auto list = message.fromFirstOccurrenceOf (" must be ", false, false).upToFirstOccurrenceOf (" (see", false, false);
        auto names = juce::StringArray::fromTokens (list.replace (" or ", ", "), ",", {});
        names.trim();
        return names;
    }

    juce::String words (const juce::String& text)
    {
        auto tokens = juce::StringArray::fromTokens (text, false);
        tokens.removeEmptyStrings();
        return tokens.joinIntoString (" ");
    }
}

TEST (RenderChoices, EveryWordParsesAndIsNamedInTheHelpTheErrorAndTheManualPage)
{
    juce::String help;
    ASSERT_EQ (RenderFixtures::runRenderer ({ "--help" }, help), 0) << help;
    const auto page = manPage ("kestrelbox-render.1.in");
    ASSERT_TRUE (page.isNotEmpty());

    // What each parsed word must have set, read back from the options.
    const auto parsedValue = [] (const RenderChoices::Vocabulary& v, const RenderCommandLine::Parsed& p)
    {
        if (&v == &RenderChoices::format())  return (int) p.render.format;
        if (&v == &RenderChoices::buses())   return p.render.allBuses ? 1 : 0;
        if (&v == &RenderChoices::stems())   return (int) p.render.stems;
        return p.render.annotate ? (int) p.render.annotations : -1;
    };

    ASSERT_EQ (RenderChoices::all().size(), 4u);
    for (const auto* v : RenderChoices::all())
    {
        const juce::String option (v->option);
        ASSERT_GE (v->choices.size(), 2u) << option;
        for (const auto& c : v->choices)
        {
            juce::String error;
            const auto parsed = RenderCommandLine::parse ({ "--midi", "x.mid", "--out", "x.wav", option, c.name }, error);
            EXPECT_TRUE (error.isEmpty()) << option << " " << c.name << ": " << error;
            EXPECT_EQ (parsedValue (*v, parsed), c.value) << option << " " << c.name;
        }
        // Left out, the option is its default.
        juce::String error;
        EXPECT_EQ (parsedValue (*v, RenderCommandLine::parse ({ "--midi", "x.mid", "--out", "x.wav" }, error)), v->defaultValue) << option;

        // The help: the option with its words, each word's meaning, the default.
        EXPECT_TRUE (help.contains ("  " + option + " " + RenderChoices::names (*v) + " ")) << option << "\n" << help;
        for (const auto& c : v->choices)
            EXPECT_TRUE (words (help).contains (words (c.name + juce::String (": ") + c.meaning))) << c.name;
        EXPECT_TRUE (words (help).contains ("(" + RenderChoices::defaultName (*v) + ")")) << option;

        // The manual page: the same words in the same order, and the same default.
        const auto entry = manEntry (page, option);
        ASSERT_TRUE (entry.isNotEmpty()) << option;
        EXPECT_EQ (manWords (entry).joinIntoString ("|"), RenderChoices::names (*v)) << entry;
        EXPECT_TRUE (entry.contains ("Default\n.BR " + RenderChoices::defaultName (*v) + " .")) << entry;
        // The README's usage, where it shows the option, shows the same words.
        const auto readme = juce::File (KESTRELBOX_PACKAGING_SOURCE).getSiblingFile ("README.md").loadFileAsString();
        if (readme.contains ("[" + option + " "))
            EXPECT_TRUE (readme.contains ("[" + option + " " + RenderChoices::names (*v) + "]")) << option;
        // Where the synopsis shows the option, it shows the same words.
        const auto synopsis = page.upToFirstOccurrenceOf (".SH DESCRIPTION", false, false);
        const auto shown = ".RB [ " + option.replace ("-", "\\-") + "\n";
        if (synopsis.contains (shown))
            EXPECT_TRUE (synopsis.contains (shown + ".BR " + RenderChoices::names (*v, " | ") + " ]\n")) << synopsis;

        // A word not in the list: one usage line offering exactly the list.
        juce::String output;
        EXPECT_EQ (RenderFixtures::runRenderer ({ "--midi", "x.mid", "--out", "x.wav", option, "bogus" }, output), 2);
        EXPECT_EQ (output, "kestrelbox-render: " + RenderChoices::errorFor (*v) + " (see --help)\n");
        EXPECT_EQ (offeredIn (output).joinIntoString ("|"), RenderChoices::names (*v)) << output;
        // Words are taken exactly as typed.
        EXPECT_EQ (RenderFixtures::runRenderer ({ "--midi", "x.mid", "--out", "x.wav", option, juce::String (v->choices[0].name).toUpperCase() }, output), 2);
    }
}

TEST (RenderChoices, KitFormatsAndVersionAreWhereTheyAreLookedFor)
{
    juce::String help;
    ASSERT_EQ (RenderFixtures::runRenderer ({ "--help" }, help), 0) << help;
    const auto names = KitImporters::namesInWords();
    ASSERT_EQ (names.size(), (int) KitImporters::all().size());
    for (const auto& name : names)
        EXPECT_TRUE (words (help).contains (words (name))) << name;
    EXPECT_TRUE (words (help).contains ("A kit is " + KitImporters::describeFormats() + "."));

    // The manual page's --kit names every file the importers take.
    const auto kitEntry = manEntry (manPage ("kestrelbox-render.1.in"), "--kit");
    ASSERT_TRUE (kitEntry.isNotEmpty());
    for (const auto& pattern : juce::StringArray::fromTokens (KitImporters::filePatterns(), ";", {}))
        EXPECT_TRUE (kitEntry.contains (pattern.trimCharactersAtStart ("*").replace ("-", "\\-")))
            << pattern << "\n" << kitEntry;

    juce::String version;
    ASSERT_EQ (RenderFixtures::runRenderer ({ "--version" }, version), 0);
    EXPECT_EQ (version, juce::String ("kestrelbox-render ") + KESTRELBOX_VERSION + "\n");
    EXPECT_TRUE (help.contains ("  --version ")) << help;

    const struct { const char* page; const char* entry; } pages[] = {
        { "kestrelbox-render.1.in", ".B \\-\\-version" },
        { "kestrelbox.1.in",        ".BR \\-V \", \" \\-\\-version" },
    };
    for (const auto& p : pages)
    {
        const auto page = manPage (p.page);
        EXPECT_TRUE (page.contains (".TP\n" + juce::String (p.entry) + "\n")) << p.page;
        EXPECT_TRUE (page.upToFirstOccurrenceOf (".SH DESCRIPTION", false, false).contains ("\\-\\-version")) << p.page << ": the synopsis";
    }
}
