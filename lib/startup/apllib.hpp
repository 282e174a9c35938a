// Application records (module APLLIB): looking up the record of a program
// in the applications table (alias apl) and picking one in a browse.
#pragma once

#include <string>
#include <string_view>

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

// Registers VF_APL and HLP_APL.
void RegisterApplications();

}  // namespace startup
