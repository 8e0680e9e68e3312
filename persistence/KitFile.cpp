#include "../engine/KestrelboxProcessor.h"
#include "PadBankXml.h"

bool KestrelboxProcessor::saveKit (const juce::File& file)
{
    juce::XmlElement root ("KestrelboxKit");
    root.setAttribute ("version", "2.0");
    auto bank = describeBank();
    if (bank.name.isEmpty())
        bank.name = file.getFileNameWithoutExtension();
    PadBankXml::writeBank (bank, root, false, file.getParentDirectory());

    file.getParentDirectory().createDirectory();

    // writeTo goes through a temporary file beside the target, so a failed write leaves the
    // previous kit intact; its result is what the caller reports to the user.
    const bool written = root.writeTo (file, {});
    LoadReport report;
    report.source = file.getFileName();
    if (! written)
    {
        report.failed = true;
        report.failure = "could not write " + file.getFullPathName();
    }
    else
    {
        kitName = bank.name;
        report.notes.add ("Saved " + file.getFileName());
    }
    lastReport = report;
    return written;
}
