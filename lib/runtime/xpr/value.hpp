// The one value type of the expression language: NIL, C, N, D, L, A, B, O, M.
// Scalars copy cheaply; texts use the library's short-string buffer so short
// texts do not allocate; arrays, blocks and objects are shared references, as
// xBase code expects (two variables holding one array see the same elements).
// Comparisons under SET EXACT live here so every caller compares alike; the
// operators and everything else that evaluates live in the evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rt::xpr {

class Value;
class CodeBlock;
class Object;

// The type of a value. The letters of typeLetter() are visible to scripts
// (VALTYPE, TYPE) and stored in definitions: do not change them.
enum class Type : std::uint8_t {
  kNil,      // "U"
  kChar,     // "C"
  kNumber,   // "N"
  kDate,     // "D"
  kLogical,  // "L"
  kArray,    // "A"
  kBlock,    // "B"
  kObject,   // "O"
  kMemo,     // "M": a text read from a memo; behaves as C everywhere
};
char typeLetter(Type type);

using ValueVector = std::vector<Value>;
using ArrayPtr = std::shared_ptr<ValueVector>;
using BlockPtr = std::shared_ptr<const CodeBlock>;
using ObjectPtr = std::shared_ptr<Object>;

// Numbers keep the display shape xBase gives them: `width` is the number of
// characters STR() shows when called without a width (sign, integer digits,
// point and decimals together), `decimals` the digits after the point.
// A literal 401.05 is {401.05, width 10, decimals 2}; an integer 7 is
// {7, width 10, decimals 0}; a field N(12,2) value is {.., 12, 2}.
struct Number {
  double value = 0;
  std::int16_t width = 10;
  std::int16_t decimals = 0;
};

// Dates are Julian Day Numbers: 2451545 is 2000-01-01, 0 is the empty date.
inline constexpr std::int32_t kEmptyDate = 0;

