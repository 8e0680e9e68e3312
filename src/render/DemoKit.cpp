/*
 * Synthesizes a set of drum sounds from formulas and writes them to a folder as samples, with a
 * kit file that gives them to pads and a MIDI groove. DemoKit::write drives it: each row of
 * sounds() goes through synthesize, which runs the row's voice and shapes the result, then through
 * writeWav and keep onto disk. After the samples come the kit file, a pass that makes its paths
 * relative, and the groove. A failed write ends the run, and the files written by then stay.
 */
#include "render/DemoKit.h"

#include "kit/SafeFileWriter.h"
#include "engine/DrumEngine.h"
#include "kit/KitFiles.h"
#include "kit/formats/SoundDescriptions.h"

#include <cmath>
#include <functional>

namespace
{
    // Both the synthesis and the WAV header use this rate, so the pitches and decay times below
    // hold only while the two agree.
    constexpr double rate = 48000.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    /** What one hit of a sound varies: loudness, brightness, a hair of pitch and the noise. */
    struct Hit
    {
        float level;       // peak level of the hit
        float brightness;  // 0 soft .. 1 hard: the low-pass that darkens soft hits
        double detune;     // pitch factor of this variation
        // Each call of white advances it, so the order in which a voice draws its noise is part of
        // the sound.
        juce::Random noise;
    };

    using Voice = std::function<void (juce::AudioBuffer<float>&, Hit&)>;

    // nextFloat gives 0 up to but not including 1, so the noise runs from -1 to just below 1.
    float white (juce::Random& r) { return r.nextFloat() * 2.0f - 1.0f; }

    // Starts at 1 and falls to about 37 % after 1 / rate1 seconds. With 5.5 that is 0.18 s, so a
    // 0.7 s kick still holds about 2 % at its end, which the fade in synthesize takes to zero.
    float envelope (double t, double rate1) { return (float) std::exp (-t * rate1); }

    /** Six detuned square waves: the classic metallic core of a synthesized cymbal or hat. */
    float metal (double t, double detune)
    {
        // In Hz, and doubled in the loop, so the lowest sounds at 410.6 Hz. Each square adds 1 or
        // -1; the division by six keeps the sum between -1 and 1.
        static const double partials[] = { 205.3, 304.4, 369.6, 522.7, 540.0, 800.0 };
        float sum = 0.0f;
        for (double f : partials)
            sum += std::sin (twoPi * f * 2.0 * detune * t) >= 0.0 ? 1.0f : -1.0f;
        return sum / 6.0f;
    }

    void filter (juce::AudioBuffer<float>& b, juce::dsp::IIR::Coefficients<float>::Ptr coefficients)
    {
        // Each channel gets a filter of its own, as a filter remembers past samples: a shared one
        // would carry the end of the first channel into the start of the second.
        for (int c = 0; c < b.getNumChannels(); ++c)
        {
            juce::dsp::IIR::Filter<float> f (coefficients);
            auto* d = b.getWritePointer (c);
            for (int i = 0; i < b.getNumSamples(); ++i)
                d[i] = f.processSample (d[i]);
        }
    }

    using C = juce::dsp::IIR::Coefficients<float>;

