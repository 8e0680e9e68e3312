#include "support/BoundedChild.h"

#include <gtest/gtest.h>

// A program a test runs ends within its bound plus the two seconds TERM gets, however it
// behaves, and what it left running in its group is ended with it.
namespace
{
    struct Case
    {
        const char* what;
        const char* script;     // run by /bin/sh
        double bound;
        int exitCode;
        bool timedOut, neededKill;
        const char* outputHas;
        double longestSeconds;  // from the start to the outcome
    };

    const Case cases[] = {
        { "ends by itself", "echo out; echo err >&2; exit 3", 30.0, 3, false, false, "err", 20.0 },
        { "outlives its bound", "echo started; exec sleep 60", 0.5, -1, true, false, "did not end within", 10.0 },
        { "ignores TERM", "trap '' TERM; echo started; sleep 60; sleep 60", 0.5, -1, true, true, "started", 12.0 },
        { "leaves a child holding its output", "(trap '' TERM; exec sleep 60) & echo left", 3.0, -1, true, false, "left", 15.0 },
    };
}

TEST (BoundedChild, EndsWithinItsBoundHoweverTheChildBehaves)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = BoundedChild::run ({ "/bin/sh", "-c", c.script }, c.bound);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ (outcome.exitCode, c.exitCode) << outcome.output;
        EXPECT_EQ (outcome.timedOut, c.timedOut);
        EXPECT_EQ (outcome.neededKill, c.neededKill);
        EXPECT_TRUE (outcome.output.contains (c.outputHas)) << outcome.output;
        EXPECT_LT (took.count(), c.longestSeconds);
        if (c.timedOut)
        {
            EXPECT_GE (took.count(), c.bound);
        }
    }
}

TEST (BoundedChild, WhatTheChildLeftRunningIsEnded)
{
    // The child writes the pid of the process it leaves behind and exits at once.
    const auto outcome = BoundedChild::run ({ "/bin/sh", "-c", "sleep 60 > /dev/null 2>&1 & echo $!" }, 30.0);
    ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
    const auto left = (pid_t) outcome.output.trim().getIntValue();
    ASSERT_GT (left, 0) << outcome.output;
    EXPECT_FALSE (BoundedChild::processRunning (left)) << "the sleep the child left is still running";
}

TEST (BoundedChild, ReportsAProgramThatCannotStart)
{
    const auto outcome = BoundedChild::run ({ "/nonexistent/kestrelbox-render" }, 5.0);
    EXPECT_EQ (outcome.exitCode, -1);
    EXPECT_TRUE (outcome.output.contains ("could not start")) << outcome.output;
}
