#include "UsabilitySupport.h"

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
    GuiTest::pump (700);
    EXPECT_EQ (counter.announcements, 1);
    EXPECT_GT (p.getTailLengthSeconds(), before + 10.0);

    GuiTest::pump (700);
    EXPECT_EQ (counter.announcements, 1);   // once per change
    p.removeListener (&counter);
}
