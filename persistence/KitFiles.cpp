#include "KitFiles.h"
#include "PadBankXml.h"

LoadReport KitFiles::write (const BankDescription& bank, const juce::File& file)
{
    juce::XmlElement root ("KestrelboxKit");
    root.setAttribute ("version", "2.0");
    PadBankXml::writeBank (bank, root, false, file.getParentDirectory());

    LoadReport report;
    report.source = file.getFileName();

    // A kit that would not open as it was saved is refused rather than written: the user still
    // has the bank, and learns now instead of when the kit reopens without its drums.
    const auto whyNot = PadBankXml::whyNotReadableBack (bank, false, (juce::int64) root.toString().getNumBytesAsUTF8());
    if (whyNot.isNotEmpty())
    {
        report.failed = true;
        report.failure = "did not save " + file.getFileName() + ": " + whyNot;
        return report;
    }

    file.getParentDirectory().createDirectory();

    // writeTo goes through a temporary file beside the target, so a failed write leaves the
    // previous kit intact.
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
