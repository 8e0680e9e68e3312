#pragma once

#include "AudioEpoch.h"
#include "DrumPad.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

/** The drum sampler: seven stereo outputs ("Main" and six group buses), a bank of 64 pads of
    which the first numPads are in use, the master section and the output meters.

    Threads: processBlock runs on the audio thread; state, kit and folder loading, the pad
    loads and createEditor on the message thread; prepareToPlay and releaseResources while no
    block runs. See DrumPad for how pad data reaches the audio thread.
*/
class KestrelboxProcessor : public juce::AudioProcessor
{
public:
    static constexpr int maxPads = 64;
    static constexpr int defaultNumPads = 12;
    static constexpr int numOutputBuses = 7;

    KestrelboxProcessor();
    ~KestrelboxProcessor() override;

    // ---- juce::AudioProcessor ------------------------------------------------------------------
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // ---- master section (audio thread: applyMaster) --------------------------------------------
    /** audio: volume, equal-power pan, hard-clip limiter and peak metering over the main bus. */
    void applyMaster (juce::AudioBuffer<float>& mainBus, int numSamples);

    // ---- loading (message thread) --------------------------------------------------------------
    /** message: one file or one velocity-layer folder into one pad in use. */
    void loadSampleIntoPad (int padIndex, const juce::File& file);

    /** message: fills the pads in use from a folder, by keywords in the file names. */
    void loadSampleFolder (const juce::File& folder);

    /** message: writes the pad bank as a kit file; false when the file could not be written. */
    bool saveKit (const juce::File& file);

    /** message: reads a kit file into the pad bank; anything unreadable changes nothing. */
    void loadKit (const juce::File& file);

    /** message: brings numPads to n (clamped to 0..maxPads), preparing newly used pads at the
        last prepared rate first so that the audio thread only ever sees ready pads. */
    void setNumPads (int n);

    /** message: frees sample data that earlier loads replaced, once the audio thread is done
        with it. The editor's timer calls this; every load calls it too. */
    void collectGarbage();

    /** any: bumped whenever a state restore, kit load or folder import changed the bank, so an
        open editor can re-read its pads. */
    int getBankGeneration() const noexcept { return bankGeneration.load(); }

    /** message: how the plug-in wrapper makes the editor (the engine itself has no GUI). */
    std::function<juce::AudioProcessorEditor* (KestrelboxProcessor&)> editorFactory;

    // ---- fields ---------------------------------------------------------------------------------
    std::atomic<float> masterVolume { 1.0f };
    std::atomic<float> masterPan { 0.0f };
    std::atomic<float> masterTune { 0.0f };
    std::atomic<bool> limiterEnabled { true };
    std::atomic<float> outputLevelLeft { 0.0f };
    std::atomic<float> outputLevelRight { 0.0f };

    std::array<DrumPad, maxPads> pads;
    std::atomic<int> numPads { defaultNumPads };

    juce::AudioFormatManager formatManager;

private:
    static BusesProperties makeBuses();
    void markBankChanged() { bankGeneration.fetch_add (1); }

    AudioEpoch audioEpoch;
    double lastPreparedRate = 44100.0;
    int lastPreparedBlockSize = 512;
    bool hasBeenPrepared = false;
    std::atomic<int> bankGeneration { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxProcessor)
};
