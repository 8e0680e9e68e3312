// A DrumGizmo kit whose samples were recorded at powers, played by the installed renderer: the
// hit list names the sample each hit chose. Louder hits choose louder samples; the same --seed
// chooses the same samples however a batch is shared out; another --seed chooses others; and a
// pad added to the kit leaves every other pad's choices as they were.

#include "support/RenderFixtures.h"

#include <map>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

namespace
{
    // Both writeKit and powerOf divide by this count, so a sample's power can be recovered from
    // its file name. The mean bounds in the velocity test assume powers spread evenly from 1/8 to
    // 1.
    constexpr int samplesPerDrum = 8;
    // Runs in parallel with notes: the same index gives a drum its name and its MIDI note, so the
    // two must grow together, and writeKit can take at most three drums.
    const char* const drums[] = { "Kick", "Snare", "Hat" };
    const int notes[] = { 36, 38, 42 };

    // Takes zero-based indices and writes one-based numbers: drum 0, sample 2, mic 0 gives
    // "kick-p3-m1.wav". powerOf reads the number between "-p" and the next "-", so a change to
    // this pattern must be made there too.
    juce::String fileOf (int drum, int sample, int mic)
    {
        return juce::String (drums[drum]).toLowerCase() + "-p" + juce::String (sample + 1) + "-m" + juce::String (mic + 1) + ".wav";
    }

    /** The first `numDrums` drums, each with samplesPerDrum samples at powers 1/8 .. 8/8 (sample
        s at power (s + 1) / 8), heard on two mono microphones. */
    juce::File writeKit (const juce::File& folder, int numDrums)
    {
        folder.createDirectory();
        juce::String kit = "<?xml version=\"1.0\"?>\n<drumkit name=\"Powers\" samplerate=\"48000\">\n"
                           "<channels><channel name=\"Close\"/><channel name=\"Room\"/></channels>\n<instruments>\n";
        juce::String map = "<?xml version=\"1.0\"?>\n<midimap>\n";
        for (int d = 0; d < numDrums; ++d)
        {
            // The map ties a note to an instrument by name, so this text must match the name
            // attribute written to the kit below.
            map << "<map note=\"" << notes[d] << "\" instr=\"" << drums[d] << "\"/>\n";
            kit << "<instrument name=\"" << drums[d] << "\" file=\"" << drums[d] << ".xml\">"
                << "<channelmap in=\"Close\" out=\"Close\"/><channelmap in=\"Room\" out=\"Room\"/></instrument>\n";
            juce::String text = "<?xml version=\"1.0\"?>\n<instrument version=\"2.0\" name=\"" + juce::String (drums[d]) + "\">\n<samples>\n";
            for (int s = 0; s < samplesPerDrum; ++s)
            {
                // The cast comes before the division; with integers every sample but the last
                // would get power 0. Sample index 2 gives 3 / 8 = 0.375.
                const float power = (float) (s + 1) / samplesPerDrum;
                text << "<sample name=\"" << drums[d] << s + 1 << "\" power=\"" << power << "\">";
                for (int m = 0; m < 2; ++m)
                {
                    text << "<audiofile channel=\"" << (m == 0 ? "Close" : "Room") << "\" file=\"" << fileOf (d, s, m) << "\" filechannel=\"1\"/>";
                    // Each microphone has its own one-channel file, hence filechannel 1 above. The
                    // sound is a 200-frame linear fade starting at half the power, so the recorded
                    // level rises with the stated power.
                    TestAudio::writeWav (folder.getChildFile (fileOf (d, s, m)),
                                         TestAudio::makeBuffer (1, 200, [power] (int, int f) { return power * 0.5f * (1.0f - f / 200.0f); }),
                                         48000.0, 24);
                }
                text << "</sample>\n";
            }
            text << "</samples>\n</instrument>\n";
            folder.getChildFile (juce::String (drums[d]) + ".xml").replaceWithText (text);
        }
        kit << "</instruments>\n</drumkit>\n";
        folder.getChildFile ("drumkit.xml").replaceWithText (kit);
        // Written beside drumkit.xml because render and the batch test pass only the kit's path
        // and never name the map.
        folder.getChildFile ("midimap.xml").replaceWithText (map + "</midimap>\n");
        return folder.getChildFile ("drumkit.xml");
    }

