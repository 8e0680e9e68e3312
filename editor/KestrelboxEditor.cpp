/*
 * Builds the plug-in window and keeps its controls in step with the processor's pads. Commands
 * that load something change the bank through processor.history and then refresh the view
 * themselves; changes made elsewhere are noticed by the timer, which compares the processor's bank
 * generation with seenBankGeneration. Both routes use rebuildPadGrid to recreate the tiles and
 * selectPad to point the two panels at one pad. A rebuild has to come before the selection, since
 * rebuilding marks no tile as selected. Sizes scale with the window's height, 600 pixels being
 * scale 1.
 */
#include "KestrelboxEditor.h"
#include "Palette.h"

// The order matters: the children are added before setSize, which runs resized over them, and the
// timer starts last, once the panels have their pad and the bank generation is recorded.
KestrelboxEditor::KestrelboxEditor (KestrelboxProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    // Set as the default too, so that windows outside this component, such as the alert, share the
    // look. Both registrations only point at the member, so the destructor has to withdraw them
    // before the member is destroyed.
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    // The font sizes given here to the three labels are starting values; resized replaces them
    // with sizes scaled to the window.
    titleLabel.setFont (lookAndFeel.getBoldFont (25.0f));
    titleLabel.setColour (juce::Label::textColourId, Palette::accentGreen);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    versionLabel.setFont (juce::Font (12.5f));
    versionLabel.setColour (juce::Label::textColourId, Palette::textDim);
    versionLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (versionLabel);

    subtitleLabel.setFont (juce::Font (12.5f, juce::Font::bold));
    subtitleLabel.setColour (juce::Label::textColourId, Palette::textDim);
    addAndMakeVisible (subtitleLabel);

    for (auto* b : { &loadSampleButton, &saveKitButton, &loadKitButton, &loadFolderButton, &undoButton, &redoButton })
    {
        b->setColour (juce::TextButton::buttonColourId, Palette::borderBlue);
        b->setColour (juce::TextButton::textColourOffId, Palette::textBright);
        addAndMakeVisible (b);
    }

    using Flags = juce::FileBrowserComponent;
    loadSampleButton.onClick = [this]
    {
        launchChooser ("Load Sample", "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3", Flags::openMode | Flags::canSelectFiles,
                       [this] (const juce::File& f) { loadSampleChosen (f); });
    };
    saveKitButton.onClick = [this]
    {
        launchChooser ("Save Kit", "*.drumkit", Flags::saveMode, [this] (const juce::File& f) { saveKitChosen (f); });
    };
    loadKitButton.onClick = [this]
    {
        launchChooser ("Load Kit", "*.drumkit", Flags::openMode | Flags::canSelectFiles, [this] (const juce::File& f) { loadKitChosen (f); });
    };
    loadFolderButton.onClick = [this]
    {
        launchChooser ("Select Sample Folder", {}, Flags::openMode | Flags::canSelectDirectories,
                       [this] (const juce::File& f) { loadFolderChosen (f); });
    };

    // The buttons are brought up to date at once instead of waiting for the next timer tick.
    undoButton.onClick = [this] { processor.history.undo(); updateUndoButtons(); };
    redoButton.onClick = [this] { processor.history.redo(); updateUndoButtons(); };

    addAndMakeVisible (sampleEditor);
    addAndMakeVisible (fxPanel);
    addAndMakeVisible (masterPanel);

    rebuildPadGrid();

    selectedPad = 0;
    for (int i = 0; i < padComponents.size(); ++i)
    {
        padComponents[i]->isSelected = i == 0;
        padComponents[i]->repaint();
    }
    if (processor.getNumPads() > 0)
    {
        sampleEditor.setPad (&processor.pads[0], &processor.history);
        fxPanel.setPad (&processor.pads[0], &processor.history);
    }

    // These settings belong to the whole instrument, so they are attached once; the two pad panels
    // get new pointers at each selection instead.
    masterPanel.attach (processor.global (Settings::masterVolume), processor.global (Settings::masterTune),
                        processor.global (Settings::masterPan), processor.global (Settings::limiterEnabled),
                        processor.global (Settings::multiOut), &processor.history);
    // Lets the editor itself hold the focus, so that keyPressed gets the undo and redo shortcuts
    // when no child control has it.
    setWantsKeyboardFocus (true);

    showAlert = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    // Recorded once the grid and panels show the present bank, so that the first tick does not
    // take it for an outside change.
    seenBankGeneration = processor.getBankGeneration();
    seenNumPads = processor.getNumPads();

    constrainer.setMinimumSize (800, 500);
    constrainer.setMaximumSize (1920, 1080);
    setConstrainer (&constrainer);
    setSize (960, 600);
    setResizable (true, true);

    startTimerHz (30);
}

