// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a host would.
#include <gtest/gtest.h>
#include "support/CapturedStderr.h"
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <unistd.h>

#ifndef KESTRELBOX_VST3_BUNDLE
 #error "KESTRELBOX_VST3_BUNDLE and KESTRELBOX_LV2_FOLDER must name the built plug-ins"
#endif

namespace
{
    constexpr const char* lv2Uri = "https://kestrelbox.org/plugins/kestrelbox";

    std::unique_ptr<juce::AudioPluginFormat> makeFormat (const std::string& name)
    {
        if (name == "VST3")
            return std::make_unique<juce::VST3PluginFormat>();
        // JUCE's LV2 host looks in the standard folders only; show it the build's bundle.
        auto lv2 = std::make_unique<juce::LV2PluginFormat>();
        lv2->searchPathsForPlugins (juce::FileSearchPath (KESTRELBOX_LV2_FOLDER), false, false);
        return lv2;
    }

    juce::String identifierFor (const std::string& name)
    {
        return name == "VST3" ? juce::String (KESTRELBOX_VST3_BUNDLE) : juce::String (lv2Uri);
    }

    std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& id,
                                                     double rate = 44100.0, int block = 512)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, id);
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        return format.createInstanceFromDescription (*types[0], rate, block, error);
    }

    /** One pad (index 0, note 60, the given sample) routed to outputBus, with the instrument's
        multi-out setting as given. */
    juce::MemoryBlock routedKitState (const juce::File& sample, bool multiOut, int outputBus)
    {
        juce::XmlElement root ("KestrelboxState");
        root.setAttribute ("numPads", 1);
        root.setAttribute ("multiOut", multiOut ? 1 : 0);
        auto* pad = root.createNewChildElement ("Pad");
        pad->setAttribute ("index", 0);
        pad->setAttribute ("name", "Routed");
        pad->setAttribute ("midiNote", 60);
        pad->setAttribute ("attack", 0.0);
        pad->setAttribute ("outputBus", outputBus);
        pad->setAttribute ("samplePath", sample.getFullPathName());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    /** The instrument's own state: 13 pads in use, pad 12 (which sounds on the main bus) with
        one sample on note 60. */
    juce::MemoryBlock kitState (const juce::File& sample)
    {
        juce::XmlElement root ("KestrelboxState");
        root.setAttribute ("numPads", 13);
        auto* pad = root.createNewChildElement ("Pad");
        pad->setAttribute ("index", 12);
        pad->setAttribute ("name", "Main");
        pad->setAttribute ("midiNote", 60);
        pad->setAttribute ("attack", 0.0);
        pad->setAttribute ("samplePath", sample.getFullPathName());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    /** The instrument's state as each format's host keeps it: VST3 hosting wraps the component
        state in its own document, LV2 hosting keeps an LV2 preset whose state string is the
        instrument's data. */
    juce::MemoryBlock hostState (const std::string& formatName, juce::AudioPluginInstance& fresh, const juce::MemoryBlock& pluginState)
    {
        juce::MemoryBlock result;
        if (formatName == "VST3")
        {
            juce::XmlElement root ("VST3PluginState");
            root.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (root, result);
            return result;
        }
        juce::MemoryBlock template_;
        fresh.getStateInformation (template_);
        auto text = template_.toString();
        const auto key = juce::String (":StateString> \"");
        const int start = text.indexOf (key);
        const int end = start < 0 ? -1 : text.indexOfChar (start + key.length(), '"');
        if (start < 0 || end < 0)
            return result;
        text = text.substring (0, start + key.length()) + pluginState.toBase64Encoding() + text.substring (end);
        result.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
        return result;
    }

    juce::File writeSample (const juce::File& file)
    {
        juce::AudioBuffer<float> b (1, 20000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, 0.5f * (float) std::sin (i * 0.05));
        file.deleteFile();
        auto* out = new juce::FileOutputStream (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (out, 44100.0, 1, 24, {}, 0));
        w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        return file;
    }

    /** Renders blocks with a note-on at the start; returns everything rendered on channel 0. */
    std::vector<float> play (juce::AudioPluginInstance& p, int blocks, int blockSize, juce::MidiBuffer* midiOut = nullptr)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            buffer.clear();
            p.processBlock (buffer, midi);
            if (b == 0 && midiOut != nullptr)
                *midiOut = midi;
            for (int i = 0; i < blockSize; ++i)
                out.push_back (buffer.getSample (0, i));
        }
        return out;
    }

    struct Host : ::testing::TestWithParam<std::string>
    {
        Host() : format (makeFormat (GetParam())), id (identifierFor (GetParam()))
        {
            // Made in one step (mkdtemp): ctest runs the formats' tests side by side, and a name
            // checked free and then created can be taken by both, whose teardowns then delete
            // each other's samples.
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getChildFile ("kestrelbox-host-XXXXXX").getFullPathName().toStdString();
            scratch = ::mkdtemp (pattern.data()) != nullptr
                          ? juce::File (pattern)
                          : juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kestrelbox-host", "", false);
            scratch.createDirectory();
        }
        ~Host() override { scratch.deleteRecursively(); }

        juce::ScopedJuceInitialiser_GUI framework;
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String id;
        juce::File scratch;
    };

    int configurationsPassed = 0;
}

