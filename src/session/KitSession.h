#pragma once

#include "kit/decode/BankDecoder.h"
#include "model/BankDescription.h"
#include "engine/DrumEngine.h"
#include "session/EditHistory.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

/** The one owner of the kit: what the pads were loaded from, every load into them, their saves
    and their undo history.

    Every load (a kit, a sample, a folder, a relink) runs the same way: the bank it would make
    is described, its samples are decoded on worker threads while the window keeps painting and
    the audio keeps playing the old sounds, and the decoded bank is installed into the engine
    on the message thread, becoming one undo step. A cancelled or failed load changes nothing.
    The one exception waits: a state a host restores (restore) must be complete when the host's
    call returns.

    The engine plays; the session keeps the document: the bank as it was described, the kit's
    name and file, the last report (for the status line) and the bank generation, bumped by
    every install so that a window can re-read its pads.

    Threads: message thread, except where a function says otherwise. */
class KitSession : private juce::Timer,
                   private juce::ChangeListener
{
public:
    /** message: a session over the engine's pads (the engine outlives it). */
    explicit KitSession (DrumEngine& engine);
    ~KitSession() override;

    /** What waits for a load: told on the message thread when a load is over. */
    using Done = std::function<void (const LoadReport&)>;

    /** Told on the message thread. */
    struct Listener
    {
        virtual ~Listener() = default;
        /** A load ended: installed (report.failed false), refused before it started, failed,
            or cancelled (report.failure "cancelled"). */
        virtual void kitLoadFinished (const LoadReport& report) { juce::ignoreUnused (report); }
        /** A bank was installed (a load, an undo or redo, a restored state). */
        virtual void kitBankInstalled() {}
    };
    /** message */
    void addListener (Listener* listener)      { listeners.add (listener); }
    /** message */
    void removeListener (Listener* listener)   { listeners.remove (listener); }

    // ---- loads (background) ---------------------------------------------------------------------
    /** message: a kit of any known format (native, Hydrogen, SFZ, SoundFont) or a folder in the
        place of the bank. `preset` picks one of the kits a file holds (see KitImporter::choices),
        `midimap` a DrumGizmo kit's MIDI map (see describeKit). A kit loaded counts as saved in
        the history; a folder imported does not. False when nothing started: the report says
        why, and `done` and the listeners were told. */
    bool loadKit (const juce::File& file, int preset = -1, Done done = {}, const juce::File& midimap = {});

    /** message: one file or one velocity-layer folder into one pad in use, which takes the
        file's name. A sound none of whose files can be read leaves the pad as it was. */
    bool loadSample (int padIndex, const juce::File& file, Done done = {});

    /** message: a whole new bank from a folder of loose samples (see FolderImport): pads, names,
        notes and buses from the folder; the instrument-wide settings stay. */
    bool importFolder (const juce::File& folder, Done done = {});

    /** message: points pad `padIndex`'s missing file `missing` at `found`, and with `everyPad`
        every pad's files under the same folder too (see Relink). False when nothing moved. */
    bool relink (int padIndex, const juce::File& missing, const juce::File& found, bool everyPad, Done done = {});

    /** message: whether a load is under way, and how far it is: files decoded of those it
        decodes (samples already decoded in the process are shared, not counted), and the bytes
        they come to decoded. */
    bool isLoading() const noexcept { return job != nullptr; }
    struct Progress
    {
        int filesDone = 0, filesTotal = 0;
        juce::int64 bytesDone = 0, bytesTotal = 0;
    };
    Progress progress() const noexcept;

    /** message: abandons the load under way and returns at once; the bank stays as it was.
        The abandoned decoding stops at its next file and its result is thrown away (a file
        being decoded is not interrupted: its thread is joined once it has stopped, or when the
        session goes). */
    void cancel();

    /** message: loads abandoned by cancel() whose threads have not stopped yet. */
    int getNumAbandoned() const noexcept { return (int) abandoned.size(); }

    /** Run on each load's own thread before it decodes anything (set on the message thread,
        before a load starts; each load keeps the one it started with). Tests hold a load here
        to stand for a file that takes long to decode. */
    std::function<void()> beforeDecoding;

    /** Run on each load's own thread once it has counted the files and bytes it decodes,
        before the first is decoded (set and kept as beforeDecoding is; not run for a load that
        decodes nothing). Tests hold a load here to see its progress shown. */
    std::function<void()> whenCounted;

    // ---- the bank as data -----------------------------------------------------------------------
    /** message: every pad in use (every pad, when asked) and every instrument-wide setting as a
        description: what the state and kit files write. While a load is under way, the bank
        being loaded, so that a host never stores the old bank while a new one is on its way. */
    BankDescription describe (bool includePadsNotInUse = false) const;

    /** message (or while no block runs, as a host restores a session): decodes a bank and
        installs it, waiting for the decoding (on every core); the history starts afresh with it
        as saved. Pads whose samples cannot be read keep their description and are listed as
        missing. A description that carries instrument-wide settings applies them too. For a
        restored state and the demo kit; everything else loads in the background. */
    LoadReport restore (const BankDescription& bank);

    /** message (or while no block runs): restore() of the kit file (or folder) `file`, as
        loadKit reads it; a kit that cannot be read leaves the bank as it was, the report saying
        why. For the demo kit a fresh instance offers. */
    LoadReport restoreKit (const juce::File& file);

    /** any: the bank a kit file (or a folder, as loadKit treats it) would install, read but not
        decoded; report.failed when nothing usable was found. `midimap`: a DrumGizmo kit's MIDI
        map to use instead of the one beside it (KitImporter::Options::midimap). */
    static BankDescription describeKit (const juce::File& file, int preset = -1, const juce::File& midimap = {});

    /** any: the bank a folder import would install; report.failed when the folder gives nothing. */
    static BankDescription describeFolderImport (const juce::File& folder);

    /** A pad as the kit describes it (the engine's pad holds its settings and decoded sound). */
    struct PadInfo
    {
        juce::String name;
        juce::uint32 colour = 0xff00ff88;        // ARGB
        /** The sound as it was described when loaded (file names, ranges, gains), kept so that
            a save writes what the user loaded, missing files included. */
        std::vector<LayerDescription> layers;
        juce::File samplePath;                   // the single file or folder, when there was one
        juce::StringArray missingFiles;          // files of `layers` that could not be loaded
    };

    /** message: pad i (0..DrumEngine::maxPads-1) as the kit describes it. */
    const PadInfo& padInfo (int i) const { return pads[(size_t) juce::jlimit (0, DrumEngine::maxPads - 1, i)]; }

    /** message: the microphone channels of the kit in the pads (empty for a kit without them):
        their names and the defaults a load gave their strips (describe() has the live ones). */
    const std::vector<MicChannelDescription>& micChannels() const noexcept { return channels; }

    /** message: renames pad i, as one undo step; nothing for an empty or unchanged name. */
    void rename (int i, const juce::String& newName);

    /** message: gives pad i another colour, as one undo step. */
    void recolour (int i, juce::uint32 colour);

    /** message: the name of the loaded kit ("" for none). */
    const juce::String& kitName() const noexcept { return name; }

    /** message: the kit file (or kit folder) the bank was loaded from or last saved as, or none:
        the state records it so that a moved session finds its samples beside the kit. */
    const juce::File& kitFile() const noexcept { return file; }

    /** any: bumped whenever an install changed the bank, so an open editor can re-read its pads. */
    int generation() const noexcept { return bankGeneration.load(); }

    // ---- saving ---------------------------------------------------------------------------------
    /** message: writes the pad bank as a kit file (sample paths relative to the kit's folder
        where they can be); false when the file could not be written, report().failure saying
        why. A read-only kit file is replaced only with `overwriteReadOnly` (the user chose to).
        Once written, the bank counts as saved in the history. */
    bool save (const juce::File& kitFile, bool overwriteReadOnly = false);

    /** message: "Save kit with samples": writes the pad bank into `folder` as a kit file plus a
        copy of every sample it uses (see KitCollector); the report (also report()) says what
        was written and what could not be copied. Blocks while the samples are copied. */
    LoadReport collect (const juce::File& folder, bool overwriteReadOnly = false);

    /** message: the kit file collect (folder) writes (so that the window can ask first when it
        is read-only). */
    juce::File collectedKitFile (const juce::File& folder) const;

    // ---- history and reports --------------------------------------------------------------------
    /** message: the one undo history of the instrument (edits made in its window). */
    EditHistory& history() noexcept { return edits; }
    const EditHistory& history() const noexcept { return edits; }

    /** message: undoes or redoes one step; false when there was none. */
    bool undo() { return edits.undo(); }
    bool redo() { return edits.redo(); }
    juce::String undoLabel() const { return edits.undoLabel(); }
    juce::String redoLabel() const { return edits.redoLabel(); }

    /** any: whether the pads differ from the kit's file (see EditHistory::hasUnsavedChanges).
        On the message thread (or with no message loop at all) the history answers; any other
        thread, a host saving a session from a thread of its own, reads its mirror. */
    bool editedSinceSaved() const;

    /** message: the pads differ from the kit's file though no step says so (a restored
        session that had unsaved edits). */
    void markEditedWithoutStep();

    /** message: the report of the latest load or save, for the status line. */
    const LoadReport& report() const noexcept { return lastReport; }

    /** message: a report from elsewhere (the saved settings could not be read) for the status
        line, as a load's would be. */
    void tell (const LoadReport& report) { lastReport = report; }

    /** message: the format manager every load decodes with. */
    juce::AudioFormatManager& formats() noexcept { return formatManager; }

private:
    friend class EditHistory;
    struct Job;

    bool refuse (const LoadReport& report, const Done& done);
    /** Starts the background load of `bank`, which becomes the history step `stepName` once
        installed (and the saved point with `replacesKit`). With `requiredPad`, the load fails
        unless that pad comes out with a sound (a sample loaded into it). */
    void start (const BankDescription& bank, const juce::String& stepName, bool replacesKit, Done done, int requiredPad = -1);
    void finish();
    void releaseStoppedJobs();
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void refreshEditedMirror();

    /** message: installs a decoded bank (the last step of every load, undo and redo). */
    void install (const BankDescription& bank, std::vector<std::shared_ptr<const LayerSet>> sets,
                  const std::vector<juce::StringArray>& missingPerPad = {});

    /** message: decodes and installs at once (a restored state, an undo step whose decoded data
        was let go). */
    LoadReport installNow (const BankDescription& bank);

    /** message: sets every microphone strip and the kit's bleed as a kit describes them (the
        defaults for channels it lacks): a kit replacing the bank brings its own mix. */
    void applyMicStrips (const BankDescription& bank);

    /** message: every sample the engine's pads hold now. */
    BankDecoder::SampleCache loadedSamples() const;

    /** message: the installed descriptions take the unpacked copies' places. */
    void adoptUnpackedFiles();

    DrumEngine& engine;
    // Before the jobs: a job's thread decodes with it until the job is destroyed.
    juce::AudioFormatManager formatManager;
    EditHistory edits { *this, engine };
    std::array<PadInfo, DrumEngine::maxPads> pads;
    std::vector<MicChannelDescription> channels;
    juce::String name;
    juce::File file;
    LoadReport lastReport;
    std::unique_ptr<BankDescription> pendingBank;
    std::atomic<int> bankGeneration { 0 };
    std::atomic<bool> editedMirror { false };
    std::unique_ptr<Job> job;
    std::vector<std::unique_ptr<Job>> abandoned;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (KitSession)
};
