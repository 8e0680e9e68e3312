// Every input the fuzzers ever broke something with, replayed through the same entry points.
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

namespace
{
    // The inputs live beside the fixtures folder, one subfolder per fuzz target, and subfolders
    // below that are not searched. A folder that does not exist gives an empty array, so its test
    // passes without running an input.
    juce::Array<juce::File> regressions (const char* target)
    {
        return juce::File (KESTRELBOX_FIXTURES).getSiblingFile ("fuzz").getChildFile ("regressions").getChildFile (target)
                   .findChildFiles (juce::File::findFiles, false, "*");
    }
}

TEST (FuzzRegressions, KitInputsLoadNothingAndReturn)
{
    for (const auto& f : regressions ("kit"))
    {
        // Files whose name starts with a dot are not treated as inputs.
        if (f.getFileName().startsWithChar ('.'))
            continue;
        // A new processor for each input keeps one file's effects out of the next file's result.
        KestrelboxProcessor p;
        SessionLoads::loadKit (p.session(), f);
        EXPECT_EQ (p.getNumPads(), 12) << f.getFileName();
    }
}

TEST (FuzzRegressions, StateInputsAreRefused)
{
    for (const auto& f : regressions ("state"))
    {
        if (f.getFileName().startsWithChar ('.'))
            continue;
        juce::MemoryBlock blob;
        f.loadFileAsData (blob);
        KestrelboxProcessor p;
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (p.getNumPads(), 12) << f.getFileName();
    }
}

TEST (FuzzRegressions, SampleInputsLoadSoundlyOrNotAtAll)
{
    static const char* extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3" };
    TestAudio::ScratchFolder scratch;
    for (const auto& f : regressions ("sample"))
    {
        if (f.getFileName().startsWithChar ('.'))
            continue;
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        // The first byte is consumed as a selector below, so an empty input cannot be used and
        // ends the test.
        ASSERT_GT (bytes.getSize(), 0u);
        // The first byte picks the decoder by file extension and the rest is the file's content: a
        // first byte of 7 gives 7 % 5 = 2, so ".flac".
        const auto audio = scratch.file (juce::String ("input") + extensions[static_cast<juce::uint8*> (bytes.getData())[0] % 5]);
        audio.replaceWithData (juce::addBytesToPointer (bytes.getData(), 1), bytes.getSize() - 1);
        KestrelboxProcessor p;
        SessionLoads::loadSample (p.session(), 0, audio);
        // Whatever a damaged file decodes to is finite and bounded.
        const auto& b = p.pads[0].getDisplayBuffer();
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << f.getFileName();
        // The bound counts the selector byte too: a 100-byte input may decode to at most 102400
        // frames.
        EXPECT_LE (b.getNumSamples(), (int) bytes.getSize() * 1024) << f.getFileName();
    }
}
