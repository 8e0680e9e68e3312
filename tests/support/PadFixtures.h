#pragma once

#include "engine/DrumPad.h"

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

    inline juce::AudioBuffer<float> render (DrumPad& pad, int frames, int channels = 2)
    {
        juce::AudioBuffer<float> out (channels, frames);
        out.clear();
        pad.render (out, 0, frames);
        return out;
    }
}
