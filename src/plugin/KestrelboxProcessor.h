#pragma once

#include "model/AudioEpoch.h"
#include "model/BankDescription.h"
#include "model/BankLimits.h"
#include "engine/DrumEngine.h"
#include "engine/DrumPad.h"
#include "session/EditHistory.h"
#include "plugin/SettingParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <utility>
#include <vector>

class BankLoader;

/** The drum sampler: seven stereo outputs ("Main" and six group buses), a bank of 64 pads of
    which the first numPads are in use, the master section and the output meters.

    The sound itself is its DrumEngine, which processBlock forwards to. Every setting is a
    SettingValue of the engine; the processor publishes the automatable ones as host
    parameters (SettingParameter, grouped per pad) over those same values, and listens to every
    value it publishes so that the window's changes and gestures reach the host.

    Threads: processBlock on the audio thread; loading, saving, state and createEditor on the
    message thread; prepareToPlay and releaseResources while no block runs. See DrumPad for how
    sample data reaches the audio thread. */
class KestrelboxProcessor : public juce::AudioProcessor,
                            private SettingValue::Listener,
                            private juce::Timer
{
public:
    static constexpr int maxPads = DrumEngine::maxPads;

    /** The longest tail reported to a host, however long a setting would make it. */
    static constexpr double maxTailSeconds = DrumEngine::maxTailSeconds;
    static constexpr int defaultNumPads = DrumEngine::defaultNumPads;
    static constexpr int numOutputBuses = DrumEngine::numOutputBuses;

    /** The pads, the dispatch, the buses and the master section (first, so that everything
        after it may use it). */
    DrumEngine engine;

    KestrelboxProcessor();
    ~KestrelboxProcessor() override;

    // ---- juce::AudioProcessor ------------------------------------------------------------------
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // ---- settings -------------------------------------------------------------------------------
    /** any: an instrument-wide setting. */
    SettingValue& global (int s) noexcept { return engine.global (s); }
    const SettingValue& global (int s) const noexcept { return engine.global (s); }

    /** message: the host parameter that publishes a setting, or null for a setting hosts do
        not see (not automatable, or not this processor's). */
    SettingParameter* parameterFor (const SettingValue& setting) const noexcept;

    /** any: the number of pads in use. */
    int getNumPads() const noexcept { return engine.getNumPads(); }

    /** message: brings the number of pads in use to n (clamped to 0..maxPads), preparing newly
        used pads at the last prepared rate first so that the audio thread only sees ready pads. */
    void setNumPads (int n);

    /** message: the name of the loaded kit ("" for none). */
    juce::String kitName;

    /** message: the kit file (or kit folder) the bank was loaded from or last saved as, or none:
        the state records it so that a moved session finds its samples beside the kit. */
    juce::File kitFile;

    // ---- the bank as data (message thread) --------------------------------------------------------
    /** message: every pad in use (every pad, when asked) and every instrument-wide setting as a
        description: what the state and kit files write. While a load is under way, the bank
        being loaded. */
    BankDescription describeBank (bool includePadsNotInUse = false) const;

    /** message: decodes a bank and installs it (waits for the decoding, on every core). Pads
        whose samples cannot be read keep their description and are listed as missing; the
        report says what happened. A description that carries instrument-wide settings
        (hasGlobals: the state does, kits do not) applies them too. */
    LoadReport loadBank (const BankDescription& bank);

    /** message: a kit of any known format (native, Hydrogen, SFZ, SoundFont), or a folder. A
        kit loaded counts as saved in the history (see EditHistory::hasUnsavedChanges); a folder
        imported into the pads does not. */
    LoadReport loadKit (const juce::File& file, int preset = -1);

    /** message: the bank a kit file (or a folder, as loadKit treats it) would install, read
        but not decoded; report.failed when nothing usable was found. `preset` picks one of
        the kits a file holds (see KitImporter::choices). */
    BankDescription describeKit (const juce::File& file, int preset = -1) const;

    /** message: one file or one velocity-layer folder into one pad in use. A file that cannot be
        read leaves the pad as it was. */
    LoadReport loadSampleIntoPad (int padIndex, const juce::File& file);

    /** message: fills the pads in use from a folder, by keywords in the file names. */
    LoadReport loadSampleFolder (const juce::File& folder);

    /** message: the bank a folder import would install: a whole new bank, as a kit makes one
        (pads, names, notes and buses from the folder; the instrument-wide settings are left
        alone). Its report has failed set when the folder gives nothing. */
    BankDescription describeFolderImport (const juce::File& folder) const;

    /** message: writes the pad bank as a kit file (sample paths relative to the kit's folder
        where they can be); false when the file could not be written, lastReport.failure saying
        why. A read-only kit file is replaced only with `overwriteReadOnly` (the user chose to).
        Once written, the bank counts as saved in the history. */
    bool saveKit (const juce::File& file, bool overwriteReadOnly = false);

    /** message: "Save kit with samples": writes the pad bank into `folder` as a kit file plus a
        copy of every sample it uses (see KitCollector); the report (also lastReport) says what
        was written and what could not be copied. Blocks while the samples are copied. A
        read-only kit file there is replaced only with `overwriteReadOnly`. */
    LoadReport collectKit (const juce::File& folder, bool overwriteReadOnly = false);

    /** message: the kit file collectKit (folder) writes (so that the window can ask first
        when it is read-only). */
    juce::File collectedKitFile (const juce::File& folder) const;

    /** message: frees sample data that earlier loads replaced, once the audio thread is done
        with it. The editor's timer calls this; every load calls it too. */
    void collectGarbage();

    /** any: bumped whenever a state restore, kit load or folder import changed the bank, so an
        open editor can re-read its pads. */
    int getBankGeneration() const noexcept { return bankGeneration.load(); }

    /** message: the report of the latest load or save, for the status line. */
    LoadReport lastReport;

    /** The status line after the demo kit was loaded. */
    static constexpr const char* demoKitHeadline = "Demo kit loaded: LOAD KIT or drop a kit on the window to play your own";

    /** message, or prepareToPlay's thread while no block runs: loads the installed demo kit
        (see InstalledData) into an instance that has had no state restored and no kit loaded,
        at most once per instance, so that a first start plays at once; the report's headline
        says how to play your own kit. True when it was loaded. A plug-in instance offers it in
        its first prepareToPlay: a host restoring a session sends the state before that, and
        the demo is then never decoded. The standalone offers it itself once its own saved
        state has been restored, which its wrapper does after the first preparation. */
    bool offerDemoKit();

    /** message: the background loader the window uses (decodes on worker threads, installs on
        the message thread; see BankLoader). */
    BankLoader& getLoader() noexcept { return *loader; }

    /** message: the one undo history of the instrument (edits made in its window). */
    EditHistory history { *this };

    /** message: the bank a background load is about to install, or null. getStateInformation
        saves it, so a host never stores the old bank while a new one is on its way. */
    std::unique_ptr<BankDescription> pendingBank;

    /** message: how the plug-in wrapper makes the editor (the engine itself has no GUI). */
    std::function<juce::AudioProcessorEditor* (KestrelboxProcessor&)> editorFactory;

    /** message: installs a decoded bank (the last step of every load). */
    void installBank (const BankDescription& bank, std::vector<std::shared_ptr<const LayerSet>> sets);

    // ---- audio ------------------------------------------------------------------------------------
    /** Where a device that reads MIDI in its own audio callback (the standalone's JACK device
        reads its MIDI port in the same callback as its audio) puts each block's events: set on
        the audio thread just before the block is processed, cleared after it. The slot belongs
        to the device's type, which outlives every processor it plays. */
    struct DeviceMidiSlot
    {
        std::atomic<const juce::MidiBuffer*> block { nullptr };
    };

    /** message, while no block runs: the slot whose events play with each block's own, at
        their frames (up to deviceMidiBytes of both; beyond that the rest of a block's events
        are dropped, as merging them would allocate). Null for none. */
    void setDeviceMidi (const DeviceMidiSlot* slot) noexcept { deviceMidi.store (slot, std::memory_order_release); }

    /** The room a block's events get when device events join them. */
    static constexpr int deviceMidiBytes = 16384;

    /** any: the meters (the engine's). */
    std::atomic<float>& outputLevelLeft = engine.meters().left;
    std::atomic<float>& outputLevelRight = engine.meters().right;

    /** any: the audio thread's load (0..1), measured over each block. */
    double getCpuLoad() const noexcept { return loadMeasurer.getLoadAsProportion(); }

    /** any: the most recent note-on received from MIDI, for MIDI learn: the note in the low 7
        bits, a count of note-ons above them (so a repeated note still reads as new); 0 before any. */
    std::uint32_t getLastNoteOn() const noexcept { return engine.getLastNoteOn(); }

    /** message: plays a note as the window's pads and keys do, through the same dispatch as
        MIDI (chokes, every pad on the note), with the next block; velocity 0..1. */
    void playFromWindow (int note, float velocity) { engine.playFromWindow (note, velocity); }

    /** message: lets go of a note played with playFromWindow (pads that are not one-shot stop). */
    void releaseFromWindow (int note) { engine.releaseFromWindow (note); }

    /** any: voices sounding over every pad in use. */
    int getNumSoundingVoices() const noexcept { return engine.getNumSoundingVoices(); }

    /** any: the engine's pads. */
    std::array<DrumPad, maxPads>& pads = engine.allPadsArray();
    juce::AudioFormatManager formatManager;

private:
    static BusesProperties makeBuses();

    void markBankChanged() { bankGeneration.fetch_add (1); }
    const juce::MidiBuffer& withDeviceMidi (const juce::MidiBuffer& midi) noexcept;
    DrumEngine::BusChannels hostBusChannels() const noexcept;

    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::unique_ptr<BankLoader> loader;
    std::atomic<int> bankGeneration { 0 };
    double announcedTail = 0.0;   // the tail last announced to the host (message thread)
    // The history's "edited since saved", mirrored for hosts that save a session from a thread
    // of their own (the history is the message thread's).
    std::atomic<bool> kitEditedSinceSaved { false };
    void timerCallback() override;

    // The window's changes and gestures, passed on to the host (message thread).
    void publishSettings();
    void settingValueChanged (SettingValue&, int slot, float plainValue) override;
    void settingGestureBegan (SettingValue&, int slot) override;
    void settingGestureEnded (SettingValue&, int slot) override;
    std::vector<SettingParameter*> published;   // by host index, which is each value's listener slot
    std::atomic<const DeviceMidiSlot*> deviceMidi { nullptr };
    juce::MidiBuffer mergedMidi;    // the block's events and the device's, room made beforehand
    std::unique_ptr<EngineEventBuffer> blockEvents { std::make_unique<EngineEventBuffer>() };   // the block's notes, for the engine
    bool demoOffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxProcessor)
};