    /** The power of the sample a hit list names ("kick-p3-m1.wav" is 3/8). */
    float powerOf (const juce::String& sampleName)
    {
        // "kick-p3-m1.wav" is cut to "3-m1.wav", then to "3", giving 0.375. A name without "-p"
        // yields 0, not an error.
        return (float) sampleName.fromFirstOccurrenceOf ("-p", false, false).upToFirstOccurrenceOf ("-", false, false).getIntValue()
               / samplesPerDrum;
    }

    /** Per pad, the names of the samples its hits chose, in time order. */
    std::map<int, juce::StringArray> choices (const juce::File& csv)
    {
        juce::StringArray lines;
        lines.addLines (csv.loadFileAsString());
        lines.removeEmptyStrings();
        std::map<int, juce::StringArray> chosen;
        // Starts at 1 to skip the header row. A missing or empty file runs no iterations and gives
        // an empty map, which callers notice through their checks on size or difference.
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            // Commas inside quotes do not split a field, but the quotes stay in the token, so the
            // sample name is unquoted before it is stored. Rows without exactly 11 fields are left
            // out.
            f.addTokens (lines[i], ",", "\"");
            if (f.size() == 11)
                chosen[f[2].getIntValue()].add (f[10].unquoted());
        }
        return chosen;
    }

    struct PowerChoiceRender : ::testing::Test
    {
        /** Kick and snare alternating at the given velocities, a hat between them if asked. */
        juce::File groove (const juce::String& name, const std::vector<int>& velocities, bool withHat)
        {
            std::vector<RenderFixtures::Note> played;
            for (size_t i = 0; i < velocities.size(); ++i)
            {
                // Even positions are kicks and odd ones snares, so 48 velocities give 24 hits on
                // each pad.
                played.push_back ({ 0.25 * (double) i, i % 2 == 0 ? 36 : 38, velocities[i] });
                // The hat falls halfway between two hits at a fixed velocity, leaving the time and
                // velocity of each kick and snare as they are without it.
                if (withHat)
                    played.push_back ({ 0.25 * (double) i + 0.125, 42, 100 });
            }
            return RenderFixtures::writeMidiWithTempi (scratch.file (name), { { 0.0, 240.0 } }, played);
        }

        std::map<int, juce::StringArray> render (const juce::File& kit, const juce::File& midi, const juce::String& seed,
                                                 const juce::String& outName)
        {
            const auto out = scratch.file ("out/" + outName + ".wav");
            juce::String output;
            // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
            // returns a value. After a failed run the code still goes on to read the hit list.
            EXPECT_EQ (RenderFixtures::runRenderer ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(),
                                                      "--out", out.getFullPathName(), "--rate", "48000", "--stems", "mics",
                                                      "--no-mix", "--annotations", "csv", "--tail", "0.05", "--seed", seed },
                                                    output), 0) << output;
            // The hit list is looked for beside the audio under the same base name, so each call
            // in a test needs its own outName to keep its results apart.
            return choices (out.getSiblingFile (outName + ".hits.csv"));
        }

        TestAudio::ScratchFolder scratch;
    };
}

TEST_F (PowerChoiceRender, LouderHitsChooseLouderSamplesOnAverage)
{
    const auto kit = writeKit (scratch.file ("kit"), 2);
    std::vector<int> soft (48, 25), loud (48, 120);
    // Choosing evenly without regard to velocity would average 36 / 64 = 0.5625, outside both
    // ranges. The mean is judged because a single hit may stray from its velocity.
    for (const auto& [name, velocities, lowest, highest] : { std::make_tuple ("soft", soft, 0.0f, 0.45f),
                                                              std::make_tuple ("loud", loud, 0.7f, 1.0f) })
    {
        SCOPED_TRACE (name);
        const auto chosen = render (kit, groove (juce::String (name) + ".mid", velocities, false), "7", name);
        ASSERT_EQ (chosen.size(), 2u);
        for (const auto& [pad, names] : chosen)
        {
            // Half of the 48 hits. Being fatal, it also keeps the mean below from dividing by
            // zero.
            ASSERT_EQ (names.size(), 24);
            float sum = 0.0f;
            juce::StringArray distinct;
            for (const auto& n : names)
            {
                sum += powerOf (n);
                distinct.addIfNotAlreadyThere (n);
            }
            const float mean = sum / (float) names.size();
            EXPECT_GE (mean, lowest) << "pad " << pad;
            EXPECT_LE (mean, highest) << "pad " << pad;
            // Always taking the one nearest sample could satisfy the mean bounds, but would fail
            // here.
            EXPECT_GE (distinct.size(), 2) << "pad " << pad << ": a sample just heard is avoided, so hits vary";
        }
    }
}

