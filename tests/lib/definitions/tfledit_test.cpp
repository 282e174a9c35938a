// The type-definition editor on the demo database's notes file J_: a row
// copied, moved, cleared or deleted carries the marks the field definitions
// hold for it (and only for it); the listing of the rows against its golden
// text. The operations' forms are typed into with keys.
#include <fstream>
#include <iterator>

#include "app/shell/sitdb_fixture.hpp"
#include "definitions/datafilereg.hpp"
#include "definitions/defrec.hpp"
#include "definitions/tfledit.hpp"
#include "print/print.hpp"
#include "support/listing_text.hpp"
#include "tests/app/shell/demo_world.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TypeEditorTest : public apptest::DemoWorld {
 protected:
  void SetUp() override {
    DemoWorld::SetUp();
    rt::xpr::assignVariable(
        "X_FISIERE", Value::array({Value::array(
                         {Value::text("J_"), Value::text("Note"), Value::text("Nota"), Value(), Value::number(0)})}));
    definitions::selectDataFile(1);
    ASSERT_TRUE(startup::Y_USEALIAS({"comp"}, save_));
    rt::xpr::callFunction("BLD_XSOCOBJ");
    ASSERT_TRUE(startup::Y_USEALIAS({"tfl", "cmps"}, save_));
  }
  void TearDown() override {
    startup::Y_CLOSEALIAS({}, save_);
    DemoWorld::TearDown();
  }

  // Makes the row FIS+ORD+NR current; false when there is none.
  bool onRow(const std::string& k) {
    startup::areas().select("tfl");
    Value name, nb;
    return definitions::lookupTfl(k, &name, &nb) && field("tfl", "FIS") + field("tfl", "ORD") + field("tfl", "NR") == k;
  }
  std::string field(const std::string& alias, const char* name) {
    dbf::Table* t = startup::areas().byAlias(alias);
    return t && !t->eof() ? std::string(t->getString(t->fieldPos(name))) : "<eof>";
  }
  // The marker string of a field, trailing blanks dropped.
  std::string marks(const std::string& comp, const char* kind) {
    startup::areas().select("cmps");
    Value name, nb;
    if (!definitions::lookupCmps(comp, &name, &nb)) return "<none>";
    return sitdb::trimmed(field("cmps", kind));
  }
  std::string denum(const std::string& k) { return onRow(k) ? sitdb::trimmed(field("tfl", "DENUM")) : "<none>"; }
  // The answer D to the question of an operation (the buttons of the
  // bottom line take the letter alone).
  void confirm() { backend_->pushText("D"); }
  std::vector<std::string> messages() {
    Value list = rt::xpr::callFunction("Y_MESBAT");
    std::vector<std::string> out;
    if (list.isArray())
      for (const Value& v : *list.arr()) out.push_back(v.isText() ? v.str() : "?");
    return out;
  }

  rt::xpr::ArrayPtr save_ = std::make_shared<ValueVector>();
};

// Browse window 02 (fields J_01, J_03 marked) copied as the new window 05;
// 05 then moved onto 01; list 01 cleared; record window 01 deleted. The
// partners' fields (P_) never change.
TEST_F(TypeEditorTest, RowOperationsCarryTheMarksOfTheirRow) {
  const std::vector<std::string> jFields = {"J_01", "J_02B", "J_03", "J_04A", "J_05", "J_06"};
  const std::string partnerMarks = marks("P_01", "FF") + "/" + marks("P_01", "FG");

  ASSERT_TRUE(onRow("J_202"));
  backend_->pushText("05");  // the copy's number, typed into its form
  backend_->pushKey(key::kCtrlW);
  backend_->pushKey('D', 10);
  rt::xpr::callFunction("TFL_ADD", ValueVector{Value::text("FISIER"), Value::text("C")});
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(denum("J_205"), "Note pe scurt");
  EXPECT_EQ(denum("J_202"), "Note pe scurt");
  std::vector<std::string> browse;
  for (const std::string& f : jFields) browse.push_back(marks(f, "FF"));
  EXPECT_EQ(browse, (std::vector<std::string>{"XX  X", "X", "XX  X", "X", "", "X"}));

  // The move writes the source's contents and marks onto 01 and blanks 05.
  ASSERT_TRUE(onRow("J_205"));
  backend_->pushText("01");  // the destination, typed into the operation's form
  backend_->pushKey(key::kCtrlW);
  rt::xpr::callFunction("TFL_OPER", ValueVector{Value::text("MUTARE")});
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(denum("J_201"), "Note pe scurt");
  EXPECT_EQ(denum("J_205"), "");
  browse.clear();
  for (const std::string& f : jFields) browse.push_back(marks(f, "FF"));
  EXPECT_EQ(browse, (std::vector<std::string>{"XX", "", "XX", "", "", ""}));

  // Clearing keeps the key and blanks the contents and the marks.
  ASSERT_TRUE(onRow("J_501"));
  confirm();
  rt::xpr::callFunction("TFL_OPER", ValueVector{Value::text("GOLIRE")});
  ASSERT_TRUE(onRow("J_501"));
  EXPECT_EQ(sitdb::trimmed(field("tfl", "DENUM") + field("tfl", "TIPL") + field("tfl", "OPER1")), "");
  EXPECT_EQ(field("tfl", "TIP"), "LISTA   ");
  for (const std::string& f : jFields) EXPECT_EQ(marks(f, "LL"), "") << f;

  // A deleted record window takes its marks with it.
  ASSERT_TRUE(onRow("J_301"));
  confirm();
  rt::xpr::callFunction("TFL_DELETE");
  EXPECT_EQ(denum("J_301"), "<none>");
  for (const std::string& f : jFields) EXPECT_EQ(marks(f, "FG"), "") << f;
  EXPECT_EQ(marks("P_01", "FF") + "/" + marks("P_01", "FG"), partnerMarks);
}

