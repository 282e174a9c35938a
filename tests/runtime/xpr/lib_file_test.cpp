// The low-level file functions as a script uses them, one statement after
// the other on one file, and FERROR() after each.
#include <gtest/gtest.h>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

TEST(FileFunctions, AScriptWritesReadsAndSeesItsErrors) {
  testing::ensureLibrary();
  testsupport::TempDir dir;
  PrivateScope scope;
  scope.declare("P", Value::text(dir.file("A.TXT")));
  scope.declare("Q", Value::text(dir.file("B.TXT")));
  scope.declare("H", Value::number(-1));
  scope.declare("BUF", Value::text(std::string(4, ' ')));
  struct Step {
    const char* statement;
    const char* result;  // the value as a text
    int ferror;          // FERROR() right after
  };
  const Step steps[] = {
      {"STR(FOPEN(P))", "        -1", 2},
      {"(H := FCREATE(P)) > 2", ".T.", 0},
      {"STR(FWRITE(H, 'abc' + CHR(0) + 'def'))", "         7", 0},
      {"STR(FWRITE(H, 'xyz', 2))", "         2", 0},
      {"STR(FSEEK(H, 0, 2))", "         9", 0},
      {"STR(FSEEK(H, 4))", "         4", 0},
      {"STR(FREAD(H, @BUF, 3)) + BUF", "         3def ", 0},
      {"STR(FSEEK(H, 0))", "         0", 0},
      {"FREADSTR(H, 20)", "abc", 0},
      {"FCLOSE(H)", ".T.", 0},
      {"FCLOSE(H)", ".F.", 21},
      {"FCLOSE(1)", ".F.", 21},
      {"STR(FRENAME(P, Q))", "         0", 0},
      {"STR(FOPEN(Q, 2)) == STR(H)", ".T.", 0},
      {"STR(FERASE(P))", "        -1", 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.statement);
    Value v = evaluateText(s.statement);
    std::string shown = v.isLogical() ? (v.logical() ? ".T." : ".F.") : v.str();
    EXPECT_EQ(shown, s.result);
    EXPECT_EQ(evaluateText("FERROR()").num(), s.ferror);
  }
  evaluateText("FCLOSE(H)");
}

}  // namespace
}  // namespace rt::xpr
