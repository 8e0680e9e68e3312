/*
 * Checks how audio files become a pad's velocity layers: tokens in file names give the ranges, the
 * decoder reads the files, and the session puts the result on a pad. The token tests work without
 * files on disk. The Loading tests either call the decoder directly or load onto pad 0 through the
 * session and read the pad's layers, its sound and the report. A load that fails outright leaves
 * the pad's sample and path as they were, which several tests check from different causes.
 */
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

#include "kit/decode/LayerFolder.h"
#include "kit/formats/FolderImport.h"
#include "kit/decode/SampleDecoder.h"

#ifndef KESTRELBOX_FIXTURES
 #error "KESTRELBOX_FIXTURES must name the committed fixture folder"
#endif

namespace
{
    // pad refers into p, so it has to be declared after it: members are initialised in the order
    // of declaration.
    struct Loading : ::testing::Test
    {
        // An AudioFormatManager knows no format until some are registered, and the tests that call
        // SampleDecoder themselves pass this one.
        Loading() { formats.registerBasicFormats(); }

        juce::File wav (const juce::String& name, float value = 0.5f, int frames = 100)
        {
            return TestAudio::writeWav (scratch.file (name), TestAudio::constant (1, frames, value));
        }

        std::vector<juce::String> fileNamesOf (const SampleLayer& layer)
        {
            std::vector<juce::String> names;
            for (auto& s : layer.samples)
                names.push_back (s->file.getFileName());
            return names;
        }

        /** The layers pad 0 holds now. */
        const std::vector<SampleLayer>& layers() const { return pad.getLayerSet()->layers; }

        LoadReport load (const juce::File& fileOrFolder) { return SessionLoads::loadSample (p.session(), 0, fileOrFolder); }

        TestAudio::ScratchFolder scratch;
        juce::AudioFormatManager formats;
        KestrelboxProcessor p;
        DrumPad& pad = p.pads[0];
    };
}

