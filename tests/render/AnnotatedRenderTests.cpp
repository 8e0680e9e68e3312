#include "support/RenderFixtures.h"

#include "render/OfflineRender.h"

#include <map>

// Renders MIDI files through the layered kit with pad stems and hit annotations, and reads the
// audio back to see that the list of hits and the sound agree: every hit starts on its
// annotated sample, its stem holds the sample its layer and variation name, chokes end voices
// where they say, and nothing sounds that the list does not hold.
namespace
{
    struct Hit
    {
        juce::int64 sample;
        double seconds;
        int pad, note, velocity, layer, variation;
        bool choked;
        double chokeSeconds;
        juce::String sampleName;
    };

    std::vector<Hit> readHits (const juce::File& csv)
    {
        juce::StringArray lines;
        lines.addLines (csv.loadFileAsString());
        lines.removeEmptyStrings();
        EXPECT_EQ (lines[0], "time_s,sample,pad,pad_name,note,velocity,layer,variation,choked,choke_time_s,sample_name");
        std::vector<Hit> hits;
        for (int i = 1; i < lines.size(); ++i)
        {
            juce::StringArray f;
            f.addTokens (lines[i], ",", "");
            EXPECT_EQ (f.size(), 11) << lines[i];
            if (f.size() != 11)
                continue;
            hits.push_back ({ f[1].getLargeIntValue(), f[0].getDoubleValue(), f[2].getIntValue(), f[4].getIntValue(), f[5].getIntValue(),
                              f[6].getIntValue(), f[7].getIntValue(), f[8] == "1", f[9].getDoubleValue(), f[10] });
        }
        return hits;
    }

    /** Seconds at `beat` under a tempo map of (beat, BPM) changes, worked out here rather than
        by the MIDI reader the renderer uses. */
    double secondsAt (double beat, const std::vector<std::pair<double, double>>& tempi)
    {
        // A file holds whole microseconds per beat.
        auto secondsPerBeat = [] (double bpm) { return std::round (60.0e6 / bpm) * 1.0e-6; };
        double seconds = 0.0, from = 0.0, perBeat = 0.5;
        for (auto [at, bpm] : tempi)
        {
            if (at >= beat)
                break;
            seconds += (at - from) * perBeat;
            from = at;
            perBeat = secondsPerBeat (bpm);
        }
        return seconds + (beat - from) * perBeat;
    }

    const int noteOfPad[] = { 36, 38, 42, 46 };

    int padOfNote (int note)
    {
        for (int p = 0; p < 4; ++p)
            if (noteOfPad[p] == note)
                return p;
        return -1;
    }

    struct Case
    {
        const char* what;
        std::vector<std::pair<double, double>> tempi;
        std::vector<RenderFixtures::Note> notes;
        double rate = 48000.0;
        int ticksPerBeat = 96;
        double humanizeMs = 0.0;
        int humanizeVelocity = 0;
        int blockSize = 512;
    };

    std::vector<Case> cases()
    {
        std::vector<Case> table;

        // Kick and snare in turn, soft and hard: both kick layers, round robin in each.
        Case steady { "120 BPM, layers and round robin", { { 0.0, 120.0 } }, {} };
        for (int i = 0; i < 16; ++i)
            steady.notes.push_back ({ 0.5 * i, i % 2 == 0 ? 36 : 38, i % 4 < 2 ? 40 : 110 });
        table.push_back (steady);

        // Sixteenths at 174 BPM on 480 ticks a beat, rendered at 44.1 kHz (the kit is 48 kHz),
        // with a note no pad plays and a note-on of velocity 0 (a note-off): neither sounds.
        Case fast { "174 BPM, resampled, odd block", { { 0.0, 174.0 } }, {}, 44100.0, 480 };
        fast.blockSize = 333;
        for (int i = 0; i < 24; ++i)
            fast.notes.push_back ({ 0.25 * i, i % 3 == 0 ? 36 : (i % 3 == 1 ? 42 : 38), 30 + 4 * i });
        fast.notes.push_back ({ 1.125, 60, 100 });
        fast.notes.push_back ({ 2.125, 38, 0 });
        table.push_back (fast);

        // Three tempi, with notes on the changes themselves.
        Case changes { "tempo changes", { { 0.0, 90.0 }, { 4.0, 150.0 }, { 6.5, 61.0 } }, {} };
        for (double b = 0.0; b < 10.0; b += 0.5)
            changes.notes.push_back ({ b, b == std::floor (b) ? 36 : 38, 100 });
        table.push_back (changes);

        // The open hat rings until a closed hat chokes it; one open hat is left to ring out.
        Case chokes { "chokes", { { 0.0, 100.0 } }, {} };
        for (int bar = 0; bar < 3; ++bar)
        {
            chokes.notes.push_back ({ 4.0 * bar, 46, 90 });
            chokes.notes.push_back ({ 4.0 * bar + 0.75 + 0.25 * bar, 42, 90 });
            chokes.notes.push_back ({ 4.0 * bar + 2.0, 36, 120 });
        }
        chokes.notes.push_back ({ 13.0, 46, 90 });
        table.push_back (chokes);

        // The same grooves humanized: the hits move, the annotations move with them.
        for (auto c : { steady, chokes, changes })
        {
            c.what = c.notes.size() == chokes.notes.size() ? "chokes, humanized" : "humanized";
            c.humanizeMs = 6.0;
            c.humanizeVelocity = 12;
            table.push_back (c);
        }
        return table;
    }
}

