#pragma once

#include <juce_core/juce_core.h>

/** Vets a RIFF/WAVE header before JUCE's WAV reader parses it.

    That reader trusts what the file says: a sample rate of 0 divides by zero, a frame wider than
    its fixed temporary buffer makes it loop for ever, and metadata chunks are read at whatever
    length they claim. Files that are not RIFF/WAVE pass untouched (other readers decide).

    Only the chunks up to the audio are vetted: the decoder gives JUCE the file's bytes up to
    dataEnd and no further, so whatever follows the audio (metadata, or chunks thrown out of
    step by a missing pad byte, as real kits hold) is never parsed.
*/
namespace WavHeaderCheck
{
    struct Result
    {
        bool safe = true;                   // false: do not hand the file to JUCE
        bool isWav = false;
        juce::int64 dataBytesPresent = -1;  // audio bytes really in the file (WAV only, else -1)
        juce::int64 dataEnd = -1;           // file offset just past those bytes (WAV only, else -1)
    };

    /** Any thread: inspects the file's header. */
    Result inspect (const juce::File& file);

    /** Any thread: the same on bytes already in memory (the whole file or its start). */
    Result inspect (const void* data, size_t numBytes, juce::int64 totalFileBytes);
}
