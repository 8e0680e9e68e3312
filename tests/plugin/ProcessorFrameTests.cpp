/*
 * Checks the processor from the outside: identity, bus layout, default settings and pads,
 * preparation and release, editor creation, and rendering before and after preparation. Each test
 * builds its own processor, or a bare pad, so no state carries over between tests. Tests that need
 * sound write a WAV into a scratch folder, load it into pad 0 through the session, then render a
 * block holding note 36, which pad 0 answers to by default. Preparation must come before the
 * render for that note to be heard, and one test renders first to pin down the silent case.
 */
#include "support/SessionLoads.h"
#include "support/PadFixtures.h"
#include "support/ProcessorBlock.h"

#include "model/DefaultPadBank.h"

#include <cstdlib>

namespace
{
    using Set = juce::AudioChannelSet;

    // Fills only the output side, so the input list stays empty, in line with a processor that has
    // no input buses. An empty vector gives a layout without any output bus, which is one of the
    // rejected cases below.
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
    EXPECT_FLOAT_EQ ((float) p.getTailLengthSeconds(), 0.05f);   // the longest release of the default bank
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");   // the kit's name once one is loaded
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTotalNumInputChannels(), 0);
}

TEST (ProcessorFrame, SevenStereoOutputBusesInOrder)
{
    KestrelboxProcessor p;
    const char* names[] = { "Main", "Kick", "Snare", "HiHat", "Toms", "Cymbals", "Perc" };
    // Asserted rather than expected, because the loop dereferences each bus pointer and JUCE
    // returns null for an index past the last bus.
    ASSERT_EQ (p.getBusCount (false), 7);
    EXPECT_EQ (p.getBusCount (true), 0);
    for (int i = 0; i < 7; ++i)
    {
        auto* bus = p.getBus (false, i);
        EXPECT_EQ (bus->getName(), names[i]);
        EXPECT_EQ (bus->getCurrentLayout(), Set::stereo());
        EXPECT_TRUE (bus->isEnabledByDefault());
    }
    // Seven stereo buses give 7 * 2 = 14 channels, the buffer width needed to render every bus at
    // once.
    EXPECT_EQ (p.getTotalNumOutputChannels(), 14);
}

TEST (ProcessorFrame, NewProcessorDefaults)
{
    KestrelboxProcessor p;
    EXPECT_EQ (p.getNumPads(), 12);
    EXPECT_EQ (p.global (Settings::masterVolume).get(), 1.0f);
    EXPECT_EQ (p.global (Settings::masterPan).get(), 0.0f);
    EXPECT_EQ (p.global (Settings::masterTune).get(), 0.0f);
    EXPECT_TRUE (p.global (Settings::limiterEnabled).isOn());
    EXPECT_FALSE (p.global (Settings::multiOut).isOn());
    EXPECT_EQ (p.engine.meters().left.load(), 0.0f);
    EXPECT_EQ (p.engine.meters().right.load(), 0.0f);
    // A lower bound, so registering further formats does not break the test.
    EXPECT_EQ (p.session().formats().getNumKnownFormats() >= 4, true);
}

TEST (ProcessorFrame, DefaultBankMatchesTheTableAndTheRestKeepPadDefaults)
{
    KestrelboxProcessor p;
    // Rows are in pad order, not note order: pad 3 has note 46 and pad 4 has note 45. The last
    // column is an index into the bus list of the test above, so 3 is HiHat and 6 is Perc, while
    // 0, Main, is used by none of these pads.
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
        EXPECT_EQ (p.session().padInfo (i).name, expected[i].name);
        EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), expected[i].note);
        EXPECT_EQ (p.session().padInfo (i).colour, expected[i].colour);
        EXPECT_EQ (pad.setting (Settings::outputBus).getInt(), expected[i].bus);
    }
    for (int i = 12; i < KestrelboxProcessor::maxPads; ++i)
    {
        const auto& pad = p.pads[(size_t) i];
        SCOPED_TRACE (i);
        EXPECT_EQ (p.session().padInfo (i).name, "Pad " + juce::String (i + 1));
        // Pad 12 expects 36 + 12 = 48. The cap keeps the value a legal MIDI note and would only
        // take effect from index 92, where the sum reaches 128.
        EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), juce::jmin (127, 36 + i));   // one note per pad
        EXPECT_EQ (p.session().padInfo (i).colour, 0xff00ff88u);
        EXPECT_EQ (pad.setting (Settings::outputBus).getInt(), 0);
    }
}

TEST (ProcessorFrame, PadRecordDefaults)
{
    DrumPad pad;
    PadFixtures::expectPlaybackDefaults (pad);
    EXPECT_EQ (pad.get (Settings::filterCutoff), 20000.0f);
    EXPECT_FLOAT_EQ (pad.get (Settings::filterReso), 0.707f);
    EXPECT_EQ (pad.get (Settings::compThreshold), -12.0f);
    EXPECT_EQ (pad.get (Settings::compRatio), 4.0f);
    EXPECT_FLOAT_EQ (pad.get (Settings::reverbSize), 0.3f);
    EXPECT_FLOAT_EQ (pad.get (Settings::reverbDecay), 0.5f);
    for (int s : { Settings::compEnabled, Settings::eqEnabled, Settings::distEnabled, Settings::reverbEnabled })
        EXPECT_FALSE (pad.setting (s).isOn()) << Settings::pad (s).id;
    EXPECT_EQ (pad.setting (Settings::polyphony).getInt(), 4);
    EXPECT_EQ (pad.getPreparedRate(), 0.0);        // not prepared yet
    EXPECT_EQ (pad.getPreparedBlockSize(), 0);
    EXPECT_FALSE (pad.hasSample());
    EXPECT_EQ (pad.getDisplayBuffer().getNumChannels(), 0);
    EXPECT_EQ (pad.getDisplayBuffer().getNumSamples(), 0);
}

