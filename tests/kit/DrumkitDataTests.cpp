#include "kit/decode/SampleDecoder.h"

#include <gtest/gtest.h>

// Needs Debian's hydrogen-data and hydrogen-drumkits packages (installed by scripts/setup):
// every audio file of every kit they ship must decode (FLAC to the same samples JUCE's reader
// gives on these undamaged files). Skipped only when the folder is absent.
TEST (DrumkitData, EveryFileOfEveryInstalledKitDecodes)
{
    const juce::File kits ("/usr/share/hydrogen/data/drumkits");
    if (! kits.isDirectory())
        GTEST_SKIP() << "hydrogen-data / hydrogen-drumkits are not installed";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    int decoded = 0;
    juce::StringArray refused;
    for (const auto& f : kits.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
    {
        if (! SampleDecoder::hasAcceptedExtension (f))
            continue;
        auto sample = SampleDecoder::decode (f, formats);
        if (sample == nullptr || sample->getNumFrames() == 0)
        {
            refused.add (f.getRelativePathFrom (kits));
            continue;
        }
        ++decoded;

        // FLAC goes through libFLAC directly; on these undamaged files JUCE's reader must agree.
        if (f.hasFileExtension (".flac"))
        {
            std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (new juce::FileInputStream (f), true));
            ASSERT_NE (reader, nullptr) << f.getFullPathName();
            juce::AudioBuffer<float> expected ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&expected, 0, expected.getNumSamples(), 0, true, true);
            ASSERT_EQ (sample->getNumChannels(), expected.getNumChannels()) << f.getFullPathName();
            ASSERT_EQ (sample->getNumFrames(), expected.getNumSamples()) << f.getFullPathName();
            EXPECT_EQ (sample->sampleRate, reader->sampleRate) << f.getFullPathName();
            float worst = 0.0f;
            for (int c = 0; c < expected.getNumChannels(); ++c)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    worst = std::max (worst, std::abs (expected.getSample (c, i) - sample->getSample (c, i)));
            EXPECT_LE (worst, 1e-6f) << f.getFullPathName();
        }
    }
    EXPECT_GT (decoded, 0);
    EXPECT_TRUE (refused.isEmpty()) << refused.size() << " refused:\n" << refused.joinIntoString ("\n");
}
