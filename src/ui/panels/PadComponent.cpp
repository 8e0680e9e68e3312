/*
 * Draws one drum pad as a tile and turns clicks and file drops on it into callbacks that carry the
 * pad's index. The sizes and places of its parts come from layout(), which resized, paint and the
 * hit test in mouseDown share, so what is drawn and what is clicked agree. The mouse and drag
 * handlers set isPressed and isDragOver and repaint; bodyColour turns those flags into the tile's
 * tint. Mute and solo take another way: attachControls ties their buttons to the pad's settings.
 */
#include "ui/panels/PadComponent.h"
#include "ui/Palette.h"
#include "kit/decode/SampleDecoder.h"

PadComponent::PadComponent (DrumPad& p, const KitSession& s, std::function<void (int, const juce::File&)> dropped, int index)
    : pad (p), session (s), onFileDropped (std::move (dropped)), padIndex (index)
{
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffff8844));
    soloButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffcc00));
    for (auto* b : { &muteButton, &soloButton })
    {
        b->setColour (juce::TextButton::buttonColourId, Palette::bgDark.withAlpha (0.7f));
        b->setColour (juce::TextButton::textColourOffId, Palette::textDim);
        b->setColour (juce::TextButton::textColourOnId, Palette::bgDark);
        // The "on" colours above show the toggle state, which a TextButton's click flips only with
        // this set.
        b->setClickingTogglesState (true);
        addAndMakeVisible (b);
    }
    muteButton.setTooltip ("Mute this pad");
    soloButton.setTooltip ("Solo this pad");
}

PadComponent::~PadComponent()
{
    // The attachments were made on the two buttons, so they go while the buttons still exist.
    attachments.clear();
}

void PadComponent::attachControls (EditHistory* history)
{
    // A second call replaces the attachments rather than adding another pair to the same buttons.
    // The undo names are built from the pad's name at the time of the call.
    attachments.clear();
    attachments.add (new SettingAttachment (pad.setting (Settings::mute), muteButton, history, info().name + " Mute"));
    attachments.add (new SettingAttachment (pad.setting (Settings::solo), soloButton, history, info().name + " Solo"));
}

juce::String PadComponent::noteText() const
{
    return Settings::toText (Settings::pad (Settings::midiNote), pad.get (Settings::midiNote));
}

PadComponent::Layout PadComponent::layout() const
{
    Layout l;
    const auto local = getLocalBounds().toFloat();
    l.body = { local.getX() + 2.0f, local.getY() + 2.0f, juce::jmax (local.getWidth() - 4.0f, 0.0f), juce::jmax (local.getHeight() - 4.0f, 0.0f) };
    const auto& r = l.body;
    // Fonts follow the body's shorter side, 100 px giving the nominal sizes, and stop shrinking at
    // 9. A 104 x 104 tile has a 100 x 100 body, so k is 1 and the fonts are 13, 11 and 14; at k =
    // 0.5 all three are 9.
    const float k = juce::jmin (r.getWidth(), r.getHeight()) / 100.0f;
    l.numberFont = juce::jmax (13.0f * k, 9.0f);
    l.noteFont = juce::jmax (11.0f * k, 9.0f);
    l.nameFont = juce::jmax (14.0f * k, 9.0f);
    const float N = l.numberFont, M = l.nameFont;

    l.badge = { r.getX() + 5.0f, r.getY() + 4.0f, juce::jmin (juce::jmax (r.getWidth() - 10.0f, 0.0f), N + 8.0f),
                juce::jmin (juce::jmax (r.getHeight() - 8.0f, 0.0f), N + 4.0f) };
    l.missingMark = { l.badge.getRight() + 3.0f, l.badge.getY(), l.badge.getHeight(), l.badge.getHeight() };
    // The width is measured from the text itself, so a longer note grows to the left and its right
    // edge stays 5 px inside the body.
    const float noteWidth = juce::Font (l.noteFont, juce::Font::bold).getStringWidthFloat (noteText()) + 4.0f;
    l.note = { r.getRight() - 5.0f - noteWidth, l.badge.getY(), noteWidth, l.badge.getHeight() };

    // Mute and solo sit under the note, clear of the number and the name.
    const int button = (int) juce::jmax (16.0f, N + 2.0f);   // 16: room for the letter whole
    // Placed from the right edge: with the 104 px tile, 97 - 2 * 16 - 2 puts mute at 63 and solo
    // at 81, ending at 97. These bounds depend on the tile's size alone, so a changed note or name
    // needs no new resized().
    const int bx = (int) (r.getRight() - 5.0f) - 2 * button - 2;
    const int by = (int) l.badge.getBottom() + 3;
    l.mute = { bx, by, button, button };
    l.solo = { bx + button + 2, by, button, button };

    l.name = { r.getX() + 5.0f, r.getBottom() - 3.0f - (M + 4.0f), juce::jmax (r.getWidth() - 10.0f, 0.0f), M + 4.0f };
    const float thumbTop = r.getY() + N + 10.0f;
    // The waveform gets what is left between the badge and the name, 54 px on the 104 px tile. On
    // a very low tile the height stops at 0 instead of going negative.
    l.thumbnail = { r.getX() + 5.0f, thumbTop, juce::jmax (r.getWidth() - 10.0f, 0.0f), juce::jmax (0.0f, l.name.getY() - thumbTop - 2.0f) };
    return l;
}

