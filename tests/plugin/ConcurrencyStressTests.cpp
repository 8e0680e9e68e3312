// An audio thread renders blocks with MIDI while this thread, for a few seconds, does
// everything the message thread can do to the pads being played. Run under ThreadSanitizer by
// `make test`; in the ordinary build it is a crash and consistency check.

#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
    // The environment variable sets how long the run lasts, held between 0.1 and 600 seconds. Text
    // that is no number reads as 0 and so gives the shortest run, 0.1 s.
    double stressSeconds()
    {
        if (auto* s = std::getenv ("KESTRELBOX_STRESS_SECONDS"))
            return juce::jlimit (0.1, 600.0, juce::String (s).getDoubleValue());
        return 3.0;
    }
}

// Three threads work on one processor: one renders, one writes parameters, and this one loads,
// restores, presses, edits and undoes until the time is up. Both helpers watch `done` and count
// into atomics that are judged once they have been joined.
TEST (ConcurrencyStress, LoadsRestoresPressesAndSettingsWhileAudioRuns)
{
    TestAudio::ScratchFolder scratch;

    // Fixtures: files whose every sample holds a value that names them, and a layer folder.
    std::vector<juce::File> files;
    // s0 is one channel of 300 frames at 0.01, s1 two channels of 350 at 0.02, and so on to s7,
    // two channels of 650 at 0.08. A swap can therefore change both the width and the length of
    // what a pad is playing.
    for (int i = 0; i < 8; ++i)
        files.push_back (TestAudio::writeWav (scratch.file ("s" + juce::String (i) + ".wav"),
                                              TestAudio::constant (i % 2 + 1, 300 + 50 * i, 0.01f * (float) (i + 1))));
    const auto folder = scratch.file ("layers");
    // The two PP files are turns of one dynamic, so the four files make three layers, the count
    // expected after each folder load below.
    for (auto* n : { "h_PP_1.wav", "h_PP_2.wav", "h_F.wav", "h_FF.wav" })
        TestAudio::writeWav (folder.getChildFile (n), TestAudio::constant (2, 200, 0.5f));

    // A second processor supplies the state and the kit file, so their contents stay fixed
    // whatever the loop does to `p`. Pad i holds file i % 8, which puts s3 on pad 3 and s5 on pad
    // 5, the two pads checked after a restore and a kit load.
    KestrelboxProcessor donor;
    for (int i = 0; i < 12; ++i)
        SessionLoads::loadSample (donor.session(), i, files[(size_t) (i % 8)]);
    juce::MemoryBlock state;
    donor.getStateInformation (state);
    const auto kit = scratch.file ("stress.drumkit");
    ASSERT_TRUE (donor.session().save (kit));

    KestrelboxProcessor p;
    // Preparing has to come before the audio thread starts, and the 128 here is the block length
    // that thread renders.
    p.prepareToPlay (48000.0, 128);

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<int> badSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (14, 128);
        juce::MidiBuffer midi;
        const int notes[] = { 36, 38, 42, 46, 45, 48, 50, 49, 51, 39, 56, 37 };
        // Each thread draws from its own generator, because juce::Random is not made for sharing
        // between threads. The fixed seeds repeat the draws, but not the way the threads
        // interleave.
        juce::Random random (7);
        while (! done.load())
        {
            midi.clear();
            for (int k = 0; k < 3; ++k)
            {
                // 0x99 is a note-on for channel 10. The velocity is 1 to 127, since a note-on with
                // velocity 0 would count as a note-off, and the position is 0 to 127, inside the
                // block.
                const juce::uint8 on[] = { 0x99, (juce::uint8) notes[random.nextInt (12)], (juce::uint8) (1 + random.nextInt (127)) };
                midi.addEvent (on, 3, random.nextInt (128));
            }
            // The note-off picks its note afresh, so it may name one that is not sounding, which
            // the engine has to put up with too.
            const juce::uint8 off[] = { 0x89, (juce::uint8) notes[random.nextInt (12)], 0 };
            midi.addEvent (off, 3, 64);
            p.processBlock (buffer, midi);
            // A NaN or an infinity is only counted here, so rendering goes on and the total is
            // judged after the join.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        badSamples.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    // A host's automation thread: hosts may write parameters from any thread, also while the
    // window writes the same settings and the audio thread reads them.
    std::atomic<int> automationWrites { 0 };
    std::thread automation ([&]
    {
        auto& parameters = p.getParameters();
        juce::Random random (5);
        while (! done.load())
        {
            // With no parameters there is no index to draw, as nextInt needs a range above zero.
            // The write count then stays at 0 and the check after the join fails.
            if (parameters.isEmpty())
                break;
            auto* parameter = parameters[random.nextInt (parameters.size())];
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (random.nextFloat());
            parameter->endChangeGesture();
            automationWrites.fetch_add (1);
            // This loop never sleeps, so every 64 writes it offers its time slice to the other
            // threads.
            if (automationWrites.load() % 64 == 0)
                std::this_thread::yield();
        }
    });

    int loads = 0, restores = 0, kits = 0, presses = 0, settings = 0, undos = 0;
    juce::Random random (11);
    const auto end = juce::Time::getMillisecondCounterHiRes() + stressSeconds() * 1000.0;

    // The checks in this loop are EXPECTs, because an ASSERT would return from the test while both
    // threads are still joinable, and destroying a joinable std::thread ends the program.
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        const int pad = random.nextInt (12);
        switch (random.nextInt (7))
        {
            case 6:
            {
                // A window edit recorded as an undo step, then undone and redone, and a bank
                // change (a load) undone: the snapshots swap whole layer sets under the audio.
                auto& volume = p.pads[(size_t) pad].setting (Settings::volume);
                const float before = volume.get();
                volume.set (random.nextFloat() * 2.0f);
                // The new value is read back from the setting, so the step records what the
                // setting holds, not just the number that was drawn.
                p.session().history().recordSetting (volume, before, volume.get(), "Volume");
                // In about half the rounds a load is recorded on top of the volume edit. The undo
                // below then takes back the load, and otherwise the edit.
                if (random.nextBool())
                    p.session().history().performBankChange ("Load", [&] { SessionLoads::loadSample (p.session(), pad, files[(size_t) random.nextInt (8)]); });
                p.session().history().undo();
                if (random.nextBool())
                    p.session().history().redo();
                ++undos;
                break;
            }
            case 0:
            {
                const auto& f = files[(size_t) random.nextInt (8)];
                SessionLoads::loadSample (p.session(), pad, f);
                // The pad now holds exactly the new file.
                const auto& layers = p.pads[(size_t) pad].getLayerSet()->layers;
                EXPECT_EQ (layers.size(), 1u);
                // EXPECT_EQ does not stop the test, so this guard keeps a failed size check from
                // indexing an empty vector.
                if (! layers.empty())
                {
                    EXPECT_EQ (layers[0].samples[0]->file, f);
                }
                EXPECT_EQ (p.session().padInfo (pad).samplePath, f);
                ++loads;
                break;
            }
            case 1:
                SessionLoads::loadSample (p.session(), pad, folder);
                EXPECT_EQ (p.pads[(size_t) pad].getLayerSet()->layers.size(), 3u);
                EXPECT_EQ (p.session().padInfo (pad).samplePath, folder);
                ++loads;
                break;
            case 2:
                p.setStateInformation (state.getData(), (int) state.getSize());
                EXPECT_EQ (p.session().padInfo (3).samplePath, files[3]);
                ++restores;
                break;
            case 3:
                SessionLoads::loadKit (p.session(), kit);
                EXPECT_EQ (p.session().padInfo (5).samplePath, files[5]);
                ++kits;
                break;
            case 4:
                // Both requests go in with no wait between them, so a press and its release can
                // fall between two blocks. They count as two presses.
                p.pads[(size_t) pad].requestTrigger (1.0f);
                p.pads[(size_t) pad].requestNoteOff();
                presses += 2;
                break;
            default:
            {
                auto& d = p.pads[(size_t) pad];
                // nextFloat is at least 0 and below 1, so each line scales it to a range: the
                // pitch runs from -24 to just under 24.
                d.set (Settings::pitch, random.nextFloat() * 48.0f - 24.0f);
                d.set (Settings::pan, random.nextFloat() * 2.0f - 1.0f);
                d.set (Settings::attack, random.nextFloat() * 0.01f);
                d.set (Settings::decay, random.nextFloat());
                d.set (Settings::sustain, random.nextFloat());
                d.set (Settings::release, random.nextFloat() * 0.2f);
                d.set (Settings::oneShot, random.nextBool() ? 1.0f : 0.0f);
                d.set (Settings::chokeGroup, (float) (random.nextInt (3) - 1));
                // The range 36 to 59 covers all twelve notes the audio thread plays. Pads can
                // therefore swap notes, share one or leave one without a pad while it is being
                // hit.
                d.set (Settings::midiNote, (float) (36 + random.nextInt (24)));
                d.set (Settings::volume, random.nextFloat() * 2.0f);
                d.set (Settings::filterCutoff, 20.0f + random.nextFloat() * 20000.0f);
                d.set (Settings::filterReso, 0.1f + random.nextFloat() * 5.0f);
                d.set (Settings::polyphony, (float) (1 + random.nextInt (16)));
                d.set (Settings::compEnabled, random.nextBool() ? 1.0f : 0.0f);
                d.set (Settings::compThreshold, -random.nextFloat() * 60.0f);
                d.set (Settings::compRatio, 1.0f + random.nextFloat() * 19.0f);
                d.set (Settings::eqEnabled, random.nextBool() ? 1.0f : 0.0f);
                d.set (Settings::eqLo, random.nextFloat() * 24.0f - 12.0f);
                d.set (Settings::eqMid, random.nextFloat() * 24.0f - 12.0f);
                d.set (Settings::eqHi, random.nextFloat() * 24.0f - 12.0f);
                d.set (Settings::distEnabled, random.nextBool() ? 1.0f : 0.0f);
                d.set (Settings::distDrive, random.nextFloat());
                d.set (Settings::distMix, random.nextFloat());
                d.set (Settings::reverbEnabled, random.nextBool() ? 1.0f : 0.0f);
                d.set (Settings::reverbSize, random.nextFloat());
                d.set (Settings::reverbDecay, random.nextFloat());
                d.set (Settings::sampleStart, random.nextFloat() * 0.5f);
                d.set (Settings::reverse, random.nextBool() ? 1.0f : 0.0f);
                // These last five belong to the processor, not to the drawn pad, so they change
                // the sound of the whole kit.
                p.global (Settings::masterVolume).set (random.nextFloat() * 2.0f);
                p.global (Settings::masterTune).set (random.nextFloat() * 24.0f - 12.0f);
                p.global (Settings::masterPan).set (random.nextFloat() * 2.0f - 1.0f);
                p.global (Settings::limiterEnabled).set (random.nextBool() ? 1.0f : 0.0f);
                p.global (Settings::multiOut).set (random.nextBool() ? 1.0f : 0.0f);
                ++settings;
                break;
            }
        }
        // Collecting on every turn puts the clean-up after a swap in competition with a block that
        // may still be playing the replaced layers.
        p.engine.collectGarbage();
    }

    // Both threads use this function's locals by reference, so they must have ended before those
    // locals go and before the final checks.
    done = true;
    audio.join();
    automation.join();
    EXPECT_GT (automationWrites.load(), 10);
    EXPECT_GT (undos, 0);
    p.engine.collectGarbage();
    // With the audio thread gone nothing can still be playing a replaced set, so after one pass
    // over the engine a second pass must return 0 for every pad.
    for (auto& pad : p.pads)
        EXPECT_EQ (pad.collectGarbage(), 0);

    EXPECT_EQ (badSamples.load(), 0);
    // Without a least number of blocks, a run whose audio thread hardly rendered would pass with
    // no bad samples.
    EXPECT_GT (blocks.load(), 10);
    std::printf ("stress: %d blocks, %d loads, %d state restores, %d kit loads, %d presses, %d setting changes, "
                 "%d undo steps, %d automation writes\n",
                 blocks.load(), loads, restores, kits, presses, settings, undos, automationWrites.load());
}
