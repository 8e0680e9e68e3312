/*
 * Runs a JACK client as a JUCE audio device and offers it through a device type. open() registers
 * the ports and activates the client; from then on JACK calls process() once a period, which
 * gathers MIDI, then either runs the JUCE callback or writes silence. start() and stop() swap that
 * callback on the message thread and hand the instrument its MIDI slot. The two threads meet in
 * the atomics `callback`, `inProcess` and `serverGone`, so the order of stores and loads around
 * them matters.
 */
#include "apps/JackDeviceType.h"
#include "engine/MidiInOrder.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <thread>

namespace
{
    constexpr const char* deviceName = "JACK server";
    constexpr int numOutputs = 2 * Settings::numBuses;
    constexpr int midiBytesPerBlock = 16384;

    class JackDevice : public juce::AudioIODevice
    {
    public:
        JackDevice (std::function<KestrelboxProcessor* ()> instrumentToPlay, KestrelboxProcessor::DeviceMidiSlot& slot)
            : juce::AudioIODevice (deviceName, JackDeviceType::typeName),
              instrument (std::move (instrumentToPlay)), midiSlot (slot)
        {
            // Reserved up front so that appending on the JACK thread need not grow the buffer;
            // process() stops adding events before this size would be passed.
            midi.ensureSize ((size_t) midiBytesPerBlock);
        }

        ~JackDevice() override { close(); }

        juce::StringArray getOutputChannelNames() override { return JackDeviceType::outputPortNames(); }
        juce::StringArray getInputChannelNames() override { return {}; }

        juce::Array<double> getAvailableSampleRates() override
        {
            // One rate, the server's, as there is nothing to choose from; the list is empty while
            // the device is closed.
            if (client != nullptr)
                return { (double) jack_get_sample_rate (client) };
            return {};
        }

        juce::Array<int> getAvailableBufferSizes() override
        {
            if (client != nullptr)
                return { (int) jack_get_buffer_size (client) };
            return {};
        }

