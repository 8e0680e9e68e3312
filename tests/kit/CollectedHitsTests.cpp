#include "support/TestAudio.h"

#include "kit/KitCollector.h"
#include "kit/PadBankXml.h"

#include <gtest/gtest.h>

// "Save kit with samples" of a kit recorded with several microphones: every sample of every
// hit is copied, a recording holding every microphone once, and the collected kit reads back
// with its hits, their channels and its microphones.
TEST (CollectedHits, EveryStreamOfAHitIsCopiedAndKeepsItsChannel)
{
    TestAudio::ScratchFolder scratch;
    const auto multi = TestAudio::writeWav (scratch.file ("rec/kick-1.wav"), TestAudio::constant (2, 300, 0.25f));
    const auto room = TestAudio::writeWav (scratch.file ("rec/kick-room.wav"), TestAudio::constant (1, 300, 0.5f));
    const auto gone = scratch.file ("rec/gone.wav");

    const auto channelOf = [] (const juce::File& f, int c) { SampleRef r { f }; r.fileChannel = c; return r; };
    const auto onMic = [] (int c) { StreamPlacement p; p.micChannel = c; p.gain = 0.5f + 0.125f * (float) c; return p; };

    BankDescription bank;
    bank.name = "Mics";
    bank.numPads = 1;
    auto pad = PadDescription::defaults (0);
    LayerDescription layer;
    // Variation 1: both channels of one file and a room microphone. Variation 2: its own
    // sample is missing, so the room microphone takes its place.
    layer.samples = { channelOf (multi, 0), { gone } };
    HitDescription one;
    one.first = onMic (0);
    one.others = { { channelOf (multi, 1), onMic (1) }, { { room }, onMic (2) } };
    one.power = 0.25f;
    HitDescription two;
    two.first = onMic (0);
    two.others = { { { room }, onMic (2) } };
    two.power = 0.75f;
    layer.hits = { one, two };
    layer.choiceByPower = true;
    pad.layers.push_back (layer);
    bank.pads.push_back (pad);
    bank.micChannels.resize (3);
    bank.micChannels[1].name = "OH";

    juce::File kitFile;
    const auto report = KitCollector::collect (bank, scratch.file ("out"), kitFile);
    ASSERT_FALSE (report.failed) << report.failure;
    EXPECT_EQ (report.missing, juce::StringArray (gone.getFullPathName()));
    EXPECT_EQ (scratch.file ("out/samples").getNumberOfChildFiles (juce::File::findFiles), 2);   // one copy of each file

    const auto xml = PadBankXml::parseBounded (kitFile.loadFileAsString());
    ASSERT_NE (xml, nullptr);
    const auto read = PadBankXml::readBank (*xml, kitFile.getParentDirectory(), false);
    ASSERT_EQ (read.pads[0].layers.size(), 1u);
    const auto& back = read.pads[0].layers[0];
    ASSERT_EQ (back.samples.size(), 2u);
    ASSERT_EQ (back.hits.size(), 2u);
    EXPECT_TRUE (back.choiceByPower);

    const auto copiedMulti = back.samples[0].file;
    EXPECT_TRUE (copiedMulti.isAChildOf (scratch.file ("out")));
    EXPECT_EQ (back.samples[0].fileChannel, 0);
    ASSERT_EQ (back.hits[0].others.size(), 2u);
    EXPECT_EQ (back.hits[0].others[0].sample.file, copiedMulti);
    EXPECT_EQ (back.hits[0].others[0].sample.fileChannel, 1);
    EXPECT_TRUE (back.hits[0].others[0].placement == onMic (1));
    EXPECT_TRUE (back.hits[0].others[1].placement == onMic (2));

    // The room microphone is the second variation's sample now, where it was and as loud.
    EXPECT_EQ (back.samples[1].file, back.hits[0].others[1].sample.file);
    EXPECT_TRUE (back.hits[1].first == onMic (2));
    EXPECT_TRUE (back.hits[1].others.empty());
    EXPECT_FLOAT_EQ (back.hits[1].power, 0.75f);

    ASSERT_EQ (read.micChannels.size(), 3u);
    EXPECT_EQ (read.micChannels[1].name, "OH");
}
