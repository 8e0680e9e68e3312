// processBlock cost with 0, 12 and 64 playing pads, effects off and every effect on, at block
// sizes 32, 128 and 512 at 48 kHz. Reported as nanoseconds per output sample and as the share
// of one core's real-time budget that a block uses.
#include "plugin/KestrelboxProcessor.h"
#include "kit/PluginState.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
    constexpr double rate = 48000.0;

    juce::MidiBuffer notesFor (int playing);

    /** A processor with `playing` pads sounding long (held, 10 s) stereo samples. */
    std::unique_ptr<KestrelboxProcessor> makeRig (int playing, bool effects, int blockSize)
    {
        auto p = std::make_unique<KestrelboxProcessor>();
        p->engine.setNumPads (juce::jmax (12, playing));
        p->prepareToPlay (rate, blockSize);
        for (int i = 0; i < p->getNumPads(); ++i)
        {
            auto& pad = p->pads[(size_t) i];
            auto sample = std::make_shared<LayerSample>();
            sample->sampleRate = rate;
            sample->buffer.setSize (2, (int) (10 * rate));
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < sample->buffer.getNumSamples(); ++k)
                    sample->buffer.setSample (c, k, 0.3f * (float) std::sin (k * (0.01 + 0.001 * i + 0.0003 * c)));
            SampleLayer layer;
            layer.samples.push_back (std::move (sample));
            auto set = LayerSet::makeEmpty();
            set->layers.push_back (std::move (layer));
            pad.installLayers (std::move (set));
            pad.set (Settings::oneShot, 0.0f);
            pad.set (Settings::polyphony, 1.0f);              // one voice per pad: a retrigger replaces it
            pad.set (Settings::pitch, 0.37f * (float) (i % 5));          // fractional steps: interpolation on
            pad.set (Settings::filterCutoff, effects ? 6000.0f : 20000.0f);
            const float on = effects ? 1.0f : 0.0f;
            pad.set (Settings::distEnabled, on);   pad.set (Settings::distDrive, 0.4f); pad.set (Settings::distMix, 0.5f);
            pad.set (Settings::eqEnabled, on);     pad.set (Settings::eqLo, 3.0f); pad.set (Settings::eqMid, -2.0f); pad.set (Settings::eqHi, 4.0f);
            pad.set (Settings::compEnabled, on);
            pad.set (Settings::reverbEnabled, on);
            pad.set (Settings::midiNote, (float) (20 + i));
            pad.set (Settings::outputBus, (float) (i % 7));
        }
        p->global (Settings::multiOut).set (1.0f);
        juce::AudioBuffer<float> buffer (14, blockSize);
        auto midi = notesFor (playing);
        p->processBlock (buffer, midi);
        return p;
    }

    /** Note-ons for the first `playing` pads. */
    juce::MidiBuffer notesFor (int playing)
    {
        juce::MidiBuffer midi;
        for (int i = 0; i < playing; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 20 + i, (juce::uint8) 100), 0);
        return midi;
    }

    void processBlock (benchmark::State& state)
    {
        const int playing = (int) state.range (0);
        const bool effects = state.range (1) != 0;
        const int blockSize = (int) state.range (2);
        auto p = makeRig (playing, effects, blockSize);
        juce::AudioBuffer<float> buffer (14, blockSize);
        const auto retrigger = notesFor (playing);
        const juce::MidiBuffer none;
        juce::MidiBuffer midi;

        // Every voice is restarted once a second of audio, long before its 10-second sample
        // ends, so that every measured block has all of them sounding.
        const int blocksPerRetrigger = juce::jmax (1, (int) rate / blockSize);
        int block = 0;
        for (auto _ : state)
        {
            midi = (++block % blocksPerRetrigger == 0) ? retrigger : none;
            p->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        state.SetLabel ((juce::String (playing) + " pads, fx " + (effects ? "on" : "off") + ", block " + juce::String (blockSize)).toStdString());
    }

    /** 64 pads in use with samples and every effect switched on, none sounding. */
    void idleBank (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        auto p = makeRig (0, true, blockSize);
        p->engine.setNumPads (64);
        juce::AudioBuffer<float> buffer (14, blockSize);
        juce::MidiBuffer midi;
        for (auto _ : state)
        {
            p->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
}

namespace
{
    /** A kit recorded with sixteen microphones: 63 hits sounding at once over nine pads, each
        hit sixteen mono streams (one channel each of one 16-channel recording) on sixteen
        microphone channels, 1,008 streams in all, mixed onto the buses; pitched by `semitones`
        (0: the held copy; else the interpolator). Block 128 at 48 kHz. core_share: render
        time over the audio's real time (1 is one whole core). */
    void microphoneStreams (benchmark::State& state)
    {
        constexpr int blockSize = 128, numPads = 9, voicesPerPad = 7, streams = 16;
        const float semitones = (float) state.range (0);
        auto p = std::make_unique<KestrelboxProcessor>();
        p->engine.setNumPads (12);
        p->prepareToPlay (rate, blockSize);

        auto recording = std::make_shared<LayerSample>();
        recording->sampleRate = rate;
        recording->buffer.setSize (streams, (int) (10 * rate));
        for (int c = 0; c < streams; ++c)
            for (int k = 0; k < recording->buffer.getNumSamples(); ++k)
                recording->buffer.setSample (c, k, 0.05f * (float) std::sin (k * (0.01 + 0.0007 * c)));
        for (int i = 0; i < numPads; ++i)
        {
            auto set = LayerSet::makeEmpty();
            SampleLayer layer;
            layer.samples.push_back (recording);
            DecodedHit hit;
            hit.first.micChannel = 0;
            hit.firstChannel = 0;
            for (int c = 1; c < streams; ++c)
            {
                StreamPlacement placement;
                placement.micChannel = c;
                placement.bleed = c % 2 == 1;
                hit.others.push_back ({ recording, c, placement });
            }
            layer.hits.push_back (std::move (hit));
            set->layers.push_back (std::move (layer));
            set->maxStreamsPerHit = streams;
            set->micChannelsUsed = streams;
            auto& pad = p->pads[(size_t) i];
            pad.installLayers (std::move (set));
            pad.set (Settings::oneShot, 0.0f);
            pad.set (Settings::polyphony, (float) voicesPerPad);
            pad.set (Settings::pitch, semitones);
            pad.set (Settings::midiNote, (float) (20 + i));
        }
        for (int c = 0; c < streams; ++c)
            p->global (Settings::micBus (c)).set ((float) (c % 7));
        p->global (Settings::multiOut).set (1.0f);

        juce::AudioBuffer<float> buffer (14, blockSize);
        juce::MidiBuffer start, retrigger;
        for (int i = 0; i < numPads; ++i)
        {
            for (int v = 0; v < voicesPerPad; ++v)
                start.addEvent (juce::MidiMessage::noteOn (1, 20 + i, (juce::uint8) (60 + 5 * v)), v);
            retrigger.addEvent (juce::MidiMessage::noteOn (1, 20 + i, (juce::uint8) 100), 0);
        }
        p->processBlock (buffer, start);

        // One hit a pad is replaced once a second of audio, long before the 10-second
        // recording ends (at +12 semitones, in 5 s), so every block has the hits sounding.
        const juce::MidiBuffer none;
        juce::MidiBuffer midi;
        const int blocksPerRetrigger = (int) rate / blockSize;
        int block = 0;
        double seconds = 0.0;
        for (auto _ : state)
        {
            midi = (++block % blocksPerRetrigger == 0) ? retrigger : none;
            const auto began = std::chrono::steady_clock::now();
            p->processBlock (buffer, midi);
            seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - began).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        const double share = seconds / ((double) state.iterations() * blockSize / rate);
        state.counters["core_share"] = share;
        state.counters["voices"] = (double) p->engine.getNumSoundingVoices();
        state.SetLabel ((juce::String (numPads * voicesPerPad * streams) + " mono streams, pitch +" + juce::String ((int) semitones)
                         + ", block 128: " + juce::String (100.0 * share, 1) + " % of one core").toStdString());
    }
}

namespace
{
    /** The state a host saves: its cost and its size (bytes counter), for the default bank and
        for 64 pads in use with every setting moved off its default. */
    void stateSave (benchmark::State& state)
    {
        const bool everything = state.range (0) != 0;
        auto p = makeRig (0, true, 128);
        if (everything)
        {
            p->engine.setNumPads (64);
            for (int i = 0; i < 64; ++i)
                for (int s = 0; s < Settings::numPadSettings; ++s)
                {
                    const auto& spec = Settings::pad (s);
                    p->pads[(size_t) i].set (s, Settings::clamp (spec, spec.minimum + 0.3f * (spec.maximum - spec.minimum)));
                }
        }
        juce::MemoryBlock blob;
        for (auto _ : state)
        {
            blob.reset();
            p->getStateInformation (blob);
            benchmark::DoNotOptimize (blob.getData());
        }
        state.counters["bytes"] = (double) blob.getSize();
        state.SetLabel (everything ? "64 pads, every setting changed" : "default bank");
    }
}

namespace
{
    /** A bank of 64 pads of 4 layers of 256 variations, each a stretch of a long file: 65,536
        sample references, as the largest imported kits have. */
    BankDescription largestBank()
    {
        BankDescription bank;
        bank.numPads = 64;
        bank.hasGlobals = true;
        for (int g = 0; g < Settings::numGlobalSettings; ++g)
            bank.globals[(size_t) g] = Settings::global (g).defaultValue;
        for (int i = 0; i < 64; ++i)
        {
            auto pad = PadDescription::defaults (i);
            for (int l = 0; l < 4; ++l)
            {
                LayerDescription layer;
                layer.velocityLow = (float) l / 4.0f;
                layer.velocityHigh = (float) (l + 1) / 4.0f;
                for (int v = 0; v < 256; ++v)
                    layer.samples.push_back ({ juce::File ("/home/someone/drums/a large kit/pad " + juce::String (i) + "/layer "
                                                           + juce::String (l) + " take " + juce::String (v) + ".wav"),
                                               (juce::int64) v * 48000, 48000 });
                pad.layers.push_back (std::move (layer));
            }
            bank.pads.push_back (std::move (pad));
        }
        return bank;
    }

    /** Writing and reading back the state of the largest bank; bytes: the state's size. */
    void largestState (benchmark::State& state)
    {
        const bool reading = state.range (0) != 0;
        const auto bank = largestBank();
        juce::MemoryBlock blob;
        PluginState::write (bank, blob);
        for (auto _ : state)
        {
            if (reading)
            {
                BankDescription read;
                benchmark::DoNotOptimize (PluginState::read (blob.getData(), (int) blob.getSize(), read));
            }
            else
            {
                blob.reset();
                benchmark::DoNotOptimize (PluginState::write (bank, blob));
            }
        }
        state.counters["bytes"] = (double) blob.getSize();
        state.SetLabel (reading ? "read, 65536 sample references" : "write, 65536 sample references");
    }
}

BENCHMARK (stateSave)->Arg (0)->Arg (1)->ArgNames ({ "everything" })->Unit (benchmark::kMicrosecond);
BENCHMARK (largestState)->Arg (0)->Arg (1)->ArgNames ({ "reading" })->Unit (benchmark::kMillisecond);

BENCHMARK (processBlock)
    ->ArgsProduct ({ { 0, 12, 64 }, { 0, 1 }, { 32, 128, 512 } })
    ->ArgNames ({ "pads", "fx", "block" })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (microphoneStreams)->Arg (0)->Arg (3)->Arg (12)->ArgNames ({ "semitones" })->Unit (benchmark::kMicrosecond);

BENCHMARK (idleBank)->Arg (32)->Arg (128)->Arg (512)->ArgNames ({ "block" })->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
