/*
 * Compares the CSV and JSON text made from a fixed list of drum hits with exact expected strings,
 * and checks that files written in either format hold that same text. The hits come from someHits,
 * so changing a value there means changing the expected strings of both formats. The JSON is also
 * read back through JUCE's parser, to show that its escapes and types survive. The last test
 * covers a write that fails, and the lookup that turns a format's name into its enum value.
 */
#include "support/TestAudio.h"

#include "render/HitAnnotations.h"
#include "render/RenderChoices.h"

namespace
{
    std::vector<HitAnnotations::Hit> someHits()
    {
        // The sample index, layer, variation and choke fields are left alone here, so the expected
        // text also pins their defaults: zeros, not choked, and no choke time.
        HitAnnotations::Hit kick;
        kick.timeSeconds = 0.0;
        kick.padIndex = 0;
        kick.padName = "Kick";
        kick.midiNote = 36;
        kick.velocity = 127;
        kick.sampleName = "kick-hard-03.wav";

        HitAnnotations::Hit hat;
        hat.timeSeconds = 0.5;
        hat.sampleIndex = 24000;
        hat.padIndex = 2;
        // The comma and the quotes force quoting: CSV doubles the inner quotes, JSON puts a
        // backslash before them.
        hat.padName = "Hat, \"closed\"";
        hat.midiNote = 42;
        hat.velocity = 64;
        hat.layerIndex = 1;
        hat.variationIndex = 3;
        hat.choked = true;
        // Has a seventh decimal, which must be rounded away to give 0.750000.
        hat.chokeTimeSeconds = 0.7500004;
        hat.sampleName = "hat, closed.wav";

        HitAnnotations::Hit odd;
        odd.timeSeconds = 1234.5678906;
        odd.sampleIndex = 59259258;
        odd.padIndex = 63;
        // A two-byte UTF-8 letter, a real tab, a backslash followed by the letter n, and a real
        // line break. The last two must stay distinct once escaped.
        odd.padName = juce::String::fromUTF8 ("Caj\xc3\xb3n\tlow\\n\nline");
        odd.midiNote = 127;
        odd.velocity = 1;
        odd.sampleNumber = 7;   // a sample without a name of its own
        return { kick, hat, odd };
    }
}

TEST (HitAnnotations, CsvHasAHeaderAndStableFields)
{
    // A field is quoted when it holds a comma, a quote or a line break, which is kept as it is
    // inside the quotes. The choke time stays empty for a hit that was not choked, and a sample
    // without a name shows its number.
    EXPECT_EQ (HitAnnotations::toCsv (someHits()),
               juce::String::fromUTF8 (
               "time_s,sample,pad,pad_name,note,velocity,layer,variation,choked,choke_time_s,sample_name\n"
               "0.000000,0,0,Kick,36,127,0,0,0,,kick-hard-03.wav\n"
               "0.500000,24000,2,\"Hat, \"\"closed\"\"\",42,64,1,3,1,0.750000,\"hat, closed.wav\"\n"
               "1234.567891,59259258,63,\"Caj\xc3\xb3n\tlow\\n\nline\",127,1,0,0,0,,7\n"));
    // No hits still gives the header line.
    EXPECT_EQ (HitAnnotations::toCsv ({}), "time_s,sample,pad,pad_name,note,velocity,layer,variation,choked,choke_time_s,sample_name\n");
}

