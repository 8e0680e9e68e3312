#pragma once

#include "BankDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class KestrelboxProcessor;

/** The single load step every kind of load ends in: a bank description is planned, its samples
    are decoded on worker threads, and the decoded bank is installed through the hand-over.

    Decoding itself is BankDecoder's. Everything here belongs to the message thread: start() runs a load in
    the background (the window keeps painting, the audio keeps playing the old sounds) and
    installs it at once when it is complete; a cancelled load changes nothing. */
class BankLoader : private juce::Timer
{
public:
    explicit BankLoader (KestrelboxProcessor& owner);
    ~BankLoader() override;

    using Decoded = BankDecoder::Decoded;
    using SampleCache = BankDecoder::SampleCache;

    /** message: every sample the processor's pads hold now. */
    static SampleCache loadedSamples (const KestrelboxProcessor& processor);

    /** message: decodes and installs at once, waiting for the decoding. */
    LoadReport loadNow (const BankDescription& bank);

    /** message: starts a background load (cancelling one under way). `onDone` runs on the
        message thread once the bank is installed (or the load was cancelled or failed). */
    void start (const BankDescription& bank, std::function<void (const LoadReport&)> onDone);

    /** message: abandons the load under way and returns at once; the bank stays as it was.
        The abandoned decoding stops at its next file and its result is thrown away (a file
        being decoded is not interrupted, so the thread may go on for a while; it is joined
        once it has stopped, or when the loader goes). */
    void cancel();

    /** message: whether a background load is under way, and how far it is. */
    bool isLoading() const noexcept { return job != nullptr; }
    int getFilesDone() const noexcept;
    int getFilesTotal() const noexcept;

    /** message: loads abandoned by cancel() whose threads have not stopped yet. */
    int getNumAbandoned() const noexcept { return (int) abandoned.size(); }

    /** Run on each load's own thread before it decodes anything (set on the message thread,
        before start(); each load keeps the one it started with). Tests hold a load here to
        stand for a file that takes long to decode. */
    std::function<void()> beforeDecoding;

private:
    struct Job;
    void timerCallback() override;
    void finish();
    void releaseStoppedJobs();

    KestrelboxProcessor& processor;
    std::unique_ptr<Job> job;
    std::vector<std::unique_ptr<Job>> abandoned;
};
