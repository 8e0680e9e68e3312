#include "RenderCommandLine.h"

#include <csignal>

int main (int argc, char* argv[])
{
    // A file-size limit (ulimit -f) would otherwise kill the renderer mid-write; ignored, the
    // write fails with EFBIG and the render ends with a message, the old file kept.
    std::signal (SIGXFSZ, SIG_IGN);

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return RenderCommandLine::run (args);
}
