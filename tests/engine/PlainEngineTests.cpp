// The engine as the offline renderer uses it: made, fed and rendered with no host parameter in
// the program. Nothing here may include JUCE's plug-in framework; if an engine header pulls it in
// again, this file stops compiling.
#include "engine/DrumEngine.h"
#include "engine/SettingValue.h"
#include "support/PadFixtures.h"

#ifdef JUCE_AUDIO_PROCESSORS_H_INCLUDED
 #error "an engine header includes juce_audio_processors: the engine must build without the plug-in framework"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

static_assert (std::is_same_v<decltype (std::declval<DrumEngine&>().pad (0).setting (0)), SettingValue&>,
               "a pad's settings are plain values");
static_assert (std::is_same_v<decltype (std::declval<DrumEngine&>().global (0)), SettingValue&>,
               "the instrument-wide settings are plain values");
static_assert (! std::is_polymorphic_v<SettingValue>, "a value is plain storage, not a host object");

namespace
{
    struct Heard : SettingValue::Listener
    {
        void settingValueChanged (SettingValue& v, int slot, float plain) override { calls.add ("changed " + juce::String (slot) + " " + juce::String (plain, 3)); last = &v; }
        void settingGestureBegan (SettingValue& v, int slot) override { calls.add ("began " + juce::String (slot)); last = &v; }
        void settingGestureEnded (SettingValue& v, int slot) override { calls.add ("ended " + juce::String (slot)); last = &v; }
        juce::StringArray calls;
        SettingValue* last = nullptr;
    };

    juce::AudioBuffer<float> click (int length)
    {
        juce::AudioBuffer<float> b (1, length);
        for (int i = 0; i < length; ++i)
            b.setSample (0, i, 0.5f * std::sin (0.05f * (float) i));
        return b;
    }
}

TEST (PlainEngine, IsMadeAndPlaysAHitWithoutAnyHostParameter)
{
    DrumEngine engine;
    auto& kick = engine.pad (0);
    PadFixtures::give (kick, click (4800), 48000.0);
    engine.prepare (48000.0, 256);

    const int note = kick.setting (Settings::midiNote).getInt();
    EngineEvent hit;
    const std::uint8_t noteOn[] = { 0x90, (std::uint8_t) note, 100 };
    ASSERT_TRUE (EngineEvent::ofMessage (noteOn, 3, 64, hit));

    juce::AudioBuffer<float> buses (2, 256);
    engine.renderBlock ({ &hit, 1 }, buses);
    EXPECT_EQ (buses.getMagnitude (0, 0, 64), 0.0f);       // silence up to the hit's frame
    EXPECT_GT (buses.getMagnitude (0, 64, 192), 0.01f);    // the sound from it on
    EXPECT_GT (buses.getMagnitude (1, 64, 192), 0.01f);

    // A setting stored in the engine is what the next hit plays: a muted pad is silent.
    kick.setting (Settings::mute).set (1.0f);
    for (int block = 0; block < 40; ++block)
        engine.renderBlock ({ nullptr, 0 }, buses);
    engine.renderBlock ({ &hit, 1 }, buses);
    EXPECT_EQ (buses.getMagnitude (0, 0, 256), 0.0f);
}