TEST_F (PowerChoiceRender, TheSeedAloneDecidesAndAnotherPadChangesNothing)
{
    const auto twoDrums = writeKit (scratch.file ("two"), 2);
    const auto threeDrums = writeKit (scratch.file ("three"), 3);
    std::vector<int> velocities;
    // Steps of 37 modulo 90 give 40 different velocities from 30 to 119: 30, 67, 104, 51 and so
    // on.
    for (int i = 0; i < 40; ++i)
        velocities.push_back (30 + (i * 37) % 90);
    // One name for both files: each file's choices draw from its name too.
    const auto plain = groove ("plain/groove.mid", velocities, false);
    const auto withHat = groove ("hat/groove.mid", velocities, true);

    const auto first = render (twoDrums, plain, "11", "first");
    ASSERT_EQ (first.size(), 2u);
    EXPECT_EQ (render (twoDrums, plain, "11", "again"), first) << "the same seed chooses the same samples";
    EXPECT_NE (render (twoDrums, plain, "12", "other"), first) << "another seed chooses others";

    const auto besideHat = render (threeDrums, withHat, "11", "hat");
    // Must hold before the lookups below, as at() throws for a pad that isn't there. Kick and
    // snare stay pads 0 and 1 because writeKit adds the hat last.
    ASSERT_EQ (besideHat.size(), 3u);
    EXPECT_EQ (besideHat.at (0).joinIntoString (" "), first.at (0).joinIntoString (" ")) << "a hat added to the kit and the groove moves no kick choice";
    EXPECT_EQ (besideHat.at (1).joinIntoString (" "), first.at (1).joinIntoString (" ")) << "nor any snare choice";
}

TEST_F (PowerChoiceRender, ABatchChoosesAlikeOnAnyNumberOfJobs)
{
    const auto kit = writeKit (scratch.file ("kit"), 2);
    std::vector<int> velocities;
    for (int i = 0; i < 24; ++i)
        velocities.push_back (20 + (i * 53) % 100);
    juce::String list;
    for (int f = 0; f < 6; ++f)
    {
        groove ("batch/g" + juce::String (f) + ".mid", velocities, false);
        // Bare file names, so they have to be resolved against the folder holding list.txt.
        list << "g" << f << ".mid\n";
    }
    scratch.file ("batch/list.txt").replaceWithText (list);

    // Index 0 holds the run with one job and index 1 the run with eight, more than the six files.
    // Keying by file name makes the order in which files finish irrelevant.
    std::map<juce::String, std::map<int, juce::StringArray>> byJobs[2];
    for (int run = 0; run < 2; ++run)
    {
        const auto dir = scratch.file ("jobs" + juce::String (run));
        juce::String output;
        ASSERT_EQ (RenderFixtures::runRenderer ({ "--kit", kit.getFullPathName(), "--batch", scratch.file ("batch/list.txt").getFullPathName(),
                                                  "--out-dir", dir.getFullPathName(), "--jobs", run == 0 ? "1" : "8", "--rate", "48000",
                                                  "--stems", "mics", "--no-mix", "--annotations", "csv", "--tail", "0.05", "--seed", "5" },
                                                output), 0) << output;
        for (int f = 0; f < 6; ++f)
            byJobs[run]["g" + juce::String (f)] = choices (dir.getChildFile ("g" + juce::String (f) + ".hits.csv"));
    }
    EXPECT_EQ (byJobs[0], byJobs[1]);
    // Each file draws from its own path: the same notes in two files choose differently.
    EXPECT_NE (byJobs[0]["g0"], byJobs[0]["g1"]);
}
