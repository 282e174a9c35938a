// The table engine joined to the expression language: fields by alias and
// unqualified names on real tables, the table functions, filters and locate
// from texts, SET DELETED from the one settings set, compiled keys, and
// storage failures as error objects.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/key_expr.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/settings.hpp"
#include "support/tempdir.hpp"
#include "tests/runtime/dbf/binding_support.hpp"
#include "runtime/xpr/dates.hpp"

namespace rt::dbf {
namespace {

using rt::xpr::evaluateText;
using rt::xpr::Value;
using testsupport::TempDir;

// The reference tables opened in areas 1 (REFDRD) and 2 (REFCONT), bound.
class Bound : public ::testing::Test {
 protected:
  void SetUp() override {
    bindingtest::RegisterFunctions();
    rt::xpr::settings().exclusive = false;
    dir_.copyFixture("REFDRD.DBT");
    ASSERT_TRUE(areas_.use(1, dir_.copyFixture("REFDRD.DBF"), "", 0, false).ok());
    ASSERT_TRUE(areas_.use(2, dir_.copyFixture("REFCONT.DBF"), "", 0, false).ok());
    previous_ = installExpressionBinding(&areas_);
    areas_.select(1);
  }
  void TearDown() override {
    installExpressionBinding(previous_);
    rt::xpr::setErrorHandler(Value());
  }
  Table& drd() { return *areas_.table(1); }
  Table& cont() { return *areas_.table(2); }
  std::string show(const std::string& text) { return rt::xpr::displayValue(evaluateText(text)); }
  int genCodeOf(const std::string& text) {
    try {
      evaluateText(text);
    } catch (const rt::xpr::Error& e) {
      return e.object().genCode;
    }
    return 0;
  }

