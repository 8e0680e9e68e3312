// Hydrogen instruments with several components, read through the importer registry: every
// component sounds, each choosing its own layer by velocity as Hydrogen does (a velocity none of
// a component's layers holds plays its layer whose start is nearest), or in turn.

#include "support/TestAudio.h"

#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/KitImporter.h"

#include <gtest/gtest.h>

namespace
{
    struct Layer
    {
        const char* file;
        float min, max, gain, pitch;
    };

    struct Component
    {
        float gain;
        std::vector<Layer> layers;
    };

    /** A kit folder with one instrument of the given components and selection. */
    juce::File writeKit (const TestAudio::ScratchFolder& scratch, const std::vector<Component>& components, const char* algo)
    {
        juce::String xml = "<?xml version=\"1.0\"?>\n<drumkit_info xmlns=\"http://www.hydrogen-music.org/drumkit\"><name>Two</name>"
                           "<componentList><drumkitComponent><id>0</id><name>Close</name><volume>1</volume></drumkitComponent>"
                           "<drumkitComponent><id>1</id><name>Room</name><volume>1</volume></drumkitComponent></componentList>"
                           "<instrumentList><instrument><id>0</id><name>Snare</name><midiOutNote>38</midiOutNote>"
                           "<sampleSelectionAlgo>";
        xml << algo << "</sampleSelectionAlgo>";
        for (size_t c = 0; c < components.size(); ++c)
        {
            xml << "<instrumentComponent><component_id>" << (int) c << "</component_id><gain>" << components[c].gain << "</gain>";
            for (const auto& l : components[c].layers)
            {
                xml << "<layer><filename>" << l.file << "</filename><min>" << l.min << "</min><max>" << l.max
                    << "</max><gain>" << l.gain << "</gain><pitch>" << l.pitch << "</pitch></layer>";
                if (! scratch.file (l.file).existsAsFile())
                    TestAudio::writeWav (scratch.file (l.file), TestAudio::constant (1, 16, 0.5f));
            }
            xml << "</instrumentComponent>";
        }
        xml << "</instrument></instrumentList></drumkit_info>\n";
        const auto f = scratch.file ("drumkit.xml");
        f.replaceWithText (xml);
        return f;
    }

    BankDescription load (const juce::File& kit)
    {
        BankDescription bank;
        const auto* importer = KitImporters::find (kit);
        EXPECT_EQ (importer, &hydrogenImporter());
        if (importer != nullptr)
            importer->read (kit, {}, bank);
        return bank;
    }

    const LayerDescription* layerAt (const PadDescription& pad, int midiVelocity)
    {
        const float v = (float) midiVelocity / 127.0f;
        for (const auto& l : pad.layers)
            if (l.velocityLow <= v && v <= l.velocityHigh)
                return &l;
        return nullptr;
    }

    /** What variation i of a layer plays: each sample's file name with its gain and tuning. */
    juce::String sounding (const LayerDescription& layer, size_t i)
    {
        auto describe = [] (const SampleRef& s, float gain, float tuning)
        {
            return s.file.getFileName() + " x" + juce::String (gain, 2) + " " + juce::String (tuning, 1) + "st";
        };
        juce::StringArray parts;
        const auto& hit = layer.hit (i);
        parts.add (describe (layer.samples[i], hit.first.gain * layer.gain, hit.first.tuning + layer.tuning));
        for (const auto& o : hit.others)
        {
            EXPECT_EQ (o.placement.micChannel, -1);   // components join the pad's own channel
            parts.add (describe (o.sample, o.placement.gain * layer.gain, o.placement.tuning + layer.tuning));
        }
        return parts.joinIntoString (" + ");
    }
}

TEST (HydrogenComponents, EveryComponentSoundsWithItsOwnLayerByVelocity)
{
    TestAudio::ScratchFolder scratch;
    // The close component splits the velocities between two samples; the room one has a single
    // layer over the loud hits only.
    const auto kit = writeKit (scratch, {
        { 0.5f, { { "close-soft.wav", 0.0f, 0.5f, 0.8f, 1.0f }, { "close-loud.wav", 0.5f, 1.0f, 1.0f, 0.0f } } },
        { 1.0f, { { "room-loud.wav", 0.6f, 1.0f, 0.5f, -2.0f } } },
    }, "VELOCITY");
    const auto bank = load (kit);
    ASSERT_FALSE (bank.report.failed) << bank.report.failure;
    ASSERT_EQ (bank.pads.size(), 1u);
    for (const auto& note : bank.report.notes)
        EXPECT_FALSE (note.contains ("components")) << note;

    struct Case
    {
        int velocity;
        const char* plays;
    };
    // Soft hits play the close component's soft sample, and the room's layer too: a velocity
    // that none of a component's layers holds plays its nearest start in Hydrogen.
    const Case cases[] = {
        { 20, "close-soft.wav x0.40 1.0st + room-loud.wav x0.50 -2.0st" },
        { 70, "close-loud.wav x0.50 0.0st + room-loud.wav x0.50 -2.0st" },
        { 120, "close-loud.wav x0.50 0.0st + room-loud.wav x0.50 -2.0st" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.velocity);
        const auto* layer = layerAt (bank.pads[0], c.velocity);
        ASSERT_NE (layer, nullptr);
        ASSERT_EQ (layer->samples.size(), 1u);
        ASSERT_EQ (layer->hits.size(), 1u);
        EXPECT_EQ (sounding (*layer, 0), c.plays);
    }
    EXPECT_EQ (bank.report.filesLoaded, 2 * (int) bank.pads[0].layers.size());
}

