// The array functions of the language. Arrays are shared references, so
// these change the caller's array in place. Functions that call blocks
// (AEVAL, ASCAN, ASORT) re-check the array's size after every call, since a
// block may grow or shrink the array it walks; ASORT sorts a copy and
// stores it back only when no block failed.
#include <algorithm>
#include <unordered_map>

#include "runtime/xpr/error.hpp"
#include "runtime/xpr/lib_int.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"

namespace rt::xpr {

namespace {

using lib::wholeArg;

// ARRAY()/ASIZE() beyond this many elements is a slip in a formula; it gets
// the memory error instead of exhausting the machine.
constexpr long long kMaxArrayElements = 1LL << 24;

[[noreturn]] void throwTooLarge(Args& args) {
  throw Error(makeError(kGenMemory, "Memorie insuficienta", std::string(args.functionName())));
}

// The 0-based range [first, last) of nStart/nCount arguments over `size`.
struct Range {
  std::size_t first;
  std::size_t last;
};
Range rangeOf(Args& args, int startArg, int countArg, std::size_t size) {
  long long start = wholeArg(args, startArg, 1);
  if (start < 1) start = 1;
  long long count = wholeArg(args, countArg, static_cast<long long>(size));
  std::size_t first = std::min(static_cast<std::size_t>(start - 1), size);
  std::size_t n = count <= 0 ? 0 : static_cast<std::size_t>(count);
  return {first, first + std::min(n, size - first)};
}

Value fnAadd(Args& args) {
  const ArrayPtr& a = args.array(1);
  a->push_back(args[2]);
  return args[2];
}

Value fnAsize(Args& args) {
  const ArrayPtr& a = args.array(1);
  long long n = wholeArg(args, 2, 0);
  if (n > kMaxArrayElements) throwTooLarge(args);
  a->resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return args[1];
}

bool scanMatches(const Value& element, const Value& wanted) {
  if (wanted.isNil() || element.isNil()) return wanted.isNil() && element.isNil();
  if (element.isText() && wanted.isText()) return valuesEqual(element, wanted);
  if (element.type() != wanted.type()) return false;
  if (element.isArray() || element.isBlock() || element.isObject()) return valuesExactlyEqual(element, wanted);
  return valuesEqual(element, wanted);
}

// ASCAN(a, xValue | bTest, [nStart], [nCount]): the 1-based position of the
// first element equal to xValue ("=" under SET EXACT) or for which bTest
// (element, position) gives .T.; 0 when none.
Value fnAscan(Args& args) {
  ArrayPtr a = args.array(1);  // keeps the array alive while blocks run
  const Value& wanted = args[2];
  Range r = rangeOf(args, 3, 4, a->size());
  for (std::size_t i = r.first; i < r.last && i < a->size(); ++i) {
    if (wanted.isBlock()) {
      Value call[2] = {(*a)[i], Value::number(static_cast<double>(i + 1))};
      Value hit = evalBlock(wanted, call);
      if (hit.isLogical() && hit.logical()) return Value::number(static_cast<double>(i + 1));
    } else if (scanMatches((*a)[i], wanted)) {
      return Value::number(static_cast<double>(i + 1));
    }
  }
  return Value::number(0);
}

// AEVAL(a, bBlock, [nStart], [nCount]): bBlock(element, position) for each.
Value fnAeval(Args& args) {
  ArrayPtr a = args.array(1);
  const Value& block = args[2];
  if (!block.isBlock()) args.throwArgError(2);
  Range r = rangeOf(args, 3, 4, a->size());
  for (std::size_t i = r.first; i < r.last && i < a->size(); ++i) {
    Value call[2] = {(*a)[i], Value::number(static_cast<double>(i + 1))};
    evalBlock(block, call);
  }
  return args[1];
}

// ACOPY(aSource, aTarget, [nStart], [nCount], [nTargetPos]): copies into
// the existing elements of aTarget; it never grows.
Value fnAcopy(Args& args) {
  const ArrayPtr& src = args.array(1);
  const ArrayPtr& dst = args.array(2);
  Range r = rangeOf(args, 3, 4, src->size());
  long long target = wholeArg(args, 5, 1);
  if (target < 1) target = 1;
  std::size_t t = static_cast<std::size_t>(target - 1);
  ValueVector copied(src->begin() + static_cast<std::ptrdiff_t>(r.first),
                     src->begin() + static_cast<std::ptrdiff_t>(r.last));
  for (std::size_t i = 0; i < copied.size() && t + i < dst->size(); ++i) (*dst)[t + i] = copied[i];
  return args[2];
}

// ADEL(a, n): removes element n, shifting the rest left; the last becomes NIL.
Value fnAdel(Args& args) {
  const ArrayPtr& a = args.array(1);
  long long n = wholeArg(args, 2, 0);
  if (n >= 1 && static_cast<std::size_t>(n) <= a->size()) {
    // Rotated in place: the size never changes, so nothing is reallocated.
    std::rotate(a->begin() + (n - 1), a->begin() + n, a->end());
    a->back() = Value();
  }
  return args[1];
}

// AINS(a, n): a NIL at n, shifting the rest right; the last one drops off.
Value fnAins(Args& args) {
  const ArrayPtr& a = args.array(1);
  long long n = wholeArg(args, 2, 0);
  if (n >= 1 && static_cast<std::size_t>(n) <= a->size()) {
    a->back() = Value();
    std::rotate(a->begin() + (n - 1), a->end() - 1, a->end());
  }
  return args[1];
}

int typeRank(const Value& v) {
  switch (v.type()) {
    case Type::kNil: return 0;
    case Type::kLogical: return 1;
    case Type::kDate: return 2;
    case Type::kNumber: return 3;
    case Type::kChar:
    case Type::kMemo: return 4;
    default: return 5;
  }
}

// The order ASORT uses without a block. Texts compare blank-padded (as with
// SET EXACT on), because the prefix rule of "=" is not an order a sort can
// use ("ab" would equal "abc" one way round and not the other).
bool defaultLess(const Value& a, const Value& b) {
  int ra = typeRank(a), rb = typeRank(b);
  if (ra != rb) return ra < rb;
  switch (ra) {
    case 1:
    case 2:
    case 3: return compareValues(a, b) < 0;
    case 4: return compareText(a.str(), b.str(), true) < 0;
    default: return false;
  }
}

// A stable merge sort that touches only indexes it owns: a block whose
// answers contradict each other gives some order, never a crash (which
// std::sort does not promise).
template <class Less>
void mergeSort(ValueVector& items, Less less) {
  std::size_t n = items.size();
  ValueVector buffer(n);
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = less(items[j], items[i]) ? std::move(items[j++]) : std::move(items[i++]);
      while (i < mid) buffer[k++] = std::move(items[i++]);
      while (j < hi) buffer[k++] = std::move(items[j++]);
    }
    items.swap(buffer);
  }
}

