#include "kit/SafeFileWriter.h"
#include "kit/SiblingTemporary.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr int maxLinkHops = 40;   // the kernel's own bound on a chain of links

    /** The path a symlink names, made absolute from the link's folder. */
    bool readLink (const juce::File& link, juce::File& named)
    {
        char buffer[PATH_MAX];
        const auto n = ::readlink (link.getFullPathName().toRawUTF8(), buffer, sizeof (buffer) - 1);
        if (n < 0)
            return false;
        buffer[n] = 0;
        const auto text = juce::String::fromUTF8 (buffer, (int) n);
        named = juce::File::isAbsolutePath (text) ? juce::File (text) : link.getParentDirectory().getChildFile (text);
        return true;
    }

    void syncFolder (const juce::File& folder)
    {
        // Makes the rename itself durable. Some file systems refuse to sync a folder (EINVAL);
        // the rename has happened all the same, so there is nothing to report.
        const int dir = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0)
        {
            ::fsync (dir);
            ::close (dir);
        }
    }
}

juce::String SafeFile::describeErrno (int code)
{
    juce::String text (std::strerror (code));
    return text.substring (0, 1).toLowerCase() + text.substring (1);
}

bool SafeFile::identify (const juce::File& file, Identity& identity)
{
    struct stat st {};
    if (::stat (file.getFullPathName().toRawUTF8(), &st) != 0)
        return false;
    identity = { st.st_dev, st.st_ino };
    return true;
}

SafeFile::Verdict SafeFile::check (const juce::File& target, const Options& options, juce::File& resolved, juce::String& reason)
{
    resolved = target;
    struct stat st {};
    for (int hop = 0;; ++hop)
    {
        if (::lstat (resolved.getFullPathName().toRawUTF8(), &st) != 0)
        {
            if (errno == ENOENT)
                return Verdict::writable;   // a new file (perhaps where a dangling link points)
            reason = describeErrno (errno);
            return Verdict::refused;
        }
        if (! S_ISLNK (st.st_mode))
            break;
        juce::File named;
        if (hop >= maxLinkHops || ! readLink (resolved, named))
        {
            reason = "a link that leads nowhere";
            return Verdict::refused;
        }
        resolved = named;
    }

    if (S_ISDIR (st.st_mode))
    {
        reason = "it is a folder";
        return Verdict::refused;
    }
    if (! S_ISREG (st.st_mode))
    {
        reason = "it is not a regular file (a device, FIFO or socket)";
        return Verdict::refused;
    }
    for (const auto& input : options.inputs)
    {
        if (input == Identity { st.st_dev, st.st_ino })
        {
            reason = "it is one of the files being read";
            return Verdict::refused;
        }
    }
    // A file whose owner has no write permission is read-only to everyone, root included:
    // access() lets root write anything, but a user who took the write bit away (or ran the
    // program as root) meant the file to stay as it is. Past that, the permission the process
    // actually has decides (another user's file, a group without write).
    const bool ownerCannotWrite = (st.st_mode & S_IWUSR) == 0;
    if (ownerCannotWrite || (::access (resolved.getFullPathName().toRawUTF8(), W_OK) != 0 && errno == EACCES))
    {
        reason = "it is read-only";
        return Verdict::readOnly;
    }
    return Verdict::writable;
}

SafeFile::Writer::Writer (const juce::File& target, const Options& options)
    : requested (target)
{
    juce::String reason;
    const auto verdict = check (target, options, resolved, reason);
    if (verdict == Verdict::refused || (verdict == Verdict::readOnly && ! options.overwriteReadOnly))
    {
        fail (reason + (verdict == Verdict::readOnly ? " (not overwritten)" : ""));
        return;
    }

    struct stat st {};
    if (::stat (resolved.getFullPathName().toRawUTF8(), &st) == 0)
    {
        keptMode = st.st_mode & 07777;
        keepMode = true;
    }

    if (! SiblingTemporary::makeFolder (resolved.getParentDirectory(), reason))
    {
        fail (reason);
        return;
    }

    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = SiblingTemporary::nameFor (resolved);
        fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        const int code = errno;
        temporary = juce::File();
        fail (describeErrno (code));
    }
}

SafeFile::Writer::~Writer()
{
    discard();
}

void SafeFile::Writer::discard()
{
    if (fd >= 0)
    {
        ::close (fd);
        fd = -1;
    }
    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
    temporary = juce::File();
}

