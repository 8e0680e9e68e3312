/*
 * Checks that two sessions loading one kit play the very same decoded samples, compared by
 * pointer, and that a file rewritten between the loads is decoded anew while the others stay
 * shared. The samples of each engine are flattened into a list of plain pointers that own nothing.
 * The first engine has to live through both cases, as it keeps the samples being compared alive.
 * Once the engines and sessions are gone, the cache's live count must be back where it began.
 */
#include "support/HitFixtures.h"
#include "support/SessionLoads.h"
#include "support/TestAudio.h"

#include "kit/KitFiles.h"
#include "kit/decode/DecodeCache.h"
#include "session/KitSession.h"

#include <gtest/gtest.h>

#include <thread>

using TestAudio::ScratchFolder;

namespace
{
    /** Every sample a session's pads play, in pad order. */
    std::vector<const LayerSample*> samplesOf (DrumEngine& engine)
    {
        std::vector<const LayerSample*> all;
        for (int i = 0; i < engine.getNumPads(); ++i)
            for (const auto& layer : engine.pad (i).getLayerSet()->layers)
            {
                for (const auto& s : layer.samples)
                    all.push_back (s.get());
                // A layer's own samples come before the further microphones of its hits, so one
                // position means the same sample in two engines that loaded the same kit.
                for (const auto& h : layer.hits)
                    for (const auto& o : h.others)
                        all.push_back (o.sample.get());
            }
        return all;
    }
}

TEST (DecodeSharing, SessionsLoadingOneKitShareItsSamplesUntilAFileChanges)
{
    SessionLoads::ensureMessageThread();
    ScratchFolder scratch;
    const auto kitFile = scratch.file ("kit/Shared.drumkit");
    ASSERT_FALSE (KitFiles::write (HitFixtures::twoPadKit (scratch), kitFile).failed);
    // Counts are compared with this starting value, so entries held elsewhere in the process do
    // not matter.
    const int liveBefore = DecodeCache::numLive();

    auto first = std::make_unique<DrumEngine>();
    auto firstSession = std::make_unique<KitSession> (*first);
    ASSERT_FALSE (firstSession->restoreKit (kitFile).failed);
    const auto played = samplesOf (*first);
    ASSERT_EQ (played.size(), 3u);
    EXPECT_EQ (played[1], played[2]);   // the two microphones of one file: one sample
    EXPECT_EQ (DecodeCache::numLive(), liveBefore + 2);

    const struct
    {
        const char* name;
        std::function<void()> change;   // done to the files before the second session loads
        std::vector<bool> shared;       // per sample of `played`
    } cases[] = {
        { "unchanged files", [] {}, { true, true, true } },
        { "a file rewritten", [&]
          {
              // Another sound of the same length and width: only its identity tells it apart.
              ASSERT_TRUE (TestAudio::write (scratch.file ("kit/kick.wav"), TestAudio::constant (1, 4000, -0.125f), 44100.0, 24));
          }, { false, true, true } },
    };
    // The order of the cases matters: the rewritten kick stays on disk, so the unchanged case has
    // to run first.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.change();
        DrumEngine second;
        KitSession secondSession (second);
        ASSERT_FALSE (secondSession.restoreKit (kitFile).failed);
        const auto again = samplesOf (second);
        ASSERT_EQ (again.size(), played.size());
        for (size_t s = 0; s < played.size(); ++s)
            EXPECT_EQ (again[s] == played[s], (bool) c.shared[s]) << "sample " << s;
        if (! c.shared[0])
        {
            EXPECT_FLOAT_EQ (again[0]->getSample (0, 100), -0.125f);
        }
    }

    // The entries go with their last users.
    firstSession.reset();
    // The session was built on a reference to the engine, so it is destroyed before it.
    first.reset();
    EXPECT_EQ (DecodeCache::numLive(), liveBefore);
}
