#pragma once

#include "apps/SingleInstance.h"
#include "kit/SavedProperties.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

class KestrelboxStandaloneWindow;

/** The standalone application. It does what JUCE's stock standalone application does (one
    StandaloneFilterWindow, its saved settings and audio device handling), and runs as a single
    copy: starting the program again, as a file manager does to open a kit, hands the kit to the
    running window instead of opening a second one that would compete for the audio device.

    Its settings (audio setup, saved state) are kept by SavedProperties, written safely a moment
    after each change and at shutdown. A settings file that cannot be read, or whose saved state
    is damaged, is moved aside to "<name>.bad" before the window is built (the framework would
    decode the state unchecked and abort, on every start), and the program starts with defaults
    and says so on the status line.

    All of it runs on the message thread. */
class KestrelboxStandaloneApp : public juce::JUCEApplication
{
public:
    KestrelboxStandaloneApp();
    ~KestrelboxStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** True, because JUCE's own single-instance check does not hand anything over on Linux;
        SingleInstance does the job instead, in initialise. */
    bool moreThanOneInstanceAllowed() override;

    /** A later copy was started with this command line (an absolute, quoted kit path, or
        nothing): raises the window and loads the kit into the running processor, asking first
        when the kit there has unsaved changes. */
    void anotherInstanceStarted (const juce::String& commandLine) override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    /** The system or the window's close button asks to quit: asks first when the kit has
        unsaved changes (Save, Quit without saving, Cancel), then quits. */
    void systemRequestedQuit() override;

private:
    /** Saves the state and quits, once no dialog is open. */
    void quitNow();

    /** Opens the settings; returns what was wrong with them (empty when nothing was). */
    juce::String openSettings();

    juce::File settingsFile;
    std::unique_ptr<SavedProperties> settings;   // outlives the window, which uses it
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<KestrelboxStandaloneWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (KestrelboxStandaloneApp)
};
