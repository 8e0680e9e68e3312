/*
 * Turns an argument list into render and batch options and passes them to the kit collector, the
 * batch renderer or the single-file renderer. run() answers help and version requests, then calls
 * parse(), which walks the arguments once, storing each value as it is checked, and tests pairs
 * such as --kit with --folder after the loop, when their order no longer matters. A failed parse
 * shows only as a non-empty error string, so the options count only when it is empty. Collecting
 * comes before rendering, and a collect that does not fully succeed ends the run. The option words
 * that RenderChoices lists feed both the parsing and the usage text.
 */
#include "render/RenderCommandLine.h"
#include "render/RenderChoices.h"
#include "render/UsableCores.h"
#include "render/KitSource.h"
#include "kit/KitCollector.h"
#include "kit/formats/KitImporter.h"

#include <cmath>
#include <iostream>

namespace
{
    // The rate, block, tail and humanize limits are written out again as numbers in parse()'s
    // messages and in usage(), so a change here has to be made there too.
    constexpr double maxSampleRate = 384000.0;
    constexpr int maxBlockSize = 65536;
    constexpr double maxTailSeconds = 600.0;
    constexpr double maxHumanizeMs = 1000.0;
    constexpr double maxLengthLimit = 1.0e9;   // seconds: far beyond any file a WAV can hold

    /** A plain decimal: digits with at most one point and at least one digit ("2", "0.5",
        ".5", "3."), nothing else, so that "." or "1.2.3" is refused rather than read as a
        number it only starts with. */
    bool parsePositive (const juce::String& text, double low, double high, double& value)
    {
        const auto trimmed = text.trim();
        // The character list also shuts out signs and exponents, so "-1" and "1e3" are refused.
        // Text without a point passes the comparison of the first and last point, because both
        // searches then give -1.
        if (trimmed.isEmpty() || trimmed.length() > 32 || ! trimmed.containsOnly ("0123456789.")
            || trimmed.indexOfChar ('.') != trimmed.lastIndexOfChar ('.') || ! trimmed.containsAnyOf ("0123456789"))
            return false;
        // The number is stored before its range is tested, so after a refusal the caller's
        // variable may hold the refused number. Both ends of the range are accepted.
        value = trimmed.getDoubleValue();
        return std::isfinite (value) && value >= low && value <= high;
    }

    // Looks at the untrimmed text first, so a point or a space is refused here although
    // parsePositive() would take it ("512." fails). Empty text is left for parsePositive() to
    // refuse. `value` is written only on success, which lets parse() pass an option's own field
    // and keep its default on failure.
    bool parseWhole (const juce::String& text, int low, int high, int& value)
    {
        double number = 0.0;
        if (! text.containsOnly ("0123456789") || ! parsePositive (text, low, high, number))
            return false;
        value = (int) number;
        return true;
    }

