#include "ui/panels/MixerStrip.h"
#include "ui/panels/KnobSetup.h"
#include "ui/KestrelboxLookAndFeel.h"
#include "ui/Palette.h"

namespace
{
    // Sizes as drawn for a 960 x 600 window; a larger window scales them, a smaller one keeps
    // them (every control keeps the least size the rest of the window gives its kind).
    constexpr int drawnWidth = 96;
    constexpr int buttonHeight = 24, nameHeight = 18, captionHeight = 15, valueHeight = 18;
    constexpr int knobBox = 37;          // 28 px drawn, the window's least knob
    constexpr int gap = 4, leastTravel = 60;

    int scaled (int size, float scale) { return juce::roundToInt ((float) size * juce::jmax (1.0f, scale)); }

    juce::String polaritySign() { return juce::String (juce::CharPointer_UTF8 ("\xc3\x98")); }   // the desk's "phase" sign
}

MixerStrip::MixerStrip (DrumEngine& e, int c, const MicChannelDescription& kitChannel, EditHistory* h)
    : channel (juce::jlimit (0, Settings::numMicChannels - 1, c)), engine (e), history (h)
{
    const auto name = kitChannel.name.isNotEmpty() ? kitChannel.name : "Mic " + juce::String (channel + 1);
    setTitle (name);

    nameLabel.setText (name, juce::dontSendNotification);
    nameLabel.setTooltip (name + (kitChannel.numChannels > 1 ? " (stereo)" : ""));
    nameLabel.setColour (juce::Label::textColourId, Palette::textBright);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setMinimumHorizontalScale (0.6f);
    addAndMakeVisible (nameLabel);

    for (int b = 0; b < Settings::numBuses; ++b)
        busBox.addItem (Settings::busName (b), b + 1);   // item ids must not be 0
    busBox.setTitle (name + " output bus");
    busBox.setTooltip ("The output bus " + name + " plays on (its stereo pair once multi-out is on)");
    busBox.setColour (juce::ComboBox::backgroundColourId, Palette::borderBlue);
    busBox.setColour (juce::ComboBox::textColourId, Palette::textBright);
    busBox.setColour (juce::ComboBox::outlineColourId, Palette::borderBlue.brighter (0.3f));
    busBox.setColour (juce::ComboBox::arrowColourId, Palette::textBright);
    busBox.onChange = [this] { busChosen(); };
    addAndMakeVisible (busBox);

    const auto setting = [this] (int m) -> SettingValue& { return engine.global (Settings::micSetting (channel, m)); };
    KnobSetup::configure (*this, panKnob, panLabel, { "Pan", setting (Settings::micPan).getSpec() });
    KnobSetup::configure (*this, bleedKnob, bleedLabel, { "Bleed", setting (Settings::micBleed).getSpec() });

    // A desk's fader: a drag moves it from where it is (a click never makes it jump), and its
    // value shows under it at all times; a click on the value types one.
    KnobSetup::configure (*this, fader, levelLabel, { "Level", setting (Settings::micLevel).getSpec() });
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setSliderSnapsToMousePosition (false);
    fader.setColour (juce::Slider::backgroundColourId, Palette::bgDark.darker (0.4f));
    fader.setColour (juce::Slider::trackColourId, Palette::accentGreen.darker (0.5f));
    fader.setColour (juce::Slider::thumbColourId, Palette::textBright);
    levelLabel.setColour (juce::Label::textColourId, Palette::textBright);

    polarityButton.setButtonText (polaritySign());
    const struct { juce::TextButton& button; const char* what; juce::Colour on; } switches[] = {
        { muteButton, "Mute: silence this microphone", juce::Colour (0xffcc3344) },
        { soloButton, "Solo: hear only the soloed microphones", juce::Colour (0xffccaa22) },
        { polarityButton, "Polarity: turn this microphone's signal upside down", Palette::accentGreen.darker (0.4f) },
    };
    for (const auto& s : switches)
    {
        s.button.setColour (juce::TextButton::buttonColourId, Palette::borderBlue);
        s.button.setColour (juce::TextButton::buttonOnColourId, s.on);
        s.button.setColour (juce::TextButton::textColourOffId, Palette::textBright);
        s.button.setColour (juce::TextButton::textColourOnId, Palette::textBright);
        s.button.setTooltip (juce::String (s.what) + " (" + name + ")");
        addAndMakeVisible (s.button);
    }

    meter.singleBar = true;
    addAndMakeVisible (meter);

    const auto stepName = [&name] (const char* what) { return name + " " + what; };
    attachments.add (new SettingAttachment (setting (Settings::micLevel), fader, history, stepName ("level")));
    attachments.add (new SettingAttachment (setting (Settings::micPan), panKnob, history, stepName ("pan")));
    attachments.add (new SettingAttachment (setting (Settings::micBleed), bleedKnob, history, stepName ("bleed")));
    attachments.add (new SettingAttachment (setting (Settings::micMute), muteButton, history, stepName ("mute")));
    attachments.add (new SettingAttachment (setting (Settings::micSolo), soloButton, history, stepName ("solo")));
    attachments.add (new SettingAttachment (setting (Settings::micPolarity), polarityButton, history, stepName ("polarity")));
    // The attachment names the control after the setting's row ("Mic 3 Level"); a person and
    // a screen reader know the microphone by the kit's name.
    fader.setTitle (stepName ("level"));
    panKnob.setTitle (stepName ("pan"));
    bleedKnob.setTitle (stepName ("bleed"));
    fader.setTooltip (name + " level: drag to change, Shift-drag for fine steps, double-click for 0 dB, click the value to type one");
    panKnob.setTooltip (name + " pan: drag to change, Shift-drag for fine steps, double-click for the centre, click the caption to type one");
    bleedKnob.setTooltip (name + " bleed: how much of the other drums this microphone hears (100 % as recorded); "
                          "double-click to reset, click the caption to type one");
    fader.setCaption (&levelLabel, "Level", true);
    showBus();
}

