#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>

class KestrelboxEditor;

/** The standalone program's window: JUCE's standalone window, whose close button and options
    menu ask before they throw away a kit's unsaved changes. The close button quits through the
    application (as the system's own request to quit does), which asks first; "Load a saved
    state..." asks as a kit load does; "Reset to default state" always asks, as it throws away
    the whole kit. The questions are the editor's (see KestrelboxEditor::whenChangesAreSafe) and
    never block: their answers come later to callbacks.

    A plug-in has no such window: its host keeps the state with the session it saves.

    Message thread only. */
class KestrelboxStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    /** Asks the application to quit, as the system does. */
    void closeButtonPressed() override;

    /** Runs `quit` now when the kit has no unsaved changes, or once the question about them is
        answered with Save (and the save succeeded) or "Quit without saving"; never on Cancel. */
    void whenSafeToQuit (std::function<void()> quit);

    /** The editor shown in the window (null while there is none). */
    KestrelboxEditor* getEditor() const;

    /** What the standalone's log says when the user has reset the program. */
    static constexpr const char* resetLine = "Kestrelbox: reset to the default state";

private:
    // The options button's menu: JUCE's items, with the two that replace the kit asking first.
    void buttonClicked (juce::Button*) override;
    void menuItemChosen (int item);
};
