/*
 * Drives the undo history held by a processor's session and checks what each step brings back.
 * Setting steps are recorded after the value has moved, while sample and kit loads run inside
 * performBankChange, which wraps a whole load as one step. Undo and redo are then judged by
 * setting values, labels, pad details, unsaved status or rendered audio. The audio checks render a
 * pad before the change and again after the undo, and need the two blocks to match sample for
 * sample.
 */
#include "support/SessionLoads.h"
#include "support/ProcessorBlock.h"

namespace
{
    // Prepares the processor again for each hit, at the same rate and block size, because callers
    // compare two renders exactly. The note is read from the pad's own setting, so the hit reaches
    // that pad whatever note it is mapped to.
    juce::AudioBuffer<float> hit (KestrelboxProcessor& p, int pad)
    {
        p.prepareToPlay (44100.0, 512);
        return TestAudio::renderBlock (p, 2, 512, TestAudio::notes ({ { p.pads[(size_t) pad].setting (Settings::midiNote).getInt(), 100 } }));
    }

    // Exact comparison with no tolerance. The lengths are compared first so that one index is
    // valid in both buffers, and both must have at least two channels, as the blocks from hit do.
    bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    return false;
        return true;
    }
}

TEST (UndoHistory, ASettingStepUndoesRedoesAndIsNamed)
{
    KestrelboxProcessor p;
    auto& cutoff = p.pads[1].setting (Settings::filterCutoff);
    cutoff.set (800.0f);
    // The history is told the old and new values; it does not move the setting here. The old value
    // passed, 20000, is what the undo below must put back.
    p.session().history().recordSetting (cutoff, 20000.0f, 800.0f, p.session().padInfo (1).name + " Cutoff");

    EXPECT_EQ (p.session().history().undoLabel(), "Undo Snare Cutoff");
    ASSERT_TRUE (p.session().history().undo());
    EXPECT_FLOAT_EQ (cutoff.get(), 20000.0f);
    EXPECT_EQ (p.session().history().redoLabel(), "Redo Snare Cutoff");
    ASSERT_TRUE (p.session().history().redo());
    EXPECT_FLOAT_EQ (cutoff.get(), 800.0f);

    // A new edit after an undo: the redo step it replaces must be labelled away and must not
    // outlive the history (the processor is destroyed with it held).
    ASSERT_TRUE (p.session().history().undo());
    auto& volume = p.pads[1].setting (Settings::volume);
    volume.set (0.5f);
    p.session().history().recordSetting (volume, 1.0f, 0.5f, p.session().padInfo (1).name + " Volume");
    EXPECT_EQ (p.session().history().undoLabel(), "Undo Snare Volume");
    EXPECT_FALSE (p.session().history().canRedo());
}

TEST (UndoHistory, HostAutomationMakesNoStepAndAStateRestoreClearsTheHistory)
{
    KestrelboxProcessor p;
    // This takes the host's route to the parameter, with a normalised value, and nothing calls
    // recordSetting.
    p.parameterFor (p.pads[0].setting (Settings::volume))->setValueNotifyingHost (0.25f);
    EXPECT_FALSE (p.session().history().canUndo());

    // A step has to exist before the restore, or the last check would pass on a history that was
    // empty anyway. The pan itself is never moved.
    p.session().history().recordSetting (p.pads[0].setting (Settings::pan), 0.0f, 0.5f, "Kick Pan");
    ASSERT_TRUE (p.session().history().canUndo());
    juce::MemoryBlock state;
    p.getStateInformation (state);
    // The state is the processor's own, just taken, so it is the restore itself that clears the
    // steps and not a difference in content.
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (p.session().history().canUndo());
}