// ASORT(a, [nStart], [nCount], [bOrder]): bOrder(x, y) answers .T. when x
// goes before y.
Value fnAsort(Args& args) {
  ArrayPtr a = args.array(1);
  Range r = rangeOf(args, 2, 3, a->size());
  const Value& block = args[4];
  if (!block.isNil() && !block.isBlock()) args.throwArgError(4);
  ValueVector part(a->begin() + static_cast<std::ptrdiff_t>(r.first), a->begin() + static_cast<std::ptrdiff_t>(r.last));
  if (block.isBlock()) {
    mergeSort(part, [&block](const Value& x, const Value& y) {
      Value call[2] = {x, y};
      Value answer = evalBlock(block, call);
      return answer.isLogical() && answer.logical();
    });
  } else {
    mergeSort(part, defaultLess);
  }
  // The block may have resized the array meanwhile: store what still fits.
  for (std::size_t i = 0; i < part.size() && r.first + i < a->size(); ++i) (*a)[r.first + i] = std::move(part[i]);
  return args[1];
}

Value cloneValue(const Value& v, std::unordered_map<const ValueVector*, ArrayPtr>& done) {
  if (!v.isArray()) return v;
  const ValueVector* key = v.arr().get();
  auto it = done.find(key);
  if (it != done.end()) return Value::array(it->second);  // keeps shared and cyclic shapes
  auto copy = std::make_shared<ValueVector>();
  done.emplace(key, copy);
  copy->reserve(key->size());
  for (const Value& e : *key) copy->push_back(cloneValue(e, done));
  return Value::array(copy);
}

// ACLONE: a copy of the array and of the arrays inside it.
Value fnAclone(Args& args) {
  if (!args[1].isArray()) return Value();
  std::unordered_map<const ValueVector*, ArrayPtr> done;
  return cloneValue(args[1], done);
}

Value buildArray(const std::vector<std::size_t>& dims, std::size_t level) {
  ValueVector items(dims[level]);
  if (level + 1 < dims.size()) {
    for (Value& item : items) item = buildArray(dims, level + 1);
  }
  return Value::array(std::move(items));
}

// ARRAY(n1, [n2, ...]): an array of NILs, nested for each further size.
Value fnArray(Args& args) {
  if (args.count() < 1) args.throwArgError(1);
  std::vector<std::size_t> dims;
  long double total = 1;
  for (int i = 1; i <= args.count(); ++i) {
    long long n = wholeArg(args, i, 0);
    if (args.isNil(i) || n < 0) args.throwArgError(i);
    total *= static_cast<long double>(std::max(n, 1LL));
    if (total > static_cast<long double>(kMaxArrayElements)) throwTooLarge(args);
    dims.push_back(static_cast<std::size_t>(n));
  }
  return buildArray(dims, 0);
}

Value fnAtail(Args& args) {
  const ArrayPtr& a = args.array(1);
  return a->empty() ? Value() : a->back();
}

// AFILL(a, xValue, [nStart], [nCount]).
Value fnAfill(Args& args) {
  const ArrayPtr& a = args.array(1);
  Range r = rangeOf(args, 3, 4, a->size());
  for (std::size_t i = r.first; i < r.last; ++i) (*a)[i] = args[2];
  return args[1];
}

constexpr FunctionEntry kArrayFunctions[] = {
    {"AADD", fnAadd},   {"ASIZE", fnAsize},   {"ASCAN", fnAscan}, {"AEVAL", fnAeval},
    {"ACOPY", fnAcopy}, {"ADEL", fnAdel},     {"AINS", fnAins},   {"ASORT", fnAsort},
    {"ACLONE", fnAclone}, {"ARRAY", fnArray}, {"ATAIL", fnAtail}, {"AFILL", fnAfill},
};

}  // namespace

void registerArrayFunctions() { registerFunctions(kArrayFunctions, FunctionKind::kBuiltin); }

}  // namespace rt::xpr
