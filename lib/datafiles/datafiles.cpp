#include "datafiles/datafiles.hpp"

#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsop.hpp"

namespace datafiles {

void RegisterDataFiles() {
  RegisterSalsLib();
  RegisterSalsCalc();
  RegisterSalsRec();
  RegisterSalsForm();
  RegisterSalsFil();
  RegisterSalsHelp();
  RegisterSalsMenu();
  RegisterSalsOp();
  RegisterSalsFis();
  RegisterSalsExp();
  RegisterSalsAdd();
}

}  // namespace datafiles
