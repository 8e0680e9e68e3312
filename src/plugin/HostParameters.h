#pragma once

#include "engine/DrumEngine.h"
#include "plugin/SettingParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The host's parameters over the engine's settings: one SettingParameter for each automatable
    setting, in groups and in the order hosts key saved automation by (the master group, one
    group per pad, the microphone channels, the kit's controls; whatever comes later goes after
    all of these). It listens to every value it publishes, so that changes and gestures made on
    the message thread (the window, undo, loads) reach the host as the host's own would.

    Threads: made and dropped while no block runs; the listener calls on the message thread. */
class HostParameters : private SettingValue::Listener
{
public:
    /** stopped: publishes the engine's settings as the processor's parameter groups. */
    HostParameters (juce::AudioProcessor& processor, DrumEngine& engine);
    ~HostParameters() override;

    /** message: the host parameter that publishes a setting, or null for a setting hosts do
        not see (not automatable, or not this engine's). */
    SettingParameter* parameterFor (const SettingValue& setting) const noexcept;

private:
    void settingValueChanged (SettingValue&, int slot, float plainValue) override;
    void settingGestureBegan (SettingValue&, int slot) override;
    void settingGestureEnded (SettingValue&, int slot) override;

    std::vector<SettingParameter*> published;   // by host index, which is each value's listener slot

    JUCE_DECLARE_NON_COPYABLE (HostParameters)
};
