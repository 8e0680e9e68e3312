#pragma once

#include <juce_core/juce_core.h>

#include <istream>
#include <memory>

/** The one way the program reads a file it is given (a kit, an instrument and its includes, a
    SoundFont, a MIDI file, a batch list): never more than the caller's bound, and only from a
    regular file.

    The path is opened non-blocking, so a FIFO cannot hold the open until some writer comes
    (nothing could interrupt it, not even a cancelled load), and the open file is then checked:
    a device reports a size of 0 and reads for ever, so anything that is not a regular file is
    refused. A file larger than the bound is refused before anything is read; one that grows
    while it is read is cut at the bound and refused. Every error names the path and says what
    happened ("not found", "permission denied", "is not a regular file (a FIFO)").

    Pipes are read only where the user hands one over already open: standard input, or a
    descriptor a shell passes as /dev/fd/N (process substitution). */
namespace BoundedRead
{
    /** Lists read from a pipe or from standard input hold at most this much. */
    inline constexpr juce::int64 maxStreamBytes = 64 * 1024 * 1024;

    /** any: the whole of a regular file of at most maxBytes into `bytes`; false, with `error`
        set ("<path> is not a regular file (a FIFO)", "<path>: not found", ...) otherwise. */
    bool regularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& error);

    /** any: as regularFile, except that a path naming an open descriptor of this process
        (/dev/fd/N, /proc/self/fd/N, /dev/stdin) that is a pipe or socket is read once, to its
        end, up to maxBytes. A FIFO elsewhere in the file system is still refused: opening it
        would wait for whichever program writes it. */
    bool fileOrPipe (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& error);

    /** any: true when the path names one of this process's open descriptors (/dev/fd/N,
        /proc/self/fd/N, /dev/stdin) rather than a file in a folder. */
    bool isOpenDescriptorPath (const juce::File& file);

    /** any: a stream read to its end, up to maxBytes; false with `error` when there is more or
        the stream fails. `what` names the stream in the message. */
    bool stream (std::istream& in, juce::int64 maxBytes, const juce::String& what, juce::MemoryBlock& bytes, juce::String& error);

    /** any: an error of this reader without the path it starts with ("not a regular file (a
        FIFO)", "permission denied"), for messages that name the file themselves. */
    juce::String reasonOnly (const juce::String& error, const juce::File& file);

    /** any: a kit's text (KitPaths::textFromBytes) from a regular file of at most maxBytes;
        empty with `error` set when it cannot be read. */
    juce::String text (const juce::File& file, juce::int64 maxBytes, juce::String& error);

    /** A regular file held open for a reader that seeks through it (a SoundFont's chunks and
        samples): the same checks as regularFile at open, every read within the size the file
        had then (reads past it come back short). One thread at a time; any thread. */
    class RegularFileStream final : public juce::InputStream
    {
    public:
        /** any: the open file, or nullptr with `error` set. */
        static std::unique_ptr<RegularFileStream> open (const juce::File& file, juce::int64 maxBytes, juce::String& error);

        ~RegularFileStream() override;

        juce::int64 getTotalLength() override { return length; }
        bool isExhausted() override { return position >= length; }
        juce::int64 getPosition() override { return position; }
        bool setPosition (juce::int64 newPosition) override;
        int read (void* destination, int maxBytesToRead) override;

    private:
        RegularFileStream (int descriptor, juce::int64 size) : fd (descriptor), length (size) {}

        int fd;
        juce::int64 length;
        juce::int64 position = 0;

        JUCE_DECLARE_NON_COPYABLE (RegularFileStream)
    };
}
