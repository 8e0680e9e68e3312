// Counts every heap allocation and free made on the thread that renders, while it renders.
// This binary replaces the global allocation functions, so it holds only these tests.

#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include <atomic>
#include <cstddef>

// Everything ends in malloc: operator new in the C++ runtime, and JUCE's HeapBlock (behind
// AudioBuffer, MidiBuffer, Array and String) directly. So the C allocator is interposed here,
// forwarding to glibc's own entry points.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool countingThisThread = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> frees { 0 };

    void noteAllocation() { if (countingThisThread) allocations.fetch_add (1, std::memory_order_relaxed); }
    void noteFree (void* p) { if (p != nullptr && countingThisThread) frees.fetch_add (1, std::memory_order_relaxed); }

    /** Counts allocations on this thread for its lifetime. */
    struct Counting
    {
        Counting() { allocations = 0; frees = 0; countingThisThread = true; }
        ~Counting() { countingThisThread = false; }
    };
}

extern "C"
{
    void* malloc (size_t size) { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    int posix_memalign (void** out, size_t alignment, size_t size)
    {
        noteAllocation();
        *out = __libc_memalign (alignment, size);
        return *out != nullptr ? 0 : 12;
    }
    void* aligned_alloc (size_t alignment, size_t size) { noteAllocation(); return __libc_memalign (alignment, size); }
    void free (void* p) { noteFree (p); __libc_free (p); }
}

namespace
{
    constexpr int blockSize = 256;

    struct Rig
    {
        Rig()
        {
            p.prepareToPlay (48000.0, blockSize);
            for (int i = 0; i < 12; ++i)
            {
                auto& pad = p.pads[(size_t) i];
                pad.installLayers (PadFixtures::makeSet ({
                    { 0.0f, 0.5f, { TestAudio::sine (2, 3000 + 500 * i, 48000.0, 200.0 + 50 * i, 0.5f),
                                    TestAudio::sine (1, 2000 + 300 * i, 48000.0, 300.0, 0.5f) }, 48000.0 },
                    { 0.5f, 1.0f, { TestAudio::sine (2, 6000, 44100.0, 90.0, 0.9f) }, 44100.0 } }));
                pad.set (Settings::oneShot, (i % 2) == 0 ? 1.0f : 0.0f);
                pad.set (Settings::chokeGroup, i < 4 ? 1.0f : -1.0f);
            }
            midi.ensureSize (4096);
            buffer.setSize (14, blockSize);
        }

        void everyEffect (bool on)
        {
            for (int i = 0; i < 12; ++i)
            {
                auto& pad = p.pads[(size_t) i];
                const float onOff = on ? 1.0f : 0.0f;
                pad.set (Settings::distEnabled, onOff);   pad.set (Settings::distDrive, 0.6f); pad.set (Settings::distMix, 0.5f);
                pad.set (Settings::eqEnabled, onOff);     pad.set (Settings::eqLo, 4.0f);      pad.set (Settings::eqMid, -3.0f);
                pad.set (Settings::eqHi, 6.0f);
                pad.set (Settings::compEnabled, onOff);   pad.set (Settings::compThreshold, -20.0f);
                pad.set (Settings::reverbEnabled, onOff); pad.set (Settings::reverbSize, 0.7f);
            }
        }

        /** Renders one block with the given note events (note, velocity; velocity 0 = off). */
        void block (std::initializer_list<std::pair<int, int>> events)
        {
            midi.clear();
            for (auto [note, velocity] : events)
            {
                const juce::uint8 bytes[] = { (juce::uint8) (velocity > 0 ? 0x90 : 0x80), (juce::uint8) note, (juce::uint8) velocity };
                midi.addEvent (bytes, 3, 0);
            }
            {
                Counting counting;
                p.processBlock (buffer, midi);
                blockAllocations += allocations.load();
                blockFrees += frees.load();
            }
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                loudest = juce::jmax (loudest, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
        }

        KestrelboxProcessor p;
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer;
        int blockAllocations = 0, blockFrees = 0;
        float loudest = 0.0f;   // over every block and output, so a silent scenario cannot pass
    };
}

TEST (RealtimeAllocation, TheCounterSeesEveryKindOfAllocation)
{
    Counting counting;
    std::vector<int> fromNew (1000, 7);   // operator new
    EXPECT_EQ (fromNew[999], 7);
    juce::HeapBlock<float> block (100);   // malloc behind JUCE's containers
    block.free();
    juce::Array<int> grows;
    grows.add (1);
    const int counted = allocations.load();
    fromNew.clear();
    fromNew.shrink_to_fit();
    EXPECT_GE (counted, 3);
    EXPECT_GE (frees.load(), 2);
}

TEST (RealtimeAllocation, NoAllocationOrFreeOnAnyAudioPath)
{
    Rig rig;
    rig.everyEffect (true);
    rig.block ({ { 36, 100 } });     // first block: allowed anything
    rig.blockAllocations = rig.blockFrees = 0;

    const int notes[] = { 36, 38, 42, 46, 45, 48, 50, 49, 51, 39, 56, 37 };

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE (round);

        // note-ons of every pad at both layers, chokes (pads 0..3 share a group), retriggers
        rig.block ({ { notes[round % 12], 127 }, { notes[(round + 1) % 12], 40 }, { notes[(round + 2) % 12], 100 },
                     { notes[round % 12], 90 } });

        // cutoff and resonance sweeps on every pad
        for (int i = 0; i < 12; ++i)
        {
            auto& pad = rig.p.pads[(size_t) i];
            pad.set (Settings::filterCutoff, 200.0f + (float) ((round * 997 + i * 131) % 20000));   // across the bypass
            pad.set (Settings::filterReso, 0.5f + (float) (round % 7));
            pad.set (Settings::pitch, (float) (round % 13) - 6.0f);
            pad.set (Settings::volume, 0.5f + (float) (round % 3) * 0.5f);
            pad.set (Settings::pan, (float) (round % 3) - 1.0f);
            pad.set (Settings::mute, (round + i) % 9 == 0 ? 1.0f : 0.0f);
            pad.set (Settings::solo, round % 11 == 3 && i == 2 ? 1.0f : 0.0f);
        }
        rig.p.global (Settings::masterTune).set ((float) (round % 5) - 2.0f);
        rig.p.global (Settings::masterPan).set ((float) (round % 3) - 1.0f);
        rig.p.global (Settings::limiterEnabled).set ((round % 2) == 0 ? 1.0f : 0.0f);
        rig.p.global (Settings::multiOut).set ((round % 4) < 2 ? 1.0f : 0.0f);

        // note-offs (held pads release; one-shot pads ignore them), tile presses and releases
        rig.block ({ { notes[(round + 3) % 12], 0 }, { notes[(round + 1) % 12], 0 } });
        rig.p.pads[(size_t) (round % 12)].requestTrigger (1.0f);
        rig.p.pads[(size_t) (round % 12)].requestNoteOff();

        // every effect switching off and on again
        if (round % 10 == 4) rig.everyEffect (false);
        if (round % 10 == 7) rig.everyEffect (true);

        // a load swapped in between two blocks (decoded and published on this thread, uncounted)
        if (round % 8 == 5)
            rig.p.pads[(size_t) (round % 12)].installLayers (
                PadFixtures::makeSet ({ { 0.0f, 1.0f, { TestAudio::sine (2, 4000, 48000.0, 500.0, 0.7f) } } }));

        // pads coming into use (prepared on this thread, uncounted)
        if (round == 20)
        {
            PadFixtures::give (rig.p.pads[12], TestAudio::constant (1, 500, 0.3f));
            rig.p.pads[12].set (Settings::midiNote, 70.0f);
            rig.p.engine.setNumPads (13);
        }
        rig.block ({ { 70, 110 } });

        // long silent stretches: one-shot ends, releases and reverb tails run out
        for (int k = 0; k < 6; ++k)
            rig.block ({});
    }

    EXPECT_EQ (rig.blockAllocations, 0);
    EXPECT_EQ (rig.blockFrees, 0);

    // The scenario really played.
    EXPECT_GT (rig.loudest, 0.1f);
    rig.p.engine.collectGarbage();
}

TEST (RealtimeAllocation, ABlockLongerThanPreparedIsRenderedInPiecesWithoutAllocating)
{
    Rig rig;
    rig.block ({ { 36, 100 } });
    rig.blockAllocations = 0;
    rig.loudest = 0.0f;
    rig.buffer.setSize (14, blockSize * 4);
    rig.block ({ { 38, 100 } });
    rig.block ({ { 38, 100 } });
    EXPECT_EQ (rig.blockAllocations, 0);
    EXPECT_GT (rig.loudest, 0.1f);
}

TEST (RealtimeAllocation, PadsRenderedInSharesAndSummedElsewhereAllocateNothing)
{
    // An offline render plays the pads in shares on worker threads, sums them there into each
    // output's routing and runs a master section on each; a block that allocated would cost
    // every block of every file.
    Rig rig;
    rig.everyEffect (true);
    auto& engine = rig.p.engine;
    const auto mix = engine.routingFor (DrumEngine::mainOnly(), 2);
    const auto stems = engine.routingFor (DrumEngine::everyBus(), 14);
    MasterSection stemsMaster;
    stemsMaster.prepare (48000.0, blockSize);
    juce::AudioBuffer<float> sums (2, blockSize), stemSums (14, blockSize);
    std::vector<EngineEvent> events;
    events.reserve (16);
    int allocationsSeen = 0;
    float loudest = 0.0f;
    for (const auto& notes : { std::vector<int> { 36, 38, 42 }, std::vector<int> {}, std::vector<int> { 45, 46 } })
    {
        events.clear();
        for (int note : notes)
            events.push_back ({ 7, { 0x90, (std::uint8_t) note, 100 }, 3 });
        {
            Counting counting;
            const EngineEvents block { events.data(), (int) events.size() };
            engine.renderPads (block, blockSize, 0x0f0fu);
            engine.renderPads (block, blockSize, DrumEngine::allPads & ~std::uint64_t { 0x0f0fu });
            sums.clear();
            stemSums.clear();
            juce::AudioBuffer<float> piece (sums.getArrayOfWritePointers(), 2, 0, blockSize);
            juce::AudioBuffer<float> stemPiece (stemSums.getArrayOfWritePointers(), 14, 0, blockSize);
            DrumEngine::sumPads (piece, blockSize, mix, engine.padOutputList());
            DrumEngine::sumPads (stemPiece, blockSize, stems, engine.padOutputList());
            engine.runMaster (piece, blockSize);
            engine.runMaster (stemsMaster, stemPiece, blockSize);
            allocationsSeen += allocations.load();
        }
        loudest = juce::jmax (loudest, sums.getMagnitude (0, blockSize));
    }
    EXPECT_EQ (allocationsSeen, 0);
    EXPECT_GT (loudest, 0.1f);
}

TEST (RealtimeAllocation, AnEngineWithoutAProcessorRendersBlocksWithoutAllocating)
{
    // The renderer's engine has no host around it: its own blocks, longer than prepared ones
    // too, notes from the window among them, allocate nothing either.
    DrumEngine engine;
    engine.prepare (48000.0, blockSize);
    for (int i = 0; i < 12; ++i)
        engine.pad (i).installLayers (PadFixtures::makeSet ({
            { 0.0f, 1.0f, { TestAudio::sine (2, 4000 + 300 * i, 48000.0, 180.0 + 40 * i, 0.5f) }, 48000.0 } }));
    engine.pad (2).set (Settings::reverbEnabled, 1.0f);
    engine.pad (5).set (Settings::outputBus, 0.0f);   // the note from the window sounds on Main, in the meters
    engine.global (Settings::multiOut).set (1.0f);
    engine.setRouting (DrumEngine::everyBus());
    juce::AudioBuffer<float> buffer (14, 3 * blockSize);
    const std::vector<EngineEvent> events { { 0, { 0x90, 36, 90 }, 3 }, { 300, { 0x90, 38, 120 }, 3 }, { 700, { 0x80, 36, 0 }, 3 } };
    int allocationsSeen = 0;
    float loudest = 0.0f;
    for (int b = 0; b < 6; ++b)
    {
        if (b == 3)
            engine.playFromWindow (engine.pad (5).setting (Settings::midiNote).getInt(), 0.8f);
        {
            Counting counting;
            engine.renderBlock ({ events.data(), b % 2 == 0 ? (int) events.size() : 0 }, buffer);
            allocationsSeen += allocations.load() + frees.load();
        }
        for (int c = 0; c < 14; ++c)
            loudest = juce::jmax (loudest, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    }
    EXPECT_EQ (allocationsSeen, 0);
    EXPECT_GT (loudest, 0.1f);
    EXPECT_GT (engine.meters().left.load(), 0.0f);
}

TEST (RealtimeAllocation, HostAutomationVoiceStealingAndTrimInsideTheBlockAllocateNothing)
{
    // Hosts deliver automation on the audio thread, between or inside blocks; a drum roll on
    // one pad steals voices within a block; trim and reverse move under playing voices.
    Rig rig;
    rig.everyEffect (true);
    rig.block ({ { 36, 100 } });
    rig.blockAllocations = rig.blockFrees = 0;
    rig.loudest = 0.0f;

    auto& parameters = rig.p.getParameters();
    ASSERT_GT (parameters.size(), 100);
    for (int i = 0; i < 4; ++i)
        rig.p.pads[(size_t) i].set (Settings::polyphony, (float) (1 + i));

    juce::Random random (3);
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE (round);
        rig.midi.clear();
        // Sixteen hits on pads 0..3 at their own offsets: more than any of them has voices.
        for (int k = 0; k < 16; ++k)
        {
            const int note = (int) rig.p.pads[(size_t) (k % 4)].get (Settings::midiNote);
            const juce::uint8 on[] = { 0x90, (juce::uint8) note, (juce::uint8) (20 + 6 * k) };
            rig.midi.addEvent (on, 3, (k * 37 + round) % blockSize);
        }
        {
            Counting counting;
            for (int k = 0; k < 24; ++k)
                parameters[random.nextInt (parameters.size())]->setValue (random.nextFloat());
            auto& pad = rig.p.pads[(size_t) (round % 4)];
            pad.set (Settings::sampleStart, 0.1f * (float) (round % 4));
            pad.set (Settings::sampleEnd, 1.0f - 0.1f * (float) (round % 3));
            pad.set (Settings::reverse, (round % 2) != 0 ? 1.0f : 0.0f);
            rig.p.processBlock (rig.buffer, rig.midi);
            rig.blockAllocations += allocations.load();
            rig.blockFrees += frees.load();
        }
        for (int c = 0; c < rig.buffer.getNumChannels(); ++c)
            rig.loudest = juce::jmax (rig.loudest, rig.buffer.getMagnitude (c, 0, blockSize));
        // Automation may have muted or silenced pads; keep the scenario audible.
        for (int i = 0; i < 4; ++i)
        {
            auto& pad = rig.p.pads[(size_t) i];
            pad.set (Settings::mute, 0.0f);
            pad.set (Settings::volume, 1.0f);
        }
        rig.p.global (Settings::masterVolume).set (1.0f);
    }

    EXPECT_EQ (rig.blockAllocations, 0);
    EXPECT_EQ (rig.blockFrees, 0);
    EXPECT_GT (rig.loudest, 0.01f);
    rig.p.engine.collectGarbage();
}

TEST (RealtimeAllocation, DeviceMidiMergedWithTheBlocksOwnAllocatesNothing)
{
    // A device's events beside the block's: merged into room made beforehand, and a flood
    // larger than that room is cut short rather than grown into.
    Rig rig;
    juce::MidiBuffer device;
    device.ensureSize (200000);
    for (int i = 0; i < 12000; ++i)
    {
        const juce::uint8 bytes[] = { 0x90, (juce::uint8) (36 + i % 12), 100 };
        device.addEvent (bytes, 3, i % blockSize);
    }
    KestrelboxProcessor::DeviceMidiSlot slot;
    slot.block.store (&device);
    rig.p.setDeviceMidi (&slot);
    rig.block ({ { 38, 100 } });
    rig.block ({ { 42, 100 }, { 36, 0 } });
    rig.p.setDeviceMidi (nullptr);
    EXPECT_EQ (rig.blockAllocations, 0);
    EXPECT_EQ (rig.blockFrees, 0);
    EXPECT_GT (rig.loudest, 0.1f);
}

TEST (RealtimeAllocation, HitsOfSixteenStreamsOnMicrophoneChannelsAllocateNothing)
{
    // Every microphone of a kit: sixteen streams a hit, each reading its channel of one
    // recording, some bleed, pitched and stolen, chosen by power, mixed onto the buses.
    DrumEngine engine;
    engine.prepare (48000.0, blockSize);
    engine.setChoiceSeed (5, "Kits/Sixteen.xml");
    auto recording = std::make_shared<LayerSample>();
    recording->buffer = TestAudio::sine (16, 6000, 44100.0, 150.0, 0.4f);
    recording->sampleRate = 44100.0;
    for (int i = 0; i < 4; ++i)
    {
        auto set = LayerSet::makeEmpty();
        SampleLayer layer;
        layer.choiceByPower = i % 2 == 0;
        for (int variation = 0; variation < 2; ++variation)
        {
            layer.samples.push_back (recording);
            DecodedHit hit;
            hit.power = 0.2f + 0.5f * (float) variation;
            hit.first.micChannel = 0;
            hit.firstChannel = 0;
            for (int c = 1; c < 16; ++c)
            {
                StreamPlacement placement;
                placement.micChannel = c;
                placement.bleed = c != i;
                placement.tuning = variation * 0.5f;
                hit.others.push_back ({ recording, c, placement });
            }
            layer.hits.push_back (std::move (hit));
        }
        set->layers.push_back (std::move (layer));
        set->maxStreamsPerHit = 16;
        set->micChannelsUsed = 16;
        engine.pad (i).installLayers (set);
        engine.pad (i).set (Settings::polyphony, 2.0f);
        engine.pad (i).set (Settings::pitch, (float) (3 * i));
        engine.pad (i).set (Settings::chokeGroup, i < 2 ? 1.0f : -1.0f);
        engine.global (Settings::micBus (i)).set ((float) i);
    }
    engine.global (Settings::multiOut).set (1.0f);
    engine.global (Settings::micSetting (3, Settings::micSolo)).set (0.0f);
    engine.global (Settings::micSetting (2, Settings::micBleed)).set (0.5f);
    engine.setRouting (DrumEngine::everyBus());
    juce::AudioBuffer<float> buffer (14, 2 * blockSize);
    std::vector<EngineEvent> events;
    for (int k = 0; k < 12; ++k)
        events.push_back ({ 40 * k, { 0x90, (std::uint8_t) engine.pad (k % 4).setting (Settings::midiNote).getInt(), (std::uint8_t) (60 + 5 * k) }, 3 });
    int allocationsSeen = 0;
    float loudest = 0.0f;
    for (int b = 0; b < 8; ++b)
    {
        {
            Counting counting;
            engine.renderBlock ({ events.data(), b % 3 == 0 ? (int) events.size() : 0 }, buffer);
            allocationsSeen += allocations.load() + frees.load();
        }
        for (int c = 0; c < 14; ++c)
            loudest = juce::jmax (loudest, buffer.getMagnitude (c, 0, buffer.getNumSamples()));
    }
    EXPECT_EQ (allocationsSeen, 0);
    EXPECT_GT (loudest, 0.1f);
    EXPECT_GT (engine.getMicMeter (5), 0.0f);
}
