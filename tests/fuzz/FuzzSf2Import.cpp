// libFuzzer target: SoundFont files through the reader, the importer and the sample decoder.
#include "kit/formats/Sf2File.h"
#include "kit/formats/Sf2Importer.h"

#include <unistd.h>

// Takes an input through three stages, listing the choices, reading a bank and decoding its
// samples, and stops early where a stage refuses it. The later stages need the file on disk, so it
// is written first.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("kestrelbox-fuzz-" + juce::String (getpid()) + ".sf2");
    file.replaceWithData (data, size);
    for (const auto& choice : sf2Importer().choices (file))
        if (choice.id < 0)
            return 0;
    BankDescription bank;
    if (! sf2Importer().read (file, {}, bank))
        return 0;
    int decoded = 0;
    for (auto& pad : bank.pads)
        for (auto& layer : pad.layers)
            for (auto& sample : layer.samples)
            {
                // Bounds the time per input: sixteen samples are decoded and a seventeenth ends
                // the run.
                if (++decoded > 16)
                    return 0;
                juce::AudioBuffer<float> audio;
                double rate = 0.0;
                Sf2File::readSample (file, sample.offset, sample.length, audio, rate);
            }
    return 0;
}
