#include "support/SessionLoads.h"
#include "support/FileFixtures.h"
#include "support/BoundedChild.h"
#include "support/Sf2Writer.h"
#include "support/ProcessorBlock.h"

#include "kit/KitCollector.h"

#include <functional>
#include <sys/stat.h>

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

namespace
{
    /** Two kits a user keeps, in folders of their own, each with a kick and a snare of about
        10 KB: A's kick and B's kick are the same bytes, their snares are not. K holds two pads
        whose samples are both called snare.wav, from different folders. */
    struct UserKits
    {
        explicit UserKits (const TestAudio::ScratchFolder& s) : scratch (s)
        {
            wav ("A/samples/kick.wav", 0.5f);
            wav ("A/samples/snare.wav", 0.25f);
            kit ("A/A.drumkit", "A", "samples/kick.wav", "samples/snare.wav");
            wav ("B/kick.wav", 0.5f);
            wav ("B/snare.wav", 0.75f);
            kit ("B/B.drumkit", "B", "kick.wav", "snare.wav");
            wav ("K/samples/snare.wav", 0.125f);
            wav ("K/other/snare.wav", 0.375f);
            kit ("K/K.drumkit", "K", "samples/snare.wav", "other/snare.wav");
        }

        juce::File wav (const juce::String& path, float level) { return sample (scratch, path, level); }

        /** A sample of about 10 KB, all at `level`. */
        static juce::File sample (const TestAudio::ScratchFolder& scratch, const juce::String& path, float level)
        {
            auto f = scratch.file (path);
            f.getParentDirectory().createDirectory();
            return TestAudio::writeWav (f, TestAudio::constant (1, 2544, level), 44100.0, 32);   // 10,220 bytes
        }

        void kit (const juce::String& path, const juce::String& name, const juce::String& pad0, const juce::String& pad1)
        {
            scratch.file (path).replaceWithText ("<KestrelboxKit version=\"1.0\" kitName=\"" + name + "\" numPads=\"12\">"
                                                 "<Pad index=\"0\" samplePath=\"" + pad0 + "\"/>"
                                                 "<Pad index=\"1\" samplePath=\"" + pad1 + "\"/></KestrelboxKit>");
        }

        const TestAudio::ScratchFolder& scratch;
    };

    int runRenderer (juce::StringArray arguments, juce::String& output)
    {
        arguments.insert (0, KESTRELBOX_RENDER_BINARY);
        const auto run = BoundedChild::run (arguments, 60.0);
        output = run.output;
        return run.timedOut ? -2 : run.exitCode;
    }

    /** The first pad's and second pad's first sample value as a kit plays them. */
    std::pair<float, float> firstValues (const juce::File& kitFile)
    {
        KestrelboxProcessor p;
        const auto report = SessionLoads::loadKit (p.session(), kitFile);
        EXPECT_FALSE (report.failed) << report.failure;
        EXPECT_TRUE (report.missing.isEmpty()) << report.missing.joinIntoString (", ");
        const auto& a = p.pads[0].getDisplayBuffer();
        const auto& b = p.pads[1].getDisplayBuffer();
        return { a.getNumSamples() > 0 ? a.getSample (0, 0) : -1.0f, b.getNumSamples() > 0 ? b.getSample (0, 0) : -1.0f };
    }

