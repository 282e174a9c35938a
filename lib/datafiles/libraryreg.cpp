/*
 * Assembles the function families a program offers by name, in two calls: RegisterLibraryFamilies
 * for the runtime and general libraries, RegisterDataFileFamilies for definitions and the
 * data-file engine. The second also connects the expression runtime to the work areas, the key
 * evaluator and the console size.
 */
#include "datafiles/libraryreg.hpp"

#include "catalogues/bnrcurs.hpp"
#include "catalogues/cschrates.hpp"
#include "catalogues/csupl.hpp"
#include "commands/gcmd.hpp"
#include "datafiles/datafiles.hpp"
#include "datafiles/progstart.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/definitions.hpp"
#include "editors/ymemo.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "print/xlsxml.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "startup/apllib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/xsales.hpp"
#include "startup/ysubmemo.hpp"
#include "tools/ytools.hpp"
#include "ui/userintf.hpp"

namespace datafiles {

namespace {

// MAXROW()/MAXCOL() follow the console the program runs on.
rt::xpr::ScreenSize consoleSize() {
  const rt::term::Console& con = rt::term::console();
  // maxRow and maxCol are the last positions counted from 0, while the hook returns a size: 24 and
  // 79 give 25 by 80.
  return {con.maxRow() + 1, con.maxCol() + 1};
}

}  // namespace

void RegisterLibraryFamilies(bool exchangeRates) {
  rt::xpr::registerRuntimeFunctions();
  rt::dbf::registerTableFunctions();
  rt::term::registerPrinterFunctions();
  tools::RegisterTools();
  ui::RegisterUi();
  entry::RegisterGetSys();
  startup::RegisterStartup();
  startup::RegisterParam();
  startup::RegisterCompanyRecords();
  startup::RegisterApplications();
  startup::RegisterSubMemo();
  editors::RegisterMemo();
  commands::RegisterCommands();
  // With false, neither rate family is registered here; the supplementary fields below do not
  // depend on the flag.
  if (exchangeRates) {
    catalogues::RegisterExchangeRates();
    catalogues::RegisterBankRates();
  }
  catalogues::RegisterSupplementaryFields();
  print::RegisterXlsXml();
  print::RegisterPrint();
  entry::RegisterEntry();
}

void RegisterDataFileFamilies(bool utility) {
  definitions::RegisterDefinitions();
  RegisterDataFiles();
  RegisterLocalServices(utility);
  RegisterProgramStart();
  // The work areas go in by address, so expressions see the tables the program itself has open,
  // not a copy.
  rt::dbf::installExpressionBinding(&startup::areas());
  startup::setKeyEvaluator(&rt::dbf::DefaultKeyEvaluator());
  // The function is handed over, not its result, so the size is read from the console at each
  // call.
  rt::xpr::setScreenSizeHook(consoleSize);
}

}  // namespace datafiles
