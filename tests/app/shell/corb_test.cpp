// Correlations: the condition split at its relation and joined back, the
// term and condition checks with their messages, and, typed into the real
// form, its refusals as each field is left, an addition stored in the split
// fields, and a save refused after another station changed the situation's
// header.
#include "tests/app/shell/sitdb_fixture.hpp"

#include "app/shell/corbrec.hpp"
#include "app/shell/tabledefs.hpp"

namespace {

using namespace sitdb;
namespace key = rt::term::key;

TEST(CorrelationCondition, SplitAndJoin) {
  struct Case {
    const char* text;
    bool found;
    const char* left;
    const char* rel;
    const char* right;
  };
  // The relation is chosen by its place in the list, not in the text: in "rd 10 = rd 20 <= 3" the
  // later "<=" wins over the earlier "=", so the left term is "rd 10 = rd 20 ". Blanks round the
  // relation stay with the terms; those ending the text are dropped.
  const Case cases[] = {
      {"rd 10 >= 0", true, "rd 10 ", ">=", " 0"},
      {"rd 10 < rd 20 = 3", true, "rd 10 ", "<", " rd 20 = 3"},  // "<" comes before "=" in the list
      {"rd 10 = rd 20 <= 3  ", true, "rd 10 = rd 20 ", "<=", " 3"},
      {"rd 10#0", true, "rd 10", "#", "0"},
      {"rd 10", false, "", "", ""},
  };
  for (const Case& c : cases) {
    // New strings for each case: the empty parts expected without a relation hold whether
    // splitCondition clears its outputs or leaves them untouched.
    std::string l, r, rt;
    EXPECT_EQ(app::splitCondition(c.text, &l, &r, &rt), c.found) << c.text;
    EXPECT_EQ(l, c.left) << c.text;
    EXPECT_EQ(r, c.rel) << c.text;
    EXPECT_EQ(rt, c.right) << c.text;
  }
  // Read back: one blank on each side of the relation, padded to 202.
  std::string shown = app::joinCondition("rd 10 ", ">=", " 0");
  EXPECT_EQ(shown.size(), 202u);
  EXPECT_EQ(trimmed(shown), "rd 10 >= 0");
  // The stored relation is padded to two characters and the right term may start with a blank;
  // both are trimmed before joining, or "= " and " nr 0" would give three blanks.
  EXPECT_EQ(trimmed(app::joinCondition("rd 10 ", "= ", " nr 0")), "rd 10 = nr 0");
  // A record without a condition has blank parts, and must read back as blank text, which
  // conditionError accepts.
  EXPECT_EQ(trimmed(app::joinCondition("", "  ", "")), "");
}

// A situation B001 with one correlation, C009. The tests rely on both: C009 is the duplicate to
// refuse, and the first addition becomes record 2.
class CorrelationTest : public SituationDbTest {
 protected:
  void SetUp() override {
    auto entry = [](const char* alias, const char* name, const char* key) {
      return Record{
          {"ALIAS", alias}, {"NAME", name}, {"USER", name}, {"OPEN", "B"}, {"INDF1", std::string(name) + ".NTX"},
          {"INDK1", key}};
    };
    startWith({entry("sitb", "SITDEF", "COD"), entry("corb", "CORDEF", "CODS+CODC")}, [this] {
      // NB_UPD starts at 4 so that the last test can change the header by writing 5.
      makeDemoTable("SITDEF", {{{"COD", "B001"}, {"DENUM", "Bilant"}, {"NB_UPD", "4"}}});
      makeDemoTable("CORDEF", {{{"CODS", "B001"}, {"CODC", "C009"}, {"ST", "rd 0010"}, {"REL", "= "}, {"DR", "nr 0"}}});
    });
  }
};

TEST_F(CorrelationTest, TermsAndConditionsAreCheckedWithTheirMessages) {
  struct Case {
    const char* text;
    bool condition;
    const char* message;
  };
  // An empty message means accepted. A blank term is refused but a blank condition passes, as the
  // condition is optional. Words are counted within their own term: in "rd 10 >= 0" the faulty "0"
  // is word 1 of the right term, where "nr 0" would pass.
  const Case cases[] = {
      {"rd 0010 + rd 0020 col 2", false, ""},
      {"st 02 rd 0160 col 2", false, ""},
      {"   ", false, "Expresie vida !"},
      {"rd 10 rd 20", false, "Eroare de sintaxa la cuvintul 3 !"},
      {"rd 10 \x01 3", false, "Caracter necunoscut in expresie !"},
      {"(1 + 2)", false, ""},
      {"(1 + )", false, "Eroare de sintaxa !"},
      {"", true, ""},
      {"rd 10", true, "Operator relational absent !"},
      {"rd 10 >= nr 0", true, ""},
      {"rd 10 >= 0", true, "Termen dreapta: eroare de sintaxa la cuvintul 1 !"},
      {"rd 10 rd >= nr 0", true, "Termen stinga: eroare de sintaxa la cuvintul 3 !"},
      {"rd 10 >=", true, "Termen dreapta: expresie vida !"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.condition ? app::conditionError(c.text) : app::termError(c.text), c.message) << c.text;
  }
}

// The form, as typed: situation, code, left term, relation, right term,
// condition; Ctrl W accepts.
TEST_F(CorrelationTest, AnAdditionStoresTheConditionSplit) {
  openAndSeek("sitb", "B001");
  ASSERT_TRUE(startup::Y_USEALIAS({"corb"}, nullptr));
  // The keys are queued before recordAdd opens the form that reads them. The two codes fill their
  // fields and so need no Enter; the shorter entries do.
  keys({"B001", "C001", "rd 0080", key::kEnter, "=", key::kEnter, "rd 0160", key::kEnter, "rd 0150 # nr 0",
        key::kCtrlW});
  ASSERT_TRUE(tables::recordAdd(def("corb"), "r")) << ::testing::PrintToString(messages());
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());
  // The file is opened a second time, apart from the corb area, to check what was stored field by
  // field.
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  ASSERT_TRUE(rt::dbf::Table::Open(db() + "CORDEF.DBF", o, &t).ok());
  ASSERT_EQ(t->recCount(), 2u);
  t->goTo(2);
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("CODC"))), "C001");
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("ST"))), "rd 0080");
  // Compared untrimmed: the relation field is two wide, so "=" is stored with a blank after it.
  EXPECT_EQ(std::string(t->getString(t->fieldPos("REL"))), "= ");
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("DR"))), "rd 0160");
  EXPECT_EQ(std::string(t->getString(t->fieldPos("CST"))).substr(0, 8), "rd 0150 ");
  EXPECT_EQ(std::string(t->getString(t->fieldPos("CREL"))), "# ");
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("CDR"))), "nr 0");
  (void)t->close();

  // Read back, the condition shows as typed.
  tables::RecordScope scope(def("corb"));
  tables::recordRead(def("corb"));
  EXPECT_EQ(trimmed(tables::kit::recordText("CORB_COND")), "rd 0150 # nr 0");
}

