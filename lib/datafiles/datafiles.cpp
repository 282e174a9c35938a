#include "datafiles/datafiles.hpp"

#include "datafiles/datafiles_int.hpp"

namespace datafiles {

void RegisterDataFiles() {
  RegisterSalsLib();
  RegisterSalsCalc();
  RegisterSalsRec();
  RegisterSalsForm();
  RegisterSalsFil();
  RegisterSalsHelp();
  RegisterSalsMenu();
}

}  // namespace datafiles
