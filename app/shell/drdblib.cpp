#include "app/shell/drdblib.hpp"

#include <cstdlib>

#include "app/formula/tavcmp.hpp"
#include "tables/tablemod.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/startup.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"
#include "app/shell/tabledefs.hpp"

namespace app {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

namespace {

dbf::Table* drdb() { return startup::areas().byAlias("drdb"); }

std::string field(dbf::Table& t, const char* name) {
  int pos = t.fieldPos(name);
  return pos > 0 ? std::string(t.getString(pos)) : std::string();
}

std::string sub(const std::string& s, size_t from1, size_t len) {
  if (s.size() < from1) return "";
  return s.substr(from1 - 1, len);
}

class AreaKeeper {
 public:
  AreaKeeper() : area_(startup::areas().selected()) {}
  ~AreaKeeper() { startup::areas().select(area_); }

 private:
  int area_;
};

// drdb stays where the caller had it.
class RecordKeeper {
 public:
  explicit RecordKeeper(dbf::Table* t) : t_(t), recNo_(t ? t->recNo() : 0) {}
  ~RecordKeeper() {
    if (t_) t_->goTo(recNo_);
  }

 private:
  dbf::Table* t_;
  std::uint32_t recNo_;
};

Value sitStr() {
  rt::xpr::VarCell c = rt::xpr::findVariable("B_SITSTR");
  return c ? *c : Value{};
}

Value drdbLookup(const std::string& key) {
  Value name, nb;
  const TableDef* def = findTableDef("drdb");
  return Value::logical(def && tableLookup(*def, Value::text(key), &name, &nb));
}

}  // namespace

std::string DRDB_FLDNAME(int n) {
  std::string s = std::to_string(n);
  if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
  return s;
}

std::string DRDB_TITLU() {
  dbf::Table* t = drdb();
  if (!t) return "";
  std::string all = field(*t, "TITLU");
  all.resize(200, ' ');
  std::string out = rt::xpr::trimBoth(all.substr(0, 50));
  for (int line = 1; line < 4; ++line) {
    std::string part = rt::xpr::trimBoth(all.substr(static_cast<size_t>(line) * 50, 50));
    if (part.empty()) continue;
    if (!out.empty()) out += ' ';
    out += part;
  }
  return out;
}

// A stored host expression that does not compile (the row form refuses
// one, but the table may have been written by other means) becomes a cell
// that fails with the syntax-error pair when it is computed: the extraction
// lists it under the cell's text and marks the cell, and the rest of the
// situation still loads and computes.
static Value compileHostCell(const std::string& text) {
  try {
    return rt::xpr::compileBlock("{||" + text + "}");
  } catch (const rt::xpr::Error&) {
    return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value>) -> Value {
      rt::xpr::assignVariable("XB_ERROR", Value::number(kErrSyntax));
      throw rt::xpr::Break(MakePairValue({kErrSyntax, ""}));
    }));
  }
}

Value COL_STR() {
  dbf::Table* t = drdb();
  if (!t) return Value::array();
  const std::string tip = field(*t, "TIP");
  ValueVector cols;
  if (tip == "D") {
    std::string tr = field(*t, "TR"), prim = field(*t, "PRIM");
    tr.resize(kSitColumns, ' ');
    prim.resize(kSitColumns, ' ');
    for (int n = 1; n <= kSitColumns; ++n) {
      std::string text = rt::xpr::trimBoth(field(*t, ("C" + DRDB_FLDNAME(n)).c_str()));
      Value formula, source;
      if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
        formula = compileHostCell(text);
        source = Value::text(text);
      } else if (!text.empty()) {
        formula = Value::text(text);
      }
      cols.push_back(Value::array({formula, Value::text(std::string(1, tr[static_cast<size_t>(n - 1)])),
                                   Value::text(std::string(1, prim[static_cast<size_t>(n - 1)])), source}));
    }
  } else if (tip == " " || tip.empty()) {
    for (int n = 1; n <= kSitColumns; ++n) {
      std::string cell = rt::xpr::trimRight(field(*t, ("C" + DRDB_FLDNAME(n)).c_str()));
      std::string kind = sub(cell, 161, 1);
      if (kind.empty()) kind = " ";
      cols.push_back(Value::array({Value::text(rt::xpr::trimRight(sub(cell, 1, 160))), Value::text(kind),
                                   Value::number(std::atoi(sub(cell, 162, 3).c_str())),
                                   Value::number(std::atoi(sub(cell, 165, 1).c_str())),
                                   Value::text(rt::xpr::trimRight(sub(cell, 181, 20)))}));
    }
  }
  return Value::array(std::move(cols));
}

