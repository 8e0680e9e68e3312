#pragma once

#include <juce_core/juce_core.h>

/** Vets a RIFF/WAVE header before JUCE's WAV reader parses it.

    That reader trusts what the file says: a sample rate of 0 divides by zero, a frame wider than
    its fixed temporary buffer makes it loop for ever, and metadata chunks are read at whatever
    length they claim. Files that are not RIFF/WAVE pass untouched (other readers decide).
*/
namespace WavHeaderCheck
{
    /** Any thread: false when the file is a WAV whose header JUCE must not be given. */
    bool isSafeToOpen (const juce::File& file);

    /** Any thread: the same check on bytes already in memory (whole file or its start). */
    bool isSafeToOpen (const void* data, size_t numBytes, juce::int64 totalFileBytes);
}
