#include "runtime/dbf/key_expr.hpp"

#include <cctype>
#include <functional>
#include <string_view>
#include <vector>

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

// Field positions of a key text that is only field names joined by '+'
// (the usual "CONT+UM"); empty for anything else.
std::vector<int> PlainFields(const std::string& keyText, const Table& table) {
  std::vector<int> fields;
  size_t i = 0;
  auto blanks = [&] {
    while (i < keyText.size() && (keyText[i] == ' ' || keyText[i] == '\t')) ++i;
  };
  while (true) {
    blanks();
    size_t from = i;
    while (i < keyText.size() && (std::isalnum(static_cast<unsigned char>(keyText[i])) || keyText[i] == '_')) ++i;
    int fp = i > from ? table.fieldPos(std::string_view(keyText).substr(from, i - from)) : 0;
    if (fp == 0) return {};
    fields.push_back(fp);
    blanks();
    if (i == keyText.size()) return fields;
    if (keyText[i] != '+') return {};
    ++i;
  }
}

// The key straight from the record's bytes where they already are the key
// text: character fields joined, or one numeric or date field. Nothing when
// the text is anything else.
std::function<Status(const Table&, std::string*)> StoredKey(const std::string& keyText, const Table& table,
                                                           const KeySpec& layout) {
  std::vector<int> fields = PlainFields(keyText, table);
  if (fields.empty()) return {};
  if (fields.size() == 1 && layout.type != 'C') {
    const FieldInfo& f = table.field(fields[0]);
    const int fp = fields[0], len = f.len, dec = f.dec;
    if (layout.type == 'N' && f.type == 'N' && layout.keySize == len && layout.keyDec == dec)
      return [fp, len, dec](const Table& t, std::string* key) {
        key->clear();
        if (!AppendFieldNumericKey(t.getRaw(fp), dec, key)) *key = NumericKey(t.getNumber(fp), len, dec);
        return Status::Ok();
      };
    if (layout.type == 'D' && f.type == 'D')
      return [fp](const Table& t, std::string* key) {
        *key = DateKey(t.getDate(fp));
        return Status::Ok();
      };
    return {};
  }
  int size = 0;
  for (int fp : fields) {
    if (table.field(fp).type != 'C') return {};
    size += table.field(fp).len;
  }
  if (layout.type != 'C' || size != layout.keySize) return {};
  return [fields](const Table& t, std::string* key) {
    key->clear();
    for (int fp : fields) key->append(t.getRaw(fp));
    return Status::Ok();
  };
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
  // Plain fields need no evaluation; taken only when it gives the key the
  // evaluation gave for the current record.
  if (auto stored = StoredKey(keyText, table, *keySpec)) {
    std::string fast, slow;
    if (stored(table, &fast).ok()) {
      if (first.isText()) slow.assign(first.str(), 0, static_cast<size_t>(keySpec->keySize));
      else if (first.isNumber()) slow = NumericKey(first.num(), keySpec->keySize, keySpec->keyDec);
      else if (first.isDate()) slow = DateKey(first.julian());
      if (!slow.empty() && fast == slow) {
        keySpec->build = std::move(stored);
        return Status::Ok();
      }
    }
  }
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
