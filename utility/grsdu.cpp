#include "utility/grsdu.hpp"

#include <vector>

#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/startup.hpp"
#include "tables/dictrec.hpp"
#include "tables/grsdlib.hpp"
#include "tables/tablenames.hpp"

namespace utility {

namespace {

using rt::xpr::Value;
using tables::ScreenSpec;
using tables::TableDef;
using namespace tables::kit;

// The definition screen is the main program's; the current-operations
// screen of the utility lists the codes only and offers nothing.
bool groupScreen(const std::string& mode, ScreenSpec* screen) {
  if (mode == "OP-CRT") {
    screen->title = "Operatii curente";
    screen->columns = Value::array({tables::tableColumn("Cod", "COD", 1, true, 1)});
    return true;
  }
  tables::groupDefinitionScreen(*utilityTableDef("grsd"), screen);
  return true;
}

std::vector<TableDef> buildDefs() {
  std::vector<TableDef> defs(3);
  TableDef& grsd = defs[0];
  grsd = tables::groupTableDef();
  grsd.alsoOpen = {"grsi", "drdb"};
  grsd.hooks.screen = groupScreen;

  // The utility only looks situations up.
  TableDef& sitb = defs[1];
  sitb = tables::situationTableDef();
  sitb.hasAdd = false;
  sitb.hasDelete = false;
  sitb.hasScreen = false;

  // The dictionary that the definitions' and data files' fields check
  // their terms against, as the main program has it.
  defs[2] = tables::dictionaryTableDef();
  return defs;
}

const std::vector<TableDef>& defs() {
  static const std::vector<TableDef> d = buildDefs();
  return d;
}
const TableDef& groupDef() { return defs()[0]; }
const TableDef& situationDef() { return defs()[1]; }
const TableDef& dictionaryDef() { return defs()[2]; }

using rt::xpr::Args;
Value fnValCp(Args& a) {
  int i = a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0;
  return Value::logical(tables::validLabel(entry::activeGet(), i, a[2].isText() ? a[2].str() : ""));
}
Value fnReferit(Args& a) { return Value::logical(tables::referencesLabel(a[1].isText() ? a[1].str() : "")); }
Value fnPerCol(Args&) { return Value::text(tables::groupLabels()); }
// The utility has no current operations on a group: choosing one does nothing.
Value fnAlegere(Args&) { return Value::logical(true); }
// The group form is the main program's: it asks how many labels fit.
Value fnNrMaxCol(Args&) { return Value::number(tables::groupFormLabelRows()); }
Value fnHlpGrsd1(Args& a) {
  groupPickList(a[1], a[2], a[3], a[4]);
  return {};
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"VALCP", fnValCp},     {"REFERIT", fnReferit},    {"PER_COL", fnPerCol},
    {"ALEGERE", fnAlegere}, {"HLP_GRSD1", fnHlpGrsd1}, {"X_NRMAXCOL", fnNrMaxCol},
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
  tables::tablePickList(groupDef(), top, left, bottom, enter);
}

void RegisterUtilityTables() {
  tables::setTableFinder(&utilityTableDef);
  tables::TableNames<groupDef>::registerAll();
  tables::TableNames<situationDef>::registerAll();
  tables::TableNames<dictionaryDef>::registerAll();
  tables::RegisterDictionary();
  rt::xpr::registerFunctions(kFunctions);
}

}  // namespace utility
