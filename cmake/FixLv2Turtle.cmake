# Corrects the Turtle that JUCE 7.0.5's LV2 generator (juce_lv2_helper) writes into a bundle, so
# that the bundle validates against the LV2 vocabularies, and describes each parameter as the
# settings table declares it. Run as a script right after the generator:
#   cmake -DBUNDLE=<path/to/Name.lv2> [-DFACTS=<parameter facts>] -P FixLv2Turtle.cmake
# FACTS is the script kestrelbox-parameter-facts writes from the settings table (each published
# parameter's kind, unit and choices); without it the parameters keep what JUCE wrote.
#
# Every correction matches the shape of what the generator writes (its indentation, one
# statement per line), never a line number, so it holds however many parameters, ports or
# presets the plug-in publishes. Running it twice changes nothing.

if(NOT DEFINED BUNDLE OR NOT IS_DIRECTORY "${BUNDLE}")
    message(FATAL_ERROR "FixLv2Turtle: BUNDLE must name the generated .lv2 folder")
endif()
if(DEFINED FACTS)
    if(NOT EXISTS "${FACTS}")
        message(FATAL_ERROR "FixLv2Turtle: no parameter facts at ${FACTS}")
    endif()
    include("${FACTS}")
    if(NOT DEFINED KESTRELBOX_PARAMETERS)
        message(FATAL_ERROR "FixLv2Turtle: ${FACTS} lists no parameters")
    endif()
endif()

# How the LV2 units vocabulary names the table's units. Units it has no word for are declared in
# the bundle itself (below), each with the printf format a host renders a value with.
set(_kestrelbox_unit_factor    "units:coef")
set(_kestrelbox_unit_decibels  "units:db")
set(_kestrelbox_unit_semitones "units:semitone12TET")
set(_kestrelbox_unit_hertz     "units:hz")
set(_kestrelbox_unit_seconds   "units:s")
set(_kestrelbox_unit_midiNote  "units:midiNote")
set(_kestrelbox_unit_ratio     "plug:unit_ratio")
set(_kestrelbox_unit_none      "plug:unit_number")
set(_kestrelbox_count_unit     "plug:unit_count")     # a whole number with no unit
# (One string: the semicolons would split a list.)
set(_kestrelbox_own_units
    "plug:unit_ratio\n\ta units:Unit ;\n\trdfs:label \"ratio\" ;\n\tunits:symbol \":1\" ;\n\tunits:render \"%.1f:1\" .\n\nplug:unit_number\n\ta units:Unit ;\n\trdfs:label \"number\" ;\n\tunits:symbol \"\" ;\n\tunits:render \"%.2f\" .\n\nplug:unit_count\n\ta units:Unit ;\n\trdfs:label \"count\" ;\n\tunits:symbol \"\" ;\n\tunits:render \"%.0f\" .\n")

