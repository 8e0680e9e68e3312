/*
 * Holds the controls of the master output: three knobs, two switches and a meter in one strip. The
 * constructor sets them up with their starting values, and attach() then binds knobs and switches
 * to the parameters it is given, passing on the edit history. resized() cuts the title, meter and
 * switches off the two ends and leaves the middle to the knobs, whose captions go under or beside
 * them as the space allows.
 */
#include "ui/panels/MasterPanel.h"
#include "ui/panels/KnobSetup.h"
#include "ui/KestrelboxLookAndFeel.h"
#include "ui/Palette.h"

MasterPanel::MasterPanel()
{
    titleLabel.setText ("MASTER", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (titleLabel);

    KnobSetup::configure (*this, volumeSlider, volumeLabel, { "Volume", Settings::global (Settings::masterVolume) });
    KnobSetup::configure (*this, tuneSlider, tuneLabel, { "Tune", Settings::global (Settings::masterTune) });
    KnobSetup::configure (*this, panSlider, panLabel, { "Pan", Settings::global (Settings::masterPan) });

    limiterButton.setToggleState (true, juce::dontSendNotification);
    limiterButton.setButtonText ({});
    addAndMakeVisible (limiterButton);

    limiterLabel.setText ("LIMITER", juce::dontSendNotification);
    limiterLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    limiterLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (limiterLabel);

    multiOutButton.setToggleState (false, juce::dontSendNotification);
    multiOutButton.setButtonText ({});
    multiOutButton.setTooltip ("Multi-out: pads sound on their group outputs when the host enables them; off, everything plays on Main");
    addAndMakeVisible (multiOutButton);

    multiOutLabel.setText ("MULTI-OUT", juce::dontSendNotification);
    multiOutLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    multiOutLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (multiOutLabel);

    // The master section acts on the Main pair only: the meter says so.
    meterLabel.setText ("MAIN", juce::dontSendNotification);
    meterLabel.setColour (juce::Label::textColourId, Palette::textDim);
    meterLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (meterLabel);

    limiterButton.setTooltip ("Peak limiter on the Main output");
    addAndMakeVisible (meter);
}

void MasterPanel::attach (SettingParameter& volume, SettingParameter& tune, SettingParameter& pan,
                          SettingParameter& limiter, SettingParameter& multiOut, EditHistory* history)
{
    // Clearing first lets attach() be called again without leaving a control bound twice.
    attachments.clear();
    attachments.add (new SettingAttachment (volume, volumeSlider, history, volume.getSpec().name));
    attachments.add (new SettingAttachment (tune, tuneSlider, history, tune.getSpec().name));
    attachments.add (new SettingAttachment (pan, panSlider, history, pan.getSpec().name));
    attachments.add (new SettingAttachment (limiter, limiterButton, history, limiter.getSpec().name));
    attachments.add (new SettingAttachment (multiOut, multiOutButton, history, multiOut.getSpec().name));
}

void MasterPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (Palette::panelBg.darker (0.2f));
    g.fillRoundedRectangle (b, 4.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.3f));
    g.drawRoundedRectangle (b, 4.0f, 1.0f);
}

void MasterPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    // Scale 1 is a strip 52 px high: the title is then 16, the caption text 12 and captionHeight
    // 16.
    const float s = (float) getHeight() / 52.0f;
    const float titleSize = juce::jmax (16.0f * s, 12.0f);
    const float C = juce::jmax (12.0f * s, 9.0f);
    const int captionHeight = (int) (C + 4.0f);
    // The strip is short: two switches stacked take its height, so they grow a little slower
    // than the panel, and in the smallest window give up a pixel or two to stay inside it.
    const auto switchSize = KestrelboxLookAndFeel::switchSize (0.85f * s);
    // At 52 px the area is 40 high, so the cap is 40 / 2 - 2 = 18; at 36 px it would be 10, and
    // the floor of 14 holds instead.
    const int S = juce::jmin (switchSize.y, juce::jmax (14, area.getHeight() / 2 - 2));
    const int switchWidth = 2 * S;
    const float limiterTextSize = juce::jmax (13.0f * s, 10.0f);

    titleLabel.setFont (juce::Font (titleSize, juce::Font::bold));
    // The order of the cuts sets the order on screen. At scale 1 they take 65, 28, 40, 6, 100 and
    // 6 px, 245 together, so a panel 545 wide keeps 288 for the knobs.
    titleLabel.setBounds (area.removeFromLeft ((int) (65.0f * s)).withTrimmedTop (2).withTrimmedBottom (2));
    meter.setBounds (area.removeFromRight ((int) (28.0f * s)).withTrimmedTop (2).withTrimmedBottom (2));
    meterLabel.setFont (juce::Font (C, juce::Font::bold));
    meterLabel.setBounds (area.removeFromRight ((int) (40.0f * s)));
    area.removeFromRight (6);

    // LIMITER and MULTI-OUT, one above the other.
    auto switches = area.removeFromRight ((int) (100.0f * s));
    const int rowHeight = juce::jmax (S + 2, switches.getHeight() / 2);
    // Rows taller than half the strip make this offset negative, which spreads the excess evenly
    // above and below: at 36 px with a 14 px switch, two rows of 16 in 24 px start 4 px higher,
    // still inside the 6 px margin.
    const int stackTop = switches.getY() + (switches.getHeight() - 2 * rowHeight) / 2;
    const std::pair<juce::Button*, juce::Label*> rows[] = { { &limiterButton, &limiterLabel }, { &multiOutButton, &multiOutLabel } };
    for (int r = 0; r < 2; ++r)
    {
        auto row = juce::Rectangle<int> (switches.getX(), stackTop + r * rowHeight, switches.getWidth(), rowHeight);
        auto piece = row.removeFromLeft (juce::jmin (switchWidth, row.getWidth()));
        const int h = juce::jmin (S, rowHeight - 2);
        rows[r].first->setBounds (piece.getX() + (piece.getWidth() - switchWidth) / 2, piece.getY() + (piece.getHeight() - h) / 2, switchWidth, h);
        rows[r].second->setFont (juce::Font (limiterTextSize, juce::Font::bold));
        rows[r].second->setBounds (row.withTrimmedLeft (4));
    }
    area.removeFromRight (6);

    const int columnWidth = area.getWidth() / 3;
    constexpr int minimumKnob = 28, comfortableKnob = 37;
    for (auto [knob, label] : { std::pair<juce::Slider*, juce::Label*> { &volumeSlider, &volumeLabel }, { &tuneSlider, &tuneLabel }, { &panSlider, &panLabel } })
    {
        auto column = area.removeFromLeft (columnWidth);
        // Set before the caption is measured, as captionWidth is taken from the label's own font.
        label->setFont (juce::Font (C));
        // The caption goes under the knob where that leaves the knob comfortably big (37 px:
        // 28 drawn); a short strip puts it beside the knob, which takes the strip's height.
        const int captionWidth = (int) std::ceil (label->getFont().getStringWidthFloat (label->getText())) + 8;
        const bool beside = column.getHeight() - captionHeight < comfortableKnob
                         && column.getWidth() >= column.getHeight() + captionWidth;
        // At 52 px the column is 40 high and a caption below would leave 24, under the least size
        // of 28, so it goes beside whatever the width. At 64 px it would leave 52 - 18 = 34: below
        // is then chosen only where the column is narrower than 52 plus captionWidth. At 80 px 46
        // is left and the caption goes below.
        if (! beside && column.getHeight() - captionHeight >= minimumKnob)
        {
            label->setBounds (column.removeFromBottom (captionHeight));
            // Set in both branches, since a later resize can move the caption from one place to
            // the other.
            label->setJustificationType (juce::Justification::centred);
            knob->setBounds (column);
        }
        else
        {
            // A short strip: the caption goes beside the knob, which keeps its least size.
            knob->setBounds (column.removeFromLeft (juce::jmax (minimumKnob, column.getHeight())));
            // The caption gets only the rest of the column, which can be less than its text needs
            // when the height forced this branch.
            label->setBounds (column);
            label->setJustificationType (juce::Justification::centredLeft);   // next to its knob
        }
    }
}