void PadComponent::resized()
{
    const auto l = layout();
    muteButton.setBounds (l.mute);
    soloButton.setBounds (l.solo);
}

juce::String PadComponent::getTooltip()
{
    if (! info().missingFiles.isEmpty())
    {
        juce::String text ("Missing: ");
        text << info().missingFiles[0];
        // Only the first file is named; three missing files read as the first "and 2 more".
        if (info().missingFiles.size() > 1)
            text << " and " << (info().missingFiles.size() - 1) << " more";
        return text + ". Click the mark to find it.";
    }
    return info().name + " (" + noteText() + "): click to play, drop a sample to load it";
}

void PadComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // The mark is tested before the rest of the tile, with 2 px of slack around it. This branch
    // returns without setting isPressed, so the click plays nothing and mouseUp sends no release.
    if (! info().missingFiles.isEmpty() && layout().missingMark.expanded (2.0f).contains (e.position))
    {
        if (onClick)
            onClick (padIndex);
        if (onRelink)
            onRelink (padIndex);
        return;
    }
    if (onClick)
        onClick (padIndex);
    isPressed = true;
    // The press reaches the audio thread with its next block; the tile never touches the voice.
    if (onPlay)
        onPlay (padIndex, velocityAt (e.position.y));
    repaint();
}

float PadComponent::velocityAt (float y) const
{
    const auto h = (float) juce::jmax (1, getHeight());
    const auto fromBottom = juce::jlimit (0.0f, 1.0f, 1.0f - y / h);
    // The higher the press, the louder: the top edge gives 127/127, the middle 64/127 and the
    // bottom 1/127, so a press never has velocity 0. The clamp above covers positions outside the
    // tile.
    return (float) (1 + juce::roundToInt (fromBottom * 126.0f)) / 127.0f;
}

void PadComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    // A release is sent only for a press that got as far as playing, and the flag is cleared
    // before the callback runs.
    const bool wasPlaying = isPressed;
    isPressed = false;
    if (wasPlaying && onRelease)
        onRelease (padIndex);
    repaint();
}

bool PadComponent::isAcceptablePath (const juce::String& path)
{
    // The absolute-path test comes first because juce::File expects a full path. A folder is
    // accepted whatever its name.
    if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        return true;
    const int dot = path.lastIndexOfChar ('.');
    const int separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // A dot before the last separator belongs to a folder: "/kits.v2/kick" has no extension and is
    // refused. Both kinds of slash count, whatever the platform.
    if (dot < 0 || dot < separator)
        return false;
    const auto extension = path.substring (dot).toLowerCase();
    return SampleDecoder::acceptedExtensions().contains (extension);
}

bool PadComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isAcceptablePath (f))
            return true;
    return false;
}

void PadComponent::fileDragEnter (const juce::StringArray&, int, int)
{
    isDragOver = true;
    repaint();
}

void PadComponent::fileDragExit (const juce::StringArray&)
{
    isDragOver = false;
    repaint();
}

void PadComponent::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop ends the hover just as leaving does, so the highlight is cleared here too.
    isDragOver = false;
    if (! files.isEmpty() && onFileDropped)
        onFileDropped (padIndex, juce::File (files[0]));
    repaint();
}

juce::Colour PadComponent::bodyColour() const
{
    // One state decides the strength, in this order: pressed, dragged over, selected. A selected
    // pad that is pressed gets 0.6, not 0.35.
    const float alpha = isPressed ? 0.6f : (isDragOver ? 0.45f : (isSelected ? 0.35f : 0.18f));
    return juce::Colour (info().colour).withSaturation (0.5f).withAlpha (alpha);
}

std::vector<float> PadComponent::thumbnailPeaks (const juce::AudioBuffer<float>& buffer, float width)
{
    std::vector<float> peaks;
    const int n = buffer.getNumSamples();
    const int columns = (int) width;
    // This also guards the division by columns below; drawThumbnail relies on the empty result
    // before it reads peaks[0].
    if (n == 0 || buffer.getNumChannels() == 0 || columns < 1)
        return peaks;

    // With fewer samples than columns each column still reads one: for 50 samples over 100 px,
    // columns 50 and 51 both show sample 25. Only channel 0 is read.
    const int perColumn = juce::jmax (1, n / columns);
    const float* data = buffer.getReadPointer (0);
    peaks.resize ((size_t) columns);
    for (int j = 0; j < columns; ++j)
    {
        const int first = juce::jlimit (0, n - 1, (int) ((float) j / width * (float) n));
        float p = 0.0f;
        for (int i = first; i < juce::jmin (n, first + perColumn); ++i)
            p = juce::jmax (p, std::abs (data[i]));
        peaks[(size_t) j] = p;
    }
    return peaks;
}

