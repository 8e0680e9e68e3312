#include "kit/PluginState.h"
#include "kit/PadBankXml.h"
#include "kit/Relink.h"
#include "model/BankLimits.h"

#include <algorithm>
#include <set>

namespace
{
    constexpr juce::uint32 xmlBlobMagic = 0x21324356;   // the framework's copyXmlToBinary header
    constexpr int headerBytes = 8;                      // magic, then the text's length

    /** The framework's getXmlFromBinary, with the document's bounds applied before parsing. */
    std::unique_ptr<juce::XmlElement> unwrapStateXml (const void* data, int sizeInBytes, juce::String& whyNot)
    {
        if (data == nullptr || sizeInBytes <= headerBytes)
        {
            whyNot = data == nullptr || sizeInBytes <= 0 ? "the state is empty" : "the state is damaged (too short to hold anything)";
            return nullptr;
        }
        if (juce::ByteOrder::littleEndianInt (data) != xmlBlobMagic)
        {
            whyNot = "the state is not one this program wrote";
            return nullptr;
        }

        // Signed, as the framework reads it; the text ends with a zero byte it counts or not.
        const auto stringLength = (juce::int64) (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
        if (stringLength <= 0 || stringLength > BankLimits::maxDocumentBytes + 1)
        {
            whyNot = "the state's length field is " + juce::String (stringLength) + " bytes, outside 1 to 16 MiB";
            return nullptr;
        }

        juce::String text;
        const auto available = juce::jmin ((juce::int64) sizeInBytes - headerBytes, stringLength);
        if (! PadBankXml::textFromBytes (static_cast<const char*> (data) + headerBytes, (size_t) available, text))
        {
            whyNot = "the state is not UTF-8 text";
            return nullptr;
        }
        return PadBankXml::parseBounded (text, &whyNot);
    }
}

namespace
{
    juce::File homeFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    /** The kit as the state recorded it: absolute, and relative to the home folder when it was
        inside it, so that a session taken to another machine or user finds the kit at the same
        place in the new home. */
    void writeKitFile (juce::XmlElement& root, const juce::File& kitFile)
    {
        if (kitFile == juce::File())
            return;
        root.setAttribute ("kitFile", kitFile.getFullPathName());
        const auto home = homeFolder();
        if (kitFile.isAChildOf (home))
            root.setAttribute ("kitFileInHome", kitFile.getRelativePathFrom (home));
    }

    /** Where the kit is now: where the session left it, else at its place in this home; where it
        was left when it is in neither. A kit found in a new home also says where the old home
        went (`moves`). */
    juce::File findKitFile (const juce::XmlElement& root, std::vector<Relink::Mapping>& moves)
    {
        const auto recordedPath = root.getStringAttribute ("kitFile");
        if (! juce::File::isAbsolutePath (recordedPath))
            return {};
        const juce::File recorded (recordedPath);
        if (recorded.exists())
            return recorded;
        const auto inHome = root.getStringAttribute ("kitFileInHome");
        if (inHome.isNotEmpty() && ! juce::File::isAbsolutePath (inHome))
        {
            const auto home = homeFolder();
            const auto moved = home.getChildFile (inHome);
            if (moved.isAChildOf (home) && moved.exists())
            {
                // The recorded path ends in the same steps below the old home.
                auto oldHome = recorded;
                for (auto f = moved; f != home && oldHome.getParentDirectory() != oldHome; f = f.getParentDirectory())
                    oldHome = oldHome.getParentDirectory();
                moves.push_back (Relink::mappingFor (recorded, moved));
                moves.push_back ({ oldHome, home, {}, {} });
                return moved;
            }
        }
        return recorded;
    }

    juce::File& locationOf (SampleRef& ref)
    {
        return ref.isInArchive() ? ref.archive : ref.file;
    }

    /** What a person does in the window, done once for them: the kit and each file found
        elsewhere than the session left it say where their folder went, and every file still
        missing from one of those folders (one the state could only name absolutely, on another
        file system, say) is looked for in the new one. */
    void relinkByFolder (BankDescription& bank, std::vector<PadBankXml::Relocated>& relocated,
                         std::vector<Relink::Mapping> mappings)
    {
        for (const auto& r : relocated)
        {
            const auto m = Relink::mappingFor (r.written, r.found);
            const bool known = std::any_of (mappings.begin(), mappings.end(),
                                            [&m] (const Relink::Mapping& k) { return k.from == m.from && k.to == m.to; });
            if (! known && m.from != m.to)
                mappings.push_back (m);
        }
        if (mappings.empty())
            return;

        auto follow = [&] (juce::File& f)
        {
            if (f == juce::File() || f.exists())
                return;
            for (const auto& m : mappings)
                if (const auto moved = Relink::apply (m, f); moved != f && moved.exists())
                {
                    relocated.push_back ({ f, moved });
                    f = moved;
                    return;
                }
        };
        for (auto& pad : bank.pads)
        {
            for (auto& layer : pad.layers)
                layer.forEachSample ([&follow] (SampleRef& ref) { follow (locationOf (ref)); });
            follow (pad.sourcePath);
        }
    }