TEST (AnnotatedRender, EveryHitStartsOnItsAnnotatedSampleAndNothingElseSounds)
{
    TestAudio::ScratchFolder scratch;
    const auto kit = RenderFixtures::writeLayeredKit (scratch.file ("kit"));
    const auto fade = (int) std::ceil (DrumPad::fadeSeconds * 48000.0) + 2;
    int caseIndex = 0;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.what);
        const auto name = "take" + juce::String (caseIndex++);
        OfflineRender::Options o;
        o.kit = kit;
        o.midi = RenderFixtures::writeMidiWithTempi (scratch.file (name + ".mid"), c.tempi, c.notes, c.ticksPerBeat);
        o.out = scratch.file ("out/" + name + ".wav");
        o.sampleRate = c.rate;
        o.blockSize = c.blockSize;
        o.tailSeconds = 1.0;
        o.stems = OfflineRender::Stems::pads;
        o.annotate = true;
        o.humanize.timeMs = c.humanizeMs;
        o.humanize.velocity = c.humanizeVelocity;
        o.humanize.seed = 5;
        const auto outcome = OfflineRender::render (o);
        ASSERT_TRUE (outcome.ok) << outcome.error;

        const auto hits = readHits (RenderOutputs::annotationFileFor (o.out, HitAnnotations::Format::csv));
        const auto mix = RenderFixtures::readWav (o.out);
        std::vector<juce::AudioBuffer<float>> stems;
        const char* stemNames[] = { "pad01-kick", "pad02-snare", "pad03-chhat", "pad04-ohhat" };
        for (auto* stem : stemNames)
            stems.push_back (RenderFixtures::readWav (scratch.file ("out/" + name + "." + stem + ".wav")));
        ASSERT_EQ (mix.getNumSamples(), stems[0].getNumSamples());

        // The counts: one hit per note-on of a pad's note with a velocity, in time order.
        std::vector<RenderFixtures::Note> sounding;
        for (const auto& n : c.notes)
            if (padOfNote (n.note) >= 0 && n.velocity > 0)
                sounding.push_back (n);
        std::stable_sort (sounding.begin(), sounding.end(), [] (auto& a, auto& b) { return a.beat < b.beat; });
        ASSERT_EQ (hits.size(), sounding.size());

        // Where the hits landed: on the written sample, or within the humanizing of it. Hits
        // are listed block by block and pad by pad, so match them to the notes per pad.
        std::map<int, std::vector<Hit>> byPad;
        for (const auto& h : hits)
            byPad[h.pad].push_back (h);
        std::map<int, std::vector<RenderFixtures::Note>> notesByPad;
        for (const auto& n : sounding)
            notesByPad[padOfNote (n.note)].push_back (n);
        bool anyMoved = false;
        std::map<int, int> turns;   // round-robin position per pad and layer
        for (auto& [pad, padHits] : byPad)
        {
            std::sort (padHits.begin(), padHits.end(), [] (auto& a, auto& b) { return a.sample < b.sample; });
            const auto& written = notesByPad[pad];
            ASSERT_EQ (padHits.size(), written.size()) << pad;
            for (size_t i = 0; i < padHits.size(); ++i)
            {
                const auto& h = padHits[i];
                const auto at = (juce::int64) std::llround (secondsAt (written[i].beat, c.tempi) * c.rate);
                if (c.humanizeMs == 0.0)
                {
                    EXPECT_EQ (h.sample, at) << pad << " " << i;
                    EXPECT_EQ (h.velocity, written[i].velocity) << pad << " " << i;
                }
                else
                {
                    EXPECT_LE (std::abs (h.sample - at), (juce::int64) std::ceil (c.humanizeMs * c.rate / 1000.0) + 1) << pad << " " << i;
                    EXPECT_LE (std::abs (h.velocity - written[i].velocity), c.humanizeVelocity) << pad << " " << i;
                    anyMoved = anyMoved || h.sample != at;
                }
                EXPECT_EQ (h.note, noteOfPad[pad]);
                EXPECT_NEAR (h.seconds, (double) h.sample / c.rate, 0.6e-6);
                EXPECT_EQ (h.layer, pad == 0 && h.velocity > 63 ? 1 : 0) << pad << " " << i << " velocity " << h.velocity;
                EXPECT_EQ (h.variation, turns[pad * 10 + h.layer]++ % (pad == 0 ? 2 : pad == 1 ? 3 : 1)) << pad << " " << i;
                // The sample it played, by its file's name (the kit names them after their place).
                EXPECT_EQ (h.sampleName, "p" + juce::String (pad) + "l" + juce::String (h.layer) + "v" + juce::String (h.variation) + ".wav");
            }
        }
        if (c.humanizeMs > 0.0)
        {
            EXPECT_TRUE (anyMoved);
        }

        // A choke names the closed hat that caused it.
        for (const auto& h : hits)
            if (h.choked)
            {
                EXPECT_EQ (h.pad, 3);
                bool byClosedHat = false;
                for (const auto& closed : byPad[2])
                    byClosedHat = byClosedHat || std::abs (closed.seconds - h.chokeSeconds) < 1.0e-6;
                EXPECT_TRUE (byClosedHat) << h.chokeSeconds;
            }

        // The audio: each pad's stem is silent except where its own hits sound, and each hit
        // is non-silent from its annotated sample on, at the level of the sample it names.
        // The mix is the stems' sum (the master at its defaults limits nothing here).
        const double step = c.rate / 48000.0;
        int chokedSeen = 0;
        for (auto& [pad, padHits] : byPad)
        {
            const auto& stem = stems[(size_t) pad];
            juce::int64 silentFrom = 0;
            for (const auto& h : padHits)
            {
                for (juce::int64 s = silentFrom; s < h.sample; ++s)
                    ASSERT_EQ (stem.getSample (0, (int) s), 0.0f) << "pad " << pad << " sounds at " << s << " before the hit at " << h.sample;
                const float expected = RenderFixtures::layeredLevel (pad, h.layer, h.variation) * 0.70710677f;
                EXPECT_NE (stem.getSample (0, (int) h.sample), 0.0f) << pad << " at " << h.sample;
                EXPECT_NEAR (stem.getSample (0, (int) h.sample + 40), expected, 0.02f * expected) << pad << " at " << h.sample;
                EXPECT_NEAR (stem.getSample (1, (int) h.sample + 40), expected, 0.02f * expected) << pad << " at " << h.sample;

                const auto end = h.sample + (juce::int64) std::ceil (RenderFixtures::layeredLength (pad) * step) + 2;
                if (h.choked)
                {
                    ++chokedSeen;
                    const auto chokeAt = (juce::int64) std::llround (h.chokeSeconds * c.rate);
                    ASSERT_LT (chokeAt, end);
                    EXPECT_NEAR (stem.getSample (0, (int) chokeAt - 1), expected, 0.02f * expected) << "still ringing before its choke";
                    silentFrom = chokeAt + fade;
                }
                else
                    silentFrom = end;
            }
            for (auto s = silentFrom; s < stem.getNumSamples(); ++s)
                ASSERT_EQ (stem.getSample (0, (int) s), 0.0f) << "pad " << pad << " sounds at " << s << " after its last hit";
        }
        if (juce::String (c.what).contains ("chokes"))
        {
            EXPECT_EQ (chokedSeen, 3);
        }

        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < mix.getNumSamples(); ++s)
            {
                float sum = 0.0f;
                for (const auto& stem : stems)
                    sum += stem.getSample (ch, s);
                ASSERT_NEAR (mix.getSample (ch, s), sum, 1.0e-6f) << ch << " " << s;
            }
    }
}

