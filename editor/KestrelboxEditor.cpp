#include "KestrelboxEditor.h"
#include "Palette.h"

KestrelboxEditor::KestrelboxEditor (KestrelboxProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setLookAndFeel (&lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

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

    for (auto* b : { &loadSampleButton, &saveKitButton, &loadKitButton, &loadFolderButton })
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
    if (processor.numPads.load() > 0)
    {
        sampleEditor.setPad (&processor.pads[0]);
        fxPanel.setPad (&processor.pads[0]);
    }

    // A reopened window starts from the processor's master settings, not the defaults, so that
    // its first tick does not reset what the user set before closing it.
    masterPanel.volumeSlider.setValue (processor.masterVolume.load(), juce::dontSendNotification);
    masterPanel.tuneSlider.setValue (processor.masterTune.load(), juce::dontSendNotification);
    masterPanel.panSlider.setValue (processor.masterPan.load(), juce::dontSendNotification);
    masterPanel.limiterButton.setToggleState (processor.limiterEnabled.load(), juce::dontSendNotification);

    showAlert = [] (const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
    };

    seenBankGeneration = processor.getBankGeneration();
    seenNumPads = processor.numPads.load();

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

int KestrelboxEditor::headerHeightFor (int height)
{
    const float s = (float) height / 600.0f;
    return juce::jmax (28, (int) (s * 36.0f));
}

int KestrelboxEditor::footerHeightFor (int height)
{
    const float s = (float) height / 600.0f;
    return juce::jmax (50, (int) (s * 65.0f));
}

void KestrelboxEditor::rebuildPadGrid()
{
    for (int i = padComponents.size(); --i >= 0;)
        padComponents.remove (i, true);

    const int n = juce::jlimit (0, KestrelboxProcessor::maxPads, processor.numPads.load());
    for (int i = 0; i < n; ++i)
    {
        auto* tile = new PadComponent (processor.pads[(size_t) i], [this] (int index, const juce::File& file)
        {
            processor.loadSampleIntoPad (index, file);
            if (index == selectedPad)
                sampleEditor.refresh();
        }, i);
        tile->onClick = [this] (int index) { selectPad (index); };
        addAndMakeVisible (tile);
        padComponents.add (tile);
    }
    seenNumPads = n;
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
    if (index >= 0 && index < processor.numPads.load())
    {
        sampleEditor.setPad (&processor.pads[(size_t) index]);
        fxPanel.setPad (&processor.pads[(size_t) index]);
    }
}

void KestrelboxEditor::reReadAfterOutsideChange()
{
    // A host restore (or a load made outside the editor) changed the pads: show and keep their
    // real values, instead of writing the panel's stale ones back on this tick.
    seenBankGeneration = processor.getBankGeneration();
    if (processor.numPads.load() != seenNumPads)
    {
        rebuildPadGrid();
        selectPad (juce::jlimit (0, juce::jmax (0, processor.numPads.load() - 1), selectedPad));
    }
    else if (selectedPad >= 0 && selectedPad < processor.numPads.load())
    {
        sampleEditor.setPad (&processor.pads[(size_t) selectedPad]);
        fxPanel.setPad (&processor.pads[(size_t) selectedPad]);
    }
}

void KestrelboxEditor::timerCallback()
{
    if (processor.getBankGeneration() != seenBankGeneration)
        reReadAfterOutsideChange();

    for (auto* tile : padComponents)
        tile->repaint();

    fxPanel.writeToPad();

    if (selectedPad >= 0 && selectedPad < processor.numPads.load())
    {
        fxPanel.grValue = processor.pads[(size_t) selectedPad].compGainReduction.load();
        fxPanel.repaint (fxPanel.grMeterBounds);
    }

    processor.masterVolume = (float) masterPanel.volumeSlider.getValue();
    processor.masterPan = (float) masterPanel.panSlider.getValue();
    processor.masterTune = (float) masterPanel.tuneSlider.getValue();
    processor.limiterEnabled = masterPanel.limiterButton.getToggleState();

    masterPanel.meter.update (processor.outputLevelLeft.load(), processor.outputLevelRight.load());
    masterPanel.meter.repaint();

    processor.collectGarbage();
}

void KestrelboxEditor::launchChooser (const juce::String& title, const juce::String& patterns, int browserFlags,
                                      std::function<void (const juce::File&)> onResult)
{
    fileChooser = std::make_unique<juce::FileChooser> (title, juce::File(), patterns, true, false, nullptr);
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
    processor.loadSampleIntoPad (selectedPad, result);
    sampleEditor.refresh();
}

juce::File KestrelboxEditor::kitFileFor (const juce::File& chosen)
{
    return chosen.hasFileExtension (".drumkit") ? chosen : chosen.withFileExtension ("drumkit");
}

void KestrelboxEditor::saveKitChosen (const juce::File& result)
{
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
    processor.loadKit (result);
    showReloadedBank();
}

void KestrelboxEditor::loadFolderChosen (const juce::File& result)
{
    if (! result.isDirectory())
        return;
    processor.loadSampleFolder (result);
    showReloadedBank();
}

void KestrelboxEditor::showReloadedBank()
{
    seenBankGeneration = processor.getBankGeneration();
    rebuildPadGrid();
    selectPad (0);
}

void KestrelboxEditor::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    g.setGradientFill (juce::ColourGradient (Palette::bgDark, 0.0f, 0.0f, Palette::bgDark.darker (0.3f), 0.0f, (float) H, false));
    g.fillAll();
    lookAndFeel.drawBackgroundTexture (g, getLocalBounds());

    const int header = headerHeightFor (H);
    g.setColour (Palette::bgDark.darker (0.4f));
    g.fillRect (0, 0, W, header);
    g.setColour (Palette::borderBlue.withAlpha (0.3f));
    g.drawLine (0.0f, (float) header, (float) W, (float) header);

    const int footer = footerHeightFor (H);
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

    masterPanel.setBounds (bounds.removeFromBottom (footerHeightFor (H)).reduced (4, 2));

    auto padArea = bounds.removeFromLeft ((int) ((float) W * 0.52f)).reduced (6);
    subtitleLabel.setFont (juce::Font (juce::jmax (s * 14.0f, 11.0f), juce::Font::bold));
    subtitleLabel.setBounds (padArea.removeFromTop ((int) (s * 20.0f)));
    if (! padComponents.isEmpty())
    {
        const int columnWidth = padArea.getWidth() / 4;
        const int rows = (padComponents.size() + 3) / 4;
        const int rowHeight = padArea.getHeight() / rows;
        for (int i = 0; i < padComponents.size(); ++i)
            padComponents[i]->setBounds (padArea.getX() + (i % 4) * columnWidth, padArea.getY() + (i / 4) * rowHeight,
                                         columnWidth, rowHeight);
    }

    auto right = bounds.reduced (4);
    sampleEditor.setBounds (right.removeFromTop ((int) (0.55f * (float) right.getHeight())).reduced (0, 2));
    fxPanel.setBounds (right.reduced (0, 2));
}
