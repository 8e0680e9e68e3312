/*
 * Runs the strip that edits one pad. setPad() ties the pad's settings to the knobs and the switch
 * through attachments, while a new name or colour goes to the session and is followed by
 * refresh(), which copies the kit's state back into the widgets without notifications. MIDI learn
 * is a small state machine: startLearning() remembers the note counter, and poll(), which has to
 * be called repeatedly, waits for it to differ and then moves the note knob. The constructor,
 * setPad() and resized() all walk the table from controls(), so its order is also the order on
 * screen.
 */
#include "ui/panels/PadInspector.h"
#include "ui/KestrelboxLookAndFeel.h"
#include "ui/Palette.h"

namespace
{
    constexpr const char* noteSourceMissing = "MIDI learn needs the instrument's note input, which this window is not connected to";
}

// The position in this array is what links a colour to its button: the constructor adds one swatch
// per entry in this order and refresh() compares entry i with swatch i.
const std::array<juce::uint32, 8>& PadInspector::swatchColours()
{
    static const std::array<juce::uint32, 8> colours { 0xff00ff88, 0xff00aaff, 0xffff8844, 0xffff4466,
                                                       0xffffcc00, 0xffaa66ff, 0xff44dddd, 0xffdddddd };
    return colours;
}

PadInspector::PadInspector()
{
    nameLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    // One click or a double click opens the editor, and the last false means that losing focus
    // keeps the typed text instead of dropping it. The result arrives in rename() through
    // onTextChange.
    nameLabel.setEditable (true, true, false);
    nameLabel.setTooltip ("The pad's name: click to rename");
    nameLabel.setTitle ("Pad name");
    nameLabel.onTextChange = [this] { rename (nameLabel.getText()); };
    addAndMakeVisible (nameLabel);

    sourceLabel.setColour (juce::Label::textColourId, Palette::textDim);
    // A long file name is squeezed to 70 percent of its width before the label cuts it short.
    sourceLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (sourceLabel);

    for (auto& c : controls())
    {
        c.knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        c.knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        c.knob.getProperties().set ("knobType", "dark");
        addAndMakeVisible (c.knob);

        c.caption.setColour (juce::Label::textColourId, Palette::textBright);
        c.caption.setJustificationType (juce::Justification::centred);
        c.caption.setMinimumHorizontalScale (0.6f);
        addAndMakeVisible (c.caption);
        c.knob.setCaption (&c.caption, {}, true);

        c.title.setText (c.shortName, juce::dontSendNotification);
        c.title.setColour (juce::Label::textColourId, Palette::textDim);
        c.title.setJustificationType (juce::Justification::centred);
        // The title lets clicks through to what lies behind it.
        c.title.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (c.title);
    }

    oneShotToggle.setButtonText ({});
    addAndMakeVisible (oneShotToggle);
    oneShotTitle.setText ("1-SHOT", juce::dontSendNotification);
    oneShotTitle.setColour (juce::Label::textColourId, Palette::textDim);
    oneShotTitle.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (oneShotTitle);

    learnButton.setColour (juce::TextButton::buttonColourId, Palette::borderBlue);
    learnButton.setColour (juce::TextButton::buttonOnColourId, Palette::accentGreen.darker (0.5f));
    learnButton.setColour (juce::TextButton::textColourOffId, Palette::textBright);
    learnButton.setTooltip (noteSourceMissing);
    // LEARN starts disabled because it needs both a pad and a note source. setPad() and
    // setNoteSource() each test for both, so they may come in either order.
    learnButton.setEnabled (false);
    learnButton.onClick = [this] { learning ? stopLearning() : startLearning(); };
    addAndMakeVisible (learnButton);

    for (auto colour : swatchColours())
    {
        auto* b = swatches.add (new juce::TextButton());
        b->setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
        b->setTooltip ("Pad colour");
        // The title carries the colour as six hex digits without alpha, such as "Pad colour
        // 00FF88", so that the eight buttons, which share one tooltip, can be told apart by name.
        b->setTitle ("Pad colour " + juce::Colour (colour).toDisplayString (false));
        b->onClick = [this, colour] { recolour (colour); };
        addAndMakeVisible (b);
    }
}

