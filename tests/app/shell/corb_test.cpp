// Correlations: the condition split at its relation and joined back, the
// term and condition checks with their messages, an addition stored in the
// split fields, and a save refused after another station changed the
// situation's header.
#include "tests/app/shell/sitdb_fixture.hpp"

#include "app/shell/corbrec.hpp"
#include "app/shell/tabledefs.hpp"

namespace {

using namespace sitdb;

TEST(CorrelationCondition, SplitAndJoin) {
  struct Case {
    const char* text;
    bool found;
    const char* left;
    const char* rel;
    const char* right;
  };
  const Case cases[] = {
      {"rd 10 >= 0", true, "rd 10 ", ">=", " 0"},
      {"rd 10 < rd 20 = 3", true, "rd 10 ", "<", " rd 20 = 3"},  // "<" comes before "=" in the list
      {"rd 10 = rd 20 <= 3  ", true, "rd 10 = rd 20 ", "<=", " 3"},
      {"rd 10#0", true, "rd 10", "#", "0"},
      {"rd 10", false, "", "", ""},
  };
  for (const Case& c : cases) {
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
  EXPECT_EQ(trimmed(app::joinCondition("rd 10 ", "= ", " nr 0")), "rd 10 = nr 0");
  EXPECT_EQ(trimmed(app::joinCondition("", "  ", "")), "");
}

class CorrelationTest : public SituationDbTest {
 protected:
  // What the situation code's valid does when the user types it.
  static void typeSituation() {
    Value name, nb;
    ASSERT_TRUE(app::tableLookup(*app::findTableDef("sitb"), Value::text("B001"), &name, &nb));
    app::tablekit::setRecordVar("SITB_DENUM", name);
    app::tablekit::setRecordVar("SITB_NB_UPD", nb);
  }

  void SetUp() override {
    auto entry = [](const char* alias, const char* name, const char* key) {
      return Record{{"ALIAS", alias}, {"NAME", name}, {"USER", name}, {"OPEN", "B"},
                    {"INDF1", std::string(name) + ".NTX"}, {"INDK1", key}};
    };
    startWith({entry("sitb", "SITDEF", "COD"), entry("corb", "CORDEF", "CODS+CODC")}, [this] {
      makeIndexed("SITDEF", {{"COD", 'C', 4, 0}, {"DENUM", 'C', 60, 0}, {"NB_UPD", 'N', 3, 0}}, "COD",
                  {{{"COD", "B001"}, {"DENUM", "Bilant"}, {"NB_UPD", "4"}}});
      makeIndexed("CORDEF",
                  {{"CODS", 'C', 4, 0}, {"CODC", 'C', 4, 0}, {"ST", 'C', 100, 0}, {"REL", 'C', 2, 0},
                   {"DR", 'C', 200, 0}, {"CST", 'C', 100, 0}, {"CREL", 'C', 2, 0}, {"CDR", 'C', 100, 0},
                   {"NB_UPD", 'N', 3, 0}},
                  "CODS+CODC", {});
    });
  }
};

TEST_F(CorrelationTest, TermsAndConditionsAreCheckedWithTheirMessages) {
  struct Case {
    const char* text;
    bool condition;
    const char* message;
  };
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

TEST_F(CorrelationTest, AnAdditionStoresTheConditionSplit) {
  openAndSeek("sitb", "B001");
  ASSERT_TRUE(startup::Y_USEALIAS({"corb"}, nullptr));
  formAction() = [] {
    app::tablekit::setRecordVar("CORB_CODS", Value::text("B001"));
    app::tablekit::setRecordVar("CORB_CODC", Value::text("C001"));
    typeSituation();
    app::tablekit::setRecordVar("CORB_ST", Value::text("rd 0080"));
    app::tablekit::setRecordVar("CORB_REL", Value::text("= "));
    app::tablekit::setRecordVar("CORB_DR", Value::text("rd 0160"));
    app::tablekit::setRecordVar("CORB_COND", Value::text("rd 0150 # nr 0"));
    return true;
  };
  ASSERT_TRUE(app::recordAdd(def("corb"), "r")) << ::testing::PrintToString(messages());
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  ASSERT_TRUE(rt::dbf::Table::Open(db() + "CORDEF.DBF", o, &t).ok());
  t->goTop();
  ASSERT_FALSE(t->eof());
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("ST"))), "rd 0080");
  EXPECT_EQ(std::string(t->getString(t->fieldPos("CST"))).substr(0, 8), "rd 0150 ");
  EXPECT_EQ(std::string(t->getString(t->fieldPos("CREL"))), "# ");
  EXPECT_EQ(trimmed(t->getString(t->fieldPos("CDR"))), "nr 0");
  (void)t->close();

  // Read back, the condition shows as typed.
  app::RecordScope scope(def("corb"));
  app::recordRead(def("corb"));
  EXPECT_EQ(trimmed(app::tablekit::recordText("CORB_COND")), "rd 0150 # nr 0");
}

TEST_F(CorrelationTest, ASaveAfterAnotherStationChangedTheSituationIsRefused) {
  openAndSeek("sitb", "B001");
  ASSERT_TRUE(startup::Y_USEALIAS({"corb"}, nullptr));
  formAction() = [this] {
    app::tablekit::setRecordVar("CORB_CODS", Value::text("B001"));
    app::tablekit::setRecordVar("CORB_CODC", Value::text("C002"));
    typeSituation();
    app::tablekit::setRecordVar("CORB_ST", Value::text("rd 0010"));
    app::tablekit::setRecordVar("CORB_REL", Value::text("= "));
    app::tablekit::setRecordVar("CORB_DR", Value::text("rd 0020"));
    // Meanwhile another station edits the situation's header.
    EXPECT_EQ(inOtherStation([this] {
                std::unique_ptr<rt::dbf::Table> t;
                rt::dbf::OpenOptions o;
                if (!rt::dbf::Table::Open(db() + "SITDEF.DBF", o, &t).ok()) return 1;
                t->goTo(1);
                if (!t->lockRecord()) return 2;
                (void)t->putNumber(t->fieldPos("NB_UPD"), 5);
                (void)t->commit();
                (void)t->close();
                return 0;
              }),
              0);
    return true;
  };
  app::recordAdd(def("corb"), "r");
  EXPECT_NE(::testing::PrintToString(messages()).find("ABANDONATA"), std::string::npos) << ::testing::PrintToString(messages());
  std::unique_ptr<rt::dbf::Table> t;
  rt::dbf::OpenOptions o;
  ASSERT_TRUE(rt::dbf::Table::Open(db() + "CORDEF.DBF", o, &t).ok());
  t->goTop();
  EXPECT_TRUE(t->eof() || t->deleted());
  (void)t->close();
}

}  // namespace
