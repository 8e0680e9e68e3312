#pragma once

#include <cstdlib>
#include <juce_core/juce_core.h>
#include <optional>
#include <string>

/** An environment variable set for a test's length (a home folder, a cache folder, a budget)
    and put back as it was afterwards. Tests in one binary run one at a time, so the process's
    environment is theirs while they run. */
struct ScopedEnvironment
{
    ScopedEnvironment (const char* variable, const juce::String& value) : name (variable)
    {
        if (const char* old = std::getenv (variable))
            previous = std::string (old);
        ::setenv (variable, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            ::setenv (name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

    std::string name;
    std::optional<std::string> previous;
};
