# JSON, laid out by hand: string(JSON) would sort the keys and lay them out
# its own way. Every value goes through ten_json_string, and every file
# through ten_json_write, which string(JSON) parses first.
include_guard(GLOBAL)

# ten_json_string(<text> <out>): the text as a JSON string, quoted.
function(ten_json_string text out)
    string(REPLACE "\\" "\\\\" text "${text}")
    string(REPLACE "\"" "\\\"" text "${text}")
    string(REPLACE "\n" "\\n" text "${text}")
    set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# ten_json_write(<file> <text>...): writes the texts, joined, unless they
# are not one JSON value: a fault in the layout stops the release rather
# than ship.
function(ten_json_write file)
    set(text "")
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last})
        string(APPEND text "${ARGV${i}}") # ARGV keeps a value's ";"
    endforeach()
    string(JSON type ERROR_VARIABLE error TYPE "${text}")
    if(error)
        message(FATAL_ERROR "${file}: not JSON: ${error}")
    endif()
    file(WRITE "${file}" "${text}")
endfunction()
