#include "engine/SettingValue.h"

SettingValue::SettingValue() noexcept
    : SettingValue (Settings::pad (0), Settings::pad (0).defaultValue)
{
}

SettingValue::SettingValue (const Settings::Spec& s, float defaultPlainValue) noexcept
    : spec (&s),
      defaultPlain (Settings::clamp (s, defaultPlainValue)),
      value (defaultPlain)
{
}

void SettingValue::reset (const Settings::Spec& s, float defaultPlainValue) noexcept
{
    spec = &s;
    defaultPlain = Settings::clamp (s, defaultPlainValue);
    value.store (defaultPlain, std::memory_order_relaxed);
}

void SettingValue::set (float plainValue)
{
    // The plain value is stored as asked (a normalised round trip through a skewed range could
    // move it by a rounding error); the listener is told the stored value.
    store (plainValue);
    if (listener != nullptr)
        listener->settingValueChanged (*this, listenerSlot, get());
}

void SettingValue::beginGesture()
{
    if (listener != nullptr)
        listener->settingGestureBegan (*this, listenerSlot);
}

void SettingValue::endGesture()
{
    if (listener != nullptr)
        listener->settingGestureEnded (*this, listenerSlot);
}

void SettingValue::setListener (Listener* newListener, int slot) noexcept
{
    listener = newListener;
    listenerSlot = slot;
}
