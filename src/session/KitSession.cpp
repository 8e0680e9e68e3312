// The session's doors: what each kind of load describes before it starts, saving, collecting
// and the history's saved point. The background half is in KitSessionLoading.cpp.
#include "session/KitSession.h"
#include "kit/formats/FolderImport.h"
#include "kit/KitCollector.h"
#include "kit/KitFiles.h"
#include "kit/formats/KitImporter.h"
#include "kit/Relink.h"
#include "kit/formats/SoundDescriptions.h"

// While a load is pending its bank is returned in place of the live pads, so that a sample load or
// relink asked for meanwhile builds on the kit that is coming and not on the one being replaced;
// includePadsNotInUse then has no effect. The global settings are read live in both cases.
BankDescription KitSession::describe (bool includePadsNotInUse) const
{
    BankDescription bank;
    if (pendingBank != nullptr)
        bank = *pendingBank;
    else
    {
        bank.name = name;
        bank.kitFile = file;
        bank.numPads = engine.getNumPads();
        for (int i = 0; i < (includePadsNotInUse ? DrumEngine::maxPads : bank.numPads); ++i)
        {
            const auto& pad = engine.pad (i);
            const auto& info = pads[(size_t) i];
            PadDescription d;
            d.index = i;
            d.name = info.name;
            d.colour = info.colour;
            for (int s = 0; s < Settings::numPadSettings; ++s)
                d.settings[(size_t) s] = pad.get (s);
            d.layers = info.layers;
            d.sourcePath = info.samplePath;
            bank.pads.push_back (std::move (d));
        }
        bank.micChannels = channels;
    }

    bank.hasGlobals = true;
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
        bank.globals[(size_t) g] = engine.global (g).get();

    // The strips as the user left them, so that a kit saved from here keeps its mix (a bank
    // still loading keeps the strips its kit gave).
    if (pendingBank == nullptr)
    {
        // Both limits are needed: a kit may describe more channels than there are strips, and
        // those past numMicChannels keep the values they came with.
        for (size_t c = 0; c < bank.micChannels.size() && (int) c < Settings::numMicChannels; ++c)
        {
            auto& mic = bank.micChannels[c];
            const auto live = [&] (int s) { return engine.global (Settings::micSetting ((int) c, s)).get(); };
            mic.level = live (Settings::micLevel);
            mic.pan = live (Settings::micPan);
            mic.mute = live (Settings::micMute) >= 0.5f;
            mic.solo = live (Settings::micSolo) >= 0.5f;
            mic.polarity = live (Settings::micPolarity) >= 0.5f;
            mic.bleed = live (Settings::micBleed);
            // The bus number is held as a float like the other settings; rounding brings a 2
            // stored as 1.9999 back as 2, where a plain cast would give 1.
            mic.bus = juce::roundToInt (engine.global (Settings::micBus ((int) c)).get());
        }
        if (! bank.micChannels.empty())
            bank.kitBleed = engine.global (Settings::kitBleed).get();
    }
    return bank;
}

// The way back from describe's reading of the strips. Every strip is written, not just the bank's
// own: with three channels described, strips 0 to 2 take their values and the rest get a default
// MicChannelDescription, so that nothing of the previous kit's mix stays behind. Values are
// clamped because a description may hold ones outside a setting's range. No undo step is recorded
// here.
void KitSession::applyMicStrips (const BankDescription& bank)
{
    for (int c = 0; c < Settings::numMicChannels; ++c)
    {
        const auto described = (size_t) c < bank.micChannels.size() ? bank.micChannels[(size_t) c] : MicChannelDescription();
        const auto set = [&] (int g, float v) { engine.global (g).set (Settings::clamp (Settings::global (g), v)); };
        set (Settings::micSetting (c, Settings::micLevel), described.level);
        set (Settings::micSetting (c, Settings::micPan), described.pan);
        set (Settings::micSetting (c, Settings::micMute), described.mute ? 1.0f : 0.0f);
        set (Settings::micSetting (c, Settings::micSolo), described.solo ? 1.0f : 0.0f);
        set (Settings::micSetting (c, Settings::micPolarity), described.polarity ? 1.0f : 0.0f);
        set (Settings::micSetting (c, Settings::micBleed), described.bleed);
        set (Settings::micBus (c), (float) described.bus);
    }
    engine.global (Settings::kitBleed).set (Settings::clamp (Settings::global (Settings::kitBleed), bank.kitBleed));
}

