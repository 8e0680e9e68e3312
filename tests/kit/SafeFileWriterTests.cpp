/*
 * Writes and copies through SafeFile onto targets built to go wrong, and judges the outcome by
 * comparing a snapshot of the scratch folder taken before the call with one taken after it. In the
 * main test a stage function builds the target and returns a Staged; the loop then takes the first
 * snapshot, writes, takes the second and runs the case's own checks. Staging has to be finished
 * before the first snapshot, or its files would count as changes. Disk-full cases run under a file
 * size limit held only around the call. The device node test starts its own binary again inside a
 * namespace and reads the result from the child's output.
 */
#include "support/FileFixtures.h"
#include "support/BoundedChild.h"
#include "support/TestAudio.h"

#include "kit/SafeFileWriter.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
    // Both sizes are well above the 4096-byte limit of the disk-full cases, so those writes fail
    // partway. As the sizes are equal, old and new contents differ only by the seed given to
    // FileFixtures::bytes.
    constexpr size_t oldSize = 10219;   // a kit file of twelve pads
    constexpr size_t newSize = 10219;

    // Filled by position, as in { file, {}, 4096 }, so the order of the fields matters to the
    // table below.
    struct Staged
    {
        juce::File target;
        SafeFile::Options options;
        rlim_t sizeLimit = 0;      // 0: no limit
    };

    // One row of the table, also filled by position.
    struct HostileCase
    {
        const char* name;
        // Runs in an empty scratch folder before the first snapshot, so whatever it makes is part
        // of the state a refused write must preserve.
        std::function<Staged (const juce::File& folder)> stage;
        bool written;              // the write succeeds
        const char* errorWords;    // what the failure says
        // Extra checks once the common ones are done; nullptr when there are none.
        std::function<void (const juce::File& folder, const Staged&)> after;
    };

    // The name may include subfolders, which are made first. The mode is set last: chmod ignores
    // the umask, and a file made read-only earlier could refuse its own contents.
    juce::File userFile (const juce::File& folder, const juce::String& name, int seed, int mode = 0644)
    {
        const auto f = folder.getChildFile (name);
        f.getParentDirectory().createDirectory();
        const auto old = FileFixtures::bytes (oldSize, seed);
        f.replaceWithData (old.getData(), old.getSize());
        ::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode);
        return f;
    }

    SafeFile::Identity identityOf (const juce::File& f)
    {
        // EXPECT rather than ASSERT, because ASSERT macros can only return from a void function.
        // On failure the test is marked failed and the default identity is returned.
        SafeFile::Identity id;
        EXPECT_TRUE (SafeFile::identify (f, id)) << f.getFullPathName();
        return id;
    }

    // Compares length and contents in one go, and is false for a file that cannot be read. Seed 99
    // must match the one the loop writes with, and no staged file may use it.
    bool holdsNewBytes (const juce::File& f)
    {
        juce::MemoryBlock there;
        return f.loadFileAsData (there) && there == FileFixtures::bytes (newSize, 99);
    }

    // Follows links, so a link reports the mode of what it names. The mask drops the file type and
    // keeps the permission and special bits: 0100444 becomes 0444. If stat fails, the zeroed
    // struct gives 0.
    mode_t modeOf (const juce::File& f)
    {
        struct stat st {};
        ::stat (f.getFullPathName().toRawUTF8(), &st);
        return st.st_mode & 07777;
    }

    bool isLink (const juce::File& f)
    {
        // lstat looks at the link itself; stat would follow it and never report one.
        struct stat st {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
    }
}

