# Fails when a source file includes a header of a layer above its own: the
# runtime never reaches the subsystems or the programs, and the subsystem
# library never reaches the programs. Calls that go up go through the
# function registry instead.
#   cmake -DROOT=<source tree> -P check_layers.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

# folder|prefixes: every quoted include of the folder's files begins with one
# of the prefixes (comma separated).
set(layers
  "lib/runtime/xpr|runtime/xpr/"
  "lib/runtime/dbf|runtime/xpr/,runtime/dbf/"
  "lib/runtime/term|runtime/xpr/,runtime/term/")
# folder|prefixes: no quoted include of the folder's files begins with one.
set(forbidden
  "lib|app/,utility/"
  "app|utility/"
  "utility|app/")

set(faults "")
# Checks every quoted include of the folder's files:
# `mode` ALLOW reports includes matching none of the prefixes, DENY those
# matching one.
function(check_folder dir mode prefixes)
  file(GLOB_RECURSE files "${ROOT}/${dir}/*.cpp" "${ROOT}/${dir}/*.hpp")
  set(found "")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" inc "${line}")
      set(matched FALSE)
      foreach(prefix ${prefixes})
        string(FIND "${inc}" "${prefix}" at)
        if(at EQUAL 0)
          set(matched TRUE)
        endif()
      endforeach()
      if((mode STREQUAL "ALLOW" AND NOT matched) OR (mode STREQUAL "DENY" AND matched))
        file(RELATIVE_PATH rel "${ROOT}" "${f}")
        string(APPEND found "  ${rel}: ${inc}\n")
      endif()
    endforeach()
  endforeach()
  set(faults "${faults}${found}" PARENT_SCOPE)
endfunction()

foreach(entry ${layers})
  string(REGEX REPLACE "[|,]" ";" parts "${entry}")
  list(GET parts 0 dir)
  list(SUBLIST parts 1 -1 allowed)
  check_folder("${dir}" ALLOW "${allowed}")
endforeach()
foreach(entry ${forbidden})
  string(REGEX REPLACE "[|,]" ";" parts "${entry}")
  list(GET parts 0 dir)
  list(SUBLIST parts 1 -1 banned)
  check_folder("${dir}" DENY "${banned}")
endforeach()

if(faults)
  message(FATAL_ERROR "Includes of a higher layer:\n${faults}")
endif()
