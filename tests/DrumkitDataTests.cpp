#include "engine/SampleDecoder.h"

#include <gtest/gtest.h>

// Needs Debian's hydrogen-data and hydrogen-drumkits packages (installed by scripts/setup):
// every audio file of every kit they ship must decode. Skipped only when the folder is absent.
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
        if (sample == nullptr || sample->buffer.getNumSamples() == 0)
            refused.add (f.getRelativePathFrom (kits));
        else
            ++decoded;
    }
    EXPECT_GT (decoded, 0);
    EXPECT_TRUE (refused.isEmpty()) << refused.size() << " refused:\n" << refused.joinIntoString ("\n");
}
