// The field editor on the demo notes (J_): a field that is still used
// anywhere (its own formulas, another field's formula, a reserved flag) is
// never deleted, while a field nobody names goes with its column, the other
// values kept; and the three listings of the fields, printed to a disk
// listing and compared whole with golden files.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "definitions/cmpsedit.hpp"
#include "definitions/datafilereg.hpp"
#include "print/print.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/xsales.hpp"
#include "support/listing_text.hpp"
#include "tests/app/shell/demo_world.hpp"
#include "ui/ymes.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string trimmed(std::string_view s) {
  const size_t e = s.find_last_not_of(' ');
  return e == std::string_view::npos ? "" : std::string(s.substr(0, e + 1));
}

class FieldEditorTest : public apptest::DemoWorld {
 protected:
  void SetUp() override {
    DemoWorld::SetUp();
    // The listings' page header names the company when an earlier test of
    // the program has read it; the golden texts are made without it.
    startup::companyCache() = startup::CompanyCache{};
    // Batch mode collects the bottom line's errors instead of showing them.
    ASSERT_TRUE(ui::batchOn());
    ui::resetMessages();
    scope_->declare("X_FISIERE", Value::array({Value::array({Value::text("J_"), Value::text("Note"),
                                                             Value::text("Nota"), Value(), Value::number(0)})}));
    scope_->declare("X_INDEX", Value::number(0));
    scope_->declare("X_FIL", Value::number(0));
    definitions::selectDataFile(1);
    ASSERT_TRUE(startup::Y_USEALIAS({"cmps", "cmpf", "tfl"}, save_));
  }
  void TearDown() override {
    startup::Y_CLOSEALIAS({}, save_);
    DemoWorld::TearDown();
  }

  dbf::Table& table(const char* alias) { return *startup::areas().byAlias(alias); }
  bool onField(const std::string& code) {
    dbf::Table& t = table("cmps");
    for (t.goTop(); !t.eof(); t.skip(1))
      if (trimmed(t.getString(t.fieldPos("COMP"))) == code) return true;
    return false;
  }
  std::vector<std::string> noteColumns() {
    std::unique_ptr<dbf::Table> t;
    EXPECT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
    std::vector<std::string> names;
    for (int p = 1; t && p <= t->fieldCount(); ++p) names.push_back(trimmed(t->field(p).name));
    return names;
  }

  // The errors the bottom line was given, in order.
  static std::vector<std::string> errors() {
    std::vector<std::string> e;
    const Value list = rt::xpr::callFunction("Y_MESBAT", {});
    for (const Value& m : *list.arr())
      if (m.isText() && m.str().rfind("*** ", 0) == 0) e.push_back(m.str().substr(4));
    return e;
  }
  rt::xpr::ArrayPtr save_ = std::make_shared<ValueVector>();
};

// Each refusal names what keeps the field; nothing of the definitions or
// of the table changes. A field with an export formula only is kept by its
// own formula.
TEST_F(FieldEditorTest, AFieldStillUsedIsNeverDeleted) {
  {
    dbf::Table& f = table("cmpf");
    ASSERT_TRUE(f.appendBlank().ok());
    ASSERT_TRUE(f.putString(f.fieldPos("COMP"), "J_03").ok());
    ASSERT_TRUE(f.putString(f.fieldPos("FEXP"), "E1").ok());
    ASSERT_TRUE(f.putString(f.fieldPos("TIPF"), std::string(30, '~')).ok());
    ASSERT_TRUE(f.putString(f.fieldPos("FCALC"), "{J_03}").ok());
    ASSERT_TRUE(f.commit().ok());
  }
  const std::vector<std::string> before = noteColumns();
  // asked: the refusal comes after the question "Stergeti ?", answered D
  // (a letter answers at once where the mouse is present, as here).
  struct Case {
    const char* code;
    bool asked;
    const char* refusal;
  };
  for (const Case& c : {Case{"J_06", false, "Cimp cu formule de calcul si/sau export. STERGERE ABANDONATA !"},
                        Case{"J_01", false, "Cimp rezervat. STERGERE ABANDONATA !"},
                        Case{"J_03", true, "J_03 referit din formulele asociate de cimpul J_03"},
                        Case{"J_04A", true, "J_04A referit din formulele asociate de cimpul J_06"}}) {
    SCOPED_TRACE(c.code);
    ui::resetMessages();
    ASSERT_TRUE(onField(c.code));
    startup::areas().select("cmps");
    if (c.asked) backend_->pushKeys({'D'});
    rt::xpr::callFunction("CMPS_DELETE", {});
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0], c.refusal);
    EXPECT_TRUE(onField(c.code));
  }
  EXPECT_EQ(noteColumns(), before);
}

