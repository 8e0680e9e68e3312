#include "KitFiles.h"
#include "PadBankXml.h"

LoadReport KitFiles::write (const BankDescription& bank, const juce::File& file)
{
    juce::XmlElement root ("KestrelboxKit");
    root.setAttribute ("version", "2.0");
    PadBankXml::writeBank (bank, root, false, file.getParentDirectory());

    file.getParentDirectory().createDirectory();

    // writeTo goes through a temporary file beside the target, so a failed write leaves the
    // previous kit intact.
    LoadReport report;
    report.source = file.getFileName();
    if (! root.writeTo (file, {}))
    {
        report.failed = true;
        report.failure = "could not write " + file.getFullPathName();
    }
    else
    {
        report.notes.add ("Saved " + file.getFileName());
    }
    return report;
}
