/*
 * Builds the instrument's window and ties it to the session and the engine. Loads, saves and undo
 * go to KitSession, which reports back through kitLoadFinished; a 30 Hz timer polls the rest and
 * notices banks changed elsewhere by their generation number. Opening or dropping a kit passes
 * whenChangesAreSafe first. Dialogs are asynchronous, so the remainder of such an action runs in a
 * callback, often behind a SafePointer in case the window has gone. shownReport holds the report
 * summary already dealt with, which keeps updateStatus from covering newer messages.
 */
#include "ui/KestrelboxEditor.h"
#include "ui/EditorSettings.h"
#include "ui/Palette.h"
#include "kit/formats/KitImporter.h"
#include "kit/SafeFileWriter.h"
#include "kit/Relink.h"
#include "kit/formats/SoundDescriptions.h"
#include "kit/decode/SampleDecoder.h"

namespace
{
    // The chooser offers what the decoders read (one list, the decoders').
    juce::String audioPatterns()
    {
        // Builds the wildcard list a file chooser takes: extensions ".wav" and ".flac" would give
        // "*.wav;*.flac".
        juce::StringArray patterns;
        for (const auto& extension : SampleDecoder::acceptedExtensions())
            patterns.add ("*" + extension);
        return patterns.joinIntoString (";");
    }

    // One header button with the two texts layoutHeader() chooses between. The button is held by
    // reference, so the layout can tell which one it is placing by comparing addresses.
    struct HeaderLabel
    {
        juce::TextButton& button;
        const char* full;
        const char* shortText;
    };
}

// Sets up in order of need: the look and feel first, because fonts and widths are taken from it,
// then the controls and the pad grid, then the session listener, and last the saved size, zoom and
// key velocity. The size is applied before the zoom because offeredZooms() measures the window.
// Until the settings are opened near the end the pointer is null, which is why the handlers that
// store a value test it.
KestrelboxEditor::KestrelboxEditor (KestrelboxProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), mixerView (p.engine, p.session())
{
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // Fonts of the default face resolved before (a host's or the standalone window's) stay in
    // the font cache as the system face; drop them so every label measures and draws in Rajdhani.
    juce::Typeface::clearTypefaceCache();
    // True in the standalone program. Inside a host, Space, Return, Ctrl+O and Ctrl+S belong to
    // the host, and keyPressed() returns false for them.
    ownsTransportKeys = juce::JUCEApplicationBase::isStandaloneApp();

    titleLabel.setFont (lookAndFeel.getBoldFont (25.0f));
    titleLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    versionLabel.setFont (juce::Font (12.5f));
    versionLabel.setColour (juce::Label::textColourId, Palette::textDim);
    versionLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (versionLabel);

    statsLabel.setColour (juce::Label::textColourId, Palette::textDim);
    statsLabel.setJustificationType (juce::Justification::centredRight);
    statsLabel.setTooltip ("Voices sounding now, and how much of each audio block the instrument takes");
    addAndMakeVisible (statsLabel);

    subtitleLabel.setFont (juce::Font (12.5f, juce::Font::bold));
    subtitleLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (subtitleLabel);

    // The cancel button is styled here with the rest but added hidden further down; updateStatus()
    // shows it for the length of a load.
    for (auto* b : { &loadSampleButton, &saveKitButton, &loadKitButton, &loadFolderButton, &undoButton, &redoButton, &zoomButton, &mixerButton, &cancelButton })
    {
        b->setColour (juce::TextButton::buttonColourId, Palette::borderBlue);
        b->setColour (juce::TextButton::textColourOffId, Palette::textBright);
        if (b != &cancelButton)   // shown only while a load runs
            addAndMakeVisible (b);
    }
    loadSampleButton.setTooltip ("Load a sample or a folder of velocity layers into the selected pad");
    saveKitButton.setTooltip ("Save the pads as a kit file (Ctrl+S in the standalone program); Shift-click (Ctrl+Shift+S) "
                              "saves the kit with a copy of every sample in one folder, to move or send");
    loadKitButton.setTooltip ("Load a kit (Ctrl+O in the standalone program); a kit file or folder dropped on the window loads too");
    loadFolderButton.setTooltip ("Fill the pads from a folder of samples, by the words in their names");
    zoomButton.setTooltip ("Zoom the window: 100, 125, 150 or 200 %, as far as the screen holds it");
    cancelButton.setTooltip ("Stop the load; the pads stay as they were");
    mixerButton.setTooltip ("The mixer of the kit's microphones; click again for the pads");
    mixerButton.setColour (juce::TextButton::buttonOnColourId, Palette::accentGreen.darker (0.4f));
    mixerButton.onClick = [this] { showMixer (! isShowingMixer()); };
    addChildComponent (mixerView);

    // One button for each bank the processor could ever fill, lettered from A and made once. They
    // start hidden, and resized() shows only those the current number of pads needs.
    for (int b = 0; b < KestrelboxProcessor::maxPads / padsPerBank; ++b)
    {
        auto* button = bankButtons.add (new juce::TextButton (juce::String::charToString ((juce::juce_wchar) ('A' + b))));
        button->setColour (juce::TextButton::buttonColourId, Palette::borderBlue);
        button->setColour (juce::TextButton::buttonOnColourId, Palette::accentGreen.darker (0.4f));
        button->setColour (juce::TextButton::textColourOffId, Palette::textBright);
        button->setTooltip ("Pads " + juce::String (b * padsPerBank + 1) + " to " + juce::String ((b + 1) * padsPerBank));
        button->onClick = [this, b] { showBank (b); };
        addChildComponent (button);
    }

    statusLabel.setColour (juce::Label::textColourId, Palette::textDim);
    statusLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (statusLabel);
    addChildComponent (progressBar);
    addChildComponent (cancelButton);
    progressBar.setColour (juce::ProgressBar::foregroundColourId, Palette::accentGreen.darker (0.3f));
    progressBar.setColour (juce::ProgressBar::backgroundColourId, Palette::bgDark);
    cancelButton.onClick = [this] { processor.session().cancel(); };

    using Flags = juce::FileBrowserComponent;
    loadSampleButton.onClick = [this]
    {
        launchChooser ("Load Sample", audioPatterns(), Flags::openMode | Flags::canSelectFiles,
                       [this] (const juce::File& f) { loadSampleChosen (f); });
    };
    saveKitButton.onClick = [this]
    {
        // Shift is read at the moment of the call. keyPressed() runs this same handler for
        // Ctrl+Shift+S, when Shift is still down, so the shortcut takes the same branch as a
        // Shift-click.
        if (juce::ModifierKeys::currentModifiers.isShiftDown())
        {
            // Save mode: the dialog offers a new folder and takes a name typed for one that
            // does not exist yet (an open dialog only picks folders that are already there).
            launchChooser ("Save Kit With Samples Into A Folder", {}, Flags::saveMode | Flags::canSelectDirectories,
                           [this] (const juce::File& f) { saveKitWithSamplesChosen (f); });
            return;
        }
        launchSaveChooser();
    };
    loadKitButton.onClick = [this]
    {
        launchChooser ("Load Kit", KitImporters::filePatterns(), Flags::openMode | Flags::canSelectFiles,
                       [this] (const juce::File& f) { loadKitAsking (f); });
    };
    loadFolderButton.onClick = [this]
    {
        launchChooser ("Select Sample Folder", {}, Flags::openMode | Flags::canSelectDirectories,
                       [this] (const juce::File& f) { loadFolderChosen (f); });
    };
    zoomButton.onClick = [this]
    {
        // The next zoom that fits the display the window is on now; past the largest, 100 %.
        const auto choices = offeredZooms();
        // next stays 0 when the current zoom is not among the choices, as after a move to a
        // smaller display. With choices of 1, 1.25 and 1.5, a zoom of 1.5 gives (2 + 1) % 3 = 0
        // and so starts again from the first.
        size_t next = 0;
        for (size_t i = 0; i < choices.size(); ++i)
            if (std::abs (choices[i] - zoom) < 0.01f)
                next = (i + 1) % choices.size();
        setZoom (choices[next]);
    };

    keyVelocitySlider.setTitle ("Key velocity");
    keyVelocitySlider.setRange (1.0, 127.0, 1.0);
    keyVelocitySlider.setDoubleClickReturnValue (true, (double) defaultKeyVelocity);
    keyVelocitySlider.textFromValueFunction = [] (double v) { return "KEY VEL " + juce::String (juce::roundToInt (v)); };
    // Only the digits count, so text that still carries the prefix is understood: "KEY VEL 96"
    // reads as 96.
    keyVelocitySlider.valueFromTextFunction = [] (const juce::String& text) { return text.retainCharacters ("0123456789").getDoubleValue(); };
    keyVelocitySlider.setColour (juce::Slider::backgroundColourId, Palette::bgDark.darker (0.3f));
    keyVelocitySlider.setColour (juce::Slider::trackColourId, Palette::borderBlue.brighter (0.4f));
    keyVelocitySlider.setColour (juce::Slider::textBoxTextColourId, Palette::textBright);
    keyVelocitySlider.setColour (juce::Slider::textBoxOutlineColourId, Palette::textDim);
    keyVelocitySlider.setTooltip ("The velocity Space and Return play the selected pad with (1 to 127; double-click: "
                                  + juce::String (defaultKeyVelocity) + "). A click on a tile plays by where it lands");
    // Keeps the velocity in the two forms it is needed in: a fraction for the engine, where 127
    // becomes 1.0 and 64 about 0.504, and the whole number for the settings file.
    keyVelocitySlider.onValueChange = [this]
    {
        const int velocity = juce::roundToInt (keyVelocitySlider.getValue());
        keyVelocity = (float) velocity / 127.0f;
        if (settings != nullptr)
            settings->setValue (EditorSettings::keyVelocityKey, velocity);
    };
    addAndMakeVisible (keyVelocitySlider);

    undoButton.onClick = [this] { undoOrRedo (false); };
    redoButton.onClick = [this] { undoOrRedo (true); };

    addAndMakeVisible (sampleEditor);
    addAndMakeVisible (fxPanel);
    addAndMakeVisible (masterPanel);
    addAndMakeVisible (inspector);

    // The grid has to exist before a pad is selected, because selectPad() marks the tile as well
    // as binding the panels added above.
    rebuildPadGrid();
    selectPad (0);

    // MIDI learn listens to the notes the instrument itself receives, from the host or the
    // standalone's MIDI inputs alike.
    inspector.setNoteSource ({ [this] { return (int) (processor.engine.getLastNoteOn() >> 7); },
                               [this] { return (int) (processor.engine.getLastNoteOn() & 0x7f); } });
    // The selected tile flashes to confirm a learned note. The index is checked because the grid
    // can be empty, and then no tile stands behind the selection.
    inspector.onLearned = [this]
    {
        if (juce::isPositiveAndBelow (selectedPad, padComponents.size()))
            padComponents[selectedPad]->flash();
    };

    masterPanel.attach (processor.global (Settings::masterVolume), processor.global (Settings::masterTune),
                        processor.global (Settings::masterPan), processor.global (Settings::limiterEnabled),
                        processor.global (Settings::multiOut), &processor.session().history());
    setWantsKeyboardFocus (true);
    padKeysFocus = std::make_unique<PadKeysFocus> (*this, ownsTransportKeys);

    // The dialogs from here on are function members, so they can be replaced or emptied, and their
    // callers test them first. Without askYesNo a save replaces the existing file unasked; without
    // askToOverwrite a read-only file is refused.
    showAlert = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };
    // JUCE passes 1 for the first button and 0 for the second or for a box that was dismissed, so
    // anything but a clear yes reaches the callback as false.
    askYesNo = [] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "Yes", "No", nullptr,
                                            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    };
    askToOverwrite = [] (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, "Overwrite", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
    };

    // The callback gets the item's id less the 1 that was added to it. A menu dismissed without a
    // choice reports 0, which arrives as -1, and loadKitChosen() drops it.
    chooseKit = [this] (const juce::String& fileName, const std::vector<KitImporter::Choice>& choices, std::function<void (int)> chosen)
    {
        juce::PopupMenu menu;
        menu.addSectionHeader (fileName + " holds " + juce::String ((int) choices.size()) + " kits");
        for (const auto& choice : choices)
            menu.addItem (choice.id + 1, choice.name);   // menu ids must not be 0
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loadKitButton),
                            [chosen] (int item) { chosen (item - 1); });
    };

    // The editor supplies the parts that the question about unsaved changes needs: the component
    // it belongs to, the test for changes, and a save that runs its argument only after the kit
    // was written.
    unsaved.over = this;
    unsaved.hasChanges = [this] { return processor.session().history().hasUnsavedChanges(); };
    unsaved.save = [this] (std::function<void()> saved) { saveKitThen (std::move (saved)); };

    // Recorded now, so that the first timer tick does not take the bank already in the pads for a
    // change made outside the window.
    seenBankGeneration = processor.session().generation();
    seenNumPads = processor.getNumPads();
    processor.session().addListener (this);

    addChildComponent (midimapChoice);
    midimapChoice.onChoose = [this] (const juce::File& kit, const juce::File& map)
    {
        // Another MIDI map means reading the kit from its file again, which replaces the bank, so
        // unsaved edits are asked about first. The -1 asks for no particular preset, and the empty
        // braces stand for no completion callback.
        whenChangesAreSafe ("loading " + kit.getFileName() + " with " + map.getFileName(), "Discard",
                            [this, kit, map] { processor.session().loadKit (kit, -1, {}, map); updateStatus(); });
    };

    settings = EditorSettings::open();
    constrainer.setMinimumSize (800, 500);
    constrainer.setMaximumSize (3840, 2160);
    setConstrainer (&constrainer);
    setResizable (true, true);
    // The stored size is the one before zooming: a 960 x 600 window shown at 150 % is kept as 960
    // x 600. A stored value outside the constrainer's range is pulled to its nearest limit, so a
    // width of 100 opens at 800.
    const int w = juce::jlimit (800, 3840, settings->getIntValue (EditorSettings::widthKey, 960));
    const int h = juce::jlimit (500, 2160, settings->getIntValue (EditorSettings::heightKey, 600));
    setSize (w, h);
    // The zoom it was closed at, or the largest below it that fits this display (the window may
    // have been closed on a larger one); a value that is no zoom step, 100 %.
    const float savedZoom = (float) settings->getDoubleValue (EditorSettings::zoomKey, 1.0);
    const bool isStep = std::any_of (zoomSteps.begin(), zoomSteps.end(), [savedZoom] (float step) { return std::abs (step - savedZoom) < 0.01f; });
    // The last match wins, which relies on the steps being in ascending order. A saved zoom of 2.0
    // on a display that offers 1, 1.25 and 1.5 opens at 1.5.
    float opening = 1.0f;
    if (isStep)
        for (auto choice : offeredZooms())
            if (choice <= savedZoom + 0.01f)
                opening = choice;
    setZoom (opening);
    // A value out of range (a settings file edited or damaged) is no velocity a person chose:
    // the default, not the nearest limit (1 would make the keys all but silent).
    const int savedVelocity = settings->getIntValue (EditorSettings::keyVelocityKey, defaultKeyVelocity);
    // Set without a notification, so that restoring the value does not write it straight back to
    // the settings. onValueChange therefore does not run, and keyVelocity has to be worked out on
    // the next line.
    keyVelocitySlider.setValue (savedVelocity >= 1 && savedVelocity <= 127 ? savedVelocity : defaultKeyVelocity, juce::dontSendNotification);
    keyVelocity = (float) keyVelocitySlider.getValue() / 127.0f;

    updateStatus();
    updateUndoButtons();
    updateKitTitle();
    // Started last, because a tick reads the labels, panels and remembered state set up above.
    startTimerHz (30);
}

