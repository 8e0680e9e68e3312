# JUCE's modules are compiled once per configuration into two static libraries, so that no
# executable rebuilds the framework and the layers below the plug-in adaptor cannot link the
# plug-in, window or device modules even by accident:
#   kestrelbox_juce_base  core, events, data structures, audio basics and formats, dsp
#                         (the engine, the kit code, the session and the renderer)
#   kestrelbox_juce       graphics, windows, devices, plug-in processors, over the base
#                         (the plug-in adaptor, the window, the hosts in the tests)
# Each library compiles only its own modules' sources; the definitions and include paths of
# the modules are re-exported so that consumers see the configuration they were built with.
#
#   kestrelbox_add_juce_library(NAME MODULES module... [BASE library] [DEFINITIONS ...])

set(KESTRELBOX_JUCE_BASE_MODULES
    juce_core juce_events juce_data_structures juce_audio_basics juce_audio_formats juce_dsp)
set(KESTRELBOX_JUCE_UPPER_MODULES
    juce_graphics juce_gui_basics juce_gui_extra juce_audio_devices juce_audio_processors
    juce_audio_utils)

function(kestrelbox_add_juce_library name)
    cmake_parse_arguments(ARG "" "BASE" "MODULES;DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    set(every_module ${KESTRELBOX_JUCE_BASE_MODULES} ${KESTRELBOX_JUCE_UPPER_MODULES})

    # A module target would bring the sources of every module it depends on; take each one's
    # own sources, definitions and include paths, and its links other than modules.
    foreach(module IN LISTS ARG_MODULES)
        get_target_property(sources juce::${module} INTERFACE_SOURCES)
        target_sources(${name} PRIVATE ${sources})
        foreach(property COMPILE_DEFINITIONS INCLUDE_DIRECTORIES COMPILE_OPTIONS)
            get_target_property(values juce::${module} INTERFACE_${property})
            if(values)
                set_property(TARGET ${name} APPEND PROPERTY ${property} ${values})
            endif()
        endforeach()
        get_target_property(links juce::${module} INTERFACE_LINK_LIBRARIES)
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^juce::" "" bare "${link}")
            if(NOT bare IN_LIST every_module)
                target_link_libraries(${name} PRIVATE ${link})
            endif()
        endforeach()
    endforeach()

    target_link_libraries(${name}
        PUBLIC
            juce::juce_recommended_config_flags
            PkgConfig::KESTRELBOX_CODECS)
    if(ARG_BASE)
        target_link_libraries(${name} PUBLIC ${ARG_BASE})
    endif()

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

kestrelbox_add_juce_library(kestrelbox_juce_base MODULES ${KESTRELBOX_JUCE_BASE_MODULES})
kestrelbox_add_juce_library(kestrelbox_juce MODULES ${KESTRELBOX_JUCE_UPPER_MODULES} BASE kestrelbox_juce_base)

add_library(kestrelbox_warnings INTERFACE)
target_link_libraries(kestrelbox_warnings INTERFACE juce::juce_recommended_warning_flags)