    // Reads the digits as integers instead of going through parsePositive(), because a double
    // holds whole numbers exactly only up to 2^53 and a larger seed would change silently. Twenty
    // digits is the length of the largest 64-bit value; leading zeros count towards it. `seed` is
    // written only when the whole text is good.
    bool parseSeed (const juce::String& text, std::uint64_t& seed)
    {
        if (text.isEmpty() || text.length() > 20 || ! text.containsOnly ("0123456789"))
            return false;
        std::uint64_t v = 0;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto digit = (std::uint64_t) (*p - '0');
            // Tests for overflow before multiplying, since unsigned arithmetic would wrap
            // unnoticed. With v at 1844674407370955161, a digit of 5 is let through and gives
            // 18446744073709551615, the largest value; a digit of 6 lowers the bound to
            // 1844674407370955160 and is refused.
            if (v > (~(std::uint64_t) 0 - digit) / 10)
                return false;
            v = v * 10 + digit;
        }
        seed = v;
        return true;
    }

    // Options that take no value. parse() treats a flag it does not test by name as one of the
    // --mix pair, so a flag added here without a branch of its own there would switch the mix off.
    const juce::StringArray flags { "--skip-existing", "--mix", "--no-mix", "--force", "--allow-missing" };
    // Options refused when a single file is rendered. The order matters a little: the first one in
    // this list that was given is the one named in the message.
    const juce::StringArray batchOnly { "--out-dir", "--jobs", "--skip-existing", "--shard", "--list-shard" };
    constexpr int maxThreads = 1024;

    // Returns null for an option that RenderChoices does not list, which lets parse() go on to its
    // remaining branches. The result points at RenderChoices' own object, and parse() depends on
    // that address.
    const RenderChoices::Vocabulary* choicesFor (const juce::String& option)
    {
        for (const auto* v : RenderChoices::all())
            if (option == v->option)
                return v;
        return nullptr;
    }

    /** The usage lines of the options that take a word from a list, in the usage's columns:
        the option and its words, then what each word does, wrapped, and the default. */
    juce::String choiceLines()
    {
        // The meanings start at column 29, in line with the hand-written usage text, and a line is
        // broken before it would pass 110 characters.
        constexpr int column = 29, width = 110;
        juce::String text;
        for (const auto* v : RenderChoices::all())
        {
            auto line = "  " + juce::String (v->option) + " " + RenderChoices::names (*v);
            // A head of up to 28 characters is padded to 29, so at least one space follows it. A
            // longer head keeps its full length and gets two spaces, and its meaning starts
            // further right on that line only.
            line = line.length() < column ? line.paddedRight (' ', column) : line + "  ";
            auto words = juce::StringArray::fromTokens (RenderChoices::meanings (*v) + " (" + RenderChoices::defaultName (*v) + ")", " ", {});
            bool lineHasWords = false;
            for (const auto& word : words)
            {
                // The 1 is the space before the word: on a line of 104 characters a word of 5
                // still fits (110) and one of 6 wraps (111). The first word on a line is exempt,
                // so a word too long for the column is written anyway and does not leave an empty
                // line before it.
                if (lineHasWords && line.length() + 1 + word.length() > width)
                {
                    text << line << "\n";
                    line = juce::String().paddedRight (' ', column);
                    lineHasWords = false;
                }
                line << (lineHasWords ? " " : "") << word;
                lineHasWords = true;
            }
            text << line << "\n";
        }
        return text;
    }
}

