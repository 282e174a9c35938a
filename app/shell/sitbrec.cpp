#include "app/shell/sitbrec.hpp"

#include <algorithm>

#include "app/shell/drdbfil.hpp"
#include "app/shell/drdbrec.hpp"
#include "app/shell/grsdrec.hpp"
#include "commands/gcmd.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/progmain.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/menu.hpp"
#include "ui/getlib.hpp"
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

// A call to a module that may not be present: a beep while it is absent.
Value callOrBeep(const std::string& name, std::vector<Value> args = {}) {
  if (!rt::xpr::hasFunction(name)) {
    ui::beepKey();
    return Value::logical(true);
  }
  return rt::xpr::callFunction(name, args);
}

bool validCode() {
  if (currentOperation() != "A") return refuse("");
  std::string code = recordText(vars::kSitbCod);
  if (trimRight(code).empty()) return refuse("Cod vid !");
  AreaKeeper keep;
  Value name, nb;
  if (!tables::tableLookup(*tables::findTableDef("grsd"), Value::text(code.substr(0, 1)), &name, &nb))
    return refuse(code.substr(0, 1) + " - grupa de situatii inexistenta !");
  if (tables::tableLookup(*tables::findTableDef("sitb"), Value::text(code), &name, &nb))
    return refuse("Situatie EXISTENTA !");
  return refuse("");
}

Value gcmdHelp(bool stuff) {
  return nativeFn([stuff](std::span<const Value>) {
    // The value block gives the letter after "VEXP_".
    Value pick = rt::xpr::compileBlock("{|| SUBSTR(COD, 6, 1)}");
    return commands::gcmdPickList({}, {}, {}, Value::text("VEXP_"), pick, Value::logical(stuff));
  });
}

Value menuItem(const std::string& caption, std::function<Value()> fn) {
  return ui::newBCmd(Value::text(caption), nativeFn([fn](std::span<const Value>) { return fn(); }), {}, {});
}

std::string groupName(const std::string& group) {
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  if (!grsd) return "";
  AreaKeeper keep;
  Value name, nb;
  tables::tableLookup(*tables::findTableDef("grsd"), Value::text(group), &name, &nb);
  return name.isText() ? trimRight(name.str()) : "";
}

}  // namespace

std::string exportLettersError(const std::string& letters) {
  Value list = commands::gcmdList("VEXP_");
  std::vector<std::string> codes;
  if (list.isArray())
    for (const Value& e : *list.arr())
      if (e.isArray() && !e.arr()->empty() && (*e.arr())[entry::kCmdCode - 1].isText())
        codes.push_back(trimRight((*e.arr())[entry::kCmdCode - 1].str()));
  std::vector<char> missing;
  for (char c : letters) {
    if (c == ' ') continue;
    if (std::find(codes.begin(), codes.end(), std::string("VEXP_") + c) == codes.end() &&
        std::find(missing.begin(), missing.end(), c) == missing.end())
      missing.push_back(c);
  }
  if (missing.empty()) return "";
  if (missing.size() == 1) return std::string("Operatie inexistenta: ") + missing[0] + " !";
  std::string list2;
  for (char c : missing) list2 += (list2.empty() ? "" : ",") + std::string(1, c);
  return "Operatii inexistente: " + list2 + " !";
}

Value situationForm(const std::string& sub) {
  (void)sub;
  const std::string oper = currentOperation();
  const int keyStatus = oper == "A" ? entry::kStatusEmpty : entry::kStatusDisplay;
  const int other = oper == "A" ? entry::kStatusEmpty : oper == "E" ? entry::kStatusValid : entry::kStatusDisplay;
  ValueVector items;
  items.push_back(formSay(0, 2, "Cod situatie:"));
  Value code = formGet(
      0, 16, vars::kSitbCod, 0, "@!", keyStatus,
      nativeFn([](std::span<const Value>) { return Value::logical(validCode()); }),
      pickListHelp("grsd", 5, Value::number(10), 19, false));
  setRecordVar("GETN_COD", code);
  items.push_back(code);
  items.push_back(formSay(1, 2, "Denumire:"));
  items.push_back(formGet(1, 16, vars::kSitbDenum, 0, "@x", other, nativeFn([](std::span<const Value>) {
                            return Value::logical(ui::validName(Value::text(recordText(vars::kSitbDenum))));
                          })));
  items.push_back(formSay(2, 2, "Operatii:"));
  items.push_back(formGet(2, 23, "SITB_VEXP", 0, "@!", other, nativeFn([](std::span<const Value>) {
                            return Value::logical(refuse(exportLettersError(recordText("SITB_VEXP"))));
                          }),
                          gcmdHelp(false), std::string(entry::kMesF1Esc)));
  items.push_back(formSay(3, 2, "Unitate de masura:"));
  items.push_back(formGet(3, 23, "SITB_UM_DEN", 0, "@x", other));
  items.push_back(formSay(4, 2, "Factor de conversie:"));
  items.push_back(formGet(4, 23, "SITB_UM_FCT", 0, "", other));
  return formWindow(1, 9, operationPrefix() + "SITUATIE", std::move(items));
}

