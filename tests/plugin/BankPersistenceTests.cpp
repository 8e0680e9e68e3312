/*
 * Checks that a bank of pads survives being written and read back, both as plugin state and as a
 * kit file. The tests fill a scratch folder with small generated WAVs, kit text or both, put a
 * processor in a known condition, and then compare what a load yields with the source processor,
 * the file's text or the defaults. Kit loads go through SessionLoads, while state goes straight
 * through getStateInformation and setStateInformation. Further tests cover hostile or sparse kit
 * text, a moved kit folder, a missing sample and a save made while a load is still running.
 */
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

#include "kit/PadBankXml.h"
#include "session/KitSession.h"
#include <atomic>
#include <chrono>
#include <thread>

using TestAudio::ScratchFolder;

namespace
{
    /** A value of the setting that differs from its default and lies on its range and step. */
    float nonDefaultValue (int padIndex, int s)
    {
        const auto& spec = Settings::pad (s);
        const float def = Settings::padDefault (padIndex, s);
        // Toggles are held as floats, with 0.5 and up counting as on, so the other value is the
        // flipped one.
        if (spec.kind == Settings::Kind::toggle)
            return def >= 0.5f ? 0.0f : 1.0f;
        // Several points along the range are tried because one of them can fall on the default.
        // With a range of 0 to 1 and a default of 0.3, the share 0.3 gives 0.3 and is rejected,
        // and 0.7 is returned.
        for (float share : { 0.3f, 0.7f, 0.1f })
        {
            // The comparison with the default comes after clamping, since clamping can move the
            // value.
            const float v = Settings::clamp (spec, spec.minimum + share * (spec.maximum - spec.minimum));
            if (v != def)
                return v;
        }
        return spec.maximum;
    }

    float nonDefaultGlobal (int g)
    {
        const auto& spec = Settings::global (g);
        if (spec.kind == Settings::Kind::toggle)
            return spec.defaultValue >= 0.5f ? 0.0f : 1.0f;
        return Settings::clamp (spec, spec.minimum + 0.3f * (spec.maximum - spec.minimum));
    }

    /** Two explicit layers, one of them a stretch inside a longer file. */
    std::vector<LayerDescription> explicitLayers (const ScratchFolder& scratch)
    {
        // 400 frames at one level for the layer that uses its file whole, and a 1000-frame ramp
        // for the layer cut into stretches.
        const auto soft = TestAudio::writeWav (scratch.file ("soft.wav"), TestAudio::constant (1, 400, 0.25f));
        const auto loud = TestAudio::writeWav (scratch.file ("loud.wav"), TestAudio::ramp (1, 1000));
        LayerDescription a;
        a.velocityLow = 0.0f; a.velocityHigh = 0.4f; a.gain = 0.5f; a.tuning = -2.0f;
        a.samples.push_back ({ soft, 0, -1 });
        LayerDescription b;
        b.velocityLow = 0.4f; b.velocityHigh = 1.0f; b.gain = 1.5f; b.tuning = 3.0f;
        // The numbers are a start and a length, not a start and an end: frames 100 to 399 here and
        // 500 to 699 below, both inside the 1000 frames of the file.
        b.samples.push_back ({ loud, 100, 300 });
        b.samples.push_back ({ loud, 500, 200 });
        return { a, b };
    }

    void giveEverythingNonDefault (KestrelboxProcessor& p, const ScratchFolder& scratch)
    {
        // Starts from the processor's own description, so whatever is not overwritten below stays
        // valid for restore.
        BankDescription bank = p.session().describe();
        // Defaults can differ from pad to pad, so the value is chosen by the pad's index and not
        // by the setting alone.
        for (auto& pad : bank.pads)
            for (int s = 0; s < Settings::numPadSettings; ++s)
                pad.settings[(size_t) s] = nonDefaultValue (pad.index, s);
        bank.pads[1].layers = explicitLayers (scratch);
        bank.pads[1].name = "Layered";
        bank.pads[1].colour = 0xff123456;
        for (int g = 0; g < Settings::numGlobalSettings; ++g)
            bank.globals[(size_t) g] = nonDefaultGlobal (g);
        p.session().restore (bank);
    }