TEST_P (Host, IdentityBusesAndMidi)
{
    auto p = load (*format, id);
    ASSERT_NE (p, nullptr) << GetParam();
    EXPECT_EQ (p->getName(), "Kestrelbox");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_TRUE (p->producesMidi());
    ASSERT_EQ (p->getBusCount (false), 7);
    EXPECT_EQ (p->getBusCount (true), 0);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (p->getBus (false, i)->getCurrentLayout(), juce::AudioChannelSet::stereo()) << i;

    // The bus-layout rule: the main bus stereo, every group bus stereo or (where the format can
    // switch ports off, as VST3 can and LV2 cannot) disabled.
    auto layout = p->getBusesLayout();
    EXPECT_TRUE (p->checkBusesLayoutSupported (layout));
    if (GetParam() == "VST3")
    {
        auto kickOff = layout;
        kickOff.outputBuses.getReference (1) = juce::AudioChannelSet::disabled();
        EXPECT_TRUE (p->checkBusesLayoutSupported (kickOff));
        auto tomsMono = layout;
        tomsMono.outputBuses.getReference (4) = juce::AudioChannelSet::mono();
        EXPECT_FALSE (p->checkBusesLayoutSupported (tomsMono));
    }
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_FALSE (p->checkBusesLayoutSupported (layout));
}

TEST_P (Host, StateLoadsAKitAndSoundsOnTheMainOutputThenRoundTrips)
{
    const auto plugin = kitState (writeSample (scratch.getChildFile ("kick.wav")));
    auto a = load (*format, id, 48000.0, 256);
    ASSERT_NE (a, nullptr);
    const auto blob = hostState (GetParam(), *a, plugin);
    ASSERT_GT (blob.getSize(), 0u);
    a->setStateInformation (blob.getData(), (int) blob.getSize());
    a->prepareToPlay (48000.0, 256);

    juce::MidiBuffer midiOut;
    const auto first = play (*a, 8, 256, &midiOut);
    float peak = 0.0f;
    for (auto x : first)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.1f) << "the main output stays silent";
    EXPECT_EQ (midiOut.getNumEvents(), 1);   // MIDI passes through

    juce::MemoryBlock saved;
    a->getStateInformation (saved);
    auto b = load (*format, id, 48000.0, 256);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (saved.getData(), (int) saved.getSize());
    b->prepareToPlay (48000.0, 256);
    a->releaseResources();
    a->prepareToPlay (48000.0, 256);
    const auto again = play (*a, 8, 256);
    const auto second = play (*b, 8, 256);
    ASSERT_EQ (again.size(), second.size());
    for (size_t i = 0; i < again.size(); ++i)
        ASSERT_NEAR (again[i], second[i], 1e-6f) << i;
}

