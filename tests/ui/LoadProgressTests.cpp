#include "PeerEvents.h"
#include "UsabilitySupport.h"

#include "kit/KitFiles.h"
#include "kit/decode/MemoryRoom.h"
#include "support/FileFixtures.h"

#include <atomic>
#include <chrono>
#include <thread>

// While a kit loads, the status line says how far it is by files and by the megabytes they
// come to decoded, from the moment they are counted.
using LoadProgress = GuiTest::EditorFixture;

TEST_F (LoadProgress, TheStatusLineCountsFilesAndMegabytes)
{
    // 1,200 MB of 16-bit frames as a hole on disk (never decoded: the load is cancelled while
    // held) and two small files.
    constexpr juce::uint32 bigBytes = 1'200'000'000u;
    if (const auto room = MemoryRoom::available(); room >= 0 && room < (juce::int64) bigBytes * 2)
        GTEST_SKIP() << "a load of this size would be refused here before it is counted";
    const auto big = scratch.file ("kit/long.wav");
    ASSERT_TRUE (FileFixtures::writeSparseWav (big, bigBytes));
    BankDescription bank;
    bank.name = "Progress";
    bank.numPads = 3;
    const juce::File files[] = { big, tone ("kit/a.wav"), tone ("kit/b.wav") };
    for (int i = 0; i < 3; ++i)
    {
        auto pad = PadDescription::defaults (i);
        LayerDescription layer;
        layer.samples.push_back ({ files[i] });
        pad.layers.push_back (layer);
        bank.pads.push_back (pad);
    }
    const auto kit = scratch.file ("kit/Progress.drumkit");
    ASSERT_FALSE (KitFiles::write (bank, kit).failed);

    // Held once counted; shared with the held thread, which may outlive this test's locals.
    auto letGo = std::make_shared<std::atomic<bool>> (false);
    p.session().whenCounted = [letGo]
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! letGo->load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };
    struct LetGo { std::shared_ptr<std::atomic<bool>> flag; ~LetGo() { flag->store (true); } } atEnd { letGo };

    auto& e = openOnScreen();
    GuiTest::Person person (e);
    ASSERT_TRUE (GuiTest::dropFilesThroughPeer (e.statusLabel, { kit.getFullPathName() }));
    p.session().whenCounted = nullptr;

    // The big one and two tones of 4,410 frames, all held at 16 bits: 1,200.02 MB.
    const juce::String expected = "Loading: 0 of 3 files, 0 of 1,201 MB";
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText() == expected; }, 10000)) << e.getStatusText();

    ASSERT_TRUE (e.cancelButton.isShowing());
    person.click (e.cancelButton);
    letGo->store (true);
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText() == "Load cancelled; the pads are as they were"; }, 5000))
        << e.getStatusText();
}