void PadComponent::drawThumbnail (juce::Graphics& g, juce::Rectangle<float> t) const
{
    const auto peaks = thumbnailPeaks (pad.getDisplayBuffer(), t.getWidth());
    if (peaks.empty())
        return;

    const float cy = t.getY() + t.getHeight() * 0.5f;
    // A peak of 1.0 reaches 45 % of the height to each side of the centre line, leaving a small
    // margin above and below.
    const float a = t.getHeight() * 0.45f;
    juce::Path path;
    path.startNewSubPath (t.getX(), cy - a * peaks[0]);
    for (size_t j = 0; j < peaks.size(); ++j)
        path.lineTo (t.getX() + (float) j, cy - a * peaks[j]);
    // Back from right to left along the mirrored lower edge, which makes one closed shape to fill.
    // The test comes before the decrement, so index 0 is drawn and the unsigned counter is never
    // used after wrapping.
    for (size_t j = peaks.size(); j-- > 0;)
        path.lineTo (t.getX() + (float) j, cy + a * peaks[j]);
    path.closeSubPath();

    const juce::Colour wave (0xff44cc88);
    g.setColour (wave.withAlpha (0.4f));
    g.fillPath (path);
    g.setColour (wave.withAlpha (0.7f));
    g.strokePath (path, juce::PathStrokeType (0.8f));
}

void PadComponent::paint (juce::Graphics& g)
{
    const auto l = layout();
    const auto r = l.body;
    const juce::Colour padColour (info().colour);

    g.setColour (bodyColour());
    g.fillRoundedRectangle (r, 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.04f), r.getCentreX(), r.getY(),
                                             juce::Colours::black.withAlpha (0.08f), r.getCentreX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 6.0f);

    if (isSelected)
    {
        // The glow is built from the outside in, wide and faint first, so the sharp line ends up
        // on top.
        const juce::Colour blue (0xff00aaff);
        g.setColour (blue.withAlpha (0.1f));
        g.drawRoundedRectangle (r.expanded (2.0f), 7.0f, 4.0f);
        g.setColour (blue.withAlpha (0.25f));
        g.drawRoundedRectangle (r.expanded (0.5f), 6.0f, 2.0f);
        g.setColour (blue);
        g.drawRoundedRectangle (r, 6.0f, 1.5f);
    }
    else
    {
        g.setColour (padColour.withAlpha (0.4f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
    }

    const auto badge = l.badge;
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (padColour.brighter (0.4f));
    g.setFont (juce::Font (l.numberFont, juce::Font::bold));
    g.drawText (juce::String (padIndex + 1), badge, juce::Justification::centred, true);

    g.setColour (Palette::textDim);
    g.setFont (juce::Font (l.noteFont, juce::Font::bold));
    g.drawText (noteText(), l.note, juce::Justification::centredRight, false);

    if (! info().missingFiles.isEmpty())
    {
        const juce::Colour warning (0xffff4444);
        g.setColour (warning);
        g.fillEllipse (l.missingMark);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (l.numberFont, juce::Font::bold));
        g.drawText ("!", l.missingMark, juce::Justification::centred, false);
        g.setColour (warning.withAlpha (0.8f));
        // Drawn after the selection's outline, so a pad with missing files shows red even while
        // selected.
        g.drawRoundedRectangle (r, 6.0f, 1.5f);
    }

    if (pad.hasSample())
        drawThumbnail (g, l.thumbnail);

    g.setColour (Palette::textBright);
    g.setFont (juce::Font (l.nameFont, juce::Font::bold));
    // One line only: a long name is squeezed to 60 % of its width before it is cut short.
    g.drawFittedText (info().name, l.name.toNearestInt(), juce::Justification::centred, 1, 0.6f);

    if (pad.isPlaying() || isFlashing())
    {
        // Painted last, over everything else on the tile. A flash outshines the fainter tint of a
        // sounding voice.
        g.setColour (juce::Colours::white.withAlpha (isFlashing() ? 0.3f : 0.12f));
        g.fillRoundedRectangle (r, 6.0f);
    }
}

void PadComponent::flash()
{
    // Stores a deadline on the clock isFlashing reads; another flash before it passes moves it on.
    // The repaint here only shows the flash: the tint goes with the first repaint after the
    // deadline.
    flashUntil = juce::Time::getMillisecondCounterHiRes() + flashMilliseconds;
    repaint();
}

bool PadComponent::isFlashing() const
{
    return juce::Time::getMillisecondCounterHiRes() < flashUntil;
}