    void expectSameLayers (const std::vector<LayerDescription>& a, const std::vector<LayerDescription>& b)
    {
        // The sizes must match before the loop indexes both lists. A failed ASSERT only leaves
        // this helper; the calling test carries on with its next line.
        ASSERT_EQ (a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
        {
            EXPECT_FLOAT_EQ (a[i].velocityLow, b[i].velocityLow);
            EXPECT_FLOAT_EQ (a[i].velocityHigh, b[i].velocityHigh);
            EXPECT_FLOAT_EQ (a[i].gain, b[i].gain);
            EXPECT_FLOAT_EQ (a[i].tuning, b[i].tuning);
            ASSERT_EQ (a[i].samples.size(), b[i].samples.size());
            for (size_t k = 0; k < a[i].samples.size(); ++k)
                EXPECT_TRUE (a[i].samples[k] == b[i].samples[k]) << a[i].samples[k].file.getFullPathName();
        }
    }
}

// Sends one source down both routes, state and kit, and holds the two results to the same checks.
// Only the instrument-wide settings are expected to differ.
TEST (BankPersistence, EverySettingAndExplicitLayersSurviveStateAndKit)
{
    ScratchFolder scratch;
    KestrelboxProcessor source;
    giveEverythingNonDefault (source, scratch);

    juce::MemoryBlock state;
    source.getStateInformation (state);
    KestrelboxProcessor fromState;
    // The checks below read the layers with no wait in between, so they count on the samples being
    // loaded when this call returns.
    fromState.setStateInformation (state.getData(), (int) state.getSize());

    // The kit sits one folder below soft.wav and loud.wav, so its sample references have to lead
    // out of its own folder.
    const auto kitFile = scratch.file ("kits/All.drumkit");
    ASSERT_TRUE (source.session().save (kitFile));
    KestrelboxProcessor fromKit;
    SessionLoads::loadKit (fromKit.session(), kitFile);

    for (auto* restored : { &fromState, &fromKit })
    {
        ASSERT_EQ (restored->getNumPads(), source.getNumPads());
        for (int i = 0; i < source.getNumPads(); ++i)
            for (int s = 0; s < Settings::numPadSettings; ++s)
                EXPECT_FLOAT_EQ (restored->pads[(size_t) i].get (s), source.pads[(size_t) i].get (s))
                    << "pad " << i << " " << Settings::pad (s).id;
        EXPECT_EQ (restored->session().padInfo (1).name, "Layered");
        EXPECT_EQ (restored->session().padInfo (1).colour, 0xff123456u);
        expectSameLayers (restored->session().padInfo (1).layers, source.session().padInfo (1).layers);
        EXPECT_EQ (restored->pads[1].getLayerSet()->layers.size(), 2u);
        // The stretch was cut from frame 100 for 300 frames, so 1000 here would mean that the
        // whole file had been loaded.
        EXPECT_EQ (restored->pads[1].getLayerSet()->layers[1].samples[0]->getNumFrames(), 300);
    }

    // Instrument-wide settings belong to the state, never to kits.
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
    {
        EXPECT_FLOAT_EQ (fromState.global (g).get(), source.global (g).get()) << Settings::global (g).id;
        // The source had moved its global settings off their defaults before it saved the kit, so
        // finding defaults here shows that the kit carried none of them over.
        EXPECT_FLOAT_EQ (fromKit.global (g).get(), Settings::global (g).defaultValue) << Settings::global (g).id;
    }
}

TEST (BankPersistence, FilesWithTheOriginalThirteenAttributesLoadWithDefaultsForTheRest)
{
    ScratchFolder scratch;
    const auto kick = TestAudio::writeWav (scratch.file ("kick.wav"), TestAudio::constant (1, 100, 0.5f));
    // The kit declares two pads but describes only pad 0, and that one without Layer elements: its
    // sound comes from the samplePath attribute alone.
    const auto text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<KestrelboxKit version=\"1.0\" numPads=\"2\">"
                      "<Pad index=\"0\" name=\"Old Kick\" midiNote=\"40\" volume=\"0.5\" pan=\"-0.25\" pitch=\"2\" oneShot=\"0\""
                      " chokeGroup=\"3\" attack=\"0.01\" decay=\"0.2\" sustain=\"0.8\" release=\"0.3\" colour=\"-65536\" samplePath=\"kick.wav\"/>"
                      "</KestrelboxKit>";
    const auto kitFile = scratch.file ("Old.drumkit");
    ASSERT_TRUE (kitFile.replaceWithText (text));

    KestrelboxProcessor p;
    p.pads[0].set (Settings::reverbEnabled, 1.0f);   // left over from an earlier kit
    // Pad 1 has no element in the file, so this value can only go away if the load also resets
    // pads the file leaves out.
    p.pads[1].set (Settings::filterCutoff, 300.0f);
    SessionLoads::loadKit (p.session(), kitFile);

    const auto& pad = p.pads[0];
    EXPECT_EQ (p.session().padInfo (0).name, "Old Kick");
    EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), 40);
    EXPECT_FLOAT_EQ (pad.get (Settings::volume), 0.5f);
    EXPECT_FLOAT_EQ (pad.get (Settings::pan), -0.25f);
    EXPECT_FALSE (pad.setting (Settings::oneShot).isOn());
    EXPECT_EQ (pad.setting (Settings::chokeGroup).getInt(), 3);
    EXPECT_FLOAT_EQ (pad.get (Settings::release), 0.3f);
    // The file stores the colour as a signed 32-bit number: 4294967296 - 65536 = 4294901760, which
    // is 0xffff0000.
    EXPECT_EQ (p.session().padInfo (0).colour, 0xffff0000u);
    EXPECT_TRUE (pad.hasSample());
    // The bare "kick.wav" is resolved against the folder of the kit file.
    EXPECT_EQ (p.session().padInfo (0).samplePath, kick);

    // Nothing of the previous kit leaks into the new one.
    for (int s : { (int) Settings::reverbEnabled, (int) Settings::filterCutoff, (int) Settings::velocitySensitivity, (int) Settings::polyphony })
        EXPECT_FLOAT_EQ (pad.get (s), Settings::padDefault (0, s)) << Settings::pad (s).id;
    EXPECT_FLOAT_EQ (p.pads[1].get (Settings::filterCutoff), Settings::padDefault (1, Settings::filterCutoff));
    EXPECT_FALSE (p.pads[1].hasSample());
}

