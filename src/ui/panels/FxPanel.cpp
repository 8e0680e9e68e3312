/*
 * Sets up, binds, lays out and paints the effect controls of one pad. The constructor gives the
 * knobs their ranges and captions from knobRows, and setPad() walks the same rows to attach them,
 * so a knob's setting is named in one place. resized() divides the panel into four sections,
 * layoutSection() places the controls in each, and grMeterBounds keeps the rectangle where
 * paintOverChildren() draws grValue. Sizes scale with the panel's height, 220 px being scale 1.
 */
#include "ui/panels/FxPanel.h"
#include "ui/panels/KnobSetup.h"
#include "ui/KestrelboxLookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

// The rows hold references to the knobs and labels, which the class declares before knobRows, so
// they are already built when the rows are filled.
FxPanel::FxPanel()
    : knobRows { {
          { thresholdKnob, thresholdLabel, "Threshold", Settings::compThreshold }, { ratioKnob, ratioLabel, "Ratio", Settings::compRatio },
          { loKnob, loLabel, "Lo", Settings::eqLo }, { midKnob, midLabel, "Mid", Settings::eqMid }, { hiKnob, hiLabel, "Hi", Settings::eqHi },
          { driveKnob, driveLabel, "Drive", Settings::distDrive }, { mixKnob, mixLabel, "Mix", Settings::distMix },
          { sizeKnob, sizeLabel, "Size", Settings::reverbSize }, { decayKnob, decayLabel, "Decay", Settings::reverbDecay },
      } }
{
    const struct { juce::Label& label; const char* text; } titles[] = {
        { compTitle, "COMPRESSOR" }, { eqTitle, "EQ" }, { distTitle, "DISTORTION" }, { reverbTitle, "REVERB" },
    };
    for (const auto& t : titles)
    {
        t.label.setText (t.text, juce::dontSendNotification);
        t.label.setColour (juce::Label::textColourId, Palette::accentGreen);
        t.label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (t.label);
    }

    for (const auto& k : knobRows)
    {
        KnobSetup::configure (*this, k.knob, k.label, { k.caption, Settings::pad (k.setting) });
        k.knob.getProperties().set ("knobType", "dark");
    }

    for (auto* toggle : { &compToggle, &eqToggle, &distToggle, &reverbToggle })
    {
        toggle->setToggleState (false, juce::dontSendNotification);
        toggle->setButtonText ({});
        addAndMakeVisible (toggle);
    }
}

void FxPanel::setPad (DrumPad* p, KitSession* session)
{
    // The old bindings go before new ones are made, so a control is never attached to two pads at
    // once. A null pad stops after this, which leaves the controls showing their last values.
    attachments.clear();
    pad = p;
    if (pad == nullptr)
        return;
    auto* history = session != nullptr ? &session->history() : nullptr;
    const auto padName = session != nullptr ? session->padInfo (pad->getIndex()).name : juce::String();

    for (const auto& k : knobRows)
        attachments.add (new SettingAttachment (pad->setting (k.setting), k.knob, history, padName + " " + Settings::pad (k.setting).name));

    const std::pair<juce::Button*, int> switches[] = {
        { &compToggle, Settings::compEnabled }, { &eqToggle, Settings::eqEnabled },
        { &distToggle, Settings::distEnabled }, { &reverbToggle, Settings::reverbEnabled },
    };
    for (auto [toggle, s] : switches)
        attachments.add (new SettingAttachment (pad->setting (s), *toggle, history, padName + " " + Settings::pad (s).name));
}

void FxPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float k = (float) getHeight() / 220.0f;

    g.setGradientFill (juce::ColourGradient (Palette::panelBg, 0.0f, b.getY(), Palette::panelBg.darker (0.2f), 0.0f, b.getBottom(), false));
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.6f));
    g.drawRoundedRectangle (b, 6.0f, 1.0f);

    // A tenth of the height (22 of 220), cut to whole pixels as resized() does, so that painting
    // and layout start from the same number: 255 px gives 25.5, then 25.
    const auto T = (float) (int) (22.0f * k);
    const juce::Rectangle<float> strip (b.getX() + 1.0f, b.getY() + 1.0f, juce::jmax (0.0f, b.getWidth() - 2.0f),
                                        juce::jmax (0.0f, juce::jmin (b.getHeight() - 2.0f, T)));
    g.setColour (Palette::bgDark.withAlpha (0.5f));
    g.fillRoundedRectangle (strip, 5.0f);

    g.setColour (Palette::textDim);
    g.setFont (juce::Font (juce::jmax (16.0f * k, 13.0f), juce::Font::bold));
    g.drawText ("FX", strip.withTrimmedLeft (8.0f).withTrimmedRight (8.0f), juce::Justification::centredLeft, true);

    auto area = b.reduced (6.0f);
    area.setSize (juce::jmax (0.0f, area.getWidth()), juce::jmax (0.0f, area.getHeight()));
    area.removeFromTop (juce::jmin (area.getHeight(), T + 4.0f));
    const float hw = area.getWidth() / 2.0f, hh = area.getHeight() / 2.0f;
    const juce::Point<float> corners[] = {
        { area.getX(), area.getY() }, { area.getX() + hw + 3.0f, area.getY() },
        { area.getX(), area.getY() + hh + 3.0f }, { area.getX() + hw + 3.0f, area.getY() + hh + 3.0f },
    };
    for (auto c : corners)
    {
        const juce::Rectangle<float> box (c.x, c.y, juce::jmax (0.0f, hw - 3.0f), juce::jmax (0.0f, hh - 3.0f));
        g.setColour (Palette::bgDark.withAlpha (0.4f));
        g.fillRoundedRectangle (box, 4.0f);
        g.setColour (Palette::borderBlue.withAlpha (0.35f));
        g.drawRoundedRectangle (box, 4.0f, 1.0f);
    }
}

