#include "StandaloneLaunch.h"

#include <iostream>

void StandaloneLaunch::loadArgument (KestrelboxProcessor& processor, const juce::String& argument)
{
    if (argument.trim().isEmpty())
        return;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argument.unquoted());
    if (! target.exists())
        return;

    // Kits of every format and folders both go through the kit loader; its report says whether
    // anything could be used.
    const auto report = processor.loadKit (target);
    std::cerr << "Kestrelbox: " << (report.failed ? "could not open " : "opened ")
              << target.getFullPathName().toRawUTF8() << std::endl;
}

void StandaloneLaunch::scheduleFromCommandLine (KestrelboxProcessor& processor)
{
    if (! juce::JUCEApplicationBase::isStandaloneApp())
        return;
    const auto args = juce::JUCEApplicationBase::getCommandLineParameterArray();
    if (args.isEmpty())
        return;

    // Posted now, run once the wrapper has finished starting up, which includes restoring the
    // standalone's own saved state; the argument then wins over it. The standalone's processor
    // lives as long as the application.
    const auto argument = args[0];
    juce::MessageManager::callAsync ([&processor, argument] { loadArgument (processor, argument); });
}

juce::String StandaloneLaunch::handOverRequest (const juce::StringArray& parameters)
{
    if (parameters.isEmpty() || parameters[0].trim().isEmpty())
        return {};
    // A quote at both ends is removed exactly by loadArgument's unquoted(), whatever the path
    // holds (String::quoted would not add one where the path already ends in a quote).
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (parameters[0].unquoted()).getFullPathName();
    return "\"" + path + "\"";
}
