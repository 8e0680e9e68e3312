#pragma once

#include "kit/SafeFileWriter.h"
#include "model/BankDescription.h"

/** The instrument's own kit files (".drumkit"): the bank without the instrument-wide settings,
    sample paths relative to the kit's folder where they can be. */
namespace KitFiles
{
    /** any thread but the audio thread: writes the bank; the report fails, saying why, (and any
        earlier file is left intact) when the file could not be written, or when the kit would
        not read back whole (more than a bank holds, see BankLimits), which is then not written
        at all. A read-only kit file is only replaced when `options.overwriteReadOnly` says the
        user chose to; a symlink is written through. */
    LoadReport write (const BankDescription& bank, const juce::File& file, const SafeFile::Options& options = {});
}
