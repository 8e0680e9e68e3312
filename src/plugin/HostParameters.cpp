#include "plugin/HostParameters.h"

HostParameters::HostParameters (juce::AudioProcessor& processor, DrumEngine& engine)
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
        processor.addParameterGroup (std::move (group));
    };

    publishGlobals (std::make_unique<Group> ("master", "Master", " | "), 0, Settings::numMasterSettings);

    for (int i = 0; i < DrumEngine::maxPads; ++i)
    {
        const auto number = juce::String (i + 1);
        auto group = std::make_unique<Group> ("pad" + number, "Pad " + number, " | ");
        for (int s = 0; s < Settings::numPadSettings; ++s)
        {
            const auto& spec = Settings::pad (s);
            publish (*group, engine.pad (i).setting (s), "pad" + number + "_" + spec.id, "Pad " + number + " " + spec.name);
        }
        processor.addParameterGroup (std::move (group));
    }

    for (int c = 0; c < Settings::numMicChannels; ++c)
    {
        const auto number = juce::String (c + 1);
        publishGlobals (std::make_unique<Group> ("mic" + number, "Mic " + number, " | "),
                        Settings::micSetting (c, 0), Settings::numMicSettings);
    }
    publishGlobals (std::make_unique<Group> ("kitControls", "Kit controls", " | "),
                    Settings::firstKitControl, Settings::numKitControls);
    publishGlobals (std::make_unique<Group> ("mixer", "Mixer", " | "), Settings::firstMicBus,
                    Settings::kitBleed + 1 - Settings::firstMicBus);
}

HostParameters::~HostParameters()
{
    for (auto* parameter : published)
        parameter->getSettingValue().setListener (nullptr);
}

SettingParameter* HostParameters::parameterFor (const SettingValue& setting) const noexcept
{
    // Each published value carries its parameter's index as its listener slot.
    const int slot = setting.slotFor (this);
    return slot >= 0 && slot < (int) published.size() ? published[(size_t) slot] : nullptr;
}

void HostParameters::settingValueChanged (SettingValue&, int slot, float plainValue)
{
    // The value is stored already, exactly as set: the host hears of it without setValue's
    // round trip through the normalised range, which could move it by a rounding error.
    auto* parameter = published[(size_t) slot];
    parameter->sendValueChangedMessageToListeners (Settings::toNormalised (parameter->getSpec(), plainValue));
}

void HostParameters::settingGestureBegan (SettingValue&, int slot)
{
    published[(size_t) slot]->beginChangeGesture();
}

void HostParameters::settingGestureEnded (SettingValue&, int slot)
{
    published[(size_t) slot]->endChangeGesture();
}
