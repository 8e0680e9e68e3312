#pragma once

#include "support/BoundedChild.h"
#include "support/TestAudio.h"

#include <vector>

/** Fixtures for the renderer's tests: a two-pad kit, MIDI files written with juce::MidiFile,
    WAV files read back with JUCE, and the built renderer run as a child process. */
namespace RenderFixtures
{
    /** Pad 0 (Kick, note 36, the kick bus): a constant 0.5 for 1000 frames; pad 1 (Snare,
        note 38, the snare bus, panned hard left): 0.25. */
    inline juce::File writeSmallKit (const juce::File& folder)
    {
        TestAudio::writeWav (folder.getChildFile ("k.wav"), TestAudio::constant (1, 1000, 0.5f), 48000.0);
        TestAudio::writeWav (folder.getChildFile ("s.wav"), TestAudio::constant (1, 1000, 0.25f), 48000.0);
        auto kit = folder.getChildFile ("small.drumkit");
        kit.replaceWithText ("<KestrelboxKit version=\"1.0\" numPads=\"12\">"
                             "<Pad index=\"0\" attack=\"0\" samplePath=\"k.wav\"/>"
                             "<Pad index=\"1\" attack=\"0\" pan=\"-1\" samplePath=\"s.wav\"/></KestrelboxKit>");
        return kit;
    }