// Only the option words from choiceLines() and the kit formats are generated. The other ranges and
// defaults are plain text, to be kept in step with the checks in parse() and the initial values in
// OfflineRender::Options.
juce::String RenderCommandLine::usage()
{
    return juce::String()
        + "usage: kestrelbox-render [--kit FILE | --folder DIR] --midi FILE.mid --out FILE.wav [options]\n"
        "       kestrelbox-render [--kit FILE | --folder DIR] --batch LIST --out-dir DIR [batch options] [options]\n"
        "       kestrelbox-render [--kit FILE | --folder DIR] --collect DIR\n"
        "\n"
        "Renders MIDI files through a kit (the demo kit when neither --kit nor --folder is given) into WAV files.\n"
        "A kit is " + KitImporters::describeFormats() + ".\n"
        "\n"
        "kit options:\n"
        "  --preset N                 the drum kit of a SoundFont holding several, by its program number\n"
        "                             (the load report lists them; the first when left out)\n"
        "  --midimap FILE             the MIDI map a DrumGizmo kit is played by (the one beside the kit named like\n"
        "                             it, else the first by name, when left out)\n"
        "  --collect DIR              write the kit into DIR as a .drumkit with a copy of every sample it uses\n"
        "                             (SoundFont zones as WAV files), paths relative, so DIR can be moved or sent;\n"
        "                             without --midi or --batch nothing is rendered\n"
        "\n"
        "options:\n"
        "  --rate HZ                  sample rate, a whole number of Hz from 8000 to 384000 (44100)\n"
        "  --block N                  block size in frames, 1 to 65536 (512)\n"
        "  --tail SECONDS             exactly this long after the last event, 0 to 600 (left out: each file ends\n"
        "                             once every channel it and its stems hold has stayed below -90 dBFS for 4096\n"
        "                             frames after the last event, at most 30 s after it; earlier versions ended\n"
        "                             every file 2 s after it)\n"
        + choiceLines() +
        "  --mix, --no-mix            write the mix file NAME.wav or, with --stems, leave it out (--mix)\n"
        "  --threads N                threads rendering the pads of a single render, 1 to 1024, the output the\n"
        "                             same bytes for any N (one per core; a batch uses one per job instead)\n"
        "  --humanize-time MS         move each note-on (and its note-off) by a random offset within +-MS\n"
        "                             milliseconds, never before the start, 0 to 1000 (0)\n"
        "  --humanize-velocity N      add a random step within +-N to each velocity, kept in 1..127, 0 to 127 (0)\n"
        "  --seed S                   the seed of humanizing and of the samples a kit chosen by power plays, 0 to\n"
        "                             18446744073709551615; each file's numbers also depend on its path (relative\n"
        "                             to the list, or its name), so renders repeat (0)\n"
        "  --max-length SECONDS       refuse a render longer than this, tail included, a tail that follows the\n"
        "                             sound counted as its longest, 30 s (no limit; a render over 10 minutes\n"
        "                             prints its length and output size before it starts)\n"
        "  --allow-missing            render a kit that has missing or refused samples, their pads silent\n"
        "                             (without it such a kit fails the run before anything is written)\n"
        "  --force                    replace read-only output files (never a device, FIFO, folder, or one of the\n"
        "                             files being read: the MIDI files, the kit and its samples, the list)\n"
        "\n"
        "batch options:\n"
        "  --batch LIST               a text file of MIDI paths, one a line (blank lines and lines starting with #\n"
        "                             ignored; relative paths from the list's folder), - to read the list from\n"
        "                             standard input (paths from the working folder), or a folder searched for\n"
        "                             .mid and .midi files; files go in natural order (g2 before g10)\n"
        "  --out-dir DIR              outputs mirror the inputs' paths under DIR, their extension changed to .wav\n"
        "  --jobs N                   worker threads, 1 to 1024 (one per core)\n"
        "  --skip-existing            leave out files whose outputs all exist\n"
        "  --shard K/N                render only the K-th of N equal contiguous parts of the list\n"
        "  --list-shard K/N           print the files of that part, one a line, and render nothing\n"
        "\n"
        "  --help, -h                 print this help and exit\n"
        "  --version                  print the version and exit\n"
        "\n"
        "Each option may be given once. Outputs are written beside their targets and renamed into place;\n"
        "a symlink is written through to its file.\n"
        "\n"
        "exit status: 0 when everything was rendered; 1 when a file, the list or the kit failed (a missing or\n"
        "refused sample, an output that may not be replaced, two outputs of a batch on one file, a render over\n"
        "--max-length); 2 for bad usage";
}

