// The processor's side of loading and saving: everything passes through a BankDescription,
// which the formats in persistence/ read and write.
#include "BankLoader.h"
#include "KestrelboxProcessor.h"
#include "persistence/FolderImport.h"
#include "persistence/InstalledData.h"
#include "persistence/KitCollector.h"
#include "persistence/KitFiles.h"
#include "persistence/KitImporter.h"
#include "persistence/PluginState.h"
#include "persistence/SoundDescriptions.h"

#include <cstdio>

BankDescription KestrelboxProcessor::describeBank (bool includePadsNotInUse) const
{
    BankDescription bank;
    if (pendingBank != nullptr)
        bank = *pendingBank;
    else
    {
        bank.name = kitName;
        bank.kitFile = kitFile;
        bank.numPads = getNumPads();
        for (int i = 0; i < (includePadsNotInUse ? maxPads : bank.numPads); ++i)
        {
            const auto& pad = pads[(size_t) i];
            PadDescription d;
            d.index = i;
            d.name = pad.name;
            d.colour = pad.colour;
            for (int s = 0; s < Settings::numPadSettings; ++s)
                d.settings[(size_t) s] = pad.get (s);
            d.layers = pad.soundLayers;
            d.sourcePath = pad.samplePath;
            bank.pads.push_back (std::move (d));
        }
    }

    bank.hasGlobals = true;
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
        bank.globals[(size_t) g] = global (g).get();
    return bank;
}

void KestrelboxProcessor::installBank (const BankDescription& bank, std::vector<std::shared_ptr<const LayerSet>> sets)
{
    engine.install (bank, sets);
    kitName = bank.name;
    kitFile = bank.kitFile;
    collectGarbage();
    markBankChanged();
    updateHostDisplay (ChangeDetails().withProgramChanged (true).withParameterInfoChanged (true));
}

LoadReport KestrelboxProcessor::loadBank (const BankDescription& bank)
{
    return loader->loadNow (bank);
}

BankDescription KestrelboxProcessor::describeKit (const juce::File& file, int preset) const
{
    const auto* format = KitImporters::find (file);
    if (file.isDirectory() && format == nullptr)
        return describeFolderImport (file);

    BankDescription bank;
    if (format == nullptr)
    {
        bank.report.source = file.getFileName();
        bank.report.failed = true;
        bank.report.failure = file.exists() ? "not a kit this program can read" : "the file does not exist";
        return bank;
    }

    KitImporter::Options options;
    options.preset = preset;
    if (! format->read (file, options, bank))
    {
        bank.report.failed = true;
        bank.report.source = file.getFileName();
        if (bank.report.failure.isEmpty())
            bank.report.failure = "the kit could not be read";
        return bank;
    }
    if (bank.report.source.isEmpty())
        bank.report.source = bank.name.isNotEmpty() ? bank.name : file.getFileNameWithoutExtension();
    bank.kitFile = file;
    return bank;
}

LoadReport KestrelboxProcessor::loadKit (const juce::File& file, int preset)
{
    const auto bank = describeKit (file, preset);
    if (bank.report.failed)
    {
        lastReport = bank.report;
        return bank.report;
    }
    const auto report = loadBank (bank);
    // A kit in the place of the pads is as its file holds it; a folder only fills some of them.
    if (! report.failed)
    {
        if (KitImporters::find (file) != nullptr)
            history.markSaved();
        else
            history.markChangedWithoutStep();
    }
    return report;
}

LoadReport KestrelboxProcessor::loadSampleIntoPad (int padIndex, const juce::File& file)
{
    LoadReport report;
    report.source = file.getFileName();
    if (padIndex < 0 || padIndex >= getNumPads())
    {
        report.failed = true;
        report.failure = "no such pad";
        return report;
    }

    auto layers = SoundDescriptions::ofPath (file);
    if (layers.empty())
    {
        report.failed = true;
        report.failure = file.isDirectory() ? "the folder holds no audio file" : "the file does not exist";
        lastReport = report;
        return report;
    }

    // Decode first: a sound that cannot be read must leave the pad exactly as it was.
    BankDescription one;
    one.numPads = 1;
    auto pad = PadDescription::defaults (padIndex);
    pad.layers = layers;
    one.pads.push_back (pad);
    auto decoded = BankDecoder::decode (one, formatManager);
    decoded.report.source = report.source;
    if (decoded.sets.empty() || decoded.sets.front()->layers.empty())
    {
        if (! decoded.report.failed)   // a failure of its own (out of memory) says more
            decoded.report.failure = decoded.report.refused.isEmpty() ? "no readable audio" : decoded.report.refused[0];
        decoded.report.failed = true;
        lastReport = decoded.report;
        return decoded.report;
    }

    auto& target = pads[(size_t) padIndex];
    target.soundLayers = layers;
    target.samplePath = file;
    target.missingFiles = decoded.missingPerPad.front();
    target.installLayers (decoded.sets.front());
    collectGarbage();
    lastReport = decoded.report;
    return decoded.report;
}

