#include "session/KitSession.h"
#include "plugin/KestrelboxProcessor.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Cancelling a background load never waits for its thread: a file being decoded is not
// interrupted, and the message thread (the window, a host) would freeze for as long as it takes.
// The thread is left to stop on its own; what it decoded is thrown away; whoever goes first
// (the thread or the loader) nothing is read after it is freed. Run under the thread sanitizer.

namespace juce
{
    // The Linux message loop's single step (as JUCE's plug-in wrappers call it).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    bool pumpUntil (const std::function<bool()>& done, int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (! done())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    /** Holds a load before it decodes, as a file slow to decode would, until let go (or for at
        most five seconds). Shared with the loader's thread, which may outlive the test's locals. */
    struct Hold
    {
        std::function<void()> hook() const
        {
            return [flag = letGo]
            {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);
                while (! flag->load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
            };
        }
        ~Hold() { letGo->store (true); }
        std::shared_ptr<std::atomic<bool>> letGo = std::make_shared<std::atomic<bool>> (false);
    };

    long long millisecondsSince (std::chrono::steady_clock::time_point t)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - t).count();
    }
}

TEST (BackgroundLoad, CancelNeverWaitsAndTheAbandonedThreadIsJoinedWhicheverEndsFirst)
{
    juce::ScopedJuceInitialiser_GUI messages;
    TestAudio::ScratchFolder scratch;
    for (const auto* name : { "kick.wav", "snare.wav", "hat.wav" })
        TestAudio::writeWav (scratch.file (juce::String ("kit/") + name), TestAudio::constant (1, 2205, 0.3f), 44100.0, 16);

    enum class Then { newLoadThenLetGo, letGoThenIdle, closeWhileHeld };
    for (const auto then : { Then::newLoadThenLetGo, Then::letGoThenIdle, Then::closeWhileHeld })
    {
        const auto what = "case " + std::to_string ((int) then);
        auto p = std::make_unique<KestrelboxProcessor>();
        const auto bank = KitSession::describeFolderImport (scratch.file ("kit"));
        ASSERT_FALSE (bank.report.failed) << what;
        const int padsBefore = p->getNumPads();
        auto& session = p->session();

        Hold hold;
        session.beforeDecoding = hold.hook();
        LoadReport cancelled;
        session.importFolder (scratch.file ("kit"), [&cancelled] (const LoadReport& r) { cancelled = r; });
        session.beforeDecoding = nullptr;

        const auto asked = std::chrono::steady_clock::now();
        session.cancel();
        EXPECT_LT (millisecondsSince (asked), 250) << what;
        EXPECT_FALSE (session.isLoading()) << what;
        EXPECT_EQ (cancelled.failure, "cancelled") << what;
        EXPECT_EQ (session.getNumAbandoned(), 1) << what;

        if (then == Then::newLoadThenLetGo)
        {
            bool installed = false;
            session.importFolder (scratch.file ("kit"), [&installed] (const LoadReport& r) { installed = ! r.failed; });
            ASSERT_TRUE (pumpUntil ([&] { return ! session.isLoading(); }, 20000)) << what;
            EXPECT_TRUE (installed) << what;
            hold.letGo->store (true);
        }
        if (then == Then::letGoThenIdle)
            hold.letGo->store (true);
        if (then != Then::closeWhileHeld)
        {
            EXPECT_TRUE (pumpUntil ([&] { return session.getNumAbandoned() == 0; }, 20000)) << what;
            pumpUntil ([] { return false; }, 50);   // the timer's ticks after: nothing more comes
            EXPECT_EQ (p->getNumPads(), then == Then::newLoadThenLetGo ? bank.numPads : padsBefore) << what;
        }
        else
        {
            // The processor goes while the thread is held: it waits for it then, and only then.
            std::thread later ([flag = hold.letGo] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); flag->store (true); });
            p.reset();
            later.join();
        }
    }
}