// A number of the language as a C++ int: the whole part (toward zero), held
// to the int range (10^300 gives INT_MAX), NaN as 0. Every conversion of a
// script's number to an int goes through here: a plain cast of a value
// outside the range is undefined behaviour.
constexpr int toInt(double n) {
  if (!(n == n)) return 0;
  if (n >= 2147483647.0) return 2147483647;
  if (n <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(n);
}
// Default STR() width of a number without its own shape, and the width of
// one whose integer part passes 10 digits.
inline constexpr int kDefaultNumberWidth = 10;
inline constexpr int kWideNumberWidth = 20;

class Value {
 public:
  Value() = default;  // NIL

  // --- Construction ---
  static Value text(std::string_view bytes);  // C
  static Value text(std::string&& bytes);
  static Value text(const char* bytes) { return text(std::string_view(bytes)); }
  static Value memo(std::string bytes);  // M (a C read from a memo field)
  // A number with the shape xBase gives a computed value: integral values
  // get 0 decimals, others SET DECIMALS; width per kDefaultNumberWidth.
  static Value number(double value);
  static Value number(double value, int decimals);  // width from the value
  static Value number(double value, int width, int decimals);
  static Value date(std::int32_t julianDay);  // kEmptyDate for the empty date
  static Value logical(bool value);
  static Value array(ArrayPtr elements);
  static Value array(ValueVector elements = {});
  static Value block(BlockPtr block);
  static Value object(ObjectPtr object);

  // --- Type queries ---
  Type type() const;
  char typeLetter() const { return rt::xpr::typeLetter(type()); }
  bool isNil() const { return std::holds_alternative<std::monostate>(data_); }
  bool isText() const { return std::holds_alternative<std::string>(data_); }  // C or M
  bool isMemo() const { return isText() && memo_; }
  bool isNumber() const { return std::holds_alternative<Number>(data_); }
  bool isDate() const { return std::holds_alternative<DateBox>(data_); }
  bool isLogical() const { return std::holds_alternative<bool>(data_); }
  bool isArray() const { return std::holds_alternative<ArrayPtr>(data_); }
  bool isBlock() const { return std::holds_alternative<BlockPtr>(data_); }
  bool isObject() const { return std::holds_alternative<ObjectPtr>(data_); }

  // --- Access. REQUIRES: the matching is...() is true. ---
  const std::string& str() const { return std::get<std::string>(data_); }
  std::string& str() { return std::get<std::string>(data_); }
  double num() const { return std::get<Number>(data_).value; }
  const Number& numberShape() const { return std::get<Number>(data_); }
  int width() const { return std::get<Number>(data_).width; }
  int decimals() const { return std::get<Number>(data_).decimals; }
  std::int32_t julian() const { return std::get<DateBox>(data_).julianDay; }
  bool logical() const { return std::get<bool>(data_); }
  const ArrayPtr& arr() const { return std::get<ArrayPtr>(data_); }
  const BlockPtr& blk() const { return std::get<BlockPtr>(data_); }
  const ObjectPtr& obj() const { return std::get<ObjectPtr>(data_); }

  // A value that is "empty" as EMPTY() sees it: NIL, blank text, 0, empty
  // date, .F., empty array. Blocks and objects are never empty.
  bool isEmpty() const;

 private:
  struct DateBox {
    std::int32_t julianDay = 0;
  };
  std::variant<std::monostate, std::string, Number, DateBox, bool, ArrayPtr, BlockPtr, ObjectPtr>
      data_;
  bool memo_ = false;
};

// --- Code blocks ---
// A code block: compiled text or a native callable. Evaluation may throw
// rt::xpr::Error or rt::xpr::Break.
class CodeBlock {
 public:
  virtual ~CodeBlock() = default;
  // Runs the block; missing parameters are NIL, extra arguments are ignored.
  virtual Value eval(std::span<const Value> args) const = 0;
  // The source text ("{|a| a+1}") for compiled blocks; "{||...}" for native.
  virtual std::string sourceText() const;
};
// Wraps a C++ callable as a block (error handlers, sort orders, filters).
template <class F>
BlockPtr makeNativeBlock(F fn);
// Runs a B value with arguments. Throws Error (EG_NOMETHOD-like argument
// error) when `block` is not a block.
Value evalBlock(const Value& block, std::span<const Value> args = {});

// --- Objects ---
// Objects answer h:key reads, h:key := x writes and o:method(...) sends.
// Member names compare without regard to case.
class Object {
 public:
  virtual ~Object() = default;
  virtual std::string_view className() const = 0;
  // h:key. Returns false when the object has no such member.
  virtual bool getMember(std::string_view name, Value& out) const = 0;
  // h:key := x. Returns false when the member cannot be set.
  virtual bool setMember(std::string_view name, const Value& value) = 0;
  // o:method(args). Returns false when the object has no such method; the
  // default knows none.
  virtual bool callMethod(std::string_view name, std::span<const Value> args, Value& result);
  // o:method(@var, ...): as callMethod, with refs[i] the variable passed by
  // reference as argument i (nullptr for the others), for methods that give
  // results back through their arguments. The default ignores the refs.
  virtual bool callMethodByRef(std::string_view name, std::span<const Value> args,
                               std::span<const std::shared_ptr<Value>> refs, Value& result) {
    return callMethod(name, args, result);
  }
};

// Key-value table keyed by name (whole records keyed by field name, small
// objects with data members). Keys compare without regard to case and keep
// their first spelling and insertion order. A fixed table refuses new keys
// (a small object with data members); an open one adds them on assignment.
class Hash : public Object {
 public:
  explicit Hash(bool fixedKeys = false, std::string className = "HASH")
      : fixedKeys_(fixedKeys), className_(std::move(className)) {}
  std::string_view className() const override { return className_; }
  bool getMember(std::string_view name, Value& out) const override;
  bool setMember(std::string_view name, const Value& value) override;

  // Adds or replaces a key regardless of fixedKeys (for C++ builders).
  void put(std::string_view key, Value value);
  const Value* find(std::string_view key) const;
  bool erase(std::string_view key);
  std::size_t size() const { return keys_.size(); }
  // The n-th pair in insertion order, 0-based (C++ index).
  const std::string& keyAt(std::size_t index) const { return keys_[index]; }
  const Value& valueAt(std::size_t index) const { return values_[index]; }

 private:
  std::ptrdiff_t indexOf(std::string_view key) const;
  bool fixedKeys_;
  std::string className_;
  std::vector<std::string> keys_;
  std::vector<Value> values_;
};
Value makeHash();

// --- Comparisons (the operators and ASCAN/ASORT use these) ---
// "=" for texts: SET EXACT off (settings().exact false) compares only over
// the length of the right side, so "abc" = "ab" and any text = ""; with EXACT
// on, trailing blanks are ignored on both sides. Other types compare by
// value; NIL equals only NIL. Different types: throws Error (argument error).
bool valuesEqual(const Value& left, const Value& right);
// "==": texts must match byte for byte including length; otherwise as "=".
bool valuesExactlyEqual(const Value& left, const Value& right);
// <, <=, >, >=: negative, zero or positive. Texts follow the "=" rule above
// (bytes compared unsigned); .F. < .T.; the empty date sorts first.
// Throws Error for NIL, arrays, blocks, objects and mixed types.
int compareValues(const Value& left, const Value& right);
// Text comparison alone, with SET EXACT given explicitly.
int compareText(std::string_view left, std::string_view right, bool exact);

// Short builders for the C++ code that makes many values (the records and
// arrays scripts see): `using namespace rt::xpr::build;`.
namespace build {
inline Value txt(std::string_view s) { return Value::text(s); }
inline Value txt(std::string&& s) { return Value::text(std::move(s)); }
inline Value txt(const char* s) { return Value::text(s); }
inline Value num(double n) { return Value::number(n); }
inline Value lgc(bool b) { return Value::logical(b); }
inline Value arr(ValueVector v = {}) { return Value::array(std::move(v)); }
}  // namespace build

// --- Template definitions ---
namespace detail {
template <class F>
class NativeBlock final : public CodeBlock {
 public:
  explicit NativeBlock(F fn) : fn_(std::move(fn)) {}
  Value eval(std::span<const Value> args) const override { return fn_(args); }

 private:
  F fn_;
};
}  // namespace detail

template <class F>
BlockPtr makeNativeBlock(F fn) {
  return std::make_shared<detail::NativeBlock<F>>(std::move(fn));
}

// Plain C++ readings of a script's value: only a logical .T. is true, and a
// value that is not text reads as the fallback.
inline bool isTrue(const Value& v) { return v.isLogical() && v.logical(); }
inline std::string textOr(const Value& v, std::string fallback = {}) { return v.isText() ? v.str() : fallback; }

// A block that runs a C++ function, and one that always answers `answer`.
template <class F>
Value nativeBlock(F fn) {
  return Value::block(makeNativeBlock(std::move(fn)));
}
inline Value constBlock(Value answer) {
  return nativeBlock([answer](std::span<const Value>) { return answer; });
}

}  // namespace rt::xpr