  rt::xpr::ScopedSettings settings_;
  TempDir dir_;
  WorkAreas areas_;
  WorkAreas* previous_ = nullptr;
};

TEST_F(Bound, FieldsByAliasExpressionAliasAndUnqualifiedName) {
  drd().goTo(97);
  cont().goTo(3);
  struct Case {
    const char* text;
    char type;
    const char* shown;
  };
  const Case kCases[] = {
      {"CODR", 'C', "0097"},
      {"REFDRD->CODS + CODR", 'C', "A0230097"},
      {"refcont->CONT", 'C', "401        "},
      {"(\"REFCONT\")->UM", 'C', "   "},
      {"(2)->CONT", 'C', "401        "},
      {"REFCONT->(RECNO()) * 1000 + RECNO()", 'N', "3097"},
      {"DESCH", 'L', ".F."},
      {"REFCONT->DESCH", 'L', ".T."},
      {"NB_UPD + 1", 'N', "98"},
      {"LEFT(NOTE, 7)", 'C', "Nota 97"},
  };
  for (const Case& c : kCases) {
    if (std::string(c.text).find("LEFT") != std::string::npos && !rt::xpr::hasFunction("LEFT")) continue;
    SCOPED_TRACE(c.text);
    Value v = evaluateText(c.text);
    EXPECT_EQ(v.typeLetter(), c.type);
    std::string shown = v.isText() ? v.str() : rt::xpr::displayValue(v);
    while (!shown.empty() && shown.front() == ' ' && v.isNumber()) shown.erase(0, 1);
    EXPECT_EQ(shown, c.shown);
  }
  // Numbers keep the field's shape; memos read as M; dates as dates.
  Value val = evaluateText("VAL");
  EXPECT_EQ(val.width(), 15);
  EXPECT_EQ(val.decimals(), 2);
  EXPECT_DOUBLE_EQ(val.num(), 97 * 12.34 - 20000);
  EXPECT_EQ(evaluateText("NOTE").typeLetter(), 'M');
  EXPECT_EQ(evaluateText("NOTE").str().substr(0, 8), "Nota 97\n");
  EXPECT_EQ(evaluateText("DATA").julian(), rt::xpr::julianFromCivil(2024, 1, 1) + 97);
  // The selected area was not moved by the alias expressions.
  EXPECT_EQ(areas_.selected(), 1);
  // An unknown alias and an unknown field are errors, not crashes.
  EXPECT_EQ(genCodeOf("NOSUCH->CODR"), rt::xpr::kGenNoAlias);
  EXPECT_EQ(genCodeOf("REFCONT->NOSUCH"), rt::xpr::kGenNoVariable);
}

TEST_F(Bound, AssignmentsChecksTypesAndWidths) {
  cont().goTo(1);
  ASSERT_TRUE(cont().lockRecord());
  evaluateText("REFCONT->TITLU := 'Casa'");
  EXPECT_EQ(std::string(cont().getString(3)).substr(0, 5), "Casa ");
  areas_.select(2);
  evaluateText("DESCH := .F.");
  EXPECT_FALSE(cont().getLogical(5));
  EXPECT_EQ(genCodeOf("DESCH := 'x'"), rt::xpr::kGenDataType);
  EXPECT_EQ(genCodeOf("CONT := 5"), rt::xpr::kGenDataType);
  areas_.select(1);
  drd().goTo(5);
  ASSERT_TRUE(drd().lockRecord());
  EXPECT_EQ(genCodeOf("NB_UPD := 12345"), rt::xpr::kGenDataWidth);  // N3: refused, not "***"
  EXPECT_EQ(drd().getNumber(8), 5);
  evaluateText("NB_UPD := NB_UPD + 1, DATA := DATA + 1, NOTE := 'memo nou'");
  EXPECT_EQ(drd().getNumber(8), 6);
  EXPECT_EQ(evaluateText("NOTE").str(), "memo nou");
  EXPECT_EQ(evaluateText("FIELDPUT(FIELDPOS('NB_UPD'), 7)").num(), 7);
  EXPECT_EQ(drd().getNumber(8), 7);
  // A write without the record's lock in a shared open is refused.
  ASSERT_TRUE(drd().unlock().ok());
  drd().goTo(6);
  EXPECT_EQ(genCodeOf("NB_UPD := 1"), rt::xpr::kGenUnlocked);
  // The error handler may default: the field stays as it was.
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| .F.}"));
  evaluateText("NB_UPD := 'x'");
  EXPECT_EQ(drd().getNumber(8), 6);
}

// The one writer every caller stores values through: a value of the field's
// type is stored; any other type, or a number too wide, goes to the error
// handler with its message and, on the default, leaves the field as it was.
TEST_F(Bound, OneWriterStoresMatchingValuesAndRaisesOnEveryMismatch) {
  rt::xpr::declarePublic("SEEN");
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| SEEN := e:description, .F.}"));
  const Value text = Value::text("Casa"), number = Value::number(12.5), date = Value::date(2460000),
              logical = Value::logical(true), nil;
  const char* kText = "Tip de data gresit: se astepta un text";
  const char* kNumber = "Tip de data gresit: se astepta un numar";
  const char* kDate = "Tip de data gresit: se astepta o data";
  const char* kLogical = "Tip de data gresit: se astepta o valoare logica";
  struct Case {
    const char* field;
    Value value;
    const char* error;  // "" when the value is stored
  };
  const Case cases[] = {
      {"CODR", text, ""},       {"CODR", number, kText},    {"CODR", date, kText},    {"CODR", logical, kText},
      {"CODR", nil, kText},     {"VAL", number, ""},        {"VAL", text, kNumber},   {"VAL", date, kNumber},
      {"VAL", logical, kNumber}, {"VAL", nil, kNumber},     {"DATA", date, ""},       {"DATA", text, kDate},
      {"DATA", number, kDate},  {"DESCH", logical, ""},     {"DESCH", text, kLogical}, {"DESCH", nil, kLogical},
      {"NOTE", text, ""},       {"NOTE", number, kText},    {"NOTE", logical, kText},
      {"NB_UPD", Value::number(12345), "Valoare prea mare pentru camp"},
      {"", text, "Camp inexistent"},  // a position no field holds
  };
  drd().goTo(9);
  ASSERT_TRUE(drd().lockRecord());
  for (const Case& c : cases) {
    int pos = *c.field ? drd().fieldPos(c.field) : 99;
    Value before = pos <= drd().fieldCount() ? readFieldValue(drd(), pos) : Value();
    rt::xpr::assignVariable("SEEN", Value::text(""));
    bool stored = writeFieldValue(drd(), pos, c.value);
    Value after = pos <= drd().fieldCount() ? readFieldValue(drd(), pos) : Value();
    std::string what = std::string(c.field) + " <- " + rt::xpr::displayValue(c.value);
    EXPECT_EQ(stored, *c.error == '\0') << what;
    EXPECT_EQ(evaluateText("SEEN").str(), c.error) << what;
    const Value& expected = *c.error ? before : c.value;
    if (expected.isNumber())
      EXPECT_EQ(after.num(), expected.num()) << what;
    else
      EXPECT_EQ(rt::xpr::displayValue(after), rt::xpr::displayValue(expected)) << what;
  }
}

