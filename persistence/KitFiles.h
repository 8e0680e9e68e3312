#pragma once

#include "engine/BankDescription.h"

/** The instrument's own kit files (".drumkit"): the bank without the instrument-wide settings,
    sample paths relative to the kit's folder where they can be. */
namespace KitFiles
{
    /** any: writes the bank; the report fails (and any earlier file is left intact) when the
        file could not be written, or when the kit would not read back whole (more than a bank
        holds, see BankLimits), which is then not written at all. */
    LoadReport write (const BankDescription& bank, const juce::File& file);
}
