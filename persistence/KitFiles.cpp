#include "KitFiles.h"
#include "PadBankXml.h"

LoadReport KitFiles::write (const BankDescription& bank, const juce::File& file, const SafeFile::Options& options)
{
    juce::XmlElement root ("KestrelboxKit");
    root.setAttribute ("version", "2.0");
    PadBankXml::writeBank (bank, root, false, file.getParentDirectory());

    // The whole document as text first, then one checked write: XmlElement::writeTo would
    // rename a temporary cut short by a full disk over the previous kit.
    LoadReport report;
    report.source = file.getFileName();
    juce::String error;
    if (! SafeFile::writeText (file, root.toString(), error, options))
    {
        report.failed = true;
        report.failure = error;
    }
    else
    {
        report.notes.add ("Saved " + file.getFileName());
    }
    return report;
}
