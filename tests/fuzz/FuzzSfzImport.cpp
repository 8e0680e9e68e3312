// libFuzzer target: SFZ text through the reader and into a bank (no folder: nothing resolves).
#include "kit/KitPaths.h"
#include "kit/formats/SfzImporter.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto nowhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrelbox-fuzz-no-such-folder");
    const auto text = KitPaths::textFromBytes (data, size);
    Sfz::Limits limits;
    limits.maxRegions = 2000;
    const auto parsed = Sfz::parse (text, nowhere, limits);
    BankDescription bank;
    Sfz::describe (parsed, nowhere, bank);
    return 0;
}
