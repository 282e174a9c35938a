// The pick list of a data file (module SALSLIB, HLP_SAL): a file window over
// the file's table with the columns of one of its help windows (tfl ORD "2",
// TIPF "H") or of an attribute list given by the caller; the value chosen is
// typed into the field that asked for it. F10 offers the file's record
// windows for viewing the record under the cursor.
#include "datafiles/datafiles_int.hpp"
#include "definitions/defrec.hpp"
#include "definitions/fieldexpr.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/tablemod.hpp"
#include "ui/menu.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace datafiles {

using namespace app::tablekit;
using namespace definitions;
using rt::xpr::Args;
namespace dbf = rt::dbf;
namespace key = rt::term::key;

namespace {

// A pick-list definition (hlp_salC): {otype, title, keyE, ncol, fld_list}.
enum HelpEl : int { kHType = 1, kHTitle, kHKey, kHCol, kHList, kHelpSize = 5 };

Value helpDefinition(const Value& type, const Value& list, const Value& title, const Value& keyE, const Value& ncol) {
  std::string t = type.isText() && type.str().size() == 1 && (type.str() == "F" || type.str() == "a") ? type.str() : "A";
  auto textOrNil = [](const Value& v) { return v.isText() && !rt::xpr::trimBoth(v.str()).empty() ? v : Value(); };
  return Value::array({Value::text(t), textOrNil(title), textOrNil(keyE),
                       Value::number(ncol.isNumber() && ncol.num() != 0 ? ncol.num() : 0),
                       list.isArray() ? list : Value::array()});
}

bool isDefinition(const Value& v) {
  return v.isArray() && v.arr()->size() == kHelpSize && fdSlot(v, kHType).isText() && fdSlot(v, kHList).isArray();
}

// READ_TFL_HLPF: the help window NR (or the first one) of the current file.
Value helpWindowOf(const Value& nr) {
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1) return {};
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  tfl->setOrder(1);
  const std::string prefix = currentFileCode() + "2";
  Value out;
  tfl->seek(prefix, true);
  for (; !tfl->eof(); tfl->skip(1)) {
    if (fieldText(*tfl, "FIS") + fieldText(*tfl, "ORD") != prefix) break;
    if (tfl->deleted() || !definitions::userMayUse(fieldText(*tfl, "GRUT_DA"), fieldText(*tfl, "GRUT_NU"))) continue;
    const std::string tipf = fieldText(*tfl, "TIPF");
    const bool match = nr.isText() ? fieldText(*tfl, "NR") == nr.str() : (!tipf.empty() && tipf[0] == 'H');
    if (!match) continue;
    const std::string title = rt::xpr::trimRight(fieldText(*tfl, "DENUM"));
    const std::string keyE = rt::xpr::trimRight(fieldText(*tfl, "OPER1"));
    const int p = tfl->fieldPos("NFLUT");
    const int nflut = p > 0 ? static_cast<int>(tfl->getNumber(p)) : 0;
    const std::string thisNr = fieldText(*tfl, "NR");
    tfl->setOrder(order);
    tfl->goTo(at);
    ValueVector cols;
    std::string ff, fv;
    buildColumns(thisNr, &cols, false, &ff, &fv);
    out = helpDefinition(Value::text("F"), Value::array(std::move(cols)), Value::text(title), Value::text(keyE),
                         Value::number(nflut));
    return out;
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  return out;
}

// GATRIB on an attribute item (a field code, or {key, value} pairs).
Value attribute(const Value& item, const std::string& key, const Value& dflt) {
  if (item.isText()) return key == "CAMP" ? item : dflt;
  if (item.isArray())
    for (const Value& pair : *item.arr())
      if (pair.isArray() && pair.arr()->size() >= 2 && fdSlot(pair, 1).isText() && fdSlot(pair, 1).str() == key)
        return fdSlot(pair, 2);
  return dflt;
}


// The columns of an attribute list; *keyColumn the column whose value is returned.
ValueVector attributeColumns(const Value& items, int* keyColumn, int* current) {
  ValueVector cols;
  Value list = currentFields();
  for (const Value& item : *items.arr()) {
    Value camp = attribute(item, "CAMP", {});
    if (!camp.isText()) continue;
    std::string code = rt::xpr::upperAscii(rt::xpr::trimRight(camp.str()));
    const Value* row = nullptr;
    for (const Value& r : *list.arr())
      if (fdCode(r) == code) row = &r;
    if (!row) continue;
    const char type = fdType(*row);
    const std::string heading0 = fdText(*row, kFdBrowseTitle);
    const std::string heading =
        centred(heading0, std::max(static_cast<int>(heading0.size()), fdNum(*row, kFdWidth)));
    std::string pred = "{|v,t| Y_FCAR(v,t)}", f1 = "{|c| Y_HCODE(c)}";
    if (type == 'T') pred = "{|v,t| UPPER(t) $ UPPER(v)}", f1 = "{|c| Y_HNAME(c)}";
    if (type == 'N') pred = "{|v,t| Y_FNUM(v,t)}", f1 = "{|c| Y_HNUM(c)}";
    if (type == 'D') f1 = "{|c| Y_HDATE(c)}";
    Value flags = attribute(item, "ATRIB", Value::text(""));
    Value filter = attribute(item, "FILTRU", Value::text(""));
    Value order = attribute(item, "NINDEX", {});
    cols.push_back(entry::newFColumn(Value::text(heading),
                                     rt::xpr::compileBlock("{|| FIELDGET(FIELDPOS(\"" +
                                                           definitions::fieldColumn(code) + "\")) }"),
                                     Value::text(""), flags.isText() ? flags : Value::text(""),
                                     rt::xpr::compileBlock(pred), filter.isText() ? filter : Value::text(""),
                                     order.isNumber() ? order : Value(), rt::xpr::compileBlock(f1), {}));
    Value isKey = attribute(item, "CHEIE", Value::logical(false));
    if (*keyColumn == 0 && isKey.isLogical() && isKey.logical()) *keyColumn = static_cast<int>(cols.size());
    Value active = attribute(item, "COLACT", Value::logical(false));
    if (active.isLogical() && active.logical()) *current = static_cast<int>(cols.size());
  }
  return cols;
}

bool onFirstColumns(const std::string& code) {
  auto list = std::make_shared<ValueVector>();
  list->push_back(Value::array({Value::text("HLP_2COL"), Value::text("P_,N_,")}));
  if (!startup::readParamSection("YVRM2", list)) startup::Y_END(1, Value::text("Citire din Parametri nereusita !"));
  std::string codes = "P_,N_,";
  for (const Value& pair : *list)
    if (fdSlot(pair, 1).isText() && rt::xpr::trimBoth(fdSlot(pair, 1).str()) == "HLP_2COL" && fdSlot(pair, 2).isText())
      codes = fdSlot(pair, 2).str();
  return codes.find(code) != std::string::npos;
}

// SAL_X_F10: the record windows for viewing the row under the cursor.
void pickF10(const Value& w) {
  dbf::Table* t = currentTable();
  if (!t || t->eof()) {
    ui::beepKey();
    return;
  }
  ValueVector lines;
  dbf::Table* tfl = openTable("tfl");
  if (!tfl || tfl->orderCount() < 1) return;
  const std::uint32_t at = tfl->recNo();
  const int order = tfl->order();
  tfl->setOrder(1);
  const std::string prefix = currentFileCode() + "3";
  std::vector<std::pair<std::string, std::string>> windows;
  tfl->seek(prefix, true);
  for (; !tfl->eof(); tfl->skip(1)) {
    if (fieldText(*tfl, "FIS") + fieldText(*tfl, "ORD") != prefix) break;
    const std::string denum = rt::xpr::trimRight(fieldText(*tfl, "DENUM"));
    if (tfl->deleted() || denum.empty() || denum[0] == '<' || fieldText(*tfl, "TIPF").find('V') == std::string::npos)
      continue;
    if (!definitions::userMayUse(fieldText(*tfl, "GRUT_DA"), fieldText(*tfl, "GRUT_NU"))) continue;
    if (!rowFilterHolds(fieldText(*tfl, "FILC"), fieldText(*tfl, "FILV"))) continue;
    windows.push_back({fieldText(*tfl, "NR"), denum});
  }
  tfl->setOrder(order);
  tfl->goTo(at);
  for (const auto& window : windows) {
    const std::string& nr = window.first;
    const std::string& denum = window.second;
    lines.push_back(ui::newPCmd(Value::text(nr + " " + denum), nativeFn([nr, denum, w](std::span<const Value>) {
                                  dbf::Table* tt = currentTable();
                                  const std::uint32_t rec = tt ? tt->recNo() : 0;
                                  salView(nr, denum);
                                  if (tt) entry::yfRefrPos(w, rec, entry::Mode::kSelect);
                                  return Value::logical(true);
                                }),
                                {}, {}));
  }
  std::string user = startup::slotInfo(currentArea()).user;
  for (char& c : user) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  runPullDown(4, {}, Value::number(72), "Operatii/" + user, "*", lines, "Enter      - Revenire cu selectie");
}

}  // namespace

