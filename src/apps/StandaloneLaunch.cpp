#include "apps/StandaloneLaunch.h"

#include "apps/JackDeviceType.h"
#include "kit/formats/KitImporter.h"

#include <iostream>

juce::File StandaloneLaunch::argumentTarget (const juce::String& argument)
{
    if (argument.trim().isEmpty())
        return {};
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argument.unquoted());
    return target.exists() ? target : juce::File();
}

void StandaloneLaunch::loadArgument (KestrelboxProcessor& processor, const juce::String& argument)
{
    const auto target = argumentTarget (argument);
    if (target == juce::File())
        return;

    // Kits of every format and folders both go through the kit loader; its report says whether
    // anything could be used, once the load is over.
    processor.session().loadKit (target, -1, [target] (const LoadReport& report)
    {
        std::cerr << "Kestrelbox: " << (report.failed ? "could not open " : "opened ")
                  << target.getFullPathName().toRawUTF8() << std::endl;
    });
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

juce::String StandaloneLaunch::informationRequested (const juce::StringArray& parameters)
{
    const juce::String version = juce::String ("Kestrelbox ") + KESTRELBOX_VERSION + "\n";
    for (const auto& parameter : parameters)
    {
        if (parameter == "--version" || parameter == "-V")
            return version;
        if (parameter == "--help" || parameter == "-h")
            return juce::String ("Usage: kestrelbox [KIT.drumkit | FOLDER]\n"
                                 "The Kestrelbox drum sampler as a program of its own, playing through ALSA or JACK.\n"
                                 "Given a kit file or a folder of samples, it opens that after restoring the state\n"
                                 "it was closed with; with no saved state it starts with the demo kit. A copy\n"
                                 "already running is handed the kit instead.\n"
                                 "A kit is ") + KitImporters::describeFormats() + ".\n"
                 + "Options, Audio/MIDI Settings chooses the device: \""
                 + JackDeviceType::typeName
                 + "\" gives a\nmidi_in port and two output ports for each bus.\n"
                   "\n"
                   "  -h, --help     print this help and exit\n"
                   "  -V, --version  print the version and exit\n"
                   "\n"
                   "Environment: KESTRELBOX_DATA_DIR names the folder holding demo-kit/.\n"
                   "Settings: ~/.config/Kestrelbox.settings\n";
    }
    return {};
}

void StandaloneLaunch::offerDemoKit (KestrelboxProcessor& processor, const juce::StringArray& parameters)
{
    if (! parameters.isEmpty() && parameters[0].trim().isNotEmpty())
        return;
    if (processor.offerDemoKit())
        std::cerr << "Kestrelbox: " << processor.session().report().summary().toRawUTF8() << std::endl;
}
