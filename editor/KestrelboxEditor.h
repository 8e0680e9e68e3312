#pragma once

#include "engine/KestrelboxProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The instrument's window. Message thread throughout. */
class KestrelboxEditor : public juce::AudioProcessorEditor
{
public:
    explicit KestrelboxEditor (KestrelboxProcessor& processor);
    ~KestrelboxEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    KestrelboxProcessor& kestrelbox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxEditor)
};
