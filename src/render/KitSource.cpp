/*
 * Turns a kit file, a sample folder or the demo kit into one decoded kit that any number of
 * engines can play. describe() checks the arguments and fills a BankDescription without decoding.
 * create() calls it first, then decodes that bank into sets and keeps the load report beside them.
 * After that the members are only read: makeEngine() installs the same bank and sets in each new
 * engine, while inputFiles() and incompleteness() answer from the bank and the report.
 */
#include "render/KitSource.h"
#include "kit/BoundedRead.h"

#include "render/OfflineRender.h"
#include "kit/decode/BankDecoder.h"
#include "dsp/SincInterpolator.h"
#include "kit/formats/DrumGizmoImporter.h"
#include "kit/formats/FolderImport.h"
#include "kit/formats/KitImporter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <limits>

namespace
{
    /** Why `path` cannot be opened for reading ("permission denied"), or empty when it can:
        a permission problem would otherwise read as a missing or unreadable file. */
    juce::String whyUnreadable (const juce::File& path, bool folder)
    {
        if (! folder)
        {
            // The reader's own checks: a FIFO or device as the kit would hold it for ever.
            juce::String error;
            // The stream is opened only as a test and closes again at the end of this statement;
            // no size limit applies, so a big kit is not refused here.
            return BoundedRead::RegularFileStream::open (path, std::numeric_limits<juce::int64>::max(), error) != nullptr
                       ? juce::String() : BoundedRead::reasonOnly (error, path);
        }
        // O_DIRECTORY makes the open fail for anything but a folder. errno has to be read straight
        // after the failure, before another call can overwrite it.
        const int fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_DIRECTORY);
        if (fd < 0)
            return SafeFile::describeErrno (errno);
        ::close (fd);
        return {};
    }
}

bool SharedKitSource::describe (const juce::File& kit, const juce::File& folder, int preset, BankDescription& bank, juce::String& error,
                                const juce::File& midimap)
{
    // A default-constructed juce::File stands for "not given" throughout, so this refuses only
    // when both were named.
    if (kit != juce::File() && folder != juce::File())
    {
        error = "give either --kit or --folder, not both";
        return false;
    }

    if (folder != juce::File())
    {
        if (preset >= 0)
        {
            error = "--preset chooses a drum kit of a SoundFont given with --kit";
            return false;
        }
        if (! folder.isDirectory())
        {
            error = "sample folder not found: " + folder.getFullPathName();
            return false;
        }
        if (const auto why = whyUnreadable (folder, true); why.isNotEmpty())
        {
            error = "cannot read the sample folder " + folder.getFullPathName() + ": " + why;
            return false;
        }
        // The import reports failure through bank.report, not through a return value, so the flag
        // must be tested before the bank is used.
        bank = FolderImport::describe (folder, DrumEngine::defaultNumPads);
        if (bank.report.failed)
        {
            error = "cannot use the sample folder " + folder.getFullPathName() + ": " + bank.report.failure;
            return false;
        }
        return true;
    }

    // format may be null here. That is reported only at the read below, so that a permission
    // problem with the file is named first.
    const auto file = kit != juce::File() ? kit : OfflineRender::defaultDemoKit();
    const auto* format = KitImporters::find (file);
    KitImporter::Options options;
    if (midimap != juce::File())
    {
        // Importers are told apart by address. An unrecognised kit (null format) differs too and
        // gets this message.
        if (format != &drumGizmoImporter())
        {
            error = "--midimap chooses the MIDI map of a DrumGizmo kit given with --kit";
            return false;
        }
        // A folder passes this test on purpose of the message: it exists, so the open below gives
        // the reason instead of "not found".
        if (! midimap.existsAsFile() && ! midimap.isDirectory())
        {
            error = "MIDI map not found: " + midimap.getFullPathName();
            return false;
        }
        if (const auto why = whyUnreadable (midimap, false); why.isNotEmpty())
        {
            error = "cannot read the MIDI map " + midimap.getFullPathName() + ": " + why;
            return false;
        }
        options.midimap = midimap;
    }
    if (format != nullptr && preset >= 0)
    {
        // The kits are offered by program number, as the load report and the window list them.
        juce::StringArray offered;
        for (const auto& choice : format->choices (file))
        {
            // The number is the name's first word, compared whole: preset 8 matches "8 Room" but
            // not "80 Jazz". The importer is then given the choice's id, which need not equal that
            // number.
            if (choice.name.upToFirstOccurrenceOf (" ", false, false) == juce::String (preset))
                options.preset = choice.id;
            offered.add (choice.name);
        }
        // Still negative means that no name matched, which relies on Options starting with a
        // negative preset.
        if (options.preset < 0)
        {
            error = offered.isEmpty() ? "--preset: " + file.getFileName() + " holds no choice of drum kits"
                                      : "--preset: " + file.getFileName() + " has no drum kit " + juce::String (preset)
                                        + "; it holds " + offered.joinIntoString (", ");
            return false;
        }
    }
    // Missing paths and folders skip this probe and go on to the importer, which some kits given
    // as folders may need.
    if (file.exists() && ! file.isDirectory())
    {
        if (const auto why = whyUnreadable (file, false); why.isNotEmpty())
        {
            error = "cannot read kit " + file.getFullPathName() + ": " + why;
            return false;
        }
    }
    // The null test comes first, so an unknown format never reaches read(); the message then has
    // no reason to add unless the bank already carries one.
    if (format == nullptr || ! format->read (file, options, bank))
    {
        error = "cannot read kit " + file.getFullPathName()
              + (bank.report.failure.isNotEmpty() ? ": " + bank.report.failure : juce::String());
        return false;
    }
    return true;
}