// Returns at the first mistake, so `error` describes one problem and the result holds whatever was
// stored before it. `error` is never cleared here: the caller has to pass it in empty, or a good
// command line would look like a failed one.
RenderCommandLine::Parsed RenderCommandLine::parse (const juce::StringArray& args, juce::String& error)
{
    Parsed p;
    auto& o = p.render;
    auto& b = p.batch;
    // Relative paths are resolved against the working folder at once, while an absolute path is
    // kept as it is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The names accepted so far. Besides catching repeats, it lets the checks after the loop tell
    // an option that was given from one left at its default, which the value alone cannot show for
    // --threads 1.
    juce::StringArray given;
    bool shardGiven = false, listShardGiven = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& name = args[i];
        // Only option names reach this test, because the value of an option is stepped over
        // further down. A value may therefore begin with dashes itself.
        if (! name.startsWith ("--"))
        {
            error = "unexpected argument " + name;
            return p;
        }
        // A repeated option is a mistake in a script more often than a choice (two --out, or
        // a --rate added to a line that had one): which one was meant cannot be known.
        if (given.contains (name))
        {
            error = name + " is given more than once";
            return p;
        }
        // Both flags write the same field, so without this test the later one would quietly win.
        // It looks both ways because either may come first.
        if ((name == "--mix" && given.contains ("--no-mix")) || (name == "--no-mix" && given.contains ("--mix")))
        {
            error = "give either --mix or --no-mix, not both";
            return p;
        }
        given.add (name);

        if (flags.contains (name))
        {
            if (name == "--skip-existing") b.skipExisting = true;
            else if (name == "--force") o.force = true;
            else if (name == "--allow-missing") o.allowMissing = true;
            else o.mix = name == "--mix";
            continue;
        }

        if (i + 1 >= args.size())
        {
            error = "option " + name + " needs a value";
            return p;
        }
        // Moving `i` on makes the loop skip the value. `name` still refers to the option's own
        // element, so the branches and messages below go on naming the option.
        const auto value = args[++i];
        double number = 0.0;

        if (name == "--kit") o.kit = cwd.getChildFile (value);
        else if (name == "--folder") o.folder = cwd.getChildFile (value);
        else if (name == "--midi") o.midi = cwd.getChildFile (value);
        else if (name == "--out") o.out = cwd.getChildFile (value);
        else if (name == "--rate")
        {
            // A WAV header holds a whole number of Hz: a fraction would be rendered at one
            // rate and played at another.
            int rate = 0;
            if (! parseWhole (value, 8000, (int) maxSampleRate, rate)) { error = "--rate must be a whole number of Hz from 8000 to 384000"; return p; }
            o.sampleRate = rate;
        }
        else if (name == "--block")
        {
            if (! parseWhole (value, 1, maxBlockSize, o.blockSize)) { error = "--block must be a whole number from 1 to 65536"; return p; }
        }
        else if (name == "--tail")
        {
            if (! parsePositive (value, 0.0, maxTailSeconds, number)) { error = "--tail must be a number of seconds from 0 to 600"; return p; }
            // Storing a number, even 0, is different from leaving the option out: --tail 0 ends at
            // the last event, while an empty optional lets the tail follow the sound.
            o.tailSeconds = number;
        }
        else if (name == "--max-length")
        {
            // parsePositive() accepts its lower end, so zero needs a test of its own. In
            // maxLengthSeconds zero means no limit, and letting it through would turn the check
            // off.
            if (! parsePositive (value, 0.0, maxLengthLimit, number) || number <= 0.0) { error = "--max-length must be a number of seconds above 0"; return p; }
            o.maxLengthSeconds = number;
        }
        else if (const auto* vocabulary = choicesFor (name))
        {
            int choice = 0;
            if (! RenderChoices::find (*vocabulary, value, choice)) { error = RenderChoices::errorFor (*vocabulary); return p; }
            // The vocabulary is recognised by its address, so RenderChoices::all() has to list the
            // very objects these functions return. The choice is cast straight to the enum, so its
            // numbers must match the enumerators.
            if (vocabulary == &RenderChoices::buses()) o.allBuses = choice != 0;
            else if (vocabulary == &RenderChoices::format()) o.format = (WavFileWriter::Format) choice;
            else if (vocabulary == &RenderChoices::stems()) o.stems = (OfflineRender::Stems) choice;
            else
            {
                // Any vocabulary not matched above ends here, so a new one needs its own branch or
                // it would change the hit list settings. A negative choice means no hit list and
                // leaves the format at its default.
                o.annotate = choice >= 0;
                if (o.annotate)
                    o.annotations = (HitAnnotations::Format) choice;
            }
        }
        else if (name == "--humanize-time")
        {
            if (! parsePositive (value, 0.0, maxHumanizeMs, number)) { error = "--humanize-time must be a number of milliseconds from 0 to 1000"; return p; }
            o.humanize.timeMs = number;
        }
        else if (name == "--humanize-velocity")
        {
            if (! parseWhole (value, 0, 127, o.humanize.velocity)) { error = "--humanize-velocity must be a whole number from 0 to 127"; return p; }
        }
        else if (name == "--seed")
        {
            if (! parseSeed (value, o.humanize.seed)) { error = "--seed must be a whole number from 0 to 18446744073709551615"; return p; }
        }
        else if (name == "--preset")
        {
            if (! parseWhole (value, 0, 127, o.preset)) { error = "--preset must be a program number from 0 to 127"; return p; }
        }
        else if (name == "--midimap")
        {
            if (value.isEmpty()) { error = "--midimap needs a MIDI map file"; return p; }
            o.midimap = cwd.getChildFile (value);
        }
        else if (name == "--collect")
        {
            // An empty value would resolve to the working folder itself, and the kit would be
            // written there.
            if (value.isEmpty()) { error = "--collect needs a folder"; return p; }
            o.collect = cwd.getChildFile (value);
            // Only an existing file is refused; a folder that does not exist yet passes.
            if (o.collect.existsAsFile()) { error = "--collect names a file (" + o.collect.getFullPathName() + "); give a folder"; return p; }
        }
        else if (name == "--batch")
        {
            if (value.isEmpty()) { error = "--batch needs a list file, - or a folder"; return p; }
            // Kept as typed and not resolved like the other paths, since it may be - for standard
            // input.
            b.list = value;
            p.isBatch = true;
        }
        else if (name == "--threads")
        {
            if (! parseWhole (value, 1, maxThreads, o.threads)) { error = "--threads must be a whole number from 1 to 1024"; return p; }
        }
        else if (name == "--out-dir") b.outDir = cwd.getChildFile (value);
        else if (name == "--jobs")
        {
            if (! parseWhole (value, 1, BatchRender::maxJobs, b.jobs)) { error = "--jobs must be a whole number from 1 to 1024"; return p; }
        }
        else if (name == "--shard" || name == "--list-shard")
        {
            // Both options fill the same shard, and listShardOnly remembers only the later of
            // them. The two booleans keep track of which were given so that the pair can be
            // refused after the loop.
            if (! BatchList::parseShard (value, b.shard)) { error = name + " must be K/N with 1 <= K <= N <= 1000000"; return p; }
            (name == "--shard" ? shardGiven : listShardGiven) = true;
            b.listShardOnly = name == "--list-shard";
        }
        else
        {
            error = "unknown option " + name;
            return p;
        }
    }

    // A default-constructed File stands for an option left out. Both may be empty, which is how
    // the demo kit is asked for.
    if (o.kit != juce::File() && o.folder != juce::File())
        { error = "give either --kit or --folder, not both"; return p; }

    // Settles which of three runs this is: a batch, a collect alone or a single render. --batch is
    // tested first, so --collect together with --batch collects and then renders the list.
    if (p.isBatch)
    {
        if (given.contains ("--midi") || given.contains ("--out"))
            { error = "--batch renders a list into --out-dir; leave out --midi and --out"; return p; }
        if (shardGiven && listShardGiven)
            { error = "give either --shard or --list-shard, not both"; return p; }
        // Listing a shard writes no files, so it needs no output folder.
        if (! b.listShardOnly && ! given.contains ("--out-dir"))
            { error = "--out-dir is required with --batch"; return p; }
        if (given.contains ("--threads"))
            { error = "--threads is for a single render; a batch renders each file on one thread, --jobs at once"; return p; }
    }
    else if (o.collect != juce::File() && ! given.contains ("--midi") && ! given.contains ("--out"))
    {
        // Reached only when both --midi and --out are absent. With just one of them the run counts
        // as a single render, and the branch below asks for the other.
        p.collectOnly = true;
    }
    else
    {
        // Comes before the --midi test so that a forgotten --batch is reported as such: --jobs 4
        // alone gives "--jobs needs --batch", not a request for --midi.
        for (const auto& option : batchOnly)
            if (given.contains (option))
                { error = option + " needs --batch"; return p; }
        if (o.midi == juce::File())
            { error = "--midi is required"; return p; }
        if (o.out == juce::File())
            { error = "--out is required"; return p; }
        if (o.out.isDirectory())
            { error = "--out names a folder (" + o.out.getFullPathName() + "); give a file name"; return p; }
        // Only a single render gets one thread per core by default, capped at the limit for a
        // typed value. A batch keeps the 1 from Options, since its jobs already run side by side.
        if (! given.contains ("--threads"))
            o.threads = juce::jmin (maxThreads, usableCores());
    }

    // These last two checks apply to every kind of run. Microphone stems may be combined with
    // --buses all; bus and pad stems may not.
    if ((o.stems == OfflineRender::Stems::buses || o.stems == OfflineRender::Stems::pads) && o.allBuses)
        { error = "--stems writes the buses to files of their own; leave out --buses all"; return p; }
    // A hit list alone does not count as something to write: --no-mix is refused without stems
    // even when annotations are asked for.
    if (! o.mix && o.stems == OfflineRender::Stems::none)
        { error = "--no-mix leaves nothing to write without --stems"; return p; }

    return p;
}

