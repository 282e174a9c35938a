// The services of the table engine as scripts call them by name: opening a
// table in a work area (DBUSEAREA), creating tables (DBCREATE, __DBCREATE,
// __DBCOPYSTRUCT, __DBCOPYXSTRUCT), building an index (DBCREATEINDEX),
// packing and emptying (__DBPACK, __DBZAP), copying and appending records
// (__DBCOPY, __DBAPP), the fixed-width text form (__DBSDF) and totals
// (__DBTOTAL). Each works on the current area as texts see it; a refused
// operation becomes an error object for the handler, which may retry it.
#include <algorithm>
#include <cmath>
#include <memory>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/binding_int.hpp"
#include "runtime/dbf/bulk.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::dbf {

namespace {

using rt::xpr::Args;
using rt::xpr::FunctionEntry;
using rt::xpr::Value;

Table* current() { return tableOfArea(0); }

// The file name with `extension` added when it has none.
std::string withExtension(const std::string& name, const char* extension) {
  std::size_t slash = name.find_last_of('/');
  std::size_t dot = name.find_last_of('.');
  bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return has ? name : name + extension;
}

// Runs `op` until it succeeds or the handler stops retrying; false when it
// failed in the end (the handler chose the default).
template <class Op>
bool withRetry(Op op, int genCode, const char* name) {
  for (;;) {
    Status st = op();
    if (st.ok()) return true;
    if (!raiseStatus(st, genCode, name)) return false;
  }
}

std::vector<std::string> fieldList(const Value& v) {
  std::vector<std::string> out;
  if (!v.isArray()) return out;
  for (const Value& f : *v.arr())
    if (f.isText()) out.push_back(f.str());
  return out;
}

long long wholeOr(const Value& v, long long fallback) {
  if (!v.isNumber() || !std::isfinite(v.num())) return fallback;
  return static_cast<long long>(std::clamp(v.num(), -4e18, 4e18));
}

// The scope arguments every copying service takes from argument `first`:
// aFields, bFor, bWhile, nNext, nRec, lRest. nRec positions on that record
// and takes it alone; nNext counts the records looked at.
CopyOptions scopeOptions(Table& t, Args& args, int first) {
  CopyOptions o;
  o.fields = fieldList(args[first]);
  o.forCond = blockCondition(t, args[first + 1]);
  o.whileCond = blockCondition(t, args[first + 2]);
  o.rest = args.logicalOr(first + 5, false) || static_cast<bool>(o.whileCond);
  long long next = wholeOr(args[first + 3], -1);
  if (!args.isNil(first + 4)) {
    long long r = wholeOr(args[first + 4], 0);
    t.goTo(r < 0 || r > 0xFFFFFFFFll ? 0 : static_cast<std::uint32_t>(r));
    next = 1;
    o.rest = true;
  }
  if (next >= 0) {
    auto left = std::make_shared<long long>(next);
    Condition inner = std::move(o.whileCond);
    o.whileCond = [left, inner] { return (*left)-- > 0 && (!inner || inner()); };
    o.rest = true;
  }
  return o;
}

// DBUSEAREA(lNewArea, cDriver, cName, cAlias, lShared, lReadOnly)
Value fnDbusearea(Args& args) {
  WorkAreas* wa = boundWorkAreas();
  if (!wa) return Value();
  std::string path = withExtension(args.text(3), ".DBF");
  if (args.logicalOr(1, false)) wa->select(wa->freeArea());
  int area = currentAreaNo();
  std::string alias = args[4].isText() ? args[4].str() : std::string();
  bool shared = args.logicalOr(5, !rt::xpr::settings().exclusive);
  bool readOnly = args.logicalOr(6, false);
  bool ok = withRetry([&] { return wa->use(area, path, alias, shared ? 0 : 1, readOnly); }, rt::xpr::kGenOpen,
                      "DBUSEAREA");
  wa->setNetErr(!ok);
  return Value();
}

// DBCREATE(cFile, aStruct): rows {name, type, length, decimals}.
Value fnDbcreate(Args& args) {
  std::string path = withExtension(args.text(1), ".DBF");
  std::vector<FieldSpec> fields;
  for (const Value& row : *args.array(2)) {
    if (!row.isArray() || row.arr()->size() < kStLen) args.throwArgError(2);
    const auto& r = *row.arr();
    const Value& name = r[kStName - 1];
    const Value& type = r[kStType - 1];
    const Value& len = r[kStLen - 1];
    if (!name.isText() || !type.isText() || type.str().empty() || !len.isNumber()) args.throwArgError(2);
    fields.push_back({name.str(), type.str()[0], static_cast<int>(wholeOr(len, 0)),
                      r.size() >= kStDec ? static_cast<int>(wholeOr(r[kStDec - 1], 0)) : 0});
  }
  withRetry([&] { return Table::Create(path, fields); }, rt::xpr::kGenCreate, "DBCREATE");
  return Value();
}

// __DBCREATE(cFile, cStructureFile): a table from the rows of a structure table.
Value fnDbcreateFrom(Args& args) {
  std::string path = withExtension(args.text(1), ".DBF");
  std::string from = withExtension(args.text(2), ".DBF");
  withRetry(
      [&] {
        std::unique_ptr<Table> rows;
        Status st = Table::Open(from, {.shared = true, .readOnly = true}, &rows);
        if (!st.ok()) return st;
        st = CreateFromStructureTable(path, *rows);
        Status closed = rows->close();
        return st.ok() ? closed : st;
      },
      rt::xpr::kGenCreate, "__DBCREATE");
  return Value();
}

// DBCREATEINDEX(cFile, cKey, bKey, lUnique): built and attached to the current table.
Value fnDbcreateindex(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".NTX");
  const std::string& key = args.text(2);
  bool unique = args.logicalOr(4, rt::xpr::settings().unique);
  withRetry([&] { return createIndex(*t, path, key, unique); }, rt::xpr::kGenCreate, "DBCREATEINDEX");
  return Value();
}

