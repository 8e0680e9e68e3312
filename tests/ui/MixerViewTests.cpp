#include "PeerEvents.h"
#include "support/ProcessorBlock.h"

#include "ui/KestrelboxLookAndFeel.h"

#include <set>

// The microphone mixer as a person meets it: MIXER in the header, a strip per microphone of the
// kit in the session, each control worked by the pointer or the keyboard through the window's
// peer, the settings (and the host's parameters over them) following, and every strip within
// reach at every size the window may take.

namespace
{
    /** A kit of `names` microphones (the last one stereo) and two pads with a sound each. */
    BankDescription micKit (KestrelboxProcessor& p, const juce::File& sound, const juce::StringArray& names)
    {
        auto bank = p.session().describe();
        bank.hasGlobals = false;
        bank.name = "Mic Kit";
        for (size_t i = 0; i < 2 && i < bank.pads.size(); ++i)
            bank.pads[i].layers = { LayerDescription { 0.0f, 1.0f, 1.0f, 0.0f, { SampleRef (sound) }, {} } };
        bank.micChannels.clear();
        for (int i = 0; i < names.size(); ++i)
        {
            MicChannelDescription channel;
            channel.name = names[i];
            channel.numChannels = i == names.size() - 1 ? 2 : 1;
            bank.micChannels.push_back (channel);
        }
        return bank;
    }

    juce::StringArray stripNames (MixerView& view)
    {
        juce::StringArray names;
        for (int i = 0; i < view.getNumStrips(); ++i)
            names.add (view.getStrip (i)->nameLabel.getText());
        return names;
    }

    /** The popup menu a click on a list opened, once it shows (null if none does in time). */
    juce::Component* openMenu (int ms = 2000)
    {
        juce::Component* menu = nullptr;
        GuiTest::pumpUntil ([&menu]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = desktop.getNumComponents(); --i >= 0;)
                if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
                    menu = c;
            return menu != nullptr;
        }, ms);
        return menu;
    }

    /** The visible items of a popup menu, top to bottom. */
    std::vector<juce::Component*> menuItems (juce::Component& menu)
    {
        std::vector<juce::Component*> items;
        for (auto* child : menu.getChildren())
            if (child->isVisible() && ! child->getBounds().isEmpty())
                items.push_back (child);
        std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        return items;
    }

    /** How far across a knob is drawn: the outer edge of its arc. */
    float knobAcross (const juce::Slider& s)
    {
        const auto k = KestrelboxLookAndFeel::knobGeometry (s.getWidth(), s.getHeight());
        return 2.0f * (k.radius - 1.0f) + k.arcWidth;
    }

    /** The part of a text button its label is drawn in, as the stock look and feel insets it. */
    int buttonTextWidth (juce::TextButton& b)
    {
        const auto font = b.getLookAndFeel().getTextButtonFont (b, b.getHeight());
        const int cornerSize = juce::jmin (b.getHeight(), b.getWidth()) / 2;
        const int inset = juce::jmin (juce::roundToInt (font.getHeight() * 0.6f), 2 + cornerSize / 2);
        return b.getWidth() - 2 * inset;
    }

    constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;
}

struct Mixer : GuiTest::EditorFixture
{
    /** The window on screen with a kit of `names` microphones installed, the mixer not shown. */
    KestrelboxEditor& openWithMics (const juce::StringArray& names, int width = 1200, int height = 750)
    {
        const auto restored = p.session().restore (micKit (p, tone ("kick.wav"), names));
        EXPECT_FALSE (restored.failed) << restored.summary();
        auto& e = openOnScreen (width, height);
        return e;
    }

    /** MIXER clicked through the peer; says whether the mixer then shows. */
    bool clickMixer (KestrelboxEditor& e)
    {
        GuiTest::clickThroughPeer (e.mixerButton);
        return GuiTest::pumpUntil ([&e] { return e.mixerView.isShowing(); }, 2000);
    }