TEST (UndoHistory, UndoingASampleLoadRestoresTheOldSoundExactlyWithItsFileGone)
{
    TestAudio::ScratchFolder scratch;
    const auto first = TestAudio::writeWav (scratch.file ("first.wav"), TestAudio::sine (2, 3000, 44100.0, 300.0, 0.5f));
    const auto second = TestAudio::writeWav (scratch.file ("second.wav"), TestAudio::constant (1, 3000, 0.1f));

    KestrelboxProcessor p;
    SessionLoads::loadSample (p.session(), 0, first);
    const auto before = hit (p, 0);

    // The load runs inside the callable so the history can see the bank on both sides of it. It
    // has run by the time the call returns, which the next check relies on.
    p.session().history().performBankChange ("Load second.wav into Kick", [&] { SessionLoads::loadSample (p.session(), 0, second); });
    EXPECT_FALSE (sameAudio (hit (p, 0), before));
    // With the file gone before the undo, the old sound can only come from what the history kept
    // in memory.
    ASSERT_TRUE (first.deleteFile());

    ASSERT_TRUE (p.session().history().undo());
    EXPECT_TRUE (sameAudio (hit (p, 0), before));
    EXPECT_EQ (p.session().padInfo (0).samplePath, first);

    ASSERT_TRUE (p.session().history().redo());
    EXPECT_EQ (p.session().padInfo (0).samplePath, second);
}

TEST (UndoHistory, PastItsBudgetAStepReloadsFromDiskAndSaysSo)
{
    TestAudio::ScratchFolder scratch;
    const auto first = TestAudio::writeWav (scratch.file ("first.wav"), TestAudio::constant (1, 3000, 0.3f));
    const auto second = TestAudio::writeWav (scratch.file ("second.wav"), TestAudio::constant (1, 3000, 0.1f));

    KestrelboxProcessor p;
    SessionLoads::loadSample (p.session(), 0, first);
    const auto before = hit (p, 0);
    // Set before the change, so the step is made under a budget too small for the 3000-frame
    // sample. Unlike the test above, first.wav stays on disk, since the undo has to read it again.
    p.session().history().setMemoryBudget (1);
    p.session().history().performBankChange ("Load second.wav into Kick", [&] { SessionLoads::loadSample (p.session(), 0, second); });

    EXPECT_EQ (p.session().history().undoLabel(), "Undo Load second.wav into Kick (reloads from disk)");
    ASSERT_TRUE (p.session().history().undo());
    EXPECT_TRUE (sameAudio (hit (p, 0), before));
}

TEST (UndoHistory, AKitLoadIsOneStepThatBringsBackEveryPad)
{
    TestAudio::ScratchFolder scratch;
    KestrelboxProcessor source;
    source.engine.setNumPads (3);
    SessionLoads::loadSample (source.session(), 2, TestAudio::writeWav (scratch.file ("tom.wav"), TestAudio::constant (1, 500, 0.2f)));
    source.pads[2].set (Settings::reverbEnabled, 1.0f);
    ASSERT_TRUE (source.session().save (scratch.file ("Three.drumkit")));

    KestrelboxProcessor p;
    // Neither this pitch nor the name below is recorded as a step, so a single undo can bring them
    // back only if the kit load's step holds the pads as they were.
    p.pads[0].set (Settings::pitch, 5.0f);
    p.session().rename (0, "Mine");
    p.session().history().performBankChange ("Load Kit Three", [&] { SessionLoads::loadKit (p.session(), scratch.file ("Three.drumkit")); });
    EXPECT_EQ (p.getNumPads(), 3);
    EXPECT_TRUE (p.pads[2].setting (Settings::reverbEnabled).isOn());

    ASSERT_TRUE (p.session().history().undo());
    EXPECT_EQ (p.getNumPads(), KestrelboxProcessor::defaultNumPads);
    EXPECT_FLOAT_EQ (p.pads[0].get (Settings::pitch), 5.0f);
    EXPECT_EQ (p.session().padInfo (0).name, "Mine");
    EXPECT_FALSE (p.pads[2].setting (Settings::reverbEnabled).isOn());
}