// Two lists of missing files are treated differently. Those in bank.report were absent when the
// kit was read and are only printed; those in the collector's report, like its refused files, also
// turn the status to 1. `options.collect` must be set, which run() checks before calling.
int RenderCommandLine::collect (const OfflineRender::Options& options)
{
    BankDescription bank;
    juce::String error;
    if (! SharedKitSource::describe (options.kit, options.folder, options.preset, bank, error, options.midimap))
    {
        std::cerr << "kestrelbox-render: " << error << std::endl;
        return 1;
    }
    // Files the kit names but that were never there: the copy is as complete as the kit, but
    // whoever sends it on should know.
    for (const auto& m : bank.report.missing)
        std::cerr << "kestrelbox-render: the kit names a missing file, not collected: " << m << std::endl;
    juce::File kitFile;
    const auto report = KitCollector::collect (bank, options.collect, kitFile);
    for (const auto& m : report.missing)
        std::cerr << "kestrelbox-render: missing " << m << std::endl;
    for (const auto& r : report.refused)
        std::cerr << "kestrelbox-render: refused " << r << std::endl;
    // Tested after the two lists are printed, so the files involved are named even when the
    // collect as a whole fails.
    if (report.failed)
    {
        std::cerr << "kestrelbox-render: cannot collect the kit: " << report.failure << std::endl;
        return 1;
    }
    std::cerr << "kestrelbox-render: collected " << report.padsLoaded << " pads, " << report.filesLoaded
              << " samples into " << kitFile.getFullPathName() << std::endl;
    // A folder that lacks some of the kit's samples is not the kit: say so in the status.
    return report.missing.isEmpty() && report.refused.isEmpty() ? 0 : 1;
}

