// Variations chosen by their recorded power rather than in turn: through the pad as the engine
// plays it, with the pad's own clock and random stream.
#include "engine/DrumEngine.h"
#include "support/PadFixtures.h"

#include <gtest/gtest.h>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;     // 10 ms

    // Builds one layer with a variation for each power; samples and hits are filled in step, so
    // index v means the same variation in both. The recorded level, 0.1 * (v + 1), is independent
    // of the power, so the choice rests on the power given here.
    std::shared_ptr<const LayerSet> byPower (const std::vector<float>& powers)
    {
        auto set = LayerSet::makeEmpty();
        SampleLayer layer;
        layer.choiceByPower = true;
        for (size_t v = 0; v < powers.size(); ++v)
        {
            auto s = std::make_shared<LayerSample>();
            s->sampleRate = rate;
            // 200 frames are shorter than a block of 480, so a hit near the block's start has
            // played out before the next block.
            s->buffer.setSize (1, 200);
            s->buffer.clear();
            s->buffer.setSample (0, 0, 0.1f * (float) (v + 1));
            layer.samples.push_back (std::move (s));
            DecodedHit hit;
            hit.power = powers[v];
            layer.hits.push_back (std::move (hit));
        }
        set->layers.push_back (std::move (layer));
        return set;
    }

    /** The variations a run of hits on `pads` chose on pad `watched`: one hit on every pad a block. */
    std::vector<int> choices (int numPads, int watched, std::uint64_t seed, int hits)
    {
        DrumEngine engine;
        engine.setNumPads (numPads);
        engine.prepare (rate, block);
        engine.setChoiceSeed (seed, "Kits/Studio.xml");
        for (int i = 0; i < numPads; ++i)
            engine.pad (i).installLayers (byPower ({ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }));
        std::vector<int> chosen;
        juce::AudioBuffer<float> buses (2, block);
        for (int h = 0; h < hits; ++h)
        {
            std::vector<EngineEvent> events;
            for (int i = 0; i < numPads; ++i)
                events.push_back ({ 10, { 0x90, (std::uint8_t) engine.pad (i).setting (Settings::midiNote).getInt(), 100 }, 3 });
            engine.renderBlock ({ events.data(), (int) events.size() }, buses);
            const auto& pad = engine.pad (watched);
            // A block in which the watched pad did not report exactly one hit is recorded as -1,
            // so it shows up in the comparisons instead of shortening the list.
            chosen.push_back (pad.getNumHits() == 1 ? pad.getHit (0).variation : -1);
        }
        return chosen;
    }
}

TEST (ChoiceByPower, TheVariationNearestInPowerPlaysUnlessItWasJustHeard)
{
    // Each earlier hit says how many blocks before the tested one it falls. With 10 ms blocks,
    // 1000 means ten seconds, long enough for the nearest variation to be chosen again.
    struct Earlier { float velocity; int blocksBefore; };
    struct Case { const char* what; std::vector<float> powers; std::vector<Earlier> earlier; float velocity; int expected; };
    const std::vector<Case> cases {
        { "softest", { 0.1f, 0.5f, 0.9f }, {}, 0.0f, 0 },
        { "hardest", { 0.1f, 0.5f, 0.9f }, {}, 1.0f, 2 },
        { "middle", { 0.1f, 0.5f, 0.9f }, {}, 0.5f, 1 },
        { "middle, powers in any order", { 0.9f, 0.1f, 0.5f }, {}, 0.5f, 2 },
        { "a near neighbour stays behind", { 0.5f, 0.55f, 1.0f }, {}, 0.0f, 0 },
        { "the nearest just played: its neighbour", { 0.5f, 0.55f, 1.0f }, { { 0.0f, 1 } }, 0.0f, 1 },
        { "the nearest played ten seconds ago", { 0.5f, 0.55f, 1.0f }, { { 0.0f, 1000 } }, 0.0f, 0 },
        { "both near ones just played: the older", { 0.5f, 0.55f, 1.0f }, { { 0.0f, 2 }, { 0.0f, 1 } }, 0.0f, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new pad for each case keeps one case's recent uses out of the next.
        DrumPad pad (3);
        pad.prepare (rate, block);
        pad.setChoiceSeed (11, "Kits/Studio.xml");
        pad.installLayers (byPower (c.powers));
        PadFixtures::Player player (pad);
        // The count starts from the front entry, so `earlier` must list the oldest hit first.
        const int total = c.earlier.empty() ? 0 : c.earlier.front().blocksBefore;
        // b counts down to the tested hit, and blocks without a hit are rendered too, since
        // rendering is what moves the pad's clock on.
        for (int b = total; b > 0; --b)
        {
            for (auto& e : c.earlier)
                if (e.blocksBefore == b)
                    player.noteOn (e.velocity, 5);
            player.render (block);
        }
        player.noteOn (c.velocity, 5).render (block);
        ASSERT_EQ (pad.getNumHits(), 1);
        EXPECT_EQ (pad.getHit (0).variation, c.expected);
    }
}

TEST (ChoiceByPower, ASeedGivesItsChoicesWhateverOtherPadsPlay)
{
    // Samples of one power: the random stream and the recent uses decide every hit.
    const auto alone = choices (4, 3, 42, 40);
    EXPECT_EQ (choices (4, 3, 42, 40), alone);
    EXPECT_EQ (choices (12, 3, 42, 40), alone);    // more pads, all hit on the same blocks
    EXPECT_NE (choices (4, 3, 43, 40), alone);
    EXPECT_NE (choices (4, 2, 42, 40), alone);     // another pad's stream is its own
    // With five equal powers, forty hits must reach each variation; a choice stuck on a few would
    // still pass the comparisons above.
    for (int v = 0; v < 5; ++v)
        EXPECT_NE (std::find (alone.begin(), alone.end(), v), alone.end()) << "variation " << v << " never chosen";
}