KestrelboxEditor::~KestrelboxEditor()
{
    stopTimer();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
    fileChooser.reset();   // a dialog still open goes with it; its callback never runs
    padComponents.clear (true);
}

// Scales 36 pixels at height 600 in proportion and drops the fraction: 500 gives 30 and 1080 gives
// 64. The floor of 28 takes effect below the constrainer's minimum height.
int KestrelboxEditor::headerHeightFor (int height)
{
    const float s = (float) height / 600.0f;
    return juce::jmax (28, (int) (s * 36.0f));
}

// Works like the header: 65 pixels at height 600, 54 at 500, and not less than 50.
int KestrelboxEditor::footerHeightFor (int height)
{
    const float s = (float) height / 600.0f;
    return juce::jmax (50, (int) (s * 65.0f));
}

void KestrelboxEditor::rebuildPadGrid()
{
    // Going from the end keeps the remaining indices valid while the array shrinks; true deletes
    // the tile as well.
    for (int i = padComponents.size(); --i >= 0;)
        padComponents.remove (i, true);

    const int n = juce::jlimit (0, KestrelboxProcessor::maxPads, processor.getNumPads());
    for (int i = 0; i < n; ++i)
    {
        auto* tile = new PadComponent (processor.pads[(size_t) i], [this] (int index, const juce::File& file)
        {
            // The label is built before the load runs, so it holds the pad's name from before the
            // change. The inner lambda captures by reference and relies on being run before
            // performBankChange returns.
            processor.history.performBankChange ("Load " + file.getFileName() + " into " + processor.pads[(size_t) index].name,
                                                 [&] { processor.loadSampleIntoPad (index, file); });
            // A file can be dropped on a tile other than the selected one; the sample editor then
            // still shows its own pad and needs no refresh.
            if (index == selectedPad)
                sampleEditor.refresh();
            updateUndoButtons();
        }, i);
        tile->onClick = [this] (int index) { selectPad (index); };
        addAndMakeVisible (tile);
        padComponents.add (tile);
    }
    seenNumPads = n;
    // New tiles have no bounds until the layout runs again, and the window's size need not change
    // after a rebuild.
    resized();
}

void KestrelboxEditor::selectPad (int index)
{
    selectedPad = index;
    for (int i = 0; i < padComponents.size(); ++i)
    {
        padComponents[i]->isSelected = i == index;
        padComponents[i]->repaint();
    }
    // The tiles are marked first and the panels are only handed a pad that is in use, so an index
    // past the end, or an empty bank, leaves the panels as they were.
    if (index >= 0 && index < processor.getNumPads())
    {
        sampleEditor.setPad (&processor.pads[(size_t) index], &processor.history);
        fxPanel.setPad (&processor.pads[(size_t) index], &processor.history);
    }
}

void KestrelboxEditor::reReadAfterOutsideChange()
{
    // A host restore (or a load made outside the editor) changed the pads: show and keep their
    // real values, instead of writing the panel's stale ones back on this tick.
    seenBankGeneration = processor.getBankGeneration();
    // Another number of pads needs new tiles. With the same number the tiles stay, and only the
    // panels are given their pad again so that they read its new values.
    if (processor.getNumPads() != seenNumPads)
    {
        rebuildPadGrid();
        // Keeps the selection where it can: with pad 6 selected and 3 pads left it becomes 2. With
        // none left the inner jmax keeps the upper limit at 0 instead of -1.
        selectPad (juce::jlimit (0, juce::jmax (0, processor.getNumPads() - 1), selectedPad));
    }
    else if (selectedPad >= 0 && selectedPad < processor.getNumPads())
    {
        sampleEditor.setPad (&processor.pads[(size_t) selectedPad], &processor.history);
        fxPanel.setPad (&processor.pads[(size_t) selectedPad], &processor.history);
    }
}

