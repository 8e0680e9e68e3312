#pragma once

#include "UsabilitySupport.h"

#include <optional>

/** Gestures delivered the way the windowing system delivers them: to a window's ComponentPeer,
    which finds the component under the pointer or with the focus, as a person's would. */
namespace GuiTest
{
    /** Runs the message loop until `done` holds or `milliseconds` pass; says whether it held. */
    inline bool pumpUntil (const std::function<bool()>& done, int milliseconds = 5000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (! done())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    /** The time stamp for the next mouse event: `gap` milliseconds after the last one. */
    inline juce::int64 nextEventTime (int gap)
    {
        static juce::int64 time = juce::Time::currentTimeMillis();
        time += gap;
        return time;
    }

    /** A point of a component (its centre unless told) in its window's peer's coordinates. */
    inline juce::Point<float> inPeer (juce::Component& c, juce::ComponentPeer& peer, std::optional<juce::Point<int>> at = {})
    {
        return peer.globalToLocal (c.localPointToGlobal (at.value_or (c.getLocalBounds().getCentre())).toFloat());
    }

    /** One mouse event given to the peer at `where`, with `held` (keys and buttons) recorded
        first, as the X11 layer records each event's state before handing it on; code that asks
        ModifierKeys::currentModifiers (Shift-click) sees them. */
    inline void mouseThroughPeer (juce::ComponentPeer& peer, juce::Point<float> where, juce::ModifierKeys held, juce::int64 when)
    {
        using Source = juce::MouseInputSource;
        juce::ModifierKeys::currentModifiers = held;
        peer.handleMouseEvent (Source::InputSourceType::mouse, where, held, Source::defaultPressure, Source::defaultOrientation, when);
    }

    /** A click on a component shown in a window of its own (or inside one), through that
        window's peer: a move, a press and a release, at the component's centre or at `at` in its
        own coordinates. */
    inline bool clickThroughPeer (juce::Component& c, juce::ModifierKeys mods = {}, std::optional<juce::Point<int>> at = {})
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        const auto where = inPeer (c, *peer, at);
        mouseThroughPeer (*peer, where, mods, nextEventTime (1000));   // well apart: never read as a double click
        mouseThroughPeer (*peer, where, mods.withFlags (juce::ModifierKeys::leftButtonModifier), nextEventTime (10));
        mouseThroughPeer (*peer, where, mods, nextEventTime (50));
        juce::ModifierKeys::currentModifiers = {};
        pump (20);
        return true;
    }

