/*
 * Draws a sample as a filled outline and lets the user drag its two trim points. The samples come
 * from either a pad or a plain buffer; paint() reduces them to one high/low pair per pixel column
 * and may lay the envelope on top, then paintOverChildren() adds the dimming and the handles.
 * xForFraction() and fractionForX() convert between sample position and pixel for drawing and
 * mouse alike, so a reversed pad is mirrored in one place for both. A drag runs from mouseDown()
 * to mouseUp() under draggedHandle, which is -1 when nothing is held.
 */
#include "ui/panels/WaveformDisplay.h"
#include "ui/Palette.h"

#include <algorithm>

void WaveformDisplay::setBuffer (const juce::AudioBuffer<float>* newBuffer, double rate)
{
    buffer = newBuffer;
    // Pad and plain buffer exclude each other: each setter clears the other's pointer, and
    // currentBuffer() relies on that.
    sourcePad = nullptr;
    sampleRate = rate;
    repaint();
}

void WaveformDisplay::setPad (const DrumPad* pad, double rate)
{
    sourcePad = pad;
    buffer = nullptr;
    sampleRate = rate;
    repaint();
}

const juce::AudioBuffer<float>* WaveformDisplay::currentBuffer() const
{
    return sourcePad != nullptr ? &sourcePad->getDisplayBuffer() : buffer;
}

std::vector<WaveformDisplay::Column> WaveformDisplay::columns (const juce::AudioBuffer<float>& b, float w)
{
    std::vector<Column> result;
    const int n = b.getNumSamples();
    const int W = (int) w;
    if (n == 0 || b.getNumChannels() == 0 || W <= 0)
        return result;

    // With 44100 samples across 441 pixels each column covers 100 samples, so column 5 reads 500
    // to 599. With fewer samples than pixels the count stays at 1 and neighbouring columns repeat
    // a sample.
    const int perColumn = juce::jmax (1, n / W);
    // The outline is taken from the first channel alone.
    const float* data = b.getReadPointer (0);
    result.resize ((size_t) W);
    for (int j = 0; j < W; ++j)
    {
        // The clamp keeps the start on a real sample, so the loop below runs at least once and the
        // inverted starting extremes are replaced.
        const int start = juce::jlimit (0, n - 1, (int) ((float) j / w * (float) n));
        float hi = -1.0f, lo = 1.0f;
        for (int i = start; i < juce::jmin (n, start + perColumn); ++i)
        {
            hi = juce::jmax (hi, data[i]);
            lo = juce::jmin (lo, data[i]);
        }
        result[(size_t) j] = { hi, lo };
    }
    return result;
}

std::array<float, 4> WaveformDisplay::envelopeBreakpoints (int numSamples) const
{
    // The length of the sample in seconds; numSamples must not be 0, which paint() ensures by
    // returning early on an empty buffer.
    const float d = (float) numSamples / (float) sampleRate;
    const float tA = envAttack / d;
    const float tD = tA + envDecay / d;
    // Sustain has no time of its own and gets a fixed width of 0.4 sample lengths. For a
    // one-second sample with attack 0.1, decay 0.1 and release 0.4 the points are 0.1, 0.2, 0.6
    // and 1.0.
    const float tS = tD + 0.4f;
    const float tR = tS + envRelease / d;
    return { tA, tD, tS, tR };
}

void WaveformDisplay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float cy = y + h * 0.5f;
    const float a = h * 0.45f;

    g.setGradientFill (juce::ColourGradient (Palette::bgDark.darker (0.4f), 0.0f, y, Palette::bgDark.darker (0.2f), 0.0f, y + h, false));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.3f));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);

    g.setColour (Palette::borderBlue.withAlpha (0.12f));
    for (int i = 1; i <= 7; ++i)
        g.fillRect ((int) (x + (float) i * w * 0.125f), (int) y, 1, (int) h);
    g.setColour (Palette::borderBlue.withAlpha (0.2f));
    g.fillRect ((int) x, (int) cy, (int) w, 1);

    const auto* b = currentBuffer();
    if (b == nullptr || b->getNumSamples() == 0)
        return;

    auto cols = columns (*b, w);
    // Reversing the finished columns mirrors the picture and leaves the pad's buffer untouched.
    if (isReversed())
        std::reverse (cols.begin(), cols.end());
    if (! cols.empty())
    {
        juce::Path path;
        path.startNewSubPath (x, cy - a * cols[0].hi);
        for (size_t j = 0; j < cols.size(); ++j)
            path.lineTo (x + (float) j, cy - a * cols[j].hi);
        // The path runs right along the highs and back along the lows to close the shape. The
        // index is unsigned, so it is tested before it is decremented and does not wrap at 0.
        for (size_t j = cols.size(); j-- > 0;)
            path.lineTo (x + (float) j, cy - a * cols[j].lo);
        path.closeSubPath();
        g.setColour (waveColour.withAlpha (0.5f));
        g.fillPath (path);
        g.setColour (waveColour.withAlpha (0.9f));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }

    if (showEnvelope)
    {
        const auto [tA, tD, tS, tR] = envelopeBreakpoints (b->getNumSamples());
        // Sustain 1 lies at a tenth of the height from the top, 0 at a tenth from the bottom.
        const float ys = cy - (envSustain - 0.5f) * h * 0.8f;
        juce::Path env;
        env.startNewSubPath (x, y + h);
        // Dividing by tR scales the whole envelope to the width, so the release ends at the right
        // edge however long the times are.
        env.lineTo (x + w * tA / tR, y + 4.0f);
        env.lineTo (x + w * tD / tR, ys);
        env.lineTo (x + w * tS / tR, ys);
        env.lineTo (x + w, y + h);
        g.setColour (Palette::accentGreen.withAlpha (0.7f));
        g.strokePath (env, juce::PathStrokeType (2.0f));
    }
}

