#pragma once

#include "session/KitSession.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace juce
{
    // The Linux message loop's single step (JUCE's plug-in wrappers call it the same way).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

/** Loads through the kit session as the window does, waiting for them as a test must: the
    message loop runs until the session says the load is over, and a load that never ends
    fails the test instead of hanging it: it is cancelled and an exception says so (GoogleTest
    fails the test with it; the fuzz targets, which have no GoogleTest, stop on it). */
namespace SessionLoads
{
    /** The longest a test waits for one load. */
    constexpr int maxWaitMilliseconds = 60000;

    /** message: makes the calling thread the message thread if there is none yet (a test binary
        without a window), so that the session's timer reaches it. */
    inline void ensureMessageThread()
    {
        juce::MessageManager::getInstance();
    }

    /** message: runs the message loop until the session's load is over; the session's report.
        Throws when the load is still going after maxWaitMilliseconds. */
    inline LoadReport finish (KitSession& session)
    {
        ensureMessageThread();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMilliseconds);
        while (session.isLoading() && std::chrono::steady_clock::now() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        if (session.isLoading())
        {
            session.cancel();
            throw std::runtime_error ("the load did not finish within " + std::to_string (maxWaitMilliseconds) + " ms");
        }
        return session.report();
    }

    /** message: KitSession::loadKit, waited for. */
    inline LoadReport loadKit (KitSession& session, const juce::File& file, int preset = -1)
    {
        ensureMessageThread();
        session.loadKit (file, preset);
        return finish (session);
    }

    /** message: KitSession::loadSample, waited for. */
    inline LoadReport loadSample (KitSession& session, int padIndex, const juce::File& file)
    {
        ensureMessageThread();
        session.loadSample (padIndex, file);
        return finish (session);
    }

    /** message: KitSession::importFolder, waited for. */
    inline LoadReport importFolder (KitSession& session, const juce::File& folder)
    {
        ensureMessageThread();
        session.importFolder (folder);
        return finish (session);
    }
}
