#include "KestrelboxProcessor.h"
#include "ReverbTail.h"
#include "BankLoader.h"
#include "SincInterpolator.h"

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
      pads (numberedPads (std::make_index_sequence<maxPads>())),
      loader (std::make_unique<BankLoader> (*this))
{
    formatManager.registerBasicFormats();
    mergedMidi.ensureSize ((size_t) deviceMidiBytes);

    // The interpolation tables are built here, on the message thread, never on the audio thread.
    SincInterpolator::shared();

    // The master group first, then one group per pad: hosts list parameters in this order.
    auto masterGroup = std::make_unique<juce::AudioProcessorParameterGroup> ("master", "Master", " | ");
    for (int s = 0; s < Settings::numGlobalSettings; ++s)
    {
        const auto& spec = Settings::global (s);
        auto parameter = std::make_unique<SettingParameter> (spec.id, spec.name, spec, spec.defaultValue);
        globals[(size_t) s] = parameter.get();
        if (spec.automatable)
            masterGroup->addChild (std::move (parameter));
        else
            ownedGlobals.push_back (std::move (parameter));
    }
    addParameterGroup (std::move (masterGroup));

    for (int i = 0; i < maxPads; ++i)
    {
        auto& pad = pads[(size_t) i];
        pad.setEpoch (&audioEpoch);
        const auto defaults = PadDescription::defaults (i);
        pad.name = defaults.name;
        pad.colour = defaults.colour;
        addParameterGroup (pad.releaseParameterGroup());
    }

    // Only where a message loop runs (a host, the standalone): the renderer makes processors
    // on its worker threads and has no host to tell.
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
    lastPreparedRate = sampleRate;
    lastPreparedBlockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    hasBeenPrepared = true;

    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        pads[(size_t) i].prepare (sampleRate, lastPreparedBlockSize);

    windowNotes.clear();   // presses made while stopped would all sound at once
    master.prepare (sampleRate, lastPreparedBlockSize);
    setLatencySamples (master.getLatencySamples());
    loadMeasurer.reset (sampleRate, lastPreparedBlockSize);

    // Here, at once, not posted to the message thread: a plug-in may be destroyed from any
    // thread, and a call still on its way would outlive it. The standalone offers it itself
    // (see offerDemoKit), and a processor made by a test or the renderer keeps its bank.
    if (wrapperType != wrapperType_Undefined && wrapperType != wrapperType_Standalone)
        offerDemoKit();
}

void KestrelboxProcessor::releaseResources()
{
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        pads[(size_t) i].stop();
}

double KestrelboxProcessor::getTailLengthSeconds() const
{
    // The longest a hit can ring after its note: a pad's release, plus its reverb's ring where
    // one is switched on. Hosts cut exports and freezes after this, so it errs long rather
    // than short.
    double longest = 0.0;
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
    {
        const auto& pad = pads[(size_t) i];
        double tail = pad.get (Settings::release);
        if (pad.get (Settings::reverbEnabled) >= 0.5f)
            tail += ReverbTail::seconds (pad.get (Settings::reverbSize));
        longest = juce::jmax (longest, tail);
    }
    return juce::jmin (longest, maxTailSeconds);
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

int KestrelboxProcessor::getNumSoundingVoices() const noexcept
{
    int count = 0;
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        count += pads[(size_t) i].getNumActiveVoices();
    return count;
}

void KestrelboxProcessor::playFromWindow (int note, float velocity)
{
    windowNotes.push ({ PadCommandQueue::Command::Type::trigger, juce::jlimit (1.0f / 127.0f, 1.0f, velocity), juce::jlimit (0, 127, note) });
}

void KestrelboxProcessor::releaseFromWindow (int note)
{
    windowNotes.push ({ PadCommandQueue::Command::Type::noteOff, 0.0f, juce::jlimit (0, 127, note) });
}
