# Fails when a source file includes a header of a folder that is not its own
# and not below it in the order of layers. Calls that go up go through the
# function registry or an installed hook instead.
#   cmake -DROOT=<source tree> -P check_layers.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
# A relative root is taken from the current folder, as a shell user means it.
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The order of layers, from the ground up: "folder|the folders it sits on".
# A folder may include its own headers and those of every folder below it
# (the folders it sits on, and theirs); siblings (the table engine and the
# terminal, the two programs) never include each other. Every folder of lib/,
# lib/runtime/, app/ and utility/ must appear here: a new one takes its place
# in the order before it can hold code. The README's layout section says the
# same in words.
set(layers
  "lib/runtime/xpr|"
  "lib/runtime/dbf|lib/runtime/xpr"
  "lib/runtime/term|lib/runtime/xpr"
  "lib/ui|lib/runtime/dbf,lib/runtime/term"
  "lib/entry|lib/ui"
  "lib/startup|lib/entry"
  "lib/tools|lib/startup"
  "lib/editors|lib/tools"
  "lib/print|lib/editors"
  "lib/commands|lib/print"
  "lib/tables|lib/commands"
  "lib/catalogues|lib/tables"
  "lib/definitions|lib/catalogues"
  "lib/datafiles|lib/definitions"
  "app/formula|lib/datafiles"
  "app/shell|app/formula"
  "app/compute|app/shell"
  "app|app/compute"
  "utility|lib/datafiles")

# Includes not yet mended, "file|include": they pass until they are mended,
# and the list only shrinks.
set(pending)

# The folder a path (relative to ROOT) belongs to: lib/runtime/<x>, lib/<x>,
# app/<x>, app (the files directly in app/), utility; "" for anything else.
function(layer_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(LENGTH parts n)
  list(GET parts 0 top)
  set(folder "")
  if(top STREQUAL "lib" AND n GREATER 2)
    list(GET parts 1 second)
    if(second STREQUAL "runtime" AND n GREATER 3)
      list(GET parts 2 third)
      set(folder "lib/runtime/${third}")
    elseif(NOT second STREQUAL "runtime")
      set(folder "lib/${second}")
    endif()
  elseif(top STREQUAL "app")
    if(n GREATER 2)
      list(GET parts 1 second)
      set(folder "app/${second}")
    else()
      set(folder "app")
    endif()
  elseif(top STREQUAL "utility")
    set(folder "utility")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# below_<folder>: the folders directly under each folder of the order.
set(known "")
foreach(entry ${layers})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 folder)
  list(LENGTH parts n)
  set(direct "")
  if(n GREATER 1)
    list(GET parts 1 direct)
    string(REPLACE "," ";" direct "${direct}")
  endif()
  foreach(d ${direct})
    if(NOT d IN_LIST known)
      message(FATAL_ERROR "check_layers: ${folder} sits on ${d}, which is not listed before it")
    endif()
  endforeach()
  list(APPEND known "${folder}")
  set("below_${folder}" "${direct}")
endforeach()

# allowed_<folder>: the folder itself and everything below it.
foreach(folder ${known})
  set(todo "${folder}")
  set(seen "")
  while(todo)
    list(POP_FRONT todo f)
    if(NOT f IN_LIST seen)
      list(APPEND seen "${f}")
      list(APPEND todo ${below_${f}})
    endif()
  endwhile()
  set("allowed_${folder}" "${seen}")
endforeach()

# The folders whose name may begin an include path <...> found through lib/.
set(lib_roots "")
foreach(folder ${known})
  if(folder MATCHES "^lib/([^/]+)")
    list(APPEND lib_roots "${CMAKE_MATCH_1}")
  endif()
endforeach()

set(faults "")
file(GLOB_RECURSE files RELATIVE "${ROOT}"
  "${ROOT}/lib/*.cpp" "${ROOT}/lib/*.hpp" "${ROOT}/lib/*.h"
  "${ROOT}/app/*.cpp" "${ROOT}/app/*.hpp" "${ROOT}/app/*.h"
  "${ROOT}/utility/*.cpp" "${ROOT}/utility/*.hpp" "${ROOT}/utility/*.h")
# A check that read nothing proves nothing: a wrong root must not pass.
if(NOT files)
  message(FATAL_ERROR "check_layers: no source files under ${ROOT}")
endif()
foreach(rel ${files})
  layer_of("${rel}" from)
  if(NOT from IN_LIST known)
    string(APPEND faults "  ${rel}: its folder ${from} has no place in the order of layers\n")
    continue()
  endif()
  get_filename_component(dir "${rel}" DIRECTORY)
  file(STRINGS "${ROOT}/${rel}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${lines})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
      set(inc "${CMAKE_MATCH_1}")
      set(quoted TRUE)
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
      set(inc "${CMAKE_MATCH_1}")
      set(quoted FALSE)
    else()
      continue()
    endif()
    # Where the compiler finds it: beside the including file first (quoted
    # includes), then through lib/ and the source root.
    set(target "")
    string(REGEX MATCH "^[^/]+" first "${inc}")
    if(quoted AND (inc MATCHES "^\\.\\.?/" OR EXISTS "${ROOT}/${dir}/${inc}" OR NOT inc MATCHES "/"))
      cmake_path(SET target NORMALIZE "${dir}/${inc}")
    elseif(NOT inc MATCHES "/")
      # <utility>, <string>: the standard library.
    elseif(first STREQUAL "lib" OR first STREQUAL "app" OR first STREQUAL "utility")
      cmake_path(SET target NORMALIZE "${inc}")
    elseif(quoted OR first IN_LIST lib_roots)
      cmake_path(SET target NORMALIZE "lib/${inc}")
    endif()
    if(target STREQUAL "")
      continue()
    endif()
    layer_of("${target}" to)
    set(fault "")
    if(to STREQUAL "")
      if(target MATCHES "^\\.\\./" OR target MATCHES "^(tests|tools|bench|demo)/")
        set(fault "outside the layered folders")
      endif()
    elseif(NOT to IN_LIST known)
      set(fault "${to} has no place in the order of layers")
    elseif(NOT to IN_LIST allowed_${from})
      set(fault "${to} is not below ${from}")
    endif()
    if(fault AND NOT "${rel}|${inc}" IN_LIST pending)
      string(APPEND faults "  ${rel}: ${inc} (${fault})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the order of layers:\n${faults}")
endif()
