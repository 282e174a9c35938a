// The term dictionary in the utility: a field checked against a rubric of
// the dictionary takes a term of that rubric and refuses any other, on the
// demo database, with only the utility's functions registered; and the
// formula help offers only what the utility has.
#include <gtest/gtest.h>

#include "entry/getsys.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/netlib.hpp"
#include "support/tmux_runner.hpp"
#include "tests/lib/startup/startup_fixture.hpp"
#include "utility/ytavrinu.hpp"

namespace {

using rt::xpr::Value;

class UtilityDictionaryTest : public starttest::World {
 protected:
  void SetUp() override {
    World::SetUp();
    utility::RegisterUtility();
    startup::useTestEndHooks(&out_);
    int status = -1;
    std::string out =
        testsupport::runCommand({YTAV_BIN_DIR "/demobuild", YTAV_SOURCE_DIR "/demo", dir_.path().string()}, &status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(begin(), -1) << out_;
    rt::xpr::settings().exclusive = false;
  }
  static Value eval(const std::string& text) { return rt::xpr::Expression::compile(text).eval(); }
};

TEST_F(UtilityDictionaryTest, AFieldCheckedAgainstARubricTakesItsTermsOnly) {
  // A table whose supplementary field MONEDA takes a term of the demo's
  // rubric "Moneda" (RON, EUR, USD); "B" is a term of another rubric.
  starttest::makeTable(db() + "EXTRA.DBF", {{"COD", 'C', 5, 0}, {"NB_UPD", 'N', 3, 0}, {"MONEDA", 'C', 3, 0}}, {});
  startup::areas().select(startup::Y_NEWSELECT());
  ASSERT_TRUE(startup::Y_NETUSE(db() + "EXTRA.DBF", "", std::nullopt, "Extra", "extra"));
  rt::xpr::declarePublic("CS", Value());
  rt::xpr::declarePublic("GS", Value::array());
  eval("CS := Y_CSUPL(60)");
  eval("Y_CSGETA(1, 2, 0, GS, CS)");
  rt::xpr::VarCell gets = rt::xpr::findVariable("GS");
  // The field's label, then its GET.
  ASSERT_TRUE(gets && gets->isArray() && gets->arr()->size() == 2);
  entry::GetObject* get = entry::asGet(gets->arr()->back());
  ASSERT_TRUE(get && get->postBlock.isBlock());
  const struct {
    const char* value;
    bool accepted;
  } cases[] = {{"USD", true}, {"EUR", true}, {"XYZ", false}, {"B  ", false}, {"   ", true}};
  for (const auto& c : cases) {
    eval(std::string("Y_CSVWRITE(CS, 'MONEDA', '") + c.value + "')");
    Value ok = rt::xpr::evalBlock(get->postBlock);
    EXPECT_TRUE(ok.isLogical() && ok.logical() == c.accepted) << c.value;
  }
}

// The user's constants are a module of the main program only: the formula
// help in the utility must not offer an item that opens nothing.
TEST_F(UtilityDictionaryTest, FormulaHelpOffersNoItemForTheMainProgramsConstants) {
  ASSERT_FALSE(rt::xpr::hasFunction("HLP_CF"));
  try {
    rt::xpr::callFunction("HLP_FORMULE", rt::xpr::ValueVector{Value::number(3), Value::number(3), Value::text("fa")});
    ADD_FAILURE() << "the menu did not wait for a key";
  } catch (const rt::term::HeadlessInputExhausted&) {
  }
  const std::string screen = backend_->screenText();
  EXPECT_NE(screen.find("- predefinite"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("utilizator"), std::string::npos) << screen;
}

}  // namespace
