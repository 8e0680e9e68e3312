#include "StandaloneApp.h"

#include "JackDeviceType.h"
#include "StandaloneLaunch.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

KestrelboxStandaloneApp::KestrelboxStandaloneApp()
{
    // The same settings file as JUCE's stock standalone, so existing settings carry over.
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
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
    if (auto* processor = dynamic_cast<KestrelboxProcessor*> (mainWindow->getAudioProcessor()))
        StandaloneLaunch::loadArgument (*processor, commandLine);
    mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

void KestrelboxStandaloneApp::initialise (const juce::String&)
{
    // Answered before anything needs a display.
    if (const auto information = StandaloneLaunch::informationRequested (getCommandLineParameterArray()); information.isNotEmpty())
    {
        std::cout << information << std::flush;
        quit();
        return;
    }

    // Copies that share a settings file share the saved state and the audio device: they count
    // as one. The key is the file's path, so a test with its own home runs its own copy.
    const auto key = appProperties.getUserSettings()->getFile().getFullPathName();
    singleInstance = std::make_unique<SingleInstance> (key);
    const auto request = StandaloneLaunch::handOverRequest (getCommandLineParameterArray());
    const auto role = singleInstance->claim (request, [this] (const juce::String& r) { anotherInstanceStarted (r); });
    if (role == SingleInstance::Role::handedOver)
    {
        std::cerr << "Kestrelbox: already running; handed over to the running window" << std::endl;
        quit();
        return;
    }

   #ifdef JucePlugin_PreferredChannelConfigurations
    juce::StandalonePluginHolder::PluginInOuts channels[] = { JucePlugin_PreferredChannelConfigurations };
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> constraints (channels, juce::numElementsInArray (channels));
   #else
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> constraints;
   #endif
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        appProperties.getUserSettings(),
        false, juce::String(), nullptr, constraints, true /* every MIDI input, also those plugged in later */);
    // Our JACK device can only be registered after the holder's first device setup.
    auto& holder = *mainWindow->pluginHolder;
    if (JackDeviceType::addTo (holder.deviceManager, [&holder] { return dynamic_cast<KestrelboxProcessor*> (holder.processor.get()); },
                               holder.settings.get()))
        holder.reloadAudioDeviceState (false, {}, nullptr);
    if (auto* processor = dynamic_cast<KestrelboxProcessor*> (holder.processor.get()))
        StandaloneLaunch::offerDemoKit (*processor, getCommandLineParameterArray());
    mainWindow->setVisible (true);
}

void KestrelboxStandaloneApp::shutdown()
{
    // Stop taking requests before the window (and with it the processor) goes.
    singleInstance = nullptr;
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
}

void KestrelboxStandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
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
