// Writes the fuzzers' seed corpora: small valid kits, state blobs and audio files.
//   make-fuzz-corpus OUTPUT_FOLDER MP3_FIXTURE
#include "engine/KestrelboxProcessor.h"

#include <iostream>

namespace
{
    void writeAudio (const juce::File& file, juce::AudioFormat& format, int channels, int bits, int quality = 0)
    {
        juce::AudioBuffer<float> b (channels, 400);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 400; ++i)
                b.setSample (c, i, 0.5f * (float) std::sin (i * 0.1 * (c + 1)));
        file.deleteFile();
        auto* out = new juce::FileOutputStream (file);
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (out, 44100.0, (unsigned int) channels, bits, {}, quality));
        if (w == nullptr) { delete out; return; }
        w->writeFromAudioSampleBuffer (b, 0, 400);
    }

    /** A seed for the sample target: one byte naming the extension, then the file. */
    void addSampleSeed (const juce::File& folder, int extensionIndex, const juce::File& source)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        juce::MemoryOutputStream out;
        out.writeByte ((char) extensionIndex);
        out.write (data.getData(), data.getSize());
        folder.getChildFile (source.getFileName()).replaceWithData (out.getData(), out.getDataSize());
    }
}

int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: make-fuzz-corpus OUTPUT_FOLDER MP3_FIXTURE" << std::endl;
        return 2;
    }
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto kits = root.getChildFile ("kit"), states = root.getChildFile ("state"), samples = root.getChildFile ("sample");
    const auto scratch = root.getChildFile ("files");
    for (auto& d : { kits, states, samples, scratch })
        d.createDirectory();

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    writeAudio (scratch.getChildFile ("mono16.wav"), wav, 1, 16);
    writeAudio (scratch.getChildFile ("stereo24.wav"), wav, 2, 24);
    writeAudio (scratch.getChildFile ("float32.wav"), wav, 1, 32);
    writeAudio (scratch.getChildFile ("stereo16.aiff"), aiff, 2, 16);
    writeAudio (scratch.getChildFile ("mono24.flac"), flac, 1, 24);
    writeAudio (scratch.getChildFile ("stereo.ogg"), ogg, 2, 16, 3);
    addSampleSeed (samples, 0, scratch.getChildFile ("mono16.wav"));
    addSampleSeed (samples, 0, scratch.getChildFile ("stereo24.wav"));
    addSampleSeed (samples, 0, scratch.getChildFile ("float32.wav"));
    addSampleSeed (samples, 1, scratch.getChildFile ("stereo16.aiff"));
    addSampleSeed (samples, 2, scratch.getChildFile ("mono24.flac"));
    addSampleSeed (samples, 3, scratch.getChildFile ("stereo.ogg"));
    addSampleSeed (samples, 4, juce::File (juce::String::fromUTF8 (argv[2])));

    KestrelboxProcessor p;
    p.loadSampleIntoPad (0, scratch.getChildFile ("mono16.wav"));
    p.pads[1].pitch = 3.5f;
    p.pads[2].chokeGroup = 1;
    p.saveKit (kits.getChildFile ("default.drumkit"));
    kits.getChildFile ("small.drumkit").replaceWithText (
        "<KestrelboxKit version=\"1.0\" numPads=\"3\"><Pad index=\"0\" name=\"A\" samplePath=\"files/mono16.wav\"/>"
        "<Pad index=\"2\" pan=\"0.5\" colour=\"-16711800\"/></KestrelboxKit>");

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    states.getChildFile ("default.bin").replaceWithData (blob.getData(), blob.getSize());
    auto xml = juce::parseXML ("<KestrelboxState numPads=\"2\"><Pad index=\"1\" name=\"B\" oneShot=\"0\"/></KestrelboxState>");
    blob.reset();
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    states.getChildFile ("small.bin").replaceWithData (blob.getData(), blob.getSize());
    return 0;
}