// Callbacks are cut off first, the timer and then the session, because the session outlives the
// window and would otherwise call into an editor being destroyed. The size and zoom are stored
// while the component still has them. The look and feel is a member, so JUCE's default and this
// component must both let go of it before the members are destroyed.
KestrelboxEditor::~KestrelboxEditor()
{
    stopTimer();
    processor.session().removeListener (this);
    if (settings != nullptr)
    {
        settings->setValue (EditorSettings::widthKey, getWidth());
        settings->setValue (EditorSettings::heightKey, getHeight());
        settings->setValue (EditorSettings::zoomKey, (double) zoom);
        settings->saveIfNeeded();
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();   // the default face is the system's again
    setLookAndFeel (nullptr);
    fileChooser.reset();   // a dialog still open goes with it; its callback never runs
    padComponents.clear (true);
}

// ---- sizes ----------------------------------------------------------------------------------------

int KestrelboxEditor::headerHeightFor (int height)
{
    // Header buttons are never less than 24 px tall: 30 less the 3 px margins.
    return juce::jmax (30, (int) ((float) height / 600.0f * 36.0f));
}

// 65 px at a window height of 600, in proportion above that and not below 54: at 1200 it is 130,
// and at 500 the share comes to 54.
int KestrelboxEditor::footerHeightFor (int height)
{
    return juce::jmax (54, (int) ((float) height / 600.0f * 65.0f));
}

// 20 px at a window height of 600 and 40 at 1200. At 500 the share of 16 is raised to 18, because
// the status font does not shrink below 12 px.
int KestrelboxEditor::statusHeightFor (int height)
{
    return juce::jmax (18, (int) ((float) height / 600.0f * 20.0f));
}

// The load is clamped first, so a block that overruns its time still reads as 100%. Twelve voices
// at a load of 0.034 give "12 VOICES  CPU 3%", or "12 V  3%" in the compact form that
// layoutHeader() picks when room is short.
juce::String KestrelboxEditor::statsText (int voices, double load, bool compact)
{
    const auto percent = juce::String (juce::roundToInt (juce::jlimit (0.0, 1.0, load) * 100.0)) + "%";
    return compact ? juce::String (voices) + " V  " + percent
                   : juce::String (voices) + " VOICES  CPU " + percent;
}

// With a 15 px font the inset is 9 on each side, so a label 60 px wide needs 60 + 18 + 8 = 86 px.
// resized() uses the same measure for the cancel button, the bank buttons and the key velocity
// slider, so a change here moves those too.
int KestrelboxEditor::headerButtonWidth (const juce::String& label, int height) const
{
    // The look and feel draws a button's text in textButtonFontHeight, inset by 0.6 of the font's
    // height on either side; the label fits whole with a few pixels to spare.
    const float fontHeight = KestrelboxLookAndFeel::textButtonFontHeight (height);
    const auto font = lookAndFeel.getPlainFont (fontHeight);
    const int indent = juce::roundToInt (fontHeight * 0.6f);
    return (int) std::ceil (font.getStringWidthFloat (label)) + 2 * indent + 8;
}

// Keeps the zoom steps at which a window of this size, host scale included, fits the usable area.
// At a scale of 1, a 960 x 600 window with a step of 1.5 needs 1440 px across and 900 plus
// titleBarAllowance down. The step of 100 % is kept even where it does not fit, so that there is a
// zoom to fall back on.
std::vector<float> KestrelboxEditor::zoomChoices (juce::Point<int> size, float scale, juce::Rectangle<int> userArea)
{
    std::vector<float> fitting;
    for (auto step : zoomSteps)
    {
        const float total = scale * step;
        if (step == 1.0f || ((float) size.x * total <= (float) userArea.getWidth()
                             && (float) size.y * total + (float) titleBarAllowance <= (float) userArea.getHeight()))
            fitting.push_back (step);
    }
    return fitting;
}

juce::Rectangle<int> KestrelboxEditor::displayArea() const
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    // A window that is not showing yet has no useful position, so the primary display stands in.
    // It is also the fallback when no display is found for the window's rectangle.
    const auto* display = isShowing() ? displays.getDisplayForRect (getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    // No display known (no window system): nothing to fit, every zoom is offered.
    return display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1 << 20, 1 << 20);
}

