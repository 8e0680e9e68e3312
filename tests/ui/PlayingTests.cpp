#include "PeerEvents.h"
#include "support/ProcessorBlock.h"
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
    const auto learnt = p.engine.getLastNoteOn();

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
    EXPECT_EQ (p.engine.getLastNoteOn(), learnt);
}

TEST_F (Playing, KeysPlayAtTheVelocitySetInTheWindowAndItIsRemembered)
{
    // A soft layer and a loud one: the velocity decides which is heard.
    p.pads[0].installLayers (PadFixtures::makeSet ({ { 0.0f, 0.5f, { TestAudio::constant (1, 44100, 0.1f) } },
                                                     { 0.5f, 1.0f, { TestAudio::constant (1, 44100, 0.8f) } } }));
    p.pads[0].set (Settings::oneShot, 1.0f);
    auto& e = openOnScreen();
    e.ownsTransportKeys = true;   // as in the standalone program
    GuiTest::Person person (e);
    auto& control = e.keyVelocitySlider;
    ASSERT_TRUE (control.isShowing());
    EXPECT_EQ ((int) control.getValue(), KestrelboxEditor::defaultKeyVelocity);

    using K = juce::KeyPress;
    const struct { float across; int lowest, highest; K key; bool loud; } cases[] = {
        { 0.1f, 1, 30, K (K::returnKey), false },
        { 0.9f, 100, 127, K (K::returnKey), true },
        { 0.3f, 20, 50, K (K::spaceKey), false },
        { 0.97f, 110, 127, K (K::spaceKey), true },
    };
    int last = 0;
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.across) + " " + c.key.getTextDescription();
        silence();
        person.click (control, juce::Point<int> (juce::roundToInt ((float) control.getWidth() * c.across), control.getHeight() / 2));
        last = (int) control.getValue();
        EXPECT_GE (last, c.lowest) << what;
        EXPECT_LE (last, c.highest) << what;
        EXPECT_TRUE (control.getTextFromValue (control.getValue()).contains (juce::String (last))) << what;
        person.press (c.key);
        const float peak = blockPeak();
        EXPECT_TRUE (p.pads[0].isPlaying()) << what;
        if (c.loud)
            EXPECT_GT (peak, 0.3f) << what;
        else
            EXPECT_LT (peak, 0.11f) << what;
        EXPECT_GT (peak, 0.0f) << what;
    }

    // The next window opens with it.
    editor.reset();
    auto& again = open();
    EXPECT_EQ ((int) again.keyVelocitySlider.getValue(), last);
    EXPECT_FLOAT_EQ (again.keyVelocity, (float) last / 127.0f);
    editor.reset();

    // A remembered value that is no velocity opens at the default.
    const struct { const char* saved; int opens; } remembered[] = {
        { "64", 64 }, { "127", 127 }, { "1", 1 }, { "0", 100 }, { "500", 100 }, { "-3", 100 }, { "loud", 100 },
    };
    for (const auto& r : remembered)
    {
        {
            auto settings = EditorSettings::open();
            settings->setValue (EditorSettings::keyVelocityKey, r.saved);
            settings->saveIfNeeded();
        }
        auto& w = open();
        EXPECT_EQ ((int) w.keyVelocitySlider.getValue(), r.opens) << r.saved;
        EXPECT_FLOAT_EQ (w.keyVelocity, (float) r.opens / 127.0f) << r.saved;
        editor.reset();
    }
}