TEST_F(Bound, TableFunctionsOnTheCurrentArea) {
  ASSERT_TRUE(createIndex(drd(), dir_.file("K.NTX"), "CODR").ok());
  drd().goTo(100);
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case kCases[] = {
      {"RECNO()", "100"},
      {"LASTREC() == RECCOUNT() .AND. LASTREC() == 5000", ".T."},
      {"EOF() .OR. BOF() .OR. FOUND()", ".F."},
      {"DELETED()", ".T."},
      {"ALIAS() + '/' + ALIAS(2)", "REFDRD/REFCONT"},
      {"SELECT()", "1"},
      {"SELECT('refcont')", "2"},
      {"SELECT('nimic')", "0"},
      {"USED() .AND. REFCONT->(USED())", ".T."},
      {"FCOUNT()", "8"},
      {"FIELDNAME(2) + FIELD(7) + FIELDNAME(99) + '|'", "CODRNOTE|"},
      {"FIELDPOS('val') * 10 + FIELDPOS('NIMIC')", "40"},
      {"FIELDGET(2)", "0100"},
      {"VALTYPE(FIELDGET(0))", "U"},
      {"INDEXORD()", "1"},
      {"INDEXKEY(0) + '|' + ORDKEY(1) + '|' + INDEXKEY(5) + '|'", "CODR|CODR||"},
      {"INDEXEXT()", ".NTX"},
          {"STR(HEADER(), 4) + STR(RECSIZE(), 4)", "290  47"},
      {"LEN(DBSTRUCT()) * 100 + DBSTRUCT()[4, 3] * 1 + DBSTRUCT()[4, 4]", "817"},
      {"DBSTRUCT()[5, 2]", "D"},
      {"VALTYPE(LUPDATE())", "D"},
      {"DBSEEK('0250') .AND. RECNO() == 250 .AND. FOUND()", ".T."},
      {"DBSEEK('9999') .OR. EOF() == .F.", ".F."},
      {"DBSEEK('9999', .T.)", ".F."},
      {"DBGOTOP(), RECNO()", "1"},
      {"DBGOBOTTOM(), RECNO()", "5000"},
      {"DBGOTO(10), DBSKIP(3), RECNO()", "13"},
      {"DBSKIP(-1), RECNO()", "12"},
      {"REFCONT->(DBGOBOTTOM(), RECNO()) * 100 + RECNO()", "1012"},
      {"DBSETORDER(0), DBGOTOP(), INDEXORD() * 10 + RECNO()", "1"},
      {"DBSELECTAREA('REFCONT'), SELECT()", "2"},
      {"DBSELECTAREA(1), ALIAS()", "REFDRD"},
      {"NETERR()", ".F."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Value v = evaluateText(c.text);
    std::string shown = v.isText() ? v.str() : rt::xpr::displayValue(v);
    while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
    EXPECT_EQ(shown, c.shown);
  }
  // TYPE() runs the readers but not the movers.
  EXPECT_EQ(rt::xpr::typeOfText("RECNO()"), "N");
  EXPECT_EQ(rt::xpr::typeOfText("FIELDGET(FIELDPOS('CODS')) + ''"), "C");
  EXPECT_EQ(rt::xpr::typeOfText("DBSKIP()"), "UI");
}

TEST_F(Bound, LocksAppendDeleteAndCommitThroughFunctions) {
  areas_.select(2);
  EXPECT_TRUE(evaluateText("DBGOTO(2), RLOCK()").logical());
  EXPECT_TRUE(cont().recordLocked(2));
  EXPECT_TRUE(evaluateText("DBRLOCK(4)").logical());
  EXPECT_TRUE(cont().recordLocked(2) && cont().recordLocked(4));
  evaluateText("DBDELETE()");
  EXPECT_TRUE(evaluateText("DELETED()").logical());
  evaluateText("DBRECALL(), DBUNLOCK()");
  EXPECT_FALSE(cont().recordLocked(2));
  EXPECT_TRUE(evaluateText("FLOCK()").logical());
  evaluateText("DBAPPEND(), CONT := '9999', DBCOMMIT(), DBUNLOCK()");
  EXPECT_EQ(cont().recCount(), 11u);
  EXPECT_FALSE(evaluateText("NETERR()").logical());
  // Another handle holds the file lock: the append fails with the append
  // lock error; the handler's default leaves NETERR() set.
  std::unique_ptr<Table> other;
  ASSERT_TRUE(Table::Open(cont().path(), OpenOptions{}, &other).ok());
  ASSERT_TRUE(other->lockFile());
  rt::xpr::setErrorHandler(
      rt::xpr::compileBlock("{|e| PUBLIC_CODE := e:genCode * 1000 + e:osCode, .F.}"));
  rt::xpr::declarePublic("PUBLIC_CODE");
  evaluateText("DBAPPEND()");
  EXPECT_TRUE(evaluateText("NETERR()").logical());
  EXPECT_EQ(evaluateText("PUBLIC_CODE").num(), 40 * 1000 + 32);
  EXPECT_FALSE(evaluateText("RLOCK()").logical());
}

// A change the handler asks to retry is made again: here the handler
// takes the record lock the change was refused for.
TEST_F(Bound, AChangeTheHandlerRetriesIsMadeAgain) {
  areas_.select(2);
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| RLOCK(), e:canRetry := .T., .T.}"));
  struct Case {
    const char* change;
    bool deleted;
  };
  for (Case c : {Case{"DBDELETE()", true}, Case{"DBRECALL()", false}}) {
    evaluateText("DBUNLOCK(), DBGOTO(3)");
    ASSERT_FALSE(cont().recordLocked(3));
    evaluateText(c.change);
    EXPECT_EQ(cont().deleted(), c.deleted) << c.change;
  }
}

