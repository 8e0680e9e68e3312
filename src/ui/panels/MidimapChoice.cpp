#include "ui/panels/MidimapChoice.h"
#include "kit/formats/DrumGizmoImporter.h"

MidimapChoice::MidimapChoice (KitSession& s)
    : session (s)
{
    label.setJustificationType (juce::Justification::centredRight);
    box.setTooltip ("The MIDI map the DrumGizmo kit is played by: which notes play which drum");
    box.setTitle ("MIDI map");
    box.onChange = [this] { chosen(); };
    addAndMakeVisible (label);
    addAndMakeVisible (box);
    setVisible (false);
    session.addListener (this);
}

MidimapChoice::~MidimapChoice()
{
    session.removeListener (this);
}

void MidimapChoice::kitLoadFinished (const LoadReport& report)
{
    if (! report.failed)
        refresh (report);
}

void MidimapChoice::refresh (const LoadReport& lastLoad)
{
    kit = session.kitFile();
    offered.clear();
    box.clear (juce::dontSendNotification);
    if (KitImporters::find (kit) == &drumGizmoImporter())
        offered = DrumGizmoImport::midimapsOf (kit);

    // The importer's report names the map it read ("MIDI map Midimap_full.xml (...)"); a map
    // given from elsewhere is offered too, so the choice always shows the one in use.
    juce::String used;
    for (const auto& note : lastLoad.notes)
        if (note.startsWith ("MIDI map "))
            used = note.fromFirstOccurrenceOf ("MIDI map ", false, false).upToFirstOccurrenceOf (" (", false, false);
    int usedIndex = -1;
    for (int i = 0; i < offered.size(); ++i)
        if (offered[i].getFileName() == used)
            usedIndex = i;

    if (offered.size() < 2)
        offered.clear();
    for (int i = 0; i < offered.size(); ++i)
        box.addItem (offered[i].getFileNameWithoutExtension(), i + 1);
    if (usedIndex >= 0 && ! offered.isEmpty())
        box.setSelectedId (usedIndex + 1, juce::dontSendNotification);
    if (isVisible() != ! offered.isEmpty())
    {
        setVisible (! offered.isEmpty());
        // The window makes room for the choice only while it shows.
        if (auto* parent = getParentComponent())
            parent->resized();
    }
}

juce::File MidimapChoice::mapInUse() const
{
    const int index = box.getSelectedId() - 1;
    return juce::isPositiveAndBelow (index, offered.size()) ? offered[index] : juce::File();
}

void MidimapChoice::chosen()
{
    const auto map = mapInUse();
    if (map == juce::File() || ! onChoose)
        return;
    const auto kitFile = kit;
    // Until a load with it has finished, the map in use is the one the kit was loaded with.
    refresh (session.report());
    onChoose (kitFile, map);
}

void MidimapChoice::resized()
{
    auto r = getLocalBounds();
    label.setFont (juce::Font ((float) juce::jmax (10, r.getHeight() / 2), juce::Font::bold));
    label.setBounds (r.removeFromLeft (juce::jmin (r.getWidth() / 3, (int) std::ceil (label.getFont().getStringWidthFloat (label.getText())) + 8)));
    box.setBounds (r);
}