std::vector<float> KestrelboxEditor::offeredZooms() const
{
    return zoomChoices ({ getWidth(), getHeight() }, hostScale, displayArea());
}

// The constrainer's limit is in the window's own units, so the display is divided by the total
// scale: 1920 px at a total of 1.5 allows a width of 1280. On a small display the lower bound
// wins: 1024 px at 1.5 would allow 682 and is raised to 800, so the maximum does not drop below
// the minimum size set in the constructor.
void KestrelboxEditor::limitSizeToDisplay()
{
    // Dragging the corner never takes the window past the display at the zoom chosen.
    const auto area = displayArea();
    const float total = hostScale * zoom;
    const int maxWidth = juce::jlimit (800, 3840, (int) ((float) area.getWidth() / total));
    const int maxHeight = juce::jlimit (500, 2160, (int) ((float) (area.getHeight() - titleBarAllowance) / total));
    constrainer.setMaximumSize (maxWidth, maxHeight);
}

// Snaps to the step within 0.01 of the value given, and anything that is no step becomes 100 %.
// The size limit is worked out again afterwards because it depends on the zoom.
void KestrelboxEditor::setZoom (float z)
{
    float chosen = 1.0f;
    for (auto step : zoomSteps)
        if (std::abs (step - z) < 0.01f)
            chosen = step;
    zoom = chosen;
    zoomButton.setButtonText (juce::String (juce::roundToInt (zoom * 100.0f)) + "%");
    // The base class's version is called on purpose. This class's own override would store the
    // product as the host's scale, and the zoom would then be applied twice. A host scale of 1.5
    // with a zoom of 1.25 gives 1.875.
    juce::AudioProcessorEditor::setScaleFactor (hostScale * zoom);
    limitSizeToDisplay();
    if (settings != nullptr)
        settings->setValue (EditorSettings::zoomKey, (double) zoom);
}

// A scale of zero or less is taken as 1, because limitSizeToDisplay() divides by it.
void KestrelboxEditor::setScaleFactor (float newScale)
{
    // The host's (or desktop's) scale, with the user's zoom on top.
    hostScale = newScale > 0.0f ? newScale : 1.0f;
    juce::AudioProcessorEditor::setScaleFactor (hostScale * zoom);
    limitSizeToDisplay();
}

void KestrelboxEditor::parentHierarchyChanged()
{
    // Until the window shows, the size limit is the main display's; once on screen, the one
    // the window is on (it may be larger or smaller).
    limitSizeToDisplay();
}

// ---- pads -----------------------------------------------------------------------------------------

void KestrelboxEditor::rebuildPadGrid()
{
    // Goes from the end so that the remaining indexes stay valid. Passing true deletes each tile,
    // and a deleted component leaves its parent by itself.
    for (int i = padComponents.size(); --i >= 0;)
        padComponents.remove (i, true);

    // Tiles are added hidden, and the resized() call at the end shows those of the bank in view.
    // Their callbacks can hold the editor directly, because it owns the tiles and deletes them in
    // its destructor.
    const int n = juce::jlimit (0, KestrelboxProcessor::maxPads, processor.getNumPads());
    for (int i = 0; i < n; ++i)
    {
        auto* tile = new PadComponent (processor.pads[(size_t) i], processor.session(), [this] (int index, const juce::File& file)
        {
            loadSampleInto (index, file);
        }, i);
        tile->onClick = [this] (int index) { selectPad (index); };
        tile->onRelink = [this] (int index) { askToRelink (index); };
        tile->onPlay = [this] (int index, float velocity) { playPad (index, velocity); };
        tile->onRelease = [this] (int index) { releasePad (index); };
        tile->attachControls (&processor.session().history());
        addChildComponent (tile);
        padComponents.add (tile);
    }
    seenNumPads = n;
    // A kit with fewer pads can leave the bank in view past the end, so it is pulled back to the
    // last bank that holds any. The inner jmax covers an empty grid.
    shownBank = juce::jlimit (0, juce::jmax (0, (n - 1) / padsPerBank), shownBank);
    resized();
}

void KestrelboxEditor::showBank (int bank)
{
    // Rounds up so that a partly filled last bank counts, and an empty grid still counts as one
    // bank. Only the view changes: the selected pad stays selected even when its tile is on
    // another bank.
    const int banks = juce::jmax (1, (padComponents.size() + padsPerBank - 1) / padsPerBank);
    shownBank = juce::jlimit (0, banks - 1, bank);
    for (int b = 0; b < bankButtons.size(); ++b)
        bankButtons[b]->setToggleState (b == shownBank, juce::dontSendNotification);
    resized();
    repaint();
}

void KestrelboxEditor::showMixer (bool show)
{
    mixerButton.setToggleState (show, juce::dontSendNotification);
    // The tiles and bank buttons are missing from this list because resized() deals with them: it
    // hides them while the mixer is visible and brings back the right ones when it is not. The
    // mixer's visibility therefore has to be set before that call.
    for (auto* c : std::initializer_list<juce::Component*> { &sampleEditor, &fxPanel, &inspector, &keyVelocitySlider, &subtitleLabel })
        c->setVisible (! show);
    mixerView.setVisible (show);
    resized();
    if (show)
    {
        // Brings the mixer up to date at once instead of at the next timer tick.
        mixerView.poll();
        if (isShowing())
            mixerView.grabKeyboardFocus();   // Tab goes on to its controls
    }
    repaint();
}

// Binds the panels to a pad and brings its bank into view. It is also the way to refresh them,
// since calling it again with the same index binds everything anew. An index with no pad behind
// it, such as 0 in an empty kit, takes the inspector off its pad.
void KestrelboxEditor::selectPad (int index)
{
    selectedPad = index;
    for (int i = 0; i < padComponents.size(); ++i)
    {
        padComponents[i]->isSelected = i == index;
        padComponents[i]->repaint();
    }
    if (index >= 0 && index < processor.getNumPads())
    {
        // Kept to compare against: timerCallback() selects the pad again when its name or colour
        // no longer matches these, which is how a rename or an undo reaches the panels.
        boundName = processor.session().padInfo (index).name;
        boundColour = processor.session().padInfo (index).colour;
        sampleEditor.setPad (&processor.pads[(size_t) index], &processor.session());
        fxPanel.setPad (&processor.pads[(size_t) index], &processor.session());
        inspector.setPad (&processor.pads[(size_t) index], &processor.session());
        // showBank() lays out and repaints the whole window, so it is skipped while the pad's bank
        // is already the one shown.
        if (index / padsPerBank != shownBank)
            showBank (index / padsPerBank);
    }
    else
    {
        inspector.setPad (nullptr, nullptr);
    }
}

// The selection stops at either end and does not wrap: from index 2, a step of -4 comes to -2 and
// lands on 0.
void KestrelboxEditor::movePadSelection (int delta)
{
    const int n = processor.getNumPads();
    if (n <= 0)
        return;
    selectPad (juce::jlimit (0, n - 1, selectedPad + delta));
}

void KestrelboxEditor::reReadAfterOutsideChange()
{
    // A host restore (or a load made outside the editor) changed the pads: show and keep their
    // real values, instead of writing the panel's stale ones back on this tick.
    seenBankGeneration = processor.session().generation();
    // A different number of pads needs new tiles, and the pad must then be selected again so that
    // its new tile is marked. The index is clamped in case the kit has shrunk.
    if (processor.getNumPads() != seenNumPads)
    {
        rebuildPadGrid();
        selectPad (juce::jlimit (0, juce::jmax (0, processor.getNumPads() - 1), selectedPad));
    }
    else if (selectedPad >= 0 && selectedPad < processor.getNumPads())
    {
        selectPad (selectedPad);
    }
    repaint();
}

