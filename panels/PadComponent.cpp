/*
 * Turns mouse presses and file drops on a pad tile into requests, and draws the tile from the
 * pad's present state. Mouse and drag handlers set the state flags and ask for a repaint; paint
 * reads those flags together with the pad's name, colour, sample and playing state. Playing goes
 * through the pad's request calls, while selection and loading are left to the two callbacks. The
 * flag isSelected is read here but set from outside.
 */
#include "PadComponent.h"
#include "editor/Palette.h"

PadComponent::PadComponent (DrumPad& p, std::function<void (int, const juce::File&)> dropped, int index)
    : pad (p), onFileDropped (std::move (dropped)), padIndex (index)
{
}

void PadComponent::mouseDown (const juce::MouseEvent& e)
{
    // A right press neither selects nor plays; mouseUp makes the same test, so it sends no
    // note-off either.
    if (e.mods.isRightButtonDown())
        return;
    // Calling an empty std::function throws, hence the test. The owner hears of the selection
    // before the pad is triggered.
    if (onClick)
        onClick (padIndex);
    isPressed = true;
    // The press reaches the audio thread with its next block; the tile never touches the voice.
    pad.requestTrigger (1.0f);
    repaint();
}

void PadComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;
    isPressed = false;
    // A one-shot pad plays on after the button is let go; other pads are asked to stop.
    if (! pad.setting (Settings::oneShot).isOn())
        pad.requestNoteOff();
    repaint();
}

bool PadComponent::isAcceptablePath (const juce::String& path)
{
    // Folders are accepted whatever their name. The absolute-path test comes first because
    // juce::File expects a full path.
    if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
        return true;
    const int dot = path.lastIndexOfChar ('.');
    const int separator = juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // A dot before the last separator belongs to a folder name: in "C:\kits.v2\kick" the dot is at
    // 7 and the separator at 10, so the file has no extension and is refused.
    if (dot < 0 || dot < separator)
        return false;
    const auto extension = path.substring (dot).toLowerCase();
    return juce::StringArray { ".wav", ".aiff", ".aif", ".flac", ".ogg", ".mp3" }.contains (extension);
}

bool PadComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One acceptable path among several is enough to show interest in the whole drag.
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
    // A drop ends the hover just as leaving does, so the highlight is cleared here too. Of several
    // dropped paths, the first alone is handed on.
    isDragOver = false;
    if (! files.isEmpty() && onFileDropped)
        onFileDropped (padIndex, juce::File (files[0]));
    repaint();
}

juce::Colour PadComponent::bodyColour() const
{
    // The states are ranked: pressed beats drag-over, which beats selected. A selected pad that is
    // held down is therefore drawn at 0.6, not 0.35.
    const float alpha = isPressed ? 0.6f : (isDragOver ? 0.45f : (isSelected ? 0.35f : 0.18f));
    return juce::Colour (pad.colour).withSaturation (0.5f).withAlpha (alpha);
}

