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

    publishSettings();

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
    for (auto* parameter : published)
        parameter->getSettingValue().setListener (nullptr);
}

void KestrelboxProcessor::publishSettings()
{
    // Hosts key saved automation by index (some by identifier, some by both), so the order is
    // fixed for good: the master group, one group per pad, then the microphone channels and the
    // kit's controls. Whatever is added later goes after all of these.
    using Group = juce::AudioProcessorParameterGroup;
    const auto publish = [this] (Group& group, SettingValue& value, const juce::String& id, const juce::String& name)
    {
        if (! value.getSpec().automatable)
            return;
        auto parameter = std::make_unique<SettingParameter> (id, name, value);
        value.setListener (this, (int) published.size());
        published.push_back (parameter.get());
        group.addChild (std::move (parameter));
    };
    const auto publishGlobals = [&] (std::unique_ptr<Group> group, int first, int count)
    {
        for (int g = first; g < first + count; ++g)
            publish (*group, engine.global (g), Settings::global (g).id, Settings::global (g).name);
        addParameterGroup (std::move (group));
    };

    publishGlobals (std::make_unique<Group> ("master", "Master", " | "), 0, Settings::numMasterSettings);

    for (int i = 0; i < maxPads; ++i)
    {
        const auto number = juce::String (i + 1);
        auto group = std::make_unique<Group> ("pad" + number, "Pad " + number, " | ");
        for (int s = 0; s < Settings::numPadSettings; ++s)
        {
            const auto& spec = Settings::pad (s);
            publish (*group, engine.pad (i).setting (s), "pad" + number + "_" + spec.id, "Pad " + number + " " + spec.name);
        }
        addParameterGroup (std::move (group));
    }

    for (int c = 0; c < Settings::numMicChannels; ++c)
    {
        const auto number = juce::String (c + 1);
        publishGlobals (std::make_unique<Group> ("mic" + number, "Mic " + number, " | "),
                        Settings::micSetting (c, 0), Settings::numMicSettings);
    }
    publishGlobals (std::make_unique<Group> ("kitControls", "Kit controls", " | "),
                    Settings::firstKitControl, Settings::numKitControls);
}

SettingParameter* KestrelboxProcessor::parameterFor (const SettingValue& setting) const noexcept
{
    for (auto* parameter : published)
        if (&parameter->getSettingValue() == &setting)
            return parameter;
    return nullptr;
}

void KestrelboxProcessor::settingValueChanged (SettingValue&, int slot, float plainValue)
{
    // The value is stored already, exactly as set: the host hears of it without setValue's
    // round trip through the normalised range, which could move it by a rounding error.
    auto* parameter = published[(size_t) slot];
    parameter->sendValueChangedMessageToListeners (Settings::toNormalised (parameter->getSpec(), plainValue));
}

void KestrelboxProcessor::settingGestureBegan (SettingValue&, int slot)
{
    published[(size_t) slot]->beginChangeGesture();
}

void KestrelboxProcessor::settingGestureEnded (SettingValue&, int slot)
{
    published[(size_t) slot]->endChangeGesture();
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