    SettingValue& mic (int channel, int setting) { return p.global (Settings::micSetting (channel, setting)); }
};

TEST_F (Mixer, MixerShowsTheKitsChannelsByNameFollowsANewKitAndReturnsToThePads)
{
    auto& e = openWithMics ({ "Kick In", "Snare Top", "OH" });
    ASSERT_TRUE (e.padComponents[0]->isShowing());
    EXPECT_FALSE (e.mixerView.isShowing());

    ASSERT_TRUE (clickMixer (e));
    EXPECT_TRUE (e.mixerButton.getToggleState());
    EXPECT_EQ (stripNames (e.mixerView).joinIntoString ("|"), "Kick In|Snare Top|OH");
    // The pads and their panels make way; the header and the master strip stay.
    for (auto* gone : std::initializer_list<juce::Component*> { e.padComponents[0], &e.sampleEditor, &e.fxPanel, &e.inspector })
        EXPECT_FALSE (gone->isShowing());
    EXPECT_TRUE (e.masterPanel.isShowing());
    EXPECT_TRUE (e.undoButton.isShowing());
    EXPECT_FALSE (e.mixerView.emptyLabel.isVisible());
    EXPECT_TRUE (e.mixerView.kitBleedKnob.isShowing());

    // A kit installed while the mixer shows: its channels replace the strips; a kit without
    // channels says so in one line, MIXER staying there to go back.
    const struct { const char* what; juce::StringArray names; } kits[] = {
        { "other channels", { "BD", "SD", "HH", "Tom 1", "Room" } },
        { "no channels", {} },
        { "channels again", { "Kick Sub" } },
    };
    for (const auto& kit : kits)
    {
        SCOPED_TRACE (kit.what);
        ASSERT_FALSE (p.session().restore (micKit (p, tone ("kick.wav"), kit.names)).failed);
        GuiTest::pump (50);
        EXPECT_EQ (stripNames (e.mixerView), kit.names);
        EXPECT_EQ (e.mixerView.emptyLabel.isShowing(), kit.names.isEmpty());
        EXPECT_EQ (e.mixerView.kitBleedKnob.isShowing(), ! kit.names.isEmpty());
        if (kit.names.isEmpty())
        {
            EXPECT_EQ (e.mixerView.emptyLabel.getText(), "This kit has no microphone channels");
        }
        EXPECT_TRUE (e.mixerButton.isShowing() && e.mixerButton.isEnabled());
    }

    // While the engine reports no level, the meter draws no bar: nothing but its dark well.
    GuiTest::pump (100);
    const auto picture = GuiTest::paint (e.mixerView.getStrip (0)->meter);
    int lit = 0;
    for (int y = 0; y < picture.getHeight(); ++y)
        for (int x = 0; x < picture.getWidth(); ++x)
            lit += picture.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
    EXPECT_EQ (lit, 0);
    GuiTest::keepPicture (e, "mixer-one-channel");

    // MIXER again: the pads as they were.
    GuiTest::clickThroughPeer (e.mixerButton);
    EXPECT_FALSE (e.mixerView.isVisible());
    EXPECT_FALSE (e.mixerButton.getToggleState());
    for (auto* back : std::initializer_list<juce::Component*> { e.padComponents[0], &e.sampleEditor, &e.fxPanel, &e.inspector })
        EXPECT_TRUE (back->isShowing());

    // A kit installed while the pads show is the one MIXER shows next.
    EXPECT_EQ (e.mixerView.getNumStrips(), 0);   // no strips (nor their timers) while hidden
    ASSERT_FALSE (p.session().restore (micKit (p, tone ("kick.wav"), { "Hat", "Ride" })).failed);
    GuiTest::pump (50);
    ASSERT_TRUE (clickMixer (e));
    EXPECT_EQ (stripNames (e.mixerView).joinIntoString ("|"), "Hat|Ride");
    e.removeFromDesktop();
}