// A copy or a move onto a row that is not there, or onto the row itself,
// changes nothing.
TEST_F(TypeEditorTest, CopyOrMoveNeedsAnotherExistingRow) {
  for (const char* op : {"COPIERE", "MUTARE"})
    for (const char* dest : {"09", "02"}) {
      const char* refusal = dest[1] == '9' ? "Destinatie inexistenta !" : "Sursa = Destinatie";
      SCOPED_TRACE(std::string(op) + " " + dest);
      ASSERT_TRUE(onRow("J_202"));
      ui::resetMessages();
      // The two digits fill the field, which is checked as it is left; the
      // user stays on a refused one and Esc gives up.
      backend_->pushText(dest);
      backend_->pushKey(key::kEsc);
      rt::xpr::callFunction("TFL_OPER", ValueVector{Value::text(op)});
      EXPECT_EQ(backend_->pendingEvents(), 0u);
      EXPECT_EQ(messages(), (std::vector<std::string>{std::string("*** ") + refusal, "*   ESC apasat => Abandon"}));
      EXPECT_EQ(denum("J_209"), "<none>");
      EXPECT_EQ(denum("J_202"), "Note pe scurt");
      EXPECT_EQ(marks("J_01", "FF"), "XX");
    }
}

// The characteristics of a list name its kind ("?" for a spreadsheet list);
// an operation's expressions list only the formulas it has.
TEST_F(TypeEditorTest, ListingTextsOfARow) {
  ASSERT_TRUE(onRow("J_501"));
  dbf::Table* t = startup::areas().byAlias("tfl");
  ASSERT_TRUE(t->lockRecord());
  ASSERT_TRUE(t->putString(t->fieldPos("TIPL"), "X").ok());
  EXPECT_EQ(definitions::rowCharacteristics().substr(0, 31), std::string("?") + std::string(30, ' '));
  ASSERT_TRUE(t->putString(t->fieldPos("TIP"), "OPERATIE").ok());
  ASSERT_TRUE(t->putString(t->fieldPos("OPER1"), "A()").ok());
  ASSERT_TRUE(t->putString(t->fieldPos("OPER6"), "B()").ok());
  const std::string pad(97, ' ');
  EXPECT_EQ(definitions::rowExpressions(), "FORM.-FIS1: A()" + pad + " " + "     -FIS2: B()" + pad + " ");
  (void)t->unlock();
}

// The listing of the notes file's rows, through the print dialog to DISC.
TEST_F(TypeEditorTest, ListingOfTheRows) {
  for (int k : {key::kEsc, int('D'), int('I'), int('S'), int('C'), key::kEnter}) backend_->pushKey(k);
  startup::areas().select("tfl");
  rt::xpr::callFunction("TFL_PRINT");
  std::string date = rt::xpr::callFunction("DTOC", ValueVector{rt::xpr::callFunction("DATE")}).str();
  const std::string text = testsupport::readableListing(readFile(db() + "LST/TFL.LST"), date, true);
  const std::string golden = std::string(YTAV_SOURCE_DIR) + "/tests/lib/definitions/listings/TFL.txt";
  if (const char* u = std::getenv("YTAV_UPDATE_GOLDEN"); u && std::string(u) == "1")
    std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, readFile(golden));
}

}  // namespace
