#include "support/RenderFixtures.h"

#include "render/TailEnd.h"

#include <cmath>
#include <map>
#include <set>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

// How long a render goes on after its last event: by default until every channel of every file
// it writes has stayed under -90 dBFS for 4096 frames (at most 30 s), or exactly --tail seconds.
namespace
{
    const float quietLevel = std::pow (10.0f, -90.0f / 20.0f);
    constexpr juce::int64 quietRun = 4096;

    /** The last frame at which any channel of any of the files is at -90 dBFS or above (or not a
        number), or -1. */
    juce::int64 lastAudibleFrame (const std::vector<juce::AudioBuffer<float>>& files)
    {
        juce::int64 last = -1;
        for (const auto& b : files)
            for (int c = 0; c < b.getNumChannels(); ++c)
                for (int i = b.getNumSamples() - 1; i > last; --i)
                    if (! (std::abs (b.getSample (c, i)) < quietLevel))
                    {
                        last = i;
                        break;
                    }
        return last;
    }

    /** The length a file ended by silence must have: the quiet run counted from the last event's
        frame or from the frame after the last audible one, whichever is later. */
    juce::int64 quietEnd (juce::int64 lastEventFrame, juce::int64 lastAudible)
    {
        return juce::jmax (lastEventFrame, lastAudible + 1) + quietRun;
    }

    struct RenderTail : ::testing::Test
    {
        /** A kit of one pad per entry: (pad attributes, sample frames, sample rate), each sample a
            constant 0.5, the pads on notes 36, 38, 42, ... in order. */
        juce::File writeKit (const juce::String& name, const std::vector<std::tuple<juce::String, int, int>>& pads)
        {
            const int notes[] = { 36, 38, 42, 46 };
            juce::String xml = "<KestrelboxKit version=\"1.0\" numPads=\"" + juce::String ((int) pads.size()) + "\">";
            for (size_t i = 0; i < pads.size(); ++i)
            {
                const auto& [attributes, frames, rate] = pads[i];
                const auto sample = name + "-" + juce::String ((int) i) + ".wav";
                TestAudio::writeWav (scratch.file (sample), TestAudio::constant (1, frames, 0.5f), rate);
                xml << "<Pad index=\"" << (int) i << "\" midiNote=\"" << notes[i] << "\" attack=\"0\" " << attributes
                    << " samplePath=\"" << sample << "\"/>";
            }
            const auto kit = scratch.file (name + ".drumkit");
            kit.replaceWithText (xml + "</KestrelboxKit>");
            return kit;
        }

        int run (const juce::StringArray& arguments, juce::String& output)
        {
            return RenderFixtures::runRenderer (arguments, output);
        }

        /** Every file of a folder by name, read back. */
        static std::map<juce::String, juce::MemoryBlock> bytesIn (const juce::File& folder)
        {
            std::map<juce::String, juce::MemoryBlock> files;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
                f.loadFileAsData (files[f.getRelativePathFrom (folder)]);
            return files;
        }

        TestAudio::ScratchFolder scratch;
    };
}