TEST_F (Mixer, AFaderDragIsOneHostGestureAndOneUndoStepAndTheHostMovesTheFader)
{
    struct HostSide : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { ++changes; last = value; }
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
        int changes = 0, begins = 0, ends = 0;
        float last = -1.0f;
    };

    auto& e = openWithMics ({ "Kick In", "Snare Top", "OH" });
    ASSERT_TRUE (clickMixer (e));
    // Each channel's fader is its own: the second and the last, up and down.
    const struct { int channel; int pixels; } drags[] = { { 1, 40 }, { 2, -50 } };
    for (const auto& d : drags)
    {
        SCOPED_TRACE (d.channel);
        auto& level = mic (d.channel, Settings::micLevel);
        auto* published = p.parameterFor (level);
        ASSERT_NE (published, nullptr);
        EXPECT_EQ (published->getParameterID(), "mic" + juce::String (d.channel + 1) + "_level");
        HostSide host;
        published->addListener (&host);
        p.session().history().clear();
        const float before = level.get();
        auto& fader = e.mixerView.getStrip (d.channel)->fader;

        const juce::Point<int> start (fader.getWidth() / 2, fader.getHeight() / 2);
        ASSERT_TRUE (GuiTest::dragThroughPeer (fader, start, start - juce::Point<int> (0, d.pixels), 10));
        const float dragged = level.get();
        EXPECT_EQ (dragged > before, d.pixels > 0) << before << " -> " << dragged;
        EXPECT_NE (dragged, before);
        EXPECT_EQ (host.begins, 1);
        EXPECT_EQ (host.ends, 1);
        EXPECT_GT (host.changes, 5);   // every move, not just the last
        EXPECT_FLOAT_EQ (published->getValue(), Settings::toNormalised (level.getSpec(), dragged));
        EXPECT_EQ (e.mixerView.getStrip (d.channel)->levelLabel.getText(), Settings::toText (level.getSpec(), dragged));
        for (int other = 0; other < 3; ++other)
            if (other != d.channel)
            {
                EXPECT_EQ (mic (other, Settings::micLevel).get(), 0.0f) << other;
            }

        // Ctrl+Z takes the whole drag back in one step.
        GuiTest::Person person (e);
        EXPECT_TRUE (person.press (juce::KeyPress ('z', ctrl, 'z')));
        EXPECT_EQ (level.get(), before);
        EXPECT_FALSE (p.session().history().canUndo());
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return fader.getValue() == (double) before; }, 2000));

        // The host automates the level: the fader and its value follow, no undo step made.
        host.begins = host.ends = 0;
        published->setValueNotifyingHost (published->convertTo0to1 (-12.0f));
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (fader.getValue() + 12.0) < 0.01; }, 2000)) << fader.getValue();
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return e.mixerView.getStrip (d.channel)->levelLabel.getText() == "-12.0 dB"; }, 2000))
            << e.mixerView.getStrip (d.channel)->levelLabel.getText();
        EXPECT_FALSE (p.session().history().canUndo());

        // A double-click puts it back to 0 dB, as one step of its own.
        ASSERT_TRUE (GuiTest::doubleClickThroughPeer (fader));
        EXPECT_EQ (level.get(), 0.0f);
        EXPECT_TRUE (p.session().history().canUndo());
        published->removeListener (&host);
    }

    // The kit-wide bleed beside the title, the same way: dragged down, published, undone.
    auto& kitBleed = p.global (Settings::kitBleed);
    auto* published = p.parameterFor (kitBleed);
    ASSERT_NE (published, nullptr);
    p.session().history().clear();
    auto& knob = e.mixerView.kitBleedKnob;
    const juce::Point<int> centre (knob.getWidth() / 2, knob.getHeight() / 2);
    ASSERT_TRUE (GuiTest::dragThroughPeer (knob, centre, centre + juce::Point<int> (0, 40), 10));
    EXPECT_LT (kitBleed.get(), 1.0f);
    EXPECT_FLOAT_EQ (published->getValue(), Settings::toNormalised (kitBleed.getSpec(), kitBleed.get()));
    GuiTest::Person person (e);
    EXPECT_TRUE (person.press (juce::KeyPress ('z', ctrl, 'z')));
    EXPECT_EQ (kitBleed.get(), 1.0f);
    EXPECT_FALSE (p.session().history().canUndo());
    e.removeFromDesktop();
}

