// A kit recorded with several microphones, its mix rendered by the installed program (which
// sums the pads and mixes the microphones itself, on one thread or several) against the same
// notes played through the plug-in adaptor as a host plays it: the same samples.
#include "support/MicrophoneKit.h"
#include "support/ProcessorBlock.h"
#include "support/RenderFixtures.h"
#include "support/SessionLoads.h"

#ifndef KESTRELBOX_RENDER_BINARY
 #error "KESTRELBOX_RENDER_BINARY must name the built renderer"
#endif

TEST (MicrophoneMix, TheProgramsMixIsWhatThePlugInPlays)
{
    TestAudio::ScratchFolder scratch;
    const auto kit = MicrophoneKit::writeKit (scratch.file ("kit"), 3);

    // Three drums, at 100 BPM on 960 ticks a beat (a tick is 30 frames at 48 kHz), often all
    // sounding at once, with the hats' microphones panned apart by the kit's own strips.
    std::vector<RenderFixtures::Note> notes;
    for (int i = 0; i < 40; ++i)
    {
        notes.push_back ({ 0.125 * i, i % 3 == 0 ? 38 : 36, 20 + (i * 37) % 108 });
        if (i % 3 == 1)
            notes.push_back ({ 0.125 * i, 38, 10 + (i * 29) % 117 });
        notes.push_back ({ 0.125 * i + 0.00625, 42, 30 + (i * 53) % 98 });
    }
    const auto midi = RenderFixtures::writeMidiWithTempi (scratch.file ("groove.mid"), { { 0.0, 100.0 } }, notes, 960);
    constexpr int framesPerBeat = 28800;

    // The plug-in, block by block as a host, every note at its frame (note-offs too, though
    // these drums play out whole).
    KestrelboxProcessor p;
    const auto report = SessionLoads::loadKit (p.session(), kit);
    ASSERT_FALSE (report.failed) << report.failure;
    p.setRateAndBufferSizeDetails (48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const auto& n : notes)
    {
        events.push_back ({ (int) std::llround (n.beat * framesPerBeat), juce::MidiMessage::noteOn (10, n.note, (juce::uint8) n.velocity) });
        events.push_back ({ (int) std::llround ((n.beat + 0.25) * framesPerBeat), juce::MidiMessage::noteOff (10, n.note) });
    }
    std::stable_sort (events.begin(), events.end(), [] (auto& a, auto& b) { return a.first < b.first; });
    const int frames = (int) (5.5 * framesPerBeat);
    juce::AudioBuffer<float> played (2, frames), block (p.getTotalNumOutputChannels(), 512);
    size_t next = 0;
    for (int start = 0; start < frames; start += 512)
    {
        const int n = juce::jmin (512, frames - start);
        juce::MidiBuffer buffer;
        for (; next < events.size() && events[next].first < start + n; ++next)
            buffer.addEvent (events[next].second, events[next].first - start);
        juce::AudioBuffer<float> piece (block.getArrayOfWritePointers(), block.getNumChannels(), n);
        piece.clear();
        p.processBlock (piece, buffer);
        for (int c = 0; c < 2; ++c)
            played.copyFrom (c, start, piece, c, 0, n);
    }
    ASSERT_GT (TestAudio::peak (played, 0), 0.1f);

    for (const auto* threads : { "1", "4" })
    {
        SCOPED_TRACE (juce::String ("--threads ") + threads);
        const auto out = scratch.file (juce::String ("mix-") + threads + ".wav");
        juce::String output;
        ASSERT_EQ (RenderFixtures::runRenderer ({ "--kit", kit.getFullPathName(), "--midi", midi.getFullPathName(), "--out",
                                                  out.getFullPathName(), "--rate", "48000", "--block", "512", "--threads", threads },
                                                output), 0) << output;
        const auto rendered = RenderFixtures::readWav (out);
        // The file ends once the sound has died away; the plug-in played on in silence.
        ASSERT_GT (rendered.getNumSamples(), (int) (4.9 * framesPerBeat));
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < frames; ++s)
                ASSERT_EQ (s < rendered.getNumSamples() ? rendered.getSample (c, s) : 0.0f, played.getSample (c, s))
                    << "channel " << c << " frame " << s;
    }
}
