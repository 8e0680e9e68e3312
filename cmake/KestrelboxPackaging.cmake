# Installing Kestrelbox as a desktop program, and the Debian package made from that with CPack.
#
# Two install components:
#   application  under the prefix's bin/ and share/: the standalone (as `kestrelbox`), the
#                renderer, the menu entry, the icons, the kit file type, the manual pages, the
#                demo kit, the copyright file and the changelog
#   plugins      the VST3 and LV2 bundles under lib/vst3 and lib/lv2, where hosts look for
#                plug-ins installed for the whole system
# The package (`make deb`, or the `package` target) holds both, installed under /usr. The
# per-user install (`make install`) installs the application under ~/.local and copies the
# bundles to ~/.vst3 and ~/.lv2, where hosts look for one user's plug-ins.

if(NOT (KESTRELBOX_BUILD_PLUGIN AND KESTRELBOX_BUILD_TOOLS))
    return()
endif()

include(GNUInstallDirs)

find_program(KESTRELBOX_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(KESTRELBOX_GZIP gzip REQUIRED)

set(KESTRELBOX_PACKAGING_SOURCE ${PROJECT_SOURCE_DIR}/packaging)
set(KESTRELBOX_PACKAGING_BINARY ${PROJECT_BINARY_DIR}/packaging)
set(KESTRELBOX_ICON_SIZES 16 22 24 32 48 64 128 256)

# ---- files made at build time ----------------------------------------------------------------
set(kestrelbox_packaging_outputs)

# The bitmap icons, rendered from the one drawing.
foreach(size IN LISTS KESTRELBOX_ICON_SIZES)
    set(folder ${KESTRELBOX_PACKAGING_BINARY}/icons/${size}x${size})
    add_custom_command(
        OUTPUT ${folder}/kestrelbox.png
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${KESTRELBOX_RSVG_CONVERT} --width=${size} --height=${size}
                --output=${folder}/kestrelbox.png ${KESTRELBOX_PACKAGING_SOURCE}/kestrelbox.svg
        DEPENDS ${KESTRELBOX_PACKAGING_SOURCE}/kestrelbox.svg
        COMMENT "Rendering the ${size}-pixel icon"
        VERBATIM)
    list(APPEND kestrelbox_packaging_outputs ${folder}/kestrelbox.png)
endforeach()

# The manual pages, stamped with the version and compressed as Debian ships them.
foreach(page kestrelbox kestrelbox-render)
    configure_file(${KESTRELBOX_PACKAGING_SOURCE}/${page}.1.in ${KESTRELBOX_PACKAGING_BINARY}/${page}.1 @ONLY)
    add_custom_command(
        OUTPUT ${KESTRELBOX_PACKAGING_BINARY}/${page}.1.gz
        COMMAND ${KESTRELBOX_GZIP} -9 -n -f -k ${KESTRELBOX_PACKAGING_BINARY}/${page}.1
        DEPENDS ${KESTRELBOX_PACKAGING_BINARY}/${page}.1
        COMMENT "Compressing the ${page} manual page"
        VERBATIM)
    list(APPEND kestrelbox_packaging_outputs ${KESTRELBOX_PACKAGING_BINARY}/${page}.1.gz)
endforeach()

# The copyright file in Debian's machine-readable form, with the font licence's full text
# folded in as that form wants it (each line indented, blank lines as " .").
file(READ ${PROJECT_SOURCE_DIR}/resources/OFL.txt ofl_text)
string(STRIP "${ofl_text}" ofl_text)
string(REGEX REPLACE "[ \t]*\n" "\n " ofl_text " ${ofl_text}")
string(REGEX REPLACE "\n \n" "\n .\n" ofl_text "${ofl_text}")
string(REGEX REPLACE "\n \n" "\n .\n" ofl_text "${ofl_text}")
string(REGEX REPLACE "^ \n" " .\n" ofl_text "${ofl_text}")
set(KESTRELBOX_OFL_TEXT "${ofl_text}")
configure_file(${KESTRELBOX_PACKAGING_SOURCE}/copyright.in ${KESTRELBOX_PACKAGING_BINARY}/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/OFL.txt)

add_custom_command(
    OUTPUT ${KESTRELBOX_PACKAGING_BINARY}/changelog.gz
    COMMAND ${KESTRELBOX_GZIP} -9 -n -c ${KESTRELBOX_PACKAGING_SOURCE}/changelog > ${KESTRELBOX_PACKAGING_BINARY}/changelog.gz
    DEPENDS ${KESTRELBOX_PACKAGING_SOURCE}/changelog
    COMMENT "Compressing the changelog")
list(APPEND kestrelbox_packaging_outputs ${KESTRELBOX_PACKAGING_BINARY}/changelog.gz)

add_custom_target(kestrelbox_packaging_files ALL DEPENDS ${kestrelbox_packaging_outputs})

# ---- install rules -----------------------------------------------------------------------------
install(PROGRAMS $<TARGET_FILE:Kestrelbox_Standalone>
    DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME kestrelbox COMPONENT application)
install(TARGETS kestrelbox-render
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT application)

install(FILES ${KESTRELBOX_PACKAGING_SOURCE}/kestrelbox.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT application)
install(FILES ${KESTRELBOX_PACKAGING_SOURCE}/kestrelbox-mime.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kestrelbox.xml COMPONENT application)
install(FILES ${KESTRELBOX_PACKAGING_SOURCE}/kestrelbox.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT application)
foreach(size IN LISTS KESTRELBOX_ICON_SIZES)
    install(FILES ${KESTRELBOX_PACKAGING_BINARY}/icons/${size}x${size}/kestrelbox.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT application)
endforeach()
install(FILES ${KESTRELBOX_PACKAGING_BINARY}/kestrelbox.1.gz ${KESTRELBOX_PACKAGING_BINARY}/kestrelbox-render.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT application)

# The demo kit is written by the build (tools/), not kept in the source tree.
install(DIRECTORY ${PROJECT_BINARY_DIR}/demo-kit/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/kestrelbox/demo-kit COMPONENT application)

# Named after the package, as Debian expects (the default would follow the project's name).
install(FILES ${KESTRELBOX_PACKAGING_BINARY}/copyright ${KESTRELBOX_PACKAGING_BINARY}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kestrelbox COMPONENT application)

install(DIRECTORY $<GENEX_EVAL:$<TARGET_PROPERTY:Kestrelbox_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>
    DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS COMPONENT plugins)
install(DIRECTORY $<GENEX_EVAL:$<TARGET_PROPERTY:Kestrelbox_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>
    DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS COMPONENT plugins)

# Only installed targets are stripped by `--strip` (and CPACK_STRIP_FILES); the standalone is
# installed as a renamed file and the plug-ins as folders, so strip those here.
foreach(component application plugins)
    install(CODE "set(kestrelbox_strip \"${CMAKE_STRIP}\")\nset(kestrelbox_bindir \"${CMAKE_INSTALL_BINDIR}\")"
        COMPONENT ${component})
endforeach()
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND "${kestrelbox_strip}" --strip-unneeded "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${kestrelbox_bindir}/kestrelbox")
    endif()
]] COMPONENT application)
install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
        file(GLOB_RECURSE kestrelbox_libraries
            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/Kestrelbox.vst3/*.so"
            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/Kestrelbox.lv2/*.so")
        foreach(library IN LISTS kestrelbox_libraries)
            execute_process(COMMAND "${kestrelbox_strip}" --strip-unneeded "${library}")
        endforeach()
    endif()
]] COMPONENT plugins)

# ---- the Debian package ------------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrelbox)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Kestrelbox developers")
set(CPACK_PACKAGE_CONTACT "Kestrelbox developers <dev@kestrelbox.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "drum sampler: standalone program, VST3 and LV2 plug-in")
set(CPACK_PACKAGE_DESCRIPTION "\
Kestrelbox plays drum kits from a grid of pads, each with velocity layers,
round-robin variations, choke groups and effects of its own, through seven
stereo outputs. It comes as a program of its own (ALSA or JACK), as VST3 and
LV2 plug-ins, and as a command-line renderer that plays a MIDI file through a
kit into a WAV file. A demo kit is included.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kestrelbox.org")
# dpkg-shlibdeps finds the libraries the binaries link. JUCE opens the X11 libraries at run
# time, so they are named here; JACK is used when present.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libjack-jackd2-0 | libjack0, fonts-dejavu-core")

include(CPack)