TEST_P (Host, RatesAndBlockSizesGiveCleanOutput)
{
    const auto plugin = kitState (writeSample (scratch.getChildFile ("kick.wav")));
    const std::vector<std::vector<int>> blockPlans { { 1 }, { 32 }, { 128 }, { 512 }, { 4096 }, { 1, 4096, 17, 512, 3, 1000, 64 } };
    juce::Random random (3);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& plan : blockPlans)
        {
            const int largest = *std::max_element (plan.begin(), plan.end());
            auto p = load (*format, id, rate, largest);
            ASSERT_NE (p, nullptr);
            const auto blob = hostState (GetParam(), *p, plugin);
            p->setStateInformation (blob.getData(), (int) blob.getSize());
            p->prepareToPlay (rate, largest);

            juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), largest);
            int bad = 0;
            for (int k = 0; k < 60; ++k)
            {
                const int n = plan[(size_t) k % plan.size()];
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
                block.clear();
                juce::MidiBuffer midi;
                if (k % 7 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, random.nextBool() ? 60 : 36 + random.nextInt (3) * 2, (juce::uint8) (1 + random.nextInt (127))), 0);
                p->processBlock (block, midi);
                for (int c = 0; c < block.getNumChannels(); ++c)
                    for (int i = 0; i < n; ++i)
                    {
                        const float x = block.getSample (c, i);
                        if (! std::isfinite (x) || (x != 0.0f && std::abs (x) < 1.0e-30f))
                            ++bad;
                    }
            }
            EXPECT_EQ (bad, 0) << rate << " Hz, plan starting " << plan[0];
            if (bad == 0)
                ++configurationsPassed;
        }
    std::printf ("%s: %d configurations (3 rates x %d block plans) clean\n", GetParam().c_str(), configurationsPassed, (int) blockPlans.size());
    configurationsPassed = 0;
}

TEST_P (Host, InstancesComeAndGo)
{
    for (int i = 0; i < 12; ++i)
    {
        auto p = load (*format, id);
        ASSERT_NE (p, nullptr) << i;
        p->prepareToPlay (44100.0, 512);
        play (*p, 2, 512);
        p->releaseResources();
    }
}

TEST_P (Host, ProgramNameVersionAndInstantiation)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, id);
    ASSERT_EQ (types.size(), 1);

    // The version hosts show and compare comes from the project's own version. JUCE's LV2
    // host fills in no version, so for LV2 read what LV2 hosts read: the bundle's release and
    // its minor and micro versions.
    const juce::String projectVersion (KESTRELBOX_PROJECT_VERSION);
    if (GetParam() == "VST3")
    {
        EXPECT_EQ (types[0]->version, projectVersion);
    }
    else
    {
        const auto ttl = juce::File (KESTRELBOX_LV2_FOLDER).getChildFile ("Kestrelbox.lv2/dsp.ttl").loadFileAsString();
        const auto parts = juce::StringArray::fromTokens (projectVersion, ".", "");
        ASSERT_EQ (parts.size(), 3);
        EXPECT_TRUE (ttl.contains ("doap:revision \"" + projectVersion + "\""));
        EXPECT_TRUE (ttl.contains ("lv2:minorVersion " + parts[1] + " ;"));
        EXPECT_TRUE (ttl.contains ("lv2:microVersion " + parts[2] + " ;"));
    }

    juce::String error;
    const auto before = juce::Time::getMillisecondCounterHiRes();
    auto p = format->createInstanceFromDescription (*types[0], 48000.0, 256, error);
    const auto after = juce::Time::getMillisecondCounterHiRes();
    ASSERT_NE (p, nullptr) << error;
    std::printf ("%s: instantiated in %.1f ms\n", GetParam().c_str(), after - before);

    // JUCE's VST3 wrapper publishes programs only when there are several, so a VST3 host sees
    // none; the LV2 bundle lists program 0 as a preset.
    if (GetParam() == "VST3" && p->getNumPrograms() == 0)
        return;
    ASSERT_GE (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getProgramName (0), "Default");   // no kit loaded
}

