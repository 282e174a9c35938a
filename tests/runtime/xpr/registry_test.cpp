// A fault of the C++ library inside a function reached by name becomes an
// error object raised through the handler; the exceptions the program uses
// to travel (our own Error and Break, a test backend out of keys) pass
// through unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <variant>

#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"

namespace {

using rt::xpr::Value;

// Which fault the test function throws: its first argument's number.
Value throwingFunction(rt::xpr::Args& args) {
  switch (static_cast<int>(args.number(1))) {
    case 1: return Value::number(args[2].num());  // reads a text as a number
    case 2: throw std::bad_alloc();
    case 3:
      throw std::filesystem::filesystem_error("stat", "/tmp/LOOP", std::make_error_code(std::errc::too_many_symbolic_link_levels));
    case 4: throw std::filesystem::filesystem_error("open", "/tmp/X", std::make_error_code(std::errc::permission_denied));
    case 5: throw std::out_of_range("vector");
    default: return {};
  }
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { rt::xpr::registerFunction("X_THROWS", throwingFunction); }
  void TearDown() override { rt::xpr::setErrorHandler({}); }
};

TEST_F(Registry, LibraryFaultsBecomeErrorObjects) {
  struct Case {
    int fault;
    int genCode;
    int osCode;
    const char* fileName;
  };
  const Case cases[] = {
      {1, rt::xpr::kGenArgument, 0, ""},
      {2, rt::xpr::kGenMemory, 0, ""},
      {3, rt::xpr::kGenOpen, 21, "/tmp/LOOP"},
      {4, rt::xpr::kGenOpen, 5, "/tmp/X"},
      {5, rt::xpr::kGenArgument, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    Value args[] = {Value::number(c.fault), Value::text("abc")};
    try {
      rt::xpr::callFunction("X_THROWS", args);
      ADD_FAILURE() << "no error";
    } catch (const rt::xpr::Error& e) {
      EXPECT_EQ(e.object().genCode, c.genCode);
      EXPECT_EQ(e.object().osCode, c.osCode);
      EXPECT_EQ(e.object().fileName, c.fileName);
      EXPECT_EQ(e.object().operation, "X_THROWS");
      ASSERT_EQ(e.object().args.size(), 2u);  // the call's arguments, for the log
      EXPECT_TRUE(e.object().cargo.isText());  // the library's own text
    }
  }
}

TEST_F(Registry, TheHandlerMaySubstituteAResultAndCompiledCallsGoTheSameWay) {
  rt::xpr::setErrorHandler(Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) { return Value::number(42); })));
  EXPECT_EQ(rt::xpr::Expression::compile("X_THROWS(1, 'abc')").eval().num(), 42);
  Value args[] = {Value::number(2)};
  EXPECT_EQ(rt::xpr::callFunction("X_THROWS", args).num(), 42);
}

Value exhausted(rt::xpr::Args&) { throw rt::term::HeadlessInputExhausted("no key"); }
Value breaks(rt::xpr::Args&) { throw rt::xpr::Break(Value::number(7)); }

TEST_F(Registry, TheProgramsOwnExceptionsTravelUnchanged) {
  rt::xpr::registerFunction("X_EXHAUSTED", exhausted);
  rt::xpr::registerFunction("X_BREAKS", breaks);
  EXPECT_THROW(rt::xpr::callFunction("X_EXHAUSTED"), rt::term::HeadlessInputExhausted);
  EXPECT_THROW(rt::xpr::callFunction("X_BREAKS"), rt::xpr::Break);
}

Value answerOne(rt::xpr::Args&) { return Value::number(1); }
Value answerTwo(rt::xpr::Args&) { return Value::number(2); }

// A second module claiming a name is refused and the first keeps answering;
// the same function registered again (a family registered twice) and a
// deliberate replacement are accepted.
TEST_F(Registry, ASecondClaimOnANameIsRefusedUnlessItIsAnOverride) {
  rt::xpr::StrictRegistrationScope strict;  // the test programs allow stand-ins
  rt::xpr::registerFunction("x_twice", answerOne);
  EXPECT_THROW(rt::xpr::registerFunction("X_TWICE", answerTwo), std::logic_error);
  const rt::xpr::FunctionEntry table[] = {{"X_OTHER", answerOne}, {"X_TWICE", answerTwo}};
  EXPECT_THROW(rt::xpr::registerFunctions(table), std::logic_error);
  EXPECT_EQ(rt::xpr::callFunction("X_TWICE").num(), 1);
  EXPECT_NO_THROW(rt::xpr::registerFunction("X_TWICE", answerOne));
  rt::xpr::overrideFunction("X_TWICE", answerTwo);
  EXPECT_EQ(rt::xpr::callFunction("X_TWICE").num(), 2);
}

// The file that registered a name is what tells a call by name that C++
// could make directly; the registration that answers now is the one named.
TEST_F(Registry, TheRegisteringFileIsKeptUntilTheNameIsRegisteredAgain) {
  rt::xpr::registerFunction("X_ORIGIN", answerOne, rt::xpr::FunctionKind::kProgram, "lib/ui/first.cpp");
  EXPECT_EQ(rt::xpr::registeredOrigin("x_origin"), "lib/ui/first.cpp");
  rt::xpr::overrideFunction("X_ORIGIN", answerTwo);
  EXPECT_EQ(std::filesystem::path(std::string(rt::xpr::registeredOrigin("X_ORIGIN"))).filename(), "registry_test.cpp");
  const rt::xpr::FunctionEntry table[] = {{"X_ORIGIN", answerOne}};
  rt::xpr::overrideFunctions(table, rt::xpr::FunctionKind::kProgram, "app/second.cpp");
  EXPECT_EQ(rt::xpr::registeredOrigin("X_ORIGIN"), "app/second.cpp");
  EXPECT_EQ(rt::xpr::registeredOrigin("X_NEVER_REGISTERED"), "");
}

}  // namespace