// A field nobody names is deleted, its column leaves the table and the
// other values stay; the change is in the operation log.
TEST_F(FieldEditorTest, AFreeFieldGoesWithItsColumn) {
  ASSERT_TRUE(onField("J_03"));
  startup::areas().select("cmps");
  backend_->pushKeys({'D'});
  rt::xpr::callFunction("CMPS_DELETE", {});
  EXPECT_TRUE(errors().empty()) << errors().front();
  EXPECT_FALSE(onField("J_03"));
  EXPECT_EQ(noteColumns(), (std::vector<std::string>{"SJ_01", "SJ_02B", "SJ_04A", "SJ_05", "SJ_06", "NB_UPD"}));
  std::unique_ptr<dbf::Table> t;
  ASSERT_TRUE(dbf::Table::Open(db() + "NOTE.DBF", {true, true}, &t).ok());
  t->goTo(1);
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("SJ_01"))), "0001");
  std::string memo;
  ASSERT_TRUE(t->getMemo(t->fieldPos("SJ_05"), &memo).ok());
  EXPECT_EQ(trimmed(memo), "De verificat corelatiile bilantului.");
  for (const auto& e : std::filesystem::directory_iterator(db()))
    EXPECT_EQ(e.path().filename().string().rfind("SALTMP", 0), std::string::npos) << e.path();
}

// A condition field selects formulas by its value: only a code field of
// the same file, at most 30 wide.
TEST_F(FieldEditorTest, AConditionFieldIsACodeOfThisFileAtMost30Wide) {
  dbf::Table& s = table("cmps");
  for (auto [comp, width] : {std::pair<const char*, int>{"J_08", 30}, {"J_09", 31}}) {
    ASSERT_TRUE(s.appendBlank().ok());
    ASSERT_TRUE(s.putString(s.fieldPos("COMP"), comp).ok());
    ASSERT_TRUE(s.putString(s.fieldPos("TIP"), "C").ok());
    ASSERT_TRUE(s.putNumber(s.fieldPos("LGE"), width).ok());
  }
  ASSERT_TRUE(s.commit().ok());
  struct Case {
    const char* code;
    const char* refusal;
  };
  for (const Case& c :
       {Case{"", ""}, Case{"J_01", ""}, Case{"J_08", ""}, Case{"J_09", "Lungime cimp conditie sa fie <= 30 !"},
        Case{"J_03", "Cimp conditie trebuie sa fie de tip C !"}, Case{"J_77", "Cimp conditie inexistent !"},
        Case{"P_01", "Cimp conditie inexistent !"}}) {
    EXPECT_EQ(definitions::conditionFieldRefusal(c.code), c.refusal) << c.code;
  }
}

