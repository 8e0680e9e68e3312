#include "UsabilitySupport.h"

#include "kit/SavedProperties.h"
#include "support/TestAudio.h"

// The settings are written by the message loop a moment after a burst of changes, once for the
// burst, and whatever is left when they go.
TEST (SavedPropertiesTimer, ABurstOfChangesIsSavedOnceAfterTheDelay)
{
    TestAudio::ScratchFolder scratch;
    const auto file = scratch.file ("Kestrelbox.settings");
    {
        // A change every 5 ms against a second's delay: nothing may be saved while they come.
        // On a machine too busy to make the changes within the delay that cannot be asked.
        constexpr int delayMs = 1000;
        SavedProperties settings (file, delayMs);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        double longestGap = 0.0, last = started;
        for (int i = 0; i < 20; ++i)
        {
            settings.setValue ("step", i);
            const auto now = juce::Time::getMillisecondCounterHiRes();
            longestGap = juce::jmax (longestGap, now - last);
            last = now;
            GuiTest::pump (5);
        }
        if (longestGap < delayMs * 0.8)
        {
            EXPECT_FALSE (file.exists()) << "saved before the changes stopped";
        }

        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (! file.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < end)
            GuiTest::pump (20);
        ASSERT_TRUE (file.existsAsFile());
        GuiTest::pump (50);
        EXPECT_FALSE (settings.needsToBeSaved());
        SavedProperties read (file, -1);
        EXPECT_EQ (read.getIntValue ("step"), 19);

        settings.setValue ("last", "on the way out");   // no time for the timer
    }
    SavedProperties read (file, -1);
    EXPECT_EQ (read.getValue ("last"), "on the way out");
}
