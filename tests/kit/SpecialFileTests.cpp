// Kits, instruments, includes and SoundFonts that are not regular files: each reader refuses
// them at once with a message saying what the file is, and nothing waits on a FIFO's writer or
// reads a device for ever. The bounded reader's own errors and bounds are checked beside them.
#include "support/TestAudio.h"
#include "support/Watchdog.h"

#include "kit/BoundedRead.h"
#include "kit/formats/DrumkitImporter.h"
#include "kit/formats/HydrogenImporter.h"
#include "kit/formats/KitImporter.h"
#include "kit/formats/Sf2Importer.h"
#include "kit/formats/SfzImporter.h"

#include <fcntl.h>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using namespace std::chrono_literals;

    enum class Special { fifo, folder, linkToFifo, terminal };

    struct SpecialFiles : ::testing::Test
    {
        ~SpecialFiles() override
        {
            if (terminal >= 0)
                ::close (terminal);
        }

        /** Makes `at` the special file; false with `why` when this system cannot make it. */
        bool make (Special kind, const juce::File& at, juce::String& why)
        {
            at.getParentDirectory().createDirectory();
            const auto path = at.getFullPathName();
            switch (kind)
            {
                case Special::fifo:
                    return ::mkfifo (path.toRawUTF8(), 0600) == 0;
                case Special::folder:
                    return at.createDirectory().wasOk();
                case Special::linkToFifo:
                {
                    const auto target = at.getSiblingFile ("target.fifo");
                    return ::mkfifo (target.getFullPathName().toRawUTF8(), 0600) == 0
                        && ::symlink (target.getFullPathName().toRawUTF8(), path.toRawUTF8()) == 0;
                }
                case Special::terminal:
                {
                    // A terminal's master side: a character device that reports size 0 and
                    // whose read waits for input, reached through a link to this process's
                    // descriptor for it.
                    if (terminal < 0)
                        terminal = ::posix_openpt (O_RDWR | O_NOCTTY);
                    if (terminal < 0)
                    {
                        why = "no pseudo-terminals here";
                        return false;
                    }
                    const auto target = "/proc/self/fd/" + juce::String (terminal);
                    return ::symlink (target.toRawUTF8(), path.toRawUTF8()) == 0;
                }
            }
            return false;
        }

        TestAudio::ScratchFolder scratch;
        int terminal = -1;
    };

    /** What refusing each kind must say. */
    const char* kindText (Special kind)
    {
        switch (kind)
        {
            case Special::fifo:
            case Special::linkToFifo: return "is not a regular file (a FIFO)";
            case Special::folder:     return "is not a regular file (a folder)";
            case Special::terminal:   return "is not a regular file (a character device)";
        }
        return "";
    }
}