TEST (PlainEngine, AValueClampsStoresAndTellsOnlyItsListener)
{
    const auto& cutoff = Settings::pad (Settings::filterCutoff);
    SettingValue value (cutoff, 5000.0f);
    EXPECT_EQ (value.get(), 5000.0f);
    EXPECT_EQ (value.getDefaultPlain(), 5000.0f);
    EXPECT_EQ (&value.getSpec(), &cutoff);

    // Every way in clamps as the table does; with no listener a set only stores.
    struct Case { float in, stored; };
    for (const auto& c : { Case { 1.0e9f, cutoff.maximum }, Case { -5.0f, cutoff.minimum }, Case { 800.0f, 800.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), cutoff.defaultValue },
                           Case { std::numeric_limits<float>::infinity(), cutoff.defaultValue } })
    {
        value.set (c.in);
        EXPECT_EQ (value.get(), c.stored) << c.in;
        value.store (800.0f);
        value.store (c.in);
        EXPECT_EQ (value.get(), c.stored) << c.in;
    }
    value.beginGesture();   // nobody to tell: nothing happens
    value.endGesture();

    // With a listener: set and the gestures reach it with its slot, in order; store does not.
    Heard heard;
    value.setListener (&heard, 7);
    EXPECT_TRUE (value.hasListener());
    value.beginGesture();
    value.set (1.0e9f);
    value.store (300.0f);
    value.endGesture();
    EXPECT_EQ (heard.calls.joinIntoString ("|"), "began 7|changed 7 20000.000|ended 7");
    EXPECT_EQ (heard.last, &value);
    EXPECT_EQ (value.get(), 300.0f);

    // A reset takes a new row and default and keeps the listener.
    const auto& toggle = Settings::pad (Settings::reverse);
    value.reset (toggle, 0.7f);
    EXPECT_EQ (value.get(), 1.0f);
    EXPECT_TRUE (value.isOn());
    EXPECT_EQ (value.getInt(), 1);
    value.setListener (nullptr);
    value.set (0.0f);
    EXPECT_EQ (heard.calls.size(), 3);
}

TEST (PlainEngine, EveryInstrumentWideRowHasItsOwnIdentifierAndADefaultThatChangesNothing)
{
    DrumEngine engine;
    juce::StringArray ids;
    for (int g = 0; g < Settings::numGlobalSettings; ++g)
    {
        const auto& spec = Settings::global (g);
        ids.add (spec.id);
        EXPECT_EQ (engine.global (g).get(), spec.defaultValue) << spec.id;
        EXPECT_EQ (&engine.global (g).getSpec(), &spec) << spec.id;
    }
    ids.removeDuplicates (false);
    EXPECT_EQ (ids.size(), Settings::numGlobalSettings);

    struct Case { int setting; const char* id; const char* name; float defaultValue; const char* text; };
    for (const auto& c : { Case { Settings::micSetting (0, Settings::micLevel), "mic1_level", "Mic 1 Level", 0.0f, "0.0 dB" },
                           Case { Settings::micSetting (2, Settings::micPan), "mic3_pan", "Mic 3 Pan", 0.0f, "C" },
                           Case { Settings::micSetting (31, Settings::micMute), "mic32_mute", "Mic 32 Mute", 0.0f, "Off" },
                           Case { Settings::micSetting (4, Settings::micSolo), "mic5_solo", "Mic 5 Solo", 0.0f, "Off" },
                           Case { Settings::micSetting (9, Settings::micPolarity), "mic10_polarity", "Mic 10 Polarity", 0.0f, "Off" },
                           Case { Settings::micSetting (31, Settings::micBleed), "mic32_bleed", "Mic 32 Bleed", 1.0f, "100 %" },
                           Case { Settings::kitControl (11), "kitControl12", "Kit control 12", 0.0f, "0" },
                           Case { Settings::kitControl (63), "kitControl64", "Kit control 64", 0.0f, "0" } })
    {
        const auto& spec = Settings::global (c.setting);
        EXPECT_STREQ (spec.id, c.id);
        EXPECT_STREQ (spec.name, c.name);
        EXPECT_EQ (spec.defaultValue, c.defaultValue) << c.id;
        EXPECT_TRUE (spec.automatable) << c.id;
        EXPECT_EQ (Settings::toText (spec, spec.defaultValue), c.text) << c.id;
    }

    // A channel's level reads as a fader does: silence at the bottom, up to +12 dB.
    const auto& level = Settings::global (Settings::micSetting (0, Settings::micLevel));
    EXPECT_EQ (Settings::toText (level, level.minimum), "-inf dB");
    EXPECT_EQ (Settings::toText (level, -6.0f), "-6.0 dB");
    EXPECT_EQ (Settings::fromText (level, "-inf", 0.0f), level.minimum);
    EXPECT_EQ (Settings::fromText (level, "+20 dB", 0.0f), 12.0f);
    EXPECT_EQ (Settings::unitOf (level), Settings::Unit::decibels);
}
