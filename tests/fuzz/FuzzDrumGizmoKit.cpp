// libFuzzer target: DrumGizmo documents. The first byte says which reader the rest goes to:
// 0 drumkit.xml (then made into a bank), 1 an instrument file, 2 a MIDI map (given to the kit
// read first from the seeds' kit), 3 an instrument file of a small kit made into a bank with a
// MIDI map, anything else the root check a dispatcher makes.
#include "kit/formats/DrumGizmoImporter.h"
#include "kit/formats/DrumGizmoKit.h"
#include "kit/formats/DrumGizmoMidimap.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const auto nowhere = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrelbox-fuzz-no-such-kit");
    if (size == 0)
        return 0;
    const auto* rest = data + 1;
    const auto restSize = size - 1;
    switch (data[0])
    {
        case 0:
        {
            DrumGizmoKit::Kit kit;
            kit.kitFile = nowhere.getChildFile ("drumkit.xml");
            DrumGizmoKit::readKitXml (rest, restSize, kit);
            DrumGizmoMidimap::assign (kit, {});
            BankDescription bank;
            DrumGizmoImport::describe (kit, {}, bank);
            break;
        }
        case 1:
        {
            DrumGizmoKit::Instrument instrument;
            instrument.name = "Fuzz";
            LoadReport report;
            DrumGizmoKit::readInstrumentXml (rest, restSize, nowhere.getChildFile ("Fuzz"), nowhere, instrument, report);
            break;
        }
        case 2:
        {
            DrumGizmoKit::Kit kit;
            kit.instruments.resize (2);
            kit.instruments[0].name = "Kick";
            kit.instruments[1].name = "Snare";
            DrumGizmoMidimap::Map map;
            DrumGizmoMidimap::readXml (rest, restSize, map);
            DrumGizmoMidimap::assign (kit, map);
            break;
        }
        case 4:
        {
            static const char kitText[] = "<drumkit name=\"Fuzz\"><channels><channel name=\"Kick\"/><channel name=\"OH_L\"/>"
                                          "<channel name=\"OH_R\"/></channels><instruments><instrument name=\"Fuzz\" group=\"g\" file=\"F.xml\">"
                                          "<channelmap in=\"Kick\" out=\"Kick\" main=\"true\"/><channelmap in=\"OH_L\" out=\"OH_L\"/>"
                                          "</instrument></instruments></drumkit>";
            DrumGizmoKit::Kit kit;
            kit.kitFile = nowhere.getChildFile ("drumkit.xml");
            if (! DrumGizmoKit::readKitXml (kitText, sizeof (kitText) - 1, kit) || kit.instruments.empty())
                __builtin_trap();
            DrumGizmoKit::readInstrumentXml (rest, restSize, nowhere, nowhere, kit.instruments[0], kit.report);
            DrumGizmoMidimap::Map map;
            map.entries.push_back ({ 36, "Fuzz" });
            BankDescription bank;
            DrumGizmoImport::describe (kit, map, bank);
            break;
        }
        default:
            DrumGizmoKit::isKitDocument (rest, restSize);
            break;
    }
    return 0;
}
