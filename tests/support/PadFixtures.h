#pragma once

#include "engine/DrumPad.h"

#include <gtest/gtest.h>

#include <vector>

/** In-memory sample sets for pad tests, so that voice tests need no files. */
namespace PadFixtures
{
    struct LayerSpec
    {
        float low, high;
        std::vector<juce::AudioBuffer<float>> variations;
        double rate = 44100.0;
    };

    inline std::unique_ptr<LayerSet> makeSet (std::vector<LayerSpec> specs)
    {
        auto set = std::make_unique<LayerSet>();
        for (auto& spec : specs)
        {
            auto* layer = new SampleLayer();
            layer->velocityLow = spec.low;
            layer->velocityHigh = spec.high;
            for (auto& v : spec.variations)
            {
                auto* s = new LayerSample();
                s->buffer = v;
                s->sampleRate = spec.rate;
                layer->samples.add (s);
            }
            set->layers.add (layer);
        }
        return set;
    }

    /** A pad prepared at `rate` holding one full-range layer with one variation. */
    inline void give (DrumPad& pad, const juce::AudioBuffer<float>& sample, double sampleRate = 44100.0)
    {
        pad.installLayers (makeSet ({ { 0.0f, 1.0f, { sample }, sampleRate } }), {});
    }

    /** Settings that make the output equal the interpolated source on the left channel. */
    inline void makeTransparent (DrumPad& pad)
    {
        pad.attack = 0.0f;
        pad.pan = -1.0f;
    }

    /** The persisted playback settings at their defaults (as a new pad has them, and as a state
        restore sets them when the document leaves them out). */
    inline void expectPlaybackDefaults (const DrumPad& pad)
    {
        EXPECT_EQ (pad.volume.load(), 1.0f);
        EXPECT_EQ (pad.pan.load(), 0.0f);
        EXPECT_EQ (pad.pitch.load(), 0.0f);
        EXPECT_TRUE (pad.oneShot.load());
        EXPECT_EQ (pad.chokeGroup.load(), -1);
        EXPECT_FLOAT_EQ (pad.attack.load(), 0.001f);
        EXPECT_FLOAT_EQ (pad.decay.load(), 0.1f);
        EXPECT_EQ (pad.sustain.load(), 1.0f);
        EXPECT_FLOAT_EQ (pad.release.load(), 0.05f);
    }

    inline juce::AudioBuffer<float> render (DrumPad& pad, int frames, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, frames);
        out.clear();
        pad.render (out, 0, frames);
        return out;
    }
}