void WaveformDisplay::paintOverChildren (juce::Graphics& g)
{
    if (trimStart == nullptr || trimEnd == nullptr)
        return;

    // What the trim leaves out is dimmed; the handles are whole-pixel bars with a grip on top.
    const int h = getHeight();
    const int xs = (int) xForFraction (trimStart->get());
    const int xe = (int) xForFraction (trimEnd->get());
    // On a reversed pad the start handle lies to the right of the end. At a width of 200, trims of
    // 0.25 and 0.875 then fall at 150 and 25, and 0 to 25 and 150 to 200 are dimmed.
    const int left = juce::jmin (xs, xe), right = juce::jmax (xs, xe);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillRect (0, 0, juce::jmax (0, left), h);
    g.fillRect (right, 0, juce::jmax (0, getWidth() - right), h);

    for (int handle = 0; handle < 2; ++handle)
    {
        const int hx = handle == 0 ? xs : xe;
        g.setColour (handle == draggedHandle ? Palette::textBright : Palette::accentGreen);
        // The clamp keeps the bar fully visible at the edges: at x = 200 in a width of 200 it is
        // drawn from 198.
        g.fillRect (juce::jlimit (0, juce::jmax (0, getWidth() - 2), hx - 1), 0, 2, h);
        const int grip = juce::jmin (8, h / 4);
        g.fillRect (juce::jlimit (0, juce::jmax (0, getWidth() - grip), hx - grip / 2), 0, grip, grip);
    }
}

void WaveformDisplay::setTrim (SettingParameter* start, SettingParameter* end, EditHistory* h, const juce::String& padName)
{
    trimStart = start;
    trimEnd = end;
    history = h;
    trimName = padName;
    // A handle number refers to the current pair of settings, so it is dropped when the pair is
    // replaced.
    draggedHandle = -1;
    repaint();
}

bool WaveformDisplay::isReversed() const
{
    // A plain buffer has no pad to ask and counts as not reversed.
    return sourcePad != nullptr && sourcePad->get (Settings::reverse) >= 0.5f;
}

float WaveformDisplay::xForFraction (float fraction) const
{
    const float f = juce::jlimit (0.0f, 1.0f, fraction);
    return (float) getWidth() * (isReversed() ? 1.0f - f : f);
}

float WaveformDisplay::fractionForX (float px) const
{
    // A component without width would divide by zero. The clamp also lets the mouse leave the
    // component during a drag.
    const float f = getWidth() > 0 ? juce::jlimit (0.0f, 1.0f, px / (float) getWidth()) : 0.0f;
    return isReversed() ? 1.0f - f : f;
}

int WaveformDisplay::handleAt (float px) const
{
    if (trimStart == nullptr || trimEnd == nullptr)
        return -1;
    const float ds = std::abs (px - xForFraction (trimStart->get()));
    const float de = std::abs (px - xForFraction (trimEnd->get()));
    // The nearer handle wins within handleReach, and a tie goes to the start. With handles at 50
    // and 60, x = 54 picks the start, and x = 70 picks none.
    if (juce::jmin (ds, de) > handleReach)
        return -1;
    return ds <= de ? 0 : 1;
}

juce::MouseCursor WaveformDisplay::getMouseCursor()
{
    const auto pos = getMouseXYRelative();
    return handleAt ((float) pos.x) >= 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor;
}

void WaveformDisplay::mouseDown (const juce::MouseEvent& e)
{
    draggedHandle = handleAt (e.position.x);
    if (draggedHandle < 0)
        return;
    auto& s = draggedHandle == 0 ? *trimStart : *trimEnd;
    // Read before the first change, so that mouseUp() can record the whole drag as one step.
    valueAtDragStart = s.get();
    if (s.isPublished())
        s.beginChangeGesture();
    repaint();
}

void WaveformDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (draggedHandle < 0)
        return;
    // The start never passes the end, nor the end the start.
    const float f = fractionForX (e.position.x);
    // Each handle is limited by the other's current value: with the end at 0.6, dragging the start
    // to 0.7 leaves it at 0.6.
    if (draggedHandle == 0)
        trimStart->set (juce::jmin (f, trimEnd->get()));
    else
        trimEnd->set (juce::jmax (f, trimStart->get()));
    repaint();
}

void WaveformDisplay::mouseUp (const juce::MouseEvent&)
{
    if (draggedHandle < 0)
        return;
    auto& s = draggedHandle == 0 ? *trimStart : *trimEnd;
    // The gesture is closed and the step recorded while draggedHandle still tells which setting
    // was moved.
    if (s.isPublished())
        s.endChangeGesture();
    if (history != nullptr)
        history->recordSetting (s, valueAtDragStart, s.get(), trimName + " " + s.getSpec().name);
    draggedHandle = -1;
    repaint();
}