void KestrelboxEditor::timerCallback()
{
    // Comes before the rest of the tick, so that the panels hold the new values by the time they
    // are updated below.
    if (processor.getBankGeneration() != seenBankGeneration)
        reReadAfterOutsideChange();

    for (auto* tile : padComponents)
        tile->repaint();

    if (selectedPad >= 0 && selectedPad < processor.getNumPads())
    {
        // The meter follows the selected pad alone, and only its rectangle is repainted, not the
        // whole panel, as this happens 30 times a second.
        fxPanel.grValue = processor.pads[(size_t) selectedPad].getCompGainReduction();
        fxPanel.repaint (fxPanel.grMeterBounds);
    }
    sampleEditor.updateEnvelope();
    updateUndoButtons();

    masterPanel.meter.update (processor.outputLevelLeft.load(), processor.outputLevelRight.load());
    masterPanel.meter.repaint();

    processor.collectGarbage();
}

void KestrelboxEditor::launchChooser (const juce::String& title, const juce::String& patterns, int browserFlags,
                                      std::function<void (const juce::File&)> onResult)
{
    // The chooser is a member because it has to outlive this call while the dialog is open.
    // Assigning a new one destroys the previous chooser and its dialog.
    fileChooser = std::make_unique<juce::FileChooser> (title, juce::File(), patterns, true, false, nullptr);
    // The editor can be closed while the dialog is open, so the callback checks a pointer that
    // turns null with it before using onResult, whose lambda holds a bare this.
    juce::Component::SafePointer<KestrelboxEditor> safeThis (this);
    fileChooser->launchAsync (browserFlags, [safeThis, onResult] (const juce::FileChooser& chooser)
    {
        if (safeThis != nullptr)
            onResult (chooser.getResult());
    });
}

void KestrelboxEditor::loadSampleChosen (const juce::File& result)
{
    if (! result.existsAsFile())
        return;
    // Checked when the result arrives, not when the dialog opened, since the bank can have changed
    // in between.
    if (selectedPad < 0 || selectedPad >= processor.getNumPads())
        return;
    processor.history.performBankChange ("Load " + result.getFileName() + " into " + processor.pads[(size_t) selectedPad].name,
                                         [&] { processor.loadSampleIntoPad (selectedPad, result); });
    sampleEditor.refresh();
    updateUndoButtons();
}

juce::File KestrelboxEditor::kitFileFor (const juce::File& chosen)
{
    // The extension test ignores case, so "Beat.DRUMKIT" stays as it is. "beat" becomes
    // "beat.drumkit", and an existing extension is replaced: "beat.wav" also becomes
    // "beat.drumkit".
    return chosen.hasFileExtension (".drumkit") ? chosen : chosen.withFileExtension ("drumkit");
}

void KestrelboxEditor::saveKitChosen (const juce::File& result)
{
    // An empty file means the dialog was cancelled. Existence cannot be the test here, as a new
    // kit's file is not there yet.
    if (result == juce::File())
        return;
    const auto file = kitFileFor (result);
    if (! processor.saveKit (file) && showAlert)
        showAlert ("Kit not saved", "The kit could not be written to " + file.getFullPathName() + ". It was not saved.");
}

void KestrelboxEditor::loadKitChosen (const juce::File& result)
{
    if (! result.existsAsFile())
        return;
    processor.history.performBankChange ("Load Kit " + result.getFileNameWithoutExtension(), [&] { processor.loadKit (result); });
    showReloadedBank();
}

void KestrelboxEditor::loadFolderChosen (const juce::File& result)
{
    if (! result.isDirectory())
        return;
    processor.history.performBankChange ("Import Folder " + result.getFileName(), [&] { processor.loadSampleFolder (result); });
    showReloadedBank();
}

void KestrelboxEditor::showReloadedBank()
{
    // Takes note of the load's own generation, or the next tick would treat it as an outside
    // change and read the panels again.
    seenBankGeneration = processor.getBankGeneration();
    rebuildPadGrid();
    selectPad (0);
}

void KestrelboxEditor::updateUndoButtons()
{
    const auto undoText = processor.history.undoLabel();
    const auto redoText = processor.history.redoLabel();
    // This runs on each tick, so the texts are set only when they differ. The title gives screen
    // readers the same text as the tooltip.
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
    undoButton.setEnabled (processor.history.canUndo());
    redoButton.setEnabled (processor.history.canRedo());
}

