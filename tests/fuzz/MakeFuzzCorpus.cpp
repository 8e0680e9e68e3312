// Writes the fuzzers' seed corpora: small valid kits, state blobs and audio files.
//   make-fuzz-corpus OUTPUT_FOLDER MP3_FIXTURE
#include "support/SessionLoads.h"
#include "plugin/KestrelboxProcessor.h"
#include "support/MidiBytes.h"
#include "support/Sf2Writer.h"

#include <sndfile.h>

#include <cstring>
#include <iostream>

namespace
{
    // Writes 400 frames of a half-scale sine through a JUCE format. Channel c runs at c + 1 times
    // the base pitch, about 702 Hz on the left and 1404 Hz on the right, so the channels of a
    // stereo file differ.
    void writeAudio (const juce::File& file, juce::AudioFormat& format, int channels, int bits, int quality = 0)
    {
        juce::AudioBuffer<float> b (channels, 400);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 400; ++i)
                b.setSample (c, i, 0.5f * (float) std::sin (i * 0.1 * (c + 1)));
        // A FileOutputStream opens an existing file at its end, so without the delete a second run
        // would append to the first run's audio.
        file.deleteFile();
        auto* out = new juce::FileOutputStream (file);
        // The writer owns the stream once it is created. When the format refuses the settings it
        // returns null and the stream is still ours to delete. The writer's destructor completes
        // the file as this function returns, so callers can read it straight away.
        std::unique_ptr<juce::AudioFormatWriter> w (format.createWriterFor (out, 44100.0, (unsigned int) channels, bits, {}, quality));
        if (w == nullptr) { delete out; return; }
        w->writeFromAudioSampleBuffer (b, 0, 400);
    }

    /** The same tone in the encodings libsndfile writes and the other decoders do not read. */
    void writeWithSndfile (const juce::File& file, int format, int channels)
    {
        SF_INFO info {};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = format;
        if (SNDFILE* sf = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info))
        {
            // Frames lie one after another with their channels side by side: in stereo, frame 10
            // has its right sample at 10 * 2 + 1 = 21.
            std::vector<float> interleaved (400 * (size_t) channels);
            for (int i = 0; i < 400; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved[(size_t) (i * channels + c)] = 0.5f * (float) std::sin (i * 0.1 * (c + 1));
            // The count is in frames, not single samples, so it stays 400 for stereo too.
            sf_writef_float (sf, interleaved.data(), 400);
            // Closing finishes the header and flushes the data; the seed is read back from disk
            // right after.
            sf_close (sf);
        }
    }

    /** A seed for the sample target: one byte naming the extension, then the file. */
    void addSampleSeed (const juce::File& folder, int extensionIndex, const juce::File& source)
    {
        juce::MemoryBlock data;
        source.loadFileAsData (data);
        juce::MemoryOutputStream out;
        // A raw byte, not a digit. The sample target takes it modulo 9 as an index into its
        // extension table, so the two lists must keep the same order.
        out.writeByte ((char) extensionIndex);
        out.write (data.getData(), data.getSize());
        // The seed takes the source's file name, so two sources of one name would overwrite each
        // other in the folder.
        folder.getChildFile (source.getFileName()).replaceWithData (out.getData(), out.getDataSize());
    }
}

