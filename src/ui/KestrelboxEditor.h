#pragma once

#include "kit/formats/KitImporter.h"
#include "kit/SavedProperties.h"

#include "ui/KestrelboxLookAndFeel.h"
#include "ui/PadKeysFocus.h"
#include "ui/UnsavedChanges.h"
#include "plugin/KestrelboxProcessor.h"
#include "ui/panels/FxPanel.h"
#include "ui/panels/MasterPanel.h"
#include "ui/panels/MidimapChoice.h"
#include "ui/panels/PadComponent.h"
#include "ui/panels/PadInspector.h"
#include "ui/panels/SampleEditorPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

/** The instrument's window: header with title, version, voice count and audio load, undo and
    redo, the four file commands and the zoom; the pad grid (in banks of 16) with the selected
    pad's inspector under it; the sample editor and effects; the master strip; and a status line
    with the last load or save report and, while a load runs, its progress and Cancel.

    Loads started here run in the background (the window keeps painting) and are one undo step
    each. A kit file or folder dropped on the window (not on a tile) loads as a kit. The size and
    zoom it was closed at, and the folder its dialogs last used, are remembered.

    The controls are attached to the settings; a 30 Hz timer repaints, drives the meters and
    keeps the undo buttons, the status and the progress current. Message thread only. */