// Polls what changes without telling the window: voices, CPU load, meters, gain reduction, the
// undo state and a load's progress. The generation test comes first, so that the panels polled
// further down are already bound to the current bank.
void KestrelboxEditor::timerCallback()
{
    if (processor.session().generation() != seenBankGeneration)
        reReadAfterOutsideChange();

    for (auto* tile : padComponents)
        if (tile->isVisible())
            tile->repaint();

    if (selectedPad >= 0 && selectedPad < processor.getNumPads())
    {
        fxPanel.grValue = processor.pads[(size_t) selectedPad].getCompGainReduction();
        fxPanel.repaint (fxPanel.grMeterBounds);
    }
    // A rename or a new colour (from the inspector, an undo, a load) reaches the panels' titles,
    // colours and the names of their undo steps.
    if (juce::isPositiveAndBelow (selectedPad, processor.getNumPads())
        && (processor.session().padInfo (selectedPad).name != boundName || processor.session().padInfo (selectedPad).colour != boundColour)
        && ! inspector.nameLabel.isBeingEdited())
        selectPad (selectedPad);

    // Hosts that connect only a plug-in's first outputs (a strict track in Ardour, say) leave
    // the group buses unheard; when multi-out goes on, say which outputs carry which pads.
    const bool multiOut = processor.global (Settings::multiOut).isOn();
    // Acts on the change only, so the advice appears once each time multi-out goes on and later
    // messages can replace it.
    if (multiOut != shownMultiOut)
    {
        shownMultiOut = multiOut;
        if (multiOut)
            setStatus (multiOutAdvice (processor), false);
    }

    sampleEditor.updateEnvelope();
    inspector.poll();
    updateUndoButtons();
    updateStatus();
    updateKitTitle();

    // Uses the form layoutHeader() last chose for the room there is, so that text and label width
    // agree.
    const auto stats = statsText (processor.engine.getNumSoundingVoices(), processor.getCpuLoad(), compactStats);
    if (statsLabel.getText() != stats)
        statsLabel.setText (stats, juce::dontSendNotification);

    masterPanel.meter.update (processor.engine.meters().left.load(), processor.engine.meters().right.load());
    masterPanel.meter.repaint();
    if (mixerView.isVisible())
        mixerView.poll();

    processor.engine.collectGarbage();
}

// ---- status and loads -----------------------------------------------------------------------------

juce::String KestrelboxEditor::multiOutAdvice (const KestrelboxProcessor& p)
{
    // Output pairs by bus, in the order the host numbers them; only buses that pads use.
    juce::StringArray used;
    // Bus 0 is Main and is left out. Bus b plays on outputs 2b + 1 and 2b + 2, so bus 1 is 3-4 and
    // bus 3 is 7-8. The inner loop stops at the first pad found on the bus.
    for (int b = 1; b < Settings::numBuses; ++b)
    {
        bool any = false;
        for (int i = 0; i < p.getNumPads() && ! any; ++i)
            any = p.pads[(size_t) i].setting (Settings::outputBus).getInt() == b;
        if (any)
            used.add (juce::String (Settings::busName (b)) + " " + juce::String (2 * b + 1) + "-" + juce::String (2 * b + 2));
    }
    if (used.isEmpty())
        return "Multi-out on: every pad plays on Main (outputs 1-2)";
    return "Multi-out on: connect outputs " + used.joinIntoString (", ")
           + " in the host, or the pads on them are not heard (Main is 1-2)";
}

namespace
{
    /** The report's line and, below it, what the line has no room for (a session whose samples
        moved, notes on the kit): the status line's tooltip. */
    juce::String withNotes (const LoadReport& report)
    {
        const auto summary = report.summary();
        return report.notes.isEmpty() ? summary : summary + "\n" + report.notes.joinIntoString ("\n");
    }

    /** "12,345": a count as people read one. */
    juce::String grouped (juce::int64 n)
    {
        auto digits = juce::String (n < 0 ? -n : n);
        // Works from the right, so that a comma already added does not shift the places still to
        // come: 1234567 becomes 1234,567 at i = 4 and 1,234,567 at i = 1.
        for (int i = digits.length() - 3; i > 0; i -= 3)
            digits = digits.substring (0, i) + "," + digits.substring (i);
        return n < 0 ? "-" + digits : digits;
    }

    /** "1,234 of 3,072 files, 120 of 445 MB": how far a load is, by files and by the bytes
        they come to decoded. */
    juce::String loadingText (const KitSession::Progress& progress)
    {
        auto text = grouped (progress.filesDone) + " of " + grouped (progress.filesTotal) + " files";
        // The total stays 0 until the decoding thread has counted the bytes, and until then the
        // line gives only the files.
        if (progress.bytesTotal > 0)
        {
            // Decimal megabytes, with the part done rounded down and the total rounded up, so that
            // a small load does not show a total of nothing: 300,000 of 600,000 bytes reads as "0
            // of 1 MB".
            constexpr juce::int64 megabyte = 1000 * 1000;
            text << ", " << grouped (progress.bytesDone / megabyte) << " of "
                 << grouped ((progress.bytesTotal + megabyte - 1) / megabyte) << " MB";
        }
        return text;
    }
}

// Leaves shownReport alone, so a caller whose message must outlast the next updateStatus() marks
// the session's report as shown itself. The tooltip repeats the text because the label may be too
// narrow for it; callers with notes to add set the tooltip again after this call.
void KestrelboxEditor::setStatus (const juce::String& text, bool problem)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, problem ? juce::Colour (0xffff6655) : Palette::textDim);
    statusLabel.setTooltip (text);
}

void KestrelboxEditor::updateStatus()
{
    const bool loading = processor.session().isLoading();
    if (loading)
    {
        const auto progress = processor.session().progress();
        const int done = progress.filesDone, total = progress.filesTotal;
        // Bytes come first because files differ in size. The file count stands in while the bytes
        // are unknown, and with neither the value is -1, which JUCE's progress bar draws as a bar
        // of unknown length.
        loadProgress = progress.bytesTotal > 0 ? (double) progress.bytesDone / (double) progress.bytesTotal
                     : total > 0 ? (double) done / (double) total : -1.0;
        setStatus ("Loading: " + loadingText (progress), false);
    }
    // The bar and the cancel button take their room from the status label, so the window is laid
    // out again, but only when a load begins or ends and not on each tick.
    if (progressBar.isVisible() != loading)
    {
        progressBar.setVisible (loading);
        cancelButton.setVisible (loading);
        resized();
    }
    if (loading)
        return;

    reportSilencedPads();

    // A report that came from elsewhere (the command line, another copy, a host) shows too.
    const auto& report = processor.session().report();
    const auto summary = report.summary();
    // A report is shown once. Its summary is compared with the last one dealt with, so a message
    // set since then, such as "Saved" or "Undone", stays until the session has a different report.
    // One with neither a source nor a failure has nothing to tell and is passed over.
    if (summary != shownReport && (report.source.isNotEmpty() || report.failed))
    {
        shownReport = summary;
        setStatus (summary, report.failed || ! report.missing.isEmpty() || ! report.refused.isEmpty() || ! report.dropped.isEmpty());
        statusLabel.setTooltip (withNotes (report));
    }
}

// nonFiniteSeen holds the count up to which each pad has been dealt with. A pad at 0 whose count
// rises to 1 is reported, and its mark goes to the largest int, which no count exceeds. When the
// bank changes, the mark becomes the current count, 1, without a message, and the next silencing,
// 2, is reported again.
void KestrelboxEditor::reportSilencedPads()
{
    // The engine's last guard silences a pad whose output turned non-finite and counts it (an
    // atomic the audio thread raises). Once per pad and bank, the status line names the pad:
    // otherwise a sound that vanished would look like a fault of the kit or the host.
    // A pad silenced before the window opened is said too: only a later bank starts afresh.
    const bool newBank = nonFiniteGeneration >= 0 && processor.session().generation() != nonFiniteGeneration;
    nonFiniteGeneration = processor.session().generation();
    for (int i = 0; i < processor.getNumPads() && i < (int) nonFiniteSeen.size(); ++i)
    {
        auto& pad = processor.pads[(size_t) i];
        const int resets = pad.getNumNonFiniteResets();
        const bool firstSinceLoad = resets > nonFiniteSeen[(size_t) i] && ! newBank;
        if (firstSinceLoad)
            setStatus ("Pad " + juce::String (i + 1) + (processor.session().padInfo (i).name.isNotEmpty() ? " (" + processor.session().padInfo (i).name + ")" : juce::String())
                       + " produced non-finite samples and was silenced", true);
        // Once said, later silencing of the same pad stays quiet until the next bank.
        if (newBank || firstSinceLoad)
            nonFiniteSeen[(size_t) i] = firstSinceLoad ? std::numeric_limits<int>::max() : resets;
    }
}

void KestrelboxEditor::showFailure (const LoadReport& report)
{
    shownReport = report.summary();
    setStatus (shownReport, true);
}

bool KestrelboxEditor::isLoading() const
{
    return processor.session().isLoading();
}

// The session calls this for loads installed, refused, failed and cancelled alike. A cancel leaves
// the session's own report as it was, so shownReport still matches it and the message stays.
// Starting a load over another cancels the first and comes through here too; the updateStatus()
// call that follows in the methods starting loads then shows the new load's progress.
void KestrelboxEditor::kitLoadFinished (const LoadReport& report)
{
    if (report.failed && report.failure == "cancelled")
        setStatus ("Load cancelled; the pads are as they were", false);
    else
    {
        shownReport = report.summary();
        setStatus (shownReport, report.failed || ! report.missing.isEmpty() || ! report.refused.isEmpty() || ! report.dropped.isEmpty());
        statusLabel.setTooltip (withNotes (report));
    }
    showReloadedBank();
    updateUndoButtons();
}

void KestrelboxEditor::loadSampleChosen (const juce::File& result)
{
    // A cancelled dialog hands over an empty file, which does not exist, so it ends here.
    if (! result.exists())
        return;
    loadSampleInto (selectedPad, result);
}

