#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <unistd.h>

/** What the process writes to stderr while one of these lives: for a plug-in, its messages to
    the host's log. Header only, so that the host test (which has a JUCE of its own and none of
    the instrument's code) can use it too. */
struct CapturedStderr
{
    CapturedStderr()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        std::FILE* f = std::fopen (file.getFullPathName().toRawUTF8(), "w");
        ::dup2 (::fileno (f), 2);
        std::fclose (f);
    }
    ~CapturedStderr() { restore(); }

    /** Everything written; ends the capture. */
    juce::String text()
    {
        restore();
        return file.loadFileAsString();
    }

    /** The lines the instrument wrote ("Kestrelbox: ..."); ends the capture. */
    juce::StringArray instrumentLines()
    {
        juce::StringArray lines;
        for (const auto& line : juce::StringArray::fromLines (text()))
            if (line.startsWith ("Kestrelbox: "))
                lines.add (line);
        return lines;
    }

    void restore()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
        saved = -1;
    }

    juce::TemporaryFile temporary { ".log" };
    juce::File file { temporary.getFile() };
    int saved = -1;
};
