#include "runtime/xpr/numfmt.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

TEST(Round, HalfAwayFromZeroOnTheDecimalValue) {
  struct Case {
    double value;
    int decimals;
    double expected;
  } cases[] = {
      {2.345, 2, 2.35},         {1.005, 2, 1.01},   {-2.345, 2, -2.35},         {-1.005, 2, -1.01},
      {2.675, 2, 2.68},         {1.255, 2, 1.26},   {0.285, 2, 0.29},           {8.345, 2, 8.35},
      {2.5, 0, 3},              {-2.5, 0, -3},      {0.4999, 0, 0},             {1234.5, -2, 1200},
      {1250, -2, 1300},         {-1250, -2, -1300}, {0.1 + 0.2, 1, 0.3},        {123456789.125, 2, 123456789.13},
      {1e20, 2, 1e20},          {0, 2, 0},          {4.4999, 0, 4},             {1.23456789, 20, 1.23456789},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roundHalfAway(c.value, c.decimals), c.expected) << c.value << " at " << c.decimals;
  }
  EXPECT_TRUE(std::isnan(roundHalfAway(NAN, 2)));
}

// Every decimal with three digits after the point, as the double nearest to
// it, must round at two digits exactly as the decimal does.
TEST(Round, AgreesWithDecimalArithmeticOverARange) {
  for (long k = -200000; k <= 200000; ++k) {
    double x = static_cast<double>(k) / 1000.0;
    long q = (std::labs(k) + 5) / 10;
    double expected = (k < 0 ? -1.0 : 1.0) * static_cast<double>(q) / 100.0;
    if (q == 0) expected = 0;
    ASSERT_EQ(roundHalfAway(x, 2), expected) << k << "/1000";
  }
}

TEST(Round, ThroughTheRegistryKeepsDecimals) {
  Value r = call("ROUND", {N(2.345, 10, 3), N(2)});
  EXPECT_EQ(r.num(), 2.35);
  EXPECT_EQ(r.decimals(), 2);
  EXPECT_EQ(call("STR", {r}).str(), "         2.35");
  EXPECT_EQ(call("ROUND", {N(1234.5, 10, 1), N(-2)}).num(), 1200);
}

TEST(Str, ClassicShapes) {
  ScopedSettings keep;
  struct Case {
    std::vector<Value> args;
    const char* expected;
  } cases[] = {
      {{N(12.5, 10, 1)}, "      12.5"},
      {{N(-3, 10, 0)}, "        -3"},
      {{N(12.5, 10, 1), N(8), N(3)}, "  12.500"},
      {{N(401.05, 10, 2)}, "    401.05"},
      {{N(2.345, 10, 3), N(6), N(2)}, "  2.35"},
      {{N(1.005, 10, 3), N(5), N(2)}, " 1.01"},
      {{N(-2.345, 10, 3), N(6), N(2)}, " -2.35"},
      {{N(3.7, 10, 1), N(3)}, "  4"},
      {{N(123456), N(4)}, "****"},
      {{N(-0.001, 10, 3), N(5), N(2)}, " 0.00"},
      {{N(1.0 / 3)}, "         0.33"},
      {{N(7), N(1)}, "7"},
      {{N(0.5, 10, 1), N(3), N(2)}, "0.5"},
      {{Value::number(-HUGE_VAL), N(6)}, "******"},
  };
  for (const Case& c : cases) {
    Value got = callv("STR", c.args);
    EXPECT_EQ(got.str(), c.expected) << "STR(" << c.args[0].num() << ", ...) with " << c.args.size() << " args";
  }
  settings().fixed = true;
  settings().decimals = 3;
  // The integer places of the shape stay; the decimals become SET DECIMALS.
  EXPECT_EQ(call("STR", {N(12.5, 10, 1)}).str(), "      12.500");
}

TEST(Str, ArgumentErrors) {
  EXPECT_THROW(call("STR", {C("12")}), Error);
  try {
    call("STR", {N(1), C("x")});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.object().genCode, kGenArgument);
    EXPECT_EQ(e.object().operation, "STR");
  }
}

TEST(Strzero, ZerosBeforeTheDigitsAndTheSignFirst) {
  EXPECT_EQ(call("STRZERO", {N(5), N(3)}).str(), "005");
  EXPECT_EQ(call("STRZERO", {N(-12), N(6)}).str(), "-00012");
  EXPECT_EQ(call("STRZERO", {N(1.5, 10, 1), N(5), N(1)}).str(), "001.5");
  EXPECT_EQ(call("STRZERO", {N(1234), N(3)}).str(), "***");
}

TEST(Val, ReadsTheLeadingNumberAndKeepsItsDecimals) {
  struct Case {
    const char* text;
    double value;
    int decimals;
  } cases[] = {
      {"12.30", 12.3, 2}, {"  -5", -5, 0}, {"abc", 0, 0}, {".5", 0.5, 1},     {"1,5", 1, 0},
      {"12.", 12, 0},     {"", 0, 0},      {"+7.125x", 7.125, 3}, {"-0", 0, 0}, {"0012", 12, 0},
  };
  for (const Case& c : cases) {
    Value v = call("VAL", {C(c.text)});
    EXPECT_EQ(v.num(), c.value) << c.text;
    EXPECT_EQ(v.decimals(), c.decimals) << c.text;
  }
  EXPECT_EQ(call("STR", {call("VAL", {C("12.30")})}).str(), "     12.30");
}

TEST(NumberFunctions, Table) {
  EXPECT_EQ(call("INT", {N(-3.7, 10, 1)}).num(), -3);
  EXPECT_EQ(call("INT", {N(3.7, 10, 1)}).decimals(), 0);
  EXPECT_EQ(call("ABS", {N(-2.5, 10, 1)}).num(), 2.5);
  EXPECT_EQ(call("MOD", {N(7), N(3)}).num(), 1);
  EXPECT_EQ(call("MOD", {N(-7), N(3)}).num(), 2);
  EXPECT_EQ(call("MOD", {N(7), N(-3)}).num(), -2);
  EXPECT_EQ(call("MAX", {N(2), N(5)}).num(), 5);
  EXPECT_EQ(call("MIN", {N(2), N(5)}).num(), 2);
  EXPECT_EQ(call("MAX", {Value::date(2451545), Value::date(2451546)}).julian(), 2451546);
  EXPECT_EQ(call("SQRT", {N(16)}).num(), 4);
  EXPECT_EQ(call("SQRT", {N(-4)}).num(), 0);
  EXPECT_NEAR(call("EXP", {N(1)}).num(), std::exp(1.0), 1e-12);
  EXPECT_NEAR(call("LOG", {N(10)}).num(), std::log(10.0), 1e-12);
  EXPECT_EQ(call("STR", {call("LOG", {N(0)})}).str().find_first_not_of('*'), std::string::npos);
  EXPECT_THROW(call("MAX", {N(1), C("2")}), Error);
}

TEST(NumberFunctions, ModByZeroGoesThroughTheErrorHandler) {
  try {
    call("MOD", {N(5), N(0)});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.object().genCode, kGenZeroDivision);
  }
  ScopedErrorHandler handler(Value::block(makeNativeBlock([](std::span<const Value>) { return Value::number(0); })));
  EXPECT_EQ(call("MOD", {N(5), N(0)}).num(), 0);
}

}  // namespace
}  // namespace rt::xpr