void KestrelboxEditor::loadSampleInto (int index, const juce::File& file)
{
    // The pad count is checked at this moment and not when the dialog opened, because another bank
    // may have been installed in between.
    if (index < 0 || index >= processor.getNumPads())
        return;
    rememberFolder (file);
    processor.session().loadSample (index, file);
    // Shows the progress bar at once, without waiting for the next timer tick.
    updateStatus();
}

juce::File KestrelboxEditor::kitFileFor (const juce::File& chosen)
{
    // The test ignores case, so "Rock.DRUMKIT" is kept as typed. "Rock" becomes "Rock.drumkit",
    // and "Rock.sfz" has its extension replaced and becomes "Rock.drumkit" as well.
    return chosen.hasFileExtension (".drumkit") ? chosen : chosen.withFileExtension ("drumkit");
}

// Returns true when it has taken the save over, by asking or by refusing, and the caller must then
// stop; `overwrite` runs later and only after a yes. False means the check did not find the file
// read-only, and the caller goes on with the save itself. Where the save ends here, runAfterSave
// (false) drops any action that was waiting for it.
bool KestrelboxEditor::askBeforeOverwritingReadOnly (const juce::File& kitFile, std::function<void()> overwrite)
{
    juce::File resolved;
    juce::String reason;
    if (SafeFile::check (kitFile, {}, resolved, reason) != SafeFile::Verdict::readOnly)
        return false;
    if (askToOverwrite == nullptr)
    {
        setStatus ("Could not save " + kitFile.getFileName() + ": it is read-only", true);
        runAfterSave (false);
        return true;
    }
    // Asked without blocking: the host's audio and the window go on while the user decides.
    juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
    askToOverwrite (kitFile.getFileName() + " is read-only",
                    kitFile.getFullPathName() + " is read-only. Overwrite it anyway?",
                    [safeThis, kitFile, overwrite] (bool yes)
                    {
                        if (safeThis == nullptr)
                            return;
                        if (yes)
                        {
                            // The callers pass a function that enters the save again with
                            // overwriteReadOnly set, which is what keeps this question from coming
                            // up a second time.
                            overwrite();
                        }
                        else
                        {
                            safeThis->setStatus ("Not saved: " + kitFile.getFileName() + " is read-only and was kept", false);
                            safeThis->runAfterSave (false);
                        }
                    });
    return true;
}

// One save can enter here several times: with the name chosen, after a yes to replacing a file,
// and after a yes to overwriting a read-only one. Each question returns at once and its answer
// calls back in. A path that ends without a question pending goes through runAfterSave(), so that
// an action waiting for the save is either run or dropped; a new exit has to do the same.
void KestrelboxEditor::saveKitChosen (const juce::File& result, bool overwriteReadOnly)
{
    if (result == juce::File())
    {
        runAfterSave (false);   // the dialog was cancelled
        return;
    }
    const auto file = kitFileFor (result);
    rememberFolder (file);
    if (file != result && file.existsAsFile() && askYesNo != nullptr && ! overwriteConfirmed)
    {
        // The dialog warned about the name typed, not about the one the extension made of it.
        juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
        askYesNo ("Replace " + file.getFileName() + "?",
                  file.getFileName() + " already exists in " + file.getParentDirectory().getFullPathName() + ". Replace it?",
                  [safeThis, file] (bool replace)
                  {
                      if (safeThis == nullptr)
                          return;
                      if (! replace)
                      {
                          safeThis->runAfterSave (false);
                          return;
                      }
                      // Set for the length of the nested call only, so that it does not ask the
                      // same question and a later save asks afresh.
                      safeThis->overwriteConfirmed = true;
                      safeThis->saveKitChosen (file);
                      safeThis->overwriteConfirmed = false;
                  });
        return;
    }
    if (! overwriteReadOnly)
    {
        juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
        if (askBeforeOverwritingReadOnly (file, [safeThis, file] { if (safeThis != nullptr) safeThis->saveKitChosen (file, true); }))
            return;
    }
    if (processor.session().save (file, overwriteReadOnly))
    {
        // Whatever report the session holds after the save counts as shown, otherwise the next
        // updateStatus() could replace the line set below.
        shownReport = processor.session().report().summary();
        setStatus ("Saved " + file.getFileName() + " (" + juce::String (processor.getNumPads()) + " pads)", false);
        runAfterSave (true);
        return;
    }
    const auto reason = processor.session().report().failure.isNotEmpty() ? processor.session().report().failure
                                                                  : "the kit could not be written to " + file.getFullPathName();
    LoadReport report;
    report.source = file.getFileName();
    report.failure = reason;
    showFailure (report);
    setStatus ("Could not save " + file.getFileName() + ": " + reason, true);
    if (showAlert)
        showAlert ("Kit not saved", "The kit was not saved (" + file.getFullPathName() + "): " + reason);
    runAfterSave (false);
}

void KestrelboxEditor::saveKitWithSamplesChosen (const juce::File& folder, bool overwriteReadOnly)
{
    if (folder == juce::File())
        return;
    // rememberFolder() keeps the parent of what it is given, so a child name is added to make it
    // keep this folder itself. Nothing called "kit" has to exist.
    rememberFolder (folder.getChildFile ("kit"));
    if (! overwriteReadOnly)
    {
        juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
        if (askBeforeOverwritingReadOnly (processor.session().collectedKitFile (folder),
                                          [safeThis, folder] { if (safeThis != nullptr) safeThis->saveKitWithSamplesChosen (folder, true); }))
            return;
    }
    const auto report = processor.session().collect (folder, overwriteReadOnly);
    if (! report.failed)
    {
        juce::String text ("Saved the kit with " + juce::String (report.filesLoaded) + (report.filesLoaded == 1 ? " sample in " : " samples in ")
                           + folder.getFileName());
        // The kit can be written although some samples were not copied. Both lists count as lost:
        // two missing and one refused read as "3 samples could not be copied", and the line is
        // then coloured as a problem.
        const auto lost = report.missing.size() + report.refused.size();
        if (lost > 0)
            text << "; " << lost << (lost == 1 ? " sample" : " samples") << " could not be copied";
        if (! report.refused.isEmpty())
            text << " (" << report.refused[0] << ")";   // the first reason: a full disk says so here
        shownReport = processor.session().report().summary();   // the status says it better than a load summary
        setStatus (text, lost > 0);
        return;
    }
    showFailure (report);
    setStatus ("Could not save the kit with its samples: " + report.failure, true);
    if (showAlert)
        showAlert ("Kit not saved", "The kit could not be written to " + folder.getFullPathName() + ": " + report.failure);
}

void KestrelboxEditor::loadKitChosen (const juce::File& result)
{
    if (! result.exists())
        return;
    rememberFolder (result);
    // Looked up before the test for a folder: a folder that an importer recognises is loaded as a
    // kit, and only one that none claims is imported as loose samples.
    const auto* format = KitImporters::find (result);
    if (result.isDirectory() && format == nullptr)
    {
        loadFolderChosen (result);
        return;
    }

    // A file holding several kits (a SoundFont with several drum presets) asks which.
    if (format != nullptr)
        if (auto choices = format->choices (result); choices.size() > 1 && chooseKit)
        {
            juce::Component::SafePointer<KestrelboxEditor> safe (this);
            chooseKit (result.getFileName(), choices, [safe, result] (int preset)
            {
                if (safe != nullptr && preset >= 0)
                    safe->loadKitPreset (result, preset);
            });
            return;
        }
    // Reached when the file offers no more than one kit or there is no chooser to ask with; -1
    // names no particular preset.
    loadKitPreset (result, -1);
}

// Serves both the dialog and a drop on the window. The file is tested before the question, so a
// cancelled dialog does not lead to being asked about unsaved changes.
void KestrelboxEditor::loadKitAsking (const juce::File& kit)
{
    if (! kit.exists())
        return;
    juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
    whenChangesAreSafe ("loading " + kit.getFileName(), "Discard", [safeThis, kit]
    {
        if (safeThis != nullptr)
            safeThis->loadKitChosen (kit);
    });
}

namespace
{
    juce::String kitCalled (const KestrelboxProcessor& p)
    {
        const auto& name = p.session().kitName();
        return name.isNotEmpty() ? "\"" + name + "\"" : juce::String ("this kit");
    }
}

// `proceed` may run after this call has returned, once a question or a save is over, so it has to
// own what it needs. loadKitAsking() captures its file by value for that reason.
void KestrelboxEditor::whenChangesAreSafe (const juce::String& doing, const juce::String& discardLabel, std::function<void()> proceed)
{
    unsaved.whenSafe ("Save the changes to " + kitCalled (processor) + "?",
                      "The changes made to " + kitCalled (processor) + " since it was loaded or saved are not saved. "
                      "Save them before " + doing + "?",
                      discardLabel, std::move (proceed));
}

void KestrelboxEditor::confirmThrowingKitAway (const juce::String& title, const juce::String& doing, const juce::String& confirmLabel,
                                               std::function<void()> proceed)
{
    unsaved.confirmFirst (title, "Every pad and setting goes back to its default, and " + kitCalled (processor) + " is taken away.",
                          "Save the changes to " + kitCalled (processor) + "?",
                          "The changes made to " + kitCalled (processor) + " since it was loaded or saved are not saved. "
                          "Save them before " + doing + "?",
                          confirmLabel, std::move (proceed));
}