# One parameter resource as the table describes it. JUCE writes every parameter as a float with
# its plain range (and, for a discrete one, scale points at normalised positions, which are wrong
# for any range but 0..1); the label and the range are kept, the rest follows the facts:
#   toggle   rdfs:range atom:Bool, scale points for off and on
#   choice   rdfs:range atom:Int, a scale point named after each choice
#   integer  rdfs:range atom:Int
#   real     rdfs:range atom:Float
# with units:unit for every kind but toggles and choices. (lv2:portProperty, which would also
# say toggled, enumeration or integer, applies to ports only: a parameter says it by its range.)
# Sets <out> to the resource's new text, or to nothing if the facts do not know it.
function(_kestrelbox_describe_parameter block out)
    set(${out} "" PARENT_SCOPE)
    if(NOT block MATCHES "^plug:([A-Za-z0-9_]+)\n\ta lv2:Parameter ;\n")
        return()
    endif()
    set(id "${CMAKE_MATCH_1}")
    if(NOT DEFINED kbx_${id})
        message(FATAL_ERROR "FixLv2Turtle: the bundle has a parameter ${id} the settings table does not publish")
    endif()
    list(GET kbx_${id} 0 kind)
    list(GET kbx_${id} 1 unit)
    foreach(field label default minimum maximum)
        set(${field} "")
    endforeach()
    if(block MATCHES "\n\trdfs:label (\"[^\n]*\") ;")
        set(label "${CMAKE_MATCH_1}")
    endif()
    foreach(field default minimum maximum)
        if(block MATCHES "\n\tlv2:${field} ([-+0-9.eE]+|true|false)[\t ]*[;.]")
            set(${field} "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    if(label STREQUAL "" OR default STREQUAL "" OR minimum STREQUAL "" OR maximum STREQUAL "")
        message(FATAL_ERROR "FixLv2Turtle: the parameter ${id} lacks a label or range in:\n${block}")
    endif()

    set(text "plug:${id}\n\ta lv2:Parameter ;\n\trdfs:label ${label} ;\n")
    if(kind STREQUAL "toggle")
        string(APPEND text "\trdfs:range atom:Bool ;\n")
    elseif(kind STREQUAL "choice" OR kind STREQUAL "integer")
        string(APPEND text "\trdfs:range atom:Int ;\n")
    elseif(kind STREQUAL "real")
        string(APPEND text "\trdfs:range atom:Float ;\n")
    else()
        message(FATAL_ERROR "FixLv2Turtle: the parameter ${id} has an unknown kind ${kind}")
    endif()
    if(NOT kind STREQUAL "toggle" AND NOT kind STREQUAL "choice")
        if(NOT DEFINED _kestrelbox_unit_${unit})
            message(FATAL_ERROR "FixLv2Turtle: the parameter ${id} has a unit ${unit} with no LV2 name")
        endif()
        set(unit_name "${_kestrelbox_unit_${unit}}")
        if(kind STREQUAL "integer" AND unit STREQUAL "none")
            set(unit_name "${_kestrelbox_count_unit}")
        endif()
        string(APPEND text "\tunits:unit ${unit_name} ;\n")
    endif()
    string(APPEND text "\tlv2:default ${default} ;\n\tlv2:minimum ${minimum} ;\n\tlv2:maximum ${maximum}")
    if(kind STREQUAL "toggle" OR kind STREQUAL "choice")
        set(choices "${kbx_${id}_choices}")
        list(LENGTH choices count)
        if(count LESS 4)
            message(FATAL_ERROR "FixLv2Turtle: the parameter ${id} names fewer than two choices")
        endif()
        string(APPEND text " ;\n\tlv2:scalePoint ")
        math(EXPR last "${count} - 1")
        set(separator "")
        foreach(i RANGE 0 ${last} 2)
            math(EXPR j "${i} + 1")
            list(GET choices ${i} value)
            list(GET choices ${j} name)
            string(APPEND text "${separator}[\n\t\trdfs:label \"${name}\" ;\n\t\trdf:value ${value} ;\n\t]")
            set(separator ", ")
        endforeach()
    endif()
    string(APPEND text " .")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Every parameter resource of the dsp.ttl text in <var> rewritten as the facts describe it, and
# the units the bundle declares itself added once.
function(_kestrelbox_describe_parameters var)
    set(text "${${var}}")
    # CMake lists split on semicolons (except between square brackets), both of which Turtle is
    # full of: hide them while walking the resources (one a paragraph, as JUCE writes them).
    string(ASCII 1 hidden)
    string(ASCII 2 open)
    string(ASCII 3 close)
    string(ASCII 4 paragraph)
    string(REPLACE ";" "${hidden}" text "${text}")
    string(REPLACE "[" "${open}" text "${text}")
    string(REPLACE "]" "${close}" text "${text}")
    string(REPLACE "\n\n" "${paragraph}" text "${text}")
    string(REPLACE "${paragraph}" ";" blocks "${text}")
    set(out "")
    set(described 0)
    foreach(block IN LISTS blocks)
        string(REPLACE "${hidden}" ";" block "${block}")
        string(REPLACE "${open}" "[" block "${block}")
        string(REPLACE "${close}" "]" block "${block}")
        _kestrelbox_describe_parameter("${block}" rewritten)
        if(NOT rewritten STREQUAL "")
            set(block "${rewritten}")
            math(EXPR described "${described} + 1")
        endif()
        string(APPEND out "${block}\n\n")
    endforeach()
    string(REGEX REPLACE "\n\n$" "" out "${out}")
    list(LENGTH KESTRELBOX_PARAMETERS published)
    if(NOT described EQUAL published)
        message(FATAL_ERROR "FixLv2Turtle: the bundle describes ${described} parameters, the settings table publishes ${published}")
    endif()
    string(FIND "${out}" "\nplug:unit_number\n" declared)
    if(declared EQUAL -1)
        # Before the plug-in's own resource, after the last parameter's.
        string(FIND "${out}" "\n<" plugin)
        if(plugin EQUAL -1)
            message(FATAL_ERROR "FixLv2Turtle: dsp.ttl has no plug-in resource")
        endif()
        string(SUBSTRING "${out}" 0 ${plugin} before)
        string(SUBSTRING "${out}" ${plugin} -1 after)
        set(out "${before}\n${_kestrelbox_own_units}${after}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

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
        if(DEFINED KESTRELBOX_PARAMETERS)
            _kestrelbox_describe_parameters(text)
        endif()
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