TEST_F(Bound, FilterFromTextHidesRecordsInEveryMove) {
  setFilterText(drd(), "TIP == ' '");  // records 7, 14, ... 4998
  EXPECT_EQ(evaluateText("DBFILTER()").str(), "TIP == ' '");
  drd().goTop();
  EXPECT_EQ(drd().recNo(), 7u);
  drd().goBottom();
  EXPECT_EQ(drd().recNo(), 4998u);
  int seen = 0;
  for (drd().goTop(); !drd().eof(); drd().skip()) ++seen;
  EXPECT_EQ(seen, 714);
  // In index order too, and through the functions.
  ASSERT_TRUE(createIndex(drd(), dir_.file("D.NTX"), "DESCEND(CODR)").ok());
  evaluateText("DBGOTOP()");
  EXPECT_EQ(drd().recNo(), 4998u);
  evaluateText("DBSKIP()");
  EXPECT_EQ(drd().recNo(), 4991u);
  evaluateText("DBCLEARFILTER(), DBGOTOP()");
  EXPECT_EQ(drd().recNo(), 5000u);
  EXPECT_EQ(drd().filterText(), "");
  // A block with its text; a filter on another area's table.
  evaluateText("DBSETFILTER({|| VAL(CODR) > 4990}, 'VAL(CODR) > 4990')");
  if (rt::xpr::hasFunction("VAL")) {
    evaluateText("DBGOBOTTOM()");
    EXPECT_EQ(drd().recNo(), 4991u);
  }
  setFilterText(cont(), "FUNCTIA == 'A'");
  cont().goTop();
  EXPECT_EQ(std::string(cont().getString(1)).substr(0, 3), "371");
  // A filter that does not compile, or is not logical, is an error.
  EXPECT_THROW(setFilterText(drd(), "CODR =="), rt::xpr::Error);
  setFilterText(drd(), "CODR");
  EXPECT_THROW(drd().goTop(), rt::xpr::Error);
}

TEST_F(Bound, SetDeletedOnceAppliesToEveryTable) {
  auto count = [](Table& t) {
    int n = 0;
    for (t.goTop(); !t.eof(); t.skip()) ++n;
    return n;
  };
  EXPECT_EQ(count(drd()), 5000);
  rt::xpr::settings().deleted = true;  // SET DELETED ON, in one place
  EXPECT_EQ(count(drd()), 4900);
  // A table opened alone follows it as well.
  std::unique_ptr<Table> alone;
  ASSERT_TRUE(Table::Open(drd().path(), OpenOptions{}, &alone).ok());
  EXPECT_EQ(count(*alone), 4900);
  alone->goTo(50);
  EXPECT_TRUE(alone->deleted());
  EXPECT_FALSE(alone->visible());
  // The filter text "! DELETED()" and SET DELETED agree.
  rt::xpr::settings().deleted = false;
  setFilterText(drd(), "! DELETED()");
  EXPECT_EQ(count(drd()), 4900);
}

