#pragma once

#include "render/BatchRender.h"

/** kestrelbox-render's command line: parsing, checking and the usage text. */
namespace RenderCommandLine
{
    struct Parsed
    {
        OfflineRender::Options render;
        BatchRender::Options batch;
        bool isBatch = false;
        bool collectOnly = false;    // --collect without --midi or --batch: nothing to render
    };

    /** message: --collect: writes the kit and its samples into the folder; the exit status (1
        when the kit could not be read or a sample could not be copied). */
    int collect (const OfflineRender::Options& options);

    /** any: parses the arguments (without the program name). On failure `error` is set to one
        line naming the option and what it accepts. */
    Parsed parse (const juce::StringArray& args, juce::String& error);

    /** any: the usage text, every option with its range and default. */
    juce::String usage();

    /** message: the whole program: parses, renders one file or a batch, and returns the exit
        status: 0 done, 1 something failed, 2 bad usage. */
    int run (const juce::StringArray& args);
}
