#include "PeerEvents.h"
#include "support/PadFixtures.h"

// Playing from the window: a click on a tile plays as a note from a keyboard would, through the
// same dispatch, at a velocity that follows where the tile is clicked.

namespace
{
    struct Playing : GuiTest::EditorFixture
    {
        float blockPeak()
        {
            return TestAudio::peak (TestAudio::renderBlock (p, 2, 256), 0);
        }

        void silence()
        {
            p.releaseResources();
            p.prepareToPlay (44100.0, 256);
        }
    };
}

TEST_F (Playing, ATileClickedHigherPlaysLouder)
{
    PadFixtures::give (p.pads[0], TestAudio::constant (1, 44100, 0.5f));
    p.pads[0].set (Settings::oneShot, 1.0f);   // the hit rings on after the click
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    auto& tile = *e.padComponents[0];

    std::vector<float> peaks;
    for (const float fromTop : { 0.05f, 0.5f, 0.95f })
    {
        silence();
        person.click (tile, juce::Point<int> (tile.getWidth() / 2, juce::roundToInt ((float) tile.getHeight() * fromTop)));
        peaks.push_back (blockPeak());
    }
    EXPECT_GT (peaks[0], peaks[1] * 1.2f);
    EXPECT_GT (peaks[1], peaks[2] * 1.2f);
    EXPECT_GT (peaks[2], 0.0f);
}

TEST_F (Playing, TilesChokeTheirGroupAndSoundEveryPadOnTheirNote)
{
    for (int i = 0; i < 5; ++i)
    {
        PadFixtures::give (p.pads[(size_t) i], TestAudio::constant (1, 44100, 0.25f));
        p.pads[(size_t) i].set (Settings::oneShot, 1.0f);
    }
    p.pads[1].set (Settings::chokeGroup, 1.0f);   // an open hat and the closed hat that cuts it
    p.pads[2].set (Settings::chokeGroup, 1.0f);
    p.pads[3].set (Settings::midiNote, 60.0f);    // two pads layered on one note
    p.pads[4].set (Settings::midiNote, 60.0f);
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    const auto learnt = p.getLastNoteOn();

    person.click (*e.padComponents[1]);
    blockPeak();
    ASSERT_TRUE (p.pads[1].isPlaying());
    person.click (*e.padComponents[2]);
    for (int b = 0; b < 20; ++b)   // the choke's fade
        blockPeak();
    EXPECT_FALSE (p.pads[1].isPlaying());
    EXPECT_TRUE (p.pads[2].isPlaying());

    person.click (*e.padComponents[3]);
    blockPeak();
    EXPECT_TRUE (p.pads[3].isPlaying());
    EXPECT_TRUE (p.pads[4].isPlaying());

    // Clicks are not notes received: MIDI learn does not take them.
    EXPECT_EQ (p.getLastNoteOn(), learnt);
}
