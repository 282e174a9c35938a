#include "runtime/dbf/key_expr.hpp"

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"

namespace rt::dbf {

using rt::xpr::Value;

namespace {

Status keyError(const Table& table, const std::string& keyText, const std::string& why) {
  return Status::Make(StatusCode::kInvalidArgument, table.path(), "Cheie de index gresita " + keyText + ": " + why);
}

// Runs the key block with `table` current. The table is only read: the scope
// refuses field assignments, which is why the const_cast is safe.
Status evalKey(const Value& block, const Table& table, const std::string& keyText, Value* out) {
  try {
    TableScope scope(const_cast<Table&>(table), /*writable=*/false);
    *out = rt::xpr::evalBlock(block);
    return Status::Ok();
  } catch (const rt::xpr::Error& e) {
    std::string why = e.object().description;
    if (!e.object().operation.empty()) why += ": " + e.object().operation;
    return keyError(table, keyText, why);
  } catch (const rt::xpr::Break&) {
    return keyError(table, keyText, "BREAK in expresia cheii");
  }
}

}  // namespace

Status ExpressionKeyEvaluator::compile(const std::string& keyText, const Table& table, KeySpec* keySpec) {
  Value block;
  try {
    // A key text comes from a file anyone may have written: merely opening
    // the index must not run anything that changes files or state.
    if (!rt::xpr::Expression::compile(keyText).sideEffectFree())
      return keyError(table, keyText, "cheia apeleaza functii nepermise intr-o cheie de index");
    block = rt::xpr::compileAsBlock(keyText);
  } catch (const rt::xpr::Error& e) {
    return keyError(table, keyText, e.object().description);
  }
  Value first;
  Status st = evalKey(block, table, keyText, &first);
  if (!st.ok()) return st;
  keySpec->keyDec = 0;
  if (first.isText()) {
    keySpec->type = 'C';
    keySpec->keySize = static_cast<int>(first.str().size());
  } else if (first.isNumber()) {
    keySpec->type = 'N';
    keySpec->keySize = first.width();
    keySpec->keyDec = first.decimals();
  } else if (first.isDate()) {
    keySpec->type = 'D';
    keySpec->keySize = 8;
  } else if (first.isLogical()) {
    keySpec->type = 'C';
    keySpec->keySize = 1;
  } else {
    return keyError(table, keyText, std::string("tip ") + first.typeLetter() + " nu poate fi cheie");
  }
  if (keySpec->keySize < 1) return keyError(table, keyText, "cheie vida");
  const char type = first.isLogical() ? 'L' : keySpec->type;
  const int size = keySpec->keySize;
  const int dec = keySpec->keyDec;
  keySpec->build = [block, keyText, type, size, dec](const Table& t, std::string* key) -> Status {
    Value v;
    Status st = evalKey(block, t, keyText, &v);
    if (!st.ok()) return st;
    switch (type) {
      case 'C':
        if (!v.isText()) return keyError(t, keyText, "cheia si-a schimbat tipul");
        key->assign(v.str(), 0, static_cast<size_t>(size));
        key->resize(static_cast<size_t>(size), ' ');
        return Status::Ok();
      case 'N':
        if (!v.isNumber()) return keyError(t, keyText, "cheia si-a schimbat tipul");
        *key = NumericKey(v.num(), size, dec);
        return Status::Ok();
      case 'D':
        if (!v.isDate()) return keyError(t, keyText, "cheia si-a schimbat tipul");
        *key = DateKey(v.julian());
        return Status::Ok();
      default:
        if (!v.isLogical()) return keyError(t, keyText, "cheia si-a schimbat tipul");
        key->assign(1, v.logical() ? 'T' : 'F');
        return Status::Ok();
    }
  };
  return Status::Ok();
}

KeyEvaluator& DefaultKeyEvaluator() {
  static ExpressionKeyEvaluator evaluator;
  return evaluator;
}

}  // namespace rt::dbf