bool pickList(const std::string& codeIn, const Value& topIn, const Value& left, const Value& bottomIn,
              const Value& enter, const Value& definition, bool noSeed) {
  const std::string code = rt::xpr::upperAscii(rt::xpr::trimRight(codeIn));
  AreaKeeper keepArea;
  definitions::DataFileKeeper keepFile;
  const int n = definitions::findDataFile(code);
  if (n == 0 || definitions::selectDataFile(n) == 0) return false;
  dbf::Table* t = currentTable();
  if (!t) return false;
  const std::uint32_t before = t->recNo();
  rt::xpr::PrivateScope scope;
  scope.declare("X_WFILE");
  auto& con = rt::term::console();
  try {
    currentFields();
    selectCurrentArea();
    // The value under the cursor of the window left with F1 positions the list.
    if (!noSeed) {
      Value active = ui::activeWindow();
      const int last = active.isArray() ? rt::xpr::toInt(ui::elNum(active, ui::kWLastKey)) : 0;
      if (last == key::kF1 || last == 1004) {
        Value start;
        if (Value g = entry::activeGet(); entry::asGet(g)) start = entry::asGet(g)->varGet();
        if (start.isText() && !rt::xpr::trimBoth(start.str()).empty() && code != "T_") {
          const bool soft = rt::xpr::settings().softSeek;
          rt::xpr::settings().softSeek = true;
          lookupData(code, Value::text(rt::xpr::trimRight(start.str())), nullptr, nullptr, nullptr);
          rt::xpr::settings().softSeek = soft;
        }
      }
    }
    int top = topIn.isNumber() ? rt::xpr::toInt(topIn.num()) : 5;
    int bottom = bottomIn.isNumber() ? rt::xpr::toInt(bottomIn.num()) : con.maxRow() - 5;
    if (con.maxRow() < 16) {
      top = 1;
      bottom = con.maxRow() - 1;
    } else if (con.maxRow() < 20) {
      top = 2;
      bottom = con.maxRow() - 2;
    }
    std::string title = con.maxRow() < 20 ? std::string() : startup::slotInfo(currentArea()).user;
    const int startColumn = onFirstColumns(code) ? 2 : 1;
    Value def;
    if (definition.isArray() && !isDefinition(definition))
      def = helpDefinition(Value::text("A"), definition, {}, {}, {});
    else if (isDefinition(definition) && fdText(definition, kHType) != "a")
      def = definition;
    else
      def = helpWindowOf(definition.isText() ? definition : Value());
    if (!isDefinition(def)) return false;  // no built-in list for this file
    int keyColumn = 0, current = 0;
    ValueVector cols;
    if (fdText(def, kHType) == "A") {
      cols = attributeColumns(fdSlot(def, kHList), &keyColumn, &current);
    } else {
      cols = *fdSlot(def, kHList).arr();
    }
    if (cols.empty()) return false;
    std::string keyE = fdSlot(def, kHKey).isText() ? fdSlot(def, kHKey).str() : std::string();
    if (keyE.empty() && keyColumn == 0)
      for (size_t i = 0; i < cols.size(); ++i) {
        const Value& c = cols[i];
        const std::string flags = fdSlot(c, entry::kCFlags).isText() ? fdSlot(c, entry::kCFlags).str() : "";
        if (fdSlot(c, entry::kCOrder).isNumber() && fdSlot(c, entry::kCOrder).num() == 1) {
          keyColumn = static_cast<int>(i + 1);
          break;
        }
        (void)flags;
      }
    const int ncol = fdNum(def, kHCol);
    if (ncol > 0) current = ncol;
    if (fdSlot(def, kHTitle).isText()) title += " / " + fdSlot(def, kHTitle).str();
    Value w = entry::newFileWindow(Value::text("O"), Value::number(top), left.isNumber() ? left : Value(),
                                   Value::number(bottom), {}, Value::text(title), Value::text("HELP"),
                                   Value::array(cols),
                                   Value::array({Value::text(lowerCode(code)),
                                                 Value::number(current > 0 ? current : startColumn), Value::number(4), {}}));
    rt::xpr::assignVariable("X_WFILE", w);
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Revenire cu selectie"),
                                 nativeFn([w](std::span<const Value>) {
                                   entry::yfStabilize(w, entry::Mode::kSelect);
                                   return Value::logical(true);
                                 })));
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEsc), Value::text("Esc        - Revenire fara selectie"),
                                 nativeFn([](std::span<const Value>) { return Value::logical(false); })));
    ui::setKeyInTable(ui::el(w, ui::kWFuncKeys),
                      ui::newKey(Value::number(key::kF10), Value::text("F10        - Meniu de operatii"),
                                 nativeFn([w](std::span<const Value>) {
                                   pickF10(w);
                                   return Value();
                                 })));
    Value r = ui::popupWindow(w, {});
    selectCurrentArea();
    if (!(r.isLogical() && r.logical()) || t->eof()) {
      t->goTo(before);
      return false;
    }
    Value chosen;
    if (!keyE.empty()) {
      chosen = rt::xpr::evaluateText(definitions::transformFieldRefs(
          keyE, definitions::currentFileCodes(),
          [](const std::string& ref) { return definitions::fieldColumn(ref); }));
    } else if (keyColumn > 0) {
      chosen = rt::xpr::evalBlock(fdSlot(cols[static_cast<size_t>(keyColumn - 1)], entry::kCValue));
    } else {
      return false;
    }
    std::string typed = chosen.isText() ? chosen.str() : rt::xpr::displayValue(chosen);
    std::vector<int> keys{key::kCtrlY};
    for (unsigned char c : typed) keys.push_back(c);
    if (!(enter.isLogical() && !enter.logical()) && rt::xpr::settings().confirm) keys.push_back(key::kEnter);
    con.stuffKeys(keys);
    return true;
  } catch (const rt::xpr::Error&) {
    t->goTo(before);
    return false;
  }
}

namespace {

Value fnHlpSal(Args& a) {
  return Value::logical(pickList(a[1].isText() ? a[1].str() : "", a[2], a[3], a[4], a[5], a[6],
                                 a[7].isLogical() && a[7].logical()));
}
Value fnHlpSalC(Args& a) { return helpDefinition(a[1], a[2], a[3], a[4], a[5]); }
Value fnReadTflHlpf(Args& a) { return helpWindowOf(a[1]); }
Value fnXF10(Args&) {
  auto w = rt::xpr::findVariable("X_WFILE");
  pickF10(w ? *w : Value());
  return {};
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"HLP_SAL", fnHlpSal},
    {"HLP_SALC", fnHlpSalC},
    {"READ_TFL_HLPF", fnReadTflHlpf},
    {"SAL_X_F10", fnXF10},
};

}  // namespace

void RegisterSalsHelp() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace datafiles
