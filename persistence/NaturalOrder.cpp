#include "NaturalOrder.h"
#include "engine/LayerFolder.h"

// One order for the whole program: the layer folders' (engine) and the importers' sorts must
// agree, so this is that order seen as a three-way comparison.
int NaturalOrder::compare (const juce::String& a, const juce::String& b)
{
    if (LayerFolder::naturalLess (a, b))
        return -1;
    return LayerFolder::naturalLess (b, a) ? 1 : 0;
}
