#include "kit/KitCollector.h"
#include "kit/KitFiles.h"
#include "kit/SiblingTemporary.h"
#include "kit/decode/BankDecoder.h"
#include "kit/decode/SampleDecoder.h"

#include <map>

namespace
{
    struct RefLess
    {
        bool operator() (const SampleRef& a, const SampleRef& b) const
        {
            const auto pa = a.file.getFullPathName(), pb = b.file.getFullPathName();
            if (pa != pb) return pa < pb;
            if (a.offset != b.offset) return a.offset < b.offset;
            return a.length < b.length;
        }
    };

    /** Characters that would make a file name fail on another system, replaced. */
    juce::String portableName (const juce::String& name)
    {
        auto s = juce::File::createLegalFileName (name).replaceCharacters ("\\/:*?\"<>|", "_________").trim();
        return s.isEmpty() ? juce::String ("sample") : s.substring (0, 120);
    }

    /** The file a collected sample's bytes come from: a whole file on disk, or a decoded zone
        held in memory as a complete WAV. */
    struct Content
    {
        juce::File file;
        juce::MemoryBlock bytes;
        bool inMemory = false;

        bool sameAs (const juce::File& other) const
        {
            if (! inMemory)
            {
                SafeFile::Identity a, b;
                if (SafeFile::identify (file, a) && SafeFile::identify (other, b) && a == b)
                    return true;
                return other.existsAsFile() && file.hasIdenticalContentTo (other);
            }
            if (! other.existsAsFile() || other.getSize() != (juce::int64) bytes.getSize())
                return false;
            juce::MemoryBlock there;
            return other.loadFileAsData (there) && there == bytes;
        }
    };

    /** The samples folder's names, those there before and those this collection wrote,
        compared without case: the folder may go to a file system that ignores it. A name is
        only ever used for new bytes when nothing holds it; a file already there is reused
        when its bytes are the same and otherwise left alone, so a collection never writes
        over anything, the user's samples included, nor over what it wrote itself. */
    class SampleFolder
    {
    public:
        explicit SampleFolder (const juce::File& f) : folder (f)
        {
            if (folder.isDirectory())
                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
                    occupied[entry.getFile().getFileName().toLowerCase()] = entry.getFile();
        }

        /** The file that holds `content` under `stem[-n]extension`: an existing one with the
            same bytes, or the first free name, which `write (file, error)` fills. Empty, with
            `error` set, when that write failed. */
        template <typename WriteFn>
        juce::File place (const juce::String& stem, const juce::String& extension, const Content& content,
                          WriteFn&& write, juce::String& error)
        {
            for (int n = 1;; ++n)
            {
                const auto name = (n == 1 ? stem : stem + "-" + juce::String (n)) + extension;
                const auto target = folder.getChildFile (name);
                const auto found = occupied.find (name.toLowerCase());
                if (found != occupied.end())
                {
                    if (content.sameAs (found->second))
                        return found->second;
                    continue;
                }
                // A name taken meanwhile by someone else (or a dangling link) is no one's to reuse.
                if (target.exists() || target.isSymbolicLink())
                {
                    occupied[name.toLowerCase()] = target;
                    continue;
                }
                occupied[name.toLowerCase()] = target;
                if (! write (target, error))
                    return {};
                return target;
            }
        }

    private:
        juce::File folder;
        std::map<juce::String, juce::File> occupied;
    };

    /** A decoded zone as a complete 32-bit float WAV file's bytes. */
    bool floatWavBytes (const LayerSample& sample, juce::MemoryBlock& bytes)
    {
        auto* stream = new juce::MemoryOutputStream (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sample.sampleRate,
                                                                               (unsigned int) sample.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return false;
        }
        // Whatever precision the sample is held at, its frames as float.
        juce::AudioBuffer<float> frames (sample.getNumChannels(), sample.getNumFrames());
        for (int c = 0; c < sample.getNumChannels(); ++c)
            sample.readFloat (c, 0, frames.getWritePointer (c), sample.getNumFrames());
        const bool ok = writer->writeFromAudioSampleBuffer (frames, 0, frames.getNumSamples());
        writer.reset();   // the header's sizes are filled in as the writer closes
        return ok;
    }
}

juce::File KitCollector::kitFileFor (const juce::String& kitName, const juce::File& folder)
{
    return folder.getChildFile (portableName (kitName) + ".drumkit");
}

