#include "engine/DrumEngine.h"
#include "dsp/ReverbTail.h"
#include "dsp/SincInterpolator.h"

DrumEngine::DrumEngine()
    : pads (numberedPads (std::make_index_sequence<maxPads>()))
{
    // The interpolation tables are built here, on the message thread, never on the audio thread.
    SincInterpolator::shared();

    for (int s = 0; s < Settings::numGlobalSettings; ++s)
        globals[(size_t) s].reset (Settings::global (s), Settings::global (s).defaultValue);

    for (int i = 0; i < maxPads; ++i)
    {
        auto& p = pads[(size_t) i];
        p.setEpoch (&audioEpoch);
    }
}

void DrumEngine::prepare (double sampleRate, int maximumBlockSize)
{
    preparedRate = sampleRate;
    preparedBlockSize = juce::jmax (1, maximumBlockSize);
    prepared = true;

    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        pads[(size_t) i].prepare (sampleRate, preparedBlockSize);
    micSum.setSize (2 * Settings::numMicChannels, preparedBlockSize, false, true);
    micSumChannels = 0;

    windowNotes.clear();   // presses made while stopped would all sound at once
    master.prepare (sampleRate, preparedBlockSize);
}

void DrumEngine::release()
{
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        pads[(size_t) i].stop();
}

void DrumEngine::setNumPads (int n)
{
    n = juce::jlimit (0, maxPads, n);
    const int previous = numPads.load();

    // A pad coming into use is prepared before the audio thread can see it. A pad already
    // prepared at the current settings is left alone: it may have been in use a moment ago,
    // and the audio thread could still be rendering it.
    if (prepared)
        for (int i = previous; i < n; ++i)
        {
            auto& p = pads[(size_t) i];
            if (p.getPreparedRate() != preparedRate || p.getPreparedBlockSize() != preparedBlockSize)
                p.prepare (preparedRate, preparedBlockSize);
        }

    numPads.store (n);
}

void DrumEngine::setChoiceSeed (std::uint64_t seed, const juce::String& path)
{
    choiceSeed = seed;
    choicePath = path;
    choicePathGiven = true;
    for (auto& p : pads)
        p.setChoiceSeed (choiceSeed, choicePath);
}

void DrumEngine::install (const BankDescription& bank, const std::vector<std::shared_ptr<const LayerSet>>& sets)
{
    if (! choicePathGiven)
        choicePath = bank.kitFile.getFullPathName();
    for (auto& p : pads)
        p.setChoiceSeed (choiceSeed, choicePath);
    setNumPads (bank.numPads);
    for (int i = 0; i < maxPads; ++i)
    {
        auto& p = pads[(size_t) i];
        const PadDescription* d = nullptr;
        size_t slot = 0;
        for (size_t k = 0; k < bank.pads.size(); ++k)
            if (bank.pads[k].index == i)
            {
                d = &bank.pads[k];
                slot = k;
            }

        // Pads not in use keep their settings unless the description has them (the state
        // carries every pad, so automation of a pad not in use survives a session reopen).
        if (i >= getNumPads() && d == nullptr)
            continue;

        const auto fallback = PadDescription::defaults (i);
        const auto& description = d != nullptr ? *d : fallback;
        for (int s = 0; s < Settings::numPadSettings; ++s)
            p.set (s, description.settings[(size_t) s]);

        auto set = d != nullptr && slot < sets.size() && sets[slot] != nullptr ? sets[slot] : std::shared_ptr<const LayerSet> (LayerSet::makeEmpty());
        if (set != p.getLayerSet())
            p.installLayers (std::move (set));
    }

    // The kit's microphone channels: which are pairs, whatever the strips; a kit (not a
    // restored state) sets every strip from what it says, channels past its own to defaults.
    for (int c = 0; c < Settings::numMicChannels; ++c)
        micStereo[(size_t) c].store ((size_t) c < bank.micChannels.size() && bank.micChannels[(size_t) c].numChannels == 2,
                                     std::memory_order_relaxed);

    if (bank.hasGlobals)
    {
        for (int g = 0; g < Settings::numGlobalSettings; ++g)
            global (g).set (bank.globals[(size_t) g]);
        return;
    }
    for (int c = 0; c < Settings::numMicChannels; ++c)
    {
        const bool described = (size_t) c < bank.micChannels.size();
        const MicChannelDescription strip = described ? bank.micChannels[(size_t) c] : MicChannelDescription();
        // A strip the kit does not describe goes back to the table's defaults.
        const auto put = [this, described] (int setting, float value)
        {
            global (setting).set (described ? value : Settings::global (setting).defaultValue);
        };
        put (Settings::micSetting (c, Settings::micLevel), strip.level);
        put (Settings::micSetting (c, Settings::micPan), strip.pan);
        put (Settings::micSetting (c, Settings::micMute), strip.mute ? 1.0f : 0.0f);
        put (Settings::micSetting (c, Settings::micSolo), strip.solo ? 1.0f : 0.0f);
        put (Settings::micSetting (c, Settings::micPolarity), strip.polarity ? 1.0f : 0.0f);
        put (Settings::micSetting (c, Settings::micBleed), strip.bleed);
        put (Settings::micBus (c), (float) strip.bus);
    }
    global (Settings::kitBleed).set (bank.micChannels.empty() ? Settings::global (Settings::kitBleed).defaultValue : bank.kitBleed);
}

double DrumEngine::tailSeconds() const noexcept
{
    // The longest a hit can ring after its note: a pad's release, plus its reverb's ring where
    // one is switched on. Hosts cut exports and freezes after this, so it errs long rather
    // than short.
    double longest = 0.0;
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
    {
        const auto& p = pads[(size_t) i];
        double tail = p.get (Settings::release);
        if (p.get (Settings::reverbEnabled) >= 0.5f)
            tail += ReverbTail::seconds (p.get (Settings::reverbSize));
        longest = juce::jmax (longest, tail);
    }
    return juce::jmin (longest, maxTailSeconds);
}

int DrumEngine::getNumSoundingVoices() const noexcept
{
    int count = 0;
    const int n = numPads.load();
    for (int i = 0; i < n; ++i)
        count += pads[(size_t) i].getNumActiveVoices();
    return count;
}

void DrumEngine::playFromWindow (int note, float velocity)
{
    windowNotes.push ({ PadCommandQueue::Command::Type::trigger, juce::jlimit (1.0f / 127.0f, 1.0f, velocity), juce::jlimit (0, 127, note) });
}

void DrumEngine::releaseFromWindow (int note)
{
    windowNotes.push ({ PadCommandQueue::Command::Type::noteOff, 0.0f, juce::jlimit (0, 127, note) });
}

void DrumEngine::collectGarbage()
{
    for (auto& p : pads)
        p.collectGarbage();
}
