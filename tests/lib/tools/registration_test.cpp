#include <gtest/gtest.h>

#include "runtime/xpr/registry.hpp"
#include "tools/ytools.hpp"

namespace tools {
namespace {

// Stored formulas, scripts and index keys reach these by name only: a name
// missing from the registry is found only when a user's formula fails.
TEST(Registration, EveryToolIsReachableByName) {
  RegisterTools();
  const char* names[] = {
      // text files
      "Y_OPENINP", "Y_GETLINE", "Y_GETCHAR", "Y_CLOSEINP", "Y_OPENOUT", "Y_PUTLINE", "Y_CLOSEOUT", "Y_FILEERR",
      "Y_MEMOREAD", "Y_MEMOWRIT",
      // dates
      "Y_DATETIME", "Y_GETDATESEC", "Y_DTOC", "Y_CTOD", "Y_CMONTH", "X_LUNA", "X_LUNAAN", "Y_LDOM", "Y_DOW",
      "Y_CDOW", "Y_DIFDATE", "Y_DIFYEAR", "Y_DIFMONTH", "Y_DIFDAY", "Y_ADDPERIOADA", "Y_DIFPERIOADE",
      "D_PASTE_RUSALII", "Y_ZISARB", "Y_TIMER",
      // numbers
      "DROUND", "UROUND", "TROUND", "OROUND", "Y_DIV", "Y_REPARTN", "STR0", "Y_NRLITERE", "Y_MONLITERE",
      "Y_LEILITERE", "Y_INCNRDOC", "Y_MAXNRDOC", "Y_LEFTALPHA", "Y_TRANSFORM",
      // texts
      "Y_PADR", "Y_PADC", "Y_PADL", "Y_PADM", "Y_MLPOS", "Y_TYPE", "Y_UCARS", "Y_TRIMDBSPACE", "Y_ATB",
      "Y_SPLITSTR", "Y_SEPLIST", "Y_SEPELEM", "Y_CVLOC", "Y_CVCHAR", "Y_CVHTML", "Y_ISHTMXML", "Y_GETATOM",
      "Y_EOLCONV", "Y_ENCODE", "Y_DECODE",
      // paths and directories
      "Y_PATHVALID", "Y_FDEXIST", "Y_ABSPATH", "Y_TRUEPATH", "Y_OSPATH", "Y_MAPPATH", "Y_TRPATH", "Y_STPATH",
      "Y_ADDPATH", "Y_ADDSL", "Y_CUTSL", "Y_PATH", "Y_FILENAME", "Y_FILE", "Y_FILEFNAME", "Y_FILEEXT", "Y_DRIVE",
      "Y_CURDRIVE", "Y_RESOURCE", "Y_ALLF", "Y_VALFNAME", "Y_VALENVNAME", "Y_DELTODIGIT", "Y_ISDIR", "Y_FILEEX",
      "Y_DIRECTORY", "Y_DISKCHANGE", "Y_DIRCHANGE", "Y_DIRREMOVE", "Y_PUSHD", "Y_POPD", "Y_SETFILECASE",
      "Y_HFDATTRIB", "Y_CHMOD", "Y_RATTRIB", "Y_COPYFILE", "Y_MD", "Y_FILEONPATH", "Y_TRSFFNAME", "Y_DIRREC",
      "Y_DIRDBF", "Y_ALIGNEXT", "GETPRINTERS", "GETDEFAULTPRINTER", "READPRINTERS", "GETSHORTFILENAME",
  };
  for (const char* name : names) EXPECT_TRUE(rt::xpr::hasFunction(name)) << name;
  // Index keys are typed without running program functions.
  EXPECT_EQ(rt::xpr::findFunction("y_dtoc")->kind, rt::xpr::FunctionKind::kBuiltin);
}

}  // namespace
}  // namespace tools