bool KestrelboxEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    // The command modifier is Ctrl on Windows and Linux and Cmd on macOS. True is returned even
    // with nothing to undo, so the shortcut goes no further.
    if (mods.isCommandDown() && (code == 'Z' || code == 'z'))
    {
        if (mods.isShiftDown()) processor.history.redo();
        else                    processor.history.undo();
        updateUndoButtons();
        return true;
    }
    if (mods.isCommandDown() && (code == 'Y' || code == 'y'))
    {
        processor.history.redo();
        updateUndoButtons();
        return true;
    }
    return false;
}

void KestrelboxEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setGradientFill (juce::ColourGradient (Palette::bgDark, 0.0f, 0.0f, Palette::bgDark.darker (0.3f), 0.0f, (float) H, false));
    g.fillAll();
    lookAndFeel.drawBackgroundTexture (g, getLocalBounds());

    // The same helpers as in resized, so that the strip and lines drawn here meet the edges of the
    // laid out children.
    const int header = headerHeightFor (H);
    g.setColour (Palette::bgDark.darker (0.4f));
    g.fillRect (0, 0, W, header);
    g.setColour (Palette::borderBlue.withAlpha (0.3f));
    g.drawLine (0.0f, (float) header, (float) W, (float) header);

    const int footer = footerHeightFor (H);
    // Two pixels left of where resized splits the window: at width 960 the pad area is 499 wide
    // and the line is at 497.
    const float divider = (float) ((int) ((float) W * 0.52f) - 2);
    g.setColour (Palette::borderBlue.withAlpha (0.4f));
    g.drawLine (divider, 30.0f, divider, (float) (H - footer - 4));
    g.drawLine (0.0f, (float) (H - footer - 5), (float) W, (float) (H - footer - 5));
}

void KestrelboxEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const float s = (float) H / 600.0f;
    auto bounds = getLocalBounds();

    // Each removeFrom call cuts a piece off the remaining rectangle, so the order of the calls is
    // the order on screen: from the right edge inwards the version, the four file buttons, then
    // redo and undo.
    auto header = bounds.removeFromTop (headerHeightFor (H)).reduced (8, 4);
    titleLabel.setFont (lookAndFeel.getBoldFont (juce::jmax (s * 26.0f, 18.0f)));
    titleLabel.setBounds (header.removeFromLeft ((int) (s * 180.0f)));
    versionLabel.setFont (juce::Font (juce::jmax (s * 13.0f, 10.0f)));
    versionLabel.setBounds (header.removeFromRight ((int) (s * 50.0f)));
    const int big = juce::jmax (60, (int) (s * 90.0f));
    const int small = (int) ((float) big * 0.8f);
    loadFolderButton.setBounds (header.removeFromRight (big).reduced (2));
    loadKitButton.setBounds (header.removeFromRight (small).reduced (2));
    saveKitButton.setBounds (header.removeFromRight (small).reduced (2));
    loadSampleButton.setBounds (header.removeFromRight (big).reduced (2));
    const int history = juce::jmax (44, (int) (s * 56.0f));
    redoButton.setBounds (header.removeFromRight (history).reduced (2));
    undoButton.setBounds (header.removeFromRight (history).reduced (2));

    masterPanel.setBounds (bounds.removeFromBottom (footerHeightFor (H)).reduced (4, 2));

    auto padArea = bounds.removeFromLeft ((int) ((float) W * 0.52f)).reduced (6);
    subtitleLabel.setFont (juce::Font (juce::jmax (s * 14.0f, 11.0f), juce::Font::bold));
    subtitleLabel.setBounds (padArea.removeFromTop ((int) (s * 20.0f)));
    if (! padComponents.isEmpty())
    {
        const int columnWidth = padArea.getWidth() / 4;
        // Rounds up to whole rows of four: 5 pads give (5 + 3) / 4 = 2 rows, and tile 4 starts the
        // second. The isEmpty test above keeps rows from being 0 in the division below.
        const int rows = (padComponents.size() + 3) / 4;
        const int rowHeight = padArea.getHeight() / rows;
        for (int i = 0; i < padComponents.size(); ++i)
            padComponents[i]->setBounds (padArea.getX() + (i % 4) * columnWidth, padArea.getY() + (i / 4) * rowHeight,
                                         columnWidth, rowHeight);
    }

    auto right = bounds.reduced (4);
    // The sample editor takes 55 percent of the column and the effects get what is left.
    sampleEditor.setBounds (right.removeFromTop ((int) (0.55f * (float) right.getHeight())).reduced (0, 2));
    fxPanel.setBounds (right.reduced (0, 2));
}
