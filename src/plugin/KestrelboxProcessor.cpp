#include "plugin/KestrelboxProcessor.h"
#include "plugin/HostLog.h"
#include "kit/InstalledData.h"
#include "kit/PluginState.h"

#ifndef KESTRELBOX_VERSION
 #define KESTRELBOX_VERSION "0.0.0"
#endif

juce::AudioProcessor::BusesProperties KestrelboxProcessor::makeBuses()
{
    BusesProperties buses;
    for (int b = 0; b < numOutputBuses; ++b)
        buses = buses.withOutput (Settings::busName (b), juce::AudioChannelSet::stereo(), true);
    return buses;
}

KestrelboxProcessor::KestrelboxProcessor()
    : juce::AudioProcessor (makeBuses())
{
    kit.addListener (this);

    // Only where a message loop runs (a host, the standalone): a processor made on a thread of
    // its own (a test's, a tool's) has no host to tell.
    announcedTail = getTailLengthSeconds();
    if (juce::MessageManager::existsAndIsCurrentThread())
        startTimer (500);
}

KestrelboxProcessor::~KestrelboxProcessor()
{
    stopTimer();
    kit.removeListener (this);
    kit.cancel();
}

void KestrelboxProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    setLatencySamples (engine.getLatencySamples());
    loadMeasurer.reset (sampleRate, engine.getPreparedBlockSize());

    // Here, at once, not posted to the message thread: a plug-in may be destroyed from any
    // thread, and a call still on its way would outlive it. The standalone offers it itself
    // (see offerDemoKit), and a processor made by a test or a tool keeps its bank.
    if (wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone)
        offerDemoKit();
}

void KestrelboxProcessor::timerCallback()
{
    // Hosts read the tail when they plan a bounce or a freeze; tell them when it moves.
    const auto tail = getTailLengthSeconds();
    if (std::abs (tail - announcedTail) > 0.001)
    {
        announcedTail = tail;
        updateHostDisplay (ChangeDetails().withLatencyChanged (true));
    }
}

void KestrelboxProcessor::kitBankInstalled()
{
    updateHostDisplay (ChangeDetails().withProgramChanged (true).withParameterInfoChanged (true));
}

DrumEngine::BusChannels KestrelboxProcessor::hostBusChannels() const noexcept
{
    // Where each bus starts in the host's buffer: disabled buses have no channels there.
    auto channels = DrumEngine::mainOnly();
    for (int b = 1; b < numOutputBuses; ++b)
        if (auto* bus = getBus (false, b); bus != nullptr && bus->isEnabled())
            channels[(size_t) b] = bus->getChannelIndexInProcessBlockBuffer (0);
    return channels;
}

void KestrelboxProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& hostMidi)
{
    // Events are read from their raw bytes: building a juce::MidiMessage for a long SysEx would
    // allocate on this thread.
    const auto& midi = deviceMidi.withBlock (hostMidi);
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());
    blockEvents->fill (midi);
    engine.setRouting (hostBusChannels());
    engine.renderBlock (blockEvents->view(), buffer);
}

bool KestrelboxProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto main = layouts.outputBuses.isEmpty() ? juce::AudioChannelSet() : layouts.outputBuses.getReference (0);
    if (main != stereo)
        return false;

    for (int i = 1; i < layouts.outputBuses.size(); ++i)
    {
        const auto& bus = layouts.outputBuses.getReference (i);
        if (! bus.isDisabled() && bus != stereo)
            return false;
    }
    return true;
}

bool KestrelboxProcessor::offerDemoKit()
{
    // A bank was installed already (a restored state, a kit, a folder): it stays.
    if (demoOffered || kit.generation() != 0 || kit.isLoading())
        return false;
    demoOffered = true;

    const auto demo = InstalledData::demoKit();
    if (demo == juce::File())
        return false;
    auto report = kit.restoreKit (demo);
    if (report.failed)
        return false;
    report.headline = demoKitHeadline;
    kit.tell (report);
    return true;
}

void KestrelboxProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Edits the user has not saved to the kit file live on in the session: the state says so,
    // so the restored window still asks before a load throws them away.
    auto bank = kit.describe (true);
    bank.editedSinceSaved = kit.editedSinceSaved();
    const auto whyNot = PluginState::write (bank, destData);
    if (whyNot.isNotEmpty())
        HostLog::say ("the saved state will not reopen as it is: " + whyNot);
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
        if (sizeInBytes <= 0)   // a host with nothing saved yet: nothing to say
            return;
        // The bank stays as it was; the window's status line and the host's log say why.
        LoadReport refused;
        refused.source = "the saved state";
        refused.failed = true;
        refused.failure = whyNot;
        kit.tell (refused);
        HostLog::say (refused.summary());
        return;
    }

    // A host restoring a session waits for its samples: the state is complete when this returns.
    const auto report = kit.restore (bank);
    if (bank.editedSinceSaved)
        kit.markEditedWithoutStep();

    auto shown = kit.report();
    if (HostLog::restoreLine (report, shown).isEmpty())
        return;
    // Named, so that the window shows it too (it shows reports that say what they loaded).
    if (shown.source.isEmpty())
    {
        shown.source = "the saved state";
        kit.tell (shown);
    }
    HostLog::say (HostLog::restoreLine (report, shown));
}