void KitSession::rename (int i, const juce::String& newName)
{
    if (! juce::isPositiveAndBelow (i, DrumEngine::maxPads) || newName.isEmpty() || newName == pads[(size_t) i].name)
        return;
    // The assignment has to happen inside the function: performBankChange captures the bank, runs
    // it and captures again, so a name changed earlier would already be in the first snapshot and
    // undo would have nothing to restore.
    edits.performBankChange ("Rename " + pads[(size_t) i].name + " to " + newName,
                             [this, i, newName] { pads[(size_t) i].name = newName; });
}

void KitSession::recolour (int i, juce::uint32 colour)
{
    if (! juce::isPositiveAndBelow (i, DrumEngine::maxPads) || colour == pads[(size_t) i].colour)
        return;
    edits.performBankChange (pads[(size_t) i].name + " Colour", [this, i, colour] { pads[(size_t) i].colour = colour; });
}

BankDescription KitSession::describeKit (const juce::File& kit, int preset, const juce::File& midimap)
{
    // The importers are asked first because a kit may itself be a folder; only a folder none of
    // them claims goes to the folder import.
    const auto* format = KitImporters::find (kit);
    if (kit.isDirectory() && format == nullptr)
        return describeFolderImport (kit);

    BankDescription bank;
    if (format == nullptr)
    {
        bank.report.source = kit.getFileName();
        bank.report.failed = true;
        bank.report.failure = kit.exists() ? "not a kit this program can read" : "the file does not exist";
        return bank;
    }

    KitImporter::Options options;
    options.preset = preset;
    options.midimap = midimap;
    // On failure the bank goes back as far as the importer filled it, so callers must test
    // report.failed before using any of it. A reason the importer gave is kept; the general one
    // only fills a gap.
    if (! format->read (kit, options, bank))
    {
        bank.report.failed = true;
        bank.report.source = kit.getFileName();
        if (bank.report.failure.isEmpty())
            bank.report.failure = "the kit could not be read";
        return bank;
    }
    if (bank.report.source.isEmpty())
        bank.report.source = bank.name.isNotEmpty() ? bank.name : kit.getFileNameWithoutExtension();
    bank.kitFile = kit;
    return bank;
}

BankDescription KitSession::describeFolderImport (const juce::File& folder)
{
    // A folder makes a whole bank, as a kit does: its pads, names, notes and buses replace the
    // old kit's rather than mixing with them. The instrument-wide settings stay.
    auto bank = FolderImport::describe (folder, DrumEngine::defaultNumPads);
    bank.hasGlobals = false;
    bank.name = folder.getFileName();
    bank.report.source = folder.getFileName();
    if (! bank.report.failed && bank.pads.empty())
    {
        // Nothing to load: the caller says so and leaves the pads (and the undo history) alone.
        bank.report.failed = true;
        bank.report.failure = "the folder holds no audio file this program can read";
    }
    return bank;
}

// Ends a request before any load starts. It sets the failed flag itself, so a caller only has to
// fill in the failure text, and it returns false so that it can serve as the caller's own return
// value. `done` and then the listeners are called before it returns, thus before the loadKit or
// loadSample that refused does.
bool KitSession::refuse (const LoadReport& report, const Done& done)
{
    lastReport = report;
    lastReport.failed = true;
    if (done)
        done (lastReport);
    listeners.call ([this] (Listener& l) { l.kitLoadFinished (lastReport); });
    return false;
}

bool KitSession::loadKit (const juce::File& kit, int preset, Done done, const juce::File& midimap)
{
    // Reading a kit file is cheap; the decoding is what runs in the background.
    const auto bank = describeKit (kit, preset, midimap);
    if (bank.report.failed)
        return refuse (bank.report, done);
    // A kit in the place of the pads is as its file holds it; a folder only made them.
    if (KitImporters::find (kit) != nullptr)
        start (bank, "Load Kit " + kit.getFileNameWithoutExtension(), true, std::move (done));
    else
        start (bank, "Import Folder " + kit.getFileName(), false, std::move (done));
    return true;
}

// Does not ask the kit importers, unlike loadKit: a folder that one of them would claim is
// imported here as plain audio.
bool KitSession::importFolder (const juce::File& folder, Done done)
{
    const auto bank = describeFolderImport (folder);
    if (bank.report.failed)
        return refuse (bank.report, done);
    start (bank, "Import Folder " + folder.getFileName(), false, std::move (done));
    return true;
}