    bool isLink (const juce::File& f)
    {
        struct stat st {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK (st.st_mode);
    }

    struct Collection
    {
        const char* name;
        std::function<void (const TestAudio::ScratchFolder&)> stage;   // beyond the user's kits
        const char* kit;             // the kit collected...
        const char* into;            // ...into this folder
        rlim_t sizeLimit;            // 0: the disk has room
        int exitCode;
        const char* says;
        juce::StringArray mayChange; // the user's files the collection may write: its own kit file
        juce::StringArray added;     // what appears
        std::function<void (const TestAudio::ScratchFolder&)> check;
    };
}

// "Save kit with samples" from the command line into every kind of folder. The user's files
// come out byte-identical (all of them, hashed before and after), bar the kit file that the
// collection writes; what appears is exactly what was collected; the exit status says whether
// all of it was.
TEST (KitCollector, CollectionsNeverDestroyTheUsersFiles)
{
    const Collection cases[] = {
        { "B into A's folder: A keeps its snare, B's gets a name of its own, the same kick is reused",
          nullptr, "B/B.drumkit", "A", 0, 0, "collected 2 pads, 2 samples",
          {}, { "A/B.drumkit", "A/samples/snare-2.wav" },
          [] (const TestAudio::ScratchFolder& s)
          {
              EXPECT_EQ (firstValues (s.file ("A/B.drumkit")), std::make_pair (0.5f, 0.75f));
              EXPECT_EQ (firstValues (s.file ("A/A.drumkit")), std::make_pair (0.5f, 0.25f));
          } },
        { "a kit into its own folder: two snare.wav from different folders",
          nullptr, "K/K.drumkit", "K", 0, 0, "collected 2 pads, 2 samples",
          { "K/K.drumkit" }, { "K/samples/snare-2.wav" },
          [] (const TestAudio::ScratchFolder& s)
          {
              EXPECT_EQ (firstValues (s.file ("K/K.drumkit")), std::make_pair (0.125f, 0.375f));
          } },
        { "a kit into a symlink to its own folder",
          [] (const TestAudio::ScratchFolder& s) { s.file ("K").createSymbolicLink (s.file ("link"), true); },
          "K/K.drumkit", "link", 0, 0, "collected 2 pads, 2 samples",
          { "K/K.drumkit" }, { "K/samples/snare-2.wav" },
          [] (const TestAudio::ScratchFolder& s)
          {
              EXPECT_EQ (firstValues (s.file ("K/K.drumkit")), std::make_pair (0.125f, 0.375f));
          } },
        { "a read-only kit file in a writable folder",
          [] (const TestAudio::ScratchFolder& s) { s.file ("K/K.drumkit").setReadOnly (true); },
          "K/K.drumkit", "K", 0, 1, "is read-only (not overwritten)",
          {}, {}, nullptr },
        { "a kit file that is a symlink is written through",
          [] (const TestAudio::ScratchFolder& s)
          {
              s.file ("kept/real.drumkit").create();
              s.file ("out").createDirectory();
              s.file ("kept/real.drumkit").createSymbolicLink (s.file ("out/B.drumkit"), true);
          },
          "B/B.drumkit", "out", 0, 0, "collected 2 pads, 2 samples",
          { "kept/real.drumkit" }, { "out/samples", "out/samples/kick.wav", "out/samples/snare.wav" },
          [] (const TestAudio::ScratchFolder& s)
          {
              EXPECT_TRUE (isLink (s.file ("out/B.drumkit")));
              EXPECT_EQ (firstValues (s.file ("out/B.drumkit")), std::make_pair (0.5f, 0.75f));
          } },
        { "a full disk, into a new folder: no cut copy is kept or counted",
          nullptr, "B/B.drumkit", "full", 4096, 1, "file too large",
          {}, { "full", "full/samples" }, nullptr },
        { "a full disk, over an earlier collection: it stays whole",
          [] (const TestAudio::ScratchFolder& s)
          {
              juce::String output;
              EXPECT_EQ (runRenderer ({ "--kit", s.file ("B/B.drumkit").getFullPathName(), "--collect", s.file ("earlier").getFullPathName() }, output), 0) << output;
          },
          "B/B.drumkit", "earlier", 4096, 1, "file too large",
          {}, {},
          [] (const TestAudio::ScratchFolder& s)
          {
              EXPECT_EQ (firstValues (s.file ("earlier/B.drumkit")), std::make_pair (0.5f, 0.75f));
          } },
        { "a full disk as a changed sample is copied beside an earlier collection: its kit stays",
          [] (const TestAudio::ScratchFolder& s)
          {
              juce::String output;
              EXPECT_EQ (runRenderer ({ "--kit", s.file ("B/B.drumkit").getFullPathName(), "--collect", s.file ("earlier").getFullPathName() }, output), 0) << output;
              UserKits::sample (s, "B/snare.wav", 0.625f);   // the user changed the snare since
          },
          "B/B.drumkit", "earlier", 4096, 1, "could not be written, so the kit file was not",
          {}, {},
          [] (const TestAudio::ScratchFolder& s)
          {
              EXPECT_EQ (firstValues (s.file ("earlier/B.drumkit")), std::make_pair (0.5f, 0.75f));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TestAudio::ScratchFolder scratch;
        UserKits kits (scratch);
        if (c.stage != nullptr)
            c.stage (scratch);
        const auto before = FileFixtures::snapshot (scratch.root);

        juce::String output;
        int code = 0;
        {
            std::unique_ptr<FileFixtures::FileSizeLimit> limit;
            if (c.sizeLimit > 0)
                limit = std::make_unique<FileFixtures::FileSizeLimit> (c.sizeLimit);   // the renderer inherits it
            code = runRenderer ({ "--kit", scratch.file (c.kit).getFullPathName(), "--collect", scratch.file (c.into).getFullPathName() }, output);
        }
        EXPECT_EQ (code, c.exitCode) << output;
        EXPECT_TRUE (output.contains (c.says)) << output;

        const auto changes = FileFixtures::compare (before, FileFixtures::snapshot (scratch.root));
        EXPECT_EQ (changes.gone.joinIntoString (", "), "");
        juce::StringArray unexpected;
        for (const auto& path : changes.changed)
            if (! c.mayChange.contains (path) && ! scratch.file (path).isDirectory())   // a folder's times change as files appear
                unexpected.add (path);
        EXPECT_EQ (unexpected.joinIntoString (", "), "") << FileFixtures::differences (before, FileFixtures::snapshot (scratch.root));
        EXPECT_EQ (changes.added.joinIntoString (", "), c.added.joinIntoString (", "));
        if (c.check != nullptr)
            c.check (scratch);
    }
}

// Collecting the same kit twice into one folder writes nothing new the second time: every
// sample, the SoundFont zones decoded to WAV included, is found there byte for byte.
TEST (KitCollector, CollectingAgainReusesWhatIsThere)
{
    TestAudio::ScratchFolder scratch;
    UserKits kits (scratch);
    const auto sf2 = scratch.file ("two.sf2");
    const auto data = Sf2Writer::drumKit (true).build();
    sf2.replaceWithData (data.getData(), data.getSize());

    const struct { const char* kit; const char* into; } cases[] = { { "B/B.drumkit", "out" }, { "two.sf2", "zones" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kit);
        KestrelboxProcessor p;
        ASSERT_FALSE (SessionLoads::loadKit (p.session(), scratch.file (c.kit)).failed);
        const auto bank = p.session().describe();
        juce::File kitFile;
        const auto first = KitCollector::collect (bank, scratch.file (c.into), kitFile);
        ASSERT_FALSE (first.failed) << first.failure;
        ASSERT_GT (first.filesLoaded, 1);
        const auto before = FileFixtures::snapshot (scratch.file (c.into).getChildFile ("samples"));
        const auto again = KitCollector::collect (bank, scratch.file (c.into), kitFile);
        ASSERT_FALSE (again.failed) << again.failure;
        EXPECT_EQ (again.filesLoaded, first.filesLoaded);
        EXPECT_EQ (FileFixtures::differences (before, FileFixtures::snapshot (scratch.file (c.into).getChildFile ("samples"))), "");
    }

    KestrelboxProcessor p;
    ASSERT_FALSE (SessionLoads::loadKit (p.session(), scratch.file ("B/B.drumkit")).failed);
    juce::File kitFile = scratch.file ("out/B.drumkit");

    // A read-only kit file stops the collection before anything is written, unless the user
    // chose to overwrite it.
    ASSERT_TRUE (kitFile.setReadOnly (true));
    scratch.file ("B/snare.wav").moveFileTo (scratch.file ("B/moved.wav"));
    kits.wav ("B/snare.wav", 0.875f);   // a new snare: it would need snare-2.wav
    SessionLoads::loadKit (p.session(), scratch.file ("B/B.drumkit"));
    const auto changed = p.session().describe();
    const auto refused = KitCollector::collect (changed, scratch.file ("out"), kitFile);
    EXPECT_TRUE (refused.failed);
    EXPECT_TRUE (refused.failure.contains ("read-only")) << refused.failure;
    EXPECT_FALSE (scratch.file ("out/samples/snare-2.wav").exists());
    const auto chosen = KitCollector::collect (changed, scratch.file ("out"), kitFile, true);
    ASSERT_FALSE (chosen.failed) << chosen.failure;
    EXPECT_EQ (firstValues (kitFile), std::make_pair (0.5f, 0.875f));
}

// A kit file that would land on one of the kit's own samples (a pad playing a file of that
// name) would shadow it: the collection refuses before it writes anything.
TEST (KitCollector, AKitFileThatIsOneOfItsSamplesIsRefused)
{
    TestAudio::ScratchFolder scratch;
    UserKits kits (scratch);
    const auto own = scratch.file ("Self/Self.drumkit");
    own.getParentDirectory().createDirectory();
    ASSERT_TRUE (scratch.file ("B/snare.wav").copyFileTo (own));

    BankDescription bank;
    bank.name = "Self";
    bank.numPads = 1;
    auto pad = PadDescription::defaults (0);
    LayerDescription layer;
    layer.samples.push_back ({ own });
    pad.layers.push_back (layer);
    bank.pads.push_back (pad);

    const auto before = FileFixtures::snapshot (scratch.root);
    juce::File kitFile;
    const auto report = KitCollector::collect (bank, scratch.file ("Self"), kitFile, true);
    EXPECT_TRUE (report.failed);
    EXPECT_TRUE (report.failure.contains ("nothing was written")) << report.failure;
    EXPECT_TRUE (report.failure.contains ("one of the files being read")) << report.failure;
    EXPECT_EQ (FileFixtures::differences (before, FileFixtures::snapshot (scratch.root)), "");
}
