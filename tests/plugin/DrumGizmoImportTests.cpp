// A DrumGizmo kit as the session reads it for a load: the kit file kept, the microphones as the
// bank's channels, and the MIDI map the caller names passed down to the importer; and as a
// session loads it, the channels kept for the mixer.

#include "support/SessionLoads.h"
#include "support/KitPlayer.h"
#include "support/TestAudio.h"

#include "session/KitSession.h"

namespace
{
    // Writes a kit of one instrument recorded by two microphones and returns its kit file. The two
    // MIDI maps differ only in the note for Kick, 36 in midimap.xml and 41 in other.xml, so the
    // note a pad ends up with tells which map was read.
    juce::File writeKit (const TestAudio::ScratchFolder& scratch)
    {
        TestAudio::writeWav (scratch.file ("kick.wav"), TestAudio::constant (1, 64, 0.5f), 44100.0, 16);
        TestAudio::writeWav (scratch.file ("oh.wav"), TestAudio::constant (1, 64, 0.25f), 44100.0, 16);
        scratch.file ("Kick.xml").replaceWithText ("<instrument version=\"2.0\" name=\"Kick\"><samples><sample name=\"a\" power=\"0.5\">"
                                                   "<audiofile channel=\"Kick\" file=\"kick.wav\"/><audiofile channel=\"OH\" file=\"oh.wav\"/>"
                                                   "</sample></samples></instrument>");
        scratch.file ("midimap.xml").replaceWithText ("<midimap><map note=\"36\" instr=\"Kick\"/></midimap>");
        scratch.file ("other.xml").replaceWithText ("<midimap><map note=\"41\" instr=\"Kick\"/></midimap>");
        const auto kit = scratch.file ("drumkit.xml");
        kit.replaceWithText ("<drumkit name=\"Session kit\"><channels><channel name=\"Kick\"/><channel name=\"OH\"/></channels>"
                             "<instruments><instrument name=\"Kick\" file=\"Kick.xml\"><channelmap in=\"Kick\" out=\"Kick\" main=\"true\"/>"
                             "<channelmap in=\"OH\" out=\"OH\"/></instrument></instruments></drumkit>");
        return kit;
    }
}

TEST (DrumGizmoSession, DescribeKitPassesTheMidiMapDown)
{
    TestAudio::ScratchFolder scratch;
    const auto kit = writeKit (scratch);
    struct Case
    {
        const char* what;
        juce::File map;
        int note;
    };
    // An empty file leaves the choice to the importer, which finds midimap.xml beside the kit and
    // gives 36. Naming other.xml must give 41 although midimap.xml is still there.
    const Case cases[] = {
        { "the map beside the kit", {}, 36 },
        { "the map named", scratch.file ("other.xml"), 41 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bank = KitSession::describeKit (kit, -1, c.map);
        ASSERT_FALSE (bank.report.failed) << bank.report.failure;
        EXPECT_EQ (bank.kitFile, kit);
        EXPECT_EQ (bank.name, "Session kit");
        ASSERT_EQ (bank.micChannels.size(), 2u);
        EXPECT_EQ (bank.micChannels[1].name, "OH");
        ASSERT_EQ (bank.pads.size(), 1u);
        EXPECT_EQ (juce::roundToInt (bank.pads[0].settings[Settings::midiNote]), c.note);
        // at() throws when there is no layer or no hit, so an empty pad fails the test instead of
        // reading past the end.
        const auto& hit = bank.pads[0].layers.at (0).hits.at (0);
        // Channels are numbered in the order the kit file lists them, so Kick is 0 and OH is 1.
        EXPECT_EQ (hit.first.micChannel, 0);
        ASSERT_EQ (hit.others.size(), 1u);
        EXPECT_TRUE (hit.others[0].placement.bleed);     // Kick's map is the main one
    }
    // A map that is named but does not exist refuses the whole kit. Falling back on midimap.xml
    // would hide the caller's mistake behind the wrong notes.
    const auto refused = KitSession::describeKit (kit, -1, scratch.file ("absent.xml"));
    EXPECT_TRUE (refused.report.failed);
    EXPECT_TRUE (refused.report.failure.contains ("absent.xml does not exist")) << refused.report.failure;
}

TEST (DrumGizmoSession, ALoadedKitKeepsItsChannelsForTheMixer)
{
    TestAudio::ScratchFolder scratch;
    const auto kit = writeKit (scratch);
    KitPlayer player;
    // This goes through a whole processor, because describeKit only returns a description and
    // leaves no session whose channels could be asked for.
    const auto report = SessionLoads::loadKit (player.p.session(), kit);
    ASSERT_FALSE (report.failed) << report.failure;
    EXPECT_EQ (player.p.session().kitFile(), kit);
    const auto& channels = player.p.session().micChannels();
    ASSERT_EQ (channels.size(), 2u);
    EXPECT_EQ (channels[0].name, "Kick");
    EXPECT_EQ (channels[0].bus, 1);      // Kick
    EXPECT_EQ (channels[1].bus, 0);      // Main
}