void KestrelboxEditor::saveKitThen (std::function<void()> saved)
{
    // Stored before the save begins, because a save straight to the kit's own file can finish
    // inside this call, and runAfterSave() then has to find the action.
    afterSave = std::move (saved);
    // "Save" means the file the kit came from, when it is one of ours the user can write; a kit
    // of another format, a read-only one (the installed demo) or none goes through the dialog.
    const auto& file = processor.session().kitFile();
    if (file.existsAsFile() && file.hasFileExtension (".drumkit") && file.hasWriteAccess())
        saveKitChosen (file);
    else
        launchSaveChooser();
}

// afterSave is emptied before the action runs, so the action may itself start a save with
// something waiting on it, and that is not wiped out afterwards.
void KestrelboxEditor::runAfterSave (bool saved)
{
    // Once, whatever the outcome: a failed or cancelled save drops what was waiting for it.
    auto next = std::exchange (afterSave, nullptr);
    if (saved && next != nullptr)
        next();
}

// Runs on each timer tick and returns early while the title reads the same, so the label and
// tooltip are touched only on a change.
void KestrelboxEditor::updateKitTitle()
{
    const bool edited = processor.session().history().hasUnsavedChanges();
    const auto title = UnsavedChanges::kitTitle (processor.session().kitName(), edited);
    if (title == shownKitTitle)
        return;
    shownKitTitle = title;
    subtitleLabel.setText (title, juce::dontSendNotification);
    subtitleLabel.setTooltip (edited ? "The kit has changes that are not saved: SAVE KIT keeps them" : juce::String());
}

void KestrelboxEditor::loadKitPreset (const juce::File& result, int preset)
{
    processor.session().loadKit (result, preset);
    updateStatus();
}

void KestrelboxEditor::loadFolderChosen (const juce::File& result)
{
    if (! result.isDirectory())
        return;
    rememberFolder (result);
    processor.session().importFolder (result);
    updateStatus();
}

// Taking over the generation here keeps the next timer tick from re-reading the same bank through
// reReadAfterOutsideChange(). When the number of pads changed, the selection goes back to the
// first pad; otherwise it stays where it was.
void KestrelboxEditor::showReloadedBank()
{
    seenBankGeneration = processor.session().generation();
    if (processor.getNumPads() != seenNumPads)
    {
        rebuildPadGrid();
        selectPad (0);
    }
    else
    {
        selectPad (juce::jlimit (0, juce::jmax (0, processor.getNumPads() - 1), selectedPad));
        // The pad object at an index is the same one before and after a load, so the sample editor
        // is told outright to read the new sound.
        sampleEditor.refresh();
    }
    repaint();
}

// ---- missing files --------------------------------------------------------------------------------

int KestrelboxEditor::otherMissingUnder (int padIndex, const juce::File& folder) const
{
    // Counts files and not pads, at any depth below the folder: a pad with three missing files
    // there adds 3. The pad being relinked is left out, since relinkChosen() names it in any case.
    int count = 0;
    for (int i = 0; i < processor.getNumPads(); ++i)
        if (i != padIndex)
            for (const auto& path : processor.session().padInfo (i).missingFiles)
                if (juce::File (path).isAChildOf (folder))
                    ++count;
    return count;
}

// Works from the pad's first missing file; its new place then suggests where the others have gone.
// The answer comes after this method has returned, so the callback carries its own copy of the
// missing path and does not read the pad's list again.
void KestrelboxEditor::askToRelink (int padIndex)
{
    if (padIndex < 0 || padIndex >= processor.getNumPads() || processor.session().padInfo (padIndex).missingFiles.isEmpty())
        return;
    const juce::File missing (processor.session().padInfo (padIndex).missingFiles[0]);

    // Start where the file used to be, or as near to it as still exists.
    auto start = missing.getParentDirectory();
    // In JUCE a root folder is its own parent, which is what ends the walk when nothing along the
    // old path exists any more.
    while (! start.isDirectory() && start.getParentDirectory() != start)
        start = start.getParentDirectory();

    using Flags = juce::FileBrowserComponent;
    // The missing file's own extension is added to the patterns, so that a file of the same kind
    // can be picked even if the decoders' list does not name it.
    launchChooser ("Find " + missing.getFileName(), "*" + missing.getFileExtension() + ";" + audioPatterns(),
                   Flags::openMode | Flags::canSelectFiles, [this, padIndex, missing] (const juce::File& found)
    {
        if (! found.existsAsFile())
            return;
        const auto mapping = Relink::mappingFor (missing, found);
        // Only files that were under the folder being moved can profit from the same move. When
        // there are none, just this file is relinked, without a question.
        const int others = otherMissingUnder (padIndex, mapping.from);
        if (others == 0 || askYesNo == nullptr)
        {
            relinkChosen (padIndex, missing, found, false);
            return;
        }
        juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
        askYesNo ("Relink other pads?",
                  juce::String (others) + " more missing files were in " + mapping.from.getFullPathName()
                      + ". Look for them in " + mapping.to.getFullPathName() + " too?",
                  [safeThis, padIndex, missing, found] (bool all)
                  {
                      if (safeThis != nullptr)
                          safeThis->relinkChosen (padIndex, missing, found, all);
                  });
    }, start);
}

void KestrelboxEditor::relinkChosen (int padIndex, const juce::File& missing, const juce::File& found, bool everyPad)
{
    // False means nothing was moved, and the folder is then not worth remembering for the next
    // dialog.
    if (! processor.session().relink (padIndex, missing, found, everyPad))
        return;
    rememberFolder (found);
    updateStatus();
}

// ---- dialogs --------------------------------------------------------------------------------------

void KestrelboxEditor::rememberFolder (const juce::File& f)
{
    if (settings == nullptr || f == juce::File())
        return;
    // The folder holding what was chosen (a chosen folder too: the next dialog shows it among
    // its neighbours, where the next one is likely to be).
    const auto folder = f.getParentDirectory();
    settings->setValue (EditorSettings::folderKey, folder.getFullPathName());
}

juce::File KestrelboxEditor::lastFolder() const
{
    if (settings == nullptr)
        return {};
    const auto path = settings->getValue (EditorSettings::folderKey);
    // JUCE's File expects an absolute path and asserts on anything else in a debug build, so the
    // stored text is tested before a File is made from it. The folder may also have gone since it
    // was stored; an empty result then leaves the starting place to the dialog.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    const juce::File folder (path);
    return folder.isDirectory() ? folder : juce::File();
}

void KestrelboxEditor::launchSaveChooser()
{
    using Flags = juce::FileBrowserComponent;
    launchChooser ("Save Kit", "*.drumkit", Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting,
                   [this] (const juce::File& f) { saveKitChosen (f); });
}

// launchAsync() returns at once and the chooser has to live until it is answered, so it is kept in
// a member; launching another replaces one still open. A cancelled dialog calls onResult too, with
// an empty file, so each receiver has to be ready for that.
void KestrelboxEditor::launchChooser (const juce::String& title, const juce::String& patterns, int browserFlags,
                                      std::function<void (const juce::File&)> onResult, const juce::File& start)
{
    const auto from = start != juce::File() ? start : lastFolder();
    fileChooser = std::make_unique<juce::FileChooser> (title, from, patterns, true, false, nullptr);
    juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
    fileChooser->launchAsync (browserFlags, [safeThis, onResult] (const juce::FileChooser& chooser)
    {
        if (safeThis != nullptr)
            onResult (chooser.getResult());
    });
}

// ---- drops and keys -------------------------------------------------------------------------------

bool KestrelboxEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // One usable item among several is enough. filesDropped() goes through the list with the same
    // tests and loads the first match, leaving the rest, so the two loops have to stay alike.
    for (const auto& path : files)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File f (path);
        if (f.isDirectory() || KitImporters::find (f) != nullptr)
            return true;
    }
    return false;
}

void KestrelboxEditor::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (! juce::File::isAbsolutePath (path))
            continue;
        const juce::File f (path);
        if (f.isDirectory() || KitImporters::find (f) != nullptr)
        {
            loadKitAsking (f);
            return;
        }
    }
}

void KestrelboxEditor::updateUndoButtons()
{
    auto undoText = processor.session().history().undoLabel();
    auto redoText = processor.session().history().redoLabel();
    if (undoText.isEmpty()) undoText = "Nothing to undo (Ctrl+Z)";
    if (redoText.isEmpty()) redoText = "Nothing to redo (Ctrl+Shift+Z)";
    // Called on each timer tick, so the texts are set only when they differ. The title repeats the
    // tooltip for screen readers, which announce a component by its title.
    if (undoButton.getTooltip() != undoText)
    {
        undoButton.setTooltip (undoText);
        undoButton.setTitle (undoText);
    }
    if (redoButton.getTooltip() != redoText)
    {
        redoButton.setTooltip (redoText);
        redoButton.setTitle (redoText);
    }
    undoButton.setEnabled (processor.session().history().canUndo());
    redoButton.setEnabled (processor.session().history().canRedo());
}