// Which output pair a pad sounds on: with multi-out off every pad sounds on Main; with it on a
// pad sounds on its group bus while the host has that bus enabled, else on Main. Only VST3
// hosts can disable buses (an LV2's ports are fixed).
TEST_P (Host, MultiOutRoutesPadsToTheirBusOrMain)
{
    struct Case
    {
        bool multiOut;
        bool onlyMainEnabled;
        int padBus;
        int expectedPair;
    };
    const Case cases[] = {
        { false, false, 0, 0 }, { false, false, 3, 0 },
        { false, true,  0, 0 }, { false, true,  3, 0 },
        { true,  false, 0, 0 }, { true,  false, 3, 3 },
        { true,  true,  0, 0 }, { true,  true,  3, 0 },
    };
    const auto sample = writeSample (scratch.getChildFile ("routed.wav"));

    for (const auto& c : cases)
    {
        if (c.onlyMainEnabled && GetParam() != "VST3")
            continue;
        const auto label = juce::String ("multiOut ") + (c.multiOut ? "on" : "off")
                           + (c.onlyMainEnabled ? ", only Main enabled" : ", all buses enabled")
                           + ", pad on bus " + juce::String (c.padBus);

        auto p = load (*format, id, 48000.0, 256);
        ASSERT_NE (p, nullptr) << label;
        if (c.onlyMainEnabled)
        {
            auto layout = p->getBusesLayout();
            for (int i = 1; i < layout.outputBuses.size(); ++i)
                layout.outputBuses.getReference (i) = juce::AudioChannelSet::disabled();
            ASSERT_TRUE (p->setBusesLayout (layout)) << label;
        }
        const auto blob = hostState (GetParam(), *p, routedKitState (sample, c.multiOut, c.padBus));
        ASSERT_GT (blob.getSize(), 0u) << label;
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        p->prepareToPlay (48000.0, 256);

        // Peak per output pair over a few blocks after a note-on.
        const int channels = p->getTotalNumOutputChannels();
        std::vector<float> pairPeak ((size_t) (channels + 1) / 2, 0.0f);
        juce::AudioBuffer<float> buffer (channels, 256);
        for (int b = 0; b < 8; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
            buffer.clear();
            p->processBlock (buffer, midi);
            for (int ch = 0; ch < channels; ++ch)
                pairPeak[(size_t) ch / 2] = std::max (pairPeak[(size_t) ch / 2], buffer.getMagnitude (ch, 0, 256));
        }

        // Output pair k is the k-th enabled stereo bus; with only Main enabled there is one.
        for (size_t pair = 0; pair < pairPeak.size(); ++pair)
        {
            if ((int) pair == c.expectedPair)
            {
                EXPECT_GT (pairPeak[pair], 0.1f) << label << ": pair " << pair << " stays silent";
                EXPECT_LT (pairPeak[pair], 0.95f) << label << ": pair " << pair << " is louder than the sample";
            }
            else
                EXPECT_LT (pairPeak[pair], 1.0e-6f) << label << ": pair " << pair << " carries the pad";
        }
        p->releaseResources();
    }
}

namespace
{
    /** The instrument's own parameters as the host sees them, by name (VST3 hosts add MIDI
        controller parameters of their own; their names start with "MIDI CC"). */
    std::map<juce::String, juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
    {
        std::map<juce::String, juce::AudioProcessorParameter*> byName;
        for (auto* parameter : p.getParameters())
        {
            const auto name = parameter->getName (200);
            if (name.startsWith ("Pad ") || name.startsWith ("Master ") || name == "Limiter")
                byName[name] = parameter;
        }
        return byName;
    }
}

TEST_P (Host, EveryAutomatableSettingIsAParameterThatDrivesTheSoundAndIsSaved)
{
    auto p = load (*format, id, 48000.0, 256);
    ASSERT_NE (p, nullptr);
    auto parameters = ownParameters (*p);

    // 64 pads of 30 automatable settings each, and four master settings.
    EXPECT_EQ (parameters.size(), 64u * 30u + 4u);
    for (const auto* name : { "Pad 1 Volume", "Pad 3 Cutoff", "Pad 64 Reverse", "Master Volume", "Limiter" })
        EXPECT_EQ (parameters.count (name), 1u) << name;
    for (const auto* name : { "Pad 1 MIDI Note", "Pad 1 Choke Group", "Pad 1 Output", "Pad 1 Polyphony", "Multi-Out" })
        EXPECT_EQ (parameters.count (name), 0u) << name << " changes what a note or an output means";

    if (GetParam() == "VST3")
    {
        // Text with units, from the instrument (LV2 hosts format numbers themselves).
        auto* cutoff = parameters["Pad 3 Cutoff"];
        ASSERT_NE (cutoff, nullptr);
        EXPECT_EQ (cutoff->getText (cutoff->getDefaultValue(), 64), "20.00 kHz");

        // Grouped per pad (LV2 has no grouping for parameters, only for ports).
        bool foundPadGroup = false;
        for (auto* group : p->getParameterTree().getSubgroups (false))
            foundPadGroup = foundPadGroup || group->getName() == "Pad 3";
        EXPECT_TRUE (foundPadGroup);
    }

    // Pad 13 plays a sample on note 60 on the main output: its volume set through the host at
    // 0 silences the very block in which the change arrives.
    const auto plugin = kitState (writeSample (scratch.getChildFile ("kick.wav")));
    const auto blob = hostState (GetParam(), *p, plugin);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    parameters = ownParameters (*p);
    p->prepareToPlay (48000.0, 256);
    parameters["Pad 13 Volume"]->setValueNotifyingHost (0.0f);
    float silent = 0.0f;
    for (auto x : play (*p, 4, 256))
        silent = juce::jmax (silent, std::abs (x));
    EXPECT_LT (silent, 1.0e-6f);

    // (The silenced hit is stopped first: a change while a pad sounds ramps instead.)
    p->releaseResources();
    p->prepareToPlay (48000.0, 256);
    parameters["Pad 13 Volume"]->setValueNotifyingHost (parameters["Pad 13 Volume"]->getDefaultValue());
    float loud = 0.0f;
    for (auto x : play (*p, 4, 256))
        loud = juce::jmax (loud, std::abs (x));
    EXPECT_GT (loud, 0.1f);

    // Changes reach the instrument with the next block; the saved state then holds them, and
    // values from outside the range arrive clamped.
    const std::pair<const char*, float> changes[] = { { "Pad 3 Cutoff", 0.25f }, { "Pad 7 Reverb", 1.0f }, { "Master Volume", 0.3f },
                                                      { "Pad 64 Velocity", 0.4f }, { "Pad 2 Pitch", 7.0f }, { "Pad 2 Pan", -3.0f } };
    for (auto [name, value] : changes)
        parameters[name]->setValueNotifyingHost (value);
    play (*p, 1, 256);
    p->releaseResources();

    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    auto restored = load (*format, id, 48000.0, 256);
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (saved.getData(), (int) saved.getSize());
    restored->prepareToPlay (48000.0, 256);
    play (*restored, 1, 256);   // an LV2 tells its host the restored values from its next run
    restored->releaseResources();
    auto again = ownParameters (*restored);
    for (auto [name, value] : changes)
        EXPECT_NEAR (again[name]->getValue(), juce::jlimit (0.0f, 1.0f, value), 1.0e-4f) << name;
}

