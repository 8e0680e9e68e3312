#pragma once

#include "session/KitSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The MIDI maps of the loaded DrumGizmo kit as a choice ("MIDI MAP" and a list): shown only
    while the kit loaded is a DrumGizmo kit with more than one map beside it, showing the map
    the load used. Choosing another hands the kit and the map to onChoose (the window asks about
    unsaved changes there, then reloads the kit played by that map). Message thread only. */
class MidimapChoice : public juce::Component,
                      private KitSession::Listener
{
public:
    /** message: follows the session's loads from now on. */
    explicit MidimapChoice (KitSession& session);
    ~MidimapChoice() override;

    /** message: what choosing a map does; the choice shows the map in use again until a load
        with the chosen one finishes. */
    std::function<void (const juce::File& kit, const juce::File& map)> onChoose;

    /** message: re-reads the loaded kit's maps and which one it was loaded with. */
    void refresh (const LoadReport& lastLoad);

    /** message: the maps offered (empty when the choice is hidden), and the one in use. */
    const juce::Array<juce::File>& maps() const noexcept { return offered; }
    juce::File mapInUse() const;

    void resized() override;

    juce::ComboBox box;

private:
    void kitLoadFinished (const LoadReport& report) override;
    void chosen();

    KitSession& session;
    juce::Label label { {}, "MIDI MAP" };
    juce::File kit;
    juce::Array<juce::File> offered;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidimapChoice)
};
