/*
 * Reads a ".drumkit" file into a bank through a chain of checks: bounded bytes, UTF-8 text,
 * bounded XML, then the root tag. The bank's contents are replaced only after all of them pass; a
 * failure changes nothing but its report.
 */
#include "kit/formats/DrumkitImporter.h"
#include "kit/BoundedRead.h"
#include "kit/PadBankXml.h"
#include "model/BankLimits.h"

namespace
{
    class DrumkitFormat final : public KitImporter
    {
    public:
        juce::String formatName() const override { return "Kestrelbox kit"; }

        bool accepts (const juce::File& file) const override
        {
            // JUCE ignores case in the extension, and a folder with this ending is turned down.
            return file.existsAsFile() && file.hasFileExtension (".drumkit");
        }

        bool read (const juce::File& file, const Options&, BankDescription& bank) const override
        {
            const auto fail = [&bank] (const juce::String& why)
            {
                bank.report.failed = true;
                bank.report.failure = why;
                return false;
            };

            juce::MemoryBlock bytes;
            juce::String text, error;
            if (! BoundedRead::regularFile (file, BankLimits::maxDocumentBytes, bytes, error))
                return fail (error);
            if (! PadBankXml::textFromBytes (bytes.getData(), bytes.getSize(), text))
                return fail ("the file is not UTF-8 text");

            juce::String whyNot;
            const auto xml = PadBankXml::parseBounded (text, &whyNot);
            if (xml == nullptr)
                return fail ("the file is not a Kestrelbox kit: " + whyNot);
            if (! xml->hasTagName ("KestrelboxKit"))
                return fail ("the file is not a Kestrelbox kit");

            // Assigning the bank below overwrites its report, so the caller's is saved first and
            // put back afterwards with the reader's dropped entries appended.
            auto report = bank.report;
            bank = PadBankXml::readBank (*xml, file.getParentDirectory(), false);
            report.dropped.addArray (bank.report.dropped);
            bank.report = report;
            if (bank.name.isEmpty())
                bank.name = file.getFileNameWithoutExtension();
            return true;
        }
    };
}

const KitImporter& drumkitImporter()
{
    // One shared instance is enough because the format holds no state and its methods are const.
    static const DrumkitFormat format;
    return format;
}