BankDescription KestrelboxProcessor::describeFolderImport (const juce::File& folder) const
{
    // A folder makes a whole bank, as a kit does: its pads, names, notes and buses replace the
    // old kit's rather than mixing with them. The instrument-wide settings stay.
    auto bank = FolderImport::describe (folder, defaultNumPads);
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

LoadReport KestrelboxProcessor::loadSampleFolder (const juce::File& folder)
{
    const auto bank = describeFolderImport (folder);
    if (bank.report.failed)
    {
        lastReport = bank.report;
        return bank.report;
    }
    return loadBank (bank);
}

bool KestrelboxProcessor::saveKit (const juce::File& file, bool overwriteReadOnly)
{
    auto bank = describeBank();
    if (bank.name.isEmpty())
        bank.name = file.getFileNameWithoutExtension();
    SafeFile::Options options;
    options.overwriteReadOnly = overwriteReadOnly;
    lastReport = KitFiles::write (bank, file, options);
    if (! lastReport.failed)
    {
        kitName = bank.name;
        kitFile = file;
        history.markSaved();
    }
    return ! lastReport.failed;
}

juce::File KestrelboxProcessor::collectedKitFile (const juce::File& folder) const
{
    return KitCollector::kitFileFor (kitName.isNotEmpty() ? kitName : folder.getFileName(), folder);
}

LoadReport KestrelboxProcessor::collectKit (const juce::File& folder, bool overwriteReadOnly)
{
    auto bank = describeBank();
    if (bank.name.isEmpty())
        bank.name = kitName.isNotEmpty() ? kitName : folder.getFileName();
    juce::File written;
    lastReport = KitCollector::collect (bank, folder, written, overwriteReadOnly);
    if (! lastReport.failed)
        history.markSaved();   // the kit file is written, even if some samples could not be copied
    return lastReport;
}

namespace
{
    /** The host's log: hosts show a plug-in's stderr (jalv on its terminal, Ardour in its log
        window), and a session that reopens without its drums must say why somewhere. */
    void tellHost (const juce::String& line)
    {
        std::fprintf (stderr, "Kestrelbox: %s\n", line.toRawUTF8());
        std::fflush (stderr);
    }

    bool lostAnything (const LoadReport& report)
    {
        return report.failed || ! report.dropped.isEmpty() || ! report.missing.isEmpty() || ! report.refused.isEmpty();
    }
}

bool KestrelboxProcessor::offerDemoKit()
{
    // A bank was installed already (a restored state, a kit, a folder): it stays.
    if (demoOffered || getBankGeneration() != 0 || loader->isLoading())
        return false;
    demoOffered = true;

    const auto kit = InstalledData::demoKit();
    if (kit == juce::File())
        return false;
    auto report = loadKit (kit);
    if (report.failed)
        return false;
    report.headline = demoKitHeadline;
    lastReport = report;
    history.clear();
    return true;
}

void KestrelboxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Edits the user has not saved to the kit file live on in the session: the state says so,
    // so the restored window still asks before a load throws them away.
    // (With no message loop at all, as in a command-line program, the caller is the only thread.)
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr
        || juce::MessageManager::existsAndIsCurrentThread())
        kitEditedSinceSaved = history.hasUnsavedChanges();
    auto bank = describeBank (true);
    bank.editedSinceSaved = kitEditedSinceSaved;
    const auto whyNot = PluginState::write (bank, destData);
    if (whyNot.isNotEmpty())
        tellHost ("the saved state will not reopen as it is: " + whyNot);
}

void KestrelboxProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The host restores a session, even one whose state is damaged: the demo kit is for an
    // instance nobody restored, never loaded over what a session meant to be there. (An empty
    // state is a host with nothing saved yet.)
    if (sizeInBytes > 0)
        demoOffered = true;
    BankDescription bank;
    juce::String whyNot;
    if (! PluginState::read (data, sizeInBytes, bank, &whyNot))
    {
        // An empty state is a host with nothing saved yet: nothing to say.
        if (sizeInBytes <= 0)
            return;
        // The bank stays as it was; the window's status line and the host's log say why.
        LoadReport refused;
        refused.source = "the saved state";
        refused.failed = true;
        refused.failure = whyNot;
        lastReport = refused;
        tellHost (refused.summary());
        return;
    }

    // A host restoring a session waits for its samples: the state is complete when this returns.
    loader->cancel();
    const auto report = loadBank (bank);
    history.clear();
    if (bank.editedSinceSaved)
        history.markChangedWithoutStep();
    kitEditedSinceSaved = bank.editedSinceSaved;

    if (lostAnything (report))
    {
        // Named, so that the window shows it too (it shows reports that say what they loaded).
        if (lastReport.source.isEmpty())
            lastReport.source = "the saved state";
        auto line = lastReport.summary();
        if (! report.dropped.isEmpty())
        {
            const int shown = juce::jmin (4, report.dropped.size());
            line << " (" << juce::StringArray (report.dropped.begin(), shown).joinIntoString ("; ")
                 << (report.dropped.size() > shown ? "; ..." : "") << ")";
        }
        tellHost (line);
    }
}
