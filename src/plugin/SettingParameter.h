#pragma once

#include "model/SettingsTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

/** One setting's storage: the value the audio thread reads, the host parameter that exposes it,
    and its range, default and text, all from its row of the settings table.

    The value is kept in plain units in one atomic; the host's normalised view converts on the
    way in and out, so there is no copy step between what the host automates and what the voice
    reads. Settings that are not automatable use the same class but are not handed to the
    processor, so hosts never see them.

    Threads: get() on any thread (the audio thread reads it once per block or per slice);
    setValue (normalised) on any thread (hosts call it from their automation threads); set() and
    the gesture functions on the message thread. */
class SettingParameter : public juce::RangedAudioParameter
{
public:
    SettingParameter (const juce::String& parameterId, const juce::String& displayName,
                      const Settings::Spec& spec, float defaultPlainValue);

    /** any: the value in plain units. */
    float get() const noexcept { return value.load (std::memory_order_relaxed); }
    bool isOn() const noexcept { return get() >= 0.5f; }
    int getInt() const noexcept { return juce::roundToInt (get()); }

    /** message: a new plain value, clamped to the range; hosts are told when the setting is one
        of theirs. Not an undo step (see EditHistory). */
    void set (float plainValue);

    /** any: stores a plain value, clamped, without telling anyone (state restore before the
        host sees the processor, tests). */
    void store (float plainValue) noexcept { value.store (Settings::clamp (spec, plainValue), std::memory_order_relaxed); }

    /** any: the plain default this pad's setting returns to. */
    float getDefaultPlain() const noexcept { return defaultPlain; }

    const Settings::Spec& getSpec() const noexcept { return spec; }

    /** True once the processor owns it as a host parameter. */
    bool isPublished() const noexcept { return getParameterIndex() >= 0; }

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
    const Settings::Spec& spec;
    const float defaultPlain;
    const juce::NormalisableRange<float> range;
    std::atomic<float> value;

    JUCE_DECLARE_NON_COPYABLE (SettingParameter)
};
