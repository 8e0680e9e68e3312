#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>
#include <vector>

/** The one way the program writes a file it keeps: kits, collected samples, renders, hit lists,
    settings, saved state, cache entries. A write either completes or changes nothing.

    The bytes go to a hidden temporary file beside the target; every write's result is checked,
    the file is flushed and synced and its size compared with what was written, and only then is
    it renamed over the target (the folder synced after), keeping the old file's permissions.
    Any failure removes the temporary and leaves the old file as it was. (JUCE 7's
    FileOutputStream ignores short writes, so a full disk there ends in a cut file renamed over
    a good one.)

    What may be written over: nothing, or a regular file. A symlink is followed to the file it
    names, which is replaced (the link stays a link). Devices, FIFOs, sockets and folders are
    refused, and so is any of the files the caller says it is reading (compared by device and
    inode, so another path to the same file is caught). A read-only file is refused unless the
    caller says the user chose to overwrite it. */
namespace SafeFile
{
    /** Which file a path names, by device and inode. */
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator== (const Identity& o) const noexcept { return device == o.device && inode == o.inode; }
    };

    /** any: the identity of the file a path names (following links); false when there is none. */
    bool identify (const juce::File& file, Identity& identity);

    struct Options
    {
        /** The user said to overwrite a read-only file (the window asked, or --force). */
        bool overwriteReadOnly = false;

        /** Files the program is reading for this write: never written over. */
        std::vector<Identity> inputs;
    };

    /** What checking a target found. */
    enum class Verdict
    {
        writable,      // absent, or a regular file that may be replaced
        readOnly,      // a regular file without write permission (for this process, or for its
                       // owner: root counts as bound by the owner's bit): refused unless overwriteReadOnly
        refused        // never written: a device, FIFO, folder, one of the inputs, a link loop
    };

    /** any: follows `target` through symlinks to the file that would be written (`resolved`) and
        says whether it may be replaced; `reason` says why not, in words to follow "cannot write
        PATH: " ("it is a folder", "permission denied"). Exposed so that the window can ask
        before a read-only file is overwritten. */
    Verdict check (const juce::File& target, const Options& options, juce::File& resolved, juce::String& reason);

    /** One file being written. Not the audio thread (it writes to disk); one thread at a time. */
    class Writer
    {
    public:
        /** Checks the target and opens the temporary (making missing folders); see isOpen(). */
        explicit Writer (const juce::File& target, const Options& options = {});
        /** Removes the temporary unless commit() succeeded. */
        ~Writer();

        Writer (const Writer&) = delete;
        Writer& operator= (const Writer&) = delete;

        bool isOpen() const noexcept { return fd >= 0; }

        /** Appends bytes; false (see error()) on any failure, short writes included. */
        bool write (const void* data, size_t size);

        /** Writes bytes at an offset already written (a header filled in at the end). */
        bool writeAt (juce::int64 offset, const void* data, size_t size);

        /** Syncs, checks the size, renames over the target, syncs the folder. False (see error())
            with the old file untouched when any step fails. */
        bool commit();

        /** One line naming the target and the problem ("cannot write /x/kit.drumkit: no space
            left on device"); empty while all is well. */
        const juce::String& error() const noexcept { return problem; }

        /** The file that is replaced: the target, or the file its symlink names. */
        const juce::File& destination() const noexcept { return resolved; }

        /** The hidden file being written beside the destination; none once committed or failed. */
        const juce::File& temporaryFile() const noexcept { return temporary; }

        /** The bytes appended so far. */
        juce::int64 size() const noexcept { return length; }

    private:
        bool fail (const juce::String& why);
        bool writeWhole (const void* data, size_t size, juce::int64 offset);
        void discard();

        juce::File requested, resolved, temporary;
        int fd = -1;
        juce::int64 length = 0;
        mode_t keptMode = 0;
        bool keepMode = false;
        bool committed = false;
        juce::String problem;
    };

    /** any thread but the audio thread: the whole of a file at once. False with `error` set
        (the old file kept) when it could not be written. */
    bool writeBytes (const juce::File& target, const void* data, size_t size, juce::String& error, const Options& options = {});

    /** As writeBytes, the text as UTF-8. */
    bool writeText (const juce::File& target, const juce::String& text, juce::String& error, const Options& options = {});

    /** As writeBytes, the bytes of `source` (read in pieces, so any size); the source is one of
        the inputs and so is never the file written. */
    bool copyFile (const juce::File& source, const juce::File& target, juce::String& error, Options options = {});

    /** any: "permission denied", "no space left on device": the system's words for errno, in
        lower case to follow a colon. */
    juce::String describeErrno (int code);
}
