#include "PeerEvents.h"

// What the instrument tells its host while it runs: the tail, which hosts read when they plan a
// bounce or a freeze, is announced when a setting moves it.

namespace
{
    struct ChangeCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.latencyChanged)
                ++announcements;
        }
        int announcements = 0;
    };
}

using HostAnnouncements = GuiTest::EditorFixture;

TEST_F (HostAnnouncements, ALongerReverbIsAnnouncedAsANewTail)
{
    ChangeCounter counter;
    p.addListener (&counter);
    GuiTest::pump (700);
    EXPECT_EQ (counter.announcements, 0);   // nothing changed

    const double before = p.getTailLengthSeconds();
    p.pads[0].setting (Settings::reverbEnabled).setValueNotifyingHost (1.0f);
    p.pads[0].setting (Settings::reverbSize).setValueNotifyingHost (1.0f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return counter.announcements > 0; }, 10000));
    EXPECT_EQ (counter.announcements, 1);
    EXPECT_GT (p.getTailLengthSeconds(), before + 10.0);

    GuiTest::pump (700);
    EXPECT_EQ (counter.announcements, 1);   // once per change
    p.removeListener (&counter);
}

TEST_F (HostAnnouncements, SwitchingMultiOutOnSaysWhichOutputsToConnect)
{
    auto& e = openOnScreen();
    GuiTest::Person person (e);
    p.pads[0].set (Settings::outputBus, 1.0f);   // Kick
    p.pads[1].set (Settings::outputBus, 2.0f);   // Snare

    person.click (e.masterPanel.multiOutButton);
    ASSERT_TRUE (p.global (Settings::multiOut).isOn());
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return e.getStatusText().contains ("Multi-out"); }, 10000));   // the window's timer
    const auto status = e.getStatusText();
    EXPECT_TRUE (status.contains ("Kick 3-4")) << status;
    EXPECT_TRUE (status.contains ("Snare 5-6")) << status;
    e.removeFromDesktop();
}