TEST_F (SpecialFiles, EveryKitReaderRefusesThemPromptly)
{
    // Each reader: where the special file goes (below the case's folder), and how the kit is
    // read, giving the text the refusal must appear in.
    struct Reader
    {
        const char* name;
        const char* specialPath;
        std::function<juce::String (const juce::File& folder, const juce::File& special)> read;
    };
    const auto failure = [] (const KitImporter& importer, const juce::File& kit)
    {
        BankDescription bank;
        EXPECT_FALSE (importer.read (kit, {}, bank));
        EXPECT_TRUE (bank.report.failed);
        return bank.report.failure;
    };
    const Reader readers[] = {
        { "kit", "kit.drumkit", [&] (auto&, auto& special) { return failure (drumkitImporter(), special); } },
        { "SFZ", "inst.sfz", [&] (auto&, auto& special) { return failure (sfzImporter(), special); } },
        { "Hydrogen kit", "h2/drumkit.xml", [&] (auto&, auto& special) { return failure (hydrogenImporter(), special); } },
        { "Hydrogen folder", "folder-kit/drumkit.xml", [&] (auto&, auto& special)
          { return failure (hydrogenImporter(), special.getParentDirectory()); } },
        { "Hydrogen archive", "kit.h2drumkit", [&] (const juce::File& folder, auto& special)
          {
              BankDescription bank;
              KitImporter::Options options;
              options.cacheFolder = folder.getChildFile ("cache");
              EXPECT_FALSE (hydrogenImporter().read (special, options, bank));
              return bank.report.failure;
          } },
        { "SoundFont", "font.sf2", [&] (auto&, auto& special) { return failure (sf2Importer(), special); } },
        { "SFZ include", "shared.sfzh", [&] (const juce::File& folder, auto&)
          {
              // The instrument itself loads; the include is refused in its report.
              TestAudio::writeWav (folder.getChildFile ("a.wav"), TestAudio::constant (1, 64, 0.5f));
              const auto main = folder.getChildFile ("main.sfz");
              main.replaceWithText ("#include \"shared.sfzh\"\n<region> sample=a.wav key=36\n");
              BankDescription bank;
              EXPECT_TRUE (sfzImporter().read (main, {}, bank)) << bank.report.failure;
              EXPECT_EQ (bank.pads.size(), 1u);
              return bank.report.refused.joinIntoString ("\n");
          } },
    };
    const struct { Special kind; const char* name; } kinds[] = {
        { Special::fifo, "fifo" }, { Special::folder, "folder" }, { Special::linkToFifo, "link" }, { Special::terminal, "terminal" },
    };

    for (const auto& kind : kinds)
    {
        for (const auto& reader : readers)
        {
            // A folder given as a Hydrogen kit is a kit folder (the folder row has its drumkit.xml a folder).
            if (kind.kind == Special::folder && juce::String (reader.name).startsWith ("Hydrogen") && juce::String (reader.name) != "Hydrogen folder")
                continue;
            const auto folder = scratch.file (juce::String (kind.name) + "/" + juce::String (reader.name).replaceCharacter (' ', '-'));
            const auto special = folder.getChildFile (reader.specialPath);
            juce::String why;
            if (! make (kind.kind, special, why))
            {
                ASSERT_TRUE (why.isNotEmpty()) << "cannot make the " << kind.name << " for " << reader.name;
                std::cout << "[ SKIPPED  ] " << kind.name << " as " << reader.name << ": " << why << std::endl;
                continue;
            }

            const auto started = juce::Time::getMillisecondCounterHiRes();
            juce::String message;
            {
                const Watchdog watchdog (10s, std::string ("reading a ") + kind.name + " as " + reader.name);
                message = reader.read (folder, special);
            }
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << kind.name << " as " << reader.name;
            EXPECT_TRUE (message.contains (special.getFullPathName() + " " + kindText (kind.kind)))
                << kind.name << " as " << reader.name << ": " << message;
        }
    }
}

