/*
 * Reads files, open pipes, C++ streams and seekable files without exceeding a byte limit given by
 * the caller. Everything opened by path goes through openRegular, which checks type and size;
 * readToEnd then collects the bytes when the whole content is wanted. fileOrPipe calls readToEnd
 * directly on a pipe or socket this process already has open, and otherwise hands over to
 * regularFile. RegularFileStream keeps the checked descriptor instead and reads from it on demand.
 * Failures come back as false, an empty string or nullptr, with the reason in error.
 */
#include "kit/BoundedRead.h"
#include "kit/KitPaths.h"
#include "kit/SafeFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** What a failed call means to the person who named the file. */
    juce::String whatHappened (int code)
    {
        switch (code)
        {
            case ENOENT:  return "not found";
            case EACCES:
            case EPERM:   return "permission denied";
            case ENOTDIR: return "the path goes through something that is not a folder";
            default:      return SafeFile::describeErrno (code);
        }
    }

    // Called once S_ISREG has said no, so the last line covers whatever other types the system
    // has.
    juce::String kindOf (mode_t mode)
    {
        if (S_ISDIR (mode))  return "a folder";
        if (S_ISFIFO (mode)) return "a FIFO";
        if (S_ISCHR (mode))  return "a character device";
        if (S_ISBLK (mode))  return "a block device";
        if (S_ISSOCK (mode)) return "a socket";
        return "not a plain file";
    }

    juce::String describeBound (juce::int64 maxBytes)
    {
        // Only exact multiples are shortened, so the figure is never rounded: 67108864 gives "64
        // MB", 1500000 gives "1500000 bytes".
        if (maxBytes >= 1024 * 1024 && maxBytes % (1024 * 1024) == 0)
            return juce::String (maxBytes / (1024 * 1024)) + " MB";
        return juce::String (maxBytes) + " bytes";
    }

    /** A caller's bound made safe to add one to. */
    juce::int64 sane (juce::int64 maxBytes)
    {
        // A negative bound becomes 0, which lets only empty input through. The 2^62 ceiling keeps
        // maxBytes + 1 within 64 bits.
        return juce::jlimit ((juce::int64) 0, (juce::int64) 1 << 62, maxBytes);
    }

    /** The open descriptor, closed when it goes out of scope. */
    struct Descriptor
    {
        explicit Descriptor (int d) : fd (d) {}
        ~Descriptor() { if (fd >= 0) ::close (fd); }
        // Passes ownership to the caller: with fd at -1 the destructor closes nothing.
        int release() { const int d = fd; fd = -1; return d; }
        int fd;
        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    /** Opens a path without blocking and checks that it is a regular file within the bound. */
    int openRegular (const juce::File& file, juce::int64 maxBytes, juce::int64& size, juce::String& error)
    {
        const auto path = file.getFullPathName();
        if (path.isEmpty())
        {
            error = "no file was named";
            return -1;
        }
        int fd = -1;
        // O_CLOEXEC keeps the descriptor out of programs started by exec, and O_NOCTTY stops a
        // terminal from becoming the controlling one. An open interrupted by a signal is tried
        // again.
        do
            fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (fd < 0 && errno == EINTR);
        if (fd < 0)
        {
            error = path + ": " + whatHappened (errno);
            return -1;
        }
        // Owns fd from here, so every refusal below closes it; only the release at the end keeps
        // it open.
        Descriptor held (fd);
        struct stat st {};
        // Asks about the opened file, not the path, so the answer holds even if the path is
        // renamed or replaced meanwhile.
        if (::fstat (fd, &st) != 0)
        {
            error = path + ": " + whatHappened (errno);
            return -1;
        }
        if (! S_ISREG (st.st_mode))
        {
            error = path + " is not a regular file (" + kindOf (st.st_mode) + ")";
            return -1;
        }
        if ((juce::int64) st.st_size > maxBytes)
        {
            error = path + " is larger than " + describeBound (maxBytes);
            return -1;
        }
        size = (juce::int64) st.st_size;
        return held.release();
    }

    /** Reads fd to its end into bytes, never keeping more than maxBytes: one byte past the bound
        is asked for so that a file grown since fstat (or a pipe with more to say) is caught. */
    bool readToEnd (int fd, juce::int64 expected, juce::int64 maxBytes, const juce::String& path,
                    juce::MemoryBlock& bytes, juce::String& error)
    {
        const auto limit = maxBytes + 1;
        // The extra byte lets the end be seen without growing: a 1000-byte file gets 1001 bytes of
        // room, and the second read returns 0. An expected size of 0 (a pipe, an empty file)
        // starts at 64 KiB, or at limit if that is smaller.
        size_t capacity = (size_t) juce::jlimit ((juce::int64) 1, limit, expected > 0 ? expected + 1 : (juce::int64) 65536);
        bytes.setSize (capacity, false);
        juce::int64 got = 0;
        for (;;)
        {
            if (got == (juce::int64) capacity)
            {
                // A buffer filled to limit already holds one byte too many, so the check after the
                // loop will refuse it.
                if (got >= limit)
                    break;
                // Doubling stops at limit: with maxBytes 100000 a pipe's buffer goes from 65536 to
                // 100001. setSize keeps the bytes already read.
                capacity = (size_t) juce::jmin (limit, (juce::int64) capacity * 2);
                bytes.setSize (capacity, false);
            }
            const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + got, (size_t) ((juce::int64) capacity - got));
            if (n > 0)
            {
                got += n;
                continue;
            }
            if (n == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
            {
                // A pipe handed over non-blocking: wait for its writer rather than spin.
                pollfd p { fd, POLLIN, 0 };
                ::poll (&p, 1, -1);
                // Data, a hang-up and an error all wake poll, so it is left to the next read to
                // tell them apart.
                continue;
            }
            error = path + ": " + whatHappened (errno);
            bytes.reset();
            return false;
        }
        if (got > maxBytes)
        {
            // A positive expected size had passed openRegular's check, so the excess came later.
            error = expected > 0 ? path + " grew beyond " + describeBound (maxBytes) + " while it was read"
                                 : path + " holds more than " + describeBound (maxBytes);
            bytes.reset();
            return false;
        }
        // Drops the unused room. A file that shrank after fstat gives fewer bytes and still
        // succeeds.
        bytes.setSize ((size_t) got, false);
        return true;
    }

    /** The descriptor number a path such as /dev/fd/3 or /proc/self/fd/3 names, or -1. */
    int descriptorNamedBy (const juce::String& path)
    {
        if (path == "/dev/stdin")
            return 0;
        for (const char* prefix : { "/dev/fd/", "/proc/self/fd/" })
        {
            if (! path.startsWith (prefix))
                continue;
            const auto number = path.substring ((int) std::strlen (prefix));
            // Nine digits always fit an int, so getIntValue cannot overflow: "/dev/fd/12" gives
            // 12, "/dev/fd/12a" gives -1.
            if (number.isEmpty() || number.length() > 9 || ! number.containsOnly ("0123456789"))
                return -1;
            return number.getIntValue();
        }
        return -1;
    }
}

