#include "model/SettingsTable.h"
#include "model/TextNumber.h"

#include <gtest/gtest.h>

#include <cmath>

// Ordinary numbers read exactly as JUCE reads them; absurd ones (an exponent that overflowed
// JUCE's int, digits beyond a double) read without undefined behaviour, which the sanitizer
// build would stop on.
TEST (TextNumber, ReadsWhatJuceReadsAndSurvivesWhatItCannot)
{
    for (const char* ordinary : { "0", "1.5", "-2", "+3.25", "  7", "1.5dB", "-6 dB", "2e3", "2E-3", ".5", "5.",
                                  "-0.0", "abc", "", "-", "+", "1e", "1e+", "0x10", "12,5", "  -4.5e1xyz", "e5", ".e5" })
    {
        SCOPED_TRACE (ordinary);
        EXPECT_DOUBLE_EQ (TextNumber::real (ordinary), juce::String (ordinary).getDoubleValue());
    }

    const auto infinity = std::numeric_limits<double>::infinity();
    const std::string zeros (400, '0');
    const struct { std::string text; double expected; } absurd[] = {
        { "1e888888888", infinity },
        { "-1e888888888", -infinity },
        { "1e-888888888", 0.0 },
        { "0e888888888", 0.0 },
        { "e888888888", 0.0 },
        { "1" + zeros, infinity },
        { "0." + zeros + "1", 0.0 },
        { "." + zeros + "1", 0.0 },
        { "inf", infinity },
        { "-infinity", -infinity },
    };
    for (const auto& c : absurd)
    {
        SCOPED_TRACE (c.text.substr (0, 24));
        EXPECT_EQ (TextNumber::real (c.text), c.expected);
    }
    EXPECT_TRUE (std::isnan (TextNumber::real ("nan")));

    // Beyond a double's range, either way, is said; a number within it is not.
    for (const auto& [text, beyond] : { std::pair { "1e888888888", true }, { "1e-888888888", true }, { "1e300", false }, { "abc", false } })
    {
        bool outOfRange = ! beyond;
        TextNumber::real (text, &outOfRange);
        EXPECT_EQ (outOfRange, beyond) << text;
    }
}

// A value typed into a knob goes through the same reader: an absurd one gives the setting's
// default (or its floor, for minus infinite decibels), never undefined behaviour.
TEST (TextNumber, AbsurdTypedValuesGiveADefinedSetting)
{
    const auto& volume = Settings::pad (Settings::volume);
    EXPECT_EQ (Settings::fromText (volume, "1e888888888 dB", 0.5f), volume.defaultValue);
    EXPECT_EQ (Settings::fromText (volume, "-1e888888888 dB", 0.5f), volume.minimum);
    const auto& pan = Settings::pad (Settings::pan);
    EXPECT_EQ (Settings::fromText (pan, "L1e888888888", 0.3f), pan.defaultValue);
    EXPECT_EQ (Settings::fromText (pan, "L40", 0.3f), -0.4f);
}