LoadReport KitCollector::collect (const BankDescription& bank, const juce::File& folder, juce::File& kitFile,
                                  bool overwriteReadOnlyKit)
{
    LoadReport report;
    report.source = bank.name;
    const auto samplesFolder = folder.getChildFile ("samples");
    kitFile = kitFileFor (bank.name.isNotEmpty() ? bank.name : folder.getFileName(), folder);

    // Every file the kit reads: none of them is ever a file this collection writes.
    SafeFile::Options options;
    auto addInput = [&options] (const juce::File& f)
    {
        SafeFile::Identity id;
        if (SafeFile::identify (f, id))
            options.inputs.push_back (id);
    };
    for (const auto& pad : bank.pads)
    {
        addInput (pad.sourcePath);
        for (const auto& layer : pad.layers)
            layer.forEachSample ([&addInput] (const SampleRef& ref) { addInput (ref.file); });
    }

    // The kit file is checked before anything is written, so that a refusal leaves the
    // folder exactly as it was.
    {
        SafeFile::Options kitOptions = options;
        kitOptions.overwriteReadOnly = overwriteReadOnlyKit;
        juce::File resolved;
        juce::String reason;
        const auto verdict = SafeFile::check (kitFile, kitOptions, resolved, reason);
        if (verdict == SafeFile::Verdict::refused || (verdict == SafeFile::Verdict::readOnly && ! overwriteReadOnlyKit))
        {
            report.failed = true;
            report.failure = "nothing was written: " + reason + (verdict == SafeFile::Verdict::readOnly ? " (not overwritten)" : "");
            return report;
        }
    }

    juce::String reason;
    if (! SiblingTemporary::makeFolder (samplesFolder, reason))
    {
        report.failed = true;
        report.failure = "cannot create " + samplesFolder.getFullPathName() + ": " + reason;
        return report;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::map<SampleRef, juce::File, RefLess> copies;   // an empty file: could not be collected
    SampleFolder samples (samplesFolder);
    juce::StringArray notWritten;                      // copies the disk refused (full, say)

    auto collected = [&] (const SampleRef& ref) -> juce::File
    {
        if (auto found = copies.find (ref); found != copies.end())
            return found->second;
        juce::File target;
        juce::String error;
        if (! ref.file.existsAsFile())
        {
            report.missing.addIfNotAlreadyThere (ref.file.getFullPathName());
        }
        else if (ref.isWholeFile())
        {
            Content content { ref.file, {}, false };
            target = samples.place (portableName (ref.file.getFileNameWithoutExtension()), ref.file.getFileExtension(), content,
                                    [&] (const juce::File& to, juce::String& why) { return SafeFile::copyFile (ref.file, to, why, options); },
                                    error);
            if (target == juce::File())
            {
                report.refused.add (ref.file.getFullPathName() + " was not copied: " + error);
                notWritten.add (error);
            }
        }
        else
        {
            const auto sample = BankDecoder::decodeSample (ref, formats);
            Content content;
            content.inMemory = true;
            if (sample == nullptr || ! floatWavBytes (*sample, content.bytes))
            {
                report.refused.add (ref.file.getFullPathName() + " at frame " + juce::String (ref.offset) + ": not readable");
            }
            else
            {
                target = samples.place (portableName (ref.file.getFileNameWithoutExtension() + " " + juce::String (ref.offset)), ".wav", content,
                                        [&] (const juce::File& to, juce::String& why)
                                        { return SafeFile::writeBytes (to, content.bytes.getData(), content.bytes.getSize(), why, options); },
                                        error);
                if (target == juce::File())
                {
                    report.refused.add (ref.file.getFullPathName() + " at frame " + juce::String (ref.offset) + " was not written: " + error);
                    notWritten.add (error);
                }
            }
        }
        if (target != juce::File())
            ++report.filesLoaded;
        copies[ref] = target;
        return target;
    };

    auto copy = bank;
    copy.hasGlobals = false;
    for (auto& pad : copy.pads)
    {
        for (auto& layer : pad.layers)
        {
            // A copy is a whole file of its own; a stream keeps the channel it reads of it.
            const auto copyOf = [&collected] (const SampleRef& ref)
            {
                SampleRef copied { collected (ref), 0, -1 };
                copied.fileChannel = copied.file != juce::File() ? ref.fileChannel : -1;
                return copied;
            };
            std::vector<SampleRef> kept;
            std::vector<HitDescription> keptHits;
            for (size_t i = 0; i < layer.samples.size(); ++i)
            {
                auto first = copyOf (layer.samples[i]);
                if (layer.hits.empty())
                {
                    if (first.file != juce::File())
                        kept.push_back (first);
                    continue;
                }
                // The rest of a hit is kept though its first sample could not be copied: the
                // next one that was takes its place.
                const auto& hit = layer.hit (i);
                HitDescription copiedHit;
                copiedHit.power = hit.power;
                bool haveFirst = first.file != juce::File();
                copiedHit.first = hit.first;
                for (const auto& other : hit.others)
                {
                    auto copied = copyOf (other.sample);
                    if (copied.file == juce::File())
                        continue;
                    if (! haveFirst)
                    {
                        first = copied;
                        copiedHit.first = other.placement;
                        haveFirst = true;
                        continue;
                    }
                    copiedHit.others.push_back ({ copied, other.placement });
                }
                if (haveFirst)
                {
                    kept.push_back (first);
                    keptHits.push_back (std::move (copiedHit));
                }
            }
            layer.samples = std::move (kept);
            layer.hits = std::move (keptHits);
        }
        pad.layers.erase (std::remove_if (pad.layers.begin(), pad.layers.end(),
                                          [] (const LayerDescription& l) { return l.samples.empty(); }),
                          pad.layers.end());

        // The single file the pad came from follows its copy; a folder stays behind (the
        // layers say everything the pad plays).
        if (pad.sourcePath.existsAsFile())
        {
            auto found = copies.find ({ pad.sourcePath, 0, -1 });
            pad.sourcePath = found != copies.end() ? found->second : juce::File();
        }
        else
        {
            pad.sourcePath = juce::File();
        }
        if (! pad.layers.empty())
        {
            ++report.padsLoaded;
            report.layersLoaded += (int) pad.layers.size();
        }
    }

    // A sample that the folder could not take (a full disk) fails the collection and leaves
    // the kit file alone: an earlier, complete kit there is worth more than one without the
    // sample. The copies that were made stay under names of their own; a second attempt with
    // room reuses them.
    if (! notWritten.isEmpty())
    {
        report.failed = true;
        report.failure = juce::String (notWritten.size()) + (notWritten.size() == 1 ? " sample" : " samples")
                         + " could not be written, so the kit file was not (" + notWritten[0] + ")";
        return report;
    }

    options.overwriteReadOnly = overwriteReadOnlyKit;
    const auto written = KitFiles::write (copy, kitFile, options);
    if (written.failed)
    {
        report.failed = true;
        report.failure = written.failure;
        return report;
    }
    report.notes.add ("Wrote " + kitFile.getFullPathName() + " with " + juce::String (report.filesLoaded) + " samples");
    return report;
}