        // With no client there is no period to ask for, so 512 stands in until the device is open.
        int getDefaultBufferSize() override { return client != nullptr ? (int) jack_get_buffer_size (client) : 512; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override
        {
            // Reopening starts from nothing: a callback still running is stopped and the old
            // client closed before the pointers are overwritten.
            close();
            // The server's rate and period are the device's: JACK sets them, not its clients.
            jack_status_t status {};
            client = jack_client_open ("Kestrelbox", JackNoStartServer, &status);
            if (client == nullptr)
                return lastError = "No JACK server is running (start one, for example with QjackCtl, and choose this device again)";

            midiPort = jack_port_register (client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
            const auto names = JackDeviceType::outputPortNames();
            for (int i = 0; i < numOutputs; ++i)
                outputPorts[(size_t) i] = jack_port_register (client, names[i].toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            // One missing output port is folded into a null `midiPort`, so the single test below
            // covers a refusal of any port.
            for (auto* port : outputPorts)
                if (port == nullptr)
                    midiPort = nullptr;
            if (midiPort == nullptr)
            {
                close();
                return lastError = "JACK refused this program's ports";
            }

            // Both handlers are set before activation, because JACK does not accept them on an
            // active client.
            jack_set_process_callback (client, &JackDevice::processEntry, this);
            jack_on_shutdown (client, &JackDevice::shutdownEntry, this);
            if (jack_activate (client) != 0)
            {
                close();
                return lastError = "JACK did not start this program's client";
            }
            // JACK connects ports of active clients only, so this has to follow jack_activate.
            connectMainToPlayback();
            lastError.clear();
            serverGone = false;
            return {};
        }

        void close() override
        {
            // The JUCE callback is detached first, while the client still exists, so it gets its
            // audioDeviceStopped() before the ports go away.
            stop();
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
            client = nullptr;
            midiPort = nullptr;
            outputPorts.fill (nullptr);
        }

        bool isOpen() override { return client != nullptr; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            // Starting again with the callback already running changes nothing; a different one
            // first stops its predecessor below.
            if (client == nullptr || newCallback == nullptr || callback.load() == newCallback)
                return;
            stop();
            newCallback->audioDeviceAboutToStart (this);
            // The standalone's player has just prepared the instrument with its main bus alone
            // (JUCE's setPlayConfigDetails disables the other buses); this device's other ports
            // are those buses, so they are enabled again before the first block. The preparation
            // holds nothing that depends on the buses: each block finds its routing itself.
            if (auto* processor = instrument())
            {
                processor->enableAllBuses();
                processor->setDeviceMidi (&midiSlot);
            }
            started = newCallback;
            // Published last: once this is stored the JACK thread may call it, so the callback and
            // the instrument must already be prepared.
            callback.store (newCallback);
        }

        void stop() override
        {
            auto* previous = started;
            if (previous == nullptr)
                return;
            // The JACK thread marks itself inside before it reads the callback, so once this
            // sees it outside, the callback is no longer in use.
            callback.store (nullptr);
            while (inProcess.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            // Only now is the callback told it has stopped, as no block can still be inside it.
            started = nullptr;
            previous->audioDeviceStopped();
            // Asked for afresh rather than remembered from start(), since the processor may have
            // been replaced in between.
            if (auto* processor = instrument())
            {
                processor->setDeviceMidi (nullptr);
                processor->disableNonMainBuses();
            }
        }

        bool isPlaying() override { return started != nullptr; }
        juce::String getLastError() override
        {
            // A server that has gone outranks the error kept from open().
            return serverGone.load() ? juce::String ("The JACK server stopped; start it and choose this device again") : lastError;
        }
        int getCurrentBufferSizeSamples() override { return getDefaultBufferSize(); }
        double getCurrentSampleRate() override { return client != nullptr ? (double) jack_get_sample_rate (client) : 0.0; }
        int getCurrentBitDepth() override { return 32; }
        int getOutputLatencyInSamples() override { return 0; }
        int getInputLatencyInSamples() override { return 0; }

        juce::BigInteger getActiveOutputChannels() const override
        {
            // The channels requested in open() are ignored, so every port counts as active.
            juce::BigInteger all;
            all.setRange (0, numOutputs, true);
            return all;
        }

        juce::BigInteger getActiveInputChannels() const override { return {}; }

    private:
        void connectMainToPlayback()
        {
            const char** playback = jack_get_ports (client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
            if (playback == nullptr)
                return;
            // Connects left and right in order; with a single playback port only the left is
            // connected, and with none the device still runs unconnected.
            for (int i = 0; i < 2 && playback[i] != nullptr; ++i)
                jack_connect (client, jack_port_name (outputPorts[(size_t) i]), playback[i]);
            jack_free (playback);
        }

        static int processEntry (jack_nframes_t frames, void* self) { return static_cast<JackDevice*> (self)->process ((int) frames); }
        // Called by JACK on a thread of its own, so it only raises a flag; the client itself is
        // released by a later close().
        static void shutdownEntry (void* self) { static_cast<JackDevice*> (self)->serverGone = true; }

        // JACK thread: the ports' buffers, this period's MIDI into the preallocated buffer, then
        // the callback with both. Nothing here allocates, locks or waits.
        int process (int frames)
        {
            // Fetched anew each period, as JACK does not promise the same buffer addresses from
            // one period to the next.
            std::array<float*, numOutputs> outputs {};
            for (int i = 0; i < numOutputs; ++i)
                outputs[(size_t) i] = static_cast<float*> (jack_port_get_buffer (outputPorts[(size_t) i], (jack_nframes_t) frames));

            midi.clear();
            auto* events = jack_port_get_buffer (midiPort, (jack_nframes_t) frames);
            const auto count = jack_midi_get_event_count (events);
            int lastFrame = 0;
            for (jack_nframes_t e = 0; e < count; ++e)
            {
                jack_midi_event_t event {};
                if (jack_midi_event_get (&event, events, e) != 0)
                    continue;
                // What one event occupies in a MidiBuffer: position, length, then its bytes. A
                // 3-byte note takes 4 + 2 + 3 = 9, so 1820 such notes fit in 16384 bytes; events
                // beyond the limit are dropped for this period.
                const auto size = (int) (sizeof (juce::int32) + sizeof (juce::uint16) + event.size);
                if (midi.data.size() + size > midiBytesPerBlock)
                    break;
                // JACK hands a period's events in time order: appended, never searched for.
                const int at = juce::jlimit (lastFrame, frames - 1, (int) event.time);
                // The clamp keeps positions inside the block and never falling, as appending
                // requires: with 256 frames, times 10, 300 give 10, 255.
                MidiInOrder::append (midi, event.buffer, (int) event.size, at);
                lastFrame = at;
            }

            // The flag must go up before the callback is read, and stop() clears the callback
            // before it reads the flag. With the default sequentially consistent order, either
            // this thread sees null or stop() sees the flag and waits.
            inProcess.store (true);
            if (auto* current = callback.load())
            {
                // The slot points at the buffer only for the length of the callback, since the
                // next period clears and refills it.
                midiSlot.block.store (&midi, std::memory_order_relaxed);
                current->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.data(), numOutputs, frames, {});
                midiSlot.block.store (nullptr, std::memory_order_relaxed);
            }
            else
            {
                // The port buffers must be written even with no callback, or stale samples could
                // be heard.
                for (auto* out : outputs)
                    juce::FloatVectorOperations::clear (out, frames);
            }
            inProcess.store (false);
            return 0;
        }

        std::function<KestrelboxProcessor* ()> instrument;
        KestrelboxProcessor::DeviceMidiSlot& midiSlot;
        jack_client_t* client = nullptr;
        jack_port_t* midiPort = nullptr;
        std::array<jack_port_t*, numOutputs> outputPorts {};
        juce::MidiBuffer midi;
        juce::AudioIODeviceCallback* started = nullptr;          // message thread's view
        std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
        std::atomic<bool> inProcess { false };
        std::atomic<bool> serverGone { false };
        juce::String lastError;

    };
}

JackDeviceType::JackDeviceType (std::function<KestrelboxProcessor* ()> instrumentToPlay)
    : juce::AudioIODeviceType (typeName), instrument (std::move (instrumentToPlay))
{
}

JackDeviceType::~JackDeviceType() = default;

juce::StringArray JackDeviceType::outputPortNames()
{
    juce::StringArray names;
    for (int b = 0; b < Settings::numBuses; ++b)
    {
        // Bus b takes positions 2b and 2b + 1, so bus 0 gives ports 0 and 1, the pair that
        // connectMainToPlayback() connects. open() registers ports in this order.
        names.add (juce::String (Settings::busName (b)) + "_L");
        names.add (juce::String (Settings::busName (b)) + "_R");
    }
    return names;
}

bool JackDeviceType::addTo (juce::AudioDeviceManager& manager, std::function<KestrelboxProcessor* ()> instrument,
                            const juce::PropertySet* settings)
{
    manager.addAudioDeviceType (std::make_unique<JackDeviceType> (std::move (instrument)));
    // Null settings, or settings without a stored setup, leave this null and the answer false.
    const auto saved = settings != nullptr ? settings->getXmlValue ("audioSetup") : nullptr;
    return saved != nullptr && saved->getStringAttribute ("deviceType") == typeName;
}

juce::StringArray JackDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames)
        return {};
    return { deviceName };
}

int JackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    // There is a single output device, so a match on the type name is enough for index 0; null,
    // inputs and other types give -1.
    return device != nullptr && ! asInput && device->getTypeName() == typeName ? 0 : -1;
}

juce::AudioIODevice* JackDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String&)
{
    // An empty name is taken as the default device; any other unknown name yields none.
    if (outputDeviceName.isNotEmpty() && outputDeviceName != deviceName)
        return nullptr;
    // The caller owns the device, which keeps a reference to this type's slot and so must not
    // outlive it.
    return new JackDevice (instrument, midiSlot);
}
