// Application records (module APLLIB): looking up the record of a program
// in the applications table (alias apl) and picking one in a browse.
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace startup {

struct AppRecord {
  bool found = false;
  std::string exeFile;  // blanks of the field's width when not found
  int nbUpd = 0;
};

// VF_APL: in the open apl work area, the first non-deleted record, in record
// order, whose CODE begins with `code`. Not found goes back to the record
// that was current. The index order and the selected area are restored.
AppRecord findApplication(std::string_view code);

// The pick list of the applications table (HLP_APL): columns `codeHeading`
// (CODE) and EXE_FILE, or for `colours` the colour files first. Enter types
// the chosen code into the asking field (537 first, Enter after it unless
// `enter` is .F. or confirm is off); Esc goes back to the record that was
// current. True when a record was chosen.
bool pickApplication(const rt::xpr::Value& top, const rt::xpr::Value& left, const rt::xpr::Value& bottom,
                     const rt::xpr::Value& enter, bool colours, const std::string& codeHeading);

// Registers VF_APL and HLP_APL.
void RegisterApplications();

}  // namespace startup