// Out-of-range numbers land on the nearer end of the range: volume 1e9 becomes 2, pitch -500
// becomes -24 and polyphony 0 becomes 1.
TEST (BankPersistence, EveryValueFromAFileIsClampedToItsRange)
{
    ScratchFolder scratch;
    const auto kitFile = scratch.file ("Wild.drumkit");
    ASSERT_TRUE (kitFile.replaceWithText (
        "<KestrelboxKit numPads=\"1\"><Pad index=\"0\" volume=\"1e9\" pitch=\"-500\" sustain=\"7\" midiNote=\"999\""
        " chokeGroup=\"-40\" outputBus=\"12\" polyphony=\"0\" filterCutoff=\"nan\" sampleStart=\"-3\" attack=\"inf\"/></KestrelboxKit>"));

    KestrelboxProcessor p;
    SessionLoads::loadKit (p.session(), kitFile);
    const auto& pad = p.pads[0];
    EXPECT_FLOAT_EQ (pad.get (Settings::volume), 2.0f);
    EXPECT_FLOAT_EQ (pad.get (Settings::pitch), -24.0f);
    EXPECT_FLOAT_EQ (pad.get (Settings::sustain), 1.0f);
    EXPECT_EQ (pad.setting (Settings::midiNote).getInt(), 127);
    EXPECT_EQ (pad.setting (Settings::chokeGroup).getInt(), -1);
    EXPECT_EQ (pad.setting (Settings::outputBus).getInt(), 6);
    EXPECT_EQ (pad.setting (Settings::polyphony).getInt(), 1);
    // NaN has no nearer end, as each ordered comparison with it is false, so the expected result
    // is spelled out as a number.
    EXPECT_FLOAT_EQ (pad.get (Settings::filterCutoff), 20000.0f);
    EXPECT_FLOAT_EQ (pad.get (Settings::sampleStart), 0.0f);
    // Infinity is not treated as a very large number: the setting falls back to its default, not
    // to the top of its range.
    EXPECT_FLOAT_EQ (pad.get (Settings::attack), Settings::pad (Settings::attack).defaultValue);
}

