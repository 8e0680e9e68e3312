/*
 * Writes the demo kit into the folder given, relative to the working directory; exits with 2 on
 * wrong usage, 1 when writing fails.
 */
#include "render/DemoKit.h"

#include <iostream>

// Build step: make-demo-kit OUTPUT_FOLDER
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: make-demo-kit OUTPUT_FOLDER" << std::endl;
        return 2;
    }
    juce::String error;
    if (! DemoKit::write (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), error))
    {
        std::cerr << "make-demo-kit: " << error << std::endl;
        return 1;
    }
    return 0;
}