PadInspector::~PadInspector()
{
    // The attachments were given references to the knobs and the switch, so they go first, while
    // those members still exist, whatever the order of declaration.
    attachments.clear();
}

// The vector is made anew on each call, but its entries hold references, so changes made through
// them reach the member widgets. A range-for keeps the temporary vector alive for the whole loop.
// Another entry here also needs another cell in resized().
std::vector<PadInspector::Control> PadInspector::controls()
{
    return {
        { noteKnob, noteCaption, noteTitle, Settings::midiNote, "NOTE" },
        { chokeKnob, chokeCaption, chokeTitle, Settings::chokeGroup, "CHOKE" },
        { polyKnob, polyCaption, polyTitle, Settings::polyphony, "VOICES" },
        { busKnob, busCaption, busTitle, Settings::outputBus, "OUT" },
        { volumeKnob, volumeCaption, volumeTitle, Settings::volume, "VOL" },
        { velocityKnob, velocityCaption, velocityTitle, Settings::velocitySensitivity, "VEL" },
        { curveKnob, curveCaption, curveTitle, Settings::velocityCurve, "CURVE" },
    };
}

juce::String PadInspector::controlsCaptionFor (const Knob& knob)
{
    // Knobs are matched by address, and a knob that is not in the table gives an empty string.
    for (auto& c : controls())
        if (&c.knob == &knob)
            return c.caption.getText();
    return {};
}

void PadInspector::setNoteSource (NoteSource source)
{
    notes = std::move (source);
    const bool connected = notes.noteOnCount != nullptr && notes.lastNote != nullptr;
    learnButton.setEnabled (connected && pad != nullptr);
    learnButton.setTooltip (connected ? "MIDI learn: the next note played sets this pad's note" : noteSourceMissing);
}

const KitSession::PadInfo& PadInspector::info() const
{
    // A default PadInfo stands in while there is no pad or session, so callers can read fields
    // without a test of their own and the returned reference stays valid.
    static const KitSession::PadInfo none;
    return session != nullptr && pad != nullptr ? session->padInfo (pad->getIndex()) : none;
}

void PadInspector::setPad (DrumPad* newPad, KitSession* newSession)
{
    // An armed learn is dropped first, or the next note would be set on the newly chosen pad. The
    // old attachments go before the pointers change, since they are bound to the previous pad's
    // settings.
    stopLearning();
    attachments.clear();
    pad = newPad;
    session = newSession;
    history = session != nullptr ? &session->history() : nullptr;
    learnButton.setEnabled (pad != nullptr && notes.noteOnCount != nullptr && notes.lastNote != nullptr);
    if (pad == nullptr)
        return;

    // Each attachment gets its step name as finished text, the pad's name followed by the
    // setting's, for example "Snare One Shot" for the switch of a pad called Snare. A later change
    // of name does not reach that text, which is why rename() calls setPad() again.
    for (auto& c : controls())
        attachments.add (new SettingAttachment (pad->setting (c.setting), c.knob, history, info().name + " " + Settings::pad (c.setting).name));
    attachments.add (new SettingAttachment (pad->setting (Settings::oneShot), oneShotToggle, history, info().name + " One Shot"));
    refresh();
}

