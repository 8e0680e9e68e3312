/*
 * Gathers the samples a bank uses into one folder and writes a kit file that refers to the copies.
 * Each sample reference is resolved once and remembered, so layers and pads that share a sample
 * share its copy. Whole files are copied as they are; parts of files are decoded and saved as WAVs
 * of their own. A sample that cannot be collected is reported and dropped, and the rest still goes
 * into the kit. The kit file comes last, when the new paths are known.
 */
#include "KitCollector.h"
#include "KitFiles.h"
#include "engine/BankLoader.h"
#include "engine/SampleDecoder.h"

#include <map>

namespace
{
    // Orders references by path, then offset, then length, so two slices of one file are separate
    // keys while equal references meet in one map entry.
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
        // A name with nothing left becomes "sample". The cut at 120 characters comes before a
        // number and extension are added.
        return s.isEmpty() ? juce::String ("sample") : s.substring (0, 120);
    }

    /** A name in `folder` nobody has taken yet (compared without case: the folder may go to a
        file system that ignores it). */
    juce::File freshFile (const juce::File& folder, const juce::String& stem, const juce::String& extension,
                          std::map<juce::String, int>& taken)
    {
        for (int n = 1;; ++n)
        {
            const auto name = (n == 1 ? stem : stem + " " + juce::String (n)) + extension;
            // The emplace both tests and reserves the name. After "Kick.wav", a request for
            // "kick.wav" finds its lower-case form taken and gets "kick 2.wav".
            if (taken.emplace (name.toLowerCase(), 1).second)
                return folder.getChildFile (name);
        }
    }

    bool writeFloatWav (const LayerSample& sample, const juce::File& file)
    {
        // A JUCE file output stream appends to an existing file, so any old one has to go first.
        file.deleteFile();
        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;
        juce::WavAudioFormat wav;
        // At 32 bits JUCE's WAV writer stores floats, so decoded values beyond full scale are not
        // clipped.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sample.sampleRate,
                                                                               (unsigned int) sample.buffer.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();   // the writer owns it now
        // The header gets its final lengths when the writer is destroyed on return, so the file is
        // complete only after this function has ended.
        return writer->writeFromAudioSampleBuffer (sample.buffer, 0, sample.buffer.getNumSamples());
    }
}

LoadReport KitCollector::collect (const BankDescription& bank, const juce::File& folder, juce::File& kitFile)
{
    LoadReport report;
    report.source = bank.name;
    const auto samplesFolder = folder.getChildFile ("samples");
    if (! samplesFolder.createDirectory())
    {
        report.failed = true;
        report.failure = "cannot create " + samplesFolder.getFullPathName();
        return report;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::map<SampleRef, juce::File, RefLess> copies;   // an empty file: could not be collected
    std::map<juce::String, int> taken;

    // Gives the copy that stands for a reference, making it on first request. An empty file means
    // failure, and it is remembered as well, so a bad reference is neither retried nor reported
    // twice.
    auto collected = [&] (const SampleRef& ref) -> juce::File
    {
        if (auto found = copies.find (ref); found != copies.end())
            return found->second;
        juce::File target;
        if (! ref.file.existsAsFile())
        {
            // Several slices of one missing file are separate references, so the path is checked
            // against the list before it is added.
            report.missing.addIfNotAlreadyThere (ref.file.getFullPathName());
        }
        else if (ref.isWholeFile())
        {
            target = freshFile (samplesFolder, portableName (ref.file.getFileNameWithoutExtension()), ref.file.getFileExtension(), taken);
            if (! ref.file.copyFileTo (target))
            {
                report.refused.add (ref.file.getFullPathName() + ": could not be copied to " + target.getFullPathName());
                target = juce::File();
            }
        }
        else
        {
            const auto sample = BankLoader::decodeSample (ref, formats);
            // The offset in the name tells slices apart: one of "Loop" at frame 4410 becomes "Loop
            // 4410.wav", and a second of another length from the same frame "Loop 4410 2.wav".
            target = freshFile (samplesFolder, portableName (ref.file.getFileNameWithoutExtension() + " " + juce::String (ref.offset)), ".wav", taken);
            if (sample == nullptr || ! writeFloatWav (*sample, target))
            {
                report.refused.add (ref.file.getFullPathName() + " at frame " + juce::String (ref.offset)
                                    + (sample == nullptr ? ": not readable" : ": could not be written"));
                // Removes what a broken write may have left, so the folder holds no partial
                // sample.
                target.deleteFile();
                target = juce::File();
            }
        }
        // Counts distinct copies, not uses: a sample shared by three layers adds one.
        if (target != juce::File())
            ++report.filesLoaded;
        copies[ref] = target;
        return target;
    };

    // The caller's bank stays as it is; the changes go into a copy, which is written without the
    // bank's globals.
    auto copy = bank;
    copy.hasGlobals = false;
    for (auto& pad : copy.pads)
    {
        for (auto& layer : pad.layers)
        {
            std::vector<SampleRef> kept;
            // A slice is now a file of its own, so the new reference covers the whole file and the
            // old offset and length are dropped.
            for (const auto& ref : layer.samples)
                if (auto file = collected (ref); file != juce::File())
                    kept.push_back ({ file, 0, -1 });
            layer.samples = std::move (kept);
        }
        // A layer that lost all its samples goes, but its pad stays in the list even without
        // layers.
        pad.layers.erase (std::remove_if (pad.layers.begin(), pad.layers.end(),
                                          [] (const LayerDescription& l) { return l.samples.empty(); }),
                          pad.layers.end());

        // The single file the pad came from follows its copy; a folder stays behind (the
        // layers say everything the pad plays).
        if (pad.sourcePath.existsAsFile())
        {
            // Looks for the whole-file reference, so the path is kept when a layer used the entire
            // file. If the pad played slices alone, or the copy failed, the path becomes empty.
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

    const auto name = bank.name.isNotEmpty() ? bank.name : folder.getFileName();
    // Set before writing, so the caller knows the intended path even when the write fails.
    kitFile = folder.getChildFile (portableName (name) + ".drumkit");
    const auto written = KitFiles::write (copy, kitFile);
    if (written.failed)
    {
        // A failed kit write fails the collection as a whole, but the counts and the samples
        // already copied remain.
        report.failed = true;
        report.failure = written.failure;
        return report;
    }
    report.notes.add ("Wrote " + kitFile.getFullPathName() + " with " + juce::String (report.filesLoaded) + " samples");
    return report;
}
