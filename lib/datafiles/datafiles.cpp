/*
 * Runs the registrars of the engine's modules one after another, so that a single call from
 * RegisterDataFileFamilies covers them; a further module needs its own line here.
 */
#include "datafiles/datafiles.hpp"

#include "datafiles/datafiles_int.hpp"
#include "datafiles/salsfn.hpp"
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
  RegisterSalsExt();
  RegisterSalsUtil();
  RegisterSalsN8();
  RegisterSalsPrint();
  RegisterSalsOp();
  RegisterSalsFis();
  RegisterSalsExp();
  RegisterSalsAdd();
}

}  // namespace datafiles