// What counts as unsaved: the bank's distance from the point it was last loaded or saved at,
// walked by undo and redo; a point a new edit has written over is gone for good.
TEST (UndoHistory, UnsavedChangesFollowTheSavedPointThroughUndoAndRedo)
{
    TestAudio::ScratchFolder scratch;
    const auto kit = scratch.file ("Saved.drumkit");

    // Reads the old value before setting the new one, so the recorded step spans the real move.
    const auto turn = [] (KestrelboxProcessor& p, float to)
    {
        auto& pan = p.pads[0].setting (Settings::pan);
        const float from = pan.get();
        pan.set (to);
        p.session().history().recordSetting (pan, from, to, "Kick Pan");
    };
    using Step = std::function<void (KestrelboxProcessor&)>;
    // Moves relative to the current pan. In edit, save, undo, edit the pan therefore ends at the
    // very value that was saved, yet the case expects unsaved changes: position in the history
    // decides, not equal values.
    const Step edit = [&] (KestrelboxProcessor& p) { turn (p, p.pads[0].get (Settings::pan) + 0.1f); };
    // A failed ASSERT leaves only this lambda; the remaining steps of the case still run.
    const Step undo = [] (KestrelboxProcessor& p) { ASSERT_TRUE (p.session().history().undo()); };
    const Step redo = [] (KestrelboxProcessor& p) { ASSERT_TRUE (p.session().history().redo()); };
    const Step save = [&] (KestrelboxProcessor& p) { ASSERT_TRUE (p.session().save (kit)); };
    // Reads the file that the save step writes, so a case using it saves first.
    const Step load = [&] (KestrelboxProcessor& p) { ASSERT_FALSE (SessionLoads::loadKit (p.session(), kit).failed); };
    const Step folder = [&] (KestrelboxProcessor& p)
    {
        TestAudio::writeWav (scratch.file ("folder/kick.wav"), TestAudio::constant (1, 500, 0.2f));
        ASSERT_FALSE (SessionLoads::loadKit (p.session(), scratch.file ("folder")).failed);
    };
    // Recorded in the same history as pad edits, so it takes up an undo step although it does not
    // count as unsaved. The last case needs two undos for that reason: the first takes back the
    // master volume, the second the edit.
    const Step master = [] (KestrelboxProcessor& p)
    {
        auto& volume = p.global (Settings::masterVolume);
        const float from = volume.get();
        volume.set (from * 0.5f);
        p.session().history().recordSetting (volume, from, from * 0.5f, "Master Volume");
    };
    // A restore clears the steps, so the unsaved status has to come through the state itself:
    // edit, restore stays unsaved, while edit, save, restore stays saved.
    const Step restore = [] (KestrelboxProcessor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        p.setStateInformation (state.getData(), (int) state.getSize());
    };

    const struct { const char* name; std::vector<Step> steps; bool unsaved; } cases[] = {
        { "nothing done", {}, false },
        { "an edit", { edit }, true },
        { "an edit undone", { edit, undo }, false },
        { "an edit undone and redone", { edit, undo, redo }, true },
        { "an edit saved", { edit, save }, false },
        { "an edit after the save", { edit, save, edit }, true },
        { "back to the save", { edit, save, edit, undo }, false },
        { "undone past the save", { edit, save, undo }, true },
        { "undone past the save and redone to it", { edit, save, undo, redo }, false },
        { "the saved point overwritten", { edit, save, undo, edit }, true },
        { "...and undone to where it was", { edit, save, undo, edit, undo }, true },
        { "a kit loaded over an edit", { save, edit, load }, false },
        { "a folder imported", { save, folder }, true },
        { "an edited state restored, which still differs from its kit", { edit, restore }, true },
        { "a saved state restored", { edit, save, restore }, false },
        { "the master strip, which kits do not hold", { master }, false },
        { "the master strip after an edit saved", { edit, save, master }, false },
        { "the master strip saved with an edit, then the edit undone", { edit, master, save, undo, undo }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new processor for each case keeps history from carrying over; only the scratch folder
        // is shared.
        KestrelboxProcessor p;
        for (const auto& step : c.steps)
            step (p);
        EXPECT_EQ (p.session().history().hasUnsavedChanges(), c.unsaved);
    }
}
