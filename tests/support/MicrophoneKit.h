#pragma once

#include "support/TestAudio.h"

/** A small DrumGizmo kit recorded with three mono microphones, written by the renderer's
    tests: up to three drums, each one sample heard on every microphone, every file a falling
    ramp of its own level, so that a stem's frames name the sample and the gain it played at. */
namespace MicrophoneKit
{
    inline const juce::StringArray micNames { "KDrum_in", "Snare Top", "OH" };
    inline const juce::StringArray micStems { "mic01-kdrum-in", "mic02-snare-top", "mic03-oh" };
    inline const juce::StringArray instruments { "Kick", "Snare", "Hat" };
    inline const int noteOfDrum[] = { 36, 38, 42 };
    inline constexpr int sampleFrames = 300;

    /** What instrument i's sample holds on microphone m: a falling ramp from its own level. */
    inline float level (int instrument, int mic)
    {
        const float levels[3][3] = { { 0.5f, 0.1f, 0.25f }, { 0.05f, 0.6f, 0.3f }, { 0.03f, 0.07f, 0.45f } };
        return levels[instrument][mic];
    }

    inline juce::String fileOf (int instrument, int mic)
    {
        return instruments[instrument].toLowerCase() + "-" + juce::String (mic + 1) + ".wav";
    }

    /** The kit folder: drumkit.xml, the first `drums` instruments' files, a MIDI map (Kick 36,
        Snare 38, Hat 42) and one 24-bit 48 kHz mono WAV per instrument and microphone. */
    inline juce::File writeKit (const juce::File& folder, int drums = 2)
    {
        folder.createDirectory();
        juce::String kit = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit name=\"Three mics\" samplerate=\"48000\">\n<channels>\n";
        for (const auto& c : micNames)
            kit << "<channel name=\"" << c << "\"/>\n";
        kit << "</channels>\n<instruments>\n";
        juce::String map;
        for (int i = 0; i < drums; ++i)
        {
            map << "<map note=\"" << noteOfDrum[i] << "\" instr=\"" << instruments[i] << "\"/>\n";
            kit << "<instrument name=\"" << instruments[i] << "\" file=\"" << instruments[i] << ".xml\">\n";
            for (const auto& c : micNames)
                kit << "<channelmap in=\"" << c << "\" out=\"" << c << "\"/>\n";
            kit << "</instrument>\n";

            juce::String text;
            text << "<?xml version=\"1.0\"?>\n<instrument version=\"2.0\" name=\"" << instruments[i] << "\">\n<samples>\n"
                 << "<sample name=\"" << instruments[i] << "-1\" power=\"1\">\n";
            for (int m = 0; m < micNames.size(); ++m)
            {
                text << "<audiofile channel=\"" << micNames[m] << "\" file=\"" << fileOf (i, m) << "\" filechannel=\"1\"/>\n";
                const float top = level (i, m);
                TestAudio::writeWav (folder.getChildFile (fileOf (i, m)),
                                     TestAudio::makeBuffer (1, sampleFrames, [top] (int, int f) { return top * (1.0f - (float) f / sampleFrames); }),
                                     48000.0, 24);
            }
            text << "</sample>\n</samples>\n</instrument>\n";
            folder.getChildFile (instruments[i] + ".xml").replaceWithText (text);
        }
        kit << "</instruments>\n</drumkit>\n";
        folder.getChildFile ("midimap.xml").replaceWithText ("<?xml version=\"1.0\"?>\n<midimap>\n" + map + "</midimap>\n");
        const auto file = folder.getChildFile ("drumkit.xml");
        file.replaceWithText (kit);
        return file;
    }

}
