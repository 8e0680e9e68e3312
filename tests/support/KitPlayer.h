#pragma once

#include "support/ProcessorBlock.h"

#include <cmath>

/** Plays a loaded kit through the processor offline, one hit at a time, with the pads made
    transparent: attack 0, the filter open, no effects, centre pan, full level at every velocity,
    no master gain or limiter. What comes out of Main is then the sample times its layer and pad
    gains (times cos 45 degrees on each side for a one-channel sample), at the sample's own rate
    when the player is prepared at it. */
struct KitPlayer
{
    static constexpr int blockSize = 512;

    KitPlayer() { prepare (44100.0); }

    /** Prepares at `newRate` when it differs from the rate prepared last. */
    void prepare (double newRate)
    {
        if (newRate == rate)
            return;
        p.prepareToPlay (newRate, blockSize);
        rate = newRate;
    }

    /** Every pad in use transparent; `tuningToCancel` (semitones) goes into the pad's pitch so that
        a layer tuned by the kit still plays its sample frame for frame. */
    void makeTransparent (int pad, float tuningToCancel = 0.0f)
    {
        auto& d = p.pads[(size_t) pad];
        for (int s : { (int) Settings::compEnabled, (int) Settings::eqEnabled, (int) Settings::distEnabled, (int) Settings::reverbEnabled,
                       (int) Settings::mute, (int) Settings::solo, (int) Settings::reverse, (int) Settings::attack, (int) Settings::pan,
                       (int) Settings::release, (int) Settings::oneShot, (int) Settings::velocitySensitivity, (int) Settings::sampleStart,
                       (int) Settings::outputBus })
            d.set (s, 0.0f);
        d.set (Settings::sustain, 1.0f);
        d.set (Settings::sampleEnd, 1.0f);
        d.set (Settings::chokeGroup, -1.0f);
        d.set (Settings::filterCutoff, Settings::pad (Settings::filterCutoff).maximum);
        d.set (Settings::pitch, -tuningToCancel);
        p.global (Settings::masterVolume).set (1.0f);
        p.global (Settings::masterPan).set (0.0f);
        p.global (Settings::masterTune).set (0.0f);
        p.global (Settings::limiterEnabled).set (0.0f);
        p.global (Settings::multiOut).set (0.0f);
    }

    /** Renders Main for `frames` frames from a note-on at frame 0, then releases the note and
        renders until the output is silent, so that the next hit starts from nothing. */
    juce::AudioBuffer<float> hit (int note, int velocity, int frames)
    {
        juce::AudioBuffer<float> out (2, frames);
        out.clear();
        juce::AudioBuffer<float> block (2 * KestrelboxProcessor::numOutputBuses, blockSize);
        for (int start = 0; start < frames; start += blockSize)
        {
            const int n = juce::jmin (blockSize, frames - start);
            juce::MidiBuffer midi;
            if (start == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
            block.setSize (block.getNumChannels(), n, false, false, true);
            block.clear();
            p.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, block, c, 0, n);
        }
        for (int k = 0; k < 64; ++k)
        {
            juce::MidiBuffer midi;
            if (k == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
            block.setSize (block.getNumChannels(), blockSize, false, false, true);
            block.clear();
            p.processBlock (block, midi);
            if (k > 0 && block.getMagnitude (0, 0, blockSize) == 0.0f && block.getMagnitude (1, 0, blockSize) == 0.0f)
                break;
        }
        return out;
    }

    /** The largest difference between Main and the source times `gain` over the first `frames`,
        as a fraction of the expected peak (a one-channel source sounds on both sides at
        cos 45 degrees; a two-channel one passes each side through). */
    static float mismatch (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& source, float gain, int frames)
    {
        const bool mono = source.getNumChannels() == 1;
        const float side = mono ? std::cos (juce::MathConstants<float>::pi / 4.0f) : 1.0f;
        float worst = 0.0f, peak = 1.0e-6f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < juce::jmin (frames, out.getNumSamples()); ++i)
            {
                const float want = i < source.getNumSamples() ? source.getSample (mono ? 0 : c, i) * gain * side : 0.0f;
                worst = juce::jmax (worst, std::abs (out.getSample (c, i) - want));
                peak = juce::jmax (peak, std::abs (want));
            }
        return worst / peak;
    }

    /** The source read at `step` frames per frame (linear interpolation): what a layer tuned by
        its kit plays, up to the interpolators' differences near the top of the band. */
    static juce::AudioBuffer<float> resampled (const juce::AudioBuffer<float>& source, double step)
    {
        const int frames = (int) ((source.getNumSamples() - 1) / step);
        juce::AudioBuffer<float> b (source.getNumChannels(), juce::jmax (0, frames));
        for (int c = 0; c < source.getNumChannels(); ++c)
            for (int i = 0; i < frames; ++i)
            {
                const double at = i * step;
                const int k = (int) at;
                const float f = (float) (at - k);
                b.setSample (c, i, source.getSample (c, k) * (1.0f - f) + source.getSample (c, k + 1) * f);
            }
        return b;
    }

    /** The energy of Main's difference from the source times `gain`, over the source's energy,
        across the first `frames` (the shape as mismatch(), for comparisons that cannot be exact). */
    static float residual (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& source, float gain, int frames)
    {
        const bool mono = source.getNumChannels() == 1;
        const float side = mono ? std::cos (juce::MathConstants<float>::pi / 4.0f) : 1.0f;
        double error = 0.0, energy = 1.0e-12;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < juce::jmin (frames, out.getNumSamples(), source.getNumSamples()); ++i)
            {
                const double want = source.getSample (mono ? 0 : c, i) * gain * side;
                error += (out.getSample (c, i) - want) * (out.getSample (c, i) - want);
                energy += want * want;
            }
        return (float) (error / energy);
    }

    /** The file (its first `maxFrames` at most) read by JUCE's own readers, whichever format
        its content is (not by its name). */
    static juce::AudioBuffer<float> readFile (const juce::File& f, double& fileRate, int maxFrames = 1 << 30)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::make_unique<juce::FileInputStream> (f)));
        if (reader == nullptr)
            return {};
        fileRate = reader->sampleRate;
        juce::AudioBuffer<float> b ((int) reader->numChannels, (int) juce::jmin ((juce::int64) maxFrames, reader->lengthInSamples));
        reader->read (&b, 0, b.getNumSamples(), 0, true, b.getNumChannels() > 1);
        return b;
    }

    /** A MIDI velocity whose normalised value lies in [low, high] and satisfies `ok`, nearest
        the middle of the range; 0 when there is none. */
    template <typename Ok>
    static int velocityIn (float low, float high, Ok&& ok)
    {
        int best = 0;
        float bestDistance = 2.0f;
        for (int v = 1; v <= 127; ++v)
        {
            const float x = (float) v / 127.0f;
            if (x < low || x > high || ! ok (x))
                continue;
            const float distance = std::abs (x - 0.5f * (low + high));
            if (distance < bestDistance)
            {
                best = v;
                bestDistance = distance;
            }
        }
        return best;
    }

    KestrelboxProcessor p;
    double rate = 0.0;
};
