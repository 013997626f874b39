cmake_minimum_required(VERSION 3.25)
# The manual page says what the program's own help says:
#   cmake -DKORLIX=korlix [-DKORLIX_A=korlix-a] -DPAGE=korlix.1 [-DMAN=man] -P man_page_matches_help.cmake
# - every command `korlix --help` lists has an entry in the page's COMMANDS;
# - every option any command's --help names is in the page, and every option
#   the page names is in some command's help (a page that documents an
#   option the program no longer has is as wrong as one that misses one);
# - with man(1) at hand, the page renders without a warning.

function(help_of out)
  execute_process(COMMAND ${KORLIX} ${ARGN} --help OUTPUT_VARIABLE text ERROR_VARIABLE text RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "korlix ${ARGN} --help failed (${rc}):\n${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The long options a text names, each once, sorted.
function(options_in out text)
  string(REGEX MATCHALL "--[a-z][a-z0-9-]*[a-z0-9]" found "${text}")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

help_of(overview)
# The commands: the lines of the block after "Commands:", up to its first
# empty line, each "  name  what it does".
string(FIND "${overview}" "Commands:\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "korlix --help lists no commands:\n${overview}")
endif()
string(SUBSTRING "${overview}" ${at} -1 rest)
string(REPLACE "\n" ";" lines "${rest}")
list(REMOVE_AT lines 0)
set(commands "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    break()
  endif()
  if(line MATCHES "^  ([a-z]+)  ")
    list(APPEND commands ${CMAKE_MATCH_1})
  endif()
endforeach()
list(LENGTH commands count)
if(count LESS 5)
  message(FATAL_ERROR "korlix --help lists only ${count} commands: ${commands}")
endif()

file(READ "${PAGE}" page)
# Roff writes a hyphen-minus as \-.
string(REPLACE "\\-" "-" page_text "${page}")
# Each command has its entry in the COMMANDS section itself.
string(REGEX MATCH "\n\\.SH COMMANDS\n(.*)\n\\.SH " command_section "${page_text}")
set(command_section "\n${CMAKE_MATCH_1}")

set(problems "")
set(help_text "${overview}")
foreach(command IN LISTS commands)
  if(NOT command_section MATCHES "\n\\.(B|BI) \"?${command}[ \"\n]")
    list(APPEND problems "the command ${command} has no entry")
  endif()
  if(NOT command STREQUAL "help" AND NOT command STREQUAL "version")
    help_of(text ${command})
    string(APPEND help_text "${text}")
  endif()
endforeach()

# The page covers korlix-a as well: its help counts too.
if(KORLIX_A)
  help_of(text_a)
  string(APPEND help_text "${text_a}")
  set(KORLIX ${KORLIX_A})
  foreach(command IN LISTS commands)
    if(NOT command STREQUAL "help" AND NOT command STREQUAL "version")
      help_of(text ${command})
      string(APPEND help_text "${text}")
    endif()
  endforeach()
endif()

options_in(help_options "${help_text}")
options_in(page_options "${page_text}")
foreach(option IN LISTS help_options)
  if(NOT option IN_LIST page_options)
    list(APPEND problems "${option} is in the help, not in the page")
  endif()
endforeach()
foreach(option IN LISTS page_options)
  if(NOT option IN_LIST help_options)
    list(APPEND problems "${option} is in the page, not in any help")
  endif()
endforeach()

if(MAN)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 ${MAN} --warnings -E UTF-8 -l "${PAGE}"
                  OUTPUT_QUIET ERROR_VARIABLE warnings RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT warnings STREQUAL "")
    list(APPEND problems "man renders it with warnings: ${warnings}")
  endif()
endif()

if(problems)
  list(JOIN problems "\n  " shown)
  message(FATAL_ERROR "${PAGE} and the help differ:\n  ${shown}")
endif()
list(LENGTH help_options option_count)
message(STATUS "${count} commands and ${option_count} options, the same in the page and the help")
