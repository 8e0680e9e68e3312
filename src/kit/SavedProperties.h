#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

/** Settings kept in an XML file between runs (the standalone's audio setup and saved state, the
    window's size and folders), in the same shape as juce::PropertiesFile's XML, so a file either
    of them wrote reads in the other.

    Reading is bounded: only a regular file of at most maxFileBytes is read, and its XML goes
    through the parser's guards. Writing goes through SafeFile, so a full disk or a failed write
    leaves the previous file whole (JUCE's PropertiesFile writes in place and keeps a cut file).

    A change is saved after `saveDelayMs` (one save for a burst of changes), and whatever is
    unsaved is saved when the object goes. Construction, saving and destruction: message thread.
    getValue/setValue: any thread (the set's own lock). */
class SavedProperties : public juce::PropertySet,
                        private juce::Timer
{
public:
    static constexpr juce::int64 maxFileBytes = 4 * 1024 * 1024;

    /** What reading the file found. */
    enum class Loaded
    {
        nothing,       // there was no file: every value is its default
        values,        // the file's values were read
        unreadable     // a file is there but could not be read (see loadProblem()); no values
    };

    /** Reads `file` now. saveDelayMs < 0: saved only by save() or on destruction. */
    explicit SavedProperties (const juce::File& file, int saveDelayMs = 1000);
    ~SavedProperties() override;

    const juce::File& getFile() const noexcept { return file; }

    Loaded loaded() const noexcept { return loadState; }

    /** Why the file could not be read ("not XML", "larger than 4 MiB"); empty otherwise. */
    const juce::String& loadProblem() const noexcept { return problem; }

    /** message: writes every value now. False (see saveError()) with the old file kept. */
    bool save();

    /** message: saves when something changed since the last save. */
    bool saveIfNeeded();

    bool needsToBeSaved() const;

    /** message: stop writing the file at all (it is the user's and could not be moved aside). */
    void stopSaving();

    /** The last failed save's message ("cannot write ...: no space left on device"). */
    const juce::String& saveError() const noexcept { return lastSaveError; }

    /** message: called with the message each time a save fails. */
    std::function<void (const juce::String&)> onSaveFailed;

    /** any: the values of an XML document in PropertiesFile's shape; false when it is not one. */
    static bool parse (const juce::String& xmlText, juce::StringPairArray& values);

    /** any: the values as PropertiesFile's XML document. */
    static juce::String format (const juce::StringPairArray& values);

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;
    void load();

    const juce::File file;
    const int saveDelay;
    Loaded loadState = Loaded::nothing;
    juce::String problem, lastSaveError;
    bool dirty = false;
    bool saving = true;

    JUCE_DECLARE_NON_COPYABLE (SavedProperties)
};