// The counts come from the layer set loaded in the pad, the file name from the kit's description.
// A folder "Snare" with two layers, six samples and one lost file reads "Snare/: 2 layers, 6
// variations (1 missing)".
juce::String PadInspector::sourceText (const DrumPad& pad, const KitSession::PadInfo& info)
{
    const auto& set = pad.getLayerSet();
    const int layers = set != nullptr ? (int) set->layers.size() : 0;
    const int variations = set != nullptr ? set->numSamples() : 0;

    juce::File source = info.samplePath;
    // Without a path for the whole pad, the first file of the first layer that has samples names
    // the source.
    if (source == juce::File())
        for (const auto& layer : info.layers)
            if (! layer.samples.empty())
            {
                source = layer.samples.front().file;
                break;
            }
    // Both must be lacking for "No sample": layers without a known file are shown as "Sound", and
    // a known file without loaded layers is shown with "0 layers, 0 variations".
    if (source == juce::File() && layers == 0)
        return "No sample";

    juce::String text = source != juce::File() ? source.getFileName() + (source.isDirectory() ? "/" : "") : juce::String ("Sound");
    text << ": " << layers << (layers == 1 ? " layer, " : " layers, ") << variations << (variations == 1 ? " variation" : " variations");
    if (! info.missingFiles.isEmpty())
        text << " (" << info.missingFiles.size() << " missing)";
    return text;
}

void PadInspector::refresh()
{
    if (pad == nullptr)
        return;
    // Setting a label's text closes its editor and discards what was typed, so a refresh during an
    // edit leaves the name alone.
    if (! nameLabel.isBeingEdited())
        nameLabel.setText (info().name, juce::dontSendNotification);
    const auto text = sourceText (*pad, info());
    sourceLabel.setText (text, juce::dontSendNotification);
    sourceLabel.setTooltip (info().samplePath != juce::File() ? info().samplePath.getFullPathName() : text);
    for (auto* a : attachments)
        a->refresh();
    // The toggle state only marks the chosen swatch for paint(); a click does not flip it by
    // itself. A pad colour outside the palette leaves all swatches unmarked.
    for (int i = 0; i < swatches.size(); ++i)
        swatches[i]->setToggleState (swatchColours()[(size_t) i] == info().colour, juce::dontSendNotification);
    repaint();
}

void PadInspector::rename (const juce::String& typed)
{
    if (pad == nullptr || session == nullptr)
        return;
    const auto newName = typed.trim().substring (0, 64);
    // An empty or unchanged name makes no step of history. The label is still written back, so
    // that "  Kick " shows as "Kick" again, and without a notification, which would call this
    // method once more.
    if (newName.isEmpty() || newName == info().name)
    {
        nameLabel.setText (info().name, juce::dontSendNotification);
        return;
    }
    session->rename (pad->getIndex(), newName);
    // The step names of the controls carry the pad's name.
    setPad (pad, session);
}

void PadInspector::recolour (juce::uint32 colour)
{
    if (pad == nullptr || session == nullptr || info().colour == colour)
        return;
    session->recolour (pad->getIndex(), colour);
    refresh();
    // The strip's siblings may show the pad's colour too, and repainting the parent covers them.
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void PadInspector::startLearning()
{
    if (pad == nullptr || notes.noteOnCount == nullptr || notes.lastNote == nullptr)
        return;
    learning = true;
    // The count at this moment is the baseline, so notes played before LEARN was pressed are
    // ignored.
    noteCountAtLearn = notes.noteOnCount();
    learnButton.setToggleState (true, juce::dontSendNotification);
    learnButton.setButtonText ("PLAY...");
}

void PadInspector::stopLearning()
{
    learning = false;
    learnButton.setToggleState (false, juce::dontSendNotification);
    learnButton.setButtonText ("LEARN");
}

void PadInspector::poll()
{
    if (! learning || pad == nullptr || notes.noteOnCount == nullptr || notes.lastNote == nullptr)
        return;
    // The test is for a difference, not for a larger number, so a counter that wraps round still
    // works. If several notes arrived since the last call, the newest one is taken.
    if (notes.noteOnCount() == noteCountAtLearn)
        return;
    const int note = juce::jlimit (0, 127, notes.lastNote());
    stopLearning();
    // Through the knob, so that the change is one undo step like a turn of it.
    noteKnob.setValue (note, juce::sendNotificationSync);
    // The knob notifies synchronously, so its listeners have run by now. The callback also comes
    // when the learned note equals the old one and the knob did not move.
    if (onLearned != nullptr)
        onLearned();
}

void PadInspector::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    g.setColour (Palette::panelBg);
    g.fillRoundedRectangle (b, 6.0f);
    g.setColour (Palette::borderBlue.withAlpha (0.5f));
    // Half a pixel inwards keeps the one-pixel outline wholly inside the component's bounds.
    g.drawRoundedRectangle (b.reduced (0.5f), 6.0f, 1.0f);

    // The chosen swatch is ringed.
    for (auto* s : swatches)
        if (s->getToggleState())
        {
            g.setColour (Palette::textBright);
            // Children are painted over their parent, so the ring lies one pixel outside the
            // button, in the gap that resized() leaves between swatches.
            g.drawRect (s->getBounds().expanded (1), 1);
        }
}