// Builds the corpora in order of dependence: audio files go to a scratch folder first, are then
// wrapped as sample seeds, and one of them is loaded into a processor whose kit and state are
// saved. The importer and MIDI seeds that follow depend on none of this and come from literals and
// the test writers.
int main (int argc, char* argv[])
{
    if (argc != 3)
    {
        std::cerr << "usage: make-fuzz-corpus OUTPUT_FOLDER MP3_FIXTURE" << std::endl;
        return 2;
    }
    // An absolute argument is taken as it is; a relative one starts at the working directory.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto kits = root.getChildFile ("kit"), states = root.getChildFile ("state"), samples = root.getChildFile ("sample");
    // Holds the plain audio files, without the leading extension byte, so that the processor below
    // can load one of them.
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
    // The last argument is an index into the Ogg format's list of quality settings, not a bit
    // rate.
    writeAudio (scratch.getChildFile ("stereo.ogg"), ogg, 2, 16, 3);
    // The numbers are places in the sample target's table: 0 is .wav, 1 .aiff, 2 .flac, 3 .ogg and
    // 4 .mp3.
    addSampleSeed (samples, 0, scratch.getChildFile ("mono16.wav"));
    addSampleSeed (samples, 0, scratch.getChildFile ("stereo24.wav"));
    addSampleSeed (samples, 0, scratch.getChildFile ("float32.wav"));
    addSampleSeed (samples, 1, scratch.getChildFile ("stereo16.aiff"));
    addSampleSeed (samples, 2, scratch.getChildFile ("mono24.flac"));
    addSampleSeed (samples, 3, scratch.getChildFile ("stereo.ogg"));
    // None of the writers here makes MP3, so this seed comes from the fixture. juce::File expects
    // an absolute path, unlike the output folder above.
    addSampleSeed (samples, 4, juce::File (juce::String::fromUTF8 (argv[2])));
    // A format is a container combined with an encoding. The last number is again the place in the
    // extension table, from 5 for .w64 to 8 for .voc, and has to agree with the name's ending.
    const struct { const char* name; int format; int channels; int extension; } sndfileSeeds[] = {
        { "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 0 },
        { "alaw.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 2, 0 },
        { "ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 0 },
        { "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 0 },
        { "msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1, 0 },
        { "stereo16.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 5 },
        { "mono24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1, 6 },
        { "ima.caf", SF_FORMAT_CAF | SF_FORMAT_IMA_ADPCM, 1, 6 },
        { "stereo16.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2, 7 },
        { "mono16.voc", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 1, 8 },
    };
    for (const auto& seed : sndfileSeeds)
    {
        writeWithSndfile (scratch.getChildFile (seed.name), seed.format, seed.channels);
        addSampleSeed (samples, seed.extension, scratch.getChildFile (seed.name));
    }

    // One processor serves both the saved kit and the state blob further down, so the sample and
    // the two changed settings are in place before either is taken.
    KestrelboxProcessor p;
    SessionLoads::loadSample (p.session(), 0, scratch.getChildFile ("mono16.wav"));
    p.pads[1].set (Settings::pitch, 3.5f);
    p.pads[2].set (Settings::chokeGroup, 1.0f);
    p.session().save (kits.getChildFile ("default.drumkit"));
    // Three pads are declared but pad 1 has no element. The colour is a signed 32-bit number:
    // -16711800 has the bits 0xff00ff88.
    kits.getChildFile ("small.drumkit").replaceWithText (
        "<KestrelboxKit version=\"1.0\" numPads=\"3\"><Pad index=\"0\" name=\"A\" samplePath=\"files/mono16.wav\"/>"
        "<Pad index=\"2\" pan=\"0.5\" colour=\"-16711800\"/></KestrelboxKit>");
    // A kit recorded with microphones: a hit of two channels of one file and another file.
    kits.getChildFile ("mics.drumkit").replaceWithText (
        "<KestrelboxKit version=\"1.0\" numPads=\"1\" kitBleed=\"0.5\"><Pad index=\"0\"><Layer choiceByPower=\"1\">"
        "<Sample path=\"files/stereo24.wav\" fileChannel=\"0\" micChannel=\"0\" bleed=\"0\" gain=\"1\" pan=\"0\" tuning=\"0\" power=\"0.5\">"
        "<Stream path=\"files/stereo24.wav\" fileChannel=\"1\" micChannel=\"1\" bleed=\"1\" gain=\"0.5\" pan=\"0\" tuning=\"0.25\"/>"
        "<Stream path=\"files/mono16.wav\" offset=\"10\" length=\"100\" micChannel=\"2\" bleed=\"0\" gain=\"1\" pan=\"0\" tuning=\"0\"/>"
        "</Sample></Layer></Pad><Microphone name=\"K\" channels=\"1\" level=\"-3\" pan=\"0\" mute=\"0\" solo=\"0\" polarity=\"1\" bleed=\"1\" bus=\"1\"/>"
        "<Microphone name=\"OH\" channels=\"2\" level=\"0\" pan=\"-0.5\" mute=\"0\" solo=\"0\" polarity=\"0\" bleed=\"0.5\" bus=\"0\" panGuessed=\"1\"/>"
        "</KestrelboxKit>");

    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    states.getChildFile ("default.bin").replaceWithData (blob.getData(), blob.getSize());
    // The result is used without a null check below, which holds as long as this literal stays
    // well-formed XML. Of its two pads only index 1 is described.
    auto xml = juce::parseXML ("<KestrelboxState numPads=\"2\"><Pad index=\"1\" name=\"B\" oneShot=\"0\"/></KestrelboxState>");
    blob.reset();
    // Adds JUCE's binary header, a marker and a length, in front of the text; getXmlFromBinary
    // turns down a blob without it.
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    states.getChildFile ("small.bin").replaceWithData (blob.getData(), blob.getSize());

    // Kit importers: SFZ text, drumkit.xml documents of each layout, SoundFonts.
    const auto sfz = root.getChildFile ("sfz"), hydrogen = root.getChildFile ("hydrogen"), sf2 = root.getChildFile ("sf2");
    for (auto& d : { sfz, hydrogen, sf2 })
        d.createDirectory();
    // Mixes ways of writing the same thing: keys as c2, 38, f#3 and $HAT, which stands for 42. One
    // file name has a space in it, and the default path ends in a backslash. The kick's layers
    // meet without a gap, at velocities 63 and 64, and the open hat in group 1 is cut by group 2.
    sfz.getChildFile ("kit.sfz").replaceWithText (
        "// kit\n#define $HAT 42\n<control> default_path=Samples\\\n<global> ampeg_release=0.3 loop_mode=one_shot\n"
        "<group> key=c2 <region> sample=Kick Soft.wav hivel=63 volume=-6 <region> sample=kick_hard.wav lovel=64 amplitude=80\n"
        "<group> key=38 seq_length=2 <region> sample=sn1.wav seq_position=1 <region> sample=sn2.wav seq_position=2 tune=-20\n"
        "<group> group=1 off_by=2 <region> sample=oh.wav key=46 pan=-30\n<group> group=2 <region> sample=ch.wav key=$HAT transpose=1\n"
        "<region> sample=r1.wav key=f#3 lorand=0 hirand=0.5 /* block */ <region> sample=r2.wav key=f#3 lorand=0.5 hirand=1\n"
        "<region> sample=tom.wav lokey=45 hikey=47 pitch_keycenter=46 offset=10 end=100 trigger=attack\n#include \"more.sfzh\"\n");
    // An opcode and a header outside the usual drum kit vocabulary, next to a plain region.
    sfz.getChildFile ("small.sfz").replaceWithText ("<region> sample=a.wav key=36 unknown=1\n<curve> v0=1\n");
    // Directives share lines with headers here. $K goes from 36 to 38 between two includes of one
    // path, so the same text would be read with two values. The SFZ target's folder does not
    // exist, so there the includes find nothing. "D #.wav" puts a space and a hash inside a file
    // name, where the hash starts no directive.
    sfz.getChildFile ("directives.sfz").replaceWithText (
        "#define $DIR inc #define $K 36 <group> hivel=100 #include \"$DIR/r.sfzh\" #define $K 38 #include \"$DIR/r.sfzh\"\n"
        "<control> default_path=One/ note_offset=1 <region> sample=a.wav key=40 pitch_keycenter=38 <control> octave_offset=-1\n"
        "<group> group=-1 off_by=-2 seq_length=3 <region> sample=b.wav key=42 <region> sample=c.wav key=42 seq_position=3\n"
        "<region> sample=d.wav lokey=-1 hikey=-1 on_locc64=64 <region> sample=D #.wav key=-1 ampeg_attack=0.2\n");
    // Layers sit inside an instrumentComponent whose id matches the component list. Their ranges
    // overlap, so a hit at 0.45 falls in both.
    hydrogen.getChildFile ("modern.xml").replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit_info xmlns=\"http://www.hydrogen-music.org/drumkit\"><name>K</name>"
        "<componentList><drumkitComponent><id>0</id><volume>1</volume></drumkitComponent></componentList><instrumentList>"
        "<instrument><id>0</id><name>Kick</name><volume>1.5</volume><gain>2</gain><pan>-0.5</pan><muteGroup>3</muteGroup>"
        "<midiOutNote>36</midiOutNote><isStopNote>false</isStopNote><filterActive>true</filterActive><filterCutoff>0.5</filterCutoff>"
        "<Attack>100</Attack><Decay>0</Decay><Sustain>1</Sustain><Release>1000</Release><instrumentComponent><component_id>0</component_id>"
        "<gain>1</gain><layer><filename>a.wav</filename><min>0</min><max>0.5</max><gain>1</gain><pitch>0</pitch></layer>"
        "<layer><filename>b.wav</filename><min>0.4</min><max>1</max><gain>1.5</gain><pitch>-1</pitch></layer></instrumentComponent>"
        "</instrument></instrumentList></drumkit_info>");
    // No namespace and no components: the first instrument names its file directly, the second has
    // layers but no id. Pan is a left and right pair, one layer covers just 0.2 to 0.6, and the
    // other gives no range.
    hydrogen.getChildFile ("old.xml").replaceWithText (
        "<drumkit_info><name>Old</name><instrumentList><instrument><id>0</id><filename>k.flac</filename><name>Kick</name>"
        "<volume>1</volume><pan_L>1</pan_L><pan_R>0.5</pan_R><exclude /></instrument><instrument><name>S</name>"
        "<layer><filename>s.wav</filename><min>0.2</min><max>0.6</max></layer><layer><filename>t.wav</filename></layer>"
        "</instrument></instrumentList></drumkit_info>");
    // The flag picks both the font's contents and its file name, so the two must be switched
    // together.
    for (bool twentyFour : { false, true })
    {
        const auto data = Sf2Writer::drumKit (twentyFour).build();
        sf2.getChildFile (twentyFour ? "kit24.sf2" : "kit16.sf2").replaceWithData (data.getData(), data.getSize());
    }

    // DrumGizmo documents, each after the byte that picks its reader: a kit with metadata,
    // channels and channel maps, instrument files of both versions, a MIDI map, a root check.
    const auto drumgizmo = root.getChildFile ("drumgizmo");
    drumgizmo.createDirectory();
    // The reader is stored as a raw byte, 0 and not the character '0'. The text is measured with
    // strlen, so its closing zero stays out of the seed and a zero inside a literal would cut it
    // short.
    auto keepDrumGizmo = [&drumgizmo] (const char* name, char reader, const char* text)
    {
        juce::MemoryOutputStream out;
        out.writeByte (reader);
        out.write (text, std::strlen (text));
        drumgizmo.getChildFile (name).replaceWithData (out.getData(), out.getDataSize());
    };
    // One instrument path uses a slash and the other a backslash, and the main attribute appears
    // as true, as false and not at all.
    keepDrumGizmo ("kit.bin", 0,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drumkit version=\"1.0\" name=\"K\" samplerate=\"48000\">"
        "<metadata><title>Kit</title><description>d</description></metadata>"
        "<channels><channel name=\"AmbL\"/><channel name=\"Kick\"/><channel name=\"Hat\"/></channels><instruments>"
        "<instrument name=\"Kick\" file=\"Kick/Kick.xml\"><channelmap in=\"AmbL\" out=\"AmbL\"/>"
        "<channelmap in=\"Kick\" out=\"Kick\" main=\"true\"/></instrument>"
        "<instrument name=\"Hat\" group=\"hihat\" file=\"Hat\\Hat.xml\"><channelmap in=\"Hat\" out=\"Hat\" main=\"false\"/>"
        "</instrument></instruments></drumkit>");
    // The first sample takes two channels from one file. The second leaves filechannel out, climbs
    // out of its folder with "..", and writes its power with an exponent: 1.5e2 is 150.
    keepDrumGizmo ("instrument2.bin", 1,
        "<instrument version=\"2.0\" name=\"Kick\"><samples><sample name=\"k1\" power=\"0.25\">"
        "<audiofile channel=\"AmbL\" file=\"s/1.wav\" filechannel=\"1\"/><audiofile channel=\"Kick\" file=\"s/1.wav\" filechannel=\"2\"/>"
        "</sample><sample name=\"k2\" power=\"1.5e2\"><audiofile channel=\"AmbL\" file=\"../s/2.wav\"/></sample></samples></instrument>");
    // With no version attribute, hits are chosen by velocity range. The ranges overlap from 0.5 to
    // 0.6, one range's probability stops at 0.4, and the reference to "c" names no sample.
    keepDrumGizmo ("instrument1.bin", 1,
        "<instrument name=\"Kick\"><samples><sample name=\"a\"><audiofile channel=\"AmbL\" file=\"a.wav\"/></sample>"
        "<sample name=\"b\"><audiofile channel=\"AmbL\" file=\"b.wav\"/></sample></samples><velocities>"
        "<velocity lower=\"0\" upper=\"0.6\"><sampleref name=\"a\" probability=\"0.4\"/></velocity>"
        "<velocity lower=\"0.5\" upper=\"1\"><sampleref name=\"b\" probability=\"1\"/><sampleref name=\"c\"/></velocity>"
        "</velocities></instrument>");
    // Note 300 lies beyond MIDI's highest, 127, and gives Kick a second entry.
    keepDrumGizmo ("midimap.bin", 2,
        "<?xml version=\"1.0\"?><midimap><map note=\"36\" instr=\"Kick\"/><map note=\"38\" instr=\"Snare\"/>"
        "<map note=\"300\" instr=\"Kick\"/><map note=\"42\" instr=\"Hat\"/></midimap>");
    // The second sample has no audio file at all.
    keepDrumGizmo ("bank2.bin", 4,
        "<instrument version=\"2.0\" name=\"Fuzz\"><samples><sample name=\"k1\" power=\"0.25\">"
        "<audiofile channel=\"Kick\" file=\"1.wav\" filechannel=\"1\"/><audiofile channel=\"OH_L\" file=\"1.wav\" filechannel=\"2\"/>"
        "<audiofile channel=\"OH_R\" file=\"2.wav\"/></sample><sample name=\"k2\" power=\"0.5\"/></samples></instrument>");
    // The range is upside down: its lower bound, 0.7, is above its upper one, 0.2.
    keepDrumGizmo ("bank1.bin", 4,
        "<instrument name=\"Fuzz\"><samples><sample name=\"a\"><audiofile channel=\"Kick\" file=\"a.wav\"/></sample></samples>"
        "<velocities><velocity lower=\"0.7\" upper=\"0.2\"><sampleref name=\"a\"/></velocity></velocities></instrument>");
    // A byte order mark and a comment come before the root element, which is Hydrogen's and not
    // DrumGizmo's.
    keepDrumGizmo ("root.bin", 3, "\xef\xbb\xbf<?xml version=\"1.0\"?><!-- c --><drumkit_info/>");

    // MIDI files: each format and division, running status, system-exclusive and meta events,
    // an unknown chunk and a RIFF wrapper.
    const auto midi = root.getChildFile ("midi");
    midi.createDirectory();
    auto keepMidi = [&midi] (const char* name, const MidiBytes::Bytes& bytes) { midi.getChildFile (name).replaceWithData (bytes.data(), bytes.size()); };
    using MidiBytes::Track;
    // The pair 38, 90 has no status byte and relies on the 0x99 before it. A system-exclusive
    // event ends running status, so the next note spells 0x99 out again; its velocity of 0 makes
    // it a note-off. The 0x03 after 0xf0 counts the three bytes that follow, 0xf7 included.
    const auto notes = Track().tempo (0, 600000).at (0, { 0x99, 36, 100 }).at (48, { 38, 90 }).at (0, { 0x89, 36, 0 })
                           .at (0, { 0xf0, 0x03, 0x7e, 0x7f, 0xf7 }).at (48, { 0x99, 36, 0 }).at (0, { 0xff, 0x01, 0x02, 'h', 'i' })
                           .at (0, { 0xc9, 5 }).at (0, { 0xb9, 7, 100 }).at (0, { 0xe9, 0, 64 }).end (96);
    keepMidi ("format0.mid", MidiBytes::file (0, 96, { notes.chunk() }));
    // The tempo track stands apart from the notes: 120 beats a minute, then 150 from tick 960, two
    // quarter notes in at 480 ticks each.
    keepMidi ("format1.mid", MidiBytes::file (1, 480, { Track().tempo (0, 500000).tempo (960, 400000).end().chunk(),
                                                        MidiBytes::chunk ("XFIH", { 1, 2, 3 }), notes.chunk() }));
    keepMidi ("format2.mid", MidiBytes::file (2, 96, { notes.chunk(), notes.chunk() }));
    // In SMPTE division, 29 means 29.97 frames a second, so 80 ticks a frame make about 2397.6
    // ticks a second, and the track's tempo event has no bearing on time.
    keepMidi ("smpte2997.mid", MidiBytes::file (0, MidiBytes::smpte (29, 80), { notes.chunk() }));
    // 25 frames of 40 ticks make 1000 ticks a second, so one tick is one millisecond.
    keepMidi ("smpte25.mid", MidiBytes::file (1, MidiBytes::smpte (25, 40), { notes.chunk(), notes.chunk() }));
    keepMidi ("riff.rmi", MidiBytes::riff (MidiBytes::file (0, 96, { notes.chunk() })));
    return 0;
}
