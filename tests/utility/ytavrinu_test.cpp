// The utility's menu list XBLDMENU: bar items with a block, pull-downs of
// the "C" lines after an "M" title (disabled lines skipped, an empty
// pull-down dropped with its title), and the structure errors that end the
// run with "in structura de meniu !".
#include <gtest/gtest.h>

#include "runtime/xpr/compiler.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "utility/ytavrinu.hpp"

namespace {

using rt::xpr::Value;

Value entry(std::vector<Value> v) { return Value::array(std::move(v)); }
Value t(const char* s) { return Value::text(s); }
Value block() { return rt::xpr::compileBlock("{|| .T.}"); }

// The bar as "caption[line,line]" joined by ";".
std::string shape(const Value& items) {
  std::string out;
  for (const Value& b : *items.arr()) {
    out += (out.empty() ? "" : ";") + ui::elText(b, ui::kBCaption);
    const Value& action = ui::el(b, ui::kBAction);
    if (!action.isArray()) continue;
    out += "[";
    for (size_t i = 0; i < action.arr()->size(); ++i)
      out += (i ? "," : "") + ui::elText((*action.arr())[i], ui::kPCaption);
    out += "]";
  }
  return out;
}

class MenuTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    utility::RegisterUtility();
    startup::useTestEndHooks(&out_);
  }
  // The exit code when building ends the run, -1 otherwise.
  int endOf(const Value& entries) {
    try {
      utility::buildMenu(entries);
      return -1;
    } catch (const startup::ProgramEnd& e) {
      return e.exitCode;
    }
  }
};

TEST_F(MenuTest, BarItemsAndPullDowns) {
  Value entries = entry({entry({t("M"), t(" Import "), Value::logical(true), block()}),
                         entry({t("M"), t(" Utilitare ")}), entry({t("C"), t("Unu"), Value::logical(true), block()}),
                         entry({t("C"), t("Ascuns"), Value::logical(false), block()}),
                         entry({t("C"), t("Doi"), Value::logical(true), block()}), entry({t("M"), t(" Gol ")}),
                         entry({t("C"), t("Nimic"), Value::logical(false), block()}),
                         entry({t("M"), t(" Terminare"), Value::logical(true), block()})});
  EXPECT_EQ(shape(utility::buildMenu(entries)), " Import ; Utilitare [Unu,Doi]; Terminare");
}

TEST_F(MenuTest, StructureErrorsEndTheRun) {
  const std::vector<Value> kBad = {
      entry({entry({t("C"), t("Unu"), Value::logical(true), block()})}),
      entry({entry({t("M"), t(" Meniu ")}), entry({t("X"), t("Unu"), Value::logical(true), block()})}),
      entry({entry({t("M"), t(" A "), Value::logical(true), block()}), entry({t("Z")})}),
      Value::array(),
  };
  for (const Value& bad : kBad) {
    out_.clear();
    startup::resetStartupState();
    EXPECT_EQ(endOf(bad), 1);
    EXPECT_NE(out_.find("in structura de meniu !"), std::string::npos) << out_;
  }
}

}  // namespace
