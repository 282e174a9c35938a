#include "runtime/xpr/memvar.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/fake_workareas.hpp"
#include "support/tempdir.hpp"

namespace rt::xpr {
namespace {

class VariablesTest : public ::testing::Test {
 protected:
  void SetUp() override { registerRuntimeFunctions(); }
};

double numberOf(std::string_view text) { return evaluateText(text).num(); }

TEST_F(VariablesTest, PublicIsFalseUntilAssignedAndKeptWhenDeclaredAgain) {
  declarePublic("G_FLAG");
  EXPECT_EQ(typeOfText("G_FLAG"), "L");
  EXPECT_FALSE(evaluateText("G_FLAG").logical());
  evaluateText("G_FLAG := 7");
  declarePublic("g_flag");
  EXPECT_EQ(numberOf("G_FLAG"), 7);
}

// A C++ function that declares PRIVATEs, and what it calls.
double callee() { return numberOf("X * 10"); }
double caller() {
  PrivateScope scope;
  scope.declare("X", Value::number(2));
  return callee();
}

TEST_F(VariablesTest, PrivateHidesOuterAndIsReleasedAtReturn) {
  declarePublic("X", Value::number(1));
  EXPECT_EQ(caller(), 20);  // the callee sees the caller's PRIVATE
  EXPECT_EQ(numberOf("X"), 1);  // released: the PUBLIC shows again
  {
    PrivateScope outer;
    outer.declare("X", Value::number(3));
    {
      PrivateScope inner;
      inner.declare("X", Value::number(4));
      EXPECT_EQ(numberOf("X"), 4);
      evaluateText("X := 5");  // assigns the visible (inner) one
    }
    EXPECT_EQ(numberOf("X"), 3);
  }
  EXPECT_EQ(numberOf("X"), 1);
}

// A holder that replaces its scope with a new one (the new scope opens
// before the old one ends) must still get working PRIVATEs that go when the
// new scope ends; the names were written past the end of the scope lists.
TEST_F(VariablesTest, AScopeOpenedBeforeTheOldOneEndsStillDeclaresAndReleases) {
  declarePublic("X", Value::number(1));
  auto holder = std::make_unique<PrivateScope>();
  holder->declare("X", Value::number(2));
  holder = std::make_unique<PrivateScope>();
  EXPECT_EQ(numberOf("X"), 1);
  holder->declare("X", Value::number(3));
  holder->declare("Y", Value::number(4));
  EXPECT_EQ(numberOf("X"), 3);
  holder.reset();
  EXPECT_EQ(numberOf("X"), 1);
  EXPECT_FALSE(variableExists("Y"));
}

TEST_F(VariablesTest, AssignmentToUnknownNameLandsInInnermostScope) {
  PrivateScope main;  // as MAIN evaluates the start-up declarations
  evaluateText("A_DECL := 1");
  {
    PrivateScope operation;
    evaluateText("B_TEMP := A_DECL + 1");
    EXPECT_EQ(numberOf("B_TEMP"), 2);
    EXPECT_EQ(numberOf("A_DECL := A_DECL + 10"), 11);  // existing: assigned, not re-created
  }
  EXPECT_FALSE(variableExists("B_TEMP"));
  EXPECT_EQ(numberOf("A_DECL"), 11);  // lives as long as MAIN's scope
  // A statement split over lines is joined before it is compiled.
  evaluateText(std::string("C_JOINED := 1 + ") + "2");
  EXPECT_EQ(numberOf("C_JOINED"), 3);
}

TEST_F(VariablesTest, WithoutAnOpenScopeAssignmentCreatesAPublic) {
  evaluateText("Z_TOP := 1");
  {
    PrivateScope s;
    EXPECT_EQ(numberOf("Z_TOP"), 1);
  }
  EXPECT_TRUE(variableExists("Z_TOP"));
}

TEST_F(VariablesTest, DeclaringTwiceInOneScopeKeepsOneVariable) {
  PrivateScope s;
  VarCell first = s.declare("P", Value::number(1));
  VarCell second = s.declare("p", Value::number(2));
  EXPECT_EQ(first, second);
  EXPECT_EQ(numberOf("P"), 2);
}

// ---------------------------------------------------------------- errors

TEST_F(VariablesTest, DivisionByZeroSubstitutedByTheHandler) {
  Value previous = setErrorHandler(evaluateText("{|e| IIF(e:genCode == 5, 0, .F.)}"));
  EXPECT_TRUE(previous.isNil());
  EXPECT_EQ(numberOf("10/0"), 0);
  EXPECT_EQ(numberOf("1 + 10/0"), 1);
  EXPECT_EQ(numberOf("7 % 0"), 0);
  // .F. asks for the default, which an operator does not allow: the fault stays.
  EXPECT_THROW(evaluateText("'a' + 1"), Error);
  Value mine = setErrorHandler(previous);
  EXPECT_TRUE(mine.isBlock());
  EXPECT_THROW(evaluateText("10/0"), Error);
}

TEST_F(VariablesTest, RetryAndDefaultFollowTheErrorsPermissions) {
  int attempts = 0;
  ScopedErrorHandler handler(Value::block(makeNativeBlock([&](std::span<const Value> args) {
    auto* e = dynamic_cast<ErrorObject*>(args[0].obj().get());
    ++attempts;
    return Value::logical(e->tries < 2);  // retry twice, then default
  })));
  ErrorPtr openFailure = makeError(kGenOpen, "Eroare la deschidere", "USE");
  openFailure->fileName = "CONT.DBF";
  openFailure->osCode = 32;
  openFailure->canRetry = true;
  openFailure->canDefault = true;
  int opens = 0;
  ErrorAction action;
  do {
    ++opens;  // the open that fails
    action = raiseError(openFailure).action;
  } while (action == ErrorAction::kRetry);
  EXPECT_EQ(action, ErrorAction::kDefault);
  EXPECT_EQ(opens, 3);
  EXPECT_EQ(attempts, 3);
  // Retry without permission is refused: the fault is thrown.
  ErrorPtr noRetry = makeError(kGenLock, "Blocare esuata", "RLOCK");
  attempts = 0;
  EXPECT_THROW(raiseError(noRetry), Error);
}

TEST_F(VariablesTest, BreakCarriesItsValueToTheRecoverSequence) {
  try {
    evaluateText("BREAK('gata')");
    FAIL();
  } catch (const Break& b) {
    EXPECT_EQ(b.value().str(), "gata");
  }
  // A handler that hands the error object upward.
  ScopedErrorHandler handler(evaluateText("{|e| BREAK(e)}"));
  try {
    evaluateText("1/0");
    FAIL();
  } catch (const Break& b) {
    ASSERT_TRUE(b.value().isObject());
    EXPECT_EQ(typeOfText("1"), "N");
    Value code;
    ASSERT_TRUE(b.value().obj()->getMember("GENCODE", code));
    EXPECT_EQ(code.num(), kGenZeroDivision);
  }
}

TEST_F(VariablesTest, AFailingHandlerDoesNotLoopForever) {
  ScopedErrorHandler handler(evaluateText("{|e| 1/0}"));
  EXPECT_THROW(evaluateText("1/0"), Error);
}

// alias->field against a table written by another xBase engine.
TEST_F(VariablesTest, AliasFieldReadsARealTable) {
  testsupport::TempDir dir;
  testsupport::FakeWorkAreas areas;
  testsupport::ScopedWorkAreas install(&areas);
  int drd = areas.addDbf(dir.copyFixture("REFDRD.DBF"), "DRD");
  int cont = areas.addDbf(dir.copyFixture("REFCONT.DBF"), "CONT");
  areas.select(cont);
  areas.area(drd).recordIndex = 96;  // record 97
  EXPECT_EQ(evaluateText("DRD->CODR").str(), "0097");
  Value val = evaluateText("drd->VAL");
  EXPECT_NEAR(val.num(), 97 * 12.34 - 20000, 1e-9);
  EXPECT_EQ(val.width(), 15);
  EXPECT_EQ(val.decimals(), 2);
  // 01/01/2024 + 97 days
  EXPECT_EQ(evaluateText("DRD->DATA - DRD->(DATA - 97)").num(), 97);
  EXPECT_EQ(evaluateText("DRD->DATA").julian(), testsupport::FakeWorkAreas::julianOf("20240101") + 97);
  EXPECT_FALSE(evaluateText("DRD->DESCH").logical());
  areas.area(cont).recordIndex = 2;  // 401
  EXPECT_EQ(evaluateText("cAcc := CONT").str(), "401        ");
  EXPECT_TRUE(evaluateText("CONT = '401' .AND. FUNCTIA == 'P' .AND. DESCH").logical());
  EXPECT_TRUE(evaluateText("DRD->(CODS = 'A' .AND. VAL > -20000)").logical());
  EXPECT_EQ(areas.currentArea(), cont);  // the aliased expression restored the selection
}

}  // namespace
}  // namespace rt::xpr
