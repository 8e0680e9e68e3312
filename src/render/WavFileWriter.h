#pragma once

#include "kit/SafeFileWriter.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Writes one WAV file: 32-bit float (with a fact chunk), 24-bit or 16-bit PCM, any number of
    channels (WAVE_FORMAT_EXTENSIBLE with no speaker positions above two, since the renderer's
    extra channels are buses, not speakers).

    The samples go through a large buffer to a SafeFile::Writer: a hidden temporary file beside
    the target (".<name>.<id>.part"); commit() completes the header and renames the file onto
    the target, so a run that is killed or fails leaves no file under the final name, only a
    .part file that no "*.wav" search picks up. The writer's checks decide what may be
    replaced: nothing, or a regular file that is none of the run's inputs (a symlink is written
    through to its file; a read-only file only when the options say so).

    Integer formats are rounded to the nearest step and clipped, without dither: exact zeros
    stay zeros (silent stems stay digitally silent and compress to nothing), the error is at
    most half a step, and the bytes depend on the signal alone, never on a noise generator.

    The data size is limited to what the 32-bit RIFF sizes can hold (a little under 4 GiB,
    over three hours of stereo float at 48 kHz); larger renders are refused up front (see
    canHold) rather than written as RF64, which few dataset tools read.

    With `writeBehind`, the full buffers are written to the file by a thread of the writer's
    own while the caller fills the next one (a single render on several threads, whose
    rendering thread would otherwise wait for the kernel's copy). Errors of that thread are reported by the next
    call that hands it a buffer, or by commit().

    One writer is used by one thread at a time (any thread). */
class WavFileWriter
{
public:
    enum class Format { float32, int24, int16 };   // named on the command line by RenderChoices::format()

    /** any: 4, 3 or 2. */
    static int bytesPerSample (Format format) noexcept;

    /** any: whether numFrames frames of numChannels channels fit in one file. */
    static bool canHold (Format format, int numChannels, juce::int64 numFrames) noexcept;

    /** any: the bytes of a finished file of numFrames frames of numChannels channels. */
    static juce::uint64 fileSize (Format format, int numChannels, juce::int64 numFrames) noexcept;

    /** Writes of a MiB keep even network file systems streaming; a render with many stems
        shares a smaller budget between them (see OfflineRender). */
    static constexpr size_t defaultBufferBytes = 1u << 20;
    static constexpr size_t smallestBufferBytes = 64u << 10;

    /** any: checks the target and opens the temporary file (creating the target's folder);
        check isOpen(). `bufferBytes` is raised to smallestBufferBytes when below it. */
    WavFileWriter (const juce::File& target, Format format, int numChannels, double sampleRate,
                   size_t bufferBytes = defaultBufferBytes, bool writeBehind = false,
                   const SafeFile::Options& fileOptions = {});

    /** Stops the writing thread, then deletes the temporary file unless commit() succeeded. */
    ~WavFileWriter();

    bool isOpen() const noexcept { return file != nullptr && file->isOpen(); }

    /** any: appends numFrames frames, one pointer per channel. False (see getError) on a
        write error or when the file would grow past the size limit. */
    bool write (const float* const* channels, int numFrames);

    /** any: writes the final header and renames the file onto the target (replacing a file
        there). False when anything fails; the temporary file goes with the writer. */
    bool commit();

    /** any: one line naming the target and the problem. */
    const juce::String& getError() const noexcept { return error; }

    juce::File getTemporaryFile() const { return file != nullptr ? file->temporaryFile() : juce::File(); }

private:
    bool fail (const juce::String& why);
    bool failWithFileError();
    bool flushBuffer();
    bool finishWriteBehind();
    bool writeAll (const void* data, size_t size);
    void writeBehindLoop();
    std::vector<unsigned char> makeHeader() const;

    juce::File target;
    Format format;
    int numChannels;
    double sampleRate;
    std::unique_ptr<SafeFile::Writer> file;
    bool committed = false;
    size_t bufferBytes;
    std::vector<unsigned char> buffer;
    size_t used = 0;
    juce::uint64 dataBytes = 0;
    juce::String error;

    // Write-behind: `spare` is the buffer the thread writes while `buffer` fills.
    std::vector<unsigned char> spare;
    std::thread behind;
    std::mutex behindMutex;
    std::condition_variable behindWake;
    size_t behindBytes = 0;       // bytes of `spare` still to write; 0 when the thread is idle
    bool behindQuit = false;
    bool behindFailed = false;    // the file's error() says why

    JUCE_DECLARE_NON_COPYABLE (WavFileWriter)
};
