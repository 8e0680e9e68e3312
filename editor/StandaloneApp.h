#pragma once

#include "SingleInstance.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce { class StandaloneFilterWindow; }

/** The standalone application. It does what JUCE's stock standalone application does (one
    StandaloneFilterWindow, its saved settings and audio device handling), and runs as a single
    copy: starting the program again, as a file manager does to open a kit, hands the kit to the
    running window instead of opening a second one that would compete for the audio device.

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
        nothing): loads it into the running processor and raises the window. */
    void anotherInstanceStarted (const juce::String& commandLine) override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (KestrelboxStandaloneApp)
};
