#include "plugin/KestrelboxProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Hosts key saved automation and saved sessions by a parameter's index (some by its identifier,
// some by both), so every parameter the processor publishes keeps its place, identifier, name,
// steps, default and texts for good. fixtures/host-parameters.tsv lists them in order, one line
// each; the first 1,924 were written by the build before the settings became plain values, so
// this proves those are exactly what hosts saw then. A new parameter is appended to the file and
// to the processor's last group, never inserted.
//
// To print the lines of a build (e.g. to append new parameters), run this test with
// KESTRELBOX_WRITE_HOST_PARAMETERS=<file>.

namespace
{
    juce::String describe (juce::AudioProcessorParameter& parameter)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (&parameter);
        const auto normalised = [] (float v) { return juce::String (v, 6); };
        juce::StringArray fields;
        fields.add (withId != nullptr ? withId->getParameterID() : juce::String ("?"));
        fields.add (parameter.getName (100));
        fields.add (juce::String (parameter.getNumSteps()));
        fields.add (parameter.isBoolean() ? "boolean" : parameter.isDiscrete() ? "discrete" : "continuous");
        fields.add (parameter.isAutomatable() ? "automatable" : "fixed");
        fields.add (normalised (parameter.getDefaultValue()));
        for (const float at : { 0.0f, 0.25f, 0.5f, 1.0f })
            fields.add (parameter.getText (at, 100));
        fields.add (parameter.getText (parameter.getDefaultValue(), 100));
        return fields.joinIntoString ("\t");
    }
}

TEST (HostParameters, EveryParameterKeepsItsIndexIdentifierAndMeaning)
{
    KestrelboxProcessor processor;
    juce::StringArray lines;
    for (auto* parameter : processor.getParameters())
        lines.add (describe (*parameter));

    if (const char* out = std::getenv ("KESTRELBOX_WRITE_HOST_PARAMETERS"))
        juce::File (out).replaceWithText (lines.joinIntoString ("\n") + "\n");

    const auto fixture = juce::File (KESTRELBOX_FIXTURES).getChildFile ("host-parameters.tsv");
    ASSERT_TRUE (fixture.existsAsFile()) << fixture.getFullPathName();
    juce::StringArray expected;
    expected.addLines (fixture.loadFileAsString());
    expected.removeEmptyStrings (false);

    EXPECT_EQ (lines.size(), expected.size());
    int differences = 0;
    for (int i = 0; i < juce::jmin (lines.size(), expected.size()) && differences < 10; ++i)
        if (lines[i] != expected[i])
        {
            ++differences;
            ADD_FAILURE() << "parameter " << i << " is\n    " << lines[i] << "\nbut hosts know it as\n    " << expected[i];
        }
}
