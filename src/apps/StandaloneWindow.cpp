/*
 * Puts a question about unsaved changes in front of the ways this window can lose a kit. Each
 * guarded action finds the editor through getEditor, hands it a callback and returns without
 * waiting; the callback runs later and checks a SafePointer first, as the window may be gone by
 * then. With no editor there is nobody to ask, so the action goes straight ahead.
 */
#include "apps/StandaloneWindow.h"

#include "ui/KestrelboxEditor.h"

#include <iostream>

namespace
{
    // The items of JUCE's options menu, by the numbers its handleMenuResult takes.
    enum MenuItem
    {
        audioSettings = 1,
        saveState = 2,
        loadState = 3,
        resetState = 4
    };
}

KestrelboxEditor* KestrelboxStandaloneWindow::getEditor() const
{
    auto* processor = getAudioProcessor();
    // The cast passes a null editor through, so no processor, no open editor and an editor of
    // another type all reach the callers as one null.
    return processor != nullptr ? dynamic_cast<KestrelboxEditor*> (processor->getActiveEditor()) : nullptr;
}

void KestrelboxStandaloneWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void KestrelboxStandaloneWindow::whenSafeToQuit (std::function<void()> quit)
{
    auto* editor = getEditor();
    if (editor == nullptr)
    {
        quit();
        return;
    }
    // The question may outlast neither the window nor the application.
    juce::Component::SafePointer<KestrelboxStandaloneWindow> safeThis (this);
    editor->whenChangesAreSafe ("quitting", "Quit without saving", [safeThis, quit]
    {
        if (safeThis != nullptr)
            quit();
    });
}

void KestrelboxStandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveState, TRANS ("Save current state..."));
    menu.addItem (loadState, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetState, TRANS ("Reset to default state"));

    juce::Component::SafePointer<KestrelboxStandaloneWindow> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safeThis] (int item)
    {
        // A menu dismissed without a choice reports 0, which is why the item numbers start at 1.
        if (safeThis != nullptr && item != 0)
            safeThis->menuItemChosen (item);
    });
}

void KestrelboxStandaloneWindow::menuItemChosen (int item)
{
    auto* editor = getEditor();
    // Only loading and resetting replace the kit. The other items go straight to JUCE's handler,
    // as does every item while there is no editor to ask.
    if (editor == nullptr || (item != loadState && item != resetState))
    {
        handleMenuResult (item);
        return;
    }

    juce::Component::SafePointer<KestrelboxStandaloneWindow> safeThis (this);
    if (item == loadState)
    {
        editor->whenChangesAreSafe ("loading a saved state", "Discard", [safeThis]
        {
            if (safeThis != nullptr)
                safeThis->handleMenuResult (loadState);
        });
        return;
    }

    // The reset deletes the processor and the editor with it: it runs from the window, after
    // the question's callback has returned into code that no longer touches the editor.
    editor->confirmThrowingKitAway ("Reset Kestrelbox to its default state?", "resetting to the default state", "Reset", [safeThis]
    {
        juce::MessageManager::callAsync ([safeThis]
        {
            // Checked here and not before posting, because the window can close between the post
            // and this call.
            if (safeThis == nullptr)
                return;
            safeThis->resetToDefaultState();
            std::cerr << resetLine << std::endl;
        });
    });
}