TEST_F (Mixer, TypingALevelUnderTheFaderSetsItClamped)
{
    auto& e = openWithMics ({ "Kick In", "OH" });
    ASSERT_TRUE (clickMixer (e));
    GuiTest::Person person (e);
    auto& strip = *e.mixerView.getStrip (0);
    const struct { const char* typed; float expected; } cases[] = { { "-6", -6.0f }, { "+40 dB", 12.0f }, { "-100", -60.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        person.click (strip.levelLabel);
        ASSERT_NE (strip.levelLabel.getCurrentTextEditor(), nullptr);
        person.type (c.typed);
        person.press (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_FLOAT_EQ (mic (0, Settings::micLevel).get(), c.expected);
        EXPECT_FLOAT_EQ ((float) strip.fader.getValue(), c.expected);
    }
    e.removeFromDesktop();
}

TEST_F (Mixer, MuteSoloAndPolarityClicksSwitchTheirChannelsSettings)
{
    auto& e = openWithMics ({ "Kick In", "Snare Top", "OH" });
    ASSERT_TRUE (clickMixer (e));
    const struct { const char* what; int channel; int setting; juce::TextButton MixerStrip::* button; } cases[] = {
        { "mute", 0, Settings::micMute, &MixerStrip::muteButton },
        { "solo", 1, Settings::micSolo, &MixerStrip::soloButton },
        { "polarity", 2, Settings::micPolarity, &MixerStrip::polarityButton },
        { "solo of the stereo channel", 2, Settings::micSolo, &MixerStrip::soloButton },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& setting = mic (c.channel, c.setting);
        auto& button = e.mixerView.getStrip (c.channel)->*c.button;
        auto* published = p.parameterFor (setting);
        ASSERT_NE (published, nullptr);
        p.session().history().clear();
        ASSERT_FALSE (setting.isOn());

        GuiTest::clickThroughPeer (button);
        EXPECT_TRUE (setting.isOn());
        EXPECT_TRUE (button.getToggleState());
        EXPECT_EQ (published->getValue(), 1.0f);
        for (int other = 0; other < 3; ++other)
            if (other != c.channel)
            {
                EXPECT_FALSE (mic (other, c.setting).isOn()) << other;
            }

        GuiTest::clickThroughPeer (button);
        EXPECT_FALSE (setting.isOn());
        EXPECT_FALSE (button.getToggleState());

        // Two clicks, two steps: one undo switches it on again.
        GuiTest::Person person (e);
        EXPECT_TRUE (person.press (juce::KeyPress ('z', ctrl, 'z')));
        EXPECT_TRUE (setting.isOn());
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return button.getToggleState(); }, 2000));
        EXPECT_TRUE (person.press (juce::KeyPress ('z', ctrl, 'z')));
        EXPECT_FALSE (setting.isOn());
    }
    e.removeFromDesktop();
}