int RenderCommandLine::run (const juce::StringArray& args)
{
    // Searched for in the whole list before parsing, so help is printed even when other arguments
    // are wrong. parse() knows neither spelling and would refuse both; the same goes for --version
    // below.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage() << std::endl;
        return 0;
    }

    if (args.contains ("--version"))
    {
        std::cout << "kestrelbox-render " << KESTRELBOX_VERSION << std::endl;
        return 0;
    }

    juce::String error;
    const auto parsed = parse (args, error);
    if (error.isNotEmpty())
    {
        std::cerr << "kestrelbox-render: " << error << " (see --help)" << std::endl;
        return 2;
    }

    // Any non-zero status stops here, including that of a copy lacking some samples, so nothing is
    // rendered after an incomplete collect.
    if (parsed.render.collect != juce::File())
    {
        const int status = collect (parsed.render);
        if (status != 0 || parsed.collectOnly)
            return status;
    }

    if (parsed.isBatch)
        return BatchRender::runCommand (parsed.batch, parsed.render);

    // A copy, because `parsed` is const and the notice has to be added. A batch is handed the
    // options without one.
    auto render = parsed.render;
    render.notice = [] (const juce::String& line) { std::cerr << "kestrelbox-render: " << line << std::endl; };
    bool reported = false;
    // The carriage return makes each percentage overwrite the last on one line. `reported` is
    // captured by reference and notes whether anything was drawn, so the closing line break is
    // printed only when there is a line to end.
    const auto outcome = OfflineRender::render (render, [&reported] (double done)
    {
        std::cerr << "\rkestrelbox-render: " << juce::roundToInt (done * 100.0) << "%" << std::flush;
        reported = true;
    });
    if (reported)
        std::cerr << std::endl;

    // Printed whether or not the render succeeded: a kit allowed to have missing samples can
    // finish with problems and still return 0. Only `outcome.ok` decides the status.
    for (const auto& line : outcome.problems)
        std::cerr << "kestrelbox-render: " << line << std::endl;

    if (! outcome.ok)
    {
        std::cerr << "kestrelbox-render: " << outcome.error << std::endl;
        return 1;
    }
    return 0;
}
