#include "PeerEvents.h"

#include <thread>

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
    p.parameterFor (p.pads[0].setting (Settings::reverbEnabled))->setValueNotifyingHost (1.0f);
    p.parameterFor (p.pads[0].setting (Settings::reverbSize))->setValueNotifyingHost (1.0f);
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

// The window changes a setting the way a person does, through its peer; the host hears every
// move and where the gesture starts and ends, as it records automation, and an undo reaches it
// the same way. Host automation written from a thread of the host's own moves the knob back.
TEST_F (HostAnnouncements, AKnobDraggedInTheWindowReachesTheHostAsOneGesture)
{
    struct Host : juce::AudioProcessorListener, juce::AudioProcessorParameter::Listener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { heard.add ("changed " + juce::String (index)); last = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { heard.add ("began " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { heard.add ("ended " + juce::String (index)); }
        void parameterValueChanged (int, float) override { ++parameterChanges; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? parameterBegins : parameterEnds); }

        /** The calls heard, runs of "changed" folded into one. */
        juce::String summary() const
        {
            juce::StringArray folded;
            for (const auto& h : heard)
                if (folded.isEmpty() || folded[folded.size() - 1] != h)
                    folded.add (h);
            return folded.joinIntoString ("|");
        }
        juce::StringArray heard;
        float last = -1.0f;
        int parameterChanges = 0, parameterBegins = 0, parameterEnds = 0;
    } host;

    auto& cutoff = p.pads[0].setting (Settings::filterCutoff);
    auto* parameter = p.parameterFor (cutoff);
    ASSERT_NE (parameter, nullptr);
    const auto index = juce::String (parameter->getParameterIndex());
    EXPECT_EQ (parameter->getParameterID(), "pad1_filterCutoff");
    cutoff.set (2000.0f);   // room to move either way

    auto& e = openOnScreen();
    auto& knob = e.sampleEditor.cutoffSlider;
    ASSERT_TRUE (knob.isShowing());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knob.getValue() == 2000.0; }, 2000));
    p.addListener (&host);
    parameter->addListener (&host);

    const juce::Point<int> start (knob.getWidth() / 2, knob.getHeight() / 2);
    ASSERT_TRUE (GuiTest::dragThroughPeer (knob, start, start - juce::Point<int> (0, 30), 15));
    const float dragged = cutoff.get();
    EXPECT_GT (dragged, 2000.0f);
    EXPECT_EQ (host.summary(), "began " + index + "|changed " + index + "|ended " + index);
    EXPECT_GT (host.heard.size(), 5);   // every move, not just the last
    EXPECT_EQ (host.heard.size() - 2, host.parameterChanges);
    EXPECT_EQ (host.parameterBegins, 1);
    EXPECT_EQ (host.parameterEnds, 1);
    EXPECT_FLOAT_EQ (host.last, Settings::toNormalised (cutoff.getSpec(), dragged));
    EXPECT_FLOAT_EQ (parameter->getValue(), host.last);

    // Undo is one more gesture, back where the drag began.
    host.heard.clear();
    ASSERT_TRUE (p.session().history().undo());
    EXPECT_EQ (cutoff.get(), 2000.0f);
    EXPECT_EQ (host.summary(), "began " + index + "|changed " + index + "|ended " + index);
    EXPECT_FLOAT_EQ (host.last, Settings::toNormalised (cutoff.getSpec(), 2000.0f));

    // A switch: one click, one gesture.
    host.heard.clear();
    auto* compressor = p.parameterFor (p.pads[0].setting (Settings::compEnabled));
    ASSERT_NE (compressor, nullptr);
    const auto compIndex = juce::String (compressor->getParameterIndex());
    ASSERT_TRUE (GuiTest::clickThroughPeer (e.fxPanel.compToggle));
    EXPECT_EQ (host.summary(), "began " + compIndex + "|changed " + compIndex + "|ended " + compIndex);
    EXPECT_EQ (host.last, 1.0f);

    // The host writes from its own thread: nothing is announced back, the history is left
    // alone, and the knob follows.
    host.heard.clear();
    const auto label = p.session().history().undoLabel();
    std::thread automation ([parameter] { parameter->setValue (parameter->convertTo0to1 (700.0f)); });
    automation.join();
    EXPECT_NEAR (cutoff.get(), 700.0f, 0.5f);
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob.getValue() - cutoff.get()) < 1.0e-3; }, 5000));
    EXPECT_TRUE (host.heard.isEmpty()) << host.summary();
    EXPECT_EQ (p.session().history().undoLabel(), label);

    parameter->removeListener (&host);
    p.removeListener (&host);
    e.removeFromDesktop();
}
