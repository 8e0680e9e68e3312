/*
 * Reads a SoundFont's RIFF chunks into flat record tables, and decodes single samples to floats.
 * read() first gathers the raw tables by chunk id and parses them afterwards, so their order in
 * the file does not matter. Zones are then resolved in two steps: presetZones() or
 * instrumentZones() gives a range of bags, and zone() turns one bag into its generators.
 * readSample() stands apart: it reads the sample headers afresh into an object of its own, then
 * opens the file again for the audio.
 */
#include "kit/formats/Sf2File.h"
#include "kit/BoundedRead.h"

namespace
{
    // Built byte by byte, so it gives the little-endian value on any host and from an unaligned
    // pointer. The casts come before the shifts so that a high top byte does not land in the sign
    // bit of an int.
    juce::uint32 u32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
    juce::uint16 u16 (const juce::uint8* p) { return (juce::uint16) (p[0] | (p[1] << 8)); }

    juce::String name20 (const juce::uint8* p)
    {
        // One byte longer than the field and zeroed, so a name that fills all 20 bytes still ends.
        // A zero byte ends the name early, and other bytes outside printable ASCII become question
        // marks.
        char text[21] = {};
        for (int i = 0; i < 20; ++i)
            text[i] = (p[i] >= 32 && p[i] < 127) ? (char) p[i] : (p[i] == 0 ? 0 : '?');
        return juce::String (text).trim();
    }

    // Compares exactly four bytes, because chunk ids carry no terminator.
    bool sameId (const char* id, const char* expected) { return memcmp (id, expected, 4) == 0; }

    /** A chunk: its id, and where its data lies in the file (already cut to the file's end). */
    struct Chunk
    {
        char id[4] {};
        juce::int64 position = 0, size = 0;
    };

    /** The chunks between start and end; a size that runs past the end is cut to it. */
    std::vector<Chunk> chunksIn (juce::InputStream& in, juce::int64 start, juce::int64 end)
    {
        std::vector<Chunk> chunks;
        juce::int64 at = start;
        // Each pass moves on by at least the 8 header bytes, so the loop ends; the count keeps a
        // file full of empty chunks from growing the list without bound.
        while (at + 8 <= end && chunks.size() < 4096)
        {
            juce::uint8 header[8];
            if (! in.setPosition (at) || in.read (header, 8) != 8)
                break;
            Chunk c;
            memcpy (c.id, header, 4);
            c.position = at + 8;
            // Not negative, since the loop condition has made sure that the header fits before
            // end.
            c.size = juce::jmin ((juce::int64) u32 (header + 4), end - c.position);
            chunks.push_back (c);
            // RIFF pads odd chunks to an even length: after a chunk of 5 bytes the next header
            // starts 6 bytes on.
            at = c.position + c.size + (c.size & 1);
        }
        return chunks;
    }

    // The size must fit an int for the read; read() sees to that by limiting the chunk size before
    // it calls this.
    bool readBlock (juce::InputStream& in, const Chunk& c, juce::MemoryBlock& data)
    {
        data.setSize ((size_t) c.size);
        return in.setPosition (c.position) && in.read (data.getData(), (int) c.size) == (int) c.size;
    }
}

// A preset's zones run up to the next preset's first bag. With presets starting at bags 0 and 3
// and six bag records, the ranges are [0, 3) and [3, 5), bag 5 being the terminal one. A reversed
// range, or one past the table, comes back as { 0, 0 }, so a loop over it does nothing.
std::pair<size_t, size_t> Sf2File::presetZones (size_t i) const
{
    if (i >= presets.size() || presetBags.empty())
        return { 0, 0 };
    const size_t last = presetBags.size() - 1;   // the terminal bag closes the last zone
    const auto first = (size_t) presets[i].bag;
    const auto end = i + 1 < presets.size() ? (size_t) presets[i + 1].bag : last;
    if (first >= end || end > last)
        return { 0, 0 };
    return { first, end };
}

