/*
 * Exercises the array functions on small arrays built by numbers, calling them by name and reading
 * the outcome from the same Value or from the result. Arrays are shared between copies of a Value,
 * so a change made inside a call shows up in the caller's variable, and several tests build on the
 * state left by the call before. Native lambdas wrapped by block stand in for code blocks and
 * receive their arguments as a span.
 */
#include <gtest/gtest.h>

#include <random>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"
#include "tests/runtime/xpr/lib_test_support.hpp"

namespace rt::xpr {
namespace {

using namespace rt::xpr::testing;

Value numbers(std::initializer_list<double> items) {
  ValueVector v;
  for (double d : items) v.push_back(N(d));
  return Value::array(std::move(v));
}

std::vector<double> asDoubles(const Value& a) {
  std::vector<double> out;
  // Elements that are not numbers, such as NIL, show up as -999, so the expected lists can state
  // where they stand.
  for (const Value& v : *a.arr()) out.push_back(v.isNumber() ? v.num() : -999);
  return out;
}

template <class F>
Value block(F fn) {
  return Value::block(makeNativeBlock(fn));
}

TEST(ArrayFunctions, ChangeTheSharedArrayInPlace) {
  Value a = numbers({1, 2, 3});
  EXPECT_EQ(call("AADD", {a, N(4)}).num(), 4);
  EXPECT_EQ(asDoubles(a), (std::vector<double>{1, 2, 3, 4}));
  call("ADEL", {a, N(2)});
  // ADEL closes the gap and puts NIL at the end, and AINS pushes the last element out; neither
  // changes the length. Only AADD and ASIZE do that here.
  EXPECT_EQ(asDoubles(a), (std::vector<double>{1, 3, 4, -999}));
  call("AINS", {a, N(1)});
  EXPECT_EQ(asDoubles(a), (std::vector<double>{-999, 1, 3, 4}));
  call("ASIZE", {a, N(2)});
  EXPECT_EQ(asDoubles(a), (std::vector<double>{-999, 1}));
  call("AFILL", {a, N(7)});
  EXPECT_EQ(asDoubles(a), (std::vector<double>{7, 7}));
  EXPECT_EQ(call("ATAIL", {a}).num(), 7);
  EXPECT_TRUE(call("ATAIL", {Value::array()}).isNil());
  call("ADEL", {a, N(9)});  // out of range: nothing happens
  EXPECT_EQ(a.arr()->size(), 2u);

  Value src = numbers({1, 2, 3, 4});
  Value dst = numbers({0, 0, 0});
  // Copies from element 2 of src to position 2 of dst. Five are asked for, three are available and
  // only two fit, so 2 and 3 arrive and dst does not grow.
  call("ACOPY", {src, dst, N(2), N(5), N(2)});
  EXPECT_EQ(asDoubles(dst), (std::vector<double>{0, 2, 3}));
}

TEST(ArrayFunctions, ArrayAndCloneBuildIndependentCopies) {
  Value grid = call("ARRAY", {N(2), N(3)});
  ASSERT_EQ(grid.arr()->size(), 2u);
  EXPECT_EQ((*grid.arr())[1].arr()->size(), 3u);
  EXPECT_TRUE((*(*grid.arr())[1].arr())[2].isNil());

  Value inner = numbers({1});
  // The same inner array sits in both slots, so a clone that copied each slot separately would
  // lose the sharing, and one that did not remember visited arrays would never finish on the
  // cycle.
  Value outer = Value::array({inner, inner});
  outer.arr()->push_back(outer);  // a cycle
  Value copy = call("ACLONE", {outer});
  (*(*copy.arr())[0].arr())[0] = N(9);
  EXPECT_EQ((*inner.arr())[0].num(), 1);
  EXPECT_EQ((*copy.arr())[0].arr(), (*copy.arr())[1].arr());  // shared stays shared
  EXPECT_EQ((*copy.arr())[2].arr(), copy.arr());              // the cycle is the copy's own
  outer.arr()->clear();                                       // break the cycle for the leak checker
  copy.arr()->clear();

  for (Value bad : {N(-1), C("2")}) EXPECT_THROW(call("ARRAY", {bad}), Error);
  try {
    // Each dimension alone is modest, but together they ask for 10,000,000,000 elements, which
    // must come back as a memory error that the language can report.
    call("ARRAY", {N(100000), N(100000)});
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.object().genCode, kGenMemory);
  }
  EXPECT_THROW(call("ASIZE", {Value::array(), N(1e12)}), Error);
}

TEST(ArrayFunctions, ScanComparesLikeTheEqualsOperator) {
  ScopedSettings keep;
  Value a = Value::array({N(1), C("abc"), Value::date(2451545), Nil(), L(true)});
  settings().exact = false;
  EXPECT_EQ(call("ASCAN", {a, C("ab")}).num(), 2);  // "abc" = "ab" with EXACT off
  // The element is the left operand and the sought value the right one. With EXACT off the left
  // may be longer, but "ab" = "abc" is still false.
  EXPECT_EQ(call("ASCAN", {Value::array({C("ab")}), C("abc")}).num(), 0);
  settings().exact = true;
  EXPECT_EQ(call("ASCAN", {a, C("ab")}).num(), 0);
  EXPECT_EQ(call("ASCAN", {a, N(1)}).num(), 1);
  EXPECT_EQ(call("ASCAN", {a, Value::date(2451545)}).num(), 3);
  EXPECT_EQ(call("ASCAN", {a, Nil()}).num(), 4);
  EXPECT_EQ(call("ASCAN", {a, L(true)}).num(), 5);
  EXPECT_EQ(call("ASCAN", {a, N(1), N(2)}).num(), 0);  // from the second element
  // Given a block, ASCAN returns the first position for which it answers true. Elements of other
  // types are simply passed over.
  Value isDate = block([](std::span<const Value> args) { return L(args[0].isDate()); });
  EXPECT_EQ(call("ASCAN", {a, isDate}).num(), 3);
}

TEST(ArrayFunctions, EvalPassesElementAndPosition) {
  Value a = numbers({10, 20, 30});
  double sum = 0;
  Value add = block([&sum](std::span<const Value> args) {
    sum += args[0].num() * args[1].num();
    return Value();
  });
  // Starting at 2, the block still gets positions counted from the start of the array: 20 * 2 + 30
  // * 3 = 130.
  call("AEVAL", {a, add, N(2)});
  EXPECT_EQ(sum, 20 * 2 + 30 * 3);
  // A block that empties the array it walks stops the walk, no crash.
  Value shrink = block([&a](std::span<const Value>) {
    a.arr()->clear();
    return Value();
  });
  call("AEVAL", {numbers({1, 2, 3}), shrink});
  call("AEVAL", {a, shrink});
  EXPECT_TRUE(a.arr()->empty());
}

TEST(ArrayFunctions, SortDefaultAndWithBlocks) {
  Value a = numbers({3, 1, 2, 5, 4});
  call("ASORT", {a});
  EXPECT_EQ(asDoubles(a), (std::vector<double>{1, 2, 3, 4, 5}));
  Value desc = block([](std::span<const Value> args) { return L(args[0].num() > args[1].num()); });
  // The block answers whether its first argument belongs before its second. Start 2 and count 3
  // limit the sort to 2, 3, 4, which becomes 4, 3, 2 while both ends stay put.
  call("ASORT", {a, N(2), N(3), desc});
  EXPECT_EQ(asDoubles(a), (std::vector<double>{1, 4, 3, 2, 5}));

  Value texts = Value::array({C("b"), C("ab"), C("abc"), C("a")});
  call("ASORT", {texts});
  std::vector<std::string> got;
  for (const Value& v : *texts.arr()) got.push_back(v.str());
  EXPECT_EQ(got, (std::vector<std::string>{"a", "ab", "abc", "b"}));

  // Values of different types sort without an error: the logical comes first, then the numbers in
  // their own order.
  Value mixed = Value::array({C("x"), N(2), L(true), N(1)});
  call("ASORT", {mixed});
  EXPECT_TRUE((*mixed.arr())[0].isLogical());
  EXPECT_EQ((*mixed.arr())[1].num(), 1);
}

// A block whose answers contradict each other must not crash the sort; a
// block that fails leaves the array as it was.
TEST(ArrayFunctions, SortSurvivesBadBlocks) {
  std::mt19937 rng(7);
  ValueVector items;
  for (int i = 0; i < 200; ++i) items.push_back(N(i));
  Value a = Value::array(items);
  // Random answers are no valid ordering, and std::sort has undefined behaviour with such a
  // comparison. No particular order can be expected afterwards, only that all 200 values are still
  // there, once each.
  Value random = block([&rng](std::span<const Value>) { return L((rng() & 1) != 0); });
  call("ASORT", {a, Nil(), Nil(), random});
  std::vector<double> sorted = asDoubles(a);
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 200; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);

  Value b = numbers({3, 1, 2});
  int calls = 0;
  Value failing = block([&calls](std::span<const Value>) -> Value {
    // Three elements cannot be sorted with fewer than two comparisons, so the second call is
    // certain to come, and it fails in the middle of the sort.
    if (++calls == 2) throw Error(makeError(kGenArgument, "x"));
    return L(true);
  });
  EXPECT_THROW(call("ASORT", {b, Nil(), Nil(), failing}), Error);
  EXPECT_EQ(asDoubles(b), (std::vector<double>{3, 1, 2}));
}

}  // namespace
}  // namespace rt::xpr