TEST_F(Bound, LocateAndContinueFromTexts) {
  EXPECT_TRUE(locateText(drd(), "CODS == 'A005'"));  // i mod 37 = 5
  EXPECT_EQ(drd().recNo(), 5u);
  EXPECT_TRUE(drd().continueLocate());
  EXPECT_EQ(drd().recNo(), 42u);
  evaluateText("__DBCONTINUE()");
  EXPECT_EQ(drd().recNo(), 79u);
  EXPECT_FALSE(locateText(drd(), "CODR == 'none'"));
  EXPECT_TRUE(drd().eof());
  evaluateText("__DBLOCATE({|| NB_UPD == 998})");
  EXPECT_TRUE(evaluateText("FOUND()").logical());
  EXPECT_EQ(drd().recNo(), 998u);
  // A while condition stops the search where it fails.
  drd().goTo(10);
  evaluateText("__DBLOCATE({|| CODR == '0500'}, {|| RECNO() < 20},,, .T.)");
  EXPECT_FALSE(evaluateText("FOUND()").logical());
  EXPECT_EQ(drd().recNo(), 20u);
  // DBEVAL over a scope.
  rt::xpr::declarePublic("SUMA", Value::number(0));
  drd().goTo(1);
  evaluateText("DBEVAL({|| SUMA := SUMA + NB_UPD}, {|| TIP == ' '}, {|| RECNO() <= 21})");
  EXPECT_EQ(evaluateText("SUMA").num(), 7 + 14 + 21);
  rt::xpr::resetVariables();
  EXPECT_THROW(locateText(drd(), "CODR == "), rt::xpr::Error);
}

// ---------------------------------------------------------------- compiled keys

Value FnTestKey(rt::xpr::Args& args) { return Value::text("K" + args.text(1)); }

TEST_F(Bound, CompiledKeysOfEveryTypeAndProgramFunctions) {
  rt::xpr::overrideFunction("Y_TESTKEY", FnTestKey);
  constexpr std::string_view kPure[] = {"Y_TESTKEY"};
  rt::xpr::markSideEffectFree(kPure);
  struct Case {
    const char* key;
    char type;
    int size;
    uint32_t firstRec;  // in key order
  };
  const Case kCases[] = {
      {"VAL", 'N', 15, 1},
      {"-VAL", 'N', 15, 5000},
      {"DATA", 'D', 8, 400},  // 2024-01-01 + 0 days: records 400, 800 ...
      {"Y_TESTKEY(CODR)", 'C', 5, 1},
      {"DESCEND(CODR)", 'C', 4, 5000},
      {"DESCH", 'C', 1, 1},  // .F. ("F") before .T. ("T")
      {"CODS + STR(NB_UPD, 3)", 'C', 7, 4033},  // A000 + " 33"
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    drd().closeIndexes();
    Status st = createIndex(drd(), dir_.file("T.NTX"), c.key);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(drd().index(1)->keyType(), c.type);
    EXPECT_EQ(drd().index(1)->keySize(), c.size);
    drd().goTop();
    EXPECT_EQ(drd().recNo(), c.firstRec);
  }
  // Keys stay in order and match their records while records change.
  for (uint32_t r = 1; r <= 5000; r += 250) {
    drd().goTo(r);
    ASSERT_TRUE(drd().lockRecord());
    evaluateText("NB_UPD := 999 - NB_UPD, CODS := 'A00' + CODR");
  }
  ASSERT_TRUE(drd().unlock().ok());
  std::vector<NtxIndex::Entry> all;
  ASSERT_TRUE(drd().index(1)->all(&all).ok());
  ASSERT_EQ(all.size(), 5000u);
  std::string key;
  for (size_t k = 0; k < all.size(); ++k) {
    if (k) { ASSERT_LE(all[k - 1].key, all[k].key); }
    drd().goTo(all[k].recNo);
    ASSERT_TRUE(drd().currentKey(1, &key).ok());
    ASSERT_EQ(key, all[k].key) << all[k].recNo;
  }
  // Key texts that cannot be keys are refused with a clear status.
  drd().closeIndexes();
  const char* kBad[] = {"CODR +", "NIMIC", "{1}", "CODR := 'x'", "NIL"};
  for (const char* key : kBad) {
    SCOPED_TRACE(key);
    Status st = createIndex(drd(), dir_.file("B.NTX"), key);
    EXPECT_EQ(st.code, StatusCode::kInvalidArgument);
    EXPECT_NE(st.message.find("Cheie de index gresita"), std::string::npos) << st.message;
  }
}

