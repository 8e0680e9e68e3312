/*
 * Records finished edits as steps in a juce::UndoManager, which owns them and calls their perform
 * and undo. A setting step holds two floats and writes one of them back; a bank step holds two
 * snapshots and hands one to the session through apply. Each step also lists itself in `steps`
 * while it lives, and the labels, the memory budget and the saved point are worked out by walking
 * that list. A bank change must be captured before it is made and recorded after.
 */
#include "session/EditHistory.h"
#include "engine/DrumEngine.h"
#include "session/KitSession.h"

#include <set>

void EditHistory::apply (const Snapshot& snapshot)
{
    // The sizes differ only once dropDecodedData has emptied the sets, as capture adds one entry
    // per pad, null or not.
    if (snapshot.sets.size() == snapshot.bank.pads.size())
        session.install (snapshot.bank, snapshot.sets);
    else
        session.installNow (snapshot.bank);   // its decoded data was let go: read the files again
}

std::size_t EditHistory::Snapshot::bytes() const
{
    std::set<const LayerSample*> seen;
    std::size_t total = 0;
    for (const auto& set : sets)
        if (set != nullptr)
            for (const auto& layer : set->layers)
            {
                // As held: a 24-bit sample takes three bytes a frame and channel, not four.
                const auto count = [&] (const std::shared_ptr<const LayerSample>& sample)
                {
                    if (seen.insert (sample.get()).second)
                        total += sample->numBytes();
                };
                for (const auto& sample : layer.samples)
                    count (sample);
                for (const auto& hit : layer.hits)
                    for (const auto& other : hit.others)
                        count (other.sample);
            }
    return total;
}

EditHistory::Step::Step (EditHistory& h) : history (h)
{
    history.steps.push_back (this);
}

EditHistory::Step::~Step()
{
    // The pointer is cleared along with the flag: a later step could be allocated at the same
    // address and pass for the saved one, and null alone would read as a point with no kit step
    // done.
    if (history.savedAfter == this)
    {
        history.savedAfter = nullptr;
        history.savedPointKept = false;
    }
    auto& list = history.steps;
    list.erase (std::remove (list.begin(), list.end(), this), list.end());
}

class EditHistory::SettingStep final : public Step
{
public:
    SettingStep (EditHistory& h, SettingValue& p, float from, float to, bool ofKit)
        : Step (h), parameter (p), before (from), after (to), kit (ofKit) {}

    bool perform() override { apply (after); done = true; return true; }
    bool undo() override    { apply (before); done = false; return true; }
    int getSizeInUnits() override { return 1; }
    bool changesKit() const override { return kit; }

private:
    void apply (float value)
    {
        // Recording runs perform at once, with the edit already made: the value is normally equal
        // by then and the host gets no second gesture.
        if (parameter.get() == value)
            return;
        // Undo and redo reach the host as a gesture, as the user's edit did.
        parameter.beginGesture();
        parameter.set (value);
        parameter.endGesture();
    }

    SettingValue& parameter;
    const float before, after;
    const bool kit;
};

class EditHistory::BankStep final : public Step
{
public:
    BankStep (EditHistory& h, Snapshot from, Snapshot to) : Step (h), before (std::move (from)), after (std::move (to)) {}

    bool perform() override
    {
        if (! firstPerform)
            history.apply (after);
        firstPerform = false;
        done = true;
        return true;
    }

    bool undo() override
    {
        history.apply (before);
        done = false;
        return true;
    }

    int getSizeInUnits() override { return 1; }

    std::size_t heldBytes() const { return before.bytes() + after.bytes(); }

    void dropDecodedData()
    {
        before.sets.clear();
        after.sets.clear();
    }

    bool reloadsFromDisk() const override
    {
        // The next move is an undo when the step is done and a redo when it is not, so the side
        // tested is the one that move would install.
        const auto& target = done ? before : after;
        return target.sets.size() != target.bank.pads.size();
    }

private:
    Snapshot before, after;
    bool firstPerform = true;   // the change was made before the step was recorded
};

EditHistory::EditHistory (KitSession& owner, DrumEngine& pads)
    : session (owner), engine (pads), budget (defaultMemoryBudget())
{
}

EditHistory::~EditHistory()
{
    manager.clearUndoHistory();
}

