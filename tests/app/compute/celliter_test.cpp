// The cell iterator: a group walk over two situations, hidden columns and
// rows passed over, a situation never extracted, a start inside a row, and
// the positions that stop the program.
#include <gtest/gtest.h>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "tests/app/compute/situation_fixture.hpp"

namespace {

using rt::xpr::Value;
using situationtest::Record;
using situationtest::titleCell;

class CellIterator : public situationtest::SituationWorld {
 protected:
  std::vector<Record> descriptions() override {
    return {{{"CODS", "C001"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", 'N', 10, 2)},
             {"C02", titleCell("<Ascunsa", 'N', 10, 0)}, {"C03", titleCell("Nume", 'C', 10, 0)}},
            {{"CODS", "C001"}, {"CODR", "0010"}, {"TIP", "D"}, {"CODA", "A10"}, {"TITLU", "Primul"}},
            {{"CODS", "C001"}, {"CODR", "0020"}, {"TIP", "D"}, {"CODA", "A20"}, {"TITLU", " <ascuns"}},
            {{"CODS", "C001"}, {"CODR", "0030"}, {"TIP", "D"}, {"CODA", "A30"}, {"TITLU", "Al treilea"}},
            {{"CODS", "C002"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Data", 'D', 10, 0)}},
            {{"CODS", "C002"}, {"CODR", "0010"}, {"TIP", "D"}, {"CODA", "B10"}},
            {{"CODS", "D001"}, {"CODR", "0000"}, {"TIP", " "}, {"C01", titleCell("Sold", 'N', 10, 2)}},
            {{"CODS", "D001"}, {"CODR", "0010"}, {"TIP", "D"}}};
  }
  std::vector<Record> data() override {
    return {{{"CODS", "C001"}, {"CODR", "0010"}, {"C01", "   12.50"}, {"C02", "7"}, {"C03", "UNU"}},
            {{"CODS", "C001"}, {"CODR", "0020"}, {"C01", "    1.00"}, {"C03", "ASCUNS"}},
            {{"CODS", "C001"}, {"CODR", "0030"}, {"C01", "   -3.00"}, {"C03", "TREI"}},
            {{"CODS", "C002"}, {"CODR", "0010"}, {"C01", "05/03/2024"}}};
  }

  void SetUp() override {
    SituationWorld::SetUp();
    rt::xpr::settings().dateFormat = "dd/mm/yyyy";
    ASSERT_TRUE(startup::Y_USEALIAS({"drdb", "rndb"}, nullptr));
  }

  // One delivered cell as "situation/row/column/attribute=value".
  struct Out {
    std::vector<rt::xpr::VarCell> refs;
    std::string message() const { return refs[4]->isText() ? refs[4]->str() : ""; }
  };
  static std::string show(const Value& v, const std::vector<rt::xpr::VarCell>& refs, int first) {
    std::string value = v.isText() ? v.str() : rt::xpr::displayValue(v);
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    auto t = [&](int i) {
      std::string s = refs[static_cast<std::size_t>(i)]->str();
      return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    return t(first) + "/" + t(first + 1) + "/" + t(first + 2) + "/" + t(first + 4) + "=" + value;
  }

  // Walks from `position` to the end: every cell, then the final message.
  std::vector<std::string> walk(const std::string& position, std::string* message = nullptr) {
    std::vector<std::string> cells;
    const rt::xpr::RegisteredFunction* first = rt::xpr::findFunction("CITPRIMUL");
    std::vector<Value> values(6, Value::text(""));
    values[0] = Value::text(position);
    std::vector<rt::xpr::VarCell> refs(6);
    for (int i = 1; i < 6; ++i) refs[static_cast<std::size_t>(i)] = std::make_shared<Value>(Value::text(""));
    rt::xpr::Args a(first, values, refs);
    Value v = first->fn(a);
    if (message) *message = refs[4]->str();
    if (v.isNil()) return cells;
    cells.push_back(show(v, refs, 1));
    const rt::xpr::RegisteredFunction* next = rt::xpr::findFunction("CITURMATORUL");
    for (int guard = 0; guard < 100; ++guard) {
      std::vector<Value> nv(5, Value::text(""));
      std::vector<rt::xpr::VarCell> nrefs(5);
      for (auto& r : nrefs) r = std::make_shared<Value>(Value::text(""));
      rt::xpr::Args na(next, nv, nrefs);
      Value n = next->fn(na);
      if (n.isNil()) {
        if (message) *message = nrefs[3]->str();
        break;
      }
      cells.push_back(show(n, nrefs, 0));
    }
    return cells;
  }

  std::string stopMessage(const std::string& position) {
    try {
      walk(position);
    } catch (const startup::ProgramEnd&) {
      return out_;
    }
    return "";
  }
};

TEST_F(CellIterator, AGroupWalkDeliversEveryVisibleCellInOrder) {
  std::vector<std::string> cells = walk("C");
  std::vector<std::string> expected = {"C001/0010/01/A10=12.50", "C001/0010/03/A10=UNU",
                                       "C001/0030/01/A30=-3.00", "C001/0030/03/A30=TREI",
                                       "C002/0010/01/B10=05/03/2024"};
  EXPECT_EQ(cells, expected);
}

TEST_F(CellIterator, StartsInsideARowAndStopsAtItsSituation) {
  // Ten characters: one row, from its second listed column.
  EXPECT_EQ(walk("C00100102 "), (std::vector<std::string>{"C001/0010/03/A10=UNU"}));
  EXPECT_EQ(walk("C0010030").size(), 2u);
  std::string message;
  EXPECT_TRUE(walk("D001", &message).empty());
  EXPECT_EQ(message, "Situatia D001 nu a fost extrasa !");
}

// Each stop ends the run, so each case runs on a fresh start.
struct StopCase {
  const char* position;
  const char* message;
};
class CellIteratorStops : public CellIterator, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CellIteratorStops, BadPositionsAndAMissingStartStopTheProgram) {
  std::string out = stopMessage(GetParam().position);
  EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Positions, CellIteratorStops,
    ::testing::Values(StopCase{"C001001013", "parametru eronat CitPrimul() !"},
                      StopCase{"C0010010xx", "parametru eronat CitPrimul() !"},
                      StopCase{"C00100100101", "parametru eronat CitPrimul() !"},
                      StopCase{"Z999", "parametru eronat CitPrimul(), pozitie inexistenta:Z999 !"}));

TEST_F(CellIterator, NextWithoutAStartStopsTheProgram) {
  std::vector<Value> nv(5, Value::text(""));
  try {
    rt::xpr::callFunction("CITURMATORUL", nv);
    ADD_FAILURE() << "no stop";
  } catch (const startup::ProgramEnd&) {
    EXPECT_NE(out_.find("CitPrimul() nu a fost apelat !"), std::string::npos) << out_;
  }
}

}  // namespace
