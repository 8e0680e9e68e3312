#pragma once

#include "model/BankDescription.h"
#include "model/SampleLayer.h"
#include "engine/SettingValue.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

class DrumEngine;
class KitSession;

/** The instrument's one undo history, for edits made in its own window: every knob gesture,
    switch, sample load, folder drop, kit load, folder import and pad property edit is one step.
    Host automation never passes through here, and a state restore clears it.

    A step that changes the bank keeps the bank before and after as descriptions plus the
    decoded sets by reference: decoded data is immutable and shared, so keeping an earlier
    sound costs no copy. Past a memory budget the oldest steps let go of their decoded data;
    undoing such a step reloads the files from disk, and its label says so.

    Message thread only; undo and redo install through the hand-over like any load. */
class EditHistory
{
public:
    /** message: the history of `session`'s bank, whose pads are `engine`'s. */
    EditHistory (KitSession& session, DrumEngine& engine);
    ~EditHistory();

    /** A whole bank at one moment. */
    struct Snapshot
    {
        BankDescription bank;
        std::vector<std::shared_ptr<const LayerSet>> sets;   // one per pad in bank.pads; empty once dropped
        std::size_t bytes() const;
    };

    /** message: the session's bank now. */
    Snapshot capture() const;

    /** message: a setting change already made, as one named step ("Snare Cutoff"). */
    void recordSetting (SettingValue& setting, float from, float to, const juce::String& name);

    /** message: a change of the bank already made, as one named step ("Load Kit Forzee"). */
    void recordBankChange (const juce::String& name, Snapshot before);

    /** message: runs `change` and records what it did to the bank as one step. */
    void performBankChange (const juce::String& name, const std::function<void()>& change);

    bool canUndo() const { return manager.canUndo(); }
    bool canRedo() const { return manager.canRedo(); }
    bool undo();
    bool redo();

    /** message: "Undo Snare Cutoff" / "Redo Load Kit Forzee (reloads from disk)". */
    juce::String undoLabel() const;
    juce::String redoLabel() const;

    /** message: forgets every step; the bank as it is now counts as saved (a restored state
        or a kit just loaded in its place). */
    void clear();

    /** message: the bank as it is now is what the kit file holds (just loaded or saved). */
    void markSaved();

    /** message: the bank was changed without a step (a folder opened from the command line):
        it differs from the saved point whatever is undone or redone, until the next save. */
    void markChangedWithoutStep();

    /** message: the kit differs from what was last loaded or saved: steps were made or undone
        since, and undoing or redoing back to that point makes it unchanged again. A point the
        history has let go of (undone, then overwritten by a new edit) is never reached again.
        Steps of the instrument-wide settings (the master strip) do not count: a kit file does
        not hold them and a kit load leaves them alone. */
    bool hasUnsavedChanges() const;

    /** message: the most decoded data the history keeps alive (default: the smaller of 1 GiB
        and a quarter of the machine's memory). */
    void setMemoryBudget (std::size_t bytes);
    std::size_t getMemoryBudget() const noexcept { return budget; }
    static std::size_t defaultMemoryBudget();

    /** message: the underlying manager (for listeners). */
    juce::UndoManager& getManager() noexcept { return manager; }

    /** A step of the history; steps register themselves so that the labels can tell which
        step is next. */
    class Step : public juce::UndoableAction
    {
    public:
        explicit Step (EditHistory& h);
        ~Step() override;
        bool done = true;
        virtual bool reloadsFromDisk() const { return false; }
        /** Whether the step changes what a kit file holds (pads, not the master strip). */
        virtual bool changesKit() const { return true; }
        EditHistory& history;
    };

private:
    friend class Step;
    class SettingStep;
    class BankStep;

    void apply (const Snapshot& snapshot);
    void enforceBudget();
    const Step* nextUndo() const;
    const Step* lastKitStepDone() const;
    const Step* nextRedo() const;

    KitSession& session;
    DrumEngine& engine;
    // Declared before the manager so that it outlives every step: the manager keeps the steps
    // a new edit made unreachable (its stash of redo steps) until it is destroyed itself, and
    // each step takes itself off this list as it goes.
    std::vector<Step*> steps;     // in the order they were made
    // The last step changing the kit done when the kit was loaded or saved (null: none was),
    // and whether that step still exists.
    const Step* savedAfter = nullptr;
    bool savedPointKept = true;
    juce::UndoManager manager { 0, 1000 };
    std::size_t budget;
};
