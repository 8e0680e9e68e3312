#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Asking before something throws away edits not yet saved to the kit's file: loading another
    kit over them, quitting the standalone program, resetting it. The question never blocks the
    message thread: it is an alert window in the window's own look, its answer coming to a
    callback, so the audio and the window's meters go on while the person decides.

    Whether there are such edits is the undo history's to say (EditHistory::hasUnsavedChanges):
    an undo back to the point the kit was loaded or saved at counts as no change. */
namespace UnsavedChanges
{
    enum class Answer { save, discard, cancel };

    /** The kit's line over the pads: its name ("DRUM SAMPLER" while there is none), and
        "* EDITED" after it while it has unsaved changes. any thread. */
    juce::String kitTitle (const juce::String& kitName, bool edited);

    /** message: shows a question with three buttons (`saveLabel`, `discardLabel`, and Cancel,
        which Escape presses too) over `over`, and returns at once; the answer comes to
        `answered` later, on the message thread. The window is returned so that a caller can
        bring it forward; it deletes itself once answered. */
    juce::AlertWindow* ask (const juce::String& title, const juce::String& message, const juce::String& saveLabel,
                            const juce::String& discardLabel, juce::Component* over, std::function<void (Answer)> answered);

    /** message: the same with two buttons (`confirmLabel`, and Cancel, which Escape presses):
        true comes to `answered` for `confirmLabel`. */
    juce::AlertWindow* confirm (const juce::String& title, const juce::String& message, const juce::String& confirmLabel,
                                juce::Component* over, std::function<void (bool)> answered);

    /** The question a window asks before replacing its kit, one at a time. Message thread. */
    class Guard
    {
    public:
        Guard() = default;

        /** A question still open is dismissed with the window it was about (a host closing a
            plug-in's window): its answer would reach nothing. */
        ~Guard();
        /** Whether the kit has unsaved changes now. */
        std::function<bool()> hasChanges;

        /** Saves the kit the way the window does (to its file, or through the save dialog) and
            calls its argument once the kit is written; never when the save failed or was
            cancelled. */
        std::function<void (std::function<void()> saved)> save;

        /** The component the question is shown over (and whose look it takes); the answer is
            dropped once it has gone. */
        juce::Component* over = nullptr;

        /** Runs `proceed` now when there are no unsaved changes; otherwise asks (Save,
            `discardLabel`, Cancel) and runs it after a save that succeeded, or at once for the
            discard; Cancel leaves everything as it was. `title` and `message` are the question.
            While a question is open, another request only brings it forward and is dropped. */
        void whenSafe (const juce::String& title, const juce::String& message, const juce::String& discardLabel,
                       std::function<void()> proceed);

        /** Like whenSafe, but asks even without unsaved changes: `confirmLabel` or Cancel. */
        void confirmFirst (const juce::String& title, const juce::String& message, const juce::String& saveTitle,
                           const juce::String& saveMessage, const juce::String& confirmLabel, std::function<void()> proceed);

        /** A question of this guard is open. */
        bool isAsking() const noexcept { return question != nullptr; }

    private:
        void bringForward();

        juce::Component::SafePointer<juce::AlertWindow> question;

        JUCE_DECLARE_NON_COPYABLE (Guard)
    };
}