TEST (ProcessorFrame, BusLayoutRule)
{
    KestrelboxProcessor p;
    const auto st = Set::stereo();
    const auto off = Set::disabled();
    // Main must be present and stereo; each other bus may be stereo or disabled, but no other
    // width. Trailing buses may also be left out of the list altogether, as "main alone" shows.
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
    p.prepareToPlay (48000.0, 256);

    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ (p.pads[(size_t) i].getPreparedRate(), 48000.0);
        EXPECT_EQ (p.pads[(size_t) i].getPreparedBlockSize(), 256);
    }
    // Pad 12 is the first one beyond the twelve in use, so it keeps the zeros that mark a pad as
    // never prepared.
    EXPECT_EQ (p.pads[12].getPreparedRate(), 0.0);
    EXPECT_EQ (p.pads[12].getPreparedBlockSize(), 0);

    TestAudio::ScratchFolder scratch;
    // 48000 samples far outlast the 256-sample block, so the voice is still sounding when the
    // block ends and the release has something to stop.
    SessionLoads::loadSample (p.session(), 0, TestAudio::writeWav (scratch.file ("k.wav"), TestAudio::constant (1, 48000, 0.5f)));
    TestAudio::renderBlock (p, 14, 256, TestAudio::notes ({ { 36, 127 } }));
    // Stops the test if the note started nothing; otherwise the checks after the release would
    // pass without proving anything.
    ASSERT_TRUE (p.pads[0].isPlaying());

    p.releaseResources();
    EXPECT_FALSE (p.pads[0].isPlaying());
    EXPECT_EQ (p.pads[0].getNumActiveVoices(), 0);
    // A block without notes must be exactly zero on the first channel, so no tail of the stopped
    // voice may leak into it.
    EXPECT_EQ (TestAudio::peak (TestAudio::renderBlock (p, 14, 256), 0), 0.0f);
}

TEST (ProcessorFrame, PadsComingIntoUseArePreparedAtTheLastSettings)
{
    KestrelboxProcessor p;
    p.prepareToPlay (96000.0, 128);
    // There is no second prepareToPlay here: raising the count must itself prepare pads 12 to 15,
    // with the rate and block size remembered from the call above.
    p.engine.setNumPads (16);
    for (int i = 12; i < 16; ++i)
    {
        EXPECT_EQ (p.pads[(size_t) i].getPreparedRate(), 96000.0);
        EXPECT_EQ (p.pads[(size_t) i].getPreparedBlockSize(), 128);
    }
    EXPECT_EQ (p.pads[16].getPreparedRate(), 0.0);

    // Requests are limited to 0..64. The pairs sit on both sides of each limit, and 1 << 30 checks
    // that a huge count is clamped too.
    const struct { int requested, expected; } clamps[] = { { -5, 0 }, { 0, 0 }, { 64, 64 }, { 65, 64 }, { 1 << 30, 64 } };
    for (auto c : clamps)
    {
        p.engine.setNumPads (c.requested);
        EXPECT_EQ (p.getNumPads(), c.expected) << c.requested;
    }
}

TEST (ProcessorFrame, CreateEditorUsesTheWrappersFactory)
{
    KestrelboxProcessor p;
    EXPECT_EQ (p.createEditor(), nullptr);   // the engine alone has no GUI

    KestrelboxProcessor* askedFor = nullptr;
    // Returning null keeps the test free of any GUI; only the owner handed to the factory matters,
    // and it must be this very processor.
    p.editorFactory = [&askedFor] (KestrelboxProcessor& owner) -> juce::AudioProcessorEditor* { askedFor = &owner; return nullptr; };
    p.createEditor();
    EXPECT_EQ (askedFor, &p);
}

TEST (ProcessorFrame, ABlockBeforePrepareIsSilentAndSafe)
{
    KestrelboxProcessor p;
    TestAudio::ScratchFolder scratch;
    SessionLoads::loadSample (p.session(), 0, TestAudio::writeWav (scratch.file ("k.wav"), TestAudio::constant (1, 1000, 0.5f)));
    auto out = TestAudio::renderBlock (p, 2, 64, TestAudio::notes ({ { 36, 100 }, { 38, 100 } }));
    // Compared sample by sample with exact zero, so even a faint output from the unprepared engine
    // fails.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ (out.getSample (c, i), 0.0f);

    // Once prepared, the same processor plays.
    p.prepareToPlay (44100.0, 64);
    // The sample loaded before preparation is not loaded again, so this also shows that
    // prepareToPlay keeps what the pad already holds.
    auto after = TestAudio::renderBlock (p, 2, 64, TestAudio::notes ({ { 36, 100 } }));
    EXPECT_GT (TestAudio::peak (after, 0), 0.1f);
}
