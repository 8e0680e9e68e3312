# Corrects the Turtle that JUCE 7.0.5's LV2 generator (juce_lv2_helper) writes into a bundle, so
# that the bundle validates against the LV2 vocabularies. Run as a script right after the
# generator: cmake -DBUNDLE=<path/to/Name.lv2> -P FixLv2Turtle.cmake
#
# Every correction matches the shape of what the generator writes (its indentation, one
# statement per line), never a line number, so it holds however many parameters, ports or
# presets the plug-in publishes. Running it twice changes nothing.

if(NOT DEFINED BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "FixLv2Turtle: BUNDLE must name the generated .lv2 folder")
endif()

# The generator writes text attributes verbatim between quotes, so a name holding a quote or a
# backslash would end the literal early. Escapes the quotes on every line of the form
#   <tabs><predicate> "<text>" ;   (or . at the end of a statement)
function(_kestrelbox_escape_literals var)
    set(text "${${var}}")
    # Only walk the lines when some line holds more than the two quotes of one literal.
    if(NOT text MATCHES "\n\t+[a-zA-Z0-9]+:[a-zA-Z0-9]+ \"[^\"\n]*[\"\\\\][^\n]*\" [;.]\n")
        return()
    endif()
    # CMake lists split on semicolons (except between square brackets), both of which Turtle
    # is full of: hide them while walking the lines.
    string(ASCII 1 hidden)
    string(ASCII 2 open)
    string(ASCII 3 close)
    string(REPLACE ";" "${hidden}" text "${text}")
    string(REPLACE "[" "${open}" text "${text}")
    string(REPLACE "]" "${close}" text "${text}")
    string(REPLACE "\n" ";" lines "${text}")
    set(out "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^(\t+[a-zA-Z0-9]+:[a-zA-Z0-9]+ \")(.*)(\" (${hidden}|\\.))$")
            set(head "${CMAKE_MATCH_1}")
            set(body "${CMAKE_MATCH_2}")
            set(tail "${CMAKE_MATCH_3}")
            # A body with a backslash was escaped already (by an earlier run).
            if(NOT body MATCHES "\\\\")
                string(REPLACE "\"" "\\\"" body "${body}")
                set(line "${head}${body}${tail}")
            endif()
        endif()
        string(APPEND out "${line}\n")
    endforeach()
    string(REGEX REPLACE "\n$" "" out "${out}")
    string(REPLACE "${hidden}" ";" out "${out}")
    string(REPLACE "${open}" "[" out "${out}")
    string(REPLACE "${close}" "]" out "${out}")
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

function(_kestrelbox_rewrite file)
    set(path "${BUNDLE}/${file}")
    if(NOT EXISTS "${path}")
        return()
    endif()
    file(READ "${path}" text)
    set(original "${text}")

    if(file STREQUAL "dsp.ttl")
        # doap:maintainer and doap:release belong to a doap:Project, which the plug-in resource
        # is not declared to be.
        string(REGEX REPLACE "\n\ta (lv2:InstrumentPlugin|lv2:Plugin) ;\n" "\n\ta \\1 , doap:Project ;\n" text "${text}")
        # An empty company website or mail becomes <>, which resolves to this very file.
        string(REGEX REPLACE "\n\t\tfoaf:(homepage|mbox) <> ;" "" text "${text}")
        # A bare mail address is a relative IRI; foaf:mbox wants a mailto: IRI.
        string(REGEX REPLACE "\n\t\tfoaf:mbox <([^:>\n]+)> ;" "\n\t\tfoaf:mbox <mailto:\\1> ;" text "${text}")
        # Parameter resources (written with one tab, ports with two) get pg:group and
        # lv2:portProperty, which apply to ports only.
        string(REGEX REPLACE "\n\tpg:group [^\n]* ;\n" "\n" text "${text}")
        string(REGEX REPLACE "\n\tlv2:portProperty [^\n]* ;\n" "\n" text "${text}")
    elseif(file STREQUAL "ui.ttl")
        # ui:noUserResize is a feature, not extension data; opts:interface is extension data,
        # not a feature.
        string(REGEX REPLACE "(\tlv2:extensionData\n[^;.]*)\t\tui:noUserResize ,\n" "\\1" text "${text}")
        string(REGEX REPLACE "(\tlv2:optionalFeature\n[^;.]*)\t\topts:interface ,\n" "\\1" text "${text}")
    elseif(file STREQUAL "manifest.ttl")
        # The presets store the program number under a property the bundle never defines.
        string(REGEX MATCH "state:state \\[ <([^>\n]+)>" used "${text}")
        if(used)
            set(property "${CMAKE_MATCH_1}")
            string(FIND "${text}" "\n<${property}>\n" defined)
            if(defined EQUAL -1)
                string(APPEND text
                    "\n<${property}>\n"
                    "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
                    "\trdfs:label \"program\" ;\n"
                    "\trdfs:range xsd:int .\n")
            endif()
        endif()
    endif()

    _kestrelbox_escape_literals(text)

    if(NOT text STREQUAL original)
        file(WRITE "${path}" "${text}")
    endif()
endfunction()

foreach(file dsp.ttl ui.ttl manifest.ttl)
    _kestrelbox_rewrite(${file})
endforeach()
