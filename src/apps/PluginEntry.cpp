#include "ui/KestrelboxEditor.h"
#include "apps/StandaloneLaunch.h"

// The plug-in wrappers' entry point. The engine knows nothing of the GUI, so the editor is
// handed to the processor here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KestrelboxProcessor();
    processor->editorFactory = [] (KestrelboxProcessor& p) -> juce::AudioProcessorEditor* { return new KestrelboxEditor (p); };
    StandaloneLaunch::scheduleFromCommandLine (*processor);
    return processor;
}
