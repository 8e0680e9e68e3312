#include "StandaloneLaunch.h"

void StandaloneLaunch::loadArgument (KestrelboxProcessor& processor, const juce::String& argument)
{
    if (argument.trim().isEmpty())
        return;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argument.unquoted());
    if (target.isDirectory())
        processor.loadSampleFolder (target);
    else if (target.existsAsFile())
        processor.loadKit (target);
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
