#include "OfflineRender.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--version"))
    {
        std::cout << "kestrelbox-render " << KESTRELBOX_VERSION << std::endl;
        return 0;
    }

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << OfflineRender::usage() << std::endl;
        return 0;
    }

    juce::String error;
    const auto options = OfflineRender::parseArguments (args, error);
    if (error.isNotEmpty())
    {
        std::cerr << "kestrelbox-render: " << error << "\n" << OfflineRender::usage() << std::endl;
        return 2;
    }

    bool reported = false;
    const auto outcome = OfflineRender::render (options, [&reported] (double done)
    {
        std::cerr << "\rkestrelbox-render: " << juce::roundToInt (done * 100.0) << "%" << std::flush;
        reported = true;
    });
    if (reported)
        std::cerr << std::endl;

    if (! outcome.ok)
    {
        std::cerr << "kestrelbox-render: " << outcome.error << std::endl;
        return 1;
    }
    return 0;
}
