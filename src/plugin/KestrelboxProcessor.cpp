#include "plugin/KestrelboxProcessor.h"
#include "session/BankLoader.h"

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
    : juce::AudioProcessor (makeBuses()),
      loader (std::make_unique<BankLoader> (*this))
{
    formatManager.registerBasicFormats();
    mergedMidi.ensureSize ((size_t) deviceMidiBytes);

    // The master group first, then one group per pad: hosts list parameters in this order.
    addParameterGroup (engine.releaseGlobalGroup());
    for (int i = 0; i < maxPads; ++i)
        addParameterGroup (engine.pad (i).releaseParameterGroup());

    // Only where a message loop runs (a host, the standalone): a processor made on a thread of
    // its own (a test's, a tool's) has no host to tell.
    announcedTail = getTailLengthSeconds();
    if (juce::MessageManager::existsAndIsCurrentThread())
        startTimer (500);
}

KestrelboxProcessor::~KestrelboxProcessor()
{
    stopTimer();
    loader->cancel();
}

const juce::String KestrelboxProcessor::getName() const
{
    return "Kestrelbox";
}

const juce::String KestrelboxProcessor::getProgramName (int)
{
    return kitName.isNotEmpty() ? kitName : juce::String ("Default");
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

void KestrelboxProcessor::releaseResources()
{
    engine.release();
}

double KestrelboxProcessor::getTailLengthSeconds() const
{
    return engine.tailSeconds();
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
    kitEditedSinceSaved = history.hasUnsavedChanges();
}

juce::AudioProcessorEditor* KestrelboxProcessor::createEditor()
{
    return editorFactory != nullptr ? editorFactory (*this) : nullptr;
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

void KestrelboxProcessor::setNumPads (int n)
{
    engine.setNumPads (n);
}

void KestrelboxProcessor::collectGarbage()
{
    engine.collectGarbage();
}
