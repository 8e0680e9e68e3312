// How reading and playing grow with the input: notes (and controllers) all on one tick, played
// through the renderer's block events into the processor, and SFZ text of many #defines read
// from a file and parsed. Each row doubles the input; the time should no more than double
// (2.2 allows for noise), so each row prints its ratio to the row before. The best of several
// timings is kept, since the shortest is the one least disturbed by the rest of the machine.
#include "plugin/KestrelboxProcessor.h"
#include "kit/BoundedRead.h"
#include "kit/formats/SfzImporter.h"
#include "render/BlockEvents.h"

#include <cmath>
#include <cstdio>
#include <functional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int runs = 9;
    constexpr double allowedRatio = 2.2;

    /** Seconds per run of `work`: runs repeated for at least 50 ms, so that a run of a
        millisecond is not lost in the timer's and the scheduler's noise; the best of several. */
    double bestSeconds (const std::function<void()>& work)
    {
        double best = 1.0e30;
        for (int r = 0; r < runs; ++r)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            int done = 0;
            double elapsed = 0.0;
            do
            {
                work();
                ++done;
                elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            }
            while (elapsed < 0.05);
            best = juce::jmin (best, elapsed / done);
        }
        return best;
    }

    /** A processor of 12 pads on notes 36-47, each with a short click. */
    std::unique_ptr<KestrelboxProcessor> makeProcessor()
    {
        auto p = std::make_unique<KestrelboxProcessor>();
        p->engine.setNumPads (12);
        p->prepareToPlay (rate, blockSize);
        for (int i = 0; i < 12; ++i)
        {
            auto sample = std::make_shared<LayerSample>();
            sample->sampleRate = rate;
            sample->buffer.setSize (2, 2048);
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2048; ++k)
                    sample->buffer.setSample (c, k, 0.5f * (float) std::exp (-k / 300.0) * (float) std::sin (k * 0.05 * (i + 1)));
            SampleLayer layer;
            layer.samples.push_back (std::move (sample));
            auto set = LayerSet::makeEmpty();
            set->layers.push_back (std::move (layer));
            auto& pad = p->pads[(size_t) i];
            pad.installLayers (std::move (set));
            pad.set (Settings::midiNote, (float) (36 + i));
        }
        return p;
    }

    /** Plays every event of `events` through block events and the processor, a second of audio. */
    void play (KestrelboxProcessor& processor, const juce::MidiMessageSequence& events)
    {
        BlockEvents blocks (events, rate);
        juce::AudioBuffer<float> buffer (14, blockSize);
        juce::MidiBuffer midi;
        for (juce::int64 start = 0; start < (juce::int64) rate; start += blockSize)
        {
            blocks.fill (start, blockSize, midi);
            processor.processBlock (buffer, midi);
        }
    }

    juce::MidiMessageSequence onOneTick (int count, bool controllers)
    {
        juce::MidiMessageSequence events;
        for (int i = 0; i < count; ++i)
        {
            auto m = controllers ? juce::MidiMessage::controllerEvent (1, 1 + i % 100, i % 128)
                                 : juce::MidiMessage::noteOn (1, 36 + i % 12, (juce::uint8) (1 + i % 127));
            m.setTimeStamp (0.25);
            events.addEvent (m);
        }
        events.updateMatchedPairs();
        return events;
    }

    /** About `bytes` of SFZ text: half #define lines (4096 names, each redefined as the text
        goes on), half regions that use them. */
    juce::String sfzWithDefines (size_t bytes)
    {
        juce::MemoryOutputStream out;
        int line = 0;
        while (out.getDataSize() < bytes)
        {
            const int name = line % 4096;
            if (line % 2 == 0)
                out << "#define $VALUE_" << name << " " << (36 + name % 12) << "\n";
            else
                out << "<region> sample=$NAME_" << name << "drum.wav key=$VALUE_" << name
                    << " lovel=$VALUE_" << (name + 1) % 4096 << " hivel=127\n";
            ++line;
        }
        return out.toString();
    }

    void printRows (const char* what, const char* unit, const std::vector<std::pair<int, double>>& rows, bool& allWithin)
    {
        std::printf ("%s\n", what);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            std::printf ("  %9d %-12s %9.4f s", rows[i].first, unit, rows[i].second);
            if (i > 0)
            {
                const double ratio = rows[i].second / juce::jmax (1.0e-9, rows[i - 1].second);
                const bool within = ratio <= allowedRatio;
                allWithin = allWithin && within;
                std::printf ("   x%.2f %s", ratio, within ? "" : "(more than x2.2)");
            }
            std::printf ("\n");
        }
    }
}

int main()
{
    bool allWithin = true;

    for (const bool controllers : { false, true })
    {
        std::vector<std::pair<int, double>> rows;
        for (const int count : controllers ? std::vector<int> { 50000, 100000, 200000 } : std::vector<int> { 12500, 25000, 50000 })
        {
            const auto events = onOneTick (count, controllers);
            auto processor = makeProcessor();
            rows.push_back ({ count, bestSeconds ([&] { play (*processor, events); }) });
        }
        printRows (controllers ? "Controllers on one tick, one second rendered" : "Notes on one tick, one second rendered",
                   controllers ? "controllers" : "notes", rows, allWithin);
    }

    const auto folder = juce::File::createTempFile ("sfz-scaling");
    folder.createDirectory();
    std::vector<std::pair<int, double>> rows;
    for (const int megabytes : { 1, 2, 4 })
    {
        const auto file = folder.getChildFile (juce::String (megabytes) + ".sfz");
        file.replaceWithText (sfzWithDefines ((size_t) megabytes << 20));
        Sfz::Limits limits;
        int regions = 0;
        rows.push_back ({ megabytes, bestSeconds ([&]
        {
            juce::String error;
            const auto parsed = Sfz::parse (BoundedRead::text (file, limits.maxFileBytes, error), folder, limits);
            regions = (int) parsed.regions.size();
        }) });
        if (regions == 0)
            std::printf ("the %d MB instrument gave no regions\n", megabytes);
    }
    folder.deleteRecursively();
    printRows ("SFZ with many #defines, read and parsed", "MB", rows, allWithin);

    return allWithin ? 0 : 1;
}
