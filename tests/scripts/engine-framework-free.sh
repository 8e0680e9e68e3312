#!/usr/bin/env bash
# The engine builds on juce_audio_basics, juce_audio_formats and juce_core: the plug-in is one
# door onto it and the renderer another, so none of its files but the plug-in adaptor's may
# include JUCE's plug-in framework or name its processor and parameter types. Usage:
#     engine-framework-free.sh <source root>
set -euo pipefail
cd "$1/engine"
# The plug-in adaptor: the processor, its parameters, and the processor's bank, block, history
# and loader.
adaptor='^(KestrelboxProcessor|ProcessorBank|ProcessorBlock|SettingParameter|EditHistory|BankLoader)[A-Za-z]*\.(h|cpp):'
found=$(grep -nE 'juce_audio_processors|AudioProcessor|RangedAudioParameter|AudioParameter[A-Z]' -- *.h *.cpp | grep -vE "$adaptor" || true)
if [ -n "$found" ]; then
    echo "engine files outside the plug-in adaptor use the plug-in framework:"
    echo "$found"
    exit 1
fi
echo "engine-framework-free: $(ls -- *.h *.cpp | grep -cvE "${adaptor%:}") engine files use no plug-in framework"