std::string goldenPath(const std::string& name) {
  return std::string(YTAV_SOURCE_DIR) + "/tests/lib/definitions/listings/" + name;
}
void expectGolden(const std::string& text, const std::string& name) {
  if (const char* u = std::getenv("YTAV_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    std::filesystem::create_directories(std::filesystem::path(goldenPath(name)).parent_path());
    std::ofstream(goldenPath(name), std::ios::binary) << text;
  }
  EXPECT_EQ(text, readFile(goldenPath(name))) << name;
}

// The three listings of the notes' fields (the export one over an export
// formula of J_03 and J_04A for the file E1, whose own formulas title the
// operands), each through the print dialog to a disk listing.
TEST_F(FieldEditorTest, TheThreeListingsPrintInTheirLayouts) {
  // The export file E1: its field E1_01 takes operand 1, E1_02 operand 2.
  Value files = rt::xpr::findVariable("X_FISIERE") ? *rt::xpr::findVariable("X_FISIERE") : Value();
  files.arr()->push_back(
      Value::array({Value::text("E1"), Value::text("Export note"), Value::text("Export"), Value(), Value::number(0)}));
  {
    dbf::Table& s = table("cmps");
    auto field = [&](const char* comp, const char* tg) {
      ASSERT_TRUE(s.appendBlank().ok());
      ASSERT_TRUE(s.putString(s.fieldPos("COMP"), comp).ok());
      ASSERT_TRUE(s.putString(s.fieldPos("DENUM"), tg).ok());
      ASSERT_TRUE(s.putString(s.fieldPos("TIP"), "C").ok());
      ASSERT_TRUE(s.putNumber(s.fieldPos("LGE"), 10).ok());
      ASSERT_TRUE(s.putString(s.fieldPos("TG"), tg).ok());
      ASSERT_TRUE(s.putLogical(s.fieldPos("DESCH"), true).ok());
    };
    field("E1_01", "Numar");
    field("E1_02", "Subiect");
    ASSERT_TRUE(s.commit().ok());
    dbf::Table& f = table("cmpf");
    auto formula = [&](const char* comp, const char* fexp, const char* fcalc) {
      ASSERT_TRUE(f.appendBlank().ok());
      ASSERT_TRUE(f.putString(f.fieldPos("COMP"), comp).ok());
      ASSERT_TRUE(f.putString(f.fieldPos("FEXP"), fexp).ok());
      ASSERT_TRUE(f.putString(f.fieldPos("TIPF"), std::string(30, '~')).ok());
      ASSERT_TRUE(f.putString(f.fieldPos("FCALC"), fcalc).ok());
    };
    formula("E1_01", "  ", "CIMP(1)");
    formula("E1_02", "  ", "CIMP(2)");
    formula("J_01", "E1", "{J_01}{J_03};{'copie'}");
    formula("J_04A", "E1", "{STR(J_04A, 12, 2)}");
    ASSERT_TRUE(f.commit().ok());
  }
  std::string date = rt::xpr::callFunction("DTOC", ValueVector{rt::xpr::callFunction("DATE")}).str();
  struct Case {
    const char* name;
    ValueVector args;
    const char* golden;
  };
  for (const Case& c : {Case{"CMPS_CPRINT", {}, "CMPS_CPRINT.txt"}, Case{"CMPS_FPRINT", {}, "CMPS_FPRINT.txt"},
                        Case{"CMPS_EPRINT", {Value::text("E1")}, "CMPS_EPRINT.txt"}}) {
    SCOPED_TRACE(c.name);
    startup::areas().select("cmps");
    startup::areas().table()->goTop();
    for (const auto& e : std::filesystem::directory_iterator(db() + "LST"))
      if (e.path().extension() == ".LST") std::filesystem::remove(e.path());
    for (int k : {key::kEsc, int('D'), int('I'), int('S'), int('C'), key::kEnter}) backend_->pushKey(k);
    EXPECT_TRUE(rt::xpr::callFunction(c.name, c.args).logical());
    std::string written;
    for (const auto& e : std::filesystem::directory_iterator(db() + "LST"))
      if (e.path().extension() == ".LST") written = e.path().string();
    ASSERT_FALSE(written.empty());
    expectGolden(testsupport::readableListing(readFile(written), date, true), c.golden);
  }
}

}  // namespace
