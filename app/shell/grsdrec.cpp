#include "app/shell/grsdrec.hpp"

#include <algorithm>

#include "app/shell/grsirec.hpp"
#include "commands/gcmd.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/ymes.hpp"
#include "app/shell/tabledefs.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

constexpr char kHLine = '\xC4';  // horizontal line of code page 852
Value beepBlock() {
  return nativeFn([](std::span<const Value>) {
    ui::beepKey();
    return Value::logical(true);
  });
}

// The current-operations items act on the record the browse shows; a pick
// list opened meanwhile may have left grsd elsewhere.
void backToBrowsedGroup() {
  Value w = recordVar(vars::kXWfile);
  dbf::Table* t = startup::areas().byAlias("grsd");
  if (!t || !w.isArray() || !entry::isFileWindow(w)) return;
  std::uint32_t rec = static_cast<std::uint32_t>(ui::elNum(ui::el(w, ui::kWWork), entry::kKRecNo));
  if (rec > 0) t->goTo(rec);
}

Value groupItem(const std::string& caption, std::function<void()> fn) {
  return tables::currentRecordItem(caption, [fn] {
    backToBrowsedGroup();
    startup::areas().select("grsd");
    fn();
  });
}

// The first 23 characters of the group's set-up period ("" without a set-up).
std::string setupPeriod(const std::string& group) {
  dbf::Table* grsi = startup::areas().byAlias("grsi");
  const tables::TableDef* def = tables::findTableDef("grsi");
  if (!grsi || !def) return std::string(23, ' ');
  AreaKeeper keep;
  std::uint32_t rec = grsi->recNo();
  Value name, nb;
  bool found = tables::tableLookup(*def, Value::text(group), &name, &nb);
  std::string period = found ? grsi->fieldText("CP_S") : "";
  if (!found) grsi->goTo(rec);
  period.resize(23, ' ');
  return period;
}

}  // namespace

bool chooseGroup(const Value& mode) {
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  if (!grsd || grsd->eof()) return true;
  std::string group = grsd->fieldText("COD");
  dbf::Table* grsi = startup::areas().byAlias("grsi");
  const tables::TableDef* def = tables::findTableDef("grsi");
  Value name, nb;
  bool found = false;
  {
    AreaKeeper keep;
    found = grsi && def && tables::tableLookup(*def, Value::text(group), &name, &nb);
  }
  if (!found) {
    ui::showMessage(ui::kLevelError, "Grupa nu este initializata !", Value::number(0));
    return true;
  }
  rt::xpr::assignVariable(vars::kDatacurenta, Value::text(trimRight(grsi->fieldText("CP_S"))));
  startup::drawProgramStatusLine();
  // The operations of the group's situations open their periods' databases
  // from the set-up as it was when the group was chosen, wherever a browse
  // or pick list leaves grsd and grsi meanwhile.
  ChosenGroupPeriods chosen(readGroupPeriods(grsd, grsi));
  try {
    if (const tables::TableDef* sitb = tables::findTableDef("sitb")) tables::tableOp(*sitb, mode, {});
  } catch (...) {
    rt::xpr::assignVariable(vars::kDatacurenta, Value());
    startup::drawProgramStatusLine();
    throw;
  }
  rt::xpr::assignVariable(vars::kDatacurenta, Value());
  startup::drawProgramStatusLine();
  return true;
}

namespace {

// CB_UTIL(cCode): a block that runs the general command with confirmation
// and the wait message.
Value commandBlock(const std::string& code) {
  return nativeFn([code](std::span<const Value>) {
    if (commands::gcmdBegin(code, {}, {}, {}, Value::logical(true), true)) commands::gcmdRun();
    commands::gcmdEnd();
    return Value::logical(true);
  });
}

std::vector<std::pair<std::string, std::string>> commandList(const char* prefix) {
  std::vector<std::pair<std::string, std::string>> out;
  Value list = commands::gcmdList(prefix);
  if (!list.isArray()) return out;
  for (const Value& e : *list.arr()) {
    if (!e.isArray() || e.arr()->size() < entry::kCmdName) continue;
    const Value& code = (*e.arr())[entry::kCmdCode - 1];
    const Value& name = (*e.arr())[entry::kCmdName - 1];
    out.emplace_back(code.isText() ? trimRight(code.str()) : "", name.isText() ? trimBoth(name.str()) : "");
  }
  return out;
}

// The export letters of the group's situations, each once, in order of first appearance.
std::string exportLetters(const std::string& group) {
  std::string letters;
  dbf::Table* sitb = startup::areas().byAlias("sitb");
  const tables::TableDef* def = tables::findTableDef("sitb");
  if (!sitb || !def || trimRight(group).empty()) return letters;
  AreaKeeper keep;
  std::uint32_t rec = sitb->recNo();
  Value name, nb;
  if (tables::tableLookup(*def, Value::text(group), &name, &nb)) {
    startup::areas().select("sitb");
    for (; !sitb->eof() && sitb->fieldText("COD").rfind(group, 0) == 0; sitb->skip(1))
      for (char c : trimBoth(sitb->fieldText("VEXP")))
        if (letters.find(c) == std::string::npos) letters += c;
  }
  sitb->goTo(rec);
  return letters;
}

}  // namespace

