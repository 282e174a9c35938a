#include "app/registerall.hpp"

#include "app/compute/corerr.hpp"
#include "app/compute/extrag.hpp"
#include "app/compute/openfdb.hpp"
#include "app/compute/rndb.hpp"
#include "app/compute/rndbprint.hpp"
#include "app/compute/verif.hpp"
#include "app/compute/celliter.hpp"
#include "app/compute/expdgfpj.hpp"
#include "app/compute/export.hpp"
#include "app/formula/contop.hpp"
#include "app/formula/hlpcont.hpp"
#include "app/formula/tavcmp.hpp"
#include "app/shell/drdblib.hpp"
#include "tables/tablemod.hpp"
#include "app/formula/tavtgr.hpp"
#include "tables/xaccesb.hpp"
#include "editors/ymemo.hpp"
#include "catalogues/bnrcurs.hpp"
#include "catalogues/cschrates.hpp"
#include "catalogues/csupl.hpp"
#include "commands/gcmd.hpp"
#include "datafiles/datafiles.hpp"
#include "datafiles/xinfo.hpp"
#include "definitions/definitions.hpp"
#include "startup/ysubmemo.hpp"
#include "print/xlsxml.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/ntx.hpp"
#include "print/print.hpp"
#include "runtime/term/printer.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "startup/apllib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/xsales.hpp"
#include "tools/ytools.hpp"
#include "ui/userintf.hpp"
#include "app/shell/tabledefs.hpp"

namespace app {

namespace {

// MAXROW()/MAXCOL() follow the console the program runs on.
rt::xpr::ScreenSize consoleSize() {
  const rt::term::Console& con = rt::term::console();
  return {con.maxRow() + 1, con.maxCol() + 1};
}

}  // namespace

void RegisterAll() {
  // Order matters where two families offer one name: the later one wins,
  // so the library's own functions come after the runtime's.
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
  editors::RegisterSubMemo();
  editors::RegisterMemo();
  commands::RegisterCommands();
  catalogues::RegisterExchangeRates();
  catalogues::RegisterBankRates();
  catalogues::RegisterSupplementaryFields();
  print::RegisterXlsXml();
  print::RegisterPrint();
  entry::RegisterEntry();
  RegisterAccess();
  RegisterFormulaLanguage();
  RegisterAccountFunctions();
  RegisterChartHelp();
  RegisterFormulaSemantics();
  RegisterTableModules();
  RegisterDrdbLib();
  RegisterOpenFdb();
  RegisterErrorList();
  RegisterExtraction();
  RegisterRndb();
  RegisterRndbPrint();
  RegisterVerification();
  RegisterCellIterator();
  RegisterDeclarationFiles();
  RegisterExport();
  definitions::RegisterDefinitions();
  datafiles::RegisterDataFiles();
  datafiles::RegisterLocalServices(false);

  // Compiled texts read and write the session's tables, index keys compile
  // through the expression language (Y_DTOC inside a key included), and the
  // formula language reads the period's tables in the same work areas.
  rt::dbf::installExpressionBinding(&startup::areas());
  startup::setKeyEvaluator(&rt::dbf::DefaultKeyEvaluator());
  InstallFormulaAreas(&startup::areas());
  rt::xpr::setScreenSizeHook(consoleSize);
}

}  // namespace app