bool BoundedRead::regularFile (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& error)
{
    bytes.reset();
    juce::int64 size = 0;
    Descriptor fd (openRegular (file, sane (maxBytes), size, error));
    if (fd.fd < 0)
        return false;
    return readToEnd (fd.fd, size, sane (maxBytes), file.getFullPathName(), bytes, error);
}

bool BoundedRead::fileOrPipe (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes, juce::String& error)
{
    const auto path = file.getFullPathName();
    const int named = descriptorNamedBy (path);
    struct stat st {};
    // Standard input redirected from a plain file fails this test and takes the regularFile path,
    // as does a number that is not open.
    if (named >= 0 && ::fstat (named, &st) == 0 && (S_ISFIFO (st.st_mode) || S_ISSOCK (st.st_mode)))
    {
        // Read where the shell left it: reopening the path would give the same pipe anyway.
        bytes.reset();
        // The descriptor is borrowed, so it is not closed here. The expected size is 0 because a
        // pipe's length is unknown.
        return readToEnd (named, 0, sane (maxBytes), path, bytes, error);
    }
    return regularFile (file, maxBytes, bytes, error);
}

bool BoundedRead::isOpenDescriptorPath (const juce::File& file)
{
    return descriptorNamedBy (file.getFullPathName()) >= 0;
}

