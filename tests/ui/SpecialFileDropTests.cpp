// Kits that are not regular files dropped on the window, through its peer as the desktop
// delivers a drop: the load fails at once, the status line says what the file is, and the pads
// stay as they were. The kit file is read on the message thread (it is small), so a FIFO that
// blocked there would freeze the window with nothing to stop it.
#include "UsabilitySupport.h"
#include "support/SessionLoads.h"
#include "support/Watchdog.h"

#include <sys/stat.h>
#include <unistd.h>

using SpecialFileDrops = GuiTest::EditorFixture;

TEST_F (SpecialFileDrops, AFifoKitDroppedOnTheWindowIsRefusedAtOnce)
{
    using namespace std::chrono_literals;
    ASSERT_FALSE (SessionLoads::loadSample (p.session(), 0, tone ("kick.wav")).failed);
    p.session().history().markSaved();   // the pads as they are now are the kit: a drop loads without asking

    const auto fifoKit = scratch.file ("fifo.drumkit");
    ASSERT_EQ (::mkfifo (fifoKit.getFullPathName().toRawUTF8(), 0600), 0);
    const auto linkedSfz = scratch.file ("linked.sfz");
    ASSERT_EQ (::symlink (fifoKit.getFullPathName().toRawUTF8(), linkedSfz.getFullPathName().toRawUTF8()), 0);
    const auto fifoFont = scratch.file ("font.sf2");
    ASSERT_EQ (::mkfifo (fifoFont.getFullPathName().toRawUTF8(), 0600), 0);
    const auto fifoXml = scratch.file ("h2kit/drumkit.xml");
    ASSERT_TRUE (fifoXml.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (fifoXml.getFullPathName().toRawUTF8(), 0600), 0);

    auto& e = open();
    e.setSize (1000, 640);
    e.addToDesktop (0);
    e.setVisible (true);
    GuiTest::pump (100);
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto before = p.pads[0].getLayerSet()->generation;

    const struct { const char* what; juce::File dropped; juce::String says; } cases[] = {
        { "a FIFO kit", fifoKit, fifoKit.getFullPathName() + " is not a regular file (a FIFO)" },
        { "a link to a FIFO", linkedSfz, linkedSfz.getFullPathName() + " is not a regular file (a FIFO)" },
        { "a FIFO SoundFont", fifoFont, fifoFont.getFullPathName() + " is not a regular file (a FIFO)" },
        { "a kit folder whose drumkit.xml is a FIFO", fifoXml.getParentDirectory(),
          fifoXml.getFullPathName() + " is not a regular file (a FIFO)" },
    };
    for (const auto& c : cases)
    {
        const Watchdog watchdog (20s, std::string ("dropping ") + c.what);
        juce::ComponentPeer::DragInfo drop;
        drop.files.add (c.dropped.getFullPathName());
        drop.position = { 5, 5 };   // the window itself, away from the tiles (which take samples)
        EXPECT_TRUE (peer->handleDragDrop (drop)) << c.what;

        // The drop arrives asynchronously and starts a background load; it must end quickly.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        GuiTest::pump (50);
        ASSERT_TRUE (GuiTest::finishLoad (p)) << c.what;
        e.timerCallback();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << c.what;
        EXPECT_TRUE (e.getStatusText().startsWith ("Could not load " + c.dropped.getFileName())) << c.what << ": " << e.getStatusText();
        EXPECT_TRUE (e.getStatusText().contains (c.says)) << c.what << ": " << e.getStatusText();
        EXPECT_EQ (p.pads[0].getLayerSet()->generation, before) << c.what;
    }
    e.removeFromDesktop();
}
