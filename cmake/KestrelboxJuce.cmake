# JUCE's modules are compiled once per configuration into a static library that the engine,
# the plug-in, the tools and the tests link; otherwise every executable would rebuild the
# framework. The definitions and include paths of the modules are re-exported so that
# consumers see the same configuration the library was compiled with.
#
#   kestrelbox_add_juce_library(NAME [DEFINITIONS ...])

function(kestrelbox_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)

    target_link_libraries(${name}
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

    target_compile_definitions(${name}
        PUBLIC
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_USE_MP3AUDIOFORMAT=1
            JUCE_JACK=1
            JUCE_ALSA=1
            JUCE_DISPLAY_SPLASH_SCREEN=0
            JUCE_MODAL_LOOPS_PERMITTED=0
            JUCE_VST3_CAN_REPLACE_VST2=0
            ${ARG_DEFINITIONS}
        INTERFACE
            $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)

    target_include_directories(${name}
        INTERFACE
            $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)

    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()

kestrelbox_add_juce_library(kestrelbox_juce)

# Warnings for the project's own targets (JUCE's sources are not ours to clean up).
add_library(kestrelbox_warnings INTERFACE)
target_link_libraries(kestrelbox_warnings INTERFACE juce::juce_recommended_warning_flags)