// The file's length follows its sound: the run of quiet frames starts at the last event or
// after the last audible frame; a sound that never dies away is cut 30 s after the last event;
// --tail is exactly its length whatever the sound does.
TEST_F (RenderTail, AFileEndsOnceItsSoundHasDiedAwayOrAtItsFixedTail)
{
    // The note-off, the last event, comes a sixteenth at 120 BPM after the hit: 0.125 s.
    const auto midi = RenderFixtures::writeMidi (scratch.file ("hit.mid"), { { 0.0, 36 } });
    constexpr int longFrames = 31 * 8000;   // 31 s at 8 kHz: still sounding 30 s after the note-off
    struct Case
    {
        const char* what;
        const char* pad;
        int sampleFrames, sampleRate, renderRate;
        juce::StringArray tail;
        juce::int64 frames;       // -1: the quiet run after the last audible frame decides
        double ringsAtLeast;      // seconds of sound after the last event
    };
    const Case cases[] = {
        { "a dry hit over before its note-off", "", 1000, 48000, 48000, {}, 6000 + 4096, 0.0 },
        { "a hit sounding past its note-off", "", 20000, 48000, 48000, {}, 20000 + 4096, 0.25 },
        { "a reverb of size 1", "reverbEnabled=\"1\" reverbSize=\"1\"", 1000, 48000, 8000, {}, -1, 5.0 },
        { "a sound that never dies away", "", longFrames, 8000, 8000, {}, 1000 + 30 * 8000, 30.0 },
        { "--tail 0.5 after a short sound", "", 1000, 48000, 48000, { "--tail", "0.5" }, 6000 + 24000, 0.0 },
        { "--tail 0.5 into a long sound", "", longFrames, 8000, 8000, { "--tail", "0.5" }, 1000 + 4000, 0.5 },
        { "--tail 0 with the sound going on", "", 20000, 48000, 48000, { "--tail", "0" }, 6000, 0.0 },
    };

    int index = 0;
    for (const auto& c : cases)
    {
        const auto name = "case" + juce::String (index++);
        const auto kit = writeKit (name, { { c.pad, c.sampleFrames, c.sampleRate } });
        const auto out = scratch.file (name + ".wav");
        juce::StringArray args { "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName(),
                                 "--rate", juce::String (c.renderRate) };
        args.addArray (c.tail);
        juce::String output;
        ASSERT_EQ (run (args, output), 0) << c.what << ": " << output;

        const auto audio = RenderFixtures::readWav (out);
        const auto length = (juce::int64) audio.getNumSamples();
        const auto lastEvent = (juce::int64) (0.125 * c.renderRate);
        const auto lastAudible = lastAudibleFrame ({ audio });
        const auto longest = lastEvent + (juce::int64) (30 * c.renderRate);
        if (c.frames >= 0)
        {
            EXPECT_EQ (length, c.frames) << c.what;
        }
        if (c.tail.isEmpty())
        {
            EXPECT_LE (length, longest) << c.what;
            if (length < longest)
            {
                EXPECT_EQ (length, quietEnd (lastEvent, lastAudible)) << c.what << ": the last audible frame is " << lastAudible;
            }
            else
            {
                EXPECT_EQ (lastAudible, length - 1) << c.what << ": only a sound still going may take the longest tail";
            }
        }
        EXPECT_GE ((double) (juce::jmax (lastEvent, lastAudible + 1) - lastEvent) / c.renderRate, c.ringsAtLeast) << c.what;

        if (juce::String (c.pad).contains ("reverb"))
        {
            // Far more than the 2 s a fixed tail used to give, and loud when those 2 s were up.
            EXPECT_LT (length, longest) << "the reverb never died away";
            const auto twoSecondsOn = (int) (lastEvent + 2 * c.renderRate);
            EXPECT_GT (audio.getMagnitude (twoSecondsOn - 800, 800), std::pow (10.0f, -40.0f / 20.0f));
        }
    }
}

// The end is decided on the summed, master-processed sound, frame by frame: whatever the
// threads and whichever files are written, every file of a render ends on the same frame, and
// the bytes do not change.
TEST_F (RenderTail, EveryFileEndsOnTheSameFrameAtAnyThreadCount)
{
    const auto kit = writeKit ("three", { { "", 20000, 48000 },
                                          { "reverbEnabled=\"1\" reverbSize=\"0.4\" outputBus=\"2\"", 1000, 48000 },
                                          { "outputBus=\"3\"", 3000, 48000 } });
    const auto midi = RenderFixtures::writeMidi (scratch.file ("groove.mid"), { { 0.0, 36 }, { 0.5, 38 }, { 1.0, 42 }, { 1.5, 36 } });
    const auto lastEvent = (juce::int64) std::llround ((0.75 + 0.125) * 22050);   // beat 1.5 at 120 BPM, then its note-off

    struct Case { const char* stems; int threads; };
    const Case cases[] = { { "none", 1 }, { "none", 2 }, { "none", 4 },
                           { "buses", 1 }, { "buses", 2 }, { "buses", 4 },
                           { "pads", 1 }, { "pads", 2 }, { "pads", 4 } };

    std::map<juce::String, std::map<juce::String, juce::MemoryBlock>> serial;
    juce::int64 plainLength = -1;
    juce::MemoryBlock plainMix;
    for (const auto& c : cases)
    {
        const auto folder = scratch.file (juce::String (c.stems) + "-" + juce::String (c.threads));
        juce::String output;
        ASSERT_EQ (run ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", folder.getChildFile ("g.wav").getFullPathName(),
                          "--rate", "22050", "--stems", c.stems, "--threads", juce::String (c.threads) }, output), 0) << output;

        const auto files = bytesIn (folder);
        std::vector<juce::AudioBuffer<float>> audio;
        for (const auto& [name, bytes] : files)
            audio.push_back (RenderFixtures::readWav (folder.getChildFile (name)));
        const auto length = (juce::int64) audio.front().getNumSamples();
        for (const auto& a : audio)
            EXPECT_EQ (a.getNumSamples(), length) << c.stems << " at " << c.threads << " threads";
        EXPECT_EQ (length, quietEnd (lastEvent, lastAudibleFrame (audio))) << c.stems << " at " << c.threads << " threads";
        EXPECT_GT (length, lastEvent + 22050 / 2 + 4096) << "the reverb rings on";
        EXPECT_NE (length % 512, 0) << "the end falls inside a block";

        // Stems carry the mix's sound: a render that writes them ends where the plain one does,
        // with the same mix.
        if (plainLength < 0)
        {
            plainLength = length;
            plainMix = files.at ("g.wav");
        }
        EXPECT_EQ (length, plainLength) << c.stems;
        EXPECT_TRUE (files.at ("g.wav") == plainMix) << c.stems << " at " << c.threads << " threads";

        auto& first = serial[c.stems];
        if (first.empty())
        {
            first = files;
            EXPECT_EQ (files.size(), juce::String (c.stems) == "none" ? 1u : juce::String (c.stems) == "buses" ? 8u : 4u) << c.stems;
            continue;
        }
        ASSERT_EQ (files.size(), first.size()) << c.stems << " at " << c.threads << " threads";
        for (const auto& [name, bytes] : first)
            EXPECT_TRUE (files.at (name) == bytes) << name << " at " << c.threads << " threads";
    }
}