void PadInspector::resized()
{
    auto area = getLocalBounds().reduced (6, 4);
    // Sizes scale from a height of 96, where the top row is 22 and a swatch 14 pixels, so eight
    // swatches with gaps of 3 take 136. The jmax floors keep text and swatches usable in a small
    // window.
    const float s = (float) getHeight() / 96.0f;
    const int top = juce::jmax (16, (int) (22.0f * s));
    auto row = area.removeFromTop (top);
    area.removeFromTop (2);

    const int swatch = juce::jmax (10, top - 8);
    auto swatchArea = row.removeFromRight ((swatch + 3) * swatches.size());
    for (auto* b : swatches)
    {
        auto cell = swatchArea.removeFromLeft (swatch + 3);
        b->setBounds (cell.withSizeKeepingCentre (swatch, swatch));
    }
    nameLabel.setFont (juce::Font (juce::jmax (13.0f, 16.0f * s), juce::Font::bold));
    // The name takes two fifths of what the swatches leave, and the source text the rest.
    nameLabel.setBounds (row.removeFromLeft (row.getWidth() * 2 / 5));
    sourceLabel.setFont (juce::Font (juce::jmax (11.0f, 13.0f * s)));
    sourceLabel.setBounds (row);

    // Seven knobs, the one-shot switch and LEARN share the lower row.
    const int titleHeight = juce::jmax (10, (int) (12.0f * s));
    const int captionHeight = juce::jmax (12, (int) (14.0f * s));
    const int cells = 9;
    // The division rounds down and LEARN gets whatever remains: a width of 588 gives eight cells
    // of 65 and leaves 68 for the button.
    const int cw = area.getWidth() / cells;
    const auto titleFont = juce::Font (juce::jmax (9.0f, 10.0f * s), juce::Font::bold);
    const auto captionFont = juce::Font (juce::jmax (10.0f, 12.0f * s));
    for (auto& c : controls())
    {
        auto cell = area.removeFromLeft (cw);
        c.title.setFont (titleFont);
        c.title.setBounds (cell.removeFromTop (titleHeight));
        c.caption.setFont (captionFont);
        c.caption.setBounds (cell.removeFromBottom (captionHeight));
        c.knob.setBounds (cell);
    }

    auto switchCell = area.removeFromLeft (cw);
    oneShotTitle.setFont (titleFont);
    oneShotTitle.setBounds (switchCell.removeFromTop (titleHeight));
    // 92 px is its height in the window as drawn (960 x 600), where switches are 40 x 20.
    const auto switchSize = KestrelboxLookAndFeel::switchSize ((float) getHeight() / 92.0f);
    oneShotToggle.setBounds (switchCell.withSizeKeepingCentre (juce::jmin (switchSize.x, switchCell.getWidth()),
                                                               juce::jmin (switchSize.y, switchCell.getHeight())));

    // The button follows the scale but not beyond the row's height, and never goes below 24
    // pixels.
    learnButton.setBounds (area.withSizeKeepingCentre (area.getWidth(), juce::jmax (24, juce::jmin (area.getHeight(), (int) (26.0f * s)))));
}
