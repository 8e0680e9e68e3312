// Decodes every audio file named on the command line the way a kit load does (all of them,
// on every core, into float memory) and prints the wall time in seconds and the decoded bytes,
// the files that failed, then the time the load's memory check takes to work out the decoded
// size from the headers beforehand and the size it came to.
#include "kit/decode/DecodedSize.h"
#include "kit/decode/SampleDecoder.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
        files.add (juce::File (juce::String::fromUTF8 (argv[i])));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::vector<SampleRef> refs;
    for (const auto& f : files)
        refs.push_back ({ f });
    const auto estimateStart = juce::Time::getMillisecondCounterHiRes();
    const auto estimated = DecodedSize::ofSamples (refs);
    const auto estimateSeconds = (juce::Time::getMillisecondCounterHiRes() - estimateStart) / 1000.0;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto decoded = SampleDecoder::decodeAll (files, formats);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    juce::int64 bytes = 0;
    int failed = 0;
    for (const auto& d : decoded)
    {
        if (d == nullptr) { ++failed; continue; }
        bytes += (juce::int64) d->numBytes();   // as held, as the estimate counts them
    }
    std::cout << seconds << " " << bytes << " " << failed << " " << estimateSeconds << " " << estimated << std::endl;
    return failed == 0 ? 0 : 1;
}