bool KitSession::loadSample (int padIndex, const juce::File& sample, Done done)
{
    LoadReport report;
    report.source = sample.getFileName();
    if (padIndex < 0 || padIndex >= engine.getNumPads())
    {
        report.failure = "no such pad";
        return refuse (report, done);
    }

    auto layers = SoundDescriptions::ofPath (sample);
    if (layers.empty())
    {
        report.failure = sample.isDirectory() ? "the folder holds no audio file" : "the file does not exist";
        return refuse (report, done);
    }

    // A quick look at the headers: a sound none of whose files can be read leaves the pad as it
    // was, without a load.
    bool readable = false;
    // One readable file is enough, and once it is found no more are opened. createReaderFor hands
    // over ownership, so the unique_ptr closes the file again at the end of the expression.
    for (const auto& layer : layers)
        for (const auto& ref : layer.samples)
            if (! readable)
                readable = std::unique_ptr<juce::AudioFormatReader> (formatManager.createReaderFor (ref.file)) != nullptr;
    if (! readable)
    {
        report.failure = "not an audio file this program can read";
        report.refused.add (sample.getFullPathName());
        return refuse (report, done);
    }

    auto bank = describe();
    bank.hasGlobals = false;
    const auto oldName = pads[(size_t) padIndex].name;
    for (auto& pad : bank.pads)
        if (pad.index == padIndex)
        {
            pad.layers = layers;
            pad.sourcePath = sample;
            pad.name = SoundDescriptions::nameFor (sample);
        }
    // describe may have copied a pending bank along with the report of its own import, which must
    // not show up as this load's.
    bank.report = {};
    bank.report.source = sample.getFileName();
    start (bank, "Load " + sample.getFileName() + " into " + oldName, false, std::move (done), padIndex);
    return true;
}

// An empty `only` stands for every pad. When the mapping changes no path this returns false
// without calling `done` or the listeners and without setting lastReport, unlike the refusals of
// the other loads, so the caller has to act on the return value.
bool KitSession::relink (int padIndex, const juce::File& missing, const juce::File& found, bool everyPad, Done done)
{
    auto bank = describe();
    bank.hasGlobals = false;
    const auto mapping = Relink::mappingFor (missing, found);
    std::vector<int> only;
    if (! everyPad)
        only.push_back (padIndex);
    if (Relink::remap (bank, mapping, only) == 0)
        return false;
    bank.report = {};
    bank.report.source = bank.name.isNotEmpty() ? bank.name : juce::String ("kit");
    start (bank, "Relink " + missing.getFileName(), false, std::move (done));
    return true;
}

bool KitSession::save (const juce::File& kit, bool overwriteReadOnly)
{
    auto bank = describe();
    if (bank.name.isEmpty())
        bank.name = kit.getFileNameWithoutExtension();
    SafeFile::Options options;
    options.overwriteReadOnly = overwriteReadOnly;
    lastReport = KitFiles::write (bank, kit, options);
    if (lastReport.failed)
        return false;
    // The session takes on the name and file only once the write has succeeded; after a failure it
    // still points at the kit it had, with the saved point where it was.
    name = bank.name;
    file = kit;
    edits.markSaved();
    refreshEditedMirror();
    return true;
}

juce::File KitSession::collectedKitFile (const juce::File& folder) const
{
    return KitCollector::kitFileFor (name.isNotEmpty() ? name : folder.getFileName(), folder);
}

LoadReport KitSession::collect (const juce::File& folder, bool overwriteReadOnly)
{
    auto bank = describe();
    // bank.name can be empty while `name` is not, as describe may give a pending bank that carries
    // its own name.
    if (bank.name.isEmpty())
        bank.name = name.isNotEmpty() ? name : folder.getFileName();
    juce::File written;
    lastReport = KitCollector::collect (bank, folder, written, overwriteReadOnly);
    if (! lastReport.failed)
    {
        edits.markSaved();   // the kit file is written, even if some samples could not be copied
        refreshEditedMirror();
    }
    return lastReport;
}

// The history may only be walked on the message thread, where steps come and go. Other threads get
// the last answer stored in editedMirror, which can trail the history until refreshEditedMirror
// next runs.
bool KitSession::editedSinceSaved() const
{
    // (With no message loop at all, as in a command-line program, the caller is the only thread.)
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || juce::MessageManager::existsAndIsCurrentThread())
        return edits.hasUnsavedChanges();
    return editedMirror.load();
}

void KitSession::markEditedWithoutStep()
{
    edits.markChangedWithoutStep();
    refreshEditedMirror();
}

// Message thread only, as it walks the history. markSaved and markChangedWithoutStep send no
// change message themselves, so whoever calls them has to call this afterwards, or other threads
// would go on reading the old answer.
void KitSession::refreshEditedMirror()
{
    editedMirror = edits.hasUnsavedChanges();
}

void KitSession::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshEditedMirror();
}
