/*
 * Converts one setting between the plain units held in an atomic and the host's normalised view,
 * with its table row supplying the clamping, range and text. The host reads through getValue and
 * writes through setValue. A plain value given to set is stored before the listeners are told, so
 * a listener that calls get sees it. The atomic is accessed with relaxed order, as it carries one
 * number and publishes no other memory.
 */
#include "plugin/SettingParameter.h"

SettingParameter::SettingParameter (const juce::String& parameterId, const juce::String& displayName,
                                    const Settings::Spec& s, float defaultPlainValue)
    : juce::RangedAudioParameter (juce::ParameterID { parameterId, 1 }, displayName,
                                  juce::AudioProcessorParameterWithIDAttributes().withLabel (s.unit)),
      spec (s),
      defaultPlain (Settings::clamp (s, defaultPlainValue)),
      range (Settings::range (s)),
      value (defaultPlain)
{
}

void SettingParameter::set (float plainValue)
{
    // The plain value is stored as asked (a normalised round trip through a skewed range could
    // move it by a rounding error); the host and the attachments hear of it as usual.
    const auto clamped = Settings::clamp (spec, plainValue);
    store (clamped);
    sendValueChangedMessageToListeners (Settings::toNormalised (spec, clamped));
}

float SettingParameter::getValue() const
{
    return Settings::toNormalised (spec, get());
}

void SettingParameter::setValue (float newNormalisedValue)
{
    // Tells no listener: JUCE's setValueNotifyingHost calls this and then sends the message
    // itself.
    value.store (Settings::fromNormalised (spec, newNormalisedValue), std::memory_order_relaxed);
}

float SettingParameter::getDefaultValue() const
{
    return Settings::toNormalised (spec, defaultPlain);
}

juce::String SettingParameter::getText (float normalisedValue, int maximumLength) const
{
    auto text = Settings::toText (spec, Settings::fromNormalised (spec, normalisedValue));
    // A length of zero or less means no limit.
    return maximumLength > 0 ? text.substring (0, maximumLength) : text;
}

float SettingParameter::getValueForText (const juce::String& text) const
{
    return Settings::toNormalised (spec, Settings::fromText (spec, text, get()));
}

int SettingParameter::getNumSteps() const
{
    if (spec.kind == Settings::Kind::real)
        return juce::AudioProcessor::getDefaultNumParameterSteps();
    return juce::roundToInt ((spec.maximum - spec.minimum) / juce::jmax (spec.interval, 1.0f)) + 1;
}

bool SettingParameter::isDiscrete() const
{
    return spec.kind != Settings::Kind::real;
}

bool SettingParameter::isBoolean() const
{
    return spec.kind == Settings::Kind::toggle;
}

juce::StringArray SettingParameter::getAllValueStrings() const
{
    if (! isDiscrete())
        return {};
    juce::StringArray values;
    // The half interval of slack keeps the last value when repeated float additions drift just
    // past the maximum. With 0 to 3 in steps of 1 the limit is 3.5, giving 0, 1, 2 and 3: the four
    // steps getNumSteps counts.
    for (float v = spec.minimum; v <= spec.maximum + 0.5f * spec.interval; v += juce::jmax (spec.interval, 1.0f))
        values.add (Settings::toText (spec, v));
    return values;
}