// Works as presetZones() does, on the instrument tables.
std::pair<size_t, size_t> Sf2File::instrumentZones (size_t i) const
{
    if (i >= instruments.size() || instrumentBags.empty())
        return { 0, 0 };
    const size_t last = instrumentBags.size() - 1;
    const auto first = (size_t) instruments[i].bag;
    const auto end = i + 1 < instruments.size() ? (size_t) instruments[i + 1].bag : last;
    if (first >= end || end > last)
        return { 0, 0 };
    return { first, end };
}

std::vector<Sf2File::Generator> Sf2File::zone (const std::vector<Bag>& bags, const std::vector<Generator>& generators, size_t bag) const
{
    // A bag's generators end where the next bag's begin, so the terminal bag has no zone of its
    // own and yields nothing.
    if (bag + 1 >= bags.size())
        return {};
    const auto first = (size_t) bags[bag].generator, end = (size_t) bags[bag + 1].generator;
    if (first >= end || end > generators.size())
        return {};
    return { generators.begin() + (std::ptrdiff_t) first, generators.begin() + (std::ptrdiff_t) end };
}

bool Sf2File::isSoundFont (const juce::File& file)
{
    juce::String error;
    auto in = BoundedRead::RegularFileStream::open (file, maxFileBytes, error);
    juce::uint8 header[12];
    return in != nullptr && in->read (header, 12) == 12
        && sameId ((const char*) header, "RIFF") && sameId ((const char*) header + 8, "sfbk");
}

