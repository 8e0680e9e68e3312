#pragma once

#include <juce_core/juce_core.h>

/** Whether a relative path between two places survives moving them together. */
namespace PathPortability
{
    /** any: true when both (existing) paths lie on the same file system (a relative path between
        them then keeps working when the tree is moved or copied); false when either cannot be
        examined. */
    bool sameFileSystem (const juce::File& a, const juce::File& b);
}
