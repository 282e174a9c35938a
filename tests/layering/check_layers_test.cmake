# The layering check on small trees: an include of a folder above the
# including one (or beside it, or outside the layered folders) fails it,
# includes of the same or a lower folder pass, whichever way the path is
# written.
#   cmake -DSCRIPT=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
# file|include|pass or fail; an include written <...> is taken as it stands.
set(cases
  # the runtime under everything, its table engine and terminal side by side
  "lib/runtime/xpr/a.cpp|ui/menu.hpp|fail"
  "lib/runtime/xpr/a.cpp|runtime/dbf/table.hpp|fail"
  "lib/runtime/dbf/a.cpp|runtime/term/console.hpp|fail"
  "lib/runtime/term/a.hpp|startup/startup.hpp|fail"
  "lib/runtime/dbf/a.cpp|runtime/xpr/value.hpp|pass"
  # the library: a back-edge between two of its folders
  "lib/ui/a.cpp|entry/fscroll.hpp|fail"
  "lib/tools/a.cpp|commands/gcmd.hpp|fail"
  "lib/ui/a.cpp|<entry/fscroll.hpp>|fail"
  "lib/tables/a.cpp|catalogues/dictrec.hpp|fail"
  "lib/commands/a.cpp|tools/ytools.hpp|pass"
  "lib/tables/a.cpp|commands/gcmd.hpp|pass"
  "lib/ui/a.cpp|runtime/term/console.hpp|pass"
  "lib/ui/a.cpp|lib/runtime/term/console.hpp|pass"
  # the library never reaches the programs, however the path is written
  "lib/ui/a.cpp|app/shell/ytavrin.hpp|fail"
  "lib/ui/a.cpp|../../app/x.hpp|fail"
  "lib/ui/a.cpp|../../utility/ytavrinu.hpp|fail"
  "lib/tables/a.cpp|<app/registerall.hpp>|fail"
  "lib/ui/a.cpp|../entry/fscroll.hpp|fail"
  "lib/entry/a.cpp|../ui/menu.hpp|pass"
  "lib/ui/a.cpp|menu.hpp|pass"
  "lib/ui/a.cpp|../../tests/support/tempdir.hpp|fail"
  # the program: a back-edge between two of its folders
  "app/formula/a.cpp|app/shell/sitbrec.hpp|fail"
  "app/shell/a.cpp|app/compute/rndb.hpp|fail"
  "app/shell/a.cpp|../compute/rndb.hpp|fail"
  "app/compute/a.cpp|app/registerall.hpp|fail"
  "app/shell/a.cpp|app/formula/tavcmp.hpp|pass"
  "app/shell/a.cpp|tables/tablemod.hpp|pass"
  "app/shell/a.cpp|ui/menu.hpp|pass"
  "app/a.cpp|app/compute/rndb.hpp|pass"
  # the two programs never reach each other
  "app/shell/a.cpp|utility/main.hpp|fail"
  "utility/a.cpp|app/shell/sitbrec.hpp|fail"
  "utility/a.cpp|../app/registerall.hpp|fail"
  "utility/a.cpp|tables/tablemod.hpp|pass"
  # a folder outside the order
  "lib/newthing/a.cpp|ui/menu.hpp|fail"
  "lib/ui/a.cpp|newthing/x.hpp|fail"
  "app/newthing/a.cpp|ui/menu.hpp|fail")
set(wrong "")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 inc)
  list(GET parts 2 expected)
  if(NOT inc MATCHES "^<")
    set(inc "\"${inc}\"")
  endif()
  file(REMOVE_RECURSE "${WORK}")
  file(WRITE "${WORK}/${file}" "#include <vector>\n#include <utility>\n#include ${inc}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${SCRIPT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(NOT got STREQUAL expected)
    string(APPEND wrong "  ${file} including ${inc}: ${got}, expected ${expected}\n")
  endif()
endforeach()
# A root with no sources fails; a relative root finds the files all the same.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${SCRIPT} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  string(APPEND wrong "  an empty tree passes\n")
endif()
file(WRITE "${WORK}/tree/lib/ui/a.cpp" "#include \"entry/fscroll.hpp\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=tree -P ${SCRIPT} WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(rc EQUAL 0)
  string(APPEND wrong "  a relative root passes a back-edge\n")
endif()
file(REMOVE_RECURSE "${WORK}")
if(wrong)
  message(FATAL_ERROR "Layering check:\n${wrong}")
endif()
