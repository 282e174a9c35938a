# The layering check on small trees: an include of a higher layer fails it,
# includes of the same or a lower layer pass.
#   cmake -DSCRIPT=<check_layers.cmake> -DWORK=<scratch folder> -P check_layers_test.cmake
set(cases
  "lib/runtime/xpr/a.cpp|ui/menu.hpp|fail"
  "lib/runtime/xpr/a.cpp|runtime/dbf/table.hpp|fail"
  "lib/runtime/dbf/a.cpp|runtime/term/console.hpp|fail"
  "lib/runtime/term/a.hpp|startup/startup.hpp|fail"
  "lib/ui/a.cpp|app/shell/ytavrin.hpp|fail"
  "app/shell/a.cpp|utility/main.hpp|fail"
  "lib/runtime/dbf/a.cpp|runtime/xpr/value.hpp|pass"
  "lib/ui/a.cpp|runtime/term/console.hpp|pass"
  "app/shell/a.cpp|ui/menu.hpp|pass")
set(wrong "")
foreach(c ${cases})
  string(REPLACE "|" ";" parts "${c}")
  list(GET parts 0 file)
  list(GET parts 1 inc)
  list(GET parts 2 expected)
  file(REMOVE_RECURSE "${WORK}")
  file(WRITE "${WORK}/${file}" "#include <vector>\n#include \"${inc}\"\n")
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
file(REMOVE_RECURSE "${WORK}")
if(wrong)
  message(FATAL_ERROR "Layering check:\n${wrong}")
endif()