    // The pitch falls from 165 Hz towards 45 Hz and is at about 89 Hz after 1/28 s. Only channel 0
    // is written, as synthesize drops the other for a one-channel sound.
    void kick (juce::AudioBuffer<float>& b, Hit& h)
    {
        double phase = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            // The phase is summed step by step because the frequency moves; the sine of the
            // current frequency times t would sound at another pitch.
            phase += twoPi * (45.0 + 120.0 * std::exp (-t * 28.0)) * h.detune / rate;
            const float body = (float) std::sin (phase) * envelope (t, 5.5);
            // The click is gone after about 10 ms, and a soft hit's brightness cuts it to 35 %.
            const float click = white (h.noise) * envelope (t, 350.0) * 0.35f * h.brightness;
            // tanh rounds off the peaks and keeps the sample between -1 and 1 however body and
            // click add up.
            b.setSample (0, i, std::tanh (1.8f * (body + click)));
        }
    }

    // Channel 1 first serves as scratch space for the raw noise, so this voice needs a buffer of
    // two channels. The mix then goes to both, which end up alike.
    void snare (juce::AudioBuffer<float>& b, Hit& h)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float tone = (float) (0.6 * std::sin (twoPi * 185.0 * h.detune * t) + 0.4 * std::sin (twoPi * 330.0 * h.detune * t))
                             * envelope (t, 22.0);
            b.setSample (0, i, tone * 0.6f);
            b.setSample (1, i, white (h.noise) * envelope (t, 11.0));
        }
        // filter works on every channel of its buffer, so the noise moves to a buffer of its own;
        // otherwise the tone in channel 0 would be high-passed too.
        juce::AudioBuffer<float> noise (1, b.getNumSamples());
        noise.copyFrom (0, 0, b, 1, 0, b.getNumSamples());
        filter (noise, C::makeHighPass (rate, 1800.0f));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = b.getSample (0, i) + 0.7f * noise.getSample (0, i);
            b.setSample (0, i, x);
            b.setSample (1, i, x);
        }
    }

    // The decay makes the hat closed or open: at 45 it is down to 37 % after 22 ms, at 5 after 200
    // ms. Both channels share the metal part, but the second draws on from where the first left
    // the noise generator, so their noise differs.
    void hat (juce::AudioBuffer<float>& b, Hit& h, double decay)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = i / rate;
                b.setSample (c, i, (0.6f * metal (t, h.detune) + 0.5f * white (h.noise)) * envelope (t, decay));
            }
        filter (b, C::makeHighPass (rate, 7000.0f, 0.8f));
    }

    // The pitch starts at 1.6 times its resting value and settles there: 82 Hz begins at about 131
    // Hz. As in kick, the phase is summed because the frequency moves.
    void tom (juce::AudioBuffer<float>& b, Hit& h, double pitch)
    {
        double phase = 0.0;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            phase += twoPi * pitch * h.detune * (1.0 + 0.6 * std::exp (-t * 18.0)) / rate;
            const float x = (float) std::sin (phase) * envelope (t, 6.0) + white (h.noise) * envelope (t, 120.0) * 0.2f;
            b.setSample (0, i, std::tanh (1.4f * x));
        }
    }

    // bell is the level of a sine ping, alike in both channels; 0 leaves it out, as for the crash.
    void cymbal (juce::AudioBuffer<float>& b, Hit& h, double decay, float bell, float cutoff)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                const double t = i / rate;
                const float ping = bell * (float) std::sin (twoPi * 2637.0 * h.detune * t) * envelope (t, 5.0);
                // The second channel's metal runs 0.3 % sharp, so its squares drift against the
                // first channel's and the sound spreads in stereo.
                b.setSample (c, i, (0.5f * metal (t, h.detune * (c == 0 ? 1.0 : 1.003)) + 0.6f * white (h.noise)) * envelope (t, decay)
                                   + ping);
            }
        filter (b, C::makeHighPass (rate, cutoff, 0.7f));
    }

    void clap (juce::AudioBuffer<float>& b, Hit& h)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            float e = 0.0f;
            // Of the four bursts the first three die fast; the last, the only one to start past
            // 0.03, leaves the longer tail. Taking the largest envelope instead of the sum keeps
            // overlapping bursts from rising above 1.
            for (double start : { 0.0, 0.011, 0.022, 0.031 })
                if (t >= start)
                    e = juce::jmax (e, start < 0.03 ? envelope (t - start, 180.0) : envelope (t - start, 16.0));
            b.setSample (0, i, white (h.noise) * e);
        }
        filter (b, C::makeBandPass (rate, 1150.0f, 1.2f));
        b.applyGain (2.5f);
    }

    void cowbell (juce::AudioBuffer<float>& b, Hit& h)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float sq = (std::sin (twoPi * 540.0 * h.detune * t) >= 0.0 ? 0.5f : -0.5f)
                           + (std::sin (twoPi * 800.0 * h.detune * t) >= 0.0 ? 0.5f : -0.5f);
            // The two envelopes together start at 1: the faster gives the knock, the slower
            // carries the ring.
            b.setSample (0, i, sq * (0.6f * envelope (t, 30.0) + 0.4f * envelope (t, 7.0)));
        }
        filter (b, C::makeBandPass (rate, 800.0f, 1.5f));
        b.applyGain (1.6f);
    }

    void rimshot (juce::AudioBuffer<float>& b, Hit& h)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const float x = (float) (0.7 * std::sin (twoPi * 1700.0 * h.detune * t) + 0.5 * std::sin (twoPi * 480.0 * h.detune * t))
                                * envelope (t, 70.0)
                          + white (h.noise) * envelope (t, 400.0) * 0.5f;
            b.setSample (0, i, x);
        }
    }

    struct Sound
    {
        const char* folder;
        double seconds;
        // 1 or 2; with 1 the voice still gets two channels, and only channel 0 is kept.
        int channels;
        Voice voice;
    };

    const std::vector<Sound>& sounds()
    {
        // The order counts: a row's index is the pad that gets the sound and also enters the noise
        // seed, so a row put in the middle moves the later sounds to other pads and changes their
        // noise.
        static const std::vector<Sound> all {
            { "Kick", 0.7, 1, kick },
            { "Snare", 0.45, 2, snare },
            { "ClosedHat", 0.2, 2, [] (auto& b, auto& h) { hat (b, h, 45.0); } },
            { "OpenHat", 0.9, 2, [] (auto& b, auto& h) { hat (b, h, 5.0); } },
            { "LowTom", 0.8, 1, [] (auto& b, auto& h) { tom (b, h, 82.0); } },
            { "MidTom", 0.7, 1, [] (auto& b, auto& h) { tom (b, h, 115.0); } },
            { "HiTom", 0.6, 1, [] (auto& b, auto& h) { tom (b, h, 155.0); } },
            { "Crash", 2.5, 2, [] (auto& b, auto& h) { cymbal (b, h, 1.6, 0.0f, 3500.0f); } },
            { "Ride", 2.5, 2, [] (auto& b, auto& h) { cymbal (b, h, 1.3, 0.25f, 2500.0f); } },
            { "Clap", 0.4, 1, clap },
            { "Cowbell", 0.45, 1, cowbell },
            { "Rimshot", 0.15, 1, rimshot },
        };
        return all;
    }

    // The hit is taken by value because the voice advances its noise generator; the caller's copy
    // stays at its seed.
    juce::AudioBuffer<float> synthesize (const Sound& sound, Hit hit)
    {
        juce::AudioBuffer<float> b (juce::jmax (2, sound.channels), (int) (sound.seconds * rate));
        // A new AudioBuffer holds undefined samples, and a one-channel voice may leave channel 1
        // unwritten although filter still runs over it.
        b.clear();
        sound.voice (b, hit);
        // The last argument keeps the samples of channel 0 when the buffer shrinks.
        if (sound.channels == 1)
            b.setSize (1, b.getNumSamples(), true);

        // Soft hits are darker as well as quieter.
        if (hit.brightness < 1.0f)
            filter (b, C::makeLowPass (rate, 1500.0f + 12000.0f * hit.brightness));

        // A 2 ms fade-out at the end so no file stops on a click, then normalise to the level.
        const int fade = (int) (0.002 * rate);
        // The fade is 96 samples and the shortest sound about 7200, so the ramp starts well inside
        // the buffer.
        for (int c = 0; c < b.getNumChannels(); ++c)
            b.applyGainRamp (c, b.getNumSamples() - fade, fade, 1.0f, 0.0f);
        // Measured after the filter and the fade, since both can change the peak, and over all
        // channels, so that one gain keeps the stereo balance. A silent buffer has nothing to
        // scale by and stays as it is.
        const float peak = b.getMagnitude (0, b.getNumSamples());
        if (peak > 0.0f)
            b.applyGain (hit.level / peak);
        return b;
    }

    /** Whole files through SafeFile, so that an interrupted build leaves no cut sample. */
    bool keep (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        // This text goes no further: DemoKit::write words its own message from the false it gets.
        juce::String error;
        return SafeFile::writeBytes (file, bytes.getData(), bytes.getSize(), error);
    }

    bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& b)
    {
        // The inner scope ends the writer before keep reads the bytes, because only then is the
        // header complete.
        juce::MemoryBlock bytes;
        {
            juce::WavAudioFormat wav;
            auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
            // The writer takes the stream when it is made, and completes the header when it goes.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) b.getNumChannels(), 24, {}, 0));
            if (writer == nullptr)
                return false;
            // The writer owns the stream by now, so the unique_ptr must let go of it or it would
            // be deleted twice.
            stream.release();
            if (! writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples()))
                return false;
        }
        return keep (file, bytes);
    }

    /** Eight bars at 96 BPM: a basic beat, hats then ride, ghost notes, a fill and crashes. */
    bool writeGroove (const juce::File& file)
    {
        constexpr int ppq = 480;
        // addEvent files each event by its time, so the hits below can be added in any order.
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (625000), 0.0);   // 96 BPM
        auto hit = [&track] (int note, double beat, int velocity)
        {
            // Times are in ticks, as MidiFile writes them: beat 2.5 is tick 1200. The note-off
            // follows 60 ticks later, about 78 ms at this tempo.
            const double tick = beat * ppq;
            // The cast selects the noteOn that takes a velocity up to 127 rather than a float from
            // 0 to 1.
            track.addEvent (juce::MidiMessage::noteOn (10, note, (juce::uint8) velocity), tick);
            track.addEvent (juce::MidiMessage::noteOff (10, note), tick + ppq / 8);
        };

        for (int bar = 0; bar < 8; ++bar)
        {
            const double b0 = bar * 4.0;
            const bool ride = bar >= 4 && bar < 7;
            if (bar == 0 || bar == 4)
                hit (49, b0, 118);
            // Eighths on the beat are louder than those between. The last bar stops after four of
            // them, at beat 30, to leave room for the fill.
            for (int eighth = 0; eighth < 8; ++eighth)
                if (bar != 7 || eighth < 4)
                    hit (ride ? 51 : 42, b0 + eighth * 0.5, eighth % 2 == 0 ? 100 : 62);
            hit (36, b0, 120);
            hit (36, b0 + 2.0, 112);
            if (bar % 2 == 1)
                hit (36, b0 + 2.5, 95);
            hit (38, b0 + 1.0, 115);
            hit (38, b0 + 3.0, 118);
            hit (38, b0 + 1.75, 28);   // ghost notes
            hit (38, b0 + 3.75, 32);
            if (bar >= 4)
                hit (39, b0 + 3.0, 100);
            if (bar == 3)
                hit (46, b0 + 3.5, 96);
            if (bar == 6)
                for (int q = 0; q < 4; ++q)
                    hit (56, b0 + q, 90);
            if (bar == 2 || bar == 5)
                hit (37, b0 + 2.75, 80);
        }
        // The fill, last two beats of bar 8, and a closing crash.
        const int fill[] = { 50, 50, 48, 48, 45, 45, 45, 38 };
        // Sixteenths from beat 30 to 31.75, with the velocity rising from 90 to 118.
        for (int k = 0; k < 8; ++k)
            hit (fill[k], 30.0 + k * 0.25, 90 + k * 4);
        hit (49, 32.0, 120);
        hit (36, 32.0, 120);
        track.updateMatchedPairs();

        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (ppq);
        midi.addTrack (track);
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out (bytes, false);
        if (! midi.writeTo (out))
            return false;
        // The stream's block grows ahead of the data; flushing trims it to the bytes written, so
        // keep saves no spare tail.
        out.flush();
        return keep (file, bytes);
    }
}