// The sign of the reading doesn't count, and 30 or more fills the track: -12 gives 0.4, 45 gives
// 1.
float FxPanel::grFraction (float value)
{
    return juce::jmin (1.0f, std::abs (value) / 30.0f);
}

// In readings the steps lie at 9 and 18 of the 30: 6 gives 0.2 and green, 12 gives 0.4 and amber,
// 24 gives 0.8 and red.
juce::Colour FxPanel::grColour (float q)
{
    return q < 0.3f ? juce::Colour (0xff00cc44) : (q < 0.6f ? juce::Colour (0xffccaa00) : juce::Colour (0xffff4422));
}

void FxPanel::paintOverChildren (juce::Graphics& g)
{
    // The bounds are empty until resized() has set them, and there is nothing to draw in then.
    if (grMeterBounds.getWidth() <= 0 || grMeterBounds.getHeight() <= 0)
        return;

    auto track = grMeterBounds.toFloat().withTrimmedLeft (2.0f).withTrimmedRight (2.0f).withTrimmedTop (4.0f).withTrimmedBottom (4.0f);
    track.setSize (juce::jmax (0.0f, track.getWidth()), juce::jmax (0.0f, track.getHeight()));
    g.setColour (juce::Colour (0xff111122));
    g.fillRoundedRectangle (track, 2.0f);

    const float q = grFraction (grValue);
    // The bar hangs from the top of the track and grows downwards: a 100 px track at a reading of
    // 12 gets 40 px. Half a pixel or less is not drawn.
    const float barHeight = track.getHeight() * q;
    if (barHeight > 0.5f)
    {
        const auto colour = grColour (q);
        const juce::Rectangle<float> bar (track.getX(), track.getY(), track.getWidth(), barHeight);
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (colour.withAlpha (0.2f));
        g.fillRoundedRectangle (bar.expanded (2.0f, 0.0f), 3.0f);
    }

    g.setColour (Palette::textDim.withAlpha (0.6f));
    g.setFont (juce::Font (8.0f));
    g.drawText ("GR", grMeterBounds, juce::Justification::centredBottom, true);
}

// Takes a header for the switch and title off the top, then shares the rest among the knobs in
// equal columns. `knobs` must not be empty, as its size divides the width.
void FxPanel::layoutSection (juce::Rectangle<int> section, juce::Label& title, juce::ToggleButton& toggle,
                             std::initializer_list<std::pair<juce::Slider*, juce::Label*>> knobs)
{
    const float k = (float) getHeight() / 220.0f;
    const float labelFont = juce::jmax (12.0f * k, 9.0f);
    const int lh = (int) (labelFont + 6.0f);
    const auto switchSize = KestrelboxLookAndFeel::switchSize (k);
    const int sw = switchSize.x, sh = switchSize.y;
    // The taller of the title's text and the switch, each with 4 px to spare. resized() repeats
    // this sum and the caption height's to predict the knob size, so a change here has to be made
    // there too.
    const int hd = juce::jmax ((int) (juce::jmax (13.0f * k, 10.0f) + 4.0f), sh + 4);

    auto header = section.removeFromTop (juce::jmin (section.getHeight(), hd));
    auto band = section;

    header = header.withTrimmedLeft (2).withTrimmedRight (2);
    header.setWidth (juce::jmax (0, header.getWidth()));
    auto slot = header.removeFromLeft (juce::jmin (header.getWidth(), sw + 4));
    // Centred in the slot, which leaves 2 px on either side at full width; in a slot narrower than
    // the switch the offset turns negative and the switch keeps its size.
    toggle.setBounds (slot.getX() + (slot.getWidth() - sw) / 2, slot.getY() + (slot.getHeight() - sh) / 2, sw, sh);
    title.setBounds (header);

    const int n = (int) knobs.size();
    const int cw = band.getWidth() / n;
    for (auto [knob, label] : knobs)
    {
        auto column = band.removeFromLeft (juce::jmin (cw, band.getWidth()));
        label->setFont (juce::Font (labelFont));
        // The caption is cut from the column first, so a low section shrinks the knob before the
        // text.
        label->setBounds (column.removeFromBottom (juce::jmin (column.getHeight(), lh)));
        knob->setBounds (column);
    }
}

