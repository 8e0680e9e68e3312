#pragma once

#include "plugin/KestrelboxProcessor.h"

#include <juce_audio_devices/juce_audio_devices.h>

/** A JACK device of the standalone's own, offered beside JUCE's device types: one client
    whose process callback carries the audio and the MIDI together. It has a MIDI input port
    ("midi_in", each event played at its frame) and two output ports per output bus
    ("Main_L", "Main_R", "Kick_L", ...), so multi-out works without a plug-in host; Main is
    connected to the first physical playback ports.

    While it runs, the instrument it plays has every output bus enabled (the standalone
    wrapper enables only Main), and returns to Main alone when it stops.

    The JACK thread never allocates, locks or waits: the client, ports and buffers are made
    when the device opens, on the message thread. */
class JackDeviceType : public juce::AudioIODeviceType
{
public:
    /** The type's name in the audio settings and the saved device setup. */
    static constexpr const char* typeName = "JACK with MIDI";

    /** message: `instrument` gives the processor being played (or null), asked each time the
        device starts or stops, as the standalone may replace its processor. */
    explicit JackDeviceType (std::function<KestrelboxProcessor* ()> instrument);
    ~JackDeviceType() override;

    /** any: the names of the output ports, two per bus, from the settings table's buses. */
    static juce::StringArray outputPortNames();

    /** message: registers the type with a device manager, which then owns it. True when the
        saved device setup (the "audioSetup" value of `settings`, if any) names this type: the
        manager, set up before the type was there, must then apply it again. */
    static bool addTo (juce::AudioDeviceManager& manager, std::function<KestrelboxProcessor* ()> instrument,
                       const juce::PropertySet* settings);

    // ---- juce::AudioIODeviceType (message thread) ------------------------------------------------
    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override;

private:
    std::function<KestrelboxProcessor* ()> instrument;
    KestrelboxProcessor::DeviceMidiSlot midiSlot;   // outlives the devices and the processors

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JackDeviceType)
};
