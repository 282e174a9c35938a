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
#include "startup/startup.hpp"
#include "app/shell/tabledefs.hpp"
#include "datafiles/libraryreg.hpp"

namespace app {

void RegisterAll() {
  // The library's families come first and the data files last, so that
  // where two offer one name the later one wins as it always did.
  datafiles::RegisterLibraryFamilies(true);
  tables::RegisterAccess();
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
  datafiles::RegisterDataFileFamilies(false);
  // The formula language reads the period's tables in the same work areas.
  InstallFormulaAreas(&startup::areas());
}

}  // namespace app
