#pragma once

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

/** Small fixtures the tests write for themselves: audio files in a scratch folder, MIDI
    buffers. (Blocks rendered through the processor: support/ProcessorBlock.h.) */
namespace TestAudio
{
    /** A scratch folder deleted when the object goes. */
    struct ScratchFolder
    {
        ScratchFolder();
        ~ScratchFolder();
        juce::File file (const juce::String& relativePath) const { return root.getChildFile (relativePath); }
        juce::File root;
    };

    /** Fills a buffer of the given shape from f(channel, frame). */
    juce::AudioBuffer<float> makeBuffer (int channels, int frames, const std::function<float (int, int)>& f);

    /** A constant-valued buffer (DC), handy because interpolation and gains act on it exactly. */
    juce::AudioBuffer<float> constant (int channels, int frames, float value);

    /** A ramp 0, 1, 2, ... (frame index) so read positions can be read back from the output. */
    juce::AudioBuffer<float> ramp (int channels, int frames);

    juce::AudioBuffer<float> sine (int channels, int frames, double rate, double hz, float amplitude);

    /** Writes a buffer in the format the extension names (.wav, .aiff, .flac, .ogg). */
    bool write (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits = 24);

    juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate = 44100.0, int bits = 32);

    /** A MIDI buffer with one note-on (velocity 1..127, 0 is a note-off) per entry, at sample 0. */
    juce::MidiBuffer notes (std::initializer_list<std::pair<int, int>> noteAndVelocity);


    /** The largest absolute sample of a channel. */
    float peak (const juce::AudioBuffer<float>& b, int channel, int start = 0, int length = -1);

    /** RMS level of a channel over a range. */
    float rms (const juce::AudioBuffer<float>& b, int channel, int start = 0, int length = -1);
}