bool buildOperationsPulldown(const Value& items, const Value& barItems) {
  auto e = commandList("E");
  auto v = commandList("VEXP_");
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  std::string letters = grsd && !grsd->eof() ? exportLetters(grsd->fieldText("COD")) : "";
  auto named = [&](const std::string& code) { return code.size() >= 6 && letters.find(code[5]) != std::string::npos; };
  size_t width = 0;
  for (const auto& [code, name] : e) width = std::max(width, name.size());
  bool anyV = false;
  for (const auto& [code, name] : v)
    if (named(code)) {
      width = std::max(width, name.size());
      anyV = true;
    }
  if (!items.isArray()) return true;
  items.arr()->clear();
  for (const auto& [code, name] : e) items.arr()->push_back(ui::newPCmd(Value::text(name), commandBlock(code), {}, {}));
  if (!e.empty() && anyV)
    items.arr()->push_back(ui::newPCmd(Value::text(std::string(width, kHLine)), beepBlock(), {}, {}));
  for (const auto& [code, name] : v)
    if (named(code) && (name.empty() || name[0] != '<'))
      items.arr()->push_back(ui::newPCmd(Value::text(name), commandBlock(code), {}, {}));
  if (barItems.isArray() && barItems.arr()->size() >= 4)
    ui::el((*barItems.arr())[3], ui::kBAction) = items.arr()->empty() ? beepBlock() : items;
  return true;
}

bool groupScreen(const std::string& mode, tables::ScreenSpec* screen) {
  if (mode != "OP-CRT") {
    tables::groupDefinitionScreen(*tables::findTableDef("grsd"), screen);
    return true;
  }
  screen->title = "Operatii curente";
  screen->firstItem = 2;
  screen->items.push_back(groupItem("Init.grupa", [] { initGroup(); }));
  screen->items.push_back(groupItem("Alegere grupa", [] { chooseGroup(Value::text("OP-CRT")); }));
  screen->items.push_back(groupItem("Vizualizare grupa", [] { viewGroupSetup(); }));
  // The "Operatii" lines are rebuilt each time the item is reached.
  Value pull = Value::array();
  rt::xpr::assignVariable("X_APULL", pull);
  auto barItems = std::make_shared<Value>();
  Value arrival = nativeFn([pull, barItems](std::span<const Value>) {
    backToBrowsedGroup();
    return Value::logical(buildOperationsPulldown(pull, *barItems));
  });
  screen->items.push_back(ui::newBCmd(Value::text("Operatii"), beepBlock(), {}, arrival));
  screen->items.push_back(ui::newBCmd(Value::text("Esc-revenire"),
                                    nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}));
  // The arrival block changes the fourth item's action in the list the bar holds.
  *barItems = Value::array(screen->items);
  dbf::Table* t = startup::areas().byAlias("grsd");
  const int nameWidth = t && t->fieldPos("DENUMIRE") > 0 ? t->field(t->fieldPos("DENUMIRE")).len : 50;
  std::string heading = std::string(15, ' ') + "Grupe de situatii" + std::string(18, ' ');
  Value period =
      entry::newFColumn(Value::text("  Perioada situatiilor "), nativeFn([](std::span<const Value>) {
                          dbf::Table* g = startup::areas().byAlias("grsd");
                          return Value::text(g && !g->eof() ? setupPeriod(g->fieldText("COD")) : std::string(23, ' '));
                        }),
                        Value::text("@x"), Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"),
                        Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {});
  screen->columns = Value::array(
      {tables::tableColumn("Cod", "COD", 1, true, 1),
       tables::tableColumn(heading.substr(0, static_cast<size_t>(nameWidth)), "DENUMIRE", nameWidth, false, 0),
       period});
  return true;
}

namespace {

using rt::xpr::Args;

Value fnValCp(Args& a) {
  int i = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  return Value::logical(tables::validLabel(entry::activeGet(), i, a[2].isText() ? a[2].str() : ""));
}
Value fnReferit(Args& a) { return Value::logical(tables::referencesLabel(a[1].isText() ? a[1].str() : "")); }
Value fnAlegere(Args& a) { return Value::logical(chooseGroup(a[1])); }
Value fnBldPulldwn(Args& a) { return Value::logical(buildOperationsPulldown(a[1], a[2])); }
Value fnCbUtil(Args& a) { return commandBlock(a[1].isText() ? a[1].str() : ""); }
Value fnPerCol(Args&) { return Value::text(tables::groupLabels()); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"VALCP", fnValCp},    {"REFERIT", fnReferit}, {"ALEGERE", fnAlegere}, {"BLD_PULLDWN", fnBldPulldwn},
    {"CB_UTIL", fnCbUtil}, {"PER_COL", fnPerCol},
};

}  // namespace

void RegisterGroups() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace app