TEST (HitAnnotations, JsonIsAnArrayOfObjects)
{
    const auto json = HitAnnotations::toJson (someHits());
    // Unlike the CSV, tabs and line breaks are escaped here, a missing choke time is null, and the
    // letter outside ASCII stays as UTF-8.
    EXPECT_EQ (json, juce::String::fromUTF8 (
               "[\n"
               "  {\"time_s\": 0.000000, \"sample\": 0, \"pad\": 0, \"pad_name\": \"Kick\", \"note\": 36, \"velocity\": 127, \"layer\": 0, \"variation\": 0, \"choked\": false, \"choke_time_s\": null, \"sample_name\": \"kick-hard-03.wav\"},\n"
               "  {\"time_s\": 0.500000, \"sample\": 24000, \"pad\": 2, \"pad_name\": \"Hat, \\\"closed\\\"\", \"note\": 42, \"velocity\": 64, \"layer\": 1, \"variation\": 3, \"choked\": true, \"choke_time_s\": 0.750000, \"sample_name\": \"hat, closed.wav\"},\n"
               "  {\"time_s\": 1234.567891, \"sample\": 59259258, \"pad\": 63, \"pad_name\": \"Caj\xc3\xb3n\\tlow\\\\n\\nline\", \"note\": 127, \"velocity\": 1, \"layer\": 0, \"variation\": 0, \"choked\": false, \"choke_time_s\": null, \"sample_name\": 7}\n"
               "]\n"));
    EXPECT_EQ (HitAnnotations::toJson ({}), "[]\n");

    // What a JSON reader makes of it.
    const auto parsed = juce::JSON::parse (json);
    ASSERT_TRUE (parsed.isArray());
    ASSERT_EQ (parsed.size(), 3);
    EXPECT_EQ (parsed[1]["pad_name"].toString(), "Hat, \"closed\"");
    EXPECT_EQ (parsed[2]["pad_name"].toString(), juce::String::fromUTF8 ("Caj\xc3\xb3n\tlow\\n\nline"));
    EXPECT_EQ ((int) parsed[1]["sample"], 24000);
    EXPECT_TRUE ((bool) parsed[1]["choked"]);
    // JUCE reads a JSON null as a void var.
    EXPECT_TRUE (parsed[0]["choke_time_s"].isVoid());
    EXPECT_NEAR ((double) parsed[2]["time_s"], 1234.567891, 1e-9);
    EXPECT_EQ (parsed[0]["sample_name"].toString(), "kick-hard-03.wav");
    // A number without quotes keeps sample 7 apart from a sample whose name is "7".
    EXPECT_TRUE (parsed[2]["sample_name"].isInt());
    EXPECT_EQ ((int) parsed[2]["sample_name"], 7);

    // Control characters are escaped, nothing else is.
    HitAnnotations::Hit h;
    // The first control character after NUL and the last one below the space.
    h.padName = juce::String::charToString (1) + "x" + juce::String::charToString (0x1f);
    EXPECT_TRUE (HitAnnotations::toJson ({ h }).contains ("\"pad_name\": \"\\u0001x\\u001f\""));
}

TEST (HitAnnotations, SecondsHaveSixDecimalsWhateverTheValue)
{
    // Rounding may carry into the whole seconds, as 59.9999996 does to give 60.000000, and
    // negative zero loses its sign. NaN, the infinities and 1e300 all come out as zero, so the
    // text is a valid JSON number in each case.
    const struct { double seconds; const char* text; } cases[] = {
        { 0.0, "0.000000" }, { -0.0, "0.000000" }, { 1.25, "1.250000" }, { -0.0005, "-0.000500" },
        { 1.0e-7, "0.000000" }, { 0.0000006, "0.000001" }, { 59.9999996, "60.000000" }, { 3600.000001, "3600.000001" },
        { std::nan (""), "0.000000" }, { HUGE_VAL, "0.000000" }, { -HUGE_VAL, "0.000000" }, { 1.0e300, "0.000000" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (HitAnnotations::formatSeconds (c.seconds), c.text) << c.seconds;
}

TEST (HitAnnotations, WritesFilesWhole)
{
    TestAudio::ScratchFolder scratch;
    juce::String error;
    const auto csv = scratch.file ("out/groove.hits.csv");
    ASSERT_TRUE (HitAnnotations::write (csv, HitAnnotations::Format::csv, someHits(), error)) << error;
    EXPECT_EQ (csv.loadFileAsString(), HitAnnotations::toCsv (someHits()));
    // Built from the suffix the code itself supplies, so this also covers fileSuffix.
    const auto json = scratch.file ("out/groove" + HitAnnotations::fileSuffix (HitAnnotations::Format::json));
    ASSERT_TRUE (HitAnnotations::write (json, HitAnnotations::Format::json, someHits(), error)) << error;
    EXPECT_EQ (json.loadFileAsString(), HitAnnotations::toJson (someHits()));

    const auto blocked = scratch.file ("out/blocked.hits.csv");
    // A folder standing at the target path makes the write fail.
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_FALSE (HitAnnotations::write (blocked, HitAnnotations::Format::csv, someHits(), error));
    EXPECT_TRUE (error.startsWith ("cannot write " + blocked.getFullPathName())) << error;
    // The CSV, the JSON and the blocking folder: neither the successful writes nor the failed one
    // left anything else behind.
    EXPECT_EQ (scratch.file ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 3);
    EXPECT_EQ (scratch.file ("out").getNumberOfChildFiles (juce::File::findFiles, "*.part"), 0);

    int f = 0;
    EXPECT_TRUE (RenderChoices::find (RenderChoices::annotations(), "json", f));
    // The lookup gives a plain int, so the order of the choices has to match the enum's values.
    EXPECT_EQ ((HitAnnotations::Format) f, HitAnnotations::Format::json);
    EXPECT_FALSE (RenderChoices::find (RenderChoices::annotations(), "xml", f));
}
