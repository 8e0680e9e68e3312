#pragma once

#include "engine/KestrelboxProcessor.h"

/** The standalone application's optional argument: a ".drumkit" file or a sample folder,
    loaded once the application has started (after its saved state has been restored). */
namespace StandaloneLaunch
{
    /** Message thread: loads a kit file or a sample folder named by the argument, relative to
        the working directory. Anything else is ignored. */
    void loadArgument (KestrelboxProcessor& processor, const juce::String& argument);

    /** Message thread, from the plug-in entry: when running as the standalone application with
        an argument, schedules loadArgument for when the message loop runs. */
    void scheduleFromCommandLine (KestrelboxProcessor& processor);
}
