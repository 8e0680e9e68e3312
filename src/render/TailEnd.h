#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Where a render ends when its tail follows the sound: once every channel of every file it
    writes has stayed below -90 dBFS for quietFrames frames in a row, all of them after the
    last event, or longestTailSeconds after the last event when the sound never dies away.

    The decision is made frame by frame on the samples the files receive (after the master
    section), never on where blocks or stretches begin: the same samples give the same end at
    any block size the loop hands in, on any number of threads.

    Used by the thread that renders and writes the files. */
class TailEnd
{
public:
    /** -90 dBFS: about one step of 16-bit PCM, far below anything a listener hears in a mix. */
    static constexpr float quietLevel = 3.16227766e-5f;
    static constexpr int quietFrames = 4096;
    static constexpr double longestTailSeconds = 30.0;

    /** any: the frame the events' last one lands on (see BlockEvents), at this rate. */
    static juce::int64 lastEventFrame (double lastEventSeconds, double sampleRate) noexcept;

    /** any: the frames of a render whose tail follows the sound, at most (the longest tail). */
    static juce::int64 longestFrames (double lastEventSeconds, double sampleRate) noexcept;

    /** Spans handed to keep() are at most maxSpanFrames long: its room is taken here, once. */
    TailEnd (juce::int64 lastEventFrame, juce::int64 longestFrames, int maxSpanFrames);

    /** Frames start .. start + numFrames of every written channel (`channels`, numChannels
        pointers to numFrames samples each), spans in order without gaps, none longer than
        maxSpanFrames. Returns how many of them belong in the files: numFrames, or fewer when
        the files end inside the span. Allocates nothing. */
    int keep (juce::int64 start, int numFrames, const float* const* channels, int numChannels);

    /** Whether the files have ended (nothing after the last span kept belongs in them). */
    bool ended() const noexcept { return hasEnded; }

private:
    juce::int64 lastEvent, longest;
    juce::int64 quietFrom;         // the first frame of the current quiet run
    bool hasEnded = false;
    std::vector<char> loud;        // per frame of the span
};
