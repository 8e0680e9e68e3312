/*
 * Shows and edits the sound of one pad: a waveform with trim handles and envelope, eight knobs and
 * a reverse switch. setPad() rebuilds the attachments between the widgets and the pad's settings
 * and then calls refresh(), which reads the name, colour and values again. updateEnvelope() is the
 * light part of that: it compares the pad's current values with those last shown and repaints the
 * waveform only on a difference, so it can be called often. resized() chooses between one and two
 * rows of knobs by the size each would give them.
 */
#include "ui/panels/SampleEditorPanel.h"
#include "ui/panels/KnobSetup.h"
#include "ui/KestrelboxLookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

// The knobRows table feeds the set-up loop below and the attachments in setPad(). resized() names
// the sliders itself, so a new knob has to be added in both places.
SampleEditorPanel::SampleEditorPanel()
    : knobRows { {
          { attackSlider, attackLabel, "Attack", Settings::attack },     { decaySlider, decayLabel, "Decay", Settings::decay },
          { sustainSlider, sustainLabel, "Sustain", Settings::sustain }, { releaseSlider, releaseLabel, "Release", Settings::release },
          { pitchSlider, pitchLabel, "Pitch", Settings::pitch },         { panSlider, panLabel, "Pan", Settings::pan },
          { cutoffSlider, cutoffLabel, "Cutoff", Settings::filterCutoff }, { resoSlider, resoLabel, "Reso", Settings::filterReso },
      } }
{
    titleLabel.setText ("Sample Editor", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (titleLabel);

    padNameLabel.setText ({}, juce::dontSendNotification);
    padNameLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    addAndMakeVisible (padNameLabel);

    reverseToggle.setButtonText ({});
    addAndMakeVisible (reverseToggle);
    reverseTitle.setText ("REVERSE", juce::dontSendNotification);
    reverseTitle.setColour (juce::Label::textColourId, Palette::textDim);
    reverseTitle.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (reverseTitle);

    waveform.showEnvelope = true;
    waveform.repaint();
    addAndMakeVisible (waveform);

    for (const auto& k : knobRows)
        KnobSetup::configure (*this, k.knob, k.label, { k.caption, Settings::pad (k.setting) });

    cutoffSlider.getProperties().set ("knobType", "dark");
    resoSlider.getProperties().set ("knobType", "dark");
}

SampleEditorPanel::~SampleEditorPanel()
{
    // Attachments are bound to sliders and the switch, so they are removed while those members are
    // still there.
    attachments.clear();
}

void SampleEditorPanel::setPad (DrumPad* newPad, KitSession* newSession)
{
    // The old bindings have to go before the pad changes, because they refer to the previous pad's
    // settings.
    attachments.clear();
    pad = newPad;
    session = newSession;
    undoManager = session != nullptr ? &session->history() : nullptr;
    if (pad == nullptr)
    {
        // Without a pad the waveform must not keep pointers to the old pad's trim settings.
        waveform.setTrim (nullptr, nullptr, nullptr, {});
        return;
    }
    // This is a copy of the name, and the step names below are built from it once. refresh()
    // renews the label but not those names; for that setPad() has to run again.
    const auto padName = padInfo().name;
    waveform.setTrim (&pad->setting (Settings::sampleStart), &pad->setting (Settings::sampleEnd), undoManager, padName);

    for (const auto& k : knobRows)
        attachments.add (new SettingAttachment (pad->setting (k.setting), k.knob, undoManager, padName + " " + Settings::pad (k.setting).name));
    attachments.add (new SettingAttachment (pad->setting (Settings::reverse), reverseToggle, undoManager,
                                            padName + " " + Settings::pad (Settings::reverse).name));
    refresh();
}

const KitSession::PadInfo& SampleEditorPanel::padInfo() const
{
    // An empty description is returned when pad or session is null, so the reference is valid in
    // every case.
    static const KitSession::PadInfo none;
    return session != nullptr && pad != nullptr ? session->padInfo (pad->getIndex()) : none;
}

void SampleEditorPanel::refresh()
{
    if (pad == nullptr)
        return;

    padNameLabel.setText (padInfo().name, juce::dontSendNotification);
    for (auto* a : attachments)
        a->refresh();

    // The display follows the pad itself, so a later reload can never leave it on a freed buffer.
    waveform.setPad (pad, pad->getDisplaySampleRate());
    waveform.waveColour = juce::Colour (padInfo().colour);
    waveform.repaint();
    updateEnvelope();
    repaint();
}

void SampleEditorPanel::updateEnvelope()
{
    if (pad == nullptr)
        return;
    // Trims and reversal change from the host as well as from the handles.
    const std::array<float, 3> shape { pad->get (Settings::sampleStart), pad->get (Settings::sampleEnd), pad->get (Settings::reverse) };
    // Start, end and reverse are compared as one triple. The values are not handed to the waveform
    // here; a difference only asks it to draw again.
    if (shape != shownShape)
    {
        shownShape = shape;
        waveform.repaint();
    }
    const float a = pad->get (Settings::attack), d = pad->get (Settings::decay);
    const float s = pad->get (Settings::sustain), r = pad->get (Settings::release);
    // Exact comparison of floats is right here, because the waveform holds plain copies of earlier
    // readings: an untouched setting compares equal and costs no repaint.
    if (a == waveform.envAttack && d == waveform.envDecay && s == waveform.envSustain && r == waveform.envRelease)
        return;
    waveform.envAttack = a;
    waveform.envDecay = d;
    waveform.envSustain = s;
    waveform.envRelease = r;
    waveform.repaint();
}

void SampleEditorPanel::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (Palette::panelBg);
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.5f));
    g.drawRoundedRectangle (b, 6.0f, 1.0f);
}

void SampleEditorPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    // Sizes scale from a height of 280, with lower limits that keep text readable: title font T is
    // at least 13, caption font C at least 10. L is the height of a caption line and G the gap
    // between blocks. At 280 they are 18, 13, 19 and 8.
    const float s = (float) getHeight() / 280.0f;
    const float T = juce::jmax (18.0f * s, 13.0f);
    const float C = juce::jmax (13.0f * s, 10.0f);
    const int L = (int) (C + 6.0f);
    const int G = juce::jmax ((int) (8.0f * s), 4);

    titleLabel.setFont (juce::Font (T, juce::Font::bold));
    padNameLabel.setFont (juce::Font (T, juce::Font::bold));

    // The panel is about 236 px tall at 960 x 600 (s = 0.84 there): its switch is scaled to be
    // the effects' size at every window size.
    const auto switchSize = KestrelboxLookAndFeel::switchSize (s * 280.0f / 236.0f);
    // The header fits the taller of title and switch. Its parts are cut off in turn, title from
    // the left, switch and REVERSE from the right, and the pad's name gets what is left between
    // them.
    auto header = area.removeFromTop (juce::jmax ((int) (T + 8.0f), switchSize.y + 4));
    titleLabel.setBounds (header.removeFromLeft ((int) (120.0f * s)));
    // REVERSE and its switch at the header's right end.
    reverseToggle.setBounds (header.removeFromRight (switchSize.x).withSizeKeepingCentre (switchSize.x, juce::jmin (switchSize.y, header.getHeight())));
    reverseTitle.setFont (juce::Font (C, juce::Font::bold));
    reverseTitle.setBounds (header.removeFromRight ((int) (C * 5.5f)));
    padNameLabel.setBounds (header);

    area.removeFromTop (G);

    // Two rows of four knobs under the waveform, as drawn for 960 x 600; where that leaves the
    // knobs too small to read and one row of eight gives them more room, or one row makes them
    // half as big again (a wide, short window), one row, and the waveform takes the rest.
    constexpr int comfortableKnob = 37;
    const int total = area.getHeight();
    // The waveform keeps 36 percent of the space, at least 50 pixels. Each knob size is the
    // smaller of its column's width and the height left after captions and gaps; the two-row
    // height is not allowed below 30.
    const int waveTwoRows = juce::jmax ((int) (0.36f * (float) total), 50);
    const int twoRowKnob = juce::jmin (area.getWidth() / 4, juce::jmax ((total - waveTwoRows - G - 2 * L - G) / 2, 30));
    const int oneRowKnob = juce::jmin (area.getWidth() / 8, total - waveTwoRows - G - L);
    // Take total 190, L 16 and G 6: the waveform gets 68 and two rows give knobs of 39. At an area
    // width of 384 one row gives 48, less than half as big again, so two rows stay. At 624 it
    // gives 78, and one row wins.
    const bool oneRow = (twoRowKnob < comfortableKnob && oneRowKnob > twoRowKnob) || oneRowKnob * 2 > twoRowKnob * 3;

    juce::Rectangle<int> firstRow, secondRow;
    if (oneRow)
    {
        const int rowHeight = oneRowKnob + L;
        // With knobs of 78 in that example the row is 94 high and the waveform grows from 68 to
        // 90.
        waveform.setBounds (area.removeFromTop (total - G - rowHeight));
        area.removeFromTop (G);
        // The single row is split into halves, so the same four-column code below serves both
        // arrangements.
        firstRow = area.removeFromLeft (area.getWidth() / 2);
        secondRow = area;
    }
    else
    {
        waveform.setBounds (area.removeFromTop (waveTwoRows));
        area.removeFromTop (G);
        const int r = area.getHeight();
        // This repeats the sum behind twoRowKnob without the limit by width: 116 pixels left give
        // a first row of 39 + 16 = 55, and after the gap the second row gets 55 too.
        firstRow = area.removeFromTop (juce::jmax ((r - 2 * L - G) / 2, 30) + L);
        area.removeFromTop (G);
        secondRow = area;
    }

    // Both rows use one column width, so in two rows the knobs stand exactly above each other.
    const int columnWidth = firstRow.getWidth() / 4;
    auto layoutRow = [&] (juce::Rectangle<int> row, std::initializer_list<std::pair<juce::Slider*, juce::Label*>> knobs)
    {
        for (auto [knob, label] : knobs)
        {
            auto column = row.removeFromLeft (columnWidth);
            label->setFont (juce::Font (C));
            // The caption is cut from the bottom first and the knob fills the rest of the column.
            label->setBounds (column.removeFromBottom (L));
            knob->setBounds (column);
        }
    };
    layoutRow (firstRow, { { &attackSlider, &attackLabel }, { &decaySlider, &decayLabel }, { &sustainSlider, &sustainLabel }, { &releaseSlider, &releaseLabel } });
    layoutRow (secondRow, { { &pitchSlider, &pitchLabel }, { &panSlider, &panLabel }, { &cutoffSlider, &cutoffLabel }, { &resoSlider, &resoLabel } });
}
