include(${CMAKE_CURRENT_LIST_DIR}/KestrelboxJucePatches.cmake)

# A damaged state string from the host must not abort it, and the values the plug-in sends
# back are of the types its Turtle declares (see the patches' headers).
kestrelbox_patch_juce_source(
    TARGET juce_audio_plugin_client_LV2
    MODULE juce_audio_plugin_client
    SOURCE LV2/juce_LV2_Client.cpp
    UNIT juce_audio_plugin_client_LV2.cpp
    PATCH ${CMAKE_CURRENT_LIST_DIR}/patches/lv2-state-size-prefix.patch
          ${CMAKE_CURRENT_LIST_DIR}/patches/lv2-patch-set-value-type.patch)

# Likewise a damaged size in the VST3 wrapper's own part of a state (see the patch's header).
kestrelbox_patch_juce_source(
    TARGET juce_audio_plugin_client_VST3
    MODULE juce_audio_plugin_client
    SOURCE VST3/juce_VST3_Wrapper.cpp
    UNIT juce_audio_plugin_client_VST3.cpp
    PATCH ${CMAKE_CURRENT_LIST_DIR}/patches/vst3-private-data-size.patch)

juce_add_plugin(Kestrelbox
    PRODUCT_NAME "Kestrelbox"
    COMPANY_NAME "Kestrelbox"
    COMPANY_WEBSITE "https://kestrelbox.org"
    COMPANY_EMAIL "dev@kestrelbox.org"
    BUNDLE_ID "org.kestrelbox.Kestrelbox"
    PLUGIN_MANUFACTURER_CODE Kstb
    PLUGIN_CODE Kbx1
    FORMATS Standalone VST3 LV2
    LV2URI "https://kestrelbox.org/plugins/kestrelbox"
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Instrument Drum Sampler)

target_sources(Kestrelbox PRIVATE src/apps/PluginEntry.cpp)

target_link_libraries(Kestrelbox
    PRIVATE kestrelbox_standalone_launch kestrelbox_ui kestrelbox_warnings)

# Debian's plug-in client falls back to the product name as the LV2 URI unless the URI is
# defined before its settings check runs, so define it for every wrapper.
target_compile_definitions(Kestrelbox PUBLIC
    "JucePlugin_LV2URI=\"https://kestrelbox.org/plugins/kestrelbox\"")

# The standalone runs our own application class (JUCE's, made single-copy), compiled into the
# standalone wrapper only because it needs the wrapper's window class. The JUCE wrapper source
# in the same target is not ours, so the warning flags go on our file alone.
target_compile_definitions(Kestrelbox PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_sources(Kestrelbox_Standalone PRIVATE src/apps/StandaloneApp.h src/apps/StandaloneApp.cpp
                                             src/apps/StandaloneWindow.h src/apps/StandaloneWindow.cpp)
set_source_files_properties(src/apps/StandaloneApp.cpp src/apps/StandaloneWindow.cpp PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>")
target_link_libraries(Kestrelbox_Standalone PRIVATE kestrelbox_single_instance)

# The standalone's own JACK device (MIDI and every bus in one client) links libjack itself;
# JUCE's JACK device loads it at run time.
pkg_check_modules(KESTRELBOX_JACK REQUIRED IMPORTED_TARGET jack)
target_sources(Kestrelbox_Standalone PRIVATE src/apps/JackDeviceType.h src/apps/JackDeviceType.cpp)
set_source_files_properties(src/apps/JackDeviceType.cpp PROPERTIES
    COMPILE_OPTIONS "$<TARGET_PROPERTY:juce::juce_recommended_warning_flags,INTERFACE_COMPILE_OPTIONS>")
target_link_libraries(Kestrelbox_Standalone PRIVATE PkgConfig::KESTRELBOX_JACK)

# What the settings table says of each published parameter (kind, unit, choices), for the
# Turtle step below: the table stays the one declaration of those facts.
add_executable(kestrelbox-parameter-facts src/apps/ParameterFactsMain.cpp)
target_link_libraries(kestrelbox-parameter-facts PRIVATE kestrelbox_plugin kestrelbox_warnings)
set_target_properties(kestrelbox-parameter-facts PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(Kestrelbox_LV2 kestrelbox-parameter-facts)

# JUCE's generator writes the bundle's Turtle after the LV2 module links; correct what it gets
# wrong and describe the parameters as the table does (see the script) right after it, as later
# steps of the same link.
set(KESTRELBOX_PARAMETER_FACTS ${CMAKE_BINARY_DIR}/parameter-facts.cmake)
add_custom_command(TARGET Kestrelbox_LV2 POST_BUILD
    COMMAND kestrelbox-parameter-facts ${KESTRELBOX_PARAMETER_FACTS}
    COMMAND ${CMAKE_COMMAND} "-DBUNDLE=$<TARGET_FILE_DIR:Kestrelbox_LV2>" "-DFACTS=${KESTRELBOX_PARAMETER_FACTS}"
            -P ${CMAKE_CURRENT_LIST_DIR}/FixLv2Turtle.cmake
    VERBATIM)
