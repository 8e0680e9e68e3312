/*
 * Checks the processor as a host meets it: its identity, buses, default values, preparation and
 * release, and how it makes an editor. Most tests build a new processor and read its public fields
 * directly. The preparation tests rely on the values an unprepared pad starts with, 44100 Hz and
 * 512 frames, to tell which pads were touched. Bus numbers in the default bank are positions in
 * the bus list that an earlier test pins.
 */
#include "support/PadFixtures.h"
#include "support/TestAudio.h"

#include "engine/DefaultPadBank.h"

namespace
{
    using Set = juce::AudioChannelSet;

    // Leaves the input side empty, like the processor itself. An empty list gives a layout with no
    // buses at all.
    juce::AudioProcessor::BusesLayout layoutOf (std::vector<Set> outputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        for (auto& s : outputs)
            layout.outputBuses.add (s);
        return layout;
    }
}

TEST (ProcessorFrame, IdentityAndPrograms)
{
    KestrelboxProcessor p;
    EXPECT_EQ (p.getName(), "Kestrelbox");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
}

// The order is part of the contract, since pads store their bus as a number: 1 is Kick and 6 is
// Perc. Seven stereo buses make the 14 channels.
TEST (ProcessorFrame, SevenStereoOutputBusesInOrder)
{
    KestrelboxProcessor p;
    const char* names[] = { "Main", "Kick", "Snare", "HiHat", "Toms", "Cymbals", "Perc" };
    ASSERT_EQ (p.getBusCount (false), 7);
    EXPECT_EQ (p.getBusCount (true), 0);
    for (int i = 0; i < 7; ++i)
    {
        auto* bus = p.getBus (false, i);
        EXPECT_EQ (bus->getName(), names[i]);
        EXPECT_EQ (bus->getCurrentLayout(), Set::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
    }
    EXPECT_EQ (p.getTotalNumOutputChannels(), 14);
}

// The levels start at zero and the limiter is on before anything has been prepared or rendered.
TEST (ProcessorFrame, NewProcessorDefaults)
{
    KestrelboxProcessor p;
    EXPECT_EQ (p.numPads.load(), 12);
    EXPECT_EQ (p.masterVolume.load(), 1.0f);
    EXPECT_EQ (p.masterPan.load(), 0.0f);
    EXPECT_EQ (p.masterTune.load(), 0.0f);
    EXPECT_TRUE (p.limiterEnabled.load());
    EXPECT_EQ (p.outputLevelLeft.load(), 0.0f);
    EXPECT_EQ (p.outputLevelRight.load(), 0.0f);
    EXPECT_EQ (p.formatManager.getNumKnownFormats() >= 4, true);
}

TEST (ProcessorFrame, DefaultBankMatchesTheTableAndTheRestKeepPadDefaults)
{
    KestrelboxProcessor p;
    // The last column is the position in the bus list, so both hats go to 3, the three toms to 4
    // and the two cymbals to 5.
    const struct { int note; const char* name; juce::uint32 colour; int bus; } expected[] = {
        { 36, "Kick", 0xffff4444, 1 },    { 38, "Snare", 0xffff8844, 2 },  { 42, "CH Hat", 0xffffff44, 3 },
        { 46, "OH Hat", 0xff88ff44, 3 },  { 45, "Low Tom", 0xff44ffaa, 4 }, { 48, "Mid Tom", 0xff44ddff, 4 },
        { 50, "Hi Tom", 0xff4488ff, 4 },  { 49, "Crash", 0xff8844ff, 5 },  { 51, "Ride", 0xffcc44ff, 5 },
        { 39, "Clap", 0xffff44cc, 6 },    { 56, "Cowbell", 0xffff8888, 6 }, { 37, "Rimshot", 0xffaaaaff, 6 },
    };
    for (int i = 0; i < 12; ++i)
    {
        SCOPED_TRACE (i);
        const auto& pad = p.pads[(size_t) i];
        EXPECT_EQ (pad.name, expected[i].name);
        EXPECT_EQ (pad.midiNote.load(), expected[i].note);
        EXPECT_EQ (pad.colour, expected[i].colour);
        EXPECT_EQ (pad.outputBus.load(), expected[i].bus);
    }
    // Pads beyond the bank have no name, share note 36 with the kick and go to bus 0, the main
    // output.
    for (int i = 12; i < KestrelboxProcessor::maxPads; ++i)
    {
        const auto& pad = p.pads[(size_t) i];
        EXPECT_TRUE (pad.name.isEmpty());
        EXPECT_EQ (pad.midiNote.load(), 36);
        EXPECT_EQ (pad.colour, 0xff00ff88u);
        EXPECT_EQ (pad.outputBus.load(), 0);
    }
}

// The sample rate and block size here are what later tests look for on pads that have not been
// prepared.
TEST (ProcessorFrame, PadRecordDefaults)
{
    DrumPad pad;
    PadFixtures::expectPlaybackDefaults (pad);
    EXPECT_EQ (pad.filterCutoff.load(), 20000.0f);
    EXPECT_FLOAT_EQ (pad.filterReso.load(), 0.707f);
    EXPECT_EQ (pad.compThreshold.load(), -12.0f);
    EXPECT_EQ (pad.compRatio.load(), 4.0f);
    EXPECT_FLOAT_EQ (pad.reverbSize.load(), 0.3f);
    EXPECT_FLOAT_EQ (pad.reverbDecay.load(), 0.5f);
    EXPECT_FALSE (pad.compEnabled.load() || pad.eqEnabled.load() || pad.distEnabled.load() || pad.reverbEnabled.load());
    EXPECT_EQ (pad.sampleRate, 44100.0);
    EXPECT_EQ (pad.blockSize, 512);
    EXPECT_FALSE (pad.hasSample());
    EXPECT_EQ (pad.getDisplayBuffer().getNumChannels(), 0);
    EXPECT_EQ (pad.getDisplayBuffer().getNumSamples(), 0);
}

// The main bus must be stereo. Each group bus may be stereo or disabled but nothing else, and the
// group buses may be left out altogether, as in the row with the main bus alone.
TEST (ProcessorFrame, BusLayoutRule)
{
    KestrelboxProcessor p;
    const auto st = Set::stereo();
    const auto off = Set::disabled();
    const struct { const char* what; std::vector<Set> outputs; bool supported; } cases[] = {
        { "all stereo", { st, st, st, st, st, st, st }, true },
        { "Kick disabled", { st, off, st, st, st, st, st }, true },
        { "main alone", { st }, true },
        { "every group disabled", { st, off, off, off, off, off, off }, true },
        { "main mono", { Set::mono(), st, st, st, st, st, st }, false },
        { "main disabled", { off, st, st, st, st, st, st }, false },
        { "Toms mono", { st, st, st, st, Set::mono(), st, st }, false },
        { "Perc 5.1", { st, st, st, st, st, st, Set::create5point1() }, false },
        { "no output bus", {}, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.isBusesLayoutSupported (layoutOf (c.outputs)), c.supported) << c.what;
}

TEST (ProcessorFrame, PrepareTouchesOnlyPadsInUseAndReleaseStopsThem)
{
    KestrelboxProcessor p;
    // Set before preparing, so that lastCutoff below can be seen to take the pad's own cutoff
    // rather than the default of 20000.
    p.pads[0].filterCutoff = 5000.0f;
    p.prepareToPlay (48000.0, 256);

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (p.pads[(size_t) i].sampleRate, 48000.0);
        EXPECT_EQ (p.pads[(size_t) i].blockSize, 256);
        EXPECT_EQ (p.pads[(size_t) i].renderBuffer.getNumChannels(), 2);
        EXPECT_EQ (p.pads[(size_t) i].renderBuffer.getNumSamples(), 256);
    }
    EXPECT_EQ (p.pads[0].lastCutoff, 5000.0f);
    // Pad 12 is the first one beyond the count of 12. It keeps its initial values and has no
    // render buffer yet.
    EXPECT_EQ (p.pads[12].sampleRate, 44100.0);
    EXPECT_EQ (p.pads[12].blockSize, 512);
    EXPECT_EQ (p.pads[12].renderBuffer.getNumChannels(), 0);

    TestAudio::ScratchFolder scratch;
    // 48000 samples against a block of 256, so the pad is still sounding when the resources are
    // released.
    p.loadSampleIntoPad (0, TestAudio::writeWav (scratch.file ("k.wav"), TestAudio::constant (1, 48000, 0.5f)));
    TestAudio::renderBlock (p, 14, 256, TestAudio::notes ({ { 36, 127 } }));
    // Stops the test here if the note did not start, since the checks after the release would then
    // pass without proving anything.
    ASSERT_TRUE (p.pads[0].playing.load());

    p.releaseResources();
    // Releasing clears the whole playback state: the flag, the sample pointer, the envelope's
    // stage and its level.
    EXPECT_FALSE (p.pads[0].playing.load());
    EXPECT_EQ (p.pads[0].currentSample.load(), nullptr);
    EXPECT_EQ (p.pads[0].envStage.load(), DrumPad::Idle);
    EXPECT_EQ (p.pads[0].envLevel.load(), 0.0f);
}

// Raising the count after prepareToPlay has to prepare the added pads at once, with the rate and
// block size last given. Pads 12 to 15 get them, while pad 16 stays at its initial 44100.
TEST (ProcessorFrame, PadsComingIntoUseArePreparedAtTheLastSettings)
{
    KestrelboxProcessor p;
    p.prepareToPlay (96000.0, 128);
    p.setNumPads (16);
    for (int i = 12; i < 16; ++i)
    {
        EXPECT_EQ (p.pads[(size_t) i].sampleRate, 96000.0);
        EXPECT_EQ (p.pads[(size_t) i].blockSize, 128);
    }
    EXPECT_EQ (p.pads[16].sampleRate, 44100.0);

    // Requests are held between 0 and 64, so -5 gives 0 and 65 gives 64.
    const struct { int requested, expected; } clamps[] = { { -5, 0 }, { 0, 0 }, { 64, 64 }, { 65, 64 }, { 1 << 30, 64 } };
    for (auto c : clamps)
    {
        p.setNumPads (c.requested);
        EXPECT_EQ (p.numPads.load(), c.expected) << c.requested;
    }
}

TEST (ProcessorFrame, CreateEditorUsesTheWrappersFactory)
{
    KestrelboxProcessor p;
    EXPECT_EQ (p.createEditor(), nullptr);   // the engine alone has no GUI

    KestrelboxProcessor* askedFor = nullptr;
    // The factory notes which processor it was called with and returns null, so there is no editor
    // to delete afterwards.
    p.editorFactory = [&askedFor] (KestrelboxProcessor& owner) -> juce::AudioProcessorEditor* { askedFor = &owner; return nullptr; };
    p.createEditor();
    EXPECT_EQ (askedFor, &p);
}