TEST_F (Mixer, ABusChosenInTheListIsTheChannelsBusAsOneUndoStep)
{
    auto& e = openWithMics ({ "Kick In", "Snare Top", "OH" });
    ASSERT_TRUE (clickMixer (e));
    const struct { int channel; int bus; } choices[] = { { 1, 2 }, { 1, 6 }, { 0, 1 } };
    for (const auto& c : choices)
    {
        SCOPED_TRACE (juce::String (c.channel) + " to " + Settings::busName (c.bus));
        auto& bus = p.global (Settings::micBus (c.channel));
        const float before = bus.get();
        p.session().history().clear();
        auto& box = e.mixerView.getStrip (c.channel)->busBox;
        EXPECT_EQ (box.getText(), Settings::busName (juce::roundToInt (before)));

        // The list opens on a click; its item is clicked once the menu takes clicks.
        GuiTest::clickThroughPeer (box);
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);
        GuiTest::pump (300);
        const auto items = menuItems (*menu);
        ASSERT_EQ ((int) items.size(), Settings::numBuses);
        GuiTest::clickThroughPeer (*items[(size_t) c.bus]);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return openMenu (0) == nullptr; }, 2000));
        GuiTest::pump (30);

        EXPECT_EQ (bus.get(), (float) c.bus);
        EXPECT_EQ (box.getText(), Settings::busName (c.bus));
        for (int other = 0; other < 3; ++other)
            if (other != c.channel)
            {
                EXPECT_EQ (p.global (Settings::micBus (other)).get(), other == 1 && c.channel == 0 ? 6.0f : 0.0f) << other;
            }

        // Ctrl+Z gives the bus before back, and the list shows it.
        GuiTest::Person person (e);
        EXPECT_TRUE (person.press (juce::KeyPress ('z', ctrl, 'z')));
        EXPECT_EQ (bus.get(), before);
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return box.getText() == Settings::busName (juce::roundToInt (before)); }, 2000));
        EXPECT_TRUE (person.press (juce::KeyPress ('Z', ctrl | juce::ModifierKeys::shiftModifier, 'Z')));
        EXPECT_EQ (bus.get(), (float) c.bus);
    }
    e.removeFromDesktop();
}

