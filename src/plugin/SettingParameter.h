#pragma once

#include "engine/SettingValue.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The host's view of one engine setting: a juce::RangedAudioParameter over a SettingValue,
    with the setting's identifier, name, range, steps, default and text from its row of the
    settings table. It holds no value of its own: what the host automates is the atomic the
    engine reads, so there is no copy step between them.

    The processor makes one for each automatable setting and listens to the values (see
    SettingValue::Listener) to pass the window's changes and gestures on to the host.

    Threads: setValue (normalised) on any thread (hosts call it from their automation threads;
    it stores and tells nobody); getValue and the texts on any thread. */
class SettingParameter : public juce::RangedAudioParameter
{
public:
    SettingParameter (const juce::String& parameterId, const juce::String& displayName, SettingValue& value);

    /** any: the engine's value this parameter publishes. */
    SettingValue& getSettingValue() const noexcept { return value; }
    const Settings::Spec& getSpec() const noexcept { return spec; }

    // ---- juce::RangedAudioParameter ------------------------------------------------------------
    float getValue() const override;
    void setValue (float newNormalisedValue) override;
    float getDefaultValue() const override;
    juce::String getText (float normalisedValue, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override { return spec.automatable; }
    juce::String getLabel() const override { return {}; }    // the text carries its unit
    juce::StringArray getAllValueStrings() const override;

private:
    SettingValue& value;
    const Settings::Spec& spec;
    const juce::NormalisableRange<float> range;

    JUCE_DECLARE_NON_COPYABLE (SettingParameter)
};