// A batch's workers each render whole files: at any number of jobs a file ends where the
// single render of it ends, whose pads run on several threads.
TEST_F (RenderTail, ABatchEndsEachFileWhereItsSingleRenderEndsAtAnyJobs)
{
    const auto kit = writeKit ("batch", { { "", 20000, 48000 }, { "reverbEnabled=\"1\" reverbSize=\"0.3\"", 1000, 48000 } });
    const juce::StringArray grooves { "a.mid", "b.mid", "c.mid", "d.mid" };
    for (int i = 0; i < grooves.size(); ++i)
        RenderFixtures::writeMidi (scratch.file ("in/" + grooves[i]), { { 0.0, 36 }, { 0.5 * i, i % 2 == 0 ? 38 : 36 } }, 30 + 30 * i);

    std::map<juce::String, juce::MemoryBlock> single;
    std::set<int> lengths;
    for (const auto& g : grooves)
    {
        const auto out = scratch.file ("single/" + g.replace (".mid", ".wav"));
        juce::String output;
        ASSERT_EQ (run ({ "--kit", kit.getFullPathName(), "--midi", scratch.file ("in/" + g).getFullPathName(), "--out", out.getFullPathName(),
                          "--rate", "22050", "--threads", "4" }, output), 0) << output;
        out.loadFileAsData (single[out.getFileName()]);
        lengths.insert (RenderFixtures::readWav (out).getNumSamples());
    }
    EXPECT_EQ (lengths.size(), (size_t) grooves.size()) << "each groove rings for its own time";

    for (const char* jobs : { "1", "3" })
    {
        const auto folder = scratch.file (juce::String ("jobs") + jobs);
        juce::String output;
        ASSERT_EQ (run ({ "--kit", kit.getFullPathName(), "--batch", scratch.file ("in").getFullPathName(), "--out-dir", folder.getFullPathName(),
                          "--rate", "22050", "--jobs", jobs }, output), 0) << output;
        const auto files = bytesIn (folder);
        ASSERT_EQ (files.size(), single.size()) << jobs << " jobs";
        for (const auto& [name, bytes] : single)
            EXPECT_TRUE (files.at (name) == bytes) << name << " at " << jobs << " jobs";
    }
}

