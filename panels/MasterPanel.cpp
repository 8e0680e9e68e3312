/*
 * Builds and lays out the master strip, whose sizes all follow from its height. The constructor
 * sets ranges, defaults and texts once; resized then cuts the strip from its outer edges inwards
 * and gives the knobs what is left. No callbacks are attached here, so a control's value simply
 * waits in the control until it is read.
 */
#include "MasterPanel.h"
#include "KnobSetup.h"
#include "editor/Palette.h"

MasterPanel::MasterPanel()
{
    titleLabel.setText ("MASTER", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (titleLabel);

    KnobSetup::configure (*this, volumeSlider, volumeLabel, { "Volume", 0.0, 2.0, 0.01, 1.0 });
    KnobSetup::configure (*this, tuneSlider, tuneLabel, { "Tune", -12.0, 12.0, 0.1, 0.0 });
    KnobSetup::configure (*this, panSlider, panLabel, { "Pan", -1.0, 1.0, 0.01, 0.0 });

    // The limiter starts switched on. The button's own text stays empty because limiterLabel
    // carries the word, in its own font and colour.
    limiterButton.setToggleState (true, juce::dontSendNotification);
    limiterButton.setButtonText ({});
    addAndMakeVisible (limiterButton);

    limiterLabel.setText ("LIMITER", juce::dontSendNotification);
    limiterLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    limiterLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (limiterLabel);

    addAndMakeVisible (meter);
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
    // Sizes are written for a strip 52 pixels high and scaled from there, with floors that keep
    // text and switch usable: at 104 pixels the title is 32, at 26 it stops at 12 instead of
    // shrinking to 8.
    const float s = (float) getHeight() / 52.0f;
    const float titleSize = juce::jmax (16.0f * s, 12.0f);
    const float C = juce::jmax (12.0f * s, 9.0f);
    const int captionHeight = (int) (C + 4.0f);
    const int switchWidth = juce::jmax ((int) (36.0f * s), 28);
    const int S = juce::jmax ((int) (16.0f * s), 14);
    const float limiterTextSize = juce::jmax (13.0f * s, 10.0f);

    titleLabel.setFont (juce::Font (titleSize, juce::Font::bold));
    titleLabel.setBounds (area.removeFromLeft ((int) (65.0f * s)).withTrimmedTop (2).withTrimmedBottom (2));
    meter.setBounds (area.removeFromRight ((int) (28.0f * s)).withTrimmedTop (2).withTrimmedBottom (2));
    area.removeFromRight (6);

    auto limiter = area.removeFromRight ((int) (90.0f * s));
    // Centres a row of S + 4 pixels in the strip. At height 52 the area starts at 6 and is 40
    // high, S is 16, so the row is 20 high and starts at 16.
    const int rowTop = area.getY() + (area.getHeight() - (S + 4)) / 2;
    auto row = juce::Rectangle<int> (limiter.getX(), rowTop, limiter.getWidth(), S + 4);
    auto piece = row.removeFromLeft (juce::jmin (switchWidth, row.getWidth()));
    // If the row is narrower than the switch, the switch keeps its width and hangs over its piece
    // equally on both sides.
    limiterButton.setBounds (piece.getX() + (piece.getWidth() - switchWidth) / 2, piece.getY() + (piece.getHeight() - S) / 2, switchWidth, S);
    limiterLabel.setFont (juce::Font (limiterTextSize, juce::Font::bold));
    limiterLabel.setBounds (row);
    area.removeFromRight (6);

    // Must follow the cuts above, since the knobs share the remaining width. Whole-pixel division
    // can leave up to two pixels unused at the right.
    const int columnWidth = area.getWidth() / 3;
    for (auto [knob, label] : { std::pair<juce::Slider*, juce::Label*> { &volumeSlider, &volumeLabel }, { &tuneSlider, &tuneLabel }, { &panSlider, &panLabel } })
    {
        auto column = area.removeFromLeft (columnWidth);
        label->setFont (juce::Font (C));
        // The caption takes its height first and the knob gets the rest of the column.
        label->setBounds (column.removeFromBottom (captionHeight));
        knob->setBounds (column);
    }
}