// The engine's own key builder (used where the expression language is not
// at hand) must give the very bytes the compiled key text gives, or an index
// one of them built reads as damaged through the other. Letters outside
// a-z (code page 852 letters, digits, signs) are never upper-cased.
TEST_F(Bound, BuiltInKeysEqualKeysCompiledThroughTheLanguage) {
  std::string path = dir_.file("K.DBF");
  ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 10, 0}, {"VAL", 'N', 12, 2}, {"DATA", 'D', 8, 0}}).ok());
  ASSERT_TRUE(areas_.use(3, path, "", 0, false).ok());
  areas_.select(3);
  Table& t = *areas_.table(3);
  struct Row {
    const char* name;
    double val;
    int32_t day;
  };
  const Row kRows[] = {{"abc", 12.5, rt::xpr::julianFromCivil(2024, 1, 15)},
                       {"\xA0\xE7\xD6i\xF5 z", -7.25, 0},  // a-acute, s-comma, I-hat, s-cedilla
                       {"Zz_9-x", 0, rt::xpr::julianFromCivil(1999, 12, 31)},
                       {"", -123456.78, rt::xpr::julianFromCivil(2000, 2, 29)}};
  ASSERT_TRUE(t.lockFile());
  for (const Row& r : kRows) {
    ASSERT_TRUE(t.appendBlank().ok());
    ASSERT_TRUE(t.putString(1, r.name).ok());
    ASSERT_TRUE(t.putNumber(2, r.val).ok());
    ASSERT_TRUE(t.putDate(3, r.day).ok());
  }
  ASSERT_TRUE(t.unlock().ok());
  const char* kKeys[] = {"NAME", "UPPER(NAME)", "VAL", "DATA", "STR(VAL, 12, 2)", "DTOS(DATA)", "DESCEND(NAME)",
                         "UPPER(NAME) + DTOS(DATA)", "NAME + STR(VAL, 12, 2)"};
  for (const char* text : kKeys) {
    SCOPED_TRACE(text);
    t.goTop();
    BuiltinKeyEvaluator builtin;
    ExpressionKeyEvaluator compiled;
    KeySpec a, b;
    ASSERT_TRUE(builtin.compile(text, t, &a).ok());
    ASSERT_TRUE(compiled.compile(text, t, &b).ok());
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.keySize, b.keySize);
    for (uint32_t r = 1; r <= 4; ++r) {
      t.goTo(r);
      std::string ka, kb;
      ASSERT_TRUE(a.build(t, &ka).ok());
      ASSERT_TRUE(b.build(t, &kb).ok());
      EXPECT_EQ(ka, kb) << "record " << r;
    }
  }
}

int touched = 0;
Value FnTouch(rt::xpr::Args& args) {
  ++touched;
  return Value::text(args.text(1));
}

// A key text can call only functions that change nothing: an index file
// whose header names anything else is refused at open, and nothing runs.
TEST_F(Bound, KeysThatCouldChangeThingsAreRefused) {
  rt::xpr::overrideFunction("Y_TOUCH", FnTouch);  // a program function, not marked
  rt::xpr::declarePublic("AKEYS", evaluateText("{}"));
  const char* kRefused[] = {"Y_TOUCH(CODR)", "CODR + Y_TOUCH(CODS)", "EVAL({|| Y_TOUCH(CODR)})",
                            "(AKEYS := CODR)", "CODR + &('CODS')", "STR(LEN(AADD(AKEYS, CODR)), 4)",
                            "IIF(.T., CODR, Y_TOUCH(CODR))"};
  for (const char* key : kRefused) {
    SCOPED_TRACE(key);
    drd().closeIndexes();
    Status st = createIndex(drd(), dir_.file("B.NTX"), key);
    EXPECT_EQ(st.code, StatusCode::kInvalidArgument);
    EXPECT_NE(st.message.find("nepermise"), std::string::npos) << st.message;
  }
  // A crafted file: a good index whose key text is replaced afterwards.
  drd().closeIndexes();
  ASSERT_TRUE(createIndex(drd(), dir_.file("C.NTX"), "UPPER(CODR)").ok());
  drd().closeIndexes();
  {
    std::string bytes = dir_.read("C.NTX");
    std::string evil = "Y_TOUCH(CODR)";
    bytes.replace(22, evil.size() + 1, evil + '\0');
    dir_.write("C.NTX", bytes);
  }
  std::unique_ptr<NtxIndex> idx;
  Status st = NtxIndex::Open(dir_.file("C.NTX"), drd(), &idx);
  EXPECT_EQ(st.code, StatusCode::kInvalidArgument) << st.message;
  EXPECT_FALSE(idx);
  EXPECT_EQ(touched, 0);
}

