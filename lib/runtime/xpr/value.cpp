/*
 * Builds, classifies and compares the dynamic values of the expression language. Factory methods
 * fill one alternative of a variant, and type() maps the active alternative back to a Type that
 * the other functions branch on. Numbers carry a display width and decimals beside the double.
 * Hash keeps its entries in two parallel vectors, and the equality and ordering functions at the
 * end share compareSameType(), which throws for types that cannot be compared. SET EXACT and SET
 * DECIMALS are read at call time, so a changed setting affects later calls.
 */
#include "runtime/xpr/value.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::xpr {

namespace {

// The bounds differ because a minus takes one place: 9999999999 and -999999999 both fill exactly
// 10.
int widthFor(double value, int decimals) {
  // The integer part gets the classic 10 places, 20 once it no longer fits.
  int intWidth = (value >= 1e10 || value <= -1e9) ? kWideNumberWidth : kDefaultNumberWidth;
  // The extra 1 is the decimal point: 2.5 with two decimals gets 10 + 1 + 2 = 13.
  return decimals > 0 ? intWidth + 1 + decimals : intWidth;
}

// Compares names without regard to ASCII case and without building upper-case copies. Bytes
// outside a-z must match exactly.
bool equalUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// Both operands travel in the error, together with the operator that was tried.
[[noreturn]] void throwTypeMismatch(const char* operation, const Value& left, const Value& right) {
  throw Error(makeError(kGenArgument, "Argument eronat", operation, {left, right}));
}

}  // namespace

char typeLetter(Type type) {
  switch (type) {
    case Type::kNil: return 'U';
    case Type::kChar: return 'C';
    case Type::kNumber: return 'N';
    case Type::kDate: return 'D';
    case Type::kLogical: return 'L';
    case Type::kArray: return 'A';
    case Type::kBlock: return 'B';
    case Type::kObject: return 'O';
    case Type::kMemo: return 'M';
  }
  return 'U';
}

Value Value::text(std::string_view bytes) {
  Value v;
  v.data_.emplace<std::string>(bytes);
  return v;
}

Value Value::text(std::string&& bytes) {
  Value v;
  v.data_.emplace<std::string>(std::move(bytes));
  return v;
}

// A memo uses the same string alternative as a text; memo_ alone tells them apart in type().
Value Value::memo(std::string bytes) {
  Value v;
  v.data_.emplace<std::string>(std::move(bytes));
  v.memo_ = true;
  return v;
}

Value Value::number(double value) {
  // Whole values below 1e15 in size get no decimals, so 5 stays "5"-shaped, while 2.5 takes the
  // SET DECIMALS count. The finite test sends infinities and NaN to the second branch.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return number(value, 0);
  }
  return number(value, settings().decimals);
}

Value Value::number(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // The width is derived from the value here; callers that know the field's width use the
  // three-argument form.
  return number(value, widthFor(value, decimals), decimals);
}

Value Value::number(double value, int width, int decimals) {
  // Products add their operands' decimals; keep the shape within what a
  // number can show instead of letting it wrap.
  decimals = std::clamp(decimals, 0, 99);
  // The clamps also guarantee that both casts to int16_t below keep the value.
  width = std::clamp(width, 1, 255);
  Value v;
  v.data_.emplace<Number>(Number{value, static_cast<std::int16_t>(width), static_cast<std::int16_t>(decimals)});
  return v;
}

Value Value::date(std::int32_t julianDay) {
  Value v;
  v.data_.emplace<DateBox>(DateBox{julianDay});
  return v;
}

Value Value::logical(bool value) {
  Value v;
  v.data_.emplace<bool>(value);
  return v;
}

Value Value::array(ArrayPtr elements) {
  Value v;
  // A null pointer becomes a new empty array, so isEmpty() can dereference arr(). A given pointer
  // is shared, not copied: changes to its elements are seen through each Value holding it.
  v.data_.emplace<ArrayPtr>(elements ? std::move(elements) : std::make_shared<ValueVector>());
  return v;
}