    /** A type-1 file at 96 ticks a beat: a tempo track (120 BPM, then 60 BPM from beat 4) and a
        note track of (beat, note) pairs, each note a sixteenth long at velocity `velocity`. */
    inline juce::File writeMidi (const juce::File& f, std::vector<std::pair<double, int>> beatsAndNotes, int velocity = 127)
    {
        juce::MidiMessageSequence tempo, notes;
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        tempo.addEvent (juce::MidiMessage::tempoMetaEvent (1000000), 4.0 * 96);
        for (auto [beat, note] : beatsAndNotes)
        {
            notes.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), beat * 96);
            notes.addEvent (juce::MidiMessage::noteOff (10, note), beat * 96 + 24);
        }
        juce::MidiFile file;
        file.setTicksPerQuarterNote (96);
        file.addTrack (tempo);
        file.addTrack (notes);
        f.getParentDirectory().createDirectory();
        f.deleteFile();
        juce::FileOutputStream out (f);
        file.writeTo (out);
        return f;
    }

    /** The level of each sample of the layered kit: pad, velocity layer, round-robin
        variation. Every sample is a constant, so the level a stem holds names the sample
        that played. */
    inline float layeredLevel (int pad, int layer, int variation)
    {
        return 0.02f + 0.015f * (float) (8 * pad + 3 * layer + variation);   // all four together stay under the limiter
    }

    /** Frames of each pad's samples in the layered kit (at 48 kHz). */
    inline int layeredLength (int pad) { return pad == 3 ? 40000 : 600 + 100 * pad; }

    /** Four pads with attack 0 and no velocity sensitivity: Kick (36; soft and hard layers
        split at velocity 0.5, two variations each), Snare (38; one layer, three variations),
        CH Hat (42) and OH Hat (46, a long sample) in choke group 1. */
    inline juce::File writeLayeredKit (const juce::File& folder)
    {
        struct PadRow { const char* name; int note, layers, variations, chokeGroup; };
        const PadRow rows[] = { { "Kick", 36, 2, 2, -1 }, { "Snare", 38, 1, 3, -1 }, { "CH Hat", 42, 1, 1, 1 }, { "OH Hat", 46, 1, 1, 1 } };
        juce::String xml = "<KestrelboxKit version=\"1.0\" numPads=\"4\">";
        for (int p = 0; p < 4; ++p)
        {
            const auto& r = rows[p];
            xml << "<Pad index=\"" << p << "\" name=\"" << r.name << "\" midiNote=\"" << r.note << "\" chokeGroup=\"" << r.chokeGroup
                << "\" attack=\"0\" velocitySensitivity=\"0\">";
            for (int l = 0; l < r.layers; ++l)
            {
                xml << "<Layer velocityLow=\"" << (l == 0 ? 0.0 : 0.5) << "\" velocityHigh=\"" << (l + 1 == r.layers ? 1.0 : 0.5) << "\">";
                for (int v = 0; v < r.variations; ++v)
                {
                    const auto name = "p" + juce::String (p) + "l" + juce::String (l) + "v" + juce::String (v) + ".wav";
                    TestAudio::writeWav (folder.getChildFile (name), TestAudio::constant (1, layeredLength (p), layeredLevel (p, l, v)), 48000.0);
                    xml << "<Sample path=\"" << name << "\"/>";
                }
                xml << "</Layer>";
            }
            xml << "</Pad>";
        }
        xml << "</KestrelboxKit>";
        auto kit = folder.getChildFile ("layered.drumkit");
        kit.replaceWithText (xml);
        return kit;
    }

    struct Note
    {
        double beat;
        int note, velocity;
    };

    /** A type-1 file at `ticksPerBeat`: a tempo track of (beat, BPM) changes and a note track,
        each note a sixteenth long. */
    inline juce::File writeMidiWithTempi (const juce::File& f, const std::vector<std::pair<double, double>>& tempi,
                                          const std::vector<Note>& notes, int ticksPerBeat = 96)
    {
        juce::MidiMessageSequence tempo, track;
        for (auto [beat, bpm] : tempi)
            tempo.addEvent (juce::MidiMessage::tempoMetaEvent (juce::roundToInt (60.0e6 / bpm)), beat * ticksPerBeat);
        for (const auto& n : notes)
        {
            track.addEvent (juce::MidiMessage::noteOn (10, n.note, (juce::uint8) n.velocity), n.beat * ticksPerBeat);
            track.addEvent (juce::MidiMessage::noteOff (10, n.note), n.beat * ticksPerBeat + ticksPerBeat / 4);
        }
        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerBeat);
        file.addTrack (tempo);
        file.addTrack (track);
        f.getParentDirectory().createDirectory();
        f.deleteFile();
        juce::FileOutputStream out (f);
        file.writeTo (out);
        return f;
    }

    /** The file's samples, or an empty buffer (and a failure) when JUCE cannot read it. */
    inline juce::AudioBuffer<float> readWav (const juce::File& f, double* rate = nullptr, unsigned int* bits = nullptr)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));
        EXPECT_NE (reader, nullptr) << f.getFullPathName();
        if (reader == nullptr)
            return {};
        if (rate != nullptr)
            *rate = reader->sampleRate;
        if (bits != nullptr)
            *bits = reader->bitsPerSample;
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&b, 0, b.getNumSamples(), 0, true, true);
        return b;
    }

    /** First frame at or after `from` where the channel is not silent, or -1. */
    inline int onset (const juce::AudioBuffer<float>& b, int channel, int from)
    {
        for (int i = from; i < b.getNumSamples(); ++i)
            if (std::abs (b.getSample (channel, i)) > 1e-6f)
                return i;
        return -1;
    }

   #ifdef KESTRELBOX_RENDER_BINARY
    /** How long one run of the renderer may take: the tests' renders take well under a second
        on an idle machine, a loaded one is many times slower. */
    constexpr double renderSeconds = 120.0;

    /** Runs the renderer with the arguments; `output` gets its standard output and error (and
        a line saying so if it was stopped at renderSeconds; its status is then -1).
        With `standardInput`, the renderer reads that file on standard input and runs in
        `workingFolder` (through sh, the file names passed as arguments, never as script). */
    inline int runRenderer (juce::StringArray arguments, juce::String& output,
                            const juce::File& standardInput = {}, const juce::File& workingFolder = {})
    {
        arguments.insert (0, KESTRELBOX_RENDER_BINARY);
        if (standardInput != juce::File())
        {
            arguments.insert (0, "sh");
            arguments.insert (0, "cd \"$1\" && exec \"$3\" \"${@:4}\" < \"$2\"");
            arguments.insert (0, "-c");
            arguments.insert (0, "/bin/bash");
            arguments.insert (4, workingFolder.getFullPathName());
            arguments.insert (5, standardInput.getFullPathName());
        }
        auto outcome = BoundedChild::run (arguments, renderSeconds);
        output = outcome.output;
        return outcome.exitCode;
    }
   #endif
}
