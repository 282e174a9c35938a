/*
 * Holds one process-wide pointer, swapped by setWorkAreas and read by workAreas; nothing is
 * deleted here.
 */
#include "runtime/xpr/workarea.hpp"

namespace rt::xpr {

namespace {
WorkAreas* installed = nullptr;
}

WorkAreas* setWorkAreas(WorkAreas* areas) {
  WorkAreas* previous = installed;
  installed = areas;
  return previous;
}

WorkAreas* workAreas() { return installed; }

}  // namespace rt::xpr