bool BoundedRead::stream (std::istream& in, juce::int64 maxBytes, const juce::String& what, juce::MemoryBlock& bytes, juce::String& error)
{
    maxBytes = sane (maxBytes);
    bytes.reset();
    juce::MemoryOutputStream out (bytes, false);
    char buffer[65536];
    juce::int64 got = 0;
    while (in && got <= maxBytes)
    {
        // Asks for at most one byte past the bound: with maxBytes 10 it wants 11, and receiving
        // all 11 ends the loop and fails the check below.
        const auto want = (std::streamsize) juce::jmin ((juce::int64) sizeof (buffer), maxBytes + 1 - got);
        in.read (buffer, want);
        // A short last block puts the stream in a failed state though its bytes are valid, so the
        // count decides, not the state.
        const auto n = in.gcount();
        if (n <= 0)
            break;
        out.write (buffer, (size_t) n);
        got += n;
    }
    out.flush();
    if (got > maxBytes)
    {
        error = what + " holds more than " + describeBound (maxBytes);
        bytes.reset();
        return false;
    }
    // Reaching the end sets eof and fail but not bad, so a normal end passes.
    if (in.bad())
    {
        error = what + " could not be read";
        bytes.reset();
        return false;
    }
    bytes.setSize ((size_t) got, false);
    return true;
}

juce::String BoundedRead::text (const juce::File& file, juce::int64 maxBytes, juce::String& error)
{
    juce::MemoryBlock bytes;
    // The readers here set error on failure but never clear it, so pass it in empty if it is to
    // tell a failure from an empty text.
    if (! regularFile (file, maxBytes, bytes, error))
        return {};
    return KitPaths::textFromBytes (bytes.getData(), bytes.getSize());
}

std::unique_ptr<BoundedRead::RegularFileStream> BoundedRead::RegularFileStream::open (const juce::File& file, juce::int64 maxBytes,
                                                                                     juce::String& error)
{
    juce::int64 size = 0;
    const int fd = openRegular (file, sane (maxBytes), size, error);
    if (fd < 0)
        return nullptr;
    // The stream now owns fd and closes it in its destructor.
    return std::unique_ptr<RegularFileStream> (new RegularFileStream (fd, size));
}

BoundedRead::RegularFileStream::~RegularFileStream()
{
    ::close (fd);
}

bool BoundedRead::RegularFileStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    // With length 100, asking for 150 moves to 100 and returns false. A negative position is
    // refused without moving.
    position = juce::jmin (newPosition, length);
    return position == newPosition;
}

int BoundedRead::RegularFileStream::read (void* destination, int maxBytesToRead)
{
    // setPosition keeps position within length, so the upper limit is never negative. At 90 of
    // 100, a request for 64 gives 10.
    const auto wanted = (juce::int64) juce::jlimit ((juce::int64) 0, length - position, (juce::int64) juce::jmax (0, maxBytesToRead));
    juce::int64 got = 0;
    while (got < wanted)
    {
        // pread takes its own offset, so position alone says where the next read starts.
        const auto n = ::pread (fd, static_cast<char*> (destination) + got, (size_t) (wanted - got), (off_t) (position + got));
        if (n < 0 && errno == EINTR)
            continue;
        // An error and an early end look the same to the caller: a short count.
        if (n <= 0)
            break;
        got += n;
    }
    position += got;
    return (int) got;
}

juce::String BoundedRead::reasonOnly (const juce::String& error, const juce::File& file)
{
    // Depends on the wording used in openRegular and readToEnd, so change them together. "<path>:
    // not found" gives "not found", "<path> is larger than 64 MB" gives "larger than 64 MB", and
    // "<path> grew beyond" falls to the last line.
    const auto path = file.getFullPathName();
    if (! error.startsWith (path))
        return error;
    auto rest = error.substring (path.length());
    if (rest.startsWith (": "))
        return rest.substring (2);
    if (rest.startsWith (" is "))
        return rest.substring (4);
    return rest.trimStart();
}
