#pragma once

#include "engine/DrumEngine.h"
#include "plugin/DeviceMidi.h"
#include "plugin/HostParameters.h"
#include "session/KitSession.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

/** The drum sampler: seven stereo outputs ("Main" and six group buses), a bank of 64 pads of
    which the first numPads are in use, the master section and the output meters.

    The sound itself is its DrumEngine, which processBlock forwards to; the kit, its loads and
    its history are its KitSession. Every setting is a SettingValue of the engine, and the
    automatable ones are published to the host over those same values (see HostParameters).

    Threads: processBlock on the audio thread; loading, saving, state and createEditor on the
    message thread; prepareToPlay and releaseResources while no block runs. See DrumPad for how
    sample data reaches the audio thread. */
class KestrelboxProcessor : public juce::AudioProcessor,
                            private juce::Timer,
                            private KitSession::Listener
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
    const juce::String getName() const override { return "Kestrelbox"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override { engine.release(); }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return engine.tailSeconds(); }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return editorFactory != nullptr ? editorFactory (*this) : nullptr; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return kit.kitName().isNotEmpty() ? kit.kitName() : "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // ---- settings -------------------------------------------------------------------------------
    /** any: an instrument-wide setting. */
    SettingValue& global (int s) noexcept { return engine.global (s); }

    /** message: the host parameter that publishes a setting, or null (see HostParameters). */
    SettingParameter* parameterFor (const SettingValue& setting) const noexcept { return parameters.parameterFor (setting); }

    /** any: the number of pads in use. */
    int getNumPads() const noexcept { return engine.getNumPads(); }

    // ---- the kit ------------------------------------------------------------------------------
    /** message: the kit, its loads, saves and undo history (see KitSession). */
    KitSession& session() noexcept { return kit; }
    const KitSession& session() const noexcept { return kit; }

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

    /** message: how the plug-in wrapper makes the editor (the engine itself has no GUI). */
    std::function<juce::AudioProcessorEditor* (KestrelboxProcessor&)> editorFactory;

    // ---- audio ------------------------------------------------------------------------------------
    /** The standalone's JACK device plays its MIDI with each block's own (see DeviceMidi). */
    using DeviceMidiSlot = DeviceMidi::Slot;
    static constexpr int deviceMidiBytes = DeviceMidi::maxBytes;

    /** message, while no block runs: the device slot whose events join each block's, or null. */
    void setDeviceMidi (const DeviceMidiSlot* slot) noexcept { deviceMidi.setSlot (slot); }

    /** any: the audio thread's load (0..1), measured over each block. */
    double getCpuLoad() const noexcept { return loadMeasurer.getLoadAsProportion(); }

    /** any: the engine's pads. */
    std::array<DrumPad, maxPads>& pads = engine.allPadsArray();

private:
    KitSession kit { engine };   // after the engine, whose pads it fills
    HostParameters parameters { *this, engine };

    static BusesProperties makeBuses();

    DrumEngine::BusChannels hostBusChannels() const noexcept;

    juce::AudioProcessLoadMeasurer loadMeasurer;
    double announcedTail = 0.0;   // the tail last announced to the host (message thread)
    void timerCallback() override;
    void kitBankInstalled() override;
    DeviceMidi deviceMidi;
    std::unique_ptr<EngineEventBuffer> blockEvents { std::make_unique<EngineEventBuffer>() };   // the block's notes, for the engine
    bool demoOffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxProcessor)
};
