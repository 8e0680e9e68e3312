// libFuzzer target: setStateInformation on mutated state blobs.
#include "plugin/KestrelboxProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static KestrelboxProcessor processor;
    processor.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));
    processor.engine.collectGarbage();
    return 0;
}