class KestrelboxEditor : public juce::AudioProcessorEditor,
                         public juce::FileDragAndDropTarget,
                         private juce::Timer,
                         private KitSession::Listener
{
public:
    explicit KestrelboxEditor (KestrelboxProcessor& processor);
    ~KestrelboxEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;
    void setScaleFactor (float newScale) override;
    void parentHierarchyChanged() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Deletes every tile and makes one per pad in use. */
    void rebuildPadGrid();

    /** Makes a pad the selected one, shows its bank of 16 and hands it to the panels. */
    void selectPad (int index);

    /** One tick of the 30 Hz timer (public so that tests can step it). */
    void timerCallback() override;

    /** The file commands' work once a dialog has a result (public so that tests can run them
        without a dialog). Loads run in the background; see isLoading. */
    void loadSampleChosen (const juce::File& result);
    void loadSampleInto (int padIndex, const juce::File& file);
    void saveKitChosen (const juce::File& result, bool overwriteReadOnly = false);
    void saveKitWithSamplesChosen (const juce::File& folder, bool overwriteReadOnly = false);
    void loadKitChosen (const juce::File& result);
    void loadKitPreset (const juce::File& result, int preset);
    void loadFolderChosen (const juce::File& result);

    /** What LOAD KIT's dialog and a kit (file or folder) dropped on the window do: over unsaved
        changes, asks first (Save, Discard, Cancel; see whenChangesAreSafe), then loadKitChosen. */
    void loadKitAsking (const juce::File& kit);

    /** Runs `proceed` now when the kit has no unsaved changes; otherwise asks without blocking
        whether to save them first ("Save", `discardLabel`, "Cancel") and runs it once the kit is
        saved (to its own file when that is a kit file the user can write, else through the save
        dialog), or at once on discard; Cancel, or a save that fails or is cancelled, leaves
        everything as it was. `doing` says what would replace the kit ("loading Forzee.drumkit").
        Only the window asks this: in a plug-in the host keeps the state with its session, so
        closing it needs no question. */
    void whenChangesAreSafe (const juce::String& doing, const juce::String& discardLabel, std::function<void()> proceed);

    /** Asks (over unsaved changes, as whenChangesAreSafe does) or only confirms (`title`, "Reset
        to the default state?") before `proceed` throws the whole kit away; `confirmLabel` is the
        button that does it ("Reset"). */
    void confirmThrowingKitAway (const juce::String& title, const juce::String& doing, const juce::String& confirmLabel,
                                 std::function<void()> proceed);

    /** A question about unsaved changes is open. */
    bool isAskingAboutChanges() const noexcept { return unsaved.isAsking(); }

    /** Points a pad's missing file at its new place and reloads; with `everyPad`, the same folder
        mapping is applied to every pad. */
    void relinkChosen (int padIndex, const juce::File& missing, const juce::File& found, bool everyPad);

    /** How many missing files of pads other than `padIndex` lie under a folder. */
    int otherMissingUnder (int padIndex, const juce::File& folder) const;

    /** A background load is under way. */
    bool isLoading() const;

    /** The name a chosen save file is written under: ".drumkit" kept, else put in place. */
    static juce::File kitFileFor (const juce::File& chosen);

    /** The header, footer and status heights for an editor height (shared by paint and resized). */
    static int headerHeightFor (int height);
    static int footerHeightFor (int height);
    static int statusHeightFor (int height);

    /** The header's voice count and audio load ("12 VOICES  CPU 7%", or "12 V  7%" where the
        header is short of room). */
    static juce::String statsText (int voices, double load, bool compact);

    /** The width a header button needs to show its label whole at a height. */
    int headerButtonWidth (const juce::String& label, int height) const;

    /** The bank of 16 pads shown (0 = A). */
    int getShownBank() const noexcept { return shownBank; }
    void showBank (int bank);
    static constexpr int padsPerBank = 16;

    /** The tiles a row of the grid holds now (4, or more in a wide, short window). */
    int getGridColumns() const noexcept { return gridColumns; }

    /** The zoom (1, 1.25, 1.5 or 2), applied on top of the host's or desktop's scale. */
    void setZoom (float zoom);
    float getZoom() const noexcept { return zoom; }
    static constexpr std::array<float, 4> zoomSteps { 1.0f, 1.25f, 1.5f, 2.0f };

    /** The zooms at which a window of `size` (its own units) shown at `scale` (the host's or
        desktop's) fits within a display's user area, its title bar included; 1 is always one.
        Any thread (a pure function). */
    static std::vector<float> zoomChoices (juce::Point<int> size, float scale, juce::Rectangle<int> userArea);

    /** The height a window's title bar and frame may add to it, kept free in zoomChoices. */
    static constexpr int titleBarAllowance = 40;

    /** The zooms the zoom button offers now: those that fit the display the window is on (the
        main display before it shows). */
    std::vector<float> offeredZooms() const;

    /** The user area of the display the window is on, or of the main display. */
    juce::Rectangle<int> displayArea() const;

    /** The status line's text now. */
    juce::String getStatusText() const { return statusLabel.getText(); }

    KestrelboxProcessor& processor;
    KestrelboxLookAndFeel lookAndFeel;
    juce::OwnedArray<PadComponent> padComponents;
    SampleEditorPanel sampleEditor;
    FxPanel fxPanel;
    MasterPanel masterPanel;
    PadInspector inspector;
    MidimapChoice midimapChoice { processor.session() };   // beside the key velocity, for DrumGizmo kits with several maps
    juce::TextButton loadSampleButton { "LOAD SAMPLE" };
    juce::TextButton saveKitButton { "SAVE KIT" };
    juce::TextButton loadKitButton { "LOAD KIT" };
    juce::TextButton loadFolderButton { "LOAD FOLDER" };
    juce::TextButton undoButton { "UNDO" };
    juce::TextButton redoButton { "REDO" };
    juce::TextButton zoomButton { "100%" };
    /** The velocity (1..127) Space and Return play the selected pad with. */
    juce::Slider keyVelocitySlider { juce::Slider::LinearBar, juce::Slider::TextBoxBelow };
    juce::OwnedArray<juce::TextButton> bankButtons;
    juce::Label titleLabel { {}, "KESTRELBOX" };
    juce::Label versionLabel { {}, "v" KESTRELBOX_VERSION };
    juce::Label subtitleLabel { {}, "DRUM SAMPLER" };
    juce::Label statsLabel;
    juce::Label statusLabel;
    double loadProgress = 0.0;
    juce::ProgressBar progressBar { loadProgress };
    juce::TextButton cancelButton { "CANCEL" };
    juce::TooltipWindow tooltipWindow { this, 600 };
    int selectedPad = 0;
    std::unique_ptr<juce::FileChooser> fileChooser;

    /** Shows a message without blocking (an asynchronous alert window; tests replace it). */
    std::function<void (const juce::String& title, const juce::String& message)> showAlert;

    /** Asks a yes-or-no question without blocking; the answer comes to the callback (tests
        replace it). */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)>)> askYesNo;

    /** Asks whether to overwrite a read-only file, without blocking (an asynchronous alert with
        Overwrite and Cancel); the answer comes to the callback, true for Overwrite. */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)>)> askToOverwrite;

    /** Asks which of a file's kits to load (a menu at LOAD KIT); the choice's id comes to the
        callback, or -1 when the user declines (tests replace it). */
    std::function<void (const juce::String& fileName, const std::vector<KitImporter::Choice>&, std::function<void (int)>)> chooseKit;

    /** Space, Enter, Ctrl+O and Ctrl+S are the window's own in the standalone program; in a
        plug-in they stay the host's. */
    bool ownsTransportKeys = false;

    /** The velocity (0..1) of the selected pad played with Space or Enter; keyVelocitySlider
        sets it, and the window remembers it. */
    float keyVelocity = defaultKeyVelocity / 127.0f;
    static constexpr int defaultKeyVelocity = 100;

    juce::ComponentBoundsConstrainer constrainer;

