/*
 * Makes the signals, audio files and MIDI that tests feed in, and measures what comes out. The
 * signal makers all fill their buffers through one function, and files go through one writer that
 * picks the format by extension. Linking this code in also registers a teardown that shuts JUCE
 * down after the last test.
 */
#include "support/TestAudio.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <unistd.h>
#include <cmath>

namespace TestAudio
{
ScratchFolder::ScratchFolder()
{
    // Unique across the test processes that ctest runs side by side.
    static std::atomic<int> counter { 0 };
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The process id separates parallel runs and the counter separates folders within one. The
    // random part and the check cover a folder left behind by an earlier process with the same id.
    do
        root = base.getChildFile ("kestrelbox-test-" + juce::String ((int) getpid())
                                  + "-" + juce::String (counter.fetch_add (1)) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    while (root.exists());
    root.createDirectory();
}

ScratchFolder::~ScratchFolder()
{
    root.deleteRecursively();
}

juce::AudioBuffer<float> makeBuffer (int channels, int frames, const std::function<float (int, int)>& f)
{
    juce::AudioBuffer<float> b (channels, frames);
    // Calls f for the whole of one channel before the next, with frames rising, which matters to
    // an f that keeps state.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            b.setSample (c, i, f (c, i));
    return b;
}

juce::AudioBuffer<float> constant (int channels, int frames, float value)
{
    return makeBuffer (channels, frames, [value] (int, int) { return value; });
}

juce::AudioBuffer<float> ramp (int channels, int frames)
{
    // Values pass full scale from frame 2 on, and a float holds each index exactly up to 16777216.
    return makeBuffer (channels, frames, [] (int, int i) { return (float) i; });
}

juce::AudioBuffer<float> sine (int channels, int frames, double rate, double hz, float amplitude)
{
    return makeBuffer (channels, frames, [=] (int, int i)
                       { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate); });
}

bool write (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    // Bits are adapted to the format: 32 asked for a .flac becomes 24, and .ogg takes 16 whatever
    // was asked. An unknown extension returns before an existing file is touched.
    if (ext == ".wav") format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff") format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac") { format = std::make_unique<juce::FlacAudioFormat>(); bits = juce::jmin (bits, 24); }
    else if (ext == ".ogg") { format = std::make_unique<juce::OggVorbisAudioFormat>(); bits = 16; }
    else return false;

    // A FileOutputStream opens an existing file at its end, so without this the new audio would be
    // appended to the old.
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    auto* stream = new juce::FileOutputStream (file);
    if (! stream->openedOk())
    {
        delete stream;
        return false;
    }
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream, rate, (unsigned int) buffer.getNumChannels(), bits, {},
                                 ext == ".ogg" ? 5 : 0));
    // The writer owns the stream only once it has been created; on failure it is still ours to
    // delete.
    if (writer == nullptr)
    {
        delete stream;
        return false;
    }
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    // A failed write marks the test as failed but does not stop it, and the path is returned
    // either way.
    EXPECT_TRUE (write (file, buffer, rate, bits)) << file.getFullPathName();
    return file;
}

juce::MidiBuffer notes (std::initializer_list<std::pair<int, int>> noteAndVelocity)
{
    juce::MidiBuffer midi;
    // Entries keep their order at sample 0, so { 36, 127 }, { 36, 0 } starts the note and then
    // releases it.
    for (auto [note, velocity] : noteAndVelocity)
        midi.addEvent (velocity > 0 ? juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity)
                                    : juce::MidiMessage::noteOn (1, note, (juce::uint8) 0), 0);
    return midi;
}

float peak (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    // A negative length means up to the end: 256 frames from start 100 gives 156. Any other range
    // must lie inside the buffer.
    if (length < 0)
        length = b.getNumSamples() - start;
    return b.getMagnitude (channel, start, length);
}

float rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    if (length < 0)
        length = b.getNumSamples() - start;
    return b.getRMSLevel (channel, start, length);
}
}

namespace
{
    // Tests that load through the kit session run a message loop, whose timer thread would
    // otherwise still run while the program's statics are destroyed under it: JUCE is shut down
    // once every test has run, as an application shuts it down.
    struct JuceShutdown : ::testing::Environment
    {
        void TearDown() override
        {
            // Goes first, while the message manager still exists for objects that use it as they
            // are destroyed.
            juce::DeletedAtShutdown::deleteAll();
            juce::MessageManager::deleteInstance();
        }
    };

    // Registered during static initialisation, before the tests run. GoogleTest owns the object
    // and deletes it, so nothing here may.
    [[maybe_unused]] auto* const juceShutdown = ::testing::AddGlobalTestEnvironment (new JuceShutdown);
}
