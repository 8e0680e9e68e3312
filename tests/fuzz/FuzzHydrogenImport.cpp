// libFuzzer target: drumkit.xml documents through the Hydrogen reader.
#include "kit/formats/HydrogenImporter.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto nowhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrelbox-fuzz-no-such-kit");
    BankDescription bank;
    HydrogenKit::readXml (data, size, nowhere, bank);
    return 0;
}
