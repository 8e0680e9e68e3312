// Choosing a sample by power: the score's parts against worked cases, the per-pad streams, and
// no allocation while choosing.

#include "model/PowerChoice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <set>
#include <new>

// This binary counts the allocations operator new makes while a test asks it to; everything
// else allocates as usual. The sanitizer builds' runtimes own operator new, so there the count
// is left to the release build.
#if KESTRELBOX_COUNTS_ALLOCATIONS
namespace
{
    std::atomic<bool> counting { false };
    std::atomic<int> allocations { 0 };
}

void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
#endif

namespace
{
    const std::vector<float> fivePowers { 0.1f, 0.3f, 0.5f, 0.7f, 0.9f };

    PowerChoice::Factors withoutRandom()
    {
        PowerChoice::Factors f;
        f.random = 0.0f;
        return f;
    }

    std::vector<int> choices (PowerChoice& choice, int hits)
    {
        std::vector<int> got;
        for (int i = 0; i < hits; ++i)
            got.push_back (choice.choose (0.5f, 0.02 * i));
        return got;
    }
}

TEST (PowerChoice, ChoosesByPowerRecentUseAndChance)
{
    struct Use
    {
        int sample;
        double secondsAgo;
    };
    struct Case
    {
        const char* what;
        float velocity;
        std::vector<Use> uses;           // in time order
        bool withRandom;                 // the default random share: the margin exceeds it
        int chosen;
    };
    // Powers 0.1 to 0.9 by 0.2: a velocity v asks for 0.1 + 0.8 v.
    const Case cases[] = {
        { "velocity 0 asks for the weakest", 0.0f, {}, false, 0 },
        { "velocity 1 asks for the strongest", 1.0f, {}, false, 4 },
        { "the middle", 0.5f, {}, false, 2 },
        { "beyond 1 is clamped", 7.0f, {}, false, 4 },
        { "below 0 is clamped", -3.0f, {}, false, 0 },
        { "closest wins whatever the chance", 0.6f, {}, true, 2 },   // 0.034 + 0.023 at most < 0.0765
        { "just heard, the next closest plays", 0.6f, { { 2, 0.0 } }, false, 3 },   // 0.034 + 0.08 > 0.0765
        { "heard ten seconds ago, it plays again", 0.6f, { { 2, 10.0 } }, false, 2 },   // 0.034 + 0.0073
        { "a recent use is no match for a far power", 0.5f, { { 2, 0.0 } }, true, 2 },   // 0.08 + 0.023 < 0.2125
        { "both neighbours heard: the closer plays", 0.6f, { { 3, 0.5 }, { 2, 0.0 } }, false, 2 },   // 0.114 < 0.0765 + 0.053
        { "a sample heard long ago is nearly fresh", 0.6f, { { 2, 100.0 }, { 3, 0.1 } }, false, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PowerChoice choice (fivePowers, 1, "kit", 0, c.withRandom ? PowerChoice::Factors() : withoutRandom());
        const double now = 1000.0;
        for (const auto& u : c.uses)
        {
            // Each use is made by a hit at exactly its sample's power.
            ASSERT_EQ (choice.choose ((fivePowers[(size_t) u.sample] - 0.1f) / 0.8f, now - u.secondsAgo), u.sample);
        }
        EXPECT_EQ (choice.choose (c.velocity, now), c.chosen);
    }
}

TEST (PowerChoice, SamplesOfOnePowerTakeTurns)
{
    PowerChoice choice ({ 0.5f, 0.5f }, 1, "kit", 0, withoutRandom());
    std::vector<int> got;
    for (int i = 0; i < 6; ++i)
        got.push_back (choice.choose (0.5f, 0.1 * i));
    EXPECT_EQ (got, (std::vector<int> { 0, 1, 0, 1, 0, 1 }));

    choice.forgetUses();
    EXPECT_EQ (choice.choose (0.5f, 0.6), 0);
}

TEST (PowerChoice, TheTargetIsTheVelocityAcrossTheRange)
{
    PowerChoice choice ({ 2.0f, 10.0f, 4.0f }, 1, "kit", 0);
    EXPECT_FLOAT_EQ (choice.targetPower (0.0f), 2.0f);
    EXPECT_FLOAT_EQ (choice.targetPower (0.25f), 4.0f);
    EXPECT_FLOAT_EQ (choice.targetPower (1.0f), 10.0f);
    EXPECT_FLOAT_EQ (choice.targetPower (std::numeric_limits<float>::quiet_NaN()), 2.0f);
}

TEST (PowerChoice, OddPowersAndEmptyPadsChooseSafely)
{
    PowerChoice none ({}, 1, "kit", 0);
    EXPECT_EQ (none.choose (0.5f, 0.0), -1);

    PowerChoice one ({ 0.7f }, 1, "kit", 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (one.choose (0.1f * (float) i, 0.01 * i), 0);

    // Non-finite powers count as the weakest; the range comes from the finite ones.
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    PowerChoice odd ({ nan, 0.2f, inf, 0.8f }, 1, "kit", 0, withoutRandom());
    EXPECT_FLOAT_EQ (odd.targetPower (1.0f), 0.8f);
    EXPECT_EQ (odd.choose (1.0f, 0.0), 3);
    const int weakest = odd.choose (0.0f, 10.0);
    EXPECT_TRUE (weakest == 0 || weakest == 1 || weakest == 2) << weakest;

    PowerChoice huge ({ -3.0e38f, 3.0e38f }, 1, "kit", 0, withoutRandom());
    EXPECT_EQ (huge.choose (1.0f, 0.0), 1);
    EXPECT_EQ (huge.choose (0.0f, 10.0), 0);

    // Times that go back or are not numbers leave the choice to power.
    PowerChoice clock (fivePowers, 1, "kit", 0, withoutRandom());
    EXPECT_EQ (clock.choose (0.5f, 5.0), 2);
    EXPECT_EQ (clock.choose (0.5f, 1.0), 2);
    EXPECT_EQ (clock.choose (0.5f, std::numeric_limits<double>::quiet_NaN()), 2);
}

TEST (PowerChoice, TheSameSeedMakesTheSameChoicesAndEachPadHasItsOwnStream)
{
    const std::vector<float> equal (12, 0.5f);
    const auto run = [&equal] (std::uint64_t seed, const juce::String& path, int pad)
    {
        PowerChoice choice (equal, seed, path, pad);
        return choices (choice, 400);
    };
    const auto reference = run (7, "/kits/a/drumkit.xml", 0);
    EXPECT_EQ (run (7, "/kits/a/drumkit.xml", 0), reference);
    EXPECT_NE (run (8, "/kits/a/drumkit.xml", 0), reference);
    EXPECT_NE (run (7, "/kits/b/drumkit.xml", 0), reference);
    EXPECT_NE (run (7, "/kits/a/drumkit.xml", 1), reference);

    // The random share decides among equal samples: all of them play.
    std::set<int> heard (reference.begin(), reference.end());
    EXPECT_EQ (heard.size(), equal.size());
}

TEST (PowerChoice, AddingAPadChangesNoOtherPadsChoices)
{
    const auto kitChoices = [] (int pads)
    {
        std::vector<PowerChoice> bank;
        for (int p = 0; p < pads; ++p)
            bank.emplace_back (std::vector<float> ((size_t) (6 + p), 0.5f), 99, "/kits/a/drumkit.xml", p);
        // Hits go round the pads, as a groove would play them.
        std::vector<std::vector<int>> got ((size_t) pads);
        for (int i = 0; i < 300; ++i)
            for (int p = 0; p < pads; ++p)
                got[(size_t) p].push_back (bank[(size_t) p].choose (0.5f, 0.01 * i));
        return got;
    };
    const auto three = kitChoices (3);
    const auto four = kitChoices (4);
    for (size_t p = 0; p < 3; ++p)
        EXPECT_EQ (four[p], three[p]) << "pad " << p;
}

#if KESTRELBOX_COUNTS_ALLOCATIONS
TEST (PowerChoice, ChoosingDoesNotAllocate)
{
    PowerChoice choice (std::vector<float> (200, 0.5f), 3, "/kits/a/drumkit.xml", 2);
    allocations = 0;
    counting = true;
    int sum = 0;
    for (int i = 0; i < 2000; ++i)
        sum += choice.choose ((float) (i % 128) / 127.0f, 0.005 * i);
    choice.forgetUses();
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (sum, 0);
}
#endif
