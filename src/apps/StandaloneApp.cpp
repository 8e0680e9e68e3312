#include "apps/StandaloneApp.h"

#include "apps/JackDeviceType.h"
#include "ui/KestrelboxEditor.h"
#include "apps/StandaloneLaunch.h"
#include "apps/StandaloneWindow.h"
#include "kit/PluginState.h"
#include "kit/SafeFileWriter.h"
#include "kit/decode/LoaderHeap.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

KestrelboxStandaloneApp::KestrelboxStandaloneApp()
{
    // The same settings file as JUCE's stock standalone, so existing settings carry over.
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    settingsFile = options.getDefaultFile();
}

KestrelboxStandaloneApp::~KestrelboxStandaloneApp() = default;

const juce::String KestrelboxStandaloneApp::getApplicationName()
{
    return juce::CharPointer_UTF8 (JucePlugin_Name);
}

const juce::String KestrelboxStandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool KestrelboxStandaloneApp::moreThanOneInstanceAllowed()
{
    return true;
}

void KestrelboxStandaloneApp::anotherInstanceStarted (const juce::String& commandLine)
{
    if (mainWindow == nullptr)
        return;
    mainWindow->setMinimised (false);
    mainWindow->toFront (true);

    const auto target = StandaloneLaunch::argumentTarget (commandLine);
    if (target == juce::File())
        return;
    auto load = [this, commandLine]
    {
        if (mainWindow != nullptr)
            if (auto* processor = dynamic_cast<KestrelboxProcessor*> (mainWindow->getAudioProcessor()))
                StandaloneLaunch::loadArgument (*processor, commandLine);
    };
    if (auto* editor = mainWindow->getEditor())
        editor->whenChangesAreSafe ("opening " + target.getFileName(), "Discard", load);
    else
        load();
}

void KestrelboxStandaloneApp::initialise (const juce::String&)
{
    LoaderHeap::setUpForLoading();
    // Answered before anything needs a display.
    if (const auto information = StandaloneLaunch::informationRequested (getCommandLineParameterArray()); information.isNotEmpty())
    {
        std::cout << information << std::flush;
        quit();
        return;
    }

    // Copies that share a settings file share the saved state and the audio device: they count
    // as one. The key is the file's path, so a test with its own home runs its own copy.
    const auto key = settingsFile.getFullPathName();
    singleInstance = std::make_unique<SingleInstance> (key);
    const auto request = StandaloneLaunch::handOverRequest (getCommandLineParameterArray());
    const auto role = singleInstance->claim (request, [this] (const juce::String& r) { anotherInstanceStarted (r); });
    if (role == SingleInstance::Role::handedOver)
    {
        std::cerr << "Kestrelbox: already running; handed over to the running window" << std::endl;
        quit();
        return;
    }

    // Only the copy that keeps running reads (and may move aside) the settings file.
    const auto settingsProblem = openSettings();

   #ifdef JucePlugin_PreferredChannelConfigurations
    juce::StandalonePluginHolder::PluginInOuts channels[] = { JucePlugin_PreferredChannelConfigurations };
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> constraints (channels, juce::numElementsInArray (channels));
   #else
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> constraints;
   #endif
    mainWindow = std::make_unique<KestrelboxStandaloneWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        settings.get(),
        false, juce::String(), nullptr, constraints, true /* every MIDI input, also those plugged in later */);
    // Our JACK device can only be registered after the holder's first device setup.
    auto& holder = *mainWindow->pluginHolder;
    if (JackDeviceType::addTo (holder.deviceManager, [&holder] { return dynamic_cast<KestrelboxProcessor*> (holder.processor.get()); },
                               holder.settings.get()))
        holder.reloadAudioDeviceState (false, {}, nullptr);
    if (auto* processor = dynamic_cast<KestrelboxProcessor*> (holder.processor.get()))
        StandaloneLaunch::offerDemoKit (*processor, getCommandLineParameterArray());
    mainWindow->setVisible (true);

    if (settingsProblem.isNotEmpty())
    {
        if (auto* processor = dynamic_cast<KestrelboxProcessor*> (mainWindow->getAudioProcessor()))
        {
            // The editor shows a report that came from elsewhere on its status line.
            LoadReport report;
            report.source = "the saved settings";
            report.failed = true;
            report.failure = settingsProblem;
            processor->session().tell (report);
        }
    }
}

juce::String KestrelboxStandaloneApp::openSettings()
{
    settings = std::make_unique<SavedProperties> (settingsFile);
    settings->onSaveFailed = [] (const juce::String& error)
    {
        std::cerr << "Kestrelbox: the settings were not saved (the previous file is kept): " << error << std::endl;
    };

    juce::String why;
    if (settings->loaded() == SavedProperties::Loaded::unreadable)
    {
        why = settings->loadProblem();
    }
    else
    {
        // The framework decodes the saved state with no check of its size prefix.
        const auto state = settings->getValue ("filterState");
        BankDescription bank;
        if (state.isNotEmpty() && ! PluginState::readBase64 (state, bank))
            why = "its saved state is damaged";
    }
    if (why.isEmpty())
        return {};

    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bad");
    juce::String message;
    const bool moved = std::rename (settingsFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    const auto renameError = errno;
    if (moved)
    {
        message = why + "; they were moved to " + aside.getFullPathName() + " and Kestrelbox started with defaults";
    }
    else
    {
        // Not moved: kept as it is, and not written over with the defaults either.
        settings->stopSaving();
        message = why + "; they could not be moved aside (" + SafeFile::describeErrno (renameError)
                + "), so Kestrelbox started with defaults and will not save its settings this time";
    }
    settings->clear();
    std::cerr << "Kestrelbox: could not read the settings in " << settingsFile.getFullPathName() << ": " << message << std::endl;
    return message;
}

void KestrelboxStandaloneApp::shutdown()
{
    // Stop taking requests before the window (and with it the processor) goes.
    singleInstance = nullptr;
    mainWindow = nullptr;
    if (settings != nullptr)
        settings->saveIfNeeded();
}

void KestrelboxStandaloneApp::systemRequestedQuit()
{
    if (mainWindow == nullptr)
    {
        quitNow();
        return;
    }
    // The question lives in the window; `this` outlives it (the window is ours).
    mainWindow->whenSafeToQuit ([this] { quitNow(); });
}

void KestrelboxStandaloneApp::quitNow()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // Dialogs still open (the audio settings, say) close first; the question about unsaved
    // changes is answered by now, so this never takes the user's answer away.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = dynamic_cast<KestrelboxStandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
                app->quitNow();
        });
    }
    else
    {
        quit();
    }
}

// JUCE's standalone wrapper asks for the application object here when
// JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP is set.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new KestrelboxStandaloneApp();
}
