/*
 * Reads a ".drumkit" file into a bank in stages: bounded bytes, UTF-8 text, parsed XML, then pads.
 * The first stage that fails ends the read with a reason in the bank's report and leaves the
 * bank's other fields alone.
 */
#include "DrumkitImporter.h"
#include "BoundedRead.h"
#include "PadBankXml.h"

namespace
{
    // A kit of 64 pads is some kilobytes; anything this large is not a kit.
    constexpr juce::int64 maxKitFileBytes = 16 * 1024 * 1024;

    class DrumkitFormat final : public KitImporter
    {
    public:
        juce::String formatName() const override { return "Kestrelbox kit"; }

        bool accepts (const juce::File& file) const override
        {
            return file.existsAsFile() && file.hasFileExtension (".drumkit");
        }

        bool read (const juce::File& file, const Options&, BankDescription& bank) const override
        {
            // Returns false itself, so a stage can record its reason and leave in one statement.
            const auto fail = [&bank] (const juce::String& why)
            {
                bank.report.failed = true;
                bank.report.failure = why;
                return false;
            };

            juce::MemoryBlock bytes;
            juce::String text, error;
            if (! BoundedRead::regularFile (file, maxKitFileBytes, bytes, error))
                return fail (error);
            if (! PadBankXml::textFromBytes (bytes.getData(), bytes.getSize(), text))
                return fail ("the file is not UTF-8 text");

            const auto xml = PadBankXml::parseBounded (text);
            if (xml == nullptr || ! xml->hasTagName ("KestrelboxKit"))
                return fail ("the file is not a Kestrelbox kit");

            // The assignment below replaces the whole bank, report included, so the caller's
            // report is set aside and put back. Sample paths are given the kit's own folder as
            // their base.
            auto report = bank.report;
            bank = PadBankXml::readBank (*xml, file.getParentDirectory(), false);
            bank.report = report;
            if (bank.name.isEmpty())
                bank.name = file.getFileNameWithoutExtension();
            return true;
        }
    };
}

const KitImporter& drumkitImporter()
{
    // The format holds no state, so one instance, made on first use, serves all callers until the
    // program ends.
    static const DrumkitFormat format;
    return format;
}