// A single file's dynamic token places its layer, in any case and with any separator; a file
// that is only loud (or unmarked) has the whole range.
TEST (LayerTokens, TokenOfAFileNameInAnyCase)
{
    // The first token in a name decides: Hat_P_PP gets the range of P, and FF_PP the whole range,
    // as FF alone does.
    const struct { const char* name; float low, high; } cases[] = {
        { "Snare_PP_1.wav", 0.05f, 0.15f }, { "Snare_FF.wav", 0.0f, 1.0f }, { "Hat_P_PP.wav", 0.15f, 0.35f },
        { "snare_pp.wav", 0.05f, 0.15f },  { "Kick-pp.wav", 0.05f, 0.15f },  { "Kick pp.wav", 0.05f, 0.15f },
        { "Kick.PP.wav", 0.05f, 0.15f },    { "Tom_F.wav", 0.55f, 0.8f },      { "Kick_Ghost_3.flac", 0.0f, 0.05f },
        { "Ride_MP.aif", 0.35f, 0.55f },    { "ride_mp.aif", 0.35f, 0.55f },   { "Kick.wav", 0.0f, 1.0f },
        { "_PP_.wav", 0.05f, 0.15f },       { "FF_PP.wav", 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto layers = FolderImport::layersOf ({ juce::File ("/x/" + juce::String (c.name)) });
        ASSERT_EQ (layers.size(), 1u) << c.name;
        EXPECT_EQ (layers[0].velocityLow, c.low) << c.name;
        EXPECT_EQ (layers[0].velocityHigh, c.high) << c.name;
    }
}

TEST (LayerTokens, RangesAndTheMidiVelocitiesTheyTake)
{
    // The limits are fractions of 127: 6 / 127 = 0.047 is still Ghost while 7 / 127 = 0.055 is PP,
    // and FF starts between 101 / 127 = 0.795 and 102 / 127 = 0.803. The rows join without gaps
    // from 1 to 127; velocity 0 is left out, since a MIDI note-on with it means note-off.
    const struct { const char* token; float low, high; int firstVelocity, lastVelocity; } cases[] = {
        { "Ghost", 0.0f, 0.05f, 1, 6 }, { "PP", 0.05f, 0.15f, 7, 19 }, { "P", 0.15f, 0.35f, 20, 44 },
        { "MP", 0.35f, 0.55f, 45, 69 }, { "F", 0.55f, 0.8f, 70, 101 }, { "FF", 0.8f, 1.0f, 102, 127 },
    };
    auto set = LayerSet::makeEmpty();
    for (const auto& c : cases)
    {
        const auto r = LayerFolder::velocityRangeForToken (c.token);
        EXPECT_EQ (r.getStart(), c.low);
        EXPECT_EQ (r.getEnd(), c.high);
        SampleLayer layer;
        layer.velocityLow = r.getStart();
        layer.velocityHigh = r.getEnd();
        layer.samples.push_back (std::make_shared<LayerSample>());
        // Layers go in by table row, so the index that layerForVelocity returns can be compared
        // with i.
        set->layers.push_back (std::move (layer));
    }

    for (size_t i = 0; i < std::size (cases); ++i)
        for (int v = cases[i].firstVelocity; v <= cases[i].lastVelocity; ++v)
            ASSERT_EQ (set->layerForVelocity ((float) v / 127.0f), (int) i)
                << cases[i].token << " velocity " << v;
}

TEST_F (Loading, SnareFolderWithTwoLayers)
{
    auto folder = scratch.file ("Snare");
    for (auto n : { "Snare_PP_2.wav", "Snare_PP_1.wav", "Snare_FF.wav" })
        TestAudio::writeWav (folder.getChildFile (n), TestAudio::constant (1, 50, 0.1f));

    EXPECT_FALSE (load (folder).failed);
    ASSERT_EQ (layers().size(), 2u);
    EXPECT_EQ (layers()[0].velocityLow, 0.05f);
    EXPECT_EQ (layers()[0].velocityHigh, 0.15f);
    EXPECT_EQ (fileNamesOf (layers()[0]), (std::vector<juce::String> { "Snare_PP_1.wav", "Snare_PP_2.wav" }));
    // Beside a quieter layer FF keeps its own range, 0.8 to 1.0, instead of the whole one. Neither
    // layer's range covers the gap from 0.15 to 0.8.
    EXPECT_EQ (layers()[1].velocityLow, 0.8f);
    EXPECT_EQ (layers()[1].velocityHigh, 1.0f);
    EXPECT_EQ (fileNamesOf (layers()[1]), (std::vector<juce::String> { "Snare_FF.wav" }));
    EXPECT_EQ (p.session().padInfo (0).samplePath, folder);
}

// FF alone marks no split: with no quieter token in the folder, the two FF files join the three
// unmarked ones in one layer. Kick3.WAV shows that the extension may be in upper case.
TEST_F (Loading, FolderWithOnlyLoudTokensIsOneFullRangeLayerInListingOrder)
{
    auto folder = scratch.file ("Kick");
    for (auto n : { "Kick1.wav", "Kick2.wav", "Kick3.WAV", "snare_ff.wav", "Kick-FF.wav" })
        TestAudio::writeWav (folder.getChildFile (n), TestAudio::constant (1, 50, 0.1f));

    load (folder);
    ASSERT_EQ (layers().size(), 1u);
    EXPECT_EQ (layers()[0].velocityLow, 0.0f);
    EXPECT_EQ (layers()[0].velocityHigh, 1.0f);
    // Natural order, ignoring case ('-' sorts below the digits), whatever order the folder lists.
    EXPECT_EQ (fileNamesOf (layers()[0]),
               (std::vector<juce::String> { "Kick-FF.wav", "Kick1.wav", "Kick2.wav", "Kick3.WAV", "snare_ff.wav" }));
}

TEST_F (Loading, SingleTokenFolderKeepsItsRangeAndStillPlays)
{
    auto folder = scratch.file ("Tom");
    TestAudio::writeWav (folder.getChildFile ("Tom_F.wav"), TestAudio::constant (1, 50, 0.1f));
    load (folder);
    ASSERT_EQ (layers().size(), 1u);
    EXPECT_EQ (layers()[0].velocityLow, 0.55f);
    EXPECT_EQ (layers()[0].velocityHigh, 0.8f);
    p.prepareToPlay (44100.0, 64);
    // 25 / 127 = 0.197 lies below the layer's start at 0.55; the pad's only layer plays all the
    // same.
    auto out = TestAudio::renderBlock (p, 2, 64, TestAudio::notes ({ { 36, 25 } }));   // a velocity outside the layer
    EXPECT_GT (TestAudio::peak (out, 0), 0.0f);
}

// The names hold four different tokens. Hat_P.wav, the only P file, does not decode, so its layer
// is dropped and three remain, quietest first; MP loses one file of three and stays.
TEST_F (Loading, LayersSortByVelocityAndSkipUnreadableFiles)
{
    auto folder = scratch.file ("Hat");
    folder.createDirectory();
    for (auto n : { "Hat_FF.wav", "Hat_Ghost.wav", "Hat_MP_1.wav", "Hat_MP_2.wav" })
        TestAudio::writeWav (folder.getChildFile (n), TestAudio::constant (1, 50, 0.1f));
    folder.getChildFile ("Hat_P.wav").replaceWithText ("not audio");   // P layer ends up empty
    folder.getChildFile ("Hat_MP_3.wav").replaceWithText ("not audio");

    const auto report = load (folder);
    ASSERT_EQ (layers().size(), 3u);
    EXPECT_EQ (layers()[0].velocityLow, 0.0f);
    EXPECT_EQ (layers()[1].velocityLow, 0.35f);
    EXPECT_EQ (layers()[1].samples.size(), 2u);
    EXPECT_EQ (layers()[2].velocityLow, 0.8f);
    EXPECT_FALSE (report.failed);
    EXPECT_EQ (report.refused.size() + report.missing.size(), 2);   // the two unreadable files are reported
}

TEST_F (Loading, FolderWithoutAudioLeavesThePadAsItWas)
{
    auto keep = wav ("keep.wav", 0.25f);
    load (keep);

    auto folder = scratch.file ("Empty");
    folder.createDirectory();
    folder.getChildFile ("notes.txt").replaceWithText ("hello");
    // Only the folder's own files count; audio one level down does not make this a folder with
    // audio.
    TestAudio::writeWav (folder.getChildFile ("sub/inner.wav"), TestAudio::constant (1, 10, 0.1f));

    EXPECT_TRUE (load (folder).failed);
    EXPECT_EQ (p.session().padInfo (0).samplePath, keep);
    ASSERT_TRUE (pad.hasSample());
    EXPECT_EQ (pad.getDisplayBuffer().getSample (0, 0), 0.25f);

    // A path that does not exist keeps the old sound as well, unlike a kit load, which leaves the
    // pad silent when its sample is missing.
    EXPECT_TRUE (load (scratch.file ("missing")).failed);
    EXPECT_EQ (p.session().padInfo (0).samplePath, keep);
}

TEST_F (Loading, FolderWhoseAudioAllFailsLeavesThePadAsItWas)
{
    auto keep = wav ("keep.wav");
    load (keep);
    auto folder = scratch.file ("Broken");
    folder.createDirectory();
    // The extension marks the file as audio, so the failure comes later than in a folder without
    // any, at decoding, and still must not touch the pad.
    folder.getChildFile ("a.wav").replaceWithText ("garbage");
    const auto report = load (folder);
    EXPECT_TRUE (report.failed);
    EXPECT_TRUE (pad.hasSample());
    EXPECT_EQ (p.session().padInfo (0).samplePath, keep);
}

TEST_F (Loading, EveryFormatDecodesWithItsRateAndShape)
{
    // The channels differ in sign and size, so swapped channels show even within the wide
    // tolerance for lossy ogg: at frame 500 the left is 0.5 * sin (25) = -0.066 and the right
    // 0.033, almost 0.1 apart.
    const auto stereo = TestAudio::makeBuffer (2, 2000, [] (int c, int i) { return (c == 0 ? 0.5f : -0.25f) * (float) std::sin (i * 0.05); });
    const struct { const char* name; double rate; float tolerance; } cases[] = {
        { "s.wav", 48000.0, 1e-6f }, { "s.aiff", 22050.0, 1e-4f }, { "s.aif", 96000.0, 1e-4f },
        { "s.flac", 44100.0, 1e-4f }, { "s.ogg", 44100.0, 0.05f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (TestAudio::write (scratch.file (c.name), stereo, c.rate, 24));
        auto sample = SampleDecoder::decode (scratch.file (c.name), formats);
        ASSERT_NE (sample, nullptr);
        EXPECT_EQ (sample->sampleRate, c.rate);
        EXPECT_EQ (sample->getNumChannels(), 2);
        EXPECT_NEAR (sample->getNumFrames(), 2000, 5);   // ogg may pad its last packet
        EXPECT_NEAR (sample->getSample (0, 500), stereo.getSample (0, 500), c.tolerance);
        EXPECT_NEAR (sample->getSample (1, 500), stereo.getSample (1, 500), c.tolerance);
        EXPECT_EQ (sample->file, scratch.file (c.name));
    }
}

TEST_F (Loading, Mp3Decodes)
{
    auto sample = SampleDecoder::decode (juce::File (KESTRELBOX_FIXTURES).getChildFile ("tone-440hz-100ms.mp3"), formats);
    ASSERT_NE (sample, nullptr);
    EXPECT_EQ (sample->sampleRate, 44100.0);
    // An mp3 coder adds delay and padding, so no exact length or position is checked: more than
    // 4000 frames, about 91 ms at 44100 Hz, and a peak over the whole channel.
    EXPECT_GT (sample->getNumFrames(), 4000);
    EXPECT_GT (sample->buffer.getMagnitude (0, 0, sample->getNumFrames()), 0.2f);
}

TEST_F (Loading, LoadSampleReplacesOrKeeps)
{
    // 10000 frames outlast the 64-frame blocks rendered below, so the voice is still sounding at
    // the isPlaying check; the default 100 frames would end within two blocks.
    auto good = wav ("good.wav", 0.25f, 10000);
    EXPECT_FALSE (load (good).failed);
    EXPECT_TRUE (pad.hasSample());
    EXPECT_EQ (p.session().padInfo (0).samplePath, good);
    EXPECT_EQ (pad.getDisplayBuffer().getSample (0, 10), 0.25f);
    ASSERT_EQ (layers().size(), 1u);
    EXPECT_EQ (layers()[0].velocityLow, 0.0f);
    EXPECT_EQ (layers()[0].velocityHigh, 1.0f);

    p.prepareToPlay (44100.0, 64);
    pad.requestTrigger (1.0f);
    TestAudio::renderBlock (p, 2, 64);
    auto broken = scratch.file ("broken.wav");
    broken.replaceWithText ("RIFF....WAVEjunk");
    EXPECT_TRUE (load (broken).failed);
    EXPECT_TRUE (load (scratch.file ("missing.wav")).failed);
    auto noAudio = scratch.file ("no-audio");
    noAudio.createDirectory();
    noAudio.getChildFile ("notes.txt").replaceWithText ("hello");
    EXPECT_TRUE (load (noAudio).failed);          // a folder without audio
    EXPECT_EQ (p.session().padInfo (0).samplePath, good);
    TestAudio::renderBlock (p, 2, 64);
    EXPECT_TRUE (pad.isPlaying());                // the old sample still plays

    EXPECT_FALSE (load (wav ("new.wav", 0.75f)).failed);
    EXPECT_FALSE (pad.isPlaying());               // a completed load leaves the pad stopped
    EXPECT_EQ (pad.getDisplayBuffer().getSample (0, 10), 0.75f);
    EXPECT_EQ (TestAudio::peak (TestAudio::renderBlock (p, 2, 64), 0), 0.0f);
    EXPECT_EQ (pad.getNumActiveVoices(), 0);
}

namespace
{
    /** A minimal PCM WAV whose header fields can be set to anything. */
    juce::MemoryBlock wavBytes (juce::uint16 channels, juce::uint32 rate, juce::uint16 bits, juce::uint32 dataBytesClaimed,
                                juce::uint32 dataBytesPresent, juce::uint16 blockAlign = 0)
    {
        juce::MemoryOutputStream out;
        // Left at 0, the frame size follows from the format: mono 16 bit gives 1 * 16 / 8 = 2
        // bytes. Any other value goes in as it is, even one that contradicts the format.
        const juce::uint16 align = blockAlign != 0 ? blockAlign : (juce::uint16) (channels * bits / 8);
        out.write ("RIFF", 4);
        // 36 is what follows this field before the samples: 4 bytes of WAVE, 24 of fmt chunk and 8
        // of data header. The sum uses the bytes present, so a false length sits in the data chunk
        // alone.
        out.writeInt ((int) (36 + dataBytesPresent));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) (rate * align));
        out.writeShort ((short) align);
        out.writeShort ((short) bits);
        out.write ("data", 4);
        out.writeInt ((int) dataBytesClaimed);
        for (juce::uint32 i = 0; i < dataBytesPresent; ++i)
            out.writeByte ((char) (i * 7));
        return out.getMemoryBlock();
    }
}

