// libFuzzer target: MIDI files through the reader, every event's time and frame computed, and
// what the reader promises checked: events in tick order with whole messages, frames that
// never go back in time, and a bounded list of warnings.
#include "kit/MidiFileReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = MidiFileReader::read (data, size);
    if (file.ok != file.error.empty() || file.warnings.size() > 21)
        std::abort();   // a refusal always says why; warnings stay few
    if (! file.ok)
        return 0;

    std::uint64_t lastTick = 0;
    std::int64_t lastFrame = 0;
    double lastSeconds = 0.0;
    for (const auto& e : file.events)
    {
        if (e.tick < lastTick || e.size < 2 || e.size > 3 || (e.bytes[0] & 0x80) == 0 || e.bytes[0] >= 0xf0
            || (e.bytes[1] & 0x80) != 0 || (e.size == 3 && (e.bytes[2] & 0x80) != 0))
            std::abort();
        if (e.isNoteOn() && e.bytes[2] == 0)
            std::abort();   // a note-on of velocity 0 is handed on as a note-off
        const auto frame = file.frameAt (e.tick, 48000);
        const auto seconds = file.secondsAt (e.tick);
        if (frame < lastFrame || seconds < lastSeconds || file.frameAt (e.tick, 384000) < frame)
            std::abort();
        lastTick = e.tick;
        lastFrame = frame;
        lastSeconds = seconds;
    }
    return 0;
}
