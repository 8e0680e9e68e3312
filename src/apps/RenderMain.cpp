#include "render/RenderCommandLine.h"
#include "kit/decode/LoaderHeap.h"
#include "kit/decode/UndecodableNames.h"

#include <csignal>
#include <cstring>
#include <iostream>

int main (int argc, char* argv[])
{
    // A file-size limit (ulimit -f) would otherwise kill the renderer mid-write; ignored, the
    // write fails with EFBIG and the render ends with a message, the old file kept.
    std::signal (SIGXFSZ, SIG_IGN);
    LoaderHeap::setUpForLoading();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // JUCE holds paths as Unicode text: a name that is not valid UTF-8 would turn into
        // another name and be reported as missing. Said as it is, by its bytes.
        const auto length = std::strlen (argv[i]);
        if (! juce::CharPointer_UTF8::isValidString (argv[i], (int) length))
        {
            std::cerr << "kestrelbox-render: " << UndecodableNames::escape (argv[i], length)
                      << " is not valid UTF-8, so it cannot be opened; rename it" << std::endl;
            return 2;
        }
        args.add (juce::String::fromUTF8 (argv[i]));
    }
    return RenderCommandLine::run (args);
}