TEST(CompiledKeysAlone, TableOutsideTheWorkAreasAndSetUnique) {
  bindingtest::RegisterFunctions();
  rt::xpr::ScopedSettings keep;
  TempDir dir;
  std::string path = dir.file("U.DBF");
  ASSERT_TRUE(Table::Create(path, {{"COD", 'C', 3, 0}, {"NR", 'N', 5, 1}}).ok());
  std::unique_ptr<Table> t;
  OpenOptions excl;
  excl.shared = false;
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  const char* kCodes[] = {"B", "A", "B", "C", "A"};
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, kCodes[i]).ok());
    ASSERT_TRUE(t->putNumber(2, -i * 1.5).ok());
  }
  rt::xpr::settings().unique = true;  // SET UNIQUE ON
  ASSERT_TRUE(createIndex(*t, dir.file("U.NTX"), "COD").ok());
  std::vector<NtxIndex::Entry> all;
  ASSERT_TRUE(t->index(1)->all(&all).ok());
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].recNo, 2u);
  EXPECT_EQ(all[1].recNo, 1u);
  rt::xpr::settings().unique = false;
  ASSERT_TRUE(createIndex(*t, dir.file("N.NTX"), "NR").ok());
  t->setOrder(2);
  t->goTop();
  EXPECT_EQ(t->recNo(), 5u);  // -6.0 first
  // Reopened, the stored key text compiles again.
  ASSERT_TRUE(t->close().ok());
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  ASSERT_TRUE(openIndex(*t, dir.file("N.NTX")).ok());
  t->goBottom();
  EXPECT_EQ(t->recNo(), 1u);
}

// ---------------------------------------------------------------- errors