TEST_F (Loading, DamagedHeadersAreRefusedWithoutHugeAllocations)
{
    // The frame count follows what the file holds: 200 bytes at 2 per frame are 100 frames, and a
    // claim of 0xfffffff0 bytes with 64 present yields 32. A frame size of 60000 where stereo 16
    // bit needs 4 is refused whole.
    const struct { const char* what; juce::MemoryBlock bytes; bool loads; int expectedFrames; } cases[] = {
        { "sane", wavBytes (1, 44100, 16, 200, 200), true, 100 },
        { "claims 2^31 frames in a tiny file", wavBytes (1, 44100, 16, 0xfffffff0u, 64), true, 32 },
        { "zero channels", wavBytes (0, 44100, 16, 64, 64), false, 0 },
        { "200 channels", wavBytes (200, 44100, 16, 400, 400), false, 0 },
        { "zero sample rate", wavBytes (1, 0, 16, 64, 64), false, 0 },
        { "zero bits", wavBytes (1, 44100, 0, 64, 64), false, 0 },
        { "frame wider than any reader buffer", wavBytes (2, 44100, 16, 64, 64, 60000), false, 0 },
        { "no data", wavBytes (1, 44100, 16, 0, 0), false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto f = scratch.file ("damaged.wav");
        f.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        auto sample = SampleDecoder::decode (f, formats);
        EXPECT_EQ (sample != nullptr, c.loads);
        if (sample != nullptr)
        {
            EXPECT_EQ (sample->getNumFrames(), c.expectedFrames);
        }
    }
}

TEST_F (Loading, MetadataChunkLongerThanTheFileIsRefused)
{
    auto bytes = wavBytes (1, 44100, 16, 200, 200);
    juce::MemoryOutputStream out;
    out.write (bytes.getData(), 36);               // RIFF header and fmt chunk
    out.write ("LIST", 4);
    out.writeInt (0x7ffffff0);                     // asks for 2 GB
    // The rest is the data chunk of a file that decodes without the LIST chunk, as the sane row
    // above shows, so the refusal comes from the inserted length.
    out.write (juce::addBytesToPointer (bytes.getData(), 36), bytes.getSize() - 36);
    auto f = scratch.file ("list.wav");
    f.replaceWithData (out.getData(), out.getDataSize());
    EXPECT_EQ (SampleDecoder::decode (f, formats), nullptr);
}

TEST_F (Loading, ParallelDecodeKeepsTheSequentialOrder)
{
    juce::Array<juce::File> files;
    // Files 3, 10, 17, 24, 31 and 38 are missing. The others are 10 + i frames long, each length
    // different, so a result in the wrong slot is noticed.
    for (int i = 0; i < 40; ++i)
        files.add (i % 7 == 3 ? scratch.file ("missing" + juce::String (i) + ".wav")
                              : wav ("f" + juce::String (i) + ".wav", (float) i / 100.0f, 10 + i));
    auto decoded = SampleDecoder::decodeAll (files, formats);
    // A failed file keeps its slot as a null pointer, so result i belongs to files[i].
    ASSERT_EQ (decoded.size(), 40u);
    for (int i = 0; i < 40; ++i)
    {
        if (i % 7 == 3)
        {
            EXPECT_EQ (decoded[(size_t) i], nullptr);
            continue;
        }
        ASSERT_NE (decoded[(size_t) i], nullptr);
        EXPECT_EQ (decoded[(size_t) i]->file, files[i]);
        EXPECT_EQ (decoded[(size_t) i]->getNumFrames(), 10 + i);
    }
}