bool SafeFile::Writer::fail (const juce::String& why)
{
    // Every message starts the same way, so that a caller (or a script reading stderr) can
    // tell a write that failed, and names the path once.
    if (problem.isEmpty())
        problem = "cannot write " + requested.getFullPathName() + ": " + why;
    discard();
    return false;
}

bool SafeFile::Writer::writeWhole (const void* data, size_t size, juce::int64 offset)
{
    // offset < 0: at the end, as write(2); otherwise in place, as pwrite(2). Short writes go on
    // where they stopped; none of them is taken for the whole.
    auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto n = offset < 0 ? ::write (fd, bytes, size) : ::pwrite (fd, bytes, size, (off_t) offset);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return fail (describeErrno (errno));
        }
        if (n == 0)
            return fail ("no space left on device");
        bytes += n;
        size -= (size_t) n;
        if (offset < 0)
            length += n;
        else
            offset += n;
    }
    return true;
}

bool SafeFile::Writer::write (const void* data, size_t size)
{
    return fd >= 0 && writeWhole (data, size, -1);
}

bool SafeFile::Writer::writeAt (juce::int64 offset, const void* data, size_t size)
{
    if (fd < 0)
        return false;
    if (offset < 0 || offset + (juce::int64) size > length)
        return fail ("a write past the end of what was written");
    return writeWhole (data, size, offset);
}

bool SafeFile::Writer::commit()
{
    if (fd < 0 || committed)
        return fail (problem.isNotEmpty() ? problem : juce::String ("not open"));

    if (keepMode && ::fchmod (fd, keptMode) != 0)
        return fail (describeErrno (errno));

    // Space some file systems only claim at sync time (delayed allocation, network and
    // compressing file systems) fails here rather than at write.
    if (::fsync (fd) != 0)
        return fail (describeErrno (errno));

    struct stat st {};
    if (::fstat (fd, &st) != 0)
        return fail (describeErrno (errno));
    if ((juce::int64) st.st_size != length)
        return fail ("the file came out " + juce::String ((juce::int64) st.st_size) + " bytes long instead of "
                     + juce::String (length));

    const int closed = ::close (fd);
    fd = -1;
    if (closed != 0)
        return fail (describeErrno (errno));

    juce::String reason;
    if (! SiblingTemporary::moveInto (temporary, resolved, reason))
        return fail (reason);

    committed = true;
    temporary = juce::File();
    syncFolder (resolved.getParentDirectory());
    return true;
}

bool SafeFile::writeBytes (const juce::File& target, const void* data, size_t size, juce::String& error, const Options& options)
{
    Writer writer (target, options);
    if (writer.isOpen() && writer.write (data, size) && writer.commit())
        return true;
    error = writer.error();
    return false;
}

bool SafeFile::writeText (const juce::File& target, const juce::String& text, juce::String& error, const Options& options)
{
    const auto* utf8 = text.toRawUTF8();
    return writeBytes (target, utf8, std::strlen (utf8), error, options);
}

bool SafeFile::copyFile (const juce::File& source, const juce::File& target, juce::String& error, Options options)
{
    const int in = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
    {
        error = "cannot read " + source.getFullPathName() + ": " + describeErrno (errno);
        return false;
    }
    struct stat st {};
    if (::fstat (in, &st) != 0 || ! S_ISREG (st.st_mode))
    {
        ::close (in);
        error = "cannot read " + source.getFullPathName() + ": not a regular file";
        return false;
    }
    options.inputs.push_back ({ st.st_dev, st.st_ino });

    Writer writer (target, options);
    std::vector<char> buffer (1 << 20);
    bool ok = writer.isOpen();
    juce::int64 copied = 0;
    while (ok)
    {
        const auto n = ::read (in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            error = "cannot read " + source.getFullPathName() + ": " + describeErrno (errno);
            ::close (in);
            return false;
        }
        if (n == 0)
            break;
        copied += n;
        ok = writer.write (buffer.data(), (size_t) n);
    }
    ::close (in);
    if (ok && copied != (juce::int64) st.st_size)
    {
        error = "cannot read " + source.getFullPathName() + ": it changed while it was copied";
        return false;
    }
    if (ok && writer.commit())
        return true;
    error = writer.error();
    return false;
}