TEST(StatusToError, OpenFailuresGiveTheCodesTheErrorHandlerReads) {
  rt::xpr::ScopedSettings keep;
  TempDir dir;
  std::string table = dir.write("T.DBF", "");
  ASSERT_TRUE(Table::Create(table, {{"A", 'C', 2, 0}}).ok());
  WorkAreas areas;
  std::unique_ptr<Table> holder;
  OpenOptions excl;
  excl.shared = false;
  ASSERT_TRUE(Table::Open(table, excl, &holder).ok());
  struct Case {
    std::string path;
    int osCode;
  };
  const Case kCases[] = {
      {dir.file("LIPSA.DBF"), 2},
      {dir.file("T.DBF/X.DBF"), 3},  // a file used as a folder
      {table, 32},                   // held exclusively by another handle
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    Status st = areas.use(1, c.path, "X", 0, false);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(areas.netErr());
    rt::xpr::ErrorPtr e = errorFromStatus(st, rt::xpr::kGenOpen, "USE");
    EXPECT_EQ(e->genCode, 21);
    EXPECT_EQ(e->osCode, c.osCode);
    EXPECT_EQ(e->fileName, c.path);
    EXPECT_EQ(e->operation, "USE");
    EXPECT_EQ(e->subSystem, "DBFNTX");
    EXPECT_TRUE(e->canRetry);
    EXPECT_TRUE(e->canDefault);
    EXPECT_FALSE(e->canSubstitute);
    EXPECT_FALSE(e->description.empty());
  }
  // Permissions (not testable as root, who reads everything).
  if (geteuid() != 0) {
    std::string locked = dir.file("P.DBF");
    ASSERT_TRUE(Table::Create(locked, {{"A", 'C', 2, 0}}).ok());
    chmod(locked.c_str(), 0);
    Status st = areas.use(1, locked, "P", 0, false);
    EXPECT_EQ(errorFromStatus(st, rt::xpr::kGenOpen, "USE")->osCode, 5);
  }
  // Other OS reasons and the kinds that are not open errors.
  EXPECT_EQ(errorFromStatus(Status::Make(StatusCode::kIoError, "F", "x", EMFILE), rt::xpr::kGenOpen, "")->osCode, 4);
  rt::xpr::ErrorPtr lock = errorFromStatus(Status::Make(StatusCode::kLockBusy, "F", "x", EACCES), rt::xpr::kGenLock, "");
  EXPECT_EQ(lock->osCode, 32);
  EXPECT_TRUE(lock->canRetry);
  rt::xpr::ErrorPtr append =
      errorFromStatus(Status::Make(StatusCode::kLockBusy, "F", "x", EAGAIN), rt::xpr::kGenAppendLock, "");
  EXPECT_TRUE(append->canDefault);
  EXPECT_FALSE(append->canRetry);
  rt::xpr::ErrorPtr create = errorFromStatus(Status::Make(StatusCode::kAccessDenied, "F", "x", EACCES), 20, "");
  EXPECT_EQ(create->genCode, 20);
  EXPECT_EQ(create->osCode, 5);
  rt::xpr::ErrorPtr corrupt = errorFromStatus(Status::Make(StatusCode::kCorrupt, "F", "antet"), 0, "");
  EXPECT_EQ(corrupt->genCode, rt::xpr::kGenCorruption);
  EXPECT_EQ(corrupt->osCode, 0);
  // raiseStatus hands it to the handler: .T. asks for a retry.
  rt::xpr::ScopedErrorHandler retry(rt::xpr::compileBlock("{|e| .T.}"));
  EXPECT_TRUE(raiseStatus(Status::Make(StatusCode::kLockBusy, "F", "x"), rt::xpr::kGenLock, "RLOCK"));
}

// A key of plain field names is taken from the record's bytes instead of
// being evaluated: it must give the keys the evaluation gives (the same text
// in parentheses is evaluated), including field text another program wrote
// in an unusual layout, negative amounts and the empty date.
TEST(CompiledKeys, PlainFieldKeysEqualTheEvaluatedOnes) {
  bindingtest::RegisterFunctions();
  TempDir dir;
  std::string dbf = dir.file("K.DBF");
  ASSERT_TRUE(Table::Create(dbf, {{"CODS", 'C', 4, 0}, {"CODR", 'C', 10, 0}, {"VAL", 'N', 15, 2}, {"D", 'D', 8, 0}}).ok());
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(dbf, OpenOptions{}, &t).ok());
  const char* amounts[] = {"        1234.56", "       -1234.56", "           0.00", "          -0.00",
                           "1234.5         ", "      12.5     ", "               ", "    ***********",
                           "999999999999.99", "  -0.01        ", "           7.10", "  abc          "};
  const char* dates[] = {"20240229", "        ", "20231301", "19991231"};
  int i = 0;
  for (const char* a : amounts) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putRaw(1, i % 3 ? "A1" : "B22").ok());
    ASSERT_TRUE(t->putRaw(2, std::to_string(i * 7 % 5)).ok());
    ASSERT_TRUE(t->putRaw(3, a).ok());
    ASSERT_TRUE(t->putRaw(4, dates[i % 4]).ok());
    ++i;
  }
  ASSERT_TRUE(t->unlock().ok());
  for (const char* key : {"VAL", "CODS+CODR", "CODS + CODR", "D", "CODR"}) {
    SCOPED_TRACE(key);
    std::unique_ptr<NtxIndex> stored, evaluated;
    ASSERT_TRUE(NtxIndex::Create(dir.file("S.NTX"), *t, key, false, &stored).ok());
    ASSERT_TRUE(NtxIndex::Create(dir.file("E.NTX"), *t, std::string("(") + key + ")", false, &evaluated).ok());
    std::vector<NtxIndex::Entry> a, b;
    ASSERT_TRUE(stored->all(&a).ok());
    ASSERT_TRUE(evaluated->all(&b).ok());
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(a[k].key, b[k].key) << k;
      EXPECT_EQ(a[k].recNo, b[k].recNo) << k;
    }
  }
}

}  // namespace
}  // namespace rt::dbf
