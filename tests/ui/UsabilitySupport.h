#pragma once

#include "GuiTestSupport.h"
#include "support/ProcessorBlock.h"

#include "ui/EditorSettings.h"
#include "ui/KestrelboxEditor.h"
#include "support/SessionLoads.h"

#include <chrono>
#include <thread>

namespace juce
{
    // The Linux message loop's single step (JUCE's plug-in wrappers call it the same way); the
    // tests run it to let timers and asynchronous callbacks happen.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace GuiTest
{
    /** Runs the message loop for a while (timers fire, asynchronous updates arrive). */
    inline void pump (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    /** Runs the message loop until the processor's background load is over (see SessionLoads). */
    inline bool finishLoad (KestrelboxProcessor& p)
    {
        SessionLoads::finish (p.session());
        return ! p.session().isLoading();
    }

    /** A window over a prepared processor, with its remembered settings in a scratch folder. */
    struct EditorFixture : ::testing::Test
    {
        EditorFixture()
        {
            EditorSettings::fileOverride() = scratch.file ("window.settings");   // fresh for each test
            p.prepareToPlay (44100.0, 256);
        }
        ~EditorFixture() override
        {
            editor.reset();
            EditorSettings::fileOverride() = outside;
        }

        KestrelboxEditor& open()
        {
            editor = std::make_unique<KestrelboxEditor> (p);
            editor->showAlert = [this] (const juce::String& title, const juce::String&) { alerts.add (title); };
            editor->askYesNo = [this] (const juce::String&, const juce::String&, std::function<void (bool)> answer) { answer (answerYes); };
            return *editor;
        }

        /** The window, opened on the (virtual) screen at a size that shows every panel, for
            tests that reach it through its peer as a person does. */
        KestrelboxEditor& openOnScreen (int width = 1200, int height = 750)
        {
            auto& e = open();
            e.setSize (width, height);
            e.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
            e.setVisible (true);
            pump (100);
            return e;
        }

        /** A short tone file of its own. */
        juce::File tone (const juce::String& relativePath, float level = 0.5f, int frames = 4410)
        {
            auto f = scratch.file (relativePath);
            f.getParentDirectory().createDirectory();
            return TestAudio::writeWav (f, TestAudio::constant (1, frames, level), 44100.0, 16);
        }

        const juce::File outside = EditorSettings::fileOverride();
        TestAudio::ScratchFolder scratch;
        KestrelboxProcessor p;
        std::unique_ptr<KestrelboxEditor> editor;
        juce::StringArray alerts;
        bool answerYes = true;
    };
}