void KestrelboxEditor::undoOrRedo (bool redo)
{
    auto& session = processor.session();
    auto& history = session.history();
    // With no step in that direction the call ends here, and the status line keeps its message.
    if (redo ? ! history.canRedo() : ! history.canUndo())
        return;
    // The status line says what was taken back or brought again: it would otherwise go on
    // showing the report of a load that an undo has just taken away.
    const auto label = redo ? history.redoLabel() : history.undoLabel();
    // The label had to be read before this call: it moves the history on, and the labels then name
    // other steps.
    const bool done = redo ? session.redo() : session.undo();
    updateUndoButtons();
    if (done)
    {
        // Drops the label's first word, so a label such as "Undo Rename pad" leaves "Rename pad"
        // for the status line.
        const auto what = label.fromFirstOccurrenceOf (" ", false, false);
        setStatus ((redo ? "Redone: " : "Undone: ") + what, false);
        shownReport = processor.session().report().summary();   // the report of what came before stays unshown
    }
}

// True swallows a key; false passes it on, to the host when running as a plug-in. The Ctrl
// shortcuts are tried first, and the test that turns away any other Ctrl or Alt combination has to
// stand between them and the plain keys, or Ctrl+Left would move the selection and Alt+1 would
// pick a pad.
bool KestrelboxEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (mods.isCommandDown() && (code == 'Z' || code == 'z'))
    {
        undoOrRedo (mods.isShiftDown());
        return true;
    }
    if (mods.isCommandDown() && (code == 'Y' || code == 'y'))
    {
        undoOrRedo (true);
        return true;
    }
    if (mods.isCommandDown() && (code == 'O' || code == 'o'))
    {
        if (! ownsTransportKeys)
            return false;
        // Runs the button's own handler, so the shortcut and the click take the same path, with
        // the question about unsaved changes included.
        loadKitButton.onClick();
        return true;
    }
    if (mods.isCommandDown() && (code == 'S' || code == 's'))
    {
        if (! ownsTransportKeys)
            return false;
        saveKitButton.onClick();   // with Shift, with the samples
        return true;
    }
    if (mods.isCommandDown() || mods.isAltDown())
        return false;
    if (code == juce::KeyPress::tabKey && mixerView.isVisible() && ! mixerView.hasKeyboardFocus (true))
        return mixerView.focusFirstControl (! mods.isShiftDown());   // into the mixer, whose controls Tab goes round

    if (code == juce::KeyPress::leftKey)  { movePadSelection (-1); return true; }
    if (code == juce::KeyPress::rightKey) { movePadSelection (1); return true; }
    // A row is as many pads as layoutPads() last put in one, so Up and Down move straight up and
    // down whether the grid has 4 columns or 8.
    if (code == juce::KeyPress::upKey)    { movePadSelection (-gridColumns); return true; }
    if (code == juce::KeyPress::downKey)  { movePadSelection (gridColumns); return true; }

    if (code >= '0' && code <= '9')
    {
        // 1..9 and 0 pick the first ten pads of the bank shown.
        const int inBank = code == '0' ? 9 : code - '1';
        // On the second bank shownBank is 1, and the key 3 gives an inBank of 2, so the index is
        // padsPerBank + 2. A digit with no pad behind it is still swallowed.
        const int index = shownBank * padsPerBank + inBank;
        if (index < processor.getNumPads())
            selectPad (index);
        return true;
    }

    if (code == juce::KeyPress::spaceKey || code == juce::KeyPress::returnKey)
    {
        if (! ownsTransportKeys)
            return false;
        // A key held down keeps sending presses. keyTriggeredPad stays set until the key comes up,
        // so the pad is struck once, while the repeats are still swallowed below.
        if (selectedPad >= 0 && selectedPad < processor.getNumPads() && keyTriggeredPad < 0)
        {
            playPad (selectedPad, keyVelocity);
            // The pad is remembered, not looked up again at the release, so that it is let go even
            // if the selection has moved meanwhile.
            keyTriggeredPad = selectedPad;
        }
        return true;
    }
    return false;
}

void KestrelboxEditor::playPad (int index, float velocity)
{
    if (! juce::isPositiveAndBelow (index, processor.getNumPads()))
        return;
    // The note, not the pad: the window plays as a keyboard would, so every pad on the note
    // sounds and chokes its group. The release goes to the note pressed, even if the pad's note
    // changes in between.
    const int note = processor.pads[(size_t) index].setting (Settings::midiNote).getInt();
    // Stored for releasePad(), where -1 stands for a pad that is not held.
    heldNotes[(size_t) index] = note;
    processor.engine.playFromWindow (note, velocity);
}

// A second release, or one without a press, finds -1 and does nothing. The index is checked
// against the size of heldNotes and not against the pads in use, so a held pad can still be let go
// after a kit with fewer pads has been installed.
void KestrelboxEditor::releasePad (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) heldNotes.size()) || heldNotes[(size_t) index] < 0)
        return;
    processor.engine.releaseFromWindow (heldNotes[(size_t) index]);
    heldNotes[(size_t) index] = -1;
}

// JUCE calls this for a change of any key without saying which, so the two keys that play a pad
// are asked about directly. With both held, the pad stops when the second comes up. The result is
// false so that other components still hear of the change.
bool KestrelboxEditor::keyStateChanged (bool isKeyDown)
{
    // A held pad stops when its key comes up, as it does when the tile is let go.
    if (! isKeyDown && keyTriggeredPad >= 0
        && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::spaceKey)
        && ! juce::KeyPress::isKeyCurrentlyDown (juce::KeyPress::returnKey))
    {
        releasePad (keyTriggeredPad);
        keyTriggeredPad = -1;
    }
    return false;
}

// ---- drawing and layout ---------------------------------------------------------------------------

void KestrelboxEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setGradientFill (juce::ColourGradient (Palette::bgDark, 0.0f, 0.0f, Palette::bgDark.darker (0.3f), 0.0f, (float) H, false));
    g.fillAll();
    lookAndFeel.drawBackgroundTexture (g, getLocalBounds());

    // The bands are measured with the same helpers as in resized(), so that backgrounds and
    // controls line up at any window height.
    const int header = headerHeightFor (H);
    g.setColour (Palette::bgDark.darker (0.4f));
    g.fillRect (0, 0, W, header);
    // Lines are whole pixels, so they stay crisp at every size.
    g.setColour (Palette::borderBlue.withAlpha (0.3f));
    g.fillRect (0, header, W, 1);

    const int status = statusHeightFor (H);
    g.setColour (Palette::bgDark.darker (0.4f));
    g.fillRect (0, H - status, W, status);
    g.setColour (Palette::borderBlue.withAlpha (0.3f));
    g.fillRect (0, H - status, W, 1);

    const int footer = footerHeightFor (H);
    // Follows the 52 % of the width that resized() gives the pads: at 960 px the line stands at
    // 499 - 2 = 497. Changing one share means changing the other.
    const int divider = (int) ((float) W * 0.52f) - 2;
    const int contentBottom = H - status - footer - 5;
    g.setColour (Palette::borderBlue.withAlpha (0.4f));
    g.fillRect (divider, header + 6, 1, juce::jmax (0, contentBottom - header - 6));
    g.fillRect (0, contentBottom, W, 1);
}

void KestrelboxEditor::layoutHeader (juce::Rectangle<int> header, float s)
{
    titleLabel.setFont (lookAndFeel.getBoldFont (juce::jmax (s * 26.0f, 18.0f)));
    // Measured after the font was set, since the font follows the window's scale and the width has
    // to follow the font.
    const int titleWidth = (int) std::ceil (titleLabel.getFont().getStringWidthFloat (titleLabel.getText())) + 12;
    titleLabel.setBounds (header.removeFromLeft (titleWidth));
    versionLabel.setFont (juce::Font (juce::jmax (s * 13.0f, 10.0f)));
    versionLabel.setBounds (header.removeFromRight ((int) std::ceil (versionLabel.getFont().getStringWidthFloat (versionLabel.getText())) + 10));

    // Buttons are placed from the right edge inwards, so the first entry ends up rightmost. The
    // zoom button is measured by a fixed "200%", which keeps its width the same whatever zoom it
    // shows.
    const HeaderLabel labels[] = {
        { loadFolderButton, "LOAD FOLDER", "FOLDER" }, { loadKitButton, "LOAD KIT", "KIT" },
        { saveKitButton, "SAVE KIT", "SAVE" }, { loadSampleButton, "LOAD SAMPLE", "SAMPLE" },
        { redoButton, "REDO", "REDO" }, { undoButton, "UNDO", "UNDO" }, { zoomButton, "200%", "200%" },
        { mixerButton, "MIXER", "MIXER" },
    };
    // Full labels where they fit beside the voice count and load (at least in their short
    // form), short ones where they do not; never a clipped one.
    statsLabel.setFont (juce::Font (juce::jmax (s * 12.0f, 10.0f), juce::Font::bold));
    // Measured for the most voices there can be and a load of 100%, so that the header does not
    // shift as the live figures change.
    const auto statsWidthFor = [this] (bool compact)
    {
        return (int) std::ceil (statsLabel.getFont().getStringWidthFloat (statsText (KestrelboxProcessor::maxPads * DrumPad::maxVoices, 1.0, compact))) + 8;
    };
    // The three gaps are those taken after the sample, undo and zoom buttons in the loop below, so
    // a gap added there has to be counted here too.
    const int room = header.getWidth() - statsWidthFor (true) - 3 * (int) (8.0f * s);
    const auto widthOf = [&] (bool full, int height)
    {
        int total = 0;
        for (const auto& l : labels)
            total += headerButtonWidth (full ? l.full : l.shortText, height) + 4;
        return total;
    };
    // A tall header in a narrow window: lower buttons (with smaller text) before short labels
    // run out of room; never lower than 24 px.
    int h = header.getHeight();
    while (h > 24 && widthOf (false, h) > room)
        h -= 2;
    // Judged at the height the loop above settled on, because lower buttons have smaller text and
    // need less width.
    const bool useFull = widthOf (true, h) <= room;
    for (const auto& l : labels)
    {
        // The zoom button's text is the current zoom, set by setZoom(), so it is left alone here.
        const bool isZoom = &l.button == &zoomButton;
        const juce::String text = isZoom ? zoomButton.getButtonText() : juce::String (useFull ? l.full : l.shortText);
        if (! isZoom)
            l.button.setButtonText (text);
        const int width = headerButtonWidth (useFull ? l.full : l.shortText, h);
        // Takes the button's width plus the 4 px that widthOf() counted for it, trims those off
        // the left as the space between buttons, and centres what is left at the chosen height.
        l.button.setBounds (header.removeFromRight (width + 4).withTrimmedLeft (4).withSizeKeepingCentre (width, h));
        if (&l.button == &undoButton || &l.button == &loadSampleButton || &l.button == &zoomButton)
            header.removeFromRight (juce::jmin (header.getWidth(), (int) (8.0f * s)));
    }

    // The room left after the buttons decides the form, and timerCallback() reads the result on
    // each tick. When even the chosen form does not fit, the label is hidden and not cut off.
    compactStats = header.getWidth() < statsWidthFor (false);
    const int statsWidth = statsWidthFor (compactStats);
    statsLabel.setVisible (header.getWidth() >= statsWidth);
    statsLabel.setBounds (header.removeFromRight (juce::jmin (statsWidth, header.getWidth())));
    statsLabel.setText (statsText (processor.engine.getNumSoundingVoices(), processor.getCpuLoad(), compactStats), juce::dontSendNotification);
}