bool situationScreen(const std::string& mode, tables::ScreenSpec* screen) {
  const tables::TableDef* d = tables::findTableDef("sitb");
  dbf::Table* t = startup::areas().byAlias("sitb");
  int nameWidth = 60;
  if (t && t->fieldPos("DENUM") > 0) nameWidth = std::min(60, t->field(t->fieldPos("DENUM")).len);
  std::string heading =
      (std::string(26, ' ') + "Denumire" + std::string(26, ' ')).substr(0, static_cast<size_t>(nameWidth));
  Value groupsHelp = pickListHelp("grsd", 5, Value::number(10), 19, false);
  Value codeCol =
      entry::newFColumn(Value::text("Sit."), rt::xpr::compileBlock("{|| COD}"), Value::text(""), Value::text(""),
                        rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(""), Value::number(1), groupsHelp, {});
  Value nameCol = entry::newFColumn(Value::text(heading),
                                    rt::xpr::compileBlock("{|| LEFT(DENUM, " + std::to_string(nameWidth) + ")}"),
                                    Value::text("@x"), Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"),
                                    Value::text(""), {}, rt::xpr::compileBlock("{|c| Y_HNAME(c)}"), {});
  Value vexpCol = entry::newFColumn(Value::text(" Operatii "), rt::xpr::compileBlock("{|| VEXP}"), Value::text("@X"),
                                    Value::text(""), rt::xpr::compileBlock("{|v, t| t $ UPPER(v)}"), Value::text(""),
                                    {}, gcmdHelp(true), {});
  if (mode != "OP-CRT") {
    screen->title = "Situatii";
    screen->items = tables::definitionItems(*d);
    screen->columns = Value::array({codeCol, nameCol, vexpCol});
    return true;
  }
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  std::string group = grsd && !grsd->eof() ? grsd->fieldText("COD") : " ";
  screen->title = group + "-" + groupName(group);
  screen->onOpen = [] { startup::drawProgramStatusLine(); };
  screen->items.push_back(tables::currentRecordItem("Alegere situatie ", [] { callOrBeep("OP_RNDB"); }));
  screen->items.push_back(menuItem("Verificare sel.", [] {
    callOrBeep("SCOREL_VERIF");
    return Value::logical(true);
  }));
  screen->items.push_back(tables::currentRecordItem("Extragere sel.", [] { callOrBeep("SEL_EXTRAGERE"); }));
  screen->items.push_back(menuItem("Listare erori ", [] {
    callOrBeep("COREXTR_LIST", {recordVar(vars::kLsterr)});
    return Value::logical(true);
  }));
  screen->items.push_back(menuItem("Esc-revenire ", [] { return Value::logical(false); }));
  // Only the group's situations, whatever is typed in the visible filters.
  Value hidden =
      entry::newFColumn(Value::text(""), rt::xpr::compileBlock("{|| COD}"), Value::text(""), Value::text("N"),
                        rt::xpr::compileBlock("{|v, t| v = t}"), Value::text(group), Value::number(1), {}, {});
  screen->columns = Value::array({hidden, codeCol, nameCol, vexpCol});
  return true;
}

void situationHooks(tables::TableHooks* h) {
  h->extraVars = {"GETN_COD"};
  h->gets = situationForm;
  h->childBrowse = [] { return rowsBrowse(); };
  h->childAlias = "drdb";
  h->copyChildren = [](const std::string& from, const std::string& to) { copyRows(from, to); };
  // The rows go with the situation, under a file lock of the rows table.
  h->deleteChildren = [] {
    dbf::Table* drdb = startup::areas().byAlias("drdb");
    if (!drdb) return true;
    AreaKeeper keep;
    startup::areas().select("drdb");
    if (!startup::Y_FILLOCK()) return false;
    ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
    std::string code = recordText(vars::kSitbCod);
    deleteRows(code);
    bool written = startup::commitAreas();
    startup::Y_UNLOCK();
    return written;
  };
}

void RegisterSituations() {
  rt::xpr::registerFunction("VAL_VEXP", [](rt::xpr::Args& a) {
    std::string e = exportLettersError(recordText("SITB_VEXP"));
    if (a.isByRef(1)) a.assign(1, Value::text(e));
    if (!e.empty()) getRefuse(entry::activeGet(), e);
    return Value::logical(e.empty());
  });
}

}  // namespace app