    /** Two clicks in quick succession on one spot of a component, through its window's peer. */
    inline bool doubleClickThroughPeer (juce::Component& c, std::optional<juce::Point<int>> at = {})
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        const auto where = inPeer (c, *peer, at);
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        mouseThroughPeer (*peer, where, {}, nextEventTime (1000));
        for (int click = 0; click < 2; ++click)
        {
            mouseThroughPeer (*peer, where, left, nextEventTime (click == 0 ? 10 : 70));
            mouseThroughPeer (*peer, where, {}, nextEventTime (40));
        }
        juce::ModifierKeys::currentModifiers = {};
        pump (20);
        return true;
    }

    /** A press at `from`, the pointer moved in `steps` even steps to `to` with the button held,
        and a release there, the points given in the component's own coordinates as it is when
        the drag starts (the pointer's path on the screen does not follow the component if the
        drag moves or resizes it), through its window's peer. `heldAt (step)` names the keys
        held at each move (1..steps), none unless given. */
    inline bool dragThroughPeer (juce::Component& c, juce::Point<int> from, juce::Point<int> to, int steps = 10,
                                 const std::function<juce::ModifierKeys (int step)>& heldAt = nullptr)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr || steps < 1)
            return false;
        const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
        const auto start = inPeer (c, *peer, from), end = inPeer (c, *peer, to);
        mouseThroughPeer (*peer, start, {}, nextEventTime (1000));
        mouseThroughPeer (*peer, start, left, nextEventTime (10));
        for (int step = 1; step <= steps; ++step)
        {
            const auto at = start + (end - start) * ((float) step / (float) steps);
            const auto keys = heldAt != nullptr ? heldAt (step) : juce::ModifierKeys();
            mouseThroughPeer (*peer, at, keys.withFlags (left.getRawFlags()), nextEventTime (10));
        }
        mouseThroughPeer (*peer, end, {}, nextEventTime (10));
        juce::ModifierKeys::currentModifiers = {};
        pump (20);
        return true;
    }

    /** The pointer moved, no button held, onto a point of the component (its centre unless
        told), through its window's peer: what a person's hovering does. */
    inline bool hoverThroughPeer (juce::Component& c, std::optional<juce::Point<int>> at = {})
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        mouseThroughPeer (*peer, inPeer (c, *peer, at), {}, nextEventTime (50));
        juce::ModifierKeys::currentModifiers = {};
        pump (20);
        return true;
    }

    /** A turn of the mouse wheel over the component (`notches` up, negative for down), through
        its window's peer; one notch as X11 reports one click of a wheel. */
    inline bool wheelThroughPeer (juce::Component& c, int notches, std::optional<juce::Point<int>> at = {})
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        const auto where = inPeer (c, *peer, at);
        mouseThroughPeer (*peer, where, {}, nextEventTime (50));
        for (int i = 0; i < std::abs (notches); ++i)
        {
            juce::MouseWheelDetails wheel {};
            wheel.deltaY = notches > 0 ? 50.0f / 256.0f : -50.0f / 256.0f;   // the X11 layer's step per click
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, where, nextEventTime (300), wheel);
        }
        pump (20);
        return true;
    }

    /** Files dragged from the desktop over a point of the component (its centre unless told)
        and dropped there, through its window's peer as the X11 drag-and-drop layer delivers
        them; the drop itself arrives with the next turn of the message loop. Says whether
        something under the point took the drop. */
    inline bool dropFilesThroughPeer (juce::Component& c, const juce::StringArray& files, std::optional<juce::Point<int>> at = {})
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        juce::ComponentPeer::DragInfo drag;
        drag.files = files;
        drag.position = inPeer (c, *peer, at).roundToInt();
        peer->handleDragMove (drag);
        const bool taken = peer->handleDragDrop (drag);
        // Only the messages already waiting (the drop among them), so that a test can act on
        // a load the drop started while it still runs.
        for (int i = 0; i < 100 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
        return taken;
    }

    /** Types text into whatever has the keyboard focus in the component's window. */
    inline bool typeThroughPeer (juce::Component& c, const juce::String& text)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        for (auto ch : text)
            peer->handleKeyPress ((int) ch, ch);
        return true;
    }

    /** A key pressed with modifiers held, delivered to the window holding `c` as X11 delivers
        it: the held keys recorded first, then the press given to the peer. */
    inline bool pressKeyThroughPeer (juce::Component& c, const juce::KeyPress& key)
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        juce::ModifierKeys::currentModifiers = key.getModifiers();
        peer->handleKeyUpOrDown (true);
        const bool used = peer->handleKeyPress (key);
        peer->handleKeyUpOrDown (false);
        juce::ModifierKeys::currentModifiers = {};
        return used;
    }

    /** A person at one window on the (virtual) screen: the gestures above, each followed by a
        turn of the message loop (a text field takes Return through a posted message). */
    struct Person
    {
        explicit Person (juce::Component& onScreen) : window (onScreen) { jassert (window.getPeer() != nullptr); }

        /** Clicks `target` at its centre, or at `at` in its own coordinates. */
        void click (juce::Component& target, std::optional<juce::Point<int>> at = {})
        {
            clickThroughPeer (target, {}, at);
            pump (10);
        }

        /** Types the text, one key per character. */
        void type (const juce::String& text)
        {
            typeThroughPeer (window, text);
            pump (30);
        }

        /** Presses and lets go of one key; says whether the window took it (a key it leaves
            goes on to the host). */
        bool press (const juce::KeyPress& key)
        {
            const bool used = pressKeyThroughPeer (window, key);
            pump (30);
            return used;
        }

        juce::Component& window;
    };

    /** The uppermost modal component when it is a T (a dialog, an alert), else null. */
    template <typename T>
    T* topModal()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        return manager->getNumModalComponents() > 0 ? dynamic_cast<T*> (manager->getModalComponent (0)) : nullptr;
    }

    /** The first component of type T under `root` (itself included) for which `matches` holds. */
    template <typename T>
    T* findChild (juce::Component& root, const std::function<bool (T&)>& matches = nullptr)
    {
        if (auto* t = dynamic_cast<T*> (&root))
            if (matches == nullptr || matches (*t))
                return t;
        for (auto* child : root.getChildren())
            if (auto* found = findChild<T> (*child, matches))
                return found;
        return nullptr;
    }

    /** A button under `root` by its text. */
    inline juce::Button* buttonCalled (juce::Component& root, const juce::String& text)
    {
        return findChild<juce::Button> (root, [&text] (juce::Button& b) { return b.getButtonText() == text; });
    }

    /** The window's question about unsaved changes ("Save the changes to ..."), answered with
        the button named, as a person clicks it; false when no such question shows in `ms`. */
    /** The window's question about unsaved changes, once it shows (null if it does not in `ms`). */
    inline juce::AlertWindow* unsavedChangesQuestion (int ms = 3000)
    {
        juce::AlertWindow* shown = nullptr;
        const auto asks = [&shown]
        {
            shown = topModal<juce::AlertWindow>();
            return shown != nullptr && shown->getName().startsWith ("Save the changes");
        };
        return pumpUntil (asks, ms) ? shown : nullptr;
    }

    inline bool answerUnsavedChanges (const char* button, int ms = 3000)
    {
        auto* shown = unsavedChangesQuestion (ms);
        if (shown == nullptr)
            return false;
        auto* answer = buttonCalled (*shown, button);
        if (answer == nullptr)
            return false;
        clickThroughPeer (*answer);
        return pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 3000);
    }

    /** What became of a name typed into a file dialog (see nameInDialog). */
    enum class Named { yes, no, notOurs };

    /** Why a test skips when the dialog is not the window's own. */
    inline const char* const notOursReason = "the file dialog is the desktop's own (zenity or kdialog installed), not one of this process's windows";

    /** In the file dialog that has just opened: types the path into its name box and presses
        its Save (Open, Choose) button, as a person would. A desktop with zenity or kdialog
        shows its own dialog instead, which this process cannot reach: notOurs. */
    inline Named nameInDialog (const juce::File& chosen, const char* verb)
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        GuiTest::pumpUntil ([&dialog] { return (dialog = GuiTest::topModal<juce::FileChooserDialogBox>()) != nullptr; }, 3000);
        if (dialog == nullptr)
            return Named::notOurs;

        auto* browser = GuiTest::findChild<juce::FileBrowserComponent> (*dialog);
        auto* nameBox = browser == nullptr ? nullptr
                      : GuiTest::findChild<juce::TextEditor> (*browser, [browser] (juce::TextEditor& t) { return t.getParentComponent() == browser; });
        auto* confirm = GuiTest::buttonCalled (*dialog, verb);
        EXPECT_NE (nameBox, nullptr);
        EXPECT_NE (confirm, nullptr) << "no " << verb << " button";
        if (nameBox == nullptr || confirm == nullptr)
            return Named::no;
        // The window system hands the new window its focus a moment after it shows, which can
        // take it from the box again: click until the box holds it, as a person would, and
        // type at once (the focus only moves as messages are dispatched).
        for (int attempt = 0; attempt < 20 && ! nameBox->hasKeyboardFocus (true); ++attempt)
        {
            GuiTest::clickThroughPeer (*nameBox);
            GuiTest::pumpUntil ([nameBox] { return nameBox->hasKeyboardFocus (true); }, 100);
        }
        GuiTest::typeThroughPeer (*nameBox, chosen.getFullPathName());
        EXPECT_EQ (nameBox->getText(), chosen.getFullPathName());
        if (nameBox->getText() != chosen.getFullPathName())
        {
            // Confirming now would choose the folder the dialog opened in: cancel instead.
            if (auto* cancel = GuiTest::buttonCalled (*dialog, "Cancel"))
                GuiTest::clickThroughPeer (*cancel);
            return Named::no;
        }
        GuiTest::pumpUntil ([confirm] { return confirm->isEnabled(); }, 1000);   // the box tells the dialog asynchronously
        GuiTest::clickThroughPeer (*confirm);
        return Named::yes;
    }
}