TEST (HydrogenComponents, OverlappingRangesPlayTogetherAndInTurn)
{
    struct Case
    {
        const char* algo;
        std::vector<juce::String> variations;
        bool noted;                      // the report says random became in turn
    };
    // ROUND_ROBIN: each component takes its in-range layers in turn; 2 and 3 layers make 6
    // variations, so both keep their own order exactly.
    const std::vector<juce::String> inTurn {
        "a.wav x1.00 0.0st + c.wav x1.00 0.0st", "b.wav x1.00 0.0st + d.wav x1.00 0.0st", "a.wav x1.00 0.0st + e.wav x1.00 0.0st",
        "b.wav x1.00 0.0st + c.wav x1.00 0.0st", "a.wav x1.00 0.0st + d.wav x1.00 0.0st", "b.wav x1.00 0.0st + e.wav x1.00 0.0st",
    };
    const std::vector<Case> cases {
        { "ROUND_ROBIN", inTurn, false },
        { "RANDOM", inTurn, true },
        { "VELOCITY", { "a.wav x1.00 0.0st + c.wav x1.00 0.0st" }, false },   // the first listed of each
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.algo);
        TestAudio::ScratchFolder scratch;
        const auto kit = writeKit (scratch, {
            { 1.0f, { { "a.wav", 0.0f, 1.0f, 1.0f, 0.0f }, { "b.wav", 0.0f, 1.0f, 1.0f, 0.0f } } },
            { 1.0f, { { "c.wav", 0.0f, 1.0f, 1.0f, 0.0f }, { "d.wav", 0.0f, 1.0f, 1.0f, 0.0f }, { "e.wav", 0.0f, 1.0f, 1.0f, 0.0f } } },
        }, c.algo);
        const auto bank = load (kit);
        ASSERT_EQ (bank.pads.size(), 1u);
        ASSERT_EQ (bank.pads[0].layers.size(), 1u);
        const auto& layer = bank.pads[0].layers[0];
        ASSERT_EQ (layer.samples.size(), c.variations.size());
        for (size_t i = 0; i < c.variations.size(); ++i)
            EXPECT_EQ (sounding (layer, i), c.variations[i]) << i;
        bool noted = false;
        for (const auto& n : bank.report.notes)
            noted = noted || n.contains ("chosen at random in Hydrogen; here they are played in turn");
        EXPECT_EQ (noted, c.noted);
    }
}

TEST (HydrogenComponents, ASingleLayerSoundingIsAPlainLayer)
{
    // One component of one layer per stretch: the sample alone, its gain and pitch the layer's,
    // no hit (exactly how every pad sounded before a hit could hold several samples).
    TestAudio::ScratchFolder scratch;
    const auto kit = writeKit (scratch, { { 0.5f, { { "one.wav", 0.0f, 1.0f, 0.8f, 3.0f } } } }, "ROUND_ROBIN");
    const auto bank = load (kit);
    ASSERT_EQ (bank.pads.size(), 1u);
    ASSERT_EQ (bank.pads[0].layers.size(), 1u);
    const auto& layer = bank.pads[0].layers[0];
    EXPECT_TRUE (layer.hits.empty());
    EXPECT_FLOAT_EQ (layer.gain, 0.4f);
    EXPECT_FLOAT_EQ (layer.tuning, 3.0f);
}

TEST (HydrogenComponents, DamagedKitsKeepWhatAPadHolds)
{
    struct Case
    {
        const char* what;
        int components, layersEach;
        bool staggered;                  // each layer's range its own, so the stretches multiply
        const char* line;
    };
    const Case cases[] = {
        { "more components than a hit holds", 40, 3, false, "components beyond the first 32 were not loaded" },
        { "thousands of stretches", 30, 100, true, "layers beyond the first" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestAudio::ScratchFolder scratch;
        std::vector<Component> components;
        for (int k = 0; k < c.components; ++k)
        {
            Component component { 1.0f, {} };
            for (int i = 0; i < c.layersEach; ++i)
            {
                const float low = c.staggered ? (float) (k * c.layersEach + i) / (float) (c.components * c.layersEach) : 0.0f;
                component.layers.push_back ({ "a.wav", low, c.staggered ? juce::jmin (1.0f, low + 0.01f) : 1.0f, 1.0f, 0.0f });
            }
            components.push_back (component);
        }
        const auto bank = load (writeKit (scratch, components, "ROUND_ROBIN"));
        ASSERT_EQ (bank.pads.size(), 1u);
        const auto& pad = bank.pads[0];
        EXPECT_LE ((int) pad.layers.size(), BankLimits::maxLayersPerPad);
        for (const auto& layer : pad.layers)
        {
            EXPECT_LE ((int) layer.samples.size(), BankLimits::maxVariationsPerLayer);
            for (const auto& hit : layer.hits)
                EXPECT_LT ((int) hit.others.size(), BankLimits::maxSamplesPerVariation);
        }
        EXPECT_TRUE (bank.report.dropped.joinIntoString ("\n").contains (c.line)) << bank.report.dropped.joinIntoString ("\n");
    }
}