Value Value::array(ValueVector elements) {
  return array(std::make_shared<ValueVector>(std::move(elements)));
}

Value Value::block(BlockPtr block) {
  Value v;
  // A null block is stored as it is; evalBlock() checks for it before the call.
  v.data_.emplace<BlockPtr>(std::move(block));
  return v;
}

Value Value::object(ObjectPtr object) {
  Value v;
  v.data_.emplace<ObjectPtr>(std::move(object));
  return v;
}

Type Value::type() const {
  // The case numbers are the positions of the alternatives in data_, so reordering the variant
  // means changing this switch too.
  switch (data_.index()) {
    case 0: return Type::kNil;
    case 1: return memo_ ? Type::kMemo : Type::kChar;
    case 2: return Type::kNumber;
    case 3: return Type::kDate;
    case 4: return Type::kLogical;
    case 5: return Type::kArray;
    case 6: return Type::kBlock;
    default: return Type::kObject;
  }
}

// A text counts as empty when it holds nothing but blanks, tabs and line ends; zero, the empty
// date, false and an array without elements are empty as well. Blocks and objects never are.
bool Value::isEmpty() const {
  switch (type()) {
    case Type::kNil: return true;
    case Type::kChar:
    case Type::kMemo:
      for (char c : str()) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      }
      return true;
    case Type::kNumber: return num() == 0;
    case Type::kDate: return julian() == kEmptyDate;
    case Type::kLogical: return !logical();
    case Type::kArray: return arr()->empty();
    default: return false;
  }
}

std::string CodeBlock::sourceText() const { return "{||...}"; }

Value evalBlock(const Value& block, std::span<const Value> args) {
  // The second test catches a Value of block type whose pointer is null; both cases raise the same
  // error.
  if (!block.isBlock() || !block.blk()) {
    throw Error(makeError(kGenNoMethod, "Nu este un bloc de cod", "EVAL", {block}));
  }
  return block.blk()->eval(args);
}

bool Object::callMethod(std::string_view, std::span<const Value>, Value&) { return false; }