TEST (AnnotatedRender, BusStemsSumToTheMix)
{
    TestAudio::ScratchFolder scratch;
    const auto kit = RenderFixtures::writeLayeredKit (scratch.file ("kit"));
    std::vector<RenderFixtures::Note> notes;
    for (int i = 0; i < 32; ++i)
        notes.push_back ({ 0.25 * i, noteOfPad[i % 4], 20 + 3 * i });
    OfflineRender::Options o;
    o.kit = kit;
    o.midi = RenderFixtures::writeMidiWithTempi (scratch.file ("g.mid"), { { 0.0, 128.0 } }, notes);
    o.out = scratch.file ("out/g.wav");
    o.tailSeconds = 0.2;
    o.stems = OfflineRender::Stems::buses;
    ASSERT_TRUE (OfflineRender::render (o).ok);

    const auto mix = RenderFixtures::readWav (o.out);
    ASSERT_GT (TestAudio::peak (mix, 0), 0.1f);
    std::vector<juce::AudioBuffer<float>> buses;
    for (const auto& bus : RenderOutputs::busNames())
        buses.push_back (RenderFixtures::readWav (scratch.file ("out/g." + bus + ".wav")));
    int busesSounding = 0;
    for (const auto& b : buses)
        busesSounding += TestAudio::peak (b, 0) > 0.0f ? 1 : 0;
    EXPECT_EQ (busesSounding, 3);   // kick, snare and the hats' bus
    for (int ch = 0; ch < 2; ++ch)
        for (int s = 0; s < mix.getNumSamples(); ++s)
        {
            float sum = 0.0f;
            for (const auto& b : buses)
                sum += b.getSample (ch, s);
            ASSERT_NEAR (mix.getSample (ch, s), sum, 1.0e-6f) << ch << " " << s;
        }
}