namespace
{
    /** 24 drums of 8 velocity layers of 5 variations (1,177 elements), every sample the given
        file, the first drum on note 60: the shape whose sessions used to reopen silent. */
    juce::MemoryBlock largeKitState (const juce::File& sample)
    {
        juce::XmlElement root ("KestrelboxState");
        root.setAttribute ("numPads", 24);
        for (int i = 0; i < 24; ++i)
        {
            auto* pad = root.createNewChildElement ("Pad");
            pad->setAttribute ("index", i);
            pad->setAttribute ("midiNote", 60 + i);
            pad->setAttribute ("attack", 0.0);
            for (int l = 0; l < 8; ++l)
            {
                auto* layer = pad->createNewChildElement ("Layer");
                layer->setAttribute ("velocityLow", l / 8.0);
                layer->setAttribute ("velocityHigh", (l + 1) / 8.0);
                for (int v = 0; v < 5; ++v)
                    layer->createNewChildElement ("Sample")->setAttribute ("path", sample.getFullPathName());
            }
        }
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        return blob;
    }

    float peakOf (const std::vector<float>& samples)
    {
        float peak = 0.0f;
        for (auto x : samples)
            peak = std::max (peak, std::abs (x));
        return peak;
    }
}

// A session of a large kit reopens with its drums through each format; one the instrument
// refuses leaves the drums it has and says why, once, in the host's log.
TEST_P (Host, ALargeKitSessionReopensAndARefusedOneSaysSoOnce)
{
    const auto sample = writeSample (scratch.getChildFile ("kick.wav"));
    auto a = load (*format, id, 48000.0, 256);
    ASSERT_NE (a, nullptr);
    const auto large = hostState (GetParam(), *a, largeKitState (sample));
    {
        CapturedStderr log;
        a->setStateInformation (large.getData(), (int) large.getSize());
        EXPECT_TRUE (log.instrumentLines().isEmpty()) << log.instrumentLines().joinIntoString ("\n");
    }
    a->prepareToPlay (48000.0, 256);
    EXPECT_GT (peakOf (play (*a, 8, 256)), 0.1f) << "the large kit came back silent";
    a->releaseResources();

    juce::MemoryBlock saved;
    a->getStateInformation (saved);
    auto b = load (*format, id, 48000.0, 256);
    ASSERT_NE (b, nullptr);
    b->setStateInformation (saved.getData(), (int) saved.getSize());
    b->prepareToPlay (48000.0, 256);
    EXPECT_GT (peakOf (play (*b, 8, 256)), 0.1f) << "the saved session came back silent";
    b->releaseResources();

    // Nested deeper than any state: refused, the drums stay, one line in the log.
    juce::MemoryBlock deep;
    {
        juce::MemoryOutputStream out (deep, false);
        const juce::String text ("<KestrelboxState><a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a></KestrelboxState>");
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
    }
    const auto refused = hostState (GetParam(), *b, deep);
    CapturedStderr log;
    b->setStateInformation (refused.getData(), (int) refused.getSize());
    const auto lines = log.instrumentLines();
    ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines[0].contains ("Could not load the saved state") && lines[0].contains ("deeper than 8 levels")) << lines[0];
    b->prepareToPlay (48000.0, 256);
    EXPECT_GT (peakOf (play (*b, 8, 256)), 0.1f) << "a refused state silenced the drums";
}

