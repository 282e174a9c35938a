// The names of yTAVRIN's own variables that its C++ modules share with the
// scripts and formulas. THE NAMES ARE VISIBLE TO SCRIPTS AND MUST NOT
// CHANGE. app::vars also holds the library's well-known names, so an
// application module names every such variable as vars::k...
#pragma once

#include "runtime/xpr/varnames.hpp"

namespace app::vars {

using namespace rt::xpr::vars;

inline constexpr char kBSitstr[] = "B_SITSTR";  // the situation structure of the loaded situation
inline constexpr char kXbSit[] = "XB_SIT";      // the situation being computed
inline constexpr char kXbRind[] = "XB_RIND";    // the row of the cell being computed
inline constexpr char kXbCol[] = "XB_COL";      // the column of the cell being computed
inline constexpr char kXbError[] = "XB_ERROR";  // the error code of the cell being computed
inline constexpr char kLsterr[] = "LSTERR";  // kind of the last error list: 0 correlations, 1 extraction, 2 calculation
inline constexpr char kSitbCod[] = "SITB_COD";  // record variables of the situations table
inline constexpr char kSitbDenum[] = "SITB_DENUM";
inline constexpr char kSitbNbUpd[] = "SITB_NB_UPD";

}  // namespace app::vars
