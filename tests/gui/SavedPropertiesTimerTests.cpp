#include "UsabilitySupport.h"

#include "persistence/SavedProperties.h"
#include "support/TestAudio.h"

// The settings are written by the message loop a moment after a burst of changes, once for the
// burst, and whatever is left when they go.
TEST (SavedPropertiesTimer, ABurstOfChangesIsSavedOnceAfterTheDelay)
{
    TestAudio::ScratchFolder scratch;
    const auto file = scratch.file ("Kestrelbox.settings");
    {
        SavedProperties settings (file, 200);
        for (int i = 0; i < 20; ++i)
        {
            settings.setValue ("step", i);
            GuiTest::pump (5);
        }
        EXPECT_FALSE (file.exists()) << "saved before the changes stopped";

        GuiTest::pump (600);
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_FALSE (settings.needsToBeSaved());
        SavedProperties read (file, -1);
        EXPECT_EQ (read.getIntValue ("step"), 19);

        settings.setValue ("last", "on the way out");   // no time for the timer
    }
    SavedProperties read (file, -1);
    EXPECT_EQ (read.getValue ("last"), "on the way out");
}
