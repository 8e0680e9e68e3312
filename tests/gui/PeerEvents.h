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

    /** A click on a component shown in a window of its own (or inside one), through that
        window's peer: a move, a press and a release, at the component's centre or at `at` in its
        own coordinates. */
    inline bool clickThroughPeer (juce::Component& c, juce::ModifierKeys mods = {}, std::optional<juce::Point<int>> at = {})
    {
        auto* peer = c.getPeer();
        if (peer == nullptr)
            return false;
        const auto global = c.localPointToGlobal (at.value_or (c.getLocalBounds().getCentre())).toFloat();
        const auto inPeer = peer->globalToLocal (global);
        using Source = juce::MouseInputSource;
        static juce::int64 time = juce::Time::currentTimeMillis();
        time += 1000;   // well apart: never read as a double click
        // The X11 layer records the keys held from each event's state before handing the
        // event to the peer; code that asks ModifierKeys::currentModifiers (Shift-click) sees them.
        auto deliver = [&] (juce::ModifierKeys held, juce::int64 when)
        {
            juce::ModifierKeys::currentModifiers = held;
            peer->handleMouseEvent (Source::InputSourceType::mouse, inPeer, held, Source::defaultPressure, Source::defaultOrientation, when);
        };
        deliver (mods, time);
        deliver (mods.withFlags (juce::ModifierKeys::leftButtonModifier), time + 10);
        deliver (mods, time + 60);
        juce::ModifierKeys::currentModifiers = {};
        pump (20);
        return true;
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

        /** Presses and lets go of one key. */
        void press (const juce::KeyPress& key)
        {
            pressKeyThroughPeer (window, key);
            pump (30);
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

    enum class Named { yes, no, notOurs };
    constexpr const char* notOursReason = "the file dialog is the desktop's own (zenity or kdialog installed), not one of this process's windows";

    /** In the file dialog that has just opened: types the path into its name box and presses
        its Save (or Choose) button, as a person would. */
    inline Named nameInDialog (const juce::File& chosen, const char* verb)
    {
        juce::FileChooserDialogBox* dialog = nullptr;
        pumpUntil ([&dialog] { return (dialog = topModal<juce::FileChooserDialogBox>()) != nullptr; }, 3000);
        if (dialog == nullptr)
            return Named::notOurs;

        auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
        auto* nameBox = browser == nullptr ? nullptr
                      : findChild<juce::TextEditor> (*browser, [browser] (juce::TextEditor& t) { return t.getParentComponent() == browser; });
        auto* confirm = buttonCalled (*dialog, verb);
        EXPECT_NE (nameBox, nullptr);
        EXPECT_NE (confirm, nullptr) << "no " << verb << " button";
        if (nameBox == nullptr || confirm == nullptr)
            return Named::no;
        // The window system hands the new window its focus a moment after it shows, which can
        // take it from the box again: click until the box holds it, as a person would, and
        // type at once (the focus only moves as messages are dispatched).
        for (int attempt = 0; attempt < 20 && ! nameBox->hasKeyboardFocus (true); ++attempt)
        {
            clickThroughPeer (*nameBox);
            pumpUntil ([nameBox] { return nameBox->hasKeyboardFocus (true); }, 100);
        }
        typeThroughPeer (*nameBox, chosen.getFullPathName());
        EXPECT_EQ (nameBox->getText(), chosen.getFullPathName());
        if (nameBox->getText() != chosen.getFullPathName())
        {
            // Confirming now would choose the folder the dialog opened in: cancel instead.
            if (auto* cancel = buttonCalled (*dialog, "Cancel"))
                clickThroughPeer (*cancel);
            return Named::no;
        }
        pumpUntil ([confirm] { return confirm->isEnabled(); }, 1000);   // the box tells the dialog asynchronously
        clickThroughPeer (*confirm);
        return Named::yes;
    }
}
