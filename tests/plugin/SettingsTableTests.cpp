#include "plugin/KestrelboxProcessor.h"
#include "model/SettingsTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (SettingsTable, ValuesReadAsTextWithTheirUnits)
{
    struct Case { int setting; float value; const char* text; };
    for (const auto& c : { Case { Settings::volume, 0.5f, "-6.0 dB" }, Case { Settings::volume, 0.0f, "-inf dB" },
                           Case { Settings::volume, 2.0f, "6.0 dB" }, Case { Settings::pitch, 3.5f, "+3.5 st" },
                           Case { Settings::pitch, -12.0f, "-12.0 st" }, Case { Settings::filterCutoff, 1200.0f, "1.20 kHz" },
                           Case { Settings::filterCutoff, 850.0f, "850 Hz" }, Case { Settings::attack, 0.005f, "5.0 ms" },
                           Case { Settings::release, 1.2f, "1.20 s" }, Case { Settings::pan, -0.4f, "L40" },
                           Case { Settings::pan, 0.0f, "C" }, Case { Settings::compThreshold, -12.0f, "-12.0 dB" },
                           Case { Settings::compRatio, 4.0f, "4.0:1" }, Case { Settings::midiNote, 38.0f, "38 D1" },
                           Case { Settings::chokeGroup, -1.0f, "None" }, Case { Settings::outputBus, 3.0f, "HiHat" },
                           Case { Settings::compEnabled, 1.0f, "On" }, Case { Settings::distMix, 0.45f, "45 %" } })
        EXPECT_EQ (Settings::toText (Settings::pad (c.setting), c.value), c.text) << Settings::pad (c.setting).id;
}

TEST (SettingsTable, TypedTextReadsBackClamped)
{
    struct Case { int setting; const char* text; float value; };
    for (const auto& c : { Case { Settings::volume, "-6.02 dB", 0.5f }, Case { Settings::filterCutoff, "1.2 kHz", 1200.0f },
                           Case { Settings::filterCutoff, "99999", 20000.0f }, Case { Settings::attack, "5 ms", 0.005f },
                           Case { Settings::pan, "R25", 0.25f }, Case { Settings::pan, "L100", -1.0f }, Case { Settings::pitch, "+40", 24.0f },
                           Case { Settings::midiNote, "D1", 38.0f }, Case { Settings::midiNote, "38 D1", 38.0f },
                           Case { Settings::chokeGroup, "none", -1.0f }, Case { Settings::outputBus, "toms", 4.0f },
                           Case { Settings::reverbEnabled, "on", 1.0f }, Case { Settings::distMix, "50 %", 0.5f } })
        EXPECT_NEAR (Settings::fromText (Settings::pad (c.setting), c.text, 0.0f), c.value, 1.0e-3f) << c.text;

    // Text without a number keeps the current value.
    EXPECT_FLOAT_EQ (Settings::fromText (Settings::pad (Settings::pitch), "loud", 2.0f), 2.0f);
}

TEST (SettingsTable, EveryDoorClampsAndNormalisedValuesRoundTrip)
{
    for (int s = 0; s < Settings::numPadSettings; ++s)
    {
        const auto& spec = Settings::pad (s);
        SCOPED_TRACE (spec.id);
        EXPECT_EQ (Settings::clamp (spec, std::numeric_limits<float>::quiet_NaN()), spec.defaultValue);
        EXPECT_EQ (Settings::clamp (spec, 1.0e30f), spec.maximum);
        EXPECT_EQ (Settings::clamp (spec, -1.0e30f), spec.minimum);
        EXPECT_EQ (Settings::clamp (spec, spec.defaultValue), spec.defaultValue);
        EXPECT_NEAR (Settings::toNormalised (spec, spec.minimum), 0.0f, 1.0e-6f);
        EXPECT_NEAR (Settings::toNormalised (spec, spec.maximum), 1.0f, 1.0e-6f);
        for (float n : { 0.1f, 0.5f, 0.9f })
        {
            const float v = Settings::fromNormalised (spec, n);
            EXPECT_NEAR (Settings::fromNormalised (spec, Settings::toNormalised (spec, v)), v, 1.0e-3f * (spec.maximum - spec.minimum));
        }
        EXPECT_EQ (Settings::findPad (spec.id), s);
    }
    // A skewed knob shows its centre value at half travel.
    EXPECT_NEAR (Settings::fromNormalised (Settings::pad (Settings::filterCutoff), 0.5f), 1000.0f, 1.0f);
}

// Hosts key saved automation by a parameter's index (Ardour does for VST3), so the published order
// is frozen: the first parameters by name, and every identifier in order by its checksum and
// count. A new setting must be published after all of these, e.g. in a group of its own after
// the pads; a row added to the pad settings lands inside every pad's group and moves the index
// of each parameter after it, which this test reports.
TEST (SettingsTable, PublishedParameterOrderIsFrozen)
{
    KestrelboxProcessor processor;
    const auto& parameters = processor.getParameters();

    juce::StringArray ids;
    for (auto* parameter : parameters)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        ASSERT_NE (withId, nullptr) << "parameter " << parameter->getParameterIndex() << " has no identifier";
        ids.add (withId->getParameterID());
    }

    const char* const first[] = {
        "masterVolume", "masterPan", "masterTune", "limiterEnabled",
        "pad1_volume", "pad1_pan", "pad1_pitch", "pad1_oneShot", "pad1_attack", "pad1_decay",
        "pad1_sustain", "pad1_release", "pad1_filterCutoff", "pad1_filterReso", "pad1_compEnabled",
        "pad1_compThreshold", "pad1_compRatio", "pad1_eqEnabled", "pad1_eqLo", "pad1_eqMid", "pad1_eqHi",
        "pad1_distEnabled", "pad1_distDrive", "pad1_distMix", "pad1_reverbEnabled", "pad1_reverbSize",
        "pad1_reverbDecay", "pad1_mute", "pad1_solo", "pad1_velocitySensitivity", "pad1_velocityCurve",
        "pad1_sampleStart", "pad1_sampleEnd", "pad1_reverse", "pad2_volume"
    };
    ASSERT_GE (ids.size(), (int) std::size (first));
    for (int i = 0; i < (int) std::size (first); ++i)
        EXPECT_EQ (ids[i], first[i]) << "index " << i;

    // FNV-1a over the identifiers in order, each ended by a newline: the 1,924 of the first
    // release (master, then the pads), the 2,180 that the microphone channels and the kit's
    // controls made, then everything (the kit-wide bleed appended after them).
    const auto hashOf = [&ids] (int count)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (int i = 0; i < juce::jmin (count, ids.size()); ++i)
            for (const auto c : (ids[i] + "\n").toStdString())
            {
                hash ^= (unsigned char) c;
                hash *= 1099511628211ull;
            }
        return hash;
    };
    EXPECT_EQ (ids.size(), 2181);
    EXPECT_EQ (hashOf (1924), 12511448519093541395ull) << "the published order changed; new settings go after every existing parameter";
    EXPECT_EQ (hashOf (2180), 8814480190670171691ull) << "the published order changed; new settings go after every existing parameter";
    EXPECT_EQ (hashOf (ids.size()), 5534932350983212843ull) << "the published order changed; new settings go after every existing parameter";
}
