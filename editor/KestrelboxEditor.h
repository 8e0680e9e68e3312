#pragma once

#include "KestrelboxLookAndFeel.h"
#include "engine/KestrelboxProcessor.h"
#include "panels/FxPanel.h"
#include "panels/MasterPanel.h"
#include "panels/PadComponent.h"
#include "panels/SampleEditorPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The instrument's window: header with title, version, undo and redo and the four file
    commands, the pad grid, the selected pad's sample editor and effects, and the master strip.
    The controls are attached to the settings; a 30 Hz timer only repaints, drives the meters and
    keeps the undo buttons current. Message thread only. */
class KestrelboxEditor : public juce::AudioProcessorEditor,
                         private juce::Timer
{
public:
    explicit KestrelboxEditor (KestrelboxProcessor& processor);
    ~KestrelboxEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** Deletes every tile and makes one per pad in use. */
    void rebuildPadGrid();

    /** Makes a pad the selected one and hands it to the two panels. */
    void selectPad (int index);

    /** One tick of the 30 Hz timer (public so that tests can step it). */
    void timerCallback() override;

    /** The file commands' work once a dialog has a result (public so that tests can run them
        without a dialog). */
    void loadSampleChosen (const juce::File& result);
    void saveKitChosen (const juce::File& result);
    void loadKitChosen (const juce::File& result);
    void loadFolderChosen (const juce::File& result);

    /** The name a chosen save file is written under: ".drumkit" kept, else put in place. */
    static juce::File kitFileFor (const juce::File& chosen);

    /** The header height and footer height for an editor height (shared by paint and resized). */
    static int headerHeightFor (int height);
    static int footerHeightFor (int height);

    KestrelboxProcessor& processor;
    KestrelboxLookAndFeel lookAndFeel;
    juce::OwnedArray<PadComponent> padComponents;
    SampleEditorPanel sampleEditor;
    FxPanel fxPanel;
    MasterPanel masterPanel;
    juce::TextButton loadSampleButton { "LOAD SAMPLE" };
    juce::TextButton saveKitButton { "SAVE KIT" };
    juce::TextButton loadKitButton { "LOAD KIT" };
    juce::TextButton loadFolderButton { "LOAD FOLDER" };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    juce::Label titleLabel { {}, "KESTRELBOX" };
    juce::Label versionLabel { {}, "v" KESTRELBOX_VERSION };
    juce::Label subtitleLabel { {}, "DRUM SAMPLER" };
    int selectedPad = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;

    /** Shows a message without blocking (an asynchronous alert window; tests replace it). */
    std::function<void (const juce::String& title, const juce::String& message)> showAlert;
    juce::ComponentBoundsConstrainer constrainer;

private:
    void launchChooser (const juce::String& title, const juce::String& patterns, int browserFlags,
                        std::function<void (const juce::File&)> onResult);
    void reReadAfterOutsideChange();
    void showReloadedBank();
    void updateUndoButtons();

    int seenBankGeneration = 0;
    int seenNumPads = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxEditor)
};