// ORDLISTADD(cIndexFile): one more index file for the current table; the
// first one attached becomes the order when there was none.
Value fnOrdlistadd(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".NTX");
  withRetry([&] { return openIndex(*t, path); }, rt::xpr::kGenOpen, "ORDLISTADD");
  return Value();
}

// ORDLISTCLEAR(): the current table back to its natural order, no index.
Value fnOrdlistclear(Args&) {
  if (Table* t = current()) t->closeIndexes();
  return Value();
}

Value fnDbpack(Args&) {
  if (Table* t = current()) withRetry([&] { return t->pack(); }, 0, "__DBPACK");
  return Value();
}

Value fnDbzap(Args&) {
  if (Table* t = current()) withRetry([&] { return t->zap(); }, 0, "__DBZAP");
  return Value();
}

// __DBCOPY(cFile, aFields, bFor, bWhile, nNext, nRec, lRest)
Value fnDbcopy(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".DBF");
  CopyOptions o = scopeOptions(*t, args, 2);
  withRetry([&] { return CopyTo(*t, path, o); }, rt::xpr::kGenCreate, "__DBCOPY");
  return Value();
}

// __DBAPP(cFile, aFields, bFor, bWhile, nNext, nRec, lRest)
Value fnDbapp(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".DBF");
  CopyOptions o;
  o.fields = fieldList(args[2]);
  withRetry([&] { return AppendFrom(*t, path, o); }, rt::xpr::kGenOpen, "__DBAPP");
  return Value();
}

// __DBSDF(lExport, cFile, aFields, bFor, bWhile, nNext, nRec, lRest)
Value fnDbsdf(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(2), ".TXT");
  if (args.logical(1)) {
    CopyOptions o = scopeOptions(*t, args, 3);
    withRetry([&] { return CopyToSdf(*t, path, o); }, rt::xpr::kGenCreate, "__DBSDF");
  } else {
    withRetry([&] { return AppendFromSdf(*t, path); }, rt::xpr::kGenOpen, "__DBSDF");
  }
  return Value();
}

// __DBTOTAL(cFile, bKey, aFields, bFor, bWhile, nNext, nRec, lRest)
Value fnDbtotal(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".DBF");
  if (!args[2].isBlock()) args.throwArgError(2);
  Value keyBlock = args[2];
  std::vector<std::string> sums = fieldList(args[3]);
  CopyOptions o = scopeOptions(*t, args, 3);
  o.fields.clear();  // aFields names the summed fields, not a projection
  auto key = [t, keyBlock] {
    TableScope scope(*t);
    Value v = rt::xpr::evalBlock(keyBlock);
    return v.isText() ? v.str() : rt::xpr::displayValue(v);
  };
  withRetry([&] { return TotalOn(*t, path, key, sums, o); }, rt::xpr::kGenCreate, "__DBTOTAL");
  return Value();
}

// __DBCOPYSTRUCT(cFile, aFields)
Value fnDbcopystruct(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".DBF");
  std::vector<std::string> fields = fieldList(args[2]);
  withRetry([&] { return CopyStructure(*t, path, fields); }, rt::xpr::kGenCreate, "__DBCOPYSTRUCT");
  return Value();
}

// __DBCOPYXSTRUCT(cFile): one record per field of the current table.
Value fnDbcopyxstruct(Args& args) {
  Table* t = current();
  if (!t) return Value();
  std::string path = withExtension(args.text(1), ".DBF");
  withRetry([&] { return CopyStructureExtended(*t, path); }, rt::xpr::kGenCreate, "__DBCOPYXSTRUCT");
  return Value();
}

constexpr FunctionEntry kServices[] = {
    {"DBUSEAREA", fnDbusearea},     {"DBCREATE", fnDbcreate},         {"__DBCREATE", fnDbcreateFrom},
    {"DBCREATEINDEX", fnDbcreateindex}, {"__DBPACK", fnDbpack},       {"__DBZAP", fnDbzap},
    {"__DBCOPY", fnDbcopy},         {"__DBAPP", fnDbapp},             {"__DBSDF", fnDbsdf},
    {"__DBTOTAL", fnDbtotal},       {"__DBCOPYSTRUCT", fnDbcopystruct}, {"__DBCOPYXSTRUCT", fnDbcopyxstruct},
    {"ORDLISTADD", fnOrdlistadd},   {"ORDLISTCLEAR", fnOrdlistclear},
};

}  // namespace

void registerTableServices() { rt::xpr::registerFunctions(kServices, rt::xpr::FunctionKind::kProgram); }

}  // namespace rt::dbf