TEST (BankPersistence, AKitFolderMovedWithItsSamplesPlaysEveryPad)
{
    ScratchFolder scratch;
    const auto original = scratch.file ("studio");
    // Three kinds of source are covered: a file below the kit's folder, a file in a neighbouring
    // folder, and a whole folder given to one pad.
    const auto inside = TestAudio::writeWav (original.getChildFile ("kit/samples/kick.wav"), TestAudio::constant (1, 2000, 0.5f));
    const auto beside = TestAudio::writeWav (original.getChildFile ("shared/snare.wav"), TestAudio::constant (2, 2000, 0.25f));
    const auto folder = original.getChildFile ("kit/hats");
    TestAudio::writeWav (folder.getChildFile ("Hat_P_1.wav"), TestAudio::constant (1, 2000, 0.1f));
    TestAudio::writeWav (folder.getChildFile ("Hat_F_1.wav"), TestAudio::constant (1, 2000, 0.4f));

    {
        // The inner scope destroys the saving processor before the folder is moved. On Windows a
        // move can fail while something inside is still open.
        KestrelboxProcessor p;
        p.engine.setNumPads (3);
        SessionLoads::loadSample (p.session(), 0, inside);
        SessionLoads::loadSample (p.session(), 1, beside);
        SessionLoads::loadSample (p.session(), 2, folder);
        ASSERT_TRUE (p.session().save (original.getChildFile ("kit/Moved.drumkit")));
    }

    const auto kitText = original.getChildFile ("kit/Moved.drumkit").loadFileAsString();
    EXPECT_TRUE (kitText.contains ("samples/kick.wav"));
    EXPECT_TRUE (kitText.contains ("../shared/snare.wav"));
    // An absolute path would still point at the old place after the move.
    EXPECT_FALSE (kitText.contains (original.getFullPathName()));

    // The whole studio folder moves, so kit and shared remain neighbours and "../shared/snare.wav"
    // still resolves.
    const auto moved = scratch.file ("elsewhere/studio");
    // The move is a rename, which needs the target's parent folder to exist.
    moved.getParentDirectory().createDirectory();
    ASSERT_TRUE (original.moveFileTo (moved));

    KestrelboxProcessor p;
    const auto report = SessionLoads::loadKit (p.session(), moved.getChildFile ("kit/Moved.drumkit"));
    EXPECT_TRUE (report.missing.isEmpty()) << report.missing.joinIntoString (", ");
    p.prepareToPlay (44100.0, 512);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (p.pads[(size_t) i].hasSample()) << i;
        const auto out = TestAudio::renderBlock (p, 2, 512, TestAudio::notes ({ { p.pads[(size_t) i].setting (Settings::midiNote).getInt(), 127 } }));
        // The floor is a tenth of the quietest sample's level of 0.1, which leaves room for
        // velocity, pan and attack.
        EXPECT_GT (TestAudio::peak (out, 0), 0.01f) << "pad " << i;
    }
}

TEST (BankPersistence, AMissingSampleIsReportedAndKeptForTheNextSave)
{
    ScratchFolder scratch;
    const auto kitFile = scratch.file ("Missing.drumkit");
    ASSERT_TRUE (kitFile.replaceWithText (
        "<KestrelboxKit numPads=\"1\"><Pad index=\"0\" name=\"Kick\"><Layer velocityLow=\"0\" velocityHigh=\"1\">"
        "<Sample path=\"gone/kick.wav\"/></Layer></Pad></KestrelboxKit>"));

    KestrelboxProcessor p;
    const auto report = SessionLoads::loadKit (p.session(), kitFile);
    // The count is asserted because the next line indexes the first entry.
    ASSERT_EQ (report.missing.size(), 1);
    EXPECT_TRUE (report.missing[0].endsWith ("gone/kick.wav"));
    EXPECT_TRUE (report.summary().contains ("1 missing")) << report.summary();
    EXPECT_FALSE (p.pads[0].hasSample());
    EXPECT_EQ (p.session().padInfo (0).missingFiles.size(), 1);

    // Saving must write the path of a sample that never loaded. Otherwise opening and saving a kit
    // while its samples are out of reach would lose the reference for good.
    ASSERT_TRUE (p.session().save (scratch.file ("Again.drumkit")));
    EXPECT_TRUE (scratch.file ("Again.drumkit").loadFileAsString().contains ("gone/kick.wav"));
}

TEST (BankPersistence, TheStateWhileALoadIsPendingIsTheBankBeingLoaded)
{
    ScratchFolder scratch;
    KestrelboxProcessor p;
    const auto incoming = scratch.file ("Incoming.wav");
    TestAudio::writeWav (incoming, TestAudio::constant (1, 441, 0.3f), 44100.0, 16);

    // The load is held before it decodes, as a slow file would hold it: the host saves then.
    auto letGo = std::make_shared<std::atomic<bool>> (false);
    // The flag is captured as a shared pointer, so it outlives the test body if the load is still
    // waiting when the test ends early.
    p.session().beforeDecoding = [letGo]
    {
        // The ten-second limit ends the wait even if a failed ASSERT returns before the flag is
        // set.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! letGo->load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    };
    SessionLoads::ensureMessageThread();
    ASSERT_TRUE (p.session().loadSample (0, incoming));
    // The load just started must keep its own copy of the hook, as it has to stay held past this
    // line. Later loads run freely.
    p.session().beforeDecoding = nullptr;
    ASSERT_TRUE (p.session().isLoading());
    // The visible pad info still shows the old bank, so a state built from it would lack the
    // incoming sample.
    EXPECT_NE (p.session().padInfo (0).name, "Incoming");

    juce::MemoryBlock state;
    p.getStateInformation (state);
    // Released only after the state is captured; any earlier and the load could finish first,
    // leaving the pending case untested.
    letGo->store (true);
    EXPECT_FALSE (SessionLoads::finish (p.session()).failed);

    KestrelboxProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // The pad takes its name from the file, Incoming.wav, without the extension.
    EXPECT_EQ (restored.session().padInfo (0).name, "Incoming");
}