void KestrelboxEditor::layoutPads (juce::Rectangle<int> padArea)
{
    const int n = padComponents.size();
    const int banks = (n + padsPerBank - 1) / padsPerBank;
    const int first = shownBank * padsPerBank;
    // The last bank may be only partly filled, and a bank past the end gives 0 and leaves nothing
    // to place.
    const int shown = juce::jmax (0, juce::jmin (padsPerBank, n - first));
    for (int i = 0; i < n; ++i)
        padComponents[i]->setVisible (i >= first && i < first + shown);
    if (shown == 0)
        return;

    // Four columns, as drawn for 960 x 600; in a wide, short grid twice as many in half the
    // rows, when that brings the tiles nearer their drawn shape (about square). Rows as if the
    // bank were full once there are more than 12 pads, so that tiles do not change size
    // between banks.
    const int slots = n > 12 ? padsPerBank : shown;
    // Measures how far a tile is from square: 0 when it is, and thanks to the logarithm the same
    // 0.69 whether it is twice as wide as tall or the reverse. For 16 slots in 800 x 200, four
    // columns make tiles of 200 x 50 and a score of 1.39; eight make 100 x 100 and a score of 0,
    // so eight are used.
    const auto shapeFor = [&] (int columns)
    {
        const int rows = (slots + columns - 1) / columns;
        const float aspect = ((float) padArea.getWidth() / (float) columns) / ((float) padArea.getHeight() / (float) rows);
        return std::abs (std::log (aspect));
    };
    gridColumns = 4;
    if (slots > 4)
    {
        // Above 12 slots the alternative is 8 columns. Up to 12 it is whatever makes two rows: 12
        // slots give 6 columns and 7 give 4.
        const int wide = slots > 12 ? 8 : (slots + 1) / 2;
        if (shapeFor (wide) < shapeFor (4))
            gridColumns = wide;
    }
    const int rows = (slots + gridColumns - 1) / gridColumns;
    // Whole-number division keeps the tiles all the same size; the few pixels left over stay empty
    // at the right and bottom.
    const int columnWidth = padArea.getWidth() / gridColumns;
    const int rowHeight = padArea.getHeight() / juce::jmax (1, rows);
    for (int k = 0; k < shown; ++k)
        padComponents[first + k]->setBounds (padArea.getX() + (k % gridColumns) * columnWidth, padArea.getY() + (k / gridColumns) * rowHeight,
                                             columnWidth, rowHeight);
    juce::ignoreUnused (banks);
}

// Cuts the window up from the outside in: header, status line, master panel, then either the mixer
// or the two columns. Each removeFrom call shrinks what is left, so the order of the calls is the
// layout. Fonts follow the smaller of the two scales against 960 x 600: a window of 1920 x 900 has
// 2.0 and 1.5, and uses 1.5.
void KestrelboxEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const float sx = (float) W / 960.0f, sy = (float) H / 600.0f;
    const float s = juce::jmin (sx, sy);
    auto bounds = getLocalBounds();

    layoutHeader (bounds.removeFromTop (headerHeightFor (H)).reduced (8, 3), s);

    auto status = bounds.removeFromBottom (statusHeightFor (H)).reduced (8, 1);
    if (resizableCorner != nullptr && resizableCorner->isVisible())
        status.removeFromRight (juce::jmax (0, resizableCorner->getWidth() - 8));   // clear of the grip
    statusLabel.setFont (juce::Font (juce::jmax (12.0f, 13.0f * s)));
    if (progressBar.isVisible())
    {
        const int cancelWidth = headerButtonWidth ("CANCEL", status.getHeight());
        cancelButton.setBounds (status.removeFromRight (cancelWidth));
        status.removeFromRight (6);
        progressBar.setBounds (status.removeFromRight (juce::jmin (status.getWidth() / 3, (int) (240.0f * s))));
        status.removeFromRight (6);
    }
    statusLabel.setBounds (status);

    masterPanel.setBounds (bounds.removeFromBottom (footerHeightFor (H)).reduced (4, 2));

    if (mixerView.isVisible())
    {
        // The mixer takes the pads' and panels' place; the tiles and bank buttons stay hidden.
        mixerView.setBounds (bounds.reduced (4));
        for (auto* c : padComponents)
            c->setVisible (false);
        for (auto* b : bankButtons)
            b->setVisible (false);
        return;
    }

    auto padArea = bounds.removeFromLeft ((int) ((float) W * 0.52f)).reduced (6);
    // The row holds the bank buttons, so it is never less than a button's 24 px.
    auto titleRow = padArea.removeFromTop (juce::jmax (24, (int) (sy * 20.0f)));
    subtitleLabel.setFont (juce::Font (juce::jmax (s * 14.0f, 11.0f), juce::Font::bold));

    const int n = padComponents.size();
    const int banks = (n + padsPerBank - 1) / padsPerBank;
    // With a single bank there is nothing to switch and the whole row of buttons is hidden;
    // otherwise those that have pads are shown.
    for (int b = 0; b < bankButtons.size(); ++b)
        bankButtons[b]->setVisible (banks > 1 && b < banks);
    if (banks > 1)
    {
        const int bh = titleRow.getHeight();
        const int bw = juce::jmax (bh, headerButtonWidth ("D", bh) - 4);
        // Goes from the last bank to the first because room is taken from the right, which leaves
        // A leftmost.
        for (int b = banks; --b >= 0;)
        {
            bankButtons[b]->setBounds (titleRow.removeFromRight (bw).withSizeKeepingCentre (bw - 2, bh));
            bankButtons[b]->setToggleState (b == shownBank, juce::dontSendNotification);
        }
    }
    const int velocityWidth = headerButtonWidth ("KEY VEL 127", titleRow.getHeight());
    // Sized for its widest text but held to half of what the bank buttons left, so that the kit's
    // title keeps some of the row.
    keyVelocitySlider.setBounds (titleRow.removeFromRight (juce::jmin (velocityWidth, titleRow.getWidth() / 2)).reduced (3, 1));
    // The text box covers the whole slider and is read-only. JUCE may make the box anew when its
    // size changes, so its font is set after this call and not before.
    keyVelocitySlider.setTextBoxStyle (juce::Slider::TextBoxBelow, true, keyVelocitySlider.getWidth(), keyVelocitySlider.getHeight());
    // Its text grows with it as a header button's does (the text box's own font stays 15 px).
    for (auto* child : keyVelocitySlider.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
            box->setFont (lookAndFeel.getPlainFont (KestrelboxLookAndFeel::textButtonFontHeight (titleRow.getHeight())));
    // Takes its share after the bank buttons and the slider, at most two thirds of what they left,
    // and the title gets the remainder.
    if (midimapChoice.isVisible())
        midimapChoice.setBounds (titleRow.removeFromRight (juce::jmin (titleRow.getWidth() * 2 / 3, (int) (280.0f * s))).reduced (3, 1));
    subtitleLabel.setBounds (titleRow);

    // At least the height that gives its knobs 28 px drawn (37 px boxes).
    inspector.setBounds (padArea.removeFromBottom (juce::jmax (96, (int) (96.0f * sy))).withTrimmedTop (4));
    layoutPads (padArea);

    auto right = bounds.reduced (4);
    // The sample editor takes 52 % of the column from 600 px windows up; below, the effects
    // take a little more so their knobs keep their size (the editor's go into one row there).
    const float editorShare = juce::jlimit (0.48f, 0.52f, 0.48f + 0.04f * (float) (H - 500) / 100.0f);
    // The share is 0.48 at a height of 500, 0.50 at 550 and 0.52 from 600 up; the effects panel
    // gets what remains below.
    sampleEditor.setBounds (right.removeFromTop ((int) (editorShare * (float) right.getHeight())).reduced (0, 2));
    fxPanel.setBounds (right.reduced (0, 2));
}