std::unique_ptr<SharedKitSource> SharedKitSource::create (const juce::File& kit, const juce::File& folder,
                                                          juce::String& error, juce::StringArray* problems, int preset,
                                                          const juce::File& midimap)
{
    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<SharedKitSource> source (new SharedKitSource());
    try
    {
        if (! describe (kit, folder, preset, source->bank, error, midimap))
            return nullptr;
    }
    catch (const std::bad_alloc&)
    {
        // A kit file describing more than fits (an enormous SFZ, say) ends here, not in abort().
        error = "the memory ran out while reading the kit " + (kit != juce::File() ? kit : folder).getFullPathName();
        return nullptr;
    }
    if (folder == juce::File())
        source->kitFile = kit != juce::File() ? kit : OfflineRender::defaultDemoKit();
    source->midimapFile = midimap;

    // Every engine needs the interpolator's tables, which take a while to build: built beside
    // the decoding instead of after it.
    std::thread tables;
    // If the thread cannot start, tables stays unjoinable and the join below is skipped.
    try { tables = std::thread ([] { SincInterpolator::shared(); }); }
    catch (const std::system_error&) {}   // out of threads: the first engine builds them

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    BankDecoder::Decoded decoded;
    // Running out of memory is recorded in the report rather than returned from the handler,
    // because the tables thread must be joined first: destroying a joinable std::thread ends the
    // program.
    try
    {
        decoded = BankDecoder::decode (source->bank, formats);
    }
    catch (const std::bad_alloc&)
    {
        // The load's boundary: the renderer says which kit did not fit instead of aborting.
        decoded.report.failed = true;
        decoded.report.failure = "the memory ran out while decoding " + source->bank.report.source;
    }
    if (tables.joinable())
        tables.join();
    if (decoded.report.failed)
    {
        error = decoded.report.failure;
        return nullptr;
    }
    // From here report is the decoder's, apart from bank.report, which describe() filled.
    source->sets = std::move (decoded.sets);
    source->report = decoded.report;

    // Done before the check for a silent kit, so the caller can still list each missing or refused
    // file when create() returns nullptr.
    if (problems != nullptr)
    {
        for (const auto& m : source->report.missing)
            problems->add ("missing " + m);
        for (const auto& r : source->report.refused)
            problems->add ("refused " + r);
        for (const auto& d : source->report.dropped)
            problems->add (d);
        problems->addArray (source->report.notes);
    }

    if (source->report.padsLoaded == 0)
    {
        error = "no pad has a sound (" + juce::String (source->report.missing.size()) + " files missing, "
              + juce::String (source->report.refused.size()) + " refused)";
        return nullptr;
    }
    return source;
}

// The error argument goes unused: the kit was decoded in create(), so no path here returns
// nullptr.
std::unique_ptr<DrumEngine> SharedKitSource::makeEngine (juce::String&)
{
    auto engine = std::make_unique<DrumEngine>();
    engine->install (bank, sets);
    return engine;
}

juce::StringArray SharedKitSource::padNames() const
{
    juce::StringArray names;
    // Stops at the smaller of numPads and the pads described. Unnamed pads keep their empty entry,
    // so index i in the result is still pad i.
    for (int i = 0; i < bank.numPads && i < (int) bank.pads.size(); ++i)
        names.add (bank.pads[(size_t) i].name);
    return names;
}

// Files that cannot be identified, such as missing samples, are left out. id is scratch space,
// overwritten by each identify() call.
std::vector<SafeFile::Identity> SharedKitSource::inputFiles() const
{
    std::vector<SafeFile::Identity> files;
    SafeFile::Identity id;
    if (kitFile != juce::File() && SafeFile::identify (kitFile, id))
        files.push_back (id);
    if (midimapFile != juce::File() && SafeFile::identify (midimapFile, id))
        files.push_back (id);
    // A sample used by several layers is listed once. The search is linear, so its cost grows with
    // the square of the number of distinct files.
    auto add = [&files, &id] (const SampleRef& sample)
    {
        if (SafeFile::identify (sample.file, id) && std::find (files.begin(), files.end(), id) == files.end())
            files.push_back (id);
    };
    for (const auto& pad : bank.pads)
        for (const auto& layer : pad.layers)
        {
            for (const auto& sample : layer.samples)
                add (sample);
            // A hit may play further samples besides the layer's own; their files are inputs as
            // well and need the same protection from being overwritten.
            for (const auto& hit : layer.hits)
                for (const auto& other : hit.others)
                    add (other.sample);
        }
    return files;
}

// Only missing and refused files count; dropped items and notes do not make a kit incomplete.
// OfflineRender::render() treats any non-empty answer as a reason to stop unless allowMissing is
// set.
juce::String SharedKitSource::incompleteness() const
{
    const auto missingCount = report.missing.size(), refusedCount = report.refused.size();
    if (missingCount == 0 && refusedCount == 0)
        return {};
    juce::StringArray parts;
    if (missingCount > 0)
        parts.add (juce::String (missingCount) + " missing");
    if (refusedCount > 0)
        parts.add (juce::String (refusedCount) + " refused");
    // The plural follows the sum of both counts: one refused file gives "1 refused sample", while
    // one of each gives "1 missing and 1 refused samples".
    return "the kit has " + parts.joinIntoString (" and ") + " sample" + (missingCount + refusedCount == 1 ? "" : "s");
}
