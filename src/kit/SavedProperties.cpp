#include "kit/SavedProperties.h"
#include "kit/BoundedRead.h"
#include "kit/PadBankXml.h"
#include "kit/SafeFileWriter.h"

namespace
{
    // PropertiesFile's names, so that existing settings files carry over.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";
}

SavedProperties::SavedProperties (const juce::File& f, int saveDelayMs)
    : file (f), saveDelay (saveDelayMs)
{
    load();
}

SavedProperties::~SavedProperties()
{
    stopTimer();
    saveIfNeeded();
}

void SavedProperties::load()
{
    if (! file.exists())
    {
        // Nothing there (or a link to nothing, which a save writes through): a first run.
        loadState = Loaded::nothing;
        return;
    }

    juce::MemoryBlock bytes;
    juce::String text;
    juce::StringPairArray values;
    // Through the bounded reader: a FIFO or device named as the settings file must not block
    // or feed the program for ever.
    if (! BoundedRead::regularFile (file, maxFileBytes, bytes, problem))
    {
        problem = BoundedRead::reasonOnly (problem, file);
        loadState = Loaded::unreadable;
        return;
    }
    if (! PadBankXml::textFromBytes (bytes.getData(), bytes.getSize(), text) || ! parse (text, values))
    {
        problem = "not a settings document";
        loadState = Loaded::unreadable;
        return;
    }

    const juce::ScopedLock sl (getLock());
    getAllProperties() = values;   // not a change: nothing to save
    loadState = Loaded::values;
}

bool SavedProperties::parse (const juce::String& xmlText, juce::StringPairArray& values)
{
    const auto doc = PadBankXml::parseBounded (xmlText);
    if (doc == nullptr || ! doc->hasTagName (fileTag))
        return false;

    values.clear();
    for (auto* e : doc->getChildWithTagNameIterator (valueTag))
    {
        const auto name = e->getStringAttribute (nameAttribute);
        if (name.isEmpty())
            continue;
        if (auto* child = e->getFirstChildElement())
            values.set (name, child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        else
            values.set (name, e->getStringAttribute (valueAttribute));
    }
    return true;
}

juce::String SavedProperties::format (const juce::StringPairArray& values)
{
    juce::XmlElement doc (fileTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = doc.createNewChildElement (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);

        // A value that is XML itself (the audio setup) is kept as elements, as PropertiesFile does.
        const auto& value = values.getAllValues()[i];
        std::unique_ptr<juce::XmlElement> child;
        if (value.trimStart().startsWithChar ('<'))
            child = PadBankXml::parseBounded (value);
        if (child != nullptr)
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, value);
    }
    return doc.toString();
}

bool SavedProperties::save()
{
    juce::String text;
    {
        const juce::ScopedLock sl (getLock());
        if (! saving)
            return false;
        text = format (getAllProperties());
        dirty = false;
    }

    juce::String error;
    if (SafeFile::writeText (file, text, error))
    {
        lastSaveError = {};
        return true;
    }

    {
        const juce::ScopedLock sl (getLock());
        dirty = true;   // still unsaved: a later change or the shutdown tries again
    }
    lastSaveError = error;
    if (onSaveFailed)
        onSaveFailed (error);
    return false;
}

bool SavedProperties::saveIfNeeded()
{
    return ! needsToBeSaved() || save();
}

bool SavedProperties::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return dirty && saving;
}

void SavedProperties::stopSaving()
{
    const juce::ScopedLock sl (getLock());
    saving = false;
}

void SavedProperties::propertyChanged()
{
    {
        const juce::ScopedLock sl (getLock());
        dirty = true;
    }
    if (saveDelay >= 0)
        startTimer (juce::jmax (1, saveDelay));
}

void SavedProperties::timerCallback()
{
    stopTimer();
    saveIfNeeded();
}