private:
    void launchSaveChooser();
    void saveKitThen (std::function<void()> saved);
    void runAfterSave (bool saved);
    void updateKitTitle();
    void launchChooser (const juce::String& title, const juce::String& patterns, int browserFlags,
                        std::function<void (const juce::File&)> onResult, const juce::File& start = {});
    void reReadAfterOutsideChange();
    void showReloadedBank();
    void updateUndoButtons();
    void updateStatus();
    void reportSilencedPads();
    /** `replacesKit`: the load puts a kit in the pads' place, which counts as saved once in. */
    void showFailure (const LoadReport& report);
    void kitLoadFinished (const LoadReport& report) override;
    void setStatus (const juce::String& text, bool problem);
    void askToRelink (int padIndex);
    /** When `kitFile` is read-only: asks the user (later calling `overwrite` if they agree) and
        returns true; false when nothing needs asking. */
    bool askBeforeOverwritingReadOnly (const juce::File& kitFile, std::function<void()> overwrite);
    void rememberFolder (const juce::File& fileOrFolder);
    juce::File lastFolder() const;
    void layoutHeader (juce::Rectangle<int> header, float s);
    void layoutPads (juce::Rectangle<int> area);
    void limitSizeToDisplay();
    void movePadSelection (int delta);
    static juce::String multiOutAdvice (const KestrelboxProcessor& p);
    void undoOrRedo (bool redo);
    void playPad (int index, float velocity);
    void releasePad (int index);

    std::unique_ptr<SavedProperties> settings;
    float zoom = 1.0f;
    float hostScale = 1.0f;
    int shownBank = 0;
    int seenBankGeneration = 0;
    int seenNumPads = 0;
    juce::String shownReport;
    // Non-finite silencing counts already accounted for, per pad, and the bank they belong to.
    std::array<int, KestrelboxProcessor::maxPads> nonFiniteSeen {};
    int nonFiniteGeneration = -1;
    int keyTriggeredPad = -1;
    bool compactStats = false;
    int gridColumns = 4;
    bool overwriteConfirmed = false;
    UnsavedChanges::Guard unsaved;
    std::function<void()> afterSave;   // what waits for the save a question about unsaved changes started
    juce::String shownKitTitle;
    std::unique_ptr<PadKeysFocus> padKeysFocus;
    juce::String boundName;          // the selected pad's name and colour when the panels were bound to it
    juce::uint32 boundColour = 0;
    bool shownMultiOut = false;
    std::array<int, KestrelboxProcessor::maxPads> heldNotes = filledWith (-1);   // per tile, the note it is holding

    static std::array<int, KestrelboxProcessor::maxPads> filledWith (int value)
    {
        std::array<int, KestrelboxProcessor::maxPads> a {};
        a.fill (value);
        return a;
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelboxEditor)
};
