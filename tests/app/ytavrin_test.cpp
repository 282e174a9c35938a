// The main program's pieces that run without a database: the start-up
// declarations of the general commands (joined statements, comments, the
// scope they create their variables in) and the main menu's shape from the
// catalogue slots.
#include "app/ytavrin.hpp"

#include <gtest/gtest.h>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;

class MainProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::xpr::registerRuntimeFunctions();
    auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    ui::RegisterUi();
    app::RegisterMainProgram();
  }
  static Value var(const char* name) {
    auto c = rt::xpr::findVariable(name);
    return c ? *c : Value();
  }
};

TEST_F(MainProgramTest, DeclarationsAreJoinedAndCommentsSkipped) {
  struct Case {
    const char* text;
    std::vector<std::string> statements;
  } kCases[] = {
      {"A := 1", {"A := 1"}},
      // The line loses only its ";": the blank before it stays.
      {"  A := 1 + ;\n   2  \nB := 3\n", {"A := 1 + 2", "B := 3"}},
      {"// A := 99\nB := 1", {"B := 1"}},
      // A comment inside a continued statement neither ends nor joins it.
      {"A := 1 + ;\n// nimic\n2", {"A := 1 + 2"}},
      // An empty line ends a statement left open by a ";".
      {"A := 1 + ;\n\nB := 2", {"A := 1 + ", "B := 2"}},
      {"\n\n   \n", {}},
      {"A := 1\r\nB := 2\r\n", {"A := 1", "B := 2"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(app::joinDeclarations(c.text), c.statements) << c.text;
}

TEST_F(MainProgramTest, LongDeclarationLinesWrapAt254) {
  std::string name(200, 'X');
  std::string text = "A := \"" + name + "\" + \"" + std::string(80, 'Y') + "\"";
  auto st = app::joinDeclarations(text);
  ASSERT_EQ(st.size(), 2u);  // wrapped at a blank before the width, each piece ends a statement
  EXPECT_LE(st[0].size(), 254u);
}

TEST_F(MainProgramTest, ASplitAssignmentRunsOnceInTheCallersScopeAndStaysVisible) {
  {
    rt::xpr::PrivateScope mainScope;
    mainScope.declare("N_RULARI", Value::number(0));
    app::runDeclarations(
        "N_RULARI := N_RULARI + ;\n"
        "  1\n"
        "// N_RULARI := 100\n"
        "X_TAXA := 19 + ;\n"
        "   N_RULARI\n"
        "X_BAD := (1 + \n"   // does not compile: skipped
        "X_DUPA := X_TAXA * 2\n");
    EXPECT_EQ(var("N_RULARI").num(), 1);
    EXPECT_EQ(var("X_TAXA").num(), 20);
    EXPECT_EQ(var("X_DUPA").num(), 40);  // a later statement sees the earlier one's variable
    EXPECT_FALSE(rt::xpr::variableExists("X_BAD"));
    // Still there for every later operation of the run (a nested call).
    Value later = rt::xpr::evaluateText("X_TAXA + 1");
    EXPECT_EQ(later.num(), 21);
  }
  // They were PRIVATEs of the scope that ran them, not PUBLICs.
  EXPECT_FALSE(rt::xpr::variableExists("X_TAXA"));
}

std::vector<std::string> captions(const Value& items) {
  std::vector<std::string> out;
  for (const auto& i : *items.arr()) out.push_back(ui::elText(i, 1));
  return out;
}

TEST_F(MainProgramTest, MainMenuFollowsTheCatalogue) {
  rt::xpr::PrivateScope mainScope;
  for (const char* s : {"FIL_CSCH", "FIL_CF", "FIL_DICT"}) mainScope.declare(s);
  mainScope.declare("X_FISIERE", Value::array(ValueVector{Value::array(
                                     ValueVector{Value::text("J_"), Value::text("Notite generale"), Value::text(""), Value(), Value::number(0)})}));
  Value bar = app::buildMainMenu();
  EXPECT_EQ(captions(ui::el(bar, ui::kWData)), (std::vector<std::string>{" Operatii curente ", " Descriere situatii ",
                                                                         " Configurare ", " Terminare "}));
  Value config = ui::el(ui::el(ui::el(bar, ui::kWData), 3), ui::kBAction);
  EXPECT_EQ(captions(config), (std::vector<std::string>{"Parametri", std::string(15, '\xC4'), "Notite generale"}));
  EXPECT_TRUE(ui::isSeparator(ui::el(config, 2)));

  // With the exchange rates, constants and dictionary in the catalogue, and
  // the notes file unavailable (empty code).
  for (const char* s : {"FIL_CSCH", "FIL_CF", "FIL_DICT"}) rt::xpr::assignVariable(s, Value::number(7));
  ui::el(ui::el(*rt::xpr::findVariable("X_FISIERE"), 1), 1) = Value::text("");
  bar = app::buildMainMenu();
  EXPECT_EQ(captions(ui::el(bar, ui::kWData)), (std::vector<std::string>{" Operatii curente ", " Descriere situatii ",
                                                                         " Cataloage ", " Configurare ", " Terminare "}));
  config = ui::el(ui::el(ui::el(bar, ui::kWData), 4), ui::kBAction);
  EXPECT_EQ(captions(config), (std::vector<std::string>{"Constante", "Dictionar", "Parametri"}));
}

}  // namespace
