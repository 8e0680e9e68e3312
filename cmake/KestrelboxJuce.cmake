# JUCE's modules are compiled once, into one static library that the engine, the plug-in,
# the tools and the tests all link; otherwise every executable would rebuild the framework.
# The definitions and include paths of the modules are re-exported so that consumers see the
# same configuration the library was compiled with.

add_library(kestrelbox_juce STATIC)

target_link_libraries(kestrelbox_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_audio_basics
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        PkgConfig::KESTRELBOX_CODECS)

target_compile_definitions(kestrelbox_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_JACK=1
        JUCE_ALSA=1
        JUCE_STANDALONE_FILTER_WINDOW_USE_KIOSK_MODE=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_VST3_CAN_REPLACE_VST2=0
    INTERFACE
        $<TARGET_PROPERTY:kestrelbox_juce,COMPILE_DEFINITIONS>)

target_include_directories(kestrelbox_juce
    INTERFACE
        $<TARGET_PROPERTY:kestrelbox_juce,INCLUDE_DIRECTORIES>)

set_target_properties(kestrelbox_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Warnings for the project's own targets (JUCE's sources are not ours to clean up).
add_library(kestrelbox_warnings INTERFACE)
target_link_libraries(kestrelbox_warnings INTERFACE juce::juce_recommended_warning_flags)