void FxPanel::resized()
{
    const float k = (float) getHeight() / 220.0f;
    const auto titleFont = juce::Font (juce::jmax (13.0f * k, 10.0f), juce::Font::bold);
    for (auto* t : { &compTitle, &eqTitle, &distTitle, &reverbTitle })
        t->setFont (titleFont);

    const int T = (int) (22.0f * k);
    const int meterWidth = juce::jmax ((int) (14.0f * k), 10);

    auto area = getLocalBounds().reduced (8);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));
    area.removeFromTop (juce::jmin (area.getHeight(), T + 4));

    auto section = [] (juce::Rectangle<int> cell)
    {
        // These margins, 8 px across and 4 px down in total, are the ones knobIn subtracts below.
        auto s = cell.withTrimmedLeft (4).withTrimmedRight (4).withTrimmedTop (2).withTrimmedBottom (2);
        s.setSize (juce::jmax (0, s.getWidth()), juce::jmax (0, s.getHeight()));
        return s;
    };

    // The four sections two by two, as drawn for 960 x 600; in a wide, short panel where that
    // leaves the knobs small and a single row gives them more room, or makes them half as big
    // again, one row.
    const int headerHeight = juce::jmax ((int) (juce::jmax (13.0f * k, 10.0f) + 4.0f), KestrelboxLookAndFeel::switchSize (k).y + 4);
    const int captionHeight = (int) (juce::jmax (12.0f * k, 9.0f) + 6.0f);
    const auto knobIn = [&] (int cellWidth, int cellHeight)   // the EQ's three knobs are the tightest
    {
        return juce::jmin ((cellWidth - 8) / 3, cellHeight - 4 - headerHeight - captionHeight);
    };
    const int twoByTwo = knobIn (area.getWidth() / 2, area.getHeight() / 2), inARow = knobIn (area.getWidth() / 4, area.getHeight());
    // With 36 against 40 the first test picks one row, as 36 is under 37. With 40 against 61 the
    // second does, since 122 exceeds 120; 40 against 60 stays two by two.
    const bool oneRow = (twoByTwo < 37 && inARow > twoByTwo) || inARow * 2 > twoByTwo * 3;

    juce::Rectangle<int> cells[4];
    if (oneRow)
    {
        auto row = area;
        const int w = area.getWidth() / 4;
        for (int i = 0; i < 3; ++i)
            cells[i] = row.removeFromLeft (w);
        // The last cell takes what the division left over: 403 px gives 100, 100, 100 and 103.
        cells[3] = row;
    }
    else
    {
        const int hw = area.getWidth() / 2, hh = area.getHeight() / 2;
        // The right and lower cells are sized by subtraction, so an odd pixel goes to them and the
        // four cells fill the area.
        cells[0] = { area.getX(), area.getY(), hw, hh };
        cells[1] = { area.getX() + hw, area.getY(), area.getWidth() - hw, hh };
        cells[2] = { area.getX(), area.getY() + hh, hw, area.getHeight() - hh };
        cells[3] = { area.getX() + hw, area.getY() + hh, area.getWidth() - hw, area.getHeight() - hh };
    }
    auto comp = section (cells[0]);
    const auto eq = section (cells[1]);
    const auto dist = section (cells[2]);
    const auto verb = section (cells[3]);

    // The meter's strip comes off the compressor's section before its knobs are laid out, so they
    // share only the width that remains.
    grMeterBounds = comp.removeFromRight (juce::jmin (comp.getWidth(), meterWidth));
    layoutSection (comp, compTitle, compToggle, { { &thresholdKnob, &thresholdLabel }, { &ratioKnob, &ratioLabel } });
    layoutSection (eq, eqTitle, eqToggle, { { &loKnob, &loLabel }, { &midKnob, &midLabel }, { &hiKnob, &hiLabel } });
    layoutSection (dist, distTitle, distToggle, { { &driveKnob, &driveLabel }, { &mixKnob, &mixLabel } });
    layoutSection (verb, reverbTitle, reverbToggle, { { &sizeKnob, &sizeLabel }, { &decayKnob, &decayLabel } });
}
