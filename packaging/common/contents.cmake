# Reads packaging/common/contents.txt, what every package holds, for the
# format writers.
#
# ten_contents(<format> <out> PROGRAM <program> NOTICES <notices>): sets
#   <out> to one item per file that the format holds, in the table's
#   order, each "role|source|mode|path": the source a file (the program, the plain
#   manual page, the notices or the repository's file), and the path the
#   format's column gives, with @PROGRAM@ put in.
# ten_contents_place(<items> <dir>): copies each item to <dir>/<path>,
#   gzipped where the path ends in .gz; ten_contents_item(<item>) sets its
#   fields as item_<field>; ten_contents_path(<items> <role> <out>) gives
#   one role's path.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/helpers.cmake")

set(ten_contents_table "${CMAKE_CURRENT_LIST_DIR}/contents.txt")

function(ten_contents format out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "PROGRAM;NOTICES" "")
    set(program "${arg_PROGRAM}")
    set(notices "${arg_NOTICES}")
    file(STRINGS "${ten_contents_table}" lines REGEX "^[^# ]")
    list(POP_FRONT lines header)
    string(REGEX MATCHALL "[^ ]+" columns "${header}")
    list(FIND columns "${format}" at)
    if(at LESS 3)
        message(FATAL_ERROR "${ten_contents_table} has no column for ${format}")
    endif()
    get_filename_component(program_name "${program}" NAME)
    release_man_page(page)
    set(items "")
    foreach(line ${lines})
        string(REGEX MATCHALL "[^ ]+" words "${line}")
        list(GET words 0 role)
        list(GET words 1 source)
        list(GET words 2 mode)
        list(GET words ${at} path)
        if(path STREQUAL "-")
            continue()
        endif()
        string(REPLACE "@PROGRAM@" "${program_name}" path "${path}")
        if(source STREQUAL "program")
            set(source "${program}")
        elseif(source STREQUAL "page")
            set(source "${page_plain}")
        elseif(source STREQUAL "notices")
            set(source "${notices}")
        else()
            set(source "${root}/${source}")
        endif()
        list(APPEND items "${role}|${source}|${mode}|${path}")
    endforeach()
    set(${out} "${items}" PARENT_SCOPE)
endfunction()

# ten_contents_item(<item>): sets item_role, item_source, item_mode and
# item_path to one item's fields.
macro(ten_contents_item item)
    string(REPLACE "|" ";" _ten_fields "${item}")
    list(GET _ten_fields 0 item_role)
    list(GET _ten_fields 1 item_source)
    list(GET _ten_fields 2 item_mode)
    list(GET _ten_fields 3 item_path)
endmacro()

function(ten_contents_place items dir)
    foreach(item ${items})
        ten_contents_item("${item}")
        get_filename_component(parent "${dir}/${item_path}" DIRECTORY)
        file(MAKE_DIRECTORY "${parent}")
        get_filename_component(source_name "${item_source}" NAME)
        if(item_path MATCHES "\\.gz$" AND NOT item_source MATCHES "\\.gz$")
            gzip_file("${item_source}" "${dir}/${item_path}")
        else()
            get_filename_component(name "${item_path}" NAME)
            # file(COPY) keeps the source's name, so copy, then rename.
            file(COPY "${item_source}" DESTINATION "${parent}")
            if(NOT source_name STREQUAL name)
                file(RENAME "${parent}/${source_name}" "${dir}/${item_path}")
            endif()
        endif()
    endforeach()
endfunction()

function(ten_contents_path items role out)
    set(${out} "" PARENT_SCOPE)
    foreach(item ${items})
        ten_contents_item("${item}")
        if(item_role STREQUAL role)
            set(${out} "${item_path}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()