MixerStrip::~MixerStrip()
{
    attachments.clear();
}

int MixerStrip::widthFor (float scale)
{
    return scaled (drawnWidth, scale);
}

int MixerStrip::minimumHeightFor (float scale)
{
    return scaled (nameHeight + buttonHeight + knobBox + captionHeight + buttonHeight + valueHeight + leastTravel + 7 * gap, scale);
}

void MixerStrip::poll()
{
    // A silent channel's meter, once fallen, is not drawn again on every tick.
    const float level = engine.getMicMeter (channel);
    const float shownLevel = meter.levelLeft, shownPeak = meter.peakLeft;
    meter.update (level, level);
    // (A bar below a ten-millionth is under a pixel; a peak mark below 1e-4 is not drawn.)
    const bool seen = juce::jmax (shownLevel, meter.levelLeft) > 1.0e-7f || juce::jmax (shownPeak, meter.peakLeft) > 1.0e-4f;
    if (seen && (meter.levelLeft != shownLevel || meter.peakLeft != shownPeak))
        meter.repaint();
    if (engine.global (Settings::micBus (channel)).get() != shownBus)
        showBus();
}

void MixerStrip::showBus()
{
    const juce::ScopedValueSetter<bool> guard (showingBus, true);
    shownBus = engine.global (Settings::micBus (channel)).get();
    busBox.setSelectedId (juce::roundToInt (shownBus) + 1, juce::dontSendNotification);
}

void MixerStrip::busChosen()
{
    if (showingBus || busBox.getSelectedId() == 0)
        return;
    auto& bus = engine.global (Settings::micBus (channel));
    const float before = bus.get();
    const float chosen = (float) (busBox.getSelectedId() - 1);
    if (chosen == before)
        return;
    // One choice is one complete gesture and one undo step, as a click on a switch is.
    bus.beginGesture();
    bus.set (chosen);
    bus.endGesture();
    shownBus = bus.get();
    if (history != nullptr)
        history->recordSetting (bus, before, bus.get(), nameLabel.getText() + " bus");
}

void MixerStrip::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (Palette::panelBg.darker (0.2f));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.5f));
    g.drawRoundedRectangle (b, 4.0f, 1.0f);
}

void MixerStrip::resized()
{
    const float s = juce::jmax (1.0f, (float) getWidth() / (float) drawnWidth);
    const auto sized = [s] (int size) { return juce::roundToInt ((float) size * s); };
    auto area = getLocalBounds().reduced (sized (gap));
    const int g = sized (gap);

    nameLabel.setFont (juce::Font (juce::jmax (13.0f, 13.0f * s), juce::Font::bold));
    nameLabel.setBounds (area.removeFromTop (sized (nameHeight)));
    area.removeFromTop (g);

    busBox.setBounds (area.removeFromTop (sized (buttonHeight)));
    area.removeFromTop (g);

    // Pan and bleed side by side, each over its caption.
    auto knobs = area.removeFromTop (sized (knobBox) + sized (captionHeight));
    const int half = knobs.getWidth() / 2;
    for (auto [knob, label] : { std::pair<Knob*, juce::Label*> { &panKnob, &panLabel }, { &bleedKnob, &bleedLabel } })
    {
        auto column = knobs.removeFromLeft (half);
        label->setFont (juce::Font (juce::jmax (12.0f, 12.0f * s)));
        label->setBounds (column.removeFromBottom (sized (captionHeight)));
        knob->setBounds (column.withSizeKeepingCentre (juce::jmin (column.getWidth(), sized (knobBox)), column.getHeight()));
    }
    area.removeFromTop (g);

    auto buttons = area.removeFromTop (sized (buttonHeight));
    const int buttonWidth = (buttons.getWidth() - 2 * g) / 3;
    for (auto* b : { &muteButton, &soloButton, &polarityButton })
    {
        b->setBounds (buttons.removeFromLeft (buttonWidth));
        buttons.removeFromLeft (g);
    }
    area.removeFromTop (g);

    levelLabel.setFont (juce::Font (juce::jmax (13.0f, 13.0f * s), juce::Font::bold));
    levelLabel.setBounds (area.removeFromBottom (sized (valueHeight)));
    area.removeFromBottom (g);

    // The fader and its meter share the rest; the fader's travel is the drag that takes it
    // from bottom to top, so the thumb stays under the pointer.
    meter.setBounds (area.removeFromRight (sized (12)));
    area.removeFromRight (g);
    fader.setBounds (area);
    fader.setMouseDragSensitivity (juce::jmax (leastTravel, area.getHeight()));
}
