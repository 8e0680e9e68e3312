#include "KestrelboxProcessor.h"
#include "DefaultPadBank.h"

namespace
{
    const char* const busNames[KestrelboxProcessor::numOutputBuses] = {
        "Main", "Kick", "Snare", "HiHat", "Toms", "Cymbals", "Perc"
    };
}

juce::AudioProcessor::BusesProperties KestrelboxProcessor::makeBuses()
{
    BusesProperties buses;
    for (auto* name : busNames)
        buses = buses.withOutput (name, juce::AudioChannelSet::stereo(), true);
    return buses;
}

KestrelboxProcessor::KestrelboxProcessor()
    : juce::AudioProcessor (makeBuses())
{
    formatManager.registerBasicFormats();

    for (auto& pad : pads)
        pad.setEpoch (&audioEpoch);

    for (size_t i = 0; i < std::size (defaultPadBank); ++i)
    {
        const auto& row = defaultPadBank[i];
        auto& pad = pads[i];
        pad.name = row.name;
        pad.midiNote = row.midiNote;
        pad.colour = row.colour;
        pad.outputBus = row.outputBus;
    }
}

KestrelboxProcessor::~KestrelboxProcessor() = default;

const juce::String KestrelboxProcessor::getName() const
{
    return "Kestrelbox";
}

void KestrelboxProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    lastPreparedRate = sampleRate;
    lastPreparedBlockSize = maximumExpectedSamplesPerBlock;
    hasBeenPrepared = true;

    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        pads[(size_t) i].prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void KestrelboxProcessor::releaseResources()
{
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        pads[(size_t) i].stop();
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
    n = juce::jlimit (0, maxPads, n);
    const int previous = numPads.load();

    // A pad coming into use is prepared before the audio thread can see it. A pad already
    // prepared at the current settings is left alone: it may have been in use a moment ago,
    // and the audio thread could still be rendering it.
    if (hasBeenPrepared)
        for (int i = previous; i < n; ++i)
        {
            auto& pad = pads[(size_t) i];
            if (pad.getPreparedRate() != lastPreparedRate || pad.getPreparedBlockSize() != lastPreparedBlockSize)
                pad.prepare (lastPreparedRate, lastPreparedBlockSize);
        }

    numPads.store (n);
}

void KestrelboxProcessor::collectGarbage()
{
    for (auto& pad : pads)
        pad.collectGarbage();
}

void KestrelboxProcessor::loadSampleIntoPad (int padIndex, const juce::File& file)
{
    if (padIndex < 0 || padIndex >= numPads.load())
        return;

    auto& pad = pads[(size_t) padIndex];
    if (file.isDirectory())
        pad.loadLayerFolder (file, formatManager);
    else
        pad.loadSample (file, formatManager);
}