void READ_DRDBSTR(const std::string& sit) {
  AreaKeeper keepArea;
  dbf::Table* t = drdb();
  ValueVector rows;
  if (t) {
    RecordKeeper keepRecord(t);
    Value w = ui::newMessage(Value::text(""), {}, {}, {}, Value::text("*"),
                             Value::array({Value::text(""), Value::text(" Incarcare descrieri "), Value::text("")}));
    ui::begWindow(w, {});
    ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
    try {
      if (drdbLookup(sit).logical()) {
        startup::areas().select("drdb");
        while (!t->eof()) {
          if (!t->deleted()) {
            if (field(*t, "CODS") != sit) break;
            rows.push_back(Value::array({Value::text(field(*t, "CODR")), Value::text(field(*t, "TIP")), COL_STR(),
                                         Value::text(field(*t, "CODA"))}));
          }
          t->skip(1);
        }
      }
    } catch (...) {
      ui::endWindow(w, {});
      throw;
    }
    ui::endWindow(w, {});
  }
  rt::xpr::assignVariable("B_SITSTR", Value::array({Value::text(sit), Value::array(std::move(rows))}));
}

bool SR_TDRDB(const std::string& cods, const std::string& codr) {
  AreaKeeper keepArea;
  dbf::Table* t = drdb();
  if (!t) return false;
  const std::uint32_t start = t->recNo();
  // A partial key: the first row with this situation and row code, the
  // title row when there is one; else the record where the seek stopped.
  startup::areas().select("drdb");
  t->setOrder(1);
  t->clearStatus();
  t->seek(cods + codr, true);
  if (!t->found()) t->skip(-1);
  bool atStart = t->bof();
  while (!atStart && field(*t, "TIP") != " ") {
    t->skip(-1);
    atStart = t->bof();
  }
  bool found = !atStart && !t->eof() && field(*t, "CODS") == cods && field(*t, "TIP") == " ";
  if (!found) t->goTo(start);
  return found;
}

bool sitStrHolds(const std::string& sit) {
  Value s = sitStr();
  return s.isArray() && !s.arr()->empty() && (*s.arr())[0].isText() && (*s.arr())[0].str() == sit;
}

void ensureSitStr(const std::string& sit) {
  if (!sitStrHolds(sit)) READ_DRDBSTR(sit);
}

void dropSitStr(const std::string& sit) {
  if (sitStrHolds(sit)) rt::xpr::assignVariable("B_SITSTR", Value::array());
}

namespace {

using rt::xpr::Args;

std::string textArg(Args& a, int n) { return a[n].isText() ? a[n].str() : ""; }

Value fnRead(Args& a) {
  READ_DRDBSTR(textArg(a, 1));
  return {};
}
Value fnColStr(Args&) { return COL_STR(); }
Value fnSrT(Args& a) { return Value::logical(SR_TDRDB(textArg(a, 1), textArg(a, 2))); }
Value fnFld(Args& a) { return Value::text(DRDB_FLDNAME(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }
Value fnTitlu(Args&) { return Value::text(DRDB_TITLU()); }

constexpr rt::xpr::FunctionEntry kDrdbLib[] = {
    {"READ_DRDBSTR", fnRead}, {"COL_STR", fnColStr}, {"SR_TDRDB", fnSrT},
    {"DRDB_FLDNAME", fnFld},  {"DRDB_TITLU", fnTitlu},
};

}  // namespace

void RegisterDrdbLib() { rt::xpr::registerFunctions(kDrdbLib); }

}  // namespace app