// Starts from an empty object, so nothing of an earlier read remains. After a false return the
// tables may be partly filled and are not fit for use.
bool Sf2File::read (const juce::File& file, juce::String& error, bool sampleHeadersOnly)
{
    *this = {};
    auto opened = BoundedRead::RegularFileStream::open (file, maxFileBytes, error);
    if (opened == nullptr)
        return false;
    auto& in = *opened;
    const auto length = in.getTotalLength();
    juce::uint8 header[12];
    if (length < 12 || in.read (header, 12) != 12 || ! sameId ((const char*) header, "RIFF") || ! sameId ((const char*) header + 8, "sfbk"))
    {
        error = "not a SoundFont 2 file";
        return false;
    }
    // The size field leaves out the 8 bytes of id and size: a field of 100 puts the end at 108. A
    // file cut short is read as far as it goes.
    const auto riffEnd = juce::jmin (length, (juce::int64) u32 (header + 4) + 8);

    // Keyed by chunk id; if an id occurs twice, the later chunk that could be read replaces the
    // earlier.
    std::map<juce::String, juce::MemoryBlock> tables;
    for (auto& list : chunksIn (in, 12, riffEnd))
    {
        if (! sameId (list.id, "LIST") || list.size < 4)
            continue;
        char type[4];
        if (! in.setPosition (list.position) || in.read (type, 4) != 4)
            continue;
        // The list's first four data bytes are its type, so its chunks begin after them.
        for (auto& c : chunksIn (in, list.position + 4, list.position + list.size))
        {
            if (sameId (type, "sdta"))
            {
                // Only positions and lengths are noted here: smpl holds two bytes a frame, sm24
                // one.
                if (sameId (c.id, "smpl"))      { smplPosition = c.position; smplFrames = c.size / 2; }
                else if (sameId (c.id, "sm24")) { sm24Position = c.position; sm24Frames = c.size; }
            }
            else if (sameId (type, "pdta") && c.size <= 46 * (juce::int64) maxRecords
                     && (! sampleHeadersOnly || sameId (c.id, "shdr")))
            {
                // The test above allows 46 * 1,048,576 = 48,234,496 bytes, the largest record size
                // times maxRecords. A larger chunk is passed over as if it were absent.
                juce::MemoryBlock data;
                if (readBlock (in, c, data))
                    tables[juce::String (c.id, 4)] = std::move (data);
            }
        }
    }

    // Calls each for every whole record of a table. A missing table gives no calls, and a partial
    // record at the end is dropped: 80 bytes of 38-byte records make two.
    auto records = [&tables] (const char* id, size_t recordSize, auto&& each)
    {
        const auto found = tables.find (id);
        if (found == tables.end())
            return 0;
        const auto count = juce::jmin (found->second.getSize() / recordSize, (size_t) maxRecords);
        auto* bytes = static_cast<const juce::uint8*> (found->second.getData());
        for (size_t i = 0; i < count; ++i)
            each (bytes + i * recordSize);
        return (int) count;
    };

    // Fields are picked by their byte offset in the packed file record, so the layout of the
    // structs in memory plays no part.
    records ("phdr", 38, [this] (const juce::uint8* r) { presets.push_back ({ name20 (r), u16 (r + 20), u16 (r + 22), u16 (r + 24) }); });
    records ("pbag", 4, [this] (const juce::uint8* r) { presetBags.push_back ({ u16 (r) }); });
    records ("pgen", 4, [this] (const juce::uint8* r) { presetGenerators.push_back ({ u16 (r), u16 (r + 2) }); });
    records ("inst", 22, [this] (const juce::uint8* r) { instruments.push_back ({ name20 (r), u16 (r + 20) }); });
    records ("ibag", 4, [this] (const juce::uint8* r) { instrumentBags.push_back ({ u16 (r) }); });
    records ("igen", 4, [this] (const juce::uint8* r) { instrumentGenerators.push_back ({ u16 (r), u16 (r + 2) }); });
    records ("shdr", 46, [this] (const juce::uint8* r)
    {
        Sample s;
        s.name = name20 (r);
        s.start = u32 (r + 20);
        s.end = u32 (r + 24);
        s.sampleRate = u32 (r + 36);
        s.originalPitch = r[40];
        // Stored as a signed byte: 0xFB is 5 cents down, not 251 up.
        s.pitchCorrection = (int) (juce::int8) r[41];
        s.link = u16 (r + 42);
        s.type = u16 (r + 44);
        samples.push_back (s);
    });

    if (sampleHeadersOnly)
    {
        // Two records are the least that will do, one sample and the terminal record dropped
        // below.
        if (samples.size() < 2 || smplFrames <= 0)
        {
            error = "the SoundFont has no samples";
            return false;
        }
        samples.pop_back();
        if (sm24Frames < smplFrames)
            sm24Position = sm24Frames = 0;
        return true;
    }

    // Each table ends with a terminal record; presets, instruments and samples drop theirs.
    if (presets.size() < 2 || instruments.size() < 2 || samples.size() < 2 || presetBags.empty() || instrumentBags.empty())
    {
        error = "the SoundFont's preset tables are missing or empty";
        return false;
    }
    // The bag tables keep their terminal record, because zone() reads the bag after the one asked
    // for and presetZones() ends the last preset there.
    presets.pop_back();
    instruments.pop_back();
    samples.pop_back();
    if (smplFrames <= 0)
    {
        error = "the SoundFont has no sample data";
        return false;
    }
    if (sm24Frames < smplFrames)
        sm24Position = sm24Frames = 0;   // a short sm24 chunk is ignored, as the format asks
    return true;
}