// --max-length holds for the longest a tail that follows the sound can be, so that a render
// that starts is never cut short; within it the file is as long as its sound.
TEST_F (RenderTail, MaxLengthCountsTheLongestTail)
{
    const auto kit = writeKit ("short", { { "", 1000, 48000 } });
    const auto midi = RenderFixtures::writeMidi (scratch.file ("two.mid"), { { 0.0, 36 }, { 2.0, 36 } });   // the last note-off at 1.125 s
    const auto out = scratch.file ("two.wav");
    const juce::StringArray base { "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out", out.getFullPathName(),
                                   "--rate", "8000" };
    juce::String output;

    auto refused = base;
    refused.addArray ({ "--max-length", "31" });
    EXPECT_EQ (run (refused, output), 1) << output;
    EXPECT_TRUE (output.contains ("the render of " + midi.getFullPathName() + " would be up to 0 min 32 s long (31.1 s, the tail "
                                  "following the sound for up to 30 s; --tail sets a fixed one), over --max-length 31 s")) << output;
    EXPECT_FALSE (out.exists());

    auto allowed = base;
    allowed.addArray ({ "--max-length", "31.2" });
    EXPECT_EQ (run (allowed, output), 0) << output;
    EXPECT_EQ (RenderFixtures::readWav (out).getNumSamples(), 9000 + 4096);
}

// The help says what the default is, and that it changed.
TEST_F (RenderTail, TheHelpNamesTheDefault)
{
    juce::String output;
    ASSERT_EQ (run ({ "--help" }, output), 0) << output;
    // The text is wrapped into columns: compared word by word.
    auto tokens = juce::StringArray::fromTokens (output, false);
    tokens.removeEmptyStrings();
    const auto words = tokens.joinIntoString (" ");
    for (const char* phrase : { "--tail SECONDS exactly this long after the last event",
                                "once every channel it and its stems hold has stayed below -90 dBFS for 4096 frames after the last event",
                                "at most 30 s after it", "earlier versions ended every file 2 s after it" })
        EXPECT_TRUE (words.contains (phrase)) << phrase << "\n" << output;
}

// The decision itself: any one channel keeps the file going, a run of quiet frames counts from
// the last event, a gap one frame short of the run does not end it, and where the spans begin
// changes nothing.
TEST (TailEnd, EndsAfterTheFirstFullQuietRunWhateverTheSpans)
{
    constexpr int frames = 40000, lastEvent = 1000, longest = 30000;
    struct Case
    {
        const char* what;
        std::vector<std::tuple<int, int, int>> loud;   // (channel, first frame, last frame) at full scale
        bool notANumber;                               // those frames hold NaN instead
        juce::int64 end;
    };
    const Case cases[] = {
        { "silence: the run from the last event", {}, false, lastEvent + 4096 },
        { "sound before the last event only", { { 0, 0, 500 } }, false, lastEvent + 4096 },
        { "one channel sounding on", { { 1, 0, 9000 } }, false, 9001 + 4096 },
        { "a gap one frame short", { { 0, 0, 3000 }, { 1, 3000 + 4096, 3000 + 4096 } }, false, 3000 + 4096 + 1 + 4096 },
        { "a gap just long enough", { { 0, 0, 3000 }, { 1, 3000 + 4097, 3000 + 4097 } }, false, 3001 + 4096 },
        { "not a number counts as sound", { { 1, 0, 9000 } }, true, 9001 + 4096 },
        { "never quiet: the longest", {}, false, longest },
    };
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio (2, frames);
        audio.clear();
        if (juce::String (c.what).startsWith ("never"))
            for (int i = 0; i < frames; i += 4000)
                audio.setSample (0, i, 1.0f);
        for (auto [channel, first, last] : c.loud)
            for (int i = first; i <= last; ++i)
                audio.setSample (channel, i, c.notANumber ? std::nanf ("") : 1.0f);
        // Just under -90 dBFS everywhere else: quiet, though not digital silence.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; ++i)
                if (audio.getSample (ch, i) == 0.0f)
                    audio.setSample (ch, i, (i % 2 == 0 ? 0.99f : -0.99f) * quietLevel);

        for (int span : { 1, 100, 512, 8192, frames })
        {
            TailEnd tail (lastEvent, longest, span);
            juce::int64 kept = 0;
            for (juce::int64 start = 0; start < frames && ! tail.ended(); start += span)
            {
                const int n = (int) juce::jmin ((juce::int64) span, frames - start);
                const float* channels[] = { audio.getReadPointer (0, (int) start), audio.getReadPointer (1, (int) start) };
                const int keep = tail.keep (start, n, channels, 2);
                ASSERT_GE (keep, 0);
                ASSERT_LE (keep, n);
                kept = start + keep;
                if (keep < n)
                {
                    ASSERT_TRUE (tail.ended()) << c.what;
                }
            }
            EXPECT_TRUE (tail.ended()) << c.what << " in spans of " << span;
            EXPECT_EQ (kept, c.end) << c.what << " in spans of " << span;
        }
    }
}
