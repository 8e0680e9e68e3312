#pragma once

#include "plugin/KestrelboxProcessor.h"

/** The standalone application's optional argument: a ".drumkit" file or a sample folder,
    loaded once the application has started (after its saved state has been restored), or handed
    to the copy that is already running. */
namespace StandaloneLaunch
{
    /** Message thread: loads a kit file or a sample folder named by the argument (quotes around
        it are removed), relative to the working directory. Anything else is ignored. Says on
        standard error what it opened, so that a launcher's log shows it. This is the one place
        the standalone asks the processor to load something. */
    void loadArgument (KestrelboxProcessor& processor, const juce::String& argument);

    /** Message thread: what loadArgument would open for the argument, or none (an empty
        argument, or nothing there). */
    juce::File argumentTarget (const juce::String& argument);

    /** Message thread, from the plug-in entry: when running as the standalone application with
        an argument, schedules loadArgument for when the message loop runs. */
    void scheduleFromCommandLine (KestrelboxProcessor& processor);

    /** Any thread: what a later copy started with these parameters sends to the running one:
        the first argument made absolute against this process's working directory (the running
        copy's differs) and quoted, or an empty string. */
    juce::String handOverRequest (const juce::StringArray& parameters);

    /** any: the text --help or --version (also -h, -V) asks for, or an empty string when the
        parameters ask for neither: the standalone prints it and exits without a window (and
        needs no display for it). */
    juce::String informationRequested (const juce::StringArray& parameters);

    /** message: loads the demo kit into the standalone's processor when it started with no
        saved state and no argument (see KestrelboxProcessor::offerDemoKit), and says so on
        standard error with the status line's text. */
    void offerDemoKit (KestrelboxProcessor& processor, const juce::StringArray& parameters);
}