// Searches in order, ignoring ASCII case, so the cost grows with the number of keys. The index
// returned is valid for both keys_ and values_.
std::ptrdiff_t Hash::indexOf(std::string_view key) const {
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    if (equalUpper(keys_[i], key)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

bool Hash::getMember(std::string_view name, Value& out) const {
  std::ptrdiff_t i = indexOf(name);
  if (i < 0) return false;
  out = values_[static_cast<std::size_t>(i)];
  return true;
}

// Replacing a value keeps the key's place and its first spelling: setting "NAME" after "Name"
// leaves the key "Name". With fixedKeys_ on, existing keys can change but a new one is refused
// with false.
bool Hash::setMember(std::string_view name, const Value& value) {
  std::ptrdiff_t i = indexOf(name);
  if (i >= 0) {
    values_[static_cast<std::size_t>(i)] = value;
    return true;
  }
  if (fixedKeys_) return false;
  // Key and value are appended together, because entry i of one vector belongs to entry i of the
  // other.
  keys_.emplace_back(name);
  values_.push_back(value);
  return true;
}

// Works as setMember() does but does not consult fixedKeys_, so it can add keys to a hash with
// fixed keys.
void Hash::put(std::string_view key, Value value) {
  std::ptrdiff_t i = indexOf(key);
  if (i >= 0) {
    values_[static_cast<std::size_t>(i)] = std::move(value);
    return;
  }
  keys_.emplace_back(key);
  values_.push_back(std::move(value));
}

// The pointer refers into values_, so adding or erasing an entry can invalidate it; use it before
// changing the hash.
const Value* Hash::find(std::string_view key) const {
  std::ptrdiff_t i = indexOf(key);
  return i < 0 ? nullptr : &values_[static_cast<std::size_t>(i)];
}

bool Hash::erase(std::string_view key) {
  std::ptrdiff_t i = indexOf(key);
  if (i < 0) return false;
  // Both vectors lose the same position, which keeps the pairs together and the remaining entries
  // in order.
  keys_.erase(keys_.begin() + i);
  values_.erase(values_.begin() + i);
  return true;
}

Value makeHash() { return Value::object(std::make_shared<Hash>()); }

// Returns -1, 0 or 1, by unsigned byte values. With `exact` off the order of the arguments
// matters: "ABCD" against "ABC" gives 0, but "ABC" against "ABCD" gives -1.
int compareText(std::string_view left, std::string_view right, bool exact) {
  std::size_t leftLen = left.size();
  // An empty right side cuts the left to nothing, so with `exact` off any text equals "".
  if (!exact && leftLen > right.size()) leftLen = right.size();  // right side as a prefix
  std::size_t common = std::min(leftLen, right.size());
  // memcmp is skipped for a zero length, since an empty view may hold a null pointer.
  int c = common ? std::memcmp(left.data(), right.data(), common) : 0;
  if (c != 0) return c < 0 ? -1 : 1;
  if (leftLen == right.size()) return 0;
  if (!exact) return -1;  // the left side is shorter: it sorts first
  // EXACT on: the shorter side counts as padded with blanks.
  std::string_view rest = leftLen > right.size() ? left.substr(common) : right.substr(common);
  int sign = leftLen > right.size() ? 1 : -1;
  for (char ch : rest) {
    unsigned char u = static_cast<unsigned char>(ch);
    // The first non-blank byte of the longer side decides against an imagined blank: "AB" equals
    // "AB  ", is less than "ABC", and is greater than "AB" followed by a tab.
    if (u != ' ') return u > ' ' ? sign : -sign;
  }
  return 0;
}

namespace {

// Orders two values of one type. Texts and memos are compared with each other before the type
// check, which would otherwise reject the pair.
int compareSameType(const Value& left, const Value& right, bool exactText, const char* operation) {
  Type lt = left.type(), rt = right.type();
  bool lText = left.isText(), rText = right.isText();
  if (lText && rText) return compareText(left.str(), right.str(), exactText);
  if (lt != rt) throwTypeMismatch(operation, left, right);
  switch (lt) {
    case Type::kNumber: {
      double a = left.num(), b = right.num();
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    case Type::kDate: {
      auto a = left.julian(), b = right.julian();
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    // False sorts before true.
    case Type::kLogical: return static_cast<int>(left.logical()) - static_cast<int>(right.logical());
    // NIL, arrays, blocks and objects have no order, so they raise the error even when both sides
    // have the same type.
    default: throwTypeMismatch(operation, left, right);
  }
}

}  // namespace

bool valuesEqual(const Value& left, const Value& right) {
  // NIL equals only NIL and is settled here, because compareSameType() would throw for it.
  if (left.isNil() || right.isNil()) return left.isNil() && right.isNil();
  return compareSameType(left, right, settings().exact, "=") == 0;
}

bool valuesExactlyEqual(const Value& left, const Value& right) {
  if (left.isNil() || right.isNil()) return left.isNil() && right.isNil();
  // Lengths and trailing blanks count here whatever SET EXACT says: "AB" and "AB " differ.
  if (left.isText() && right.isText()) return left.str() == right.str();
  // Arrays, blocks and objects are equal only when they are the same one.
  if (left.isArray() && right.isArray()) return left.arr() == right.arr();
  // The pointers are compared, so two blocks with the same behaviour but created separately are
  // unequal.
  if (left.isBlock() && right.isBlock()) return left.blk() == right.blk();
  if (left.isObject() && right.isObject()) return left.obj() == right.obj();
  return compareSameType(left, right, true, "==") == 0;
}

// Has no NIL case, unlike the equality tests: NIL on either side raises the type error. For texts
// the result follows SET EXACT, so with it off a longer left text can compare as 0.
int compareValues(const Value& left, const Value& right) {
  return compareSameType(left, right, settings().exact, "<");
}

}  // namespace rt::xpr
