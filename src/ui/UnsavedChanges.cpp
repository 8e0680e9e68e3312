/*
 * Asks before unsaved edits are lost, and builds the title that shows whether a kit is edited. A
 * Guard takes the action to perform as a callback, and whenSafe runs it at once when there are no
 * changes; otherwise a modal question opens and its answer arrives later. Both kinds of question
 * open through one helper and translate its button numbers into their own answers.
 */
#include "ui/UnsavedChanges.h"

juce::String UnsavedChanges::kitTitle (const juce::String& kitName, bool edited)
{
    if (! edited)
        return kitName.isEmpty() ? juce::String ("DRUM SAMPLER") : kitName.toUpperCase();
    return (kitName.isEmpty() ? juce::String ("UNTITLED KIT") : kitName.toUpperCase()) + "  * EDITED";
}

namespace
{
    // With two buttons, buttons[2] is past the end, where a juce::StringArray returns an empty
    // string; buttons.size() tells the look how many to show.
    juce::AlertWindow* show (const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                             juce::Component* over, std::function<void (int)> answered)
    {
        auto& lookAndFeel = over != nullptr ? over->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
        // The look's own alert, buttons and keys as every other question of the program has
        // them: with three, the first answers 1, the second 2 and the last (Escape) 0; with two,
        // the first (Return) answers 1 and the second (Escape) 0.
        auto* window = lookAndFeel.createAlertWindow (title, message, buttons[0], buttons[1], buttons[2],
                                                      juce::MessageBoxIconType::QuestionIcon, buttons.size(), over);
        // Returns at once. The last true deletes the window when it is dismissed, so the returned
        // pointer is good only until then and callers must not delete it.
        window->enterModalState (true, juce::ModalCallbackFunction::create (std::move (answered)), true);
        return window;
    }
}

juce::AlertWindow* UnsavedChanges::ask (const juce::String& title, const juce::String& message, const juce::String& saveLabel,
                                        const juce::String& discardLabel, juce::Component* over, std::function<void (Answer)> answered)
{
    return show (title, message, { saveLabel, discardLabel, "Cancel" }, over, [answered] (int result)
    {
        // Any result but 1 and 2 counts as Cancel, so a dismissal does not discard work.
        answered (result == 1 ? Answer::save : result == 2 ? Answer::discard : Answer::cancel);
    });
}

juce::AlertWindow* UnsavedChanges::confirm (const juce::String& title, const juce::String& message, const juce::String& confirmLabel,
                                            juce::Component* over, std::function<void (bool)> answered)
{
    return show (title, message, { confirmLabel, "Cancel" }, over, [answered] (int result) { answered (result == 1); });
}

UnsavedChanges::Guard::~Guard()
{
    // Dismissed as Cancel; the answer finds its window gone and is dropped.
    if (question != nullptr)
        question->exitModalState (0);
}

void UnsavedChanges::Guard::bringForward()
{
    if (question != nullptr)
        question->toFront (true);
}

void UnsavedChanges::Guard::whenSafe (const juce::String& title, const juce::String& message, const juce::String& discardLabel,
                                      std::function<void()> proceed)
{
    // One question at a time: the open one is raised and the new proceed is dropped, not queued.
    if (isAsking())
    {
        bringForward();
        return;
    }
    if (hasChanges == nullptr || ! hasChanges())
    {
        proceed();
        return;
    }
    juce::Component::SafePointer<juce::Component> safeOver (over);
    // Copied because the callback can run after this Guard is gone, so it must not reach its
    // members. On Save, proceed is handed to this function, and running it is left to that.
    auto saveThen = save;
    question = ask (title, message, "Save", discardLabel, over, [safeOver, saveThen, proceed] (Answer answer)
    {
        // The window may have gone while the question was open (a host closed it).
        if (safeOver == nullptr)
            return;
        if (answer == Answer::discard)
            proceed();
        else if (answer == Answer::save && saveThen != nullptr)
            saveThen (proceed);
    });
}

void UnsavedChanges::Guard::confirmFirst (const juce::String& title, const juce::String& message, const juce::String& saveTitle,
                                          const juce::String& saveMessage, const juce::String& confirmLabel, std::function<void()> proceed)
{
    if (isAsking())
    {
        bringForward();
        return;
    }
    // With unsaved changes a single question does for both: confirmLabel becomes the discard
    // button, with Save beside it. whenSafe calls hasChanges again, so that should have no side
    // effects.
    if (hasChanges != nullptr && hasChanges())
    {
        whenSafe (saveTitle, saveMessage, confirmLabel, std::move (proceed));
        return;
    }
    juce::Component::SafePointer<juce::Component> safeOver (over);
    question = confirm (title, message, confirmLabel, over, [safeOver, proceed] (bool yes)
    {
        if (safeOver != nullptr && yes)
            proceed();
    });
}
