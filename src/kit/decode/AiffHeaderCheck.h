#pragma once

#include <juce_core/juce_core.h>

/** Vets an AIFF/AIFC header before JUCE's AIFF reader parses it.

    That reader divides by a frame width that a damaged header can make zero, and allocates
    whatever an instrument chunk claims (gigabytes, if it says so). Files that are not AIFF pass
    untouched. */
namespace AiffHeaderCheck
{
    /** Any thread: false when the file is an AIFF whose header JUCE must not be given. */
    bool isSafeToOpen (const juce::File& file);

    /** Any thread: the same on bytes already in memory (the whole file or its start). */
    bool isSafeToOpen (const void* data, size_t numBytes, juce::int64 totalFileBytes);
}