// Finds the record by its place in the sample chunk, not by an index. Both outputs may already
// have been changed when it returns false.
bool Sf2File::readSample (const juce::File& sf2, juce::int64 offset, juce::int64 length,
                          juce::AudioBuffer<float>& out, double& sampleRate)
{
    Sf2File f;
    juce::String error;
    if (offset < 0 || ! f.read (sf2, error, true))
        return false;

    const Sample* found = nullptr;
    int index = -1;
    for (size_t i = 0; i < f.samples.size(); ++i)
    {
        const auto& s = f.samples[i];
        // The first match in file order wins. The test that end lies after start comes before the
        // subtraction, which is unsigned and would wrap.
        if ((juce::int64) s.start == offset && s.end > s.start && (length < 0 || (juce::int64) (s.end - s.start) == length))
        {
            found = &s;
            index = (int) i;
            break;
        }
    }
    if (found == nullptr || (found->type & 0x8000) != 0)
        return false;

    const auto frames = (juce::int64) (found->end - found->start);
    // The frame limit also keeps the byte counts below within an int: 67,108,864 frames are
    // 134,217,728 bytes.
    if (frames > maxSampleFrames || (juce::int64) found->end > f.smplFrames)
        return false;
    // A rate outside 1,000 to 384,000 Hz is replaced by 44,100 instead of failing the sample.
    sampleRate = found->sampleRate >= 1000 && found->sampleRate <= 384000 ? (double) found->sampleRate : 44100.0;

    // A stereo pair: left first, whichever half the record is.
    // The partner is the linked record, or (for files that leave links at 0) a neighbour.
    std::vector<const Sample*> channels { found };
    // Bits 2 and 4 mark right and left, so a pair needs one of each. The lengths must be equal
    // because one frame count serves both channels.
    auto pairs = [&] (int candidate)
    {
        if (candidate < 0 || (size_t) candidate >= f.samples.size() || candidate == index)
            return false;
        const auto& partner = f.samples[(size_t) candidate];
        return (found->type & 6) != 0 && (partner.type & 6) != 0 && (partner.type & 6) != (found->type & 6)
            && partner.end > partner.start && partner.end - partner.start == found->end - found->start
            && (juce::int64) partner.end <= f.smplFrames && (partner.type & 0x8000) == 0;
    };
    // The link is tried first, then the next record for a left half or the previous one for a
    // right half. A link of 0 is tested like any other index, and the neighbour gets its turn if
    // record 0 does not fit.
    for (int candidate : { found->link, (found->type & 4) != 0 ? index + 1 : index - 1 })
    {
        if (! pairs (candidate))
            continue;
        const auto* partner = &f.samples[(size_t) candidate];
        channels = (found->type & 4) != 0 ? std::vector<const Sample*> { found, partner }
                                          : std::vector<const Sample*> { partner, found };
        break;
    }

    auto opened = BoundedRead::RegularFileStream::open (sf2, maxFileBytes, error);
    if (opened == nullptr)
        return false;
    auto& in = *opened;
    out.setSize ((int) channels.size(), (int) frames);
    juce::HeapBlock<juce::uint8> words ((size_t) frames * 2), low;
    // read() has zeroed a short sm24 chunk, so a count above 0 means a low byte for each 16-bit
    // frame.
    const bool has24 = f.sm24Frames > 0;
    if (has24)
        low.allocate ((size_t) frames, true);

    for (int c = 0; c < (int) channels.size(); ++c)
    {
        const auto start = (juce::int64) channels[(size_t) c]->start;
        // The same frame number is scaled by 2 for the 16-bit words and by 1 for the low bytes.
        if (! in.setPosition (f.smplPosition + 2 * start) || in.read (words.get(), (int) (frames * 2)) != (int) (frames * 2))
            return false;
        if (has24 && (! in.setPosition (f.sm24Position + start) || in.read (low.get(), (int) frames) != (int) frames))
            return false;
        auto* dest = out.getWritePointer (c);
        for (juce::int64 i = 0; i < frames; ++i)
        {
            // The low byte extends the word downwards: word -1 with low byte 128 gives -256 | 128
            // = -128, out of 8,388,608. Multiplying instead of shifting keeps negative words well
            // defined. A word of 16,384 comes out near 0.5 at either depth.
            const auto word = (juce::int16) u16 (words.get() + 2 * i);
            dest[i] = has24 ? (float) (((juce::int32) word * 256) | low[i]) / 8388608.0f
                            : (float) word / 32768.0f;
        }
    }
    return true;
}