// Takes the largest absolute value of the first channel over a run of frames for each pixel
// column. An empty result means there is nothing to draw: no frames, no channels or less than one
// pixel of width.
std::vector<float> PadComponent::thumbnailPeaks (const juce::AudioBuffer<float>& buffer, float width)
{
    std::vector<float> peaks;
    const int n = buffer.getNumSamples();
    const int columns = (int) width;
    if (n == 0 || buffer.getNumChannels() == 0 || columns < 1)
        return peaks;

    // At least one frame per column, so a sample shorter than the tile is wide still fills it:
    // with 100 frames over 200 columns, columns 0 and 1 both read frame 0.
    const int perColumn = juce::jmax (1, n / columns);
    const float* data = buffer.getReadPointer (0);
    peaks.resize ((size_t) columns);
    for (int j = 0; j < columns; ++j)
    {
        // The start is computed in float and then held within the buffer; the loop's upper bound
        // stops the last columns at the final frame.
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
    // The peaks are worked out anew at each paint, so a replaced sample shows without any cache to
    // clear.
    const auto peaks = thumbnailPeaks (pad.getDisplayBuffer(), t.getWidth());
    if (peaks.empty())
        return;

    const float cy = t.getY() + t.getHeight() * 0.5f;
    // A full-scale peak reaches 45% of the height either side of the centre, leaving a small
    // margin at top and bottom.
    const float a = t.getHeight() * 0.45f;
    juce::Path path;
    path.startNewSubPath (t.getX(), cy - a * peaks[0]);
    for (size_t j = 0; j < peaks.size(); ++j)
        path.lineTo (t.getX() + (float) j, cy - a * peaks[j]);
    // Walks back along the mirrored lower edge so that closing the path gives one fillable shape.
    // The index is unsigned, so it is tested before it is decremented and the loop ends after
    // column 0.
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
    const auto local = getLocalBounds().toFloat();
    // The inset leaves room for the selection glow outside the body; jmax keeps a very small tile
    // from getting a negative size.
    const juce::Rectangle<float> r (local.getX() + 2.0f, local.getY() + 2.0f,
                                    juce::jmax (local.getWidth() - 4.0f, 0.0f), juce::jmax (local.getHeight() - 4.0f, 0.0f));
    const juce::Colour padColour (pad.colour);

    g.setColour (bodyColour());
    g.fillRoundedRectangle (r, 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.04f), r.getCentreX(), r.getY(),
                                             juce::Colours::black.withAlpha (0.08f), r.getCentreX(), r.getBottom(), false));
    g.fillRoundedRectangle (r, 6.0f);

    if (isSelected)
    {
        const juce::Colour blue (0xff00aaff);
        g.setColour (blue.withAlpha (0.1f));
        // Three strokes, from wide and faint to narrow and solid, make up the glow.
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

    // Text is sized for a tile whose shorter side is 100 pixels, and never goes below 9.
    const float k = juce::jmin (r.getWidth(), r.getHeight()) / 100.0f;
    const float N = juce::jmax (13.0f * k, 9.0f);
    const float M = juce::jmax (14.0f * k, 9.0f);

    const juce::Rectangle<float> badge (r.getX() + 5.0f, r.getY() + 4.0f,
                                        juce::jmin (juce::jmax (r.getWidth() - 10.0f, 0.0f), N + 8.0f),
                                        juce::jmin (juce::jmax (r.getHeight() - 8.0f, 0.0f), N + 4.0f));
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (padColour.brighter (0.4f));
    g.setFont (juce::Font (N, juce::Font::bold));
    g.drawText (juce::String (padIndex + 1), badge, juce::Justification::centred, true);

    if (pad.hasSample())
    {
        const float H = juce::jmax (r.getHeight() - 2.0f * (N + 10.0f), 0.0f);
        // The thumbnail sits between the number and the name. For a 100 by 100 body, N is 13 and M
        // is 14, so H is 54, and 18 come off for the name: it starts 23 down and is 36 high. The
        // jmin keeps the height from going negative.
        drawThumbnail (g, { r.getX() + 5.0f, r.getY() + N + 10.0f, juce::jmax (r.getWidth() - 10.0f, 0.0f), H - juce::jmin (H, M + 4.0f) });
    }

    g.setColour (Palette::textBright);
    g.setFont (juce::Font (M, juce::Font::bold));
    g.drawText (pad.name, juce::Rectangle<float> (r.getX() + 5.0f, r.getY() + 3.0f, juce::jmax (r.getWidth() - 10.0f, 0.0f),
                                                  juce::jmax (r.getHeight() - 6.0f, 0.0f)),
                juce::Justification::centredBottom, true);

    // Drawn last, so the veil brightens the whole tile including its text.
    if (pad.isPlaying())
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRoundedRectangle (r, 6.0f);
    }
}
