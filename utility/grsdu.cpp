#include "utility/grsdu.hpp"

#include <vector>

#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/startup.hpp"
#include "tables/grsdlib.hpp"
#include "tables/tablenames.hpp"

namespace utility {

namespace {

using app::ScreenSpec;
using app::TableDef;
using rt::xpr::Value;
using namespace app::tablekit;

// The definition screen is the main program's; the current-operations
// screen of the utility lists the codes only and offers nothing.
bool groupScreen(const std::string& mode, ScreenSpec* screen) {
  if (mode == "OP-CRT") {
    screen->title = "Operatii curente";
    screen->columns = Value::array({app::tableColumn("Cod", "COD", 1, true, 1)});
    return true;
  }
  rt::dbf::Table* t = startup::areas().byAlias("grsd");
  int nameWidth = 50;
  if (t && t->fieldPos("DENUMIRE") > 0) nameWidth = t->field(t->fieldPos("DENUMIRE")).len;
  screen->title = "Grupe de situatii";
  screen->items = app::definitionItems(*utilityTableDef("grsd"));
  std::string heading = std::string(21, ' ') + "Denumire" + std::string(21, ' ');
  screen->columns =
      Value::array({app::tableColumn("Cod", "COD", 1, true, 1),
                    app::tableColumn(heading.substr(0, static_cast<size_t>(nameWidth)), "DENUMIRE", nameWidth, false, 0)});
  return true;
}

std::vector<TableDef> buildDefs() {
  std::vector<TableDef> defs(2);
  TableDef& grsd = defs[0];
  grsd.alias = "grsd";
  grsd.keyFields = {"COD"};
  grsd.nameField = "DENUMIRE";
  grsd.formTitle = "GRUPA DE SITUATII";
  grsd.singular = "Grupa de situatii";
  grsd.duplicateText = "Grupa de situatii EXISTENT !";
  grsd.screenTitle = "Grupe de situatii";
  grsd.alsoOpen = {"grsi", "drdb"};
  // A group whose situations exist stays: deleting it would leave them
  // without their column periods.
  grsd.referenceTests = {{"sitb", "COD", "Se verifica daca este referit din Situatii",
                          "Grupa are situatii asociate. STERGERE ABANDONATA !"}};
  grsd.hooks.gets = app::groupForm;
  grsd.hooks.screen = groupScreen;

  TableDef& sitb = defs[1];
  sitb.alias = "sitb";
  sitb.keyFields = {"COD"};
  sitb.nameField = "DENUM";
  sitb.formTitle = "SITUATIE";
  sitb.singular = "Situatie";
  sitb.screenTitle = "Situatii";
  sitb.captionBlank = true;
  sitb.hasAdd = false;
  sitb.hasDelete = false;
  sitb.hasScreen = false;
  sitb.pickAltKeys = false;
  return defs;
}

const std::vector<TableDef>& defs() {
  static const std::vector<TableDef> d = buildDefs();
  return d;
}
const TableDef& groupDef() { return defs()[0]; }
const TableDef& situationDef() { return defs()[1]; }

using rt::xpr::Args;
Value fnValCp(Args& a) {
  int i = a[1].isNumber() ? static_cast<int>(a[1].num()) : 0;
  return Value::logical(app::validLabel(entry::activeGet(), i, a[2].isText() ? a[2].str() : ""));
}
Value fnReferit(Args& a) { return Value::logical(app::referencesLabel(a[1].isText() ? a[1].str() : "")); }
Value fnPerCol(Args&) { return Value::text(app::groupLabels()); }
// The utility has no current operations on a group: choosing one does nothing.
Value fnAlegere(Args&) { return Value::logical(true); }
Value fnHlpGrsd1(Args& a) {
  groupPickList(a[1], a[2], a[3], a[4]);
  return {};
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"VALCP", fnValCp}, {"REFERIT", fnReferit}, {"PER_COL", fnPerCol}, {"ALEGERE", fnAlegere},
    {"HLP_GRSD1", fnHlpGrsd1},
};

}  // namespace

const TableDef* utilityTableDef(const std::string& alias) {
  for (const TableDef& d : defs())
    if (d.alias == alias) return &d;
  return nullptr;
}

void groupPickList(const Value& top, const Value& left, const Value& bottom, const Value& enter) {
  OpenedAliases open({"grsd"});
  if (!open.ok()) return;
  AreaKeeper keep;
  app::tablePickList(groupDef(), top, left, bottom, enter);
}

void RegisterUtilityTables() {
  app::setTableFinder(&utilityTableDef);
  app::TableNames<groupDef>::registerAll();
  app::TableNames<situationDef>::registerAll();
  rt::xpr::registerFunctions(kFunctions);
}

}  // namespace utility
