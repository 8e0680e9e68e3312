#pragma once

#include "engine/DrumPad.h"

#include <gtest/gtest.h>

#include <vector>

/** In-memory sample sets for pad tests, so that voice tests need no files, and a small driver
    that plays a standalone pad through its events. */
namespace PadFixtures
{
    struct LayerSpec
    {
        float low, high;
        std::vector<juce::AudioBuffer<float>> variations;
        double rate = 44100.0;
    };

    /** A set with a fresh generation holding the given layers. */
    inline std::shared_ptr<const LayerSet> makeSet (std::vector<LayerSpec> specs)
    {
        auto set = LayerSet::makeEmpty();
        for (auto& spec : specs)
        {
            SampleLayer layer;
            layer.velocityLow = spec.low;
            layer.velocityHigh = spec.high;
            for (auto& v : spec.variations)
            {
                auto s = std::make_shared<LayerSample>();
                s->buffer = v;
                s->sampleRate = spec.rate;
                layer.samples.push_back (std::move (s));
            }
            set->layers.push_back (std::move (layer));
        }
        return set;
    }

    /** Gives the pad one full-range layer with one variation. */
    inline void give (DrumPad& pad, const juce::AudioBuffer<float>& sample, double sampleRate = 44100.0)
    {
        pad.installLayers (makeSet ({ { 0.0f, 1.0f, { sample }, sampleRate } }));
    }

    /** Settings that make the output equal the interpolated source on the left channel (for a
        one-channel sample). */
    inline void makeTransparent (DrumPad& pad)
    {
        pad.set (Settings::attack, 0.0f);
        pad.set (Settings::pan, -1.0f);
    }

    /** The persisted playback settings at their defaults (as a new pad has them, and as a state
        restore sets them when the document leaves them out). */
    inline void expectPlaybackDefaults (const DrumPad& pad)
    {
        EXPECT_EQ (pad.get (Settings::volume), 1.0f);
        EXPECT_EQ (pad.get (Settings::pan), 0.0f);
        EXPECT_EQ (pad.get (Settings::pitch), 0.0f);
        EXPECT_TRUE (pad.setting (Settings::oneShot).isOn());
        EXPECT_EQ (pad.setting (Settings::chokeGroup).getInt(), -1);
        EXPECT_FLOAT_EQ (pad.get (Settings::attack), 0.001f);
        EXPECT_FLOAT_EQ (pad.get (Settings::decay), 0.1f);
        EXPECT_EQ (pad.get (Settings::sustain), 1.0f);
        EXPECT_FLOAT_EQ (pad.get (Settings::release), 0.05f);
    }

    /** Plays a standalone pad block by block: events queued for the next block, then rendered.
        The pad must have been prepared for blocks of at least the lengths rendered. */
    struct Player
    {
        explicit Player (DrumPad& p) : pad (p) {}

        Player& noteOn (float velocity, int offset = 0)
        {
            pending.push_back ({ DrumPad::Event::Type::noteOn, offset, velocity, -1 });
            return *this;
        }
        Player& noteOff (int offset = 0)
        {
            pending.push_back ({ DrumPad::Event::Type::noteOff, offset, 0.0f, -1 });
            return *this;
        }
        Player& choke (int offset = 0)
        {
            pending.push_back ({ DrumPad::Event::Type::choke, offset, 0.0f, -1 });
            return *this;
        }

        /** Renders one block with the queued events and returns the pad's output (two
            channels, `frames` long; silence when the pad did not sound). */
        juce::AudioBuffer<float> render (int frames, double tuneRatio = 1.0, bool silencedBySolo = false)
        {
            pad.beginBlock();
            for (auto& e : pending)
                pad.addEvent (e);
            pending.clear();
            sounded = pad.render (frames, tuneRatio, silencedBySolo);
            juce::AudioBuffer<float> out (2, frames);
            out.clear();
            if (sounded)
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, 0, pad.getOutput(), c, 0, frames);
            return out;
        }

        DrumPad& pad;
        std::vector<DrumPad::Event> pending;
        bool sounded = false;
    };
}