TEST_F (Mixer, TabReachesEveryControlAndReturnWorksTheButtonItReached)
{
    // More strips than the window shows side by side.
    juce::StringArray names { "Kick In", "Snare Top" };
    for (int i = 3; i <= 16; ++i)
        names.add ("Mic " + juce::String (i));
    auto& e = openWithMics (names);
    e.ownsTransportKeys = true;   // Space is the window's own, as in the standalone program
    ASSERT_TRUE (clickMixer (e));
    GuiTest::Person person (e);
    auto& view = e.mixerView;
    ASSERT_TRUE (view.viewport.getHorizontalScrollBar().isVisible());

    // Tab walks the view; a caption it reaches opens for typing (its text field has the focus),
    // and a control in a strip out of sight scrolls it into view.
    std::set<juce::Component*> reached;
    for (int press = 0; press < 8 * names.size(); ++press)
    {
        person.press (juce::KeyPress (juce::KeyPress::tabKey));
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (auto* field = dynamic_cast<juce::TextEditor*> (focused))
            focused = field->getParentComponent();
        reached.insert (focused);
        if (auto* strip = focused != nullptr ? focused->findParentComponentOfClass<MixerStrip>() : nullptr)
        {
            const auto shown = view.viewport.getViewArea();
            const auto at = view.viewport.getViewedComponent()->getLocalArea (focused, focused->getLocalBounds());
            EXPECT_TRUE (shown.contains (at)) << strip->nameLabel.getText() << " " << at.toString() << " in " << shown.toString();
        }
    }
    EXPECT_TRUE (reached.count (&view.kitBleedLabel));
    for (int i = 0; i < view.getNumStrips(); ++i)
    {
        auto& strip = *view.getStrip (i);
        const std::pair<const char*, juce::Component*> controls[] = {
            { "bus", &strip.busBox }, { "pan", &strip.panLabel }, { "bleed", &strip.bleedLabel }, { "mute", &strip.muteButton },
            { "solo", &strip.soloButton }, { "polarity", &strip.polarityButton }, { "level", &strip.levelLabel },
        };
        for (const auto& [what, control] : controls)
            EXPECT_TRUE (reached.count (control)) << strip.nameLabel.getText() << " " << what;
    }

    // On a button Tab reached, Return switches it and the focus stays for the next key; Space
    // still plays the selected pad, to hear the mix.
    person.press (juce::KeyPress (juce::KeyPress::escapeKey));   // leaves a caption being typed into
    auto& solo = view.getStrip (1)->soloButton;
    for (int press = 0; press < 8 * names.size() && ! solo.hasKeyboardFocus (false); ++press)
        person.press (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (solo.hasKeyboardFocus (false));
    EXPECT_TRUE (person.press (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (GuiTest::pumpUntil ([this] { return mic (1, Settings::micSolo).isOn(); }, 2000));
    EXPECT_TRUE (solo.hasKeyboardFocus (false));
    EXPECT_TRUE (person.press (juce::KeyPress (juce::KeyPress::spaceKey)));
    TestAudio::renderBlock (p, 2, 256);
    EXPECT_TRUE (p.pads[0].isPlaying());
    EXPECT_TRUE (mic (1, Settings::micSolo).isOn());

    // A button clicked gives the keys back to the window: Return plays, it does not click again.
    auto& mute = view.getStrip (0)->muteButton;
    person.click (mute);
    ASSERT_TRUE (mic (0, Settings::micMute).isOn());
    EXPECT_TRUE (GuiTest::pumpUntil ([&e] { return e.hasKeyboardFocus (false); }, 2000));
    EXPECT_TRUE (person.press (juce::KeyPress (juce::KeyPress::returnKey)));
    GuiTest::pump (50);
    EXPECT_TRUE (mic (0, Settings::micMute).isOn());
    e.removeFromDesktop();
}

TEST_F (Mixer, AtEverySizeEveryStripControlIsWholeAndInReachByScrolling)
{
    juce::StringArray many;
    for (int i = 0; i < Settings::numMicChannels; ++i)
        many.add ("Microphone " + juce::String (i + 1));
    const struct { int width, height; int channels; } cases[] = {
        { 800, 500, 3 }, { 800, 500, Settings::numMicChannels }, { 960, 600, 8 },
        { 1920, 500, Settings::numMicChannels }, { 800, 1000, 12 }, { 3840, 2160, 3 }, { 3840, 2160, Settings::numMicChannels },
    };
    for (const auto& c : cases)
    {
        const auto what = juce::String (c.width) + "x" + juce::String (c.height) + " with " + juce::String (c.channels);
        SCOPED_TRACE (what);
        juce::StringArray names;
        for (int i = 0; i < c.channels; ++i)
            names.add (many[i]);
        auto& e = openWithMics (names, c.width, c.height);
        ASSERT_EQ (e.getWidth(), c.width);
        ASSERT_EQ (e.getHeight(), c.height);
        ASSERT_TRUE (clickMixer (e));
        auto& view = e.mixerView;
        ASSERT_EQ (view.getNumStrips(), c.channels);
        EXPECT_TRUE (e.getLocalBounds().contains (view.getBounds())) << view.getBounds().toString();
        EXPECT_FALSE (view.getBounds().intersects (e.masterPanel.getBounds()));
        EXPECT_GE (view.kitBleedKnob.getY(), 0);
        EXPECT_GE (knobAcross (view.kitBleedKnob), 28.0f);

        auto& viewport = view.viewport;
        auto* holder = viewport.getViewedComponent();
        ASSERT_NE (holder, nullptr);
        // Up and down nothing needs scrolling: the strips are as tall as the view holds.
        EXPECT_LE (holder->getHeight(), viewport.getMaximumVisibleHeight());
        const bool scrolls = holder->getWidth() > viewport.getMaximumVisibleWidth();
        EXPECT_EQ (viewport.getHorizontalScrollBar().isVisible(), scrolls);

        // The last strip comes into view by dragging the scroll bar's thumb to the right end;
        // the wheel over a strip (not over a control) moves the strips sideways back.
        auto& last = *view.getStrip (c.channels - 1);
        if (scrolls)
        {
            auto& bar = viewport.getHorizontalScrollBar();
            const int y = bar.getHeight() / 2;
            ASSERT_TRUE (GuiTest::dragThroughPeer (bar, { 20, y }, { bar.getWidth() + 200, y }, 10));
        }
        EXPECT_TRUE (viewport.getViewArea().contains (last.getBounds())) << viewport.getViewArea().toString() << " " << last.getBounds().toString();
        if (scrolls)
        {
            const int end = viewport.getViewPositionX();
            ASSERT_TRUE (GuiTest::wheelThroughPeer (last.nameLabel, 3));
            EXPECT_LT (viewport.getViewPositionX(), end);
            EXPECT_EQ (viewport.getViewPositionY(), 0);
        }

        for (int i = 0; i < view.getNumStrips(); ++i)
        {
            auto& strip = *view.getStrip (i);
            const auto label = what + ", strip " + juce::String (i + 1);
            const std::pair<const char*, juce::Component*> controls[] = {
                { "name", &strip.nameLabel }, { "bus", &strip.busBox }, { "pan", &strip.panKnob }, { "pan caption", &strip.panLabel },
                { "bleed", &strip.bleedKnob }, { "bleed caption", &strip.bleedLabel }, { "mute", &strip.muteButton },
                { "solo", &strip.soloButton }, { "polarity", &strip.polarityButton }, { "fader", &strip.fader },
                { "level", &strip.levelLabel }, { "meter", &strip.meter },
            };
            for (const auto& [name, control] : controls)
            {
                EXPECT_TRUE (control->isVisible()) << label << " " << name;
                EXPECT_TRUE (strip.getLocalBounds().contains (control->getBounds())) << label << " " << name << " " << control->getBounds().toString();
                for (const auto& [otherName, other] : controls)
                    if (other != control)
                    {
                        EXPECT_FALSE (control->getBounds().intersects (other->getBounds())) << label << " " << name << " / " << otherName;
                    }
            }
            EXPECT_TRUE (holder->getLocalBounds().contains (strip.getBounds())) << label;
            // No control smaller than the rest of the window's: knobs 28 px drawn, buttons and
            // lists 24 px tall with their labels whole, a fader with a travel to speak of.
            EXPECT_GE (knobAcross (strip.panKnob), 28.0f) << label;
            EXPECT_GE (knobAcross (strip.bleedKnob), 28.0f) << label;
            EXPECT_GE (strip.busBox.getHeight(), 24) << label;
            for (auto* b : { &strip.muteButton, &strip.soloButton, &strip.polarityButton })
            {
                EXPECT_GE (b->getHeight(), 24) << label << " " << b->getButtonText();
                EXPECT_GE (b->getLookAndFeel().getTextButtonFont (*b, b->getHeight()).getHeight(),
                           KestrelboxLookAndFeel::textButtonFontHeight (b->getHeight()) - 0.01f) << label << " " << b->getButtonText();   // not squeezed
                EXPECT_LE (b->getLookAndFeel().getTextButtonFont (*b, b->getHeight()).getStringWidthFloat (b->getButtonText()),
                           (float) buttonTextWidth (*b)) << label << " " << b->getButtonText();
            }
            EXPECT_GE (strip.fader.getHeight(), 60) << label;
            const auto levelFont = strip.levelLabel.getFont();
            EXPECT_LE (levelFont.getStringWidthFloat ("-inf dB"), (float) strip.levelLabel.getWidth()) << label;
            const auto busFont = e.getLookAndFeel().getComboBoxFont (strip.busBox);
            for (int b = 0; b < Settings::numBuses; ++b)
                EXPECT_LE (busFont.getStringWidthFloat (Settings::busName (b)), (float) strip.busBox.getWidth() - 40.0f) << label;   // the arrow's 30 px, the label's 10
        }
        GuiTest::keepPicture (e, "mixer-" + what.replace (" ", "-"));
        e.removeFromDesktop();
        editor.reset();
    }
}
