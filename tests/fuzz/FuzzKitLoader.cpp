// libFuzzer target: the kit session's kit load on mutated kit documents.
#include "support/SessionLoads.h"
#include "plugin/KestrelboxProcessor.h"

#include <unistd.h>

// Loads one mutated kit per call into a processor shared by the whole run, so what one input
// leaves behind meets the next.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static KestrelboxProcessor processor;
    // The process id keeps fuzzers running side by side off one another's file.
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("kestrelbox-fuzz-kit-" + juce::String (getpid()) + ".drumkit");
    file.replaceWithData (data, size);
    SessionLoads::loadKit (processor.session(), file);
    processor.engine.collectGarbage();
    return 0;
}
