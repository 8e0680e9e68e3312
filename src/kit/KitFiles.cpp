#include "kit/KitFiles.h"
#include "kit/PadBankXml.h"

LoadReport KitFiles::write (const BankDescription& bank, const juce::File& file, const SafeFile::Options& options)
{
    juce::XmlElement root ("KestrelboxKit");
    root.setAttribute ("version", "2.0");
    PadBankXml::writeBank (bank, root, false, file.getParentDirectory());

    LoadReport report;
    report.source = file.getFileName();

    // A kit that would not open as it was saved is refused rather than written: the user still
    // has the bank, and learns now instead of when the kit reopens without its drums.
    const auto text = root.toString();
    const auto whyNot = PadBankXml::whyNotReadableBack (bank, false, (juce::int64) text.getNumBytesAsUTF8());
    if (whyNot.isNotEmpty())
    {
        report.failed = true;
        report.failure = whyNot;
        return report;
    }

    // The whole document as text first, then one checked write: XmlElement::writeTo would
    // rename a temporary cut short by a full disk over the previous kit.
    juce::String error;
    if (! SafeFile::writeText (file, text, error, options))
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