std::size_t EditHistory::defaultMemoryBudget()
{
    // The cast comes first so that the product is not worked out in int, where 2048 MB would
    // already overflow. A machine with 2048 MB gets 512 MiB; on a 64-bit build one with 16384 MB
    // comes to 4 GiB and is held to 1 GiB.
    const auto machine = (std::size_t) juce::jmax (1, juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024;
    return juce::jmin ((std::size_t) 1024 * 1024 * 1024, machine / 4);
}

void EditHistory::setMemoryBudget (std::size_t bytes)
{
    budget = bytes;
    enforceBudget();
}

EditHistory::Snapshot EditHistory::capture() const
{
    Snapshot snapshot;
    snapshot.bank = session.describe();
    for (const auto& pad : snapshot.bank.pads)
        snapshot.sets.push_back (engine.pad (pad.index).getLayerSet());
    return snapshot;
}

void EditHistory::recordSetting (SettingValue& setting, float from, float to, const juce::String& name)
{
    if (from == to)
        return;
    bool global = false;
    for (int g = 0; g < Settings::numGlobalSettings && ! global; ++g)
        global = &engine.global (g) == &setting;
    // Without a new transaction the manager could add this step to the one before, and a single
    // undo would take back both.
    manager.beginNewTransaction (name);
    manager.perform (new SettingStep (*this, setting, from, to, ! global), name);
}

void EditHistory::recordBankChange (const juce::String& name, Snapshot before)
{
    manager.beginNewTransaction (name);
    manager.perform (new BankStep (*this, std::move (before), capture()), name);
    enforceBudget();
}

void EditHistory::performBankChange (const juce::String& name, const std::function<void()>& change)
{
    auto before = capture();
    change();
    recordBankChange (name, std::move (before));
}

void EditHistory::enforceBudget()
{
    // Newest steps keep their sounds; the oldest let go first.
    std::size_t total = 0;
    // The total never falls during the walk, so once a step goes over, it and every older bank
    // step let go. With a budget of 100 MB and steps of 60, 30 and 20 MB from the newest back, the
    // sums are 60, 90 and 110: only the third is emptied.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (auto* bankStep = dynamic_cast<BankStep*> (*it))
        {
            total += bankStep->heldBytes();
            if (total > budget)
                bankStep->dropDecodedData();
        }
}

bool EditHistory::undo()  { return manager.undo(); }
bool EditHistory::redo()  { return manager.redo(); }

void EditHistory::clear()
{
    // The steps must go before the point is marked: marked first, the step it rests on would be
    // destroyed and take the saved point with it.
    manager.clearUndoHistory();
    markSaved();
}

void EditHistory::markSaved()
{
    savedAfter = lastKitStepDone();
    savedPointKept = true;
}

void EditHistory::markChangedWithoutStep()
{
    savedAfter = nullptr;
    savedPointKept = false;
}

bool EditHistory::hasUnsavedChanges() const
{
    return ! savedPointKept || lastKitStepDone() != savedAfter;
}

const EditHistory::Step* EditHistory::nextUndo() const
{
    // Undone steps stay listed for as long as the manager holds them, so the walk has to pass over
    // them.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if ((*it)->done)
            return *it;
    return nullptr;
}

const EditHistory::Step* EditHistory::lastKitStepDone() const
{
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if ((*it)->done && (*it)->changesKit())
            return *it;
    return nullptr;
}

const EditHistory::Step* EditHistory::nextRedo() const
{
    const Step* candidate = nullptr;
    for (auto it = steps.rbegin(); it != steps.rend() && ! (*it)->done; ++it)
        candidate = *it;
    return candidate;
}

juce::String EditHistory::undoLabel() const
{
    if (! manager.canUndo())
        return "Undo";
    auto label = "Undo " + manager.getUndoDescription();
    if (auto* step = nextUndo(); step != nullptr && step->reloadsFromDisk())
        label << " (reloads from disk)";
    return label;
}

juce::String EditHistory::redoLabel() const
{
    if (! manager.canRedo())
        return "Redo";
    auto label = "Redo " + manager.getRedoDescription();
    if (auto* step = nextRedo(); step != nullptr && step->reloadsFromDisk())
        label << " (reloads from disk)";
    return label;
}