TEST_F (SpecialFiles, TheReaderSaysWhatWentWrongAndKeepsToItsBound)
{
    const auto small = scratch.file ("small.txt");
    small.replaceWithText ("0123456789");
    const auto empty = scratch.file ("empty.txt");
    empty.create();
    const auto locked = scratch.file ("locked.txt");
    locked.replaceWithText ("secret");
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);

    const struct { const char* what; juce::File file; juce::int64 bound; const char* expectedText; const char* expectedError; } cases[] = {
        { "within the bound", small, 10, "0123456789", "" },
        { "empty", empty, 10, "", "" },
        { "one byte over", small, 9, nullptr, "small.txt is larger than 9 bytes" },
        { "missing", scratch.file ("none.txt"), 10, nullptr, "none.txt: not found" },
        { "below a file", scratch.file ("small.txt/inner"), 10, nullptr, "inner: the path goes through something that is not a folder" },
        { "no permission", locked, 10, nullptr, "locked.txt: permission denied" },
        { "no name", juce::File(), 10, nullptr, "no file was named" },
    };
    for (const auto& c : cases)
    {
        if (juce::String (c.what) == "no permission" && ::geteuid() == 0)
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": running as root, which reads any file" << std::endl;
            continue;
        }
        juce::MemoryBlock bytes;
        juce::String error;
        const bool ok = BoundedRead::regularFile (c.file, c.bound, bytes, error);
        EXPECT_EQ (ok, c.expectedText != nullptr) << c.what << ": " << error;
        if (c.expectedText != nullptr)
            EXPECT_EQ (bytes.toString(), juce::String (c.expectedText)) << c.what;
        else
            EXPECT_TRUE (error.endsWith (c.expectedError)) << c.what << ": " << error;
    }

    // The seeking stream of a SoundFont: reads stop at the size the file had when opened.
    juce::String error;
    auto stream = BoundedRead::RegularFileStream::open (small, 100, error);
    ASSERT_NE (stream, nullptr) << error;
    char buffer[32] = {};
    EXPECT_TRUE (stream->setPosition (6));
    EXPECT_EQ (stream->read (buffer, 32), 4);
    EXPECT_EQ (juce::String (buffer, 4), "6789");
    EXPECT_FALSE (stream->setPosition (11));
    EXPECT_EQ (BoundedRead::RegularFileStream::open (small, 9, error), nullptr);
    EXPECT_TRUE (error.endsWith ("is larger than 9 bytes")) << error;
}

TEST_F (SpecialFiles, APipeHandedOverIsReadOnceAndBounded)
{
    // As a shell passes --batch <(...): the pipe's descriptor named by path. The writer has
    // finished (what fits in a pipe's buffer), so the read ends; the test is bounded anyway.
    const struct { const char* what; std::string written; juce::int64 bound; bool ok; } cases[] = {
        { "a list", "a.mid\nb.mid\n", 1024, true },
        { "empty", "", 1024, true },
        { "exactly the bound", std::string (4096, 'y'), 4096, true },
        { "more than the bound", std::string (5000, 'x'), 4096, false },
    };
    for (const auto& c : cases)
    {
        int ends[2];
        ASSERT_EQ (::pipe (ends), 0);
        ASSERT_EQ (::write (ends[1], c.written.data(), c.written.size()), (ssize_t) c.written.size());
        ::close (ends[1]);

        juce::MemoryBlock bytes;
        juce::String error;
        bool ok = false;
        {
            const Watchdog watchdog (10s, std::string ("reading a pipe: ") + c.what);
            ok = BoundedRead::fileOrPipe (juce::File ("/proc/self/fd/" + juce::String (ends[0])), c.bound, bytes, error);
        }
        ::close (ends[0]);
        EXPECT_EQ (ok, c.ok) << c.what << ": " << error;
        if (c.ok)
            EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), c.written) << c.what;
        else
            EXPECT_TRUE (error.contains ("holds more than 4096 bytes")) << c.what << ": " << error;
    }

    // Standard input, read as a stream: the same bound.
    for (const auto& c : cases)
    {
        std::istringstream in (c.written);
        juce::MemoryBlock bytes;
        juce::String error;
        EXPECT_EQ (BoundedRead::stream (in, c.bound, "standard input", bytes, error), c.ok) << c.what << ": " << error;
        if (c.ok)
            EXPECT_EQ (std::string (static_cast<const char*> (bytes.getData()), bytes.getSize()), c.written) << c.what;
        else
            EXPECT_EQ (error, "standard input holds more than 4096 bytes") << c.what;
    }

    // A FIFO in a folder is not handed over: refused without waiting for a writer.
    const auto fifo = scratch.file ("list.fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    juce::MemoryBlock bytes;
    juce::String error;
    {
        const Watchdog watchdog (10s, "reading a FIFO as a list");
        EXPECT_FALSE (BoundedRead::fileOrPipe (fifo, 1024, bytes, error));
    }
    EXPECT_TRUE (error.contains ("is not a regular file (a FIFO)")) << error;
}