TEST_P (Host, AVst3StateWithADamagedPrivateSectionStillRestoresTheKit)
{
    if (GetParam() != "VST3")
        GTEST_SKIP() << "the private section is the VST3 wrapper's own";

    // The wrapper ends the state it gives hosts with its own section: data, its size (8 bytes),
    // then "JUCEPrivateData". A session file whose size field is damaged must neither crash the
    // host nor lose the kit in front of it.
    const auto sample = writeSample (scratch.getChildFile ("kick.wav"));
    const auto kit = kitState (sample);
    const struct { const char* what; juce::uint64 size; } cases[] = {
        { "a size far past the blob", ~(juce::uint64) 0 },
        { "a size one byte past the blob", (juce::uint64) kit.getSize() + 1 },
        { "a size that swallows the kit", (juce::uint64) kit.getSize() + 8 },
    };
    for (const auto& c : cases)
    {
        juce::MemoryBlock damaged (kit);
        damaged.append (&c.size, sizeof (c.size));   // little-endian, as the wrapper writes it
        damaged.append ("JUCEPrivateData", 15);
        auto instance = load (*format, id, 48000.0, 256);
        ASSERT_NE (instance, nullptr) << c.what;
        const auto state = hostState (GetParam(), *instance, damaged);
        instance->setStateInformation (state.getData(), (int) state.getSize());
        instance->prepareToPlay (48000.0, 256);
        EXPECT_GT (peakOf (play (*instance, 8, 256)), 0.1f) << c.what << ": the kit did not come back";
        instance->releaseResources();
    }
}

namespace
{
    std::string formatName (const ::testing::TestParamInfo<std::string>& param) { return param.param; }
}

TEST_P (Host, AnInstanceGivenNoStateBeforeItsFirstPreparationStartsWithTheDemoKit)
{
    // The demo kit's first pad sounds on note 36; the default bank has no samples, so the
    // note is silent unless the demo kit was loaded. The plug-in finds the kit from its own
    // bundle (the build tree here), or from KESTRELBOX_DATA_DIR.
    struct Case { const char* what; bool stateFirst; bool emptyDataDir; bool demoExpected; };
    const Case cases[] = {
        { "no state before the first prepareToPlay", false, false, true },
        { "a state before the first prepareToPlay", true, false, false },
        { "no demo kit where KESTRELBOX_DATA_DIR points", false, true, false },
    };
    const auto plugin = kitState (writeSample (scratch.getChildFile ("kick.wav")));
    for (const auto& c : cases)
    {
        if (c.emptyDataDir)
            ::setenv ("KESTRELBOX_DATA_DIR", scratch.getFullPathName().toRawUTF8(), 1);
        auto p = load (*format, id, 48000.0, 256);
        ASSERT_NE (p, nullptr);
        if (c.stateFirst)
        {
            const auto blob = hostState (GetParam(), *p, plugin);
            p->setStateInformation (blob.getData(), (int) blob.getSize());
        }
        p->prepareToPlay (48000.0, 256);
        ::unsetenv ("KESTRELBOX_DATA_DIR");

        juce::AudioBuffer<float> buffer (p->getTotalNumOutputChannels(), 256);
        float peak = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 127), 0);
            buffer.clear();
            p->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 0, 256));
        }
        if (c.demoExpected)
            EXPECT_GT (peak, 0.05f) << c.what << ": note 36 is silent, so the demo kit was not loaded";
        else
            EXPECT_EQ (peak, 0.0f) << c.what << ": note 36 sounded, so the demo kit was loaded";
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, Host, ::testing::Values ("VST3", "LV2"), formatName);
