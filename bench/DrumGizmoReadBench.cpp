// Reads a DrumGizmo kit the way a kit load will (drumkit.xml, every instrument file, every audio
// file looked at: it exists, and its header holds the channel asked of it) and prints the
// median seconds of several reads with what was found. Nothing is decoded: this is the cost
// the reader adds before the samples are.
#include "kit/formats/DrumGizmoKit.h"
#include "kit/formats/DrumGizmoMidimap.h"

#include <algorithm>
#include <iostream>
#include <vector>

int main (int argc, char* argv[])
{
    if (argc < 2 || argc > 3)
    {
        std::cerr << "usage: kestrelbox-drumgizmo-read-bench DRUMKIT.XML [RUNS]" << std::endl;
        return 2;
    }
    const juce::File kitFile (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    const int runs = argc == 3 ? juce::jlimit (1, 1000, juce::String (argv[2]).getIntValue()) : 5;

    std::vector<double> seconds;
    DrumGizmoKit::Kit kit;
    for (int r = 0; r < runs; ++r)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const bool ok = DrumGizmoKit::read (kitFile, kit);
        const auto map = DrumGizmoMidimap::read (kitFile, kit.name);
        DrumGizmoMidimap::assign (kit, map);
        seconds.push_back ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        if (! ok)
        {
            std::cerr << kit.report.failure << std::endl;
            return 1;
        }
    }
    std::sort (seconds.begin(), seconds.end());

    size_t samples = 0, audioFiles = 0;
    for (const auto& i : kit.instruments)
    {
        samples += i.samples.size();
        for (const auto& s : i.samples)
            audioFiles += s.audioFiles.size();
    }
    std::cout << "read " << kit.name << ": " << seconds[seconds.size() / 2] << " s (median of " << runs << "); "
              << kit.channels.size() << " channels, " << kit.instruments.size() << " instruments, " << samples
              << " samples, " << audioFiles << " audio files, " << DrumGizmoKit::allLines (kit.report).size()
              << " report lines" << std::endl;
    for (const auto& line : DrumGizmoKit::allLines (kit.report))
        std::cout << "  " << line << std::endl;
    return 0;
}