    /** One line saying how many samples were not where the session left them, when any. */
    void reportMoves (BankDescription& bank, const std::vector<PadBankXml::Relocated>& relocated)
    {
        std::set<juce::String> foundAt, missing;
        for (auto& pad : bank.pads)
            for (auto& layer : pad.layers)
                layer.forEachSample ([&] (SampleRef& ref)
                {
                    const auto& where = locationOf (ref);
                    const auto key = where.getFullPathName() + "\n" + ref.member + "\n" + juce::String (ref.offset);
                    if (! where.exists())
                        missing.insert (key);
                    else if (std::any_of (relocated.begin(), relocated.end(), [&where] (const PadBankXml::Relocated& r) { return r.found == where; }))
                        foundAt.insert (key);
                });

        const auto moved = (int) (foundAt.size() + missing.size());
        if (moved == 0)
            return;
        const auto count = [] (int n) { return juce::String (n) + (n == 1 ? " sample" : " samples"); };
        auto line = count (moved) + (moved == 1 ? " was" : " were") + " not where the session left " + (moved == 1 ? "it" : "them");
        if (missing.empty())
            line << "; found beside the kit";
        else if (foundAt.empty())
            line << (moved == 1 ? " and is missing" : " and are missing");
        else
            line << "; " << (int) foundAt.size() << " found beside the kit, " << (int) missing.size() << " missing";
        bank.report.notes.add (line);

        // A restore the window shows in its status line, as it does a kit loaded there.
        if (bank.report.source.isEmpty())
            bank.report.source = bank.name.isNotEmpty() ? bank.name : juce::String ("the session");
    }
}

juce::String PluginState::write (const BankDescription& bank, juce::MemoryBlock& destination)
{
    juce::XmlElement root ("KestrelboxState");
    PadBankXml::writeBank (bank, root, true, PadBankXml::folderOfKit (bank.kitFile));
    writeKitFile (root, bank.kitFile);
    if (bank.editedSinceSaved)
        root.setAttribute ("editedSinceSaved", true);
    destination.reset();
    {
        // The framework's copyXmlToBinary layout (hosts hold states written that way): the
        // magic, the text's length, the text on one line and a terminating zero. Written here
        // so that the kit code needs no plug-in framework.
        juce::MemoryOutputStream out (destination, false);
        out.writeInt ((int) xmlBlobMagic);
        out.writeInt (0);
        root.writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }
    static_cast<juce::uint32*> (destination.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) destination.getSize() - 9);
    // The blob is the header, the text and its terminating zero.
    return PadBankXml::whyNotReadableBack (bank, true, (juce::int64) destination.getSize() - headerBytes - 1);
}

bool PluginState::read (const void* data, int sizeInBytes, BankDescription& bank, juce::String* whyNot)
{
    juce::String why;
    const auto xml = unwrapStateXml (data, sizeInBytes, why);
    if (xml != nullptr && ! xml->hasTagName ("KestrelboxState"))
        why = "the document is not a Kestrelbox state";
    if (xml == nullptr || ! xml->hasTagName ("KestrelboxState"))
    {
        if (whyNot != nullptr)
            *whyNot = why.isNotEmpty() ? why : juce::String ("the state cannot be read");
        return false;
    }

    // States written before the kit was recorded hold absolute paths only and read as before.
    std::vector<Relink::Mapping> moves;
    const auto kitFile = findKitFile (*xml, moves);
    std::vector<PadBankXml::Relocated> relocated;
    bank = PadBankXml::readBank (*xml, PadBankXml::folderOfKit (kitFile), true, &relocated);
    bank.kitFile = kitFile;
    bank.editedSinceSaved = xml->getBoolAttribute ("editedSinceSaved", false);
    if (kitFile != juce::File())
    {
        relinkByFolder (bank, relocated, std::move (moves));
        reportMoves (bank, relocated);
    }
    return true;
}

bool PluginState::readBase64 (const juce::String& text, BankDescription& bank)
{
    const auto dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 10)
        return false;
    const auto sizeText = text.substring (0, dot);
    if (! sizeText.containsOnly ("0123456789"))
        return false;
    const auto declaredBytes = sizeText.getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    if (declaredBytes * 8 > characters * 6)   // each character carries six bits
        return false;

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text))
        return false;
    return read (block.getData(), (int) block.getSize(), bank);
}
