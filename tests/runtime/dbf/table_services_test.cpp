// The table services as a script calls them, one statement after the other:
// create, open, fill, index (and its list cleared and filled again), copy with a condition, total by key, the text
// form out and back, append from, pack.
#include <gtest/gtest.h>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/dbf/binding_support.hpp"

namespace rt::dbf {
namespace {

using rt::xpr::Value;

TEST(TableServices, AScriptBuildsCopiesTotalsAndPacksTables) {
  bindingtest::RegisterFunctions();
  rt::xpr::ScopedSettings settings;
  testsupport::TempDir dir;
  WorkAreas areas;
  WorkAreas* previous = installExpressionBinding(&areas);
  rt::xpr::PrivateScope scope;
  scope.declare("D", Value::text(dir.path().string() + "/"));
  struct Step {
    const char* statement;
    const char* shown;  // the value shown, "" to ignore it
  };
  const Step steps[] = {
      {"DBCREATE(D + 'ACC', {{'CONT', 'C', 6, 0}, {'SUMA', 'N', 10, 2}})", ""},
      {"DBUSEAREA(.T., , D + 'ACC', 'ACC', .F.)", ""},
      {"ALIAS() + STR(FCOUNT(), 2)", "ACC 2"},
      {"AEVAL({{'401', 10}, {'4111', 5}, {'401', 7}, {'5121', 1}}, "
       "{|r| DBAPPEND(), FIELDPUT(1, r[1]), FIELDPUT(2, r[2])})", ""},
      {"DBCREATEINDEX(D + 'ACC', 'CONT', {|| CONT})", ""},
      {"INDEXKEY(1)", "CONT"},
      {"ORDLISTCLEAR(), DBGOTOP(), DBSKIP(), TRIM(CONT) + STR(INDEXORD(), 2)", "4111 0"},
      {"ORDLISTADD(D + 'ACC'), DBGOTOP(), DBSKIP(), TRIM(CONT) + STR(INDEXORD(), 2)", "401 1"},
      {"__DBCOPY(D + 'BIG', , {|| SUMA > 6})", ""},
      {"__DBTOTAL(D + 'TOT', {|| CONT}, {'SUMA'})", ""},
      {"__DBSDF(.T., D + 'ACC')", ""},
      {"DBUSEAREA(.T., , D + 'BIG', 'BIG', .F.)", ""},
      {"STR(RECCOUNT(), 2)", " 2"},
      {"DBUSEAREA(.T., , D + 'TOT', 'TOT', .T.)", ""},
      {"STR(RECCOUNT(), 2)", " 3"},
      {"TOT->(DBGOTOP(), CONT + STR(SUMA, 6, 2))", "401    17.00"},
      {"DBSELECTAREA('BIG'), __DBSDF(.F., D + 'ACC'), STR(RECCOUNT(), 2)", " 6"},
      {"__DBAPP(D + 'TOT'), STR(RECCOUNT(), 2)", " 9"},
      {"DBGOTOP(), DBDELETE(), __DBPACK(), STR(RECCOUNT(), 2)", " 8"},
      {"__DBZAP(), STR(RECCOUNT(), 2)", " 0"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.statement);
    Value v;
    ASSERT_NO_THROW(v = rt::xpr::evaluateText(s.statement));
    if (*s.shown) { EXPECT_EQ(rt::xpr::displayValue(v), s.shown); }
  }
  areas.closeAll();
  installExpressionBinding(previous);
}

}  // namespace
}  // namespace rt::dbf