bool DemoKit::write (const juce::File& folder, juce::String& error)
{
    if (! folder.createDirectory())
    {
        error = "cannot create " + folder.getFullPathName();
        return false;
    }

    // The bank as a fresh instrument holds it, each pad given one sound's folder: written as a
    // kit file directly, nothing decoded (the files were just written here).
    BankDescription bank;
    bank.numPads = DrumEngine::defaultNumPads;
    // Pads past the last sound keep these defaults.
    for (int i = 0; i < bank.numPads; ++i)
        bank.pads.push_back (PadDescription::defaults (i));
    int pad = 0;
    for (const auto& sound : sounds())
    {
        const auto dir = folder.getChildFile (sound.folder);
        dir.createDirectory();
        for (const auto* layer : { "MP", "FF" })
            for (int variation = 1; variation <= 2; ++variation)
            {
                const bool hard = juce::String (layer) == "FF";
                // The seed is fixed and differs for each file, so every run gives the same noise
                // and no two files share a seed: pad 1, variation 2, hard gives 121. The second
                // variation is also tuned 1.2 % higher.
                Hit hit { hard ? 0.95f : 0.5f, hard ? 1.0f : 0.35f, variation == 1 ? 1.0 : 1.012,
                          juce::Random ((juce::int64) (pad * 100 + variation * 10 + (hard ? 1 : 0))) };
                const auto file = dir.getChildFile (juce::String (sound.folder) + "_" + layer + "_" + juce::String (variation) + ".wav");
                if (! writeWav (file, synthesize (sound, hit)))
                {
                    error = "cannot write " + file.getFullPathName();
                    return false;
                }
            }
        // A sound beyond the last pad still gets its files, but no pad refers to them.
        if (pad < bank.numPads)
        {
            auto& description = bank.pads[(size_t) pad];
            description.layers = SoundDescriptions::ofPath (dir);
            description.sourcePath = dir;
        }
        ++pad;
    }

    const auto kit = folder.getChildFile (kitFileName);
    bank.name = kit.getFileNameWithoutExtension();
    if (KitFiles::write (bank, kit).failed)
    {
        error = "cannot write " + kit.getFullPathName();
        return false;
    }

    // The demo kit names its folders relative to itself, so it keeps working wherever it is
    // installed (relative paths resolve against the kit). A path the kit saved relative
    // already is left alone: read as a File it would resolve against the working folder.
    if (auto xml = juce::parseXML (kit))
    {
        // Looks at the root's direct children only. In a kit at /kits/demo, the path
        // /kits/demo/Kick becomes Kick.
        for (auto* element : xml->getChildIterator())
            if (element->hasAttribute ("samplePath") && juce::File::isAbsolutePath (element->getStringAttribute ("samplePath")))
                element->setAttribute ("samplePath", juce::File (element->getStringAttribute ("samplePath")).getRelativePathFrom (folder));
        // writeText fills in error itself, so no message is added here.
        if (! SafeFile::writeText (kit, xml->toString(), error))
            return false;
    }
    if (! writeGroove (folder.getChildFile (grooveFileName)))
    {
        error = "cannot write the demo groove";
        return false;
    }
    return true;
}
