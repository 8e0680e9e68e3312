// libFuzzer target: the kit session's sample load on mutated audio files. The first byte picks the extension, so
// every reader (WAV, AIFF, FLAC, Ogg Vorbis, MP3, and libsndfile's W64, CAF, AU, VOC and rarer WAV
// encodings) sees mutated input.
#include "support/SessionLoads.h"
#include "plugin/KestrelboxProcessor.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static KestrelboxProcessor processor;
    static const char* extensions[] = { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".w64", ".caf", ".au", ".voc" };
    if (size < 1)
        return 0;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kestrelbox-fuzz-sample-" + juce::String (getpid()) + extensions[data[0] % 9]);
    file.replaceWithData (data + 1, size - 1);
    SessionLoads::loadSample (processor.session(), 0, file);
    processor.engine.collectGarbage();
    file.deleteFile();
    return 0;
}