// Every way a target can be hostile. A refused or failed write leaves every file in the
// folder as it was (byte for byte, mode, links) with no temporary left beside it and says why;
// a write that goes ahead leaves the new bytes complete and changes nothing else.
TEST (SafeFileWriter, HostileTargetsEndWithTheOldFileOrTheWholeNewOne)
{
    // Names and seeds may repeat between rows, since each row gets its own folder. The long names
    // are 242 + 8 = 250 bytes, five short of the usual 255-byte limit for a file name, so a
    // temporary named by adding more than five bytes to the target's name could not be created.
    const HostileCase cases[] = {
        { "full disk while writing over a kit",
          [] (const juce::File& d) { return Staged { userFile (d, "kit.drumkit", 1), {}, 4096 }; },
          false, "file too large", nullptr },
        { "read-only file",
          [] (const juce::File& d) { return Staged { userFile (d, "kit.drumkit", 2, 0444), {} }; },
          false, "is read-only", nullptr },
        { "read-only file for its owner, group and others may write",
          [] (const juce::File& d) { return Staged { userFile (d, "kit.drumkit", 3, 0466), {} }; },
          false, "is read-only", nullptr },
        { "read-only file the user chose to overwrite",
          [] (const juce::File& d) { Staged s { userFile (d, "kit.drumkit", 4, 0444), {} }; s.options.overwriteReadOnly = true; return s; },
          true, "", [] (const juce::File&, const Staged& s) { EXPECT_EQ (modeOf (s.target), 0444u); } },
        { "mode kept",
          [] (const juce::File& d) { return Staged { userFile (d, "kit.drumkit", 5, 0640), {} }; },
          true, "", [] (const juce::File&, const Staged& s) { EXPECT_EQ (modeOf (s.target), 0640u); } },
        { "symlink to the kit",
          [] (const juce::File& d)
          {
              const auto real = userFile (d, "real.drumkit", 6);
              const auto link = d.getChildFile ("kit.drumkit");
              // The link is the argument; the file the call is made on is what it will point to.
              real.createSymbolicLink (link, true);
              return Staged { link, {} };
          },
          true, "",
          [] (const juce::File& d, const Staged& s)
          {
              EXPECT_TRUE (isLink (s.target));   // the link stays a link...
              EXPECT_TRUE (holdsNewBytes (d.getChildFile ("real.drumkit")));   // ...and what it names is replaced
          } },
        { "dangling symlink",
          [] (const juce::File& d)
          {
              const auto link = d.getChildFile ("kit.drumkit");
              // Neither the file nor its folder "elsewhere" exists, so the write has to follow the
              // link and make the folder as well.
              d.getChildFile ("elsewhere/missing.drumkit").createSymbolicLink (link, true);
              return Staged { link, {} };
          },
          true, "",
          [] (const juce::File& d, const Staged& s)
          {
              EXPECT_TRUE (isLink (s.target));
              EXPECT_TRUE (holdsNewBytes (d.getChildFile ("elsewhere/missing.drumkit")));
          } },
        { "symlink loop",
          [] (const juce::File& d)
          {
              // Makes a point to b, and the next line makes b point to a. A link may name
              // something that does not exist yet, so the first one can be made alone.
              d.getChildFile ("b").createSymbolicLink (d.getChildFile ("a"), true);
              d.getChildFile ("a").createSymbolicLink (d.getChildFile ("b"), true);
              return Staged { d.getChildFile ("a"), {} };
          },
          false, "", nullptr },
        { "FIFO",
          [] (const juce::File& d)
          {
              // Opening a FIFO for writing normally waits for a reader, and none comes here, so
              // the refusal has to happen before such an open or the test would hang.
              const auto fifo = d.getChildFile ("kit.drumkit");
              EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
              return Staged { fifo, {} };
          },
          false, "not a regular file", nullptr },
        { "socket",
          [] (const juce::File& d)
          {
              const auto path = d.getChildFile ("kit.drumkit");
              sockaddr_un address {};
              address.sun_family = AF_UNIX;
              // The zeroed struct and the byte held back keep the path terminated. The full
              // scratch path has to fit into sun_path for the socket to appear at the target.
              std::strncpy (address.sun_path, path.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
              const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
              EXPECT_EQ (::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);
              ::close (fd);   // the socket file stays behind
              return Staged { path, {} };
          },
          false, "not a regular file", nullptr },
        { "folder",
          [] (const juce::File& d)
          {
              const auto folder = d.getChildFile ("kit.drumkit");
              folder.createDirectory();
              // Gives the folder contents, so the snapshots show whether anything inside it was
              // touched.
              userFile (folder, "inside.wav", 7);
              return Staged { folder, {} };
          },
          false, "is a folder", nullptr },
        { "an input, by another path (a hard link)",
          [] (const juce::File& d)
          {
              const auto input = userFile (d, "snare.wav", 8);
              const auto other = d.getChildFile ("samples/snare.wav");
              // link() does not create missing folders, so this one must exist first.
              other.getParentDirectory().createDirectory();
              EXPECT_EQ (::link (input.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
              Staged s { other, {} };
              // The identity is taken through one name while the target is the other. The paths
              // differ, so only comparing the files themselves can find the match.
              s.options.inputs.push_back (identityOf (input));
              return s;
          },
          false, "one of the files being read", nullptr },
        { "an input, through a symlinked folder",
          [] (const juce::File& d)
          {
              const auto input = userFile (d.getChildFile ("kit/samples"), "snare.wav", 9);
              // The input is kit/samples/snare.wav and the target alias/samples/snare.wav: one
              // file, and neither path ends in a link, only a folder on the way is one.
              d.getChildFile ("kit").createSymbolicLink (d.getChildFile ("alias"), true);
              Staged s { d.getChildFile ("alias/samples/snare.wav"), {} };
              s.options.inputs.push_back (identityOf (input));
              return s;
          },
          false, "one of the files being read", nullptr },
        { "a name of 250 bytes",
          [] (const juce::File& d) { return Staged { d.getChildFile (juce::String::repeatedString ("k", 242) + ".drumkit"), {} }; },
          true, "", nullptr },
        { "a name of 250 bytes on a full disk",
          [] (const juce::File& d) { return Staged { userFile (d, juce::String::repeatedString ("k", 242) + ".drumkit", 10), {}, 4096 }; },
          false, "file too large", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestAudio::ScratchFolder scratch;
        scratch.root.createDirectory();
        const auto folder = scratch.root;
        auto staged = c.stage (folder);
        // Taken after staging, so it already holds the links, FIFOs and folders the case made.
        const auto before = FileFixtures::snapshot (folder);
        const auto newBytes = FileFixtures::bytes (newSize, 99);

        juce::String error;
        bool ok = false;
        {
            // The limit is optional, hence the pointer. It goes out of scope with this block,
            // before the second snapshot and the checks.
            std::unique_ptr<FileFixtures::FileSizeLimit> limit;
            if (staged.sizeLimit > 0)
            {
                limit = std::make_unique<FileFixtures::FileSizeLimit> (staged.sizeLimit);
                // Without a working limit the write would simply succeed and the case would prove
                // nothing. A failed ASSERT ends the whole test, so later cases do not run either.
                ASSERT_TRUE (limit->isActive());
            }
            ok = SafeFile::writeBytes (staged.target, newBytes.getData(), newBytes.getSize(), error, staged.options);
        }
        const auto after = FileFixtures::snapshot (folder);

        EXPECT_EQ (ok, c.written) << error;
        if (! c.written)
        {
            // A leftover temporary would show up here as an added entry, and a half-written target
            // as a changed one.
            EXPECT_EQ (FileFixtures::differences (before, after), "");
            // The message must name the path the caller gave, even where that path is a link.
            EXPECT_TRUE (error.contains (staged.target.getFullPathName())) << error;   // which file...
            EXPECT_TRUE (error.contains (c.errorWords)) << error;                      // ...and why
        }
        else
        {
            EXPECT_EQ (error, "");
            juce::File resolved;
            juce::String reason;
            // Used only to learn which file the target leads to through links. The verdict is
            // ignored on purpose: a 0444 file that was overwritten by choice is still read-only
            // afterwards.
            SafeFile::check (staged.target, {}, resolved, reason);
            EXPECT_TRUE (holdsNewBytes (resolved)) << resolved.getFullPathName();
            // Nothing but the written file changed or appeared: no temporary left beside it.
            auto expected = before;
            // Starting from the old state, takes over the new entries of the written file and of
            // the folders above it. For the dangling link these are "elsewhere" and
            // "elsewhere/missing.drumkit"; a temporary beside them matches neither test, so it
            // stays a difference.
            for (const auto& [path, entry] : after)
                if (folder.getChildFile (path) == resolved || resolved.isAChildOf (folder.getChildFile (path)))
                    expected[path] = entry;   // the file, and the folders made to hold it
            // Making or renaming a file changes its folder's times, so surviving folders take
            // their new entry. One that vanished is left in expected and is reported.
            for (const auto& [path, entry] : before)
                if (entry.kind == "folder" && after.count (path) > 0)
                    expected[path] = after.at (path);   // a folder's times are not what the user keeps
            EXPECT_EQ (FileFixtures::differences (expected, after), "");
        }
        // Calling an empty std::function would throw.
        if (c.after != nullptr)
            c.after (folder, staged);
    }
}

// Root writes anything access() is asked about; a file whose owner took the write bit away
// still counts as read-only, for root as for anyone, and SafeFile::check says so up front
// (the window asks before overwriting one).
TEST (SafeFileWriter, NoWriteBitForTheOwnerIsReadOnlyEvenForRoot)
{
    TestAudio::ScratchFolder scratch;
    scratch.root.createDirectory();
    // In 0466 only the owner lacks the write bit, so a check that accepted any write bit would get
    // this row wrong.
    const struct { int mode; SafeFile::Verdict verdict; } cases[] = {
        { 0644, SafeFile::Verdict::writable }, { 0600, SafeFile::Verdict::writable },
        { 0444, SafeFile::Verdict::readOnly }, { 0000, SafeFile::Verdict::readOnly },
        { 0466, SafeFile::Verdict::readOnly },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (FileFixtures::octal ((mode_t) c.mode).toStdString());
        // The mode doubles as seed and, in decimal, as part of the name: 0644 gives
        // kit420.drumkit. Each row so has its own file in the shared folder.
        const auto f = userFile (scratch.root, "kit" + juce::String (c.mode) + ".drumkit", c.mode, c.mode);
        juce::File resolved;
        juce::String reason;
        EXPECT_EQ (SafeFile::check (f, {}, resolved, reason), c.verdict) << reason;
        if (c.verdict == SafeFile::Verdict::readOnly)
        {
            EXPECT_TRUE (reason.contains ("read-only")) << reason;
        }
    }
    // Puts into the log which situation was tested. For an ordinary owner access() already refuses
    // these files; only a run as root shows that the owner's bit is looked at separately.
    std::cout << "[ as user  ] " << (::geteuid() == 0 ? "root: access() alone would call every file writable" : "not root") << std::endl;
}

// A copy onto its own source (the same file by another name) is refused before anything is
// truncated; a copy cut short by a full disk is reported and leaves the old copy.
TEST (SafeFileWriter, CopiesNeverEatTheirSourceOrLeaveACutCopy)
{
    TestAudio::ScratchFolder scratch;
    scratch.root.createDirectory();
    const auto source = userFile (scratch.root, "snare.wav", 20);
    const auto hardLink = scratch.file ("same.wav");
    ASSERT_EQ (::link (source.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    // Made with another seed than the source, so a copy that replaced it, even in part, would show
    // in the snapshot.
    const auto earlierCopy = userFile (scratch.root, "copy.wav", 21);

    const struct { const char* name; juce::File target; rlim_t limit; const char* words; } cases[] = {
        { "onto itself", source, 0, "one of the files being read" },
        { "onto a hard link of itself", hardLink, 0, "one of the files being read" },
        { "onto an earlier copy, the disk full", earlierCopy, 4096, "file too large" },
    };
    // The rows share one folder. Each must leave it unchanged, so the next starts from the same
    // state.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = FileFixtures::snapshot (scratch.root);
        juce::String error;
        // Starts as true, the opposite of what is expected, so only the result of copyFile can
        // satisfy the check.
        bool ok = true;
        {
            std::unique_ptr<FileFixtures::FileSizeLimit> limit;
            if (c.limit > 0)
                limit = std::make_unique<FileFixtures::FileSizeLimit> (c.limit);
            // No list of inputs is passed; copyFile has to count its source as a file being read
            // by itself.
            ok = SafeFile::copyFile (source, c.target, error);
        }
        EXPECT_FALSE (ok);
        EXPECT_TRUE (error.contains (c.words)) << error;
        EXPECT_EQ (FileFixtures::differences (before, FileFixtures::snapshot (scratch.root)), "");
    }

    juce::String error;
    // The ordinary case, into a folder that does not exist yet, shows that the refusals above are
    // not simply copyFile failing every time.
    ASSERT_TRUE (SafeFile::copyFile (source, scratch.file ("fresh/snare.wav"), error)) << error;
    EXPECT_TRUE (scratch.file ("fresh/snare.wav").hasIdenticalContentTo (source));
}

// A device node is refused without being opened. The node is made only inside a user and mount
// namespace of the test's own (unshare -rm: the test binary runs itself there), never by the
// machine's root; where even that may not make one (kernels refuse device nodes to user
// namespaces) the case is skipped with the reason. A socket, the other kind of special file
// a folder can hold, is refused alike.
TEST (SafeFileWriter, DeviceNodesAreRefused)
{
    // Tells the two runs apart: unset in the outer run, which only starts the child and judges it,
    // and set in the child, which makes the node.
    const bool inNamespace = std::getenv ("KESTRELBOX_IN_USER_NAMESPACE") != nullptr;
    if (! inNamespace)
    {
        const juce::File unshare ("/usr/bin/unshare");
        if (! unshare.existsAsFile())
            GTEST_SKIP() << "unshare is not installed, so no namespace of its own to make a device node in";
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        // The variable stops the child from starting a further child, and the filter limits it to
        // this test. The name in the filter must follow any renaming of the test, as must the one
        // looked for in the output below.
        const auto run = BoundedChild::run ({ unshare.getFullPathName(), "-rm", "env", "KESTRELBOX_IN_USER_NAMESPACE=1", self,
                                              "--gtest_filter=SafeFileWriter.DeviceNodesAreRefused" }, 30.0);
        const auto& output = run.output;
        ASSERT_FALSE (run.timedOut) << output;
        // A message from unshare itself means the namespace could not be made, which is a reason
        // to skip. Any other non-zero exit is a real failure.
        if (run.exitCode != 0 && output.contains ("unshare:"))
            GTEST_SKIP() << "no user namespace here: " << output.trim();
        ASSERT_EQ (run.exitCode, 0) << output;
        // A skipped test still exits with 0, so the skip has to be read from the output. The
        // reason is the text between "Skipped" and the next line starting with a bracket, and is
        // passed on as this run's own.
        if (output.contains ("[  SKIPPED ]"))
            GTEST_SKIP() << output.fromFirstOccurrenceOf ("Skipped", false, false).upToFirstOccurrenceOf ("\n[", false, false).trim();
        // Exit code 0 alone is not enough, as a filter that matches no test can give it too.
        EXPECT_TRUE (output.contains ("[       OK ] SafeFileWriter.DeviceNodesAreRefused")) << output;
        return;
    }

    TestAudio::ScratchFolder scratch;
    scratch.root.createDirectory();
    const auto node = scratch.file ("kit.drumkit");
    // The kernel's "null" character device: should the refusal ever fail, writing it is harmless.
    if (::mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3)) != 0)
        GTEST_SKIP() << "a user namespace may not make a device node (" << SafeFile::describeErrno (errno) << ")";

    const auto before = FileFixtures::snapshot (scratch.root);
    juce::String error;
    EXPECT_FALSE (SafeFile::writeText (node, "new kit", error));
    EXPECT_TRUE (error.contains ("not a regular file")) << error;
    EXPECT_EQ (FileFixtures::differences (before, FileFixtures::snapshot (scratch.root)), "");
}