// Each field of the form is checked as it is left; the user stays on a
// refused one (Esc then abandons).
TEST_F(CorrelationTest, TheFormRefusesWrongFieldsAsTheyAreLeft) {
  openAndSeek("sitb", "B001");
  ASSERT_TRUE(startup::Y_USEALIAS({"corb"}, nullptr));
  struct Case {
    std::vector<Stroke> typed;
    const char* refusal;
  };
  // Each row types just far enough to leave the field under test. "=r" fills the two-wide relation
  // field, so that row needs no Enter after it.
  const Case cases[] = {
      {{"B001", "C009"}, "Corelatie EXISTENTA !"},
      {{"B001", "C001", key::kEnter}, "Expresie vida !"},
      {{"B001", "C001", "rd 10 rd 20", key::kEnter}, "Eroare de sintaxa la cuvintul 3 !"},
      {{"B001", "C001", "rd 10", key::kEnter, "=r"}, "Relatie nepermisa !"},
      {{"B001", "C001", "rd 10", key::kEnter, "=", key::kEnter, "rd 20", key::kEnter, "rd 30", key::kEnter},
       "Operator relational absent !"},
      {{"B001", "C001", "rd 10", key::kEnter, "=", key::kEnter, "rd 20", key::kEnter, "rd 10 >= 0", key::kEnter},
       "Termen dreapta: eroare de sintaxa la cuvintul 1 !"},
  };
  for (const Case& c : cases) {
    // Without this the first message could be an earlier case's refusal.
    ui::resetMessages();
    keys(c.typed);
    keys({key::kEsc});
    tables::recordAdd(def("corb"), "r");
    const std::vector<std::string> shown = messages();
    ASSERT_FALSE(shown.empty()) << c.refusal;
    EXPECT_EQ(shown.front(), std::string("*** ") + c.refusal);
    EXPECT_EQ(shown.back(), "*   ESC apasat => Abandon") << c.refusal;
    // A key left unread would be typed into the next case's form.
    EXPECT_EQ(backend_->pendingEvents(), 0u) << c.refusal;
  }
  // Deleted records are listed too, so a count of 1 shows that no refused addition appended
  // anything.
  EXPECT_EQ(fileRecords("CORDEF.DBF", "CODC", "").size(), 1u);
}

// While the form is open (F8 here) another station edits the situation's
// header; the save is refused.
TEST_F(CorrelationTest, ASaveAfterAnotherStationChangedTheSituationIsRefused) {
  openAndSeek("sitb", "B001");
  ASSERT_TRUE(startup::Y_USEALIAS({"corb"}, nullptr));
  // Stays -1 if the F8 block never runs, so the check for 0 also proves that the key was handled.
  int other = -1;
  ui::setGlobalKey(ui::newKey(Value::number(key::kF8), Value::text(""),
                              Value::block(rt::xpr::makeNativeBlock([this, &other](std::span<const Value>) {
                                // The result tells where the other station failed: 1 opening the
                                // table, 2 locking the record, 0 when the change was written.
                                // Getting 0 also shows that the open form does not keep the header
                                // locked.
                                other = inOtherStation([this] {
                                  std::unique_ptr<rt::dbf::Table> t;
                                  rt::dbf::OpenOptions o;
                                  if (!rt::dbf::Table::Open(db() + "SITDEF.DBF", o, &t).ok()) return 1;
                                  t->goTo(1);
                                  if (!t->lockRecord()) return 2;
                                  (void)t->putNumber(t->fieldPos("NB_UPD"), 5);
                                  (void)t->commit();
                                  (void)t->close();
                                  return 0;
                                });
                                return Value();
                              }))));
  // F8 comes after the last term and before Ctrl W, so the header changes once the form is open
  // but before the save.
  keys({"B001", "C002", "rd 0010", key::kEnter, "=", key::kEnter, "rd 0020", key::kEnter, key::kF8, key::kCtrlW});
  tables::recordAdd(def("corb"), "r");
  EXPECT_EQ(other, 0);
  EXPECT_NE(::testing::PrintToString(messages()).find("ABANDONATA"), std::string::npos)
      << ::testing::PrintToString(messages());
  // The refused C002 may remain in the file only as a deleted record.
  for (const Rec& r : fileRecords("CORDEF.DBF", "CODC", "")) EXPECT_TRUE(r.key == "C009" || r.deleted) << r.key;
}

}  // namespace
