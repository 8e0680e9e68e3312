#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

/** A program a test runs, for a bounded time.

    juce::ChildProcess reads a child's output until it closes it, with no bound, and leaves a
    child that outlived waitForProcessToFinish running. Here the child runs in a process group
    of its own; once its time is up the group gets TERM, then KILL two seconds later if the
    child has not ended, which is reported on stderr ("teardown: kestrelbox-render (pid N)
    needed SIGKILL"). Whatever it started and left running in its group is ended the same way. */
namespace BoundedChild
{
    struct Outcome
    {
        int exitCode = -1;          ///< the child's status, or -1 if it was stopped or did not start
        bool timedOut = false;      ///< it was still running (or holding its output open) at the bound
        bool neededKill = false;    ///< TERM did not end it within two seconds
        juce::String output;        ///< its standard output and error, interleaved (when captured)
        long peakResidentBytes = 0; ///< the child's peak resident set
    };

    enum class Output { capture, discard };

    namespace Detail
    {
        using Clock = std::chrono::steady_clock;

        inline int millisecondsLeft (Clock::time_point deadline)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
            return (int) juce::jlimit<long long> (0, 1 << 30, left);
        }

        /** Reaps the child if it ends by the deadline; true if it did. */
        inline bool reapBy (pid_t pid, Clock::time_point deadline, int& status, rusage& usage)
        {
            for (;;)
            {
                const auto reaped = wait4 (pid, &status, WNOHANG, &usage);
                if (reaped == pid || (reaped < 0 && errno != EINTR))
                    return reaped == pid;
                if (Clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }

        /** The state letter and process group in /proc/<pid>/stat, after the parenthesised name. */
        inline bool readStat (const char* pid, char& state, long& group)
        {
            char path[300];
            snprintf (path, sizeof (path), "/proc/%s/stat", pid);
            const auto fd = open (path, O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return false;
            char text[1024];
            const auto got = read (fd, text, sizeof (text) - 1);
            close (fd);
            if (got <= 0)
                return false;
            text[got] = 0;
            const char* afterName = strrchr (text, ')');
            long parent = 0;
            return afterName != nullptr && sscanf (afterName + 1, " %c %ld %ld", &state, &parent, &group) == 3;
        }
    }

    /** Whether any process of the group is still running. Zombies do not count: an orphan's
        is reaped by init, which may take a while. Any thread. */
    inline bool groupRunning (pid_t group)
    {
        auto* folder = opendir ("/proc");
        if (folder == nullptr)
            return false;
        bool running = false;
        while (auto* entry = readdir (folder))
        {
            char state = 0;
            long g = 0;
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && Detail::readStat (entry->d_name, state, g)
                && g == group && state != 'Z' && state != 'X')
            {
                running = true;
                break;
            }
        }
        closedir (folder);
        return running;
    }

    /** Whether the process is running (not gone, not a zombie). Any thread. */
    inline bool processRunning (pid_t pid)
    {
        char state = 0;
        long group = 0;
        return Detail::readStat (juce::String (pid).toRawUTF8(), state, group) && state != 'Z' && state != 'X';
    }

    namespace Detail
    {
        /** What the child left running in its group after it was reaped: TERM, then KILL. */
        inline void endLeftovers (pid_t group, const juce::String& name)
        {
            if (! groupRunning (group))
                return;
            killpg (group, SIGTERM);
            const auto deadline = Clock::now() + std::chrono::seconds (2);
            while (groupRunning (group) && Clock::now() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            if (groupRunning (group))
            {
                killpg (group, SIGKILL);
                std::cerr << "teardown: what " << name << " (pid " << group << ") started needed SIGKILL" << std::endl;
            }
        }
    }

    /** Runs arguments[0] (a path) with the rest as its arguments for at most `seconds`, and
        waits for it. Any thread. */
    inline Outcome run (const juce::StringArray& arguments, double seconds, Output output = Output::capture)
    {
        using namespace Detail;
        Outcome outcome;
        const auto name = juce::File (arguments[0]).getFileName();

        std::vector<std::string> strings;
        for (const auto& a : arguments)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        int pipeEnds[2] = { -1, -1 };
        if (output == Output::capture && pipe2 (pipeEnds, O_CLOEXEC) != 0)
            return outcome;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        if (output == Output::capture)
        {
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
            posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 2);
        }
        else
        {
            posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        }
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);   // a group of its own, led by the child

        pid_t pid = 0;
        const int spawned = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        if (output == Output::capture)
            close (pipeEnds[1]);
        if (spawned != 0)
        {
            if (output == Output::capture)
                close (pipeEnds[0]);
            outcome.output = "could not start " + arguments[0] + ": " + juce::String (strerror (spawned));
            return outcome;
        }

        const auto deadline = Clock::now() + std::chrono::milliseconds ((long long) (seconds * 1000.0));
        bool endOfOutput = output != Output::capture;
        std::string text;
        while (! endOfOutput)
        {
            pollfd readable { pipeEnds[0], POLLIN, 0 };
            const int ready = poll (&readable, 1, millisecondsLeft (deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;   // the bound, with the output still open
            char chunk[4096];
            const auto got = read (pipeEnds[0], chunk, sizeof (chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                endOfOutput = true;
            else
                text.append (chunk, (size_t) got);
        }
        if (output == Output::capture)
            close (pipeEnds[0]);

        int status = 0;
        rusage usage {};
        bool reaped = endOfOutput && reapBy (pid, deadline, status, usage);
        if (! reaped)
        {
            outcome.timedOut = true;
            killpg (pid, SIGTERM);
            reaped = reapBy (pid, Clock::now() + std::chrono::seconds (2), status, usage);
            if (! reaped)
            {
                outcome.neededKill = true;
                killpg (pid, SIGKILL);
                std::cerr << "teardown: " << name << " (pid " << pid << ") needed SIGKILL" << std::endl;
                reaped = reapBy (pid, Clock::now() + std::chrono::seconds (5), status, usage);
                if (! reaped)
                    std::cerr << "teardown: " << name << " (pid " << pid << ") still runs after SIGKILL; left behind" << std::endl;
            }
        }
        endLeftovers (pid, name);

        outcome.output = juce::String::fromUTF8 (text.data(), (int) text.size());
        if (outcome.timedOut)
            outcome.output << "\n" << name << " did not end within " << seconds << " s; stopped\n";
        else if (WIFEXITED (status))
            outcome.exitCode = WEXITSTATUS (status);
        if (reaped)
            outcome.peakResidentBytes = usage.ru_maxrss * 1024L;   // kilobytes on Linux
        return outcome;
    }
}
