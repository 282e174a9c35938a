/*
 * Builds the entry form of a group and decides whether one of its column labels may be typed,
 * changed or cleared. The form edits record variables, not the table, and each label's valid
 * carries the text the label had when the form was built, so old and new can be compared. A
 * changed label leads to a walk over the group's drdb records, reached through the engine's
 * lookup, which ends at the first title row holding the old text. The tables are reached by alias
 * among the open areas.
 */
#include "tables/grsdlib.hpp"

#include <algorithm>

#include "entry/getsys.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/startup.hpp"
#include "ui/ymes.hpp"

namespace tables {

using namespace kit;

namespace {

namespace dbf = rt::dbf;
using rt::xpr::ValueVector;

constexpr char kHLine = '\xC4';  // horizontal line of code page 852
constexpr int kLabels = 15;

// Field names carry two digits: 7 gives "07", 12 stays "12".
std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

// A lookup moves the table's record pointer but keeps the selected area, so a caller that needs
// the old record has to save its number first.
bool lookupKey(const std::string& alias, const std::string& key) {
  const TableDef* def = findTableDef(alias);
  if (!def) return false;
  return tableLookup(*def, Value::text(key), nullptr, nullptr);
}

std::vector<std::string> currentGroupLabels() {
  // Filled with blanks first, so a closed grsd or one at end of file still yields 15 texts of 20
  // blanks.
  std::vector<std::string> labels(kLabels, std::string(20, ' '));
  dbf::Table* t = startup::areas().byAlias("grsd");
  if (!t || t->eof()) return labels;
  for (int n = 1; n <= kLabels; ++n) labels[static_cast<size_t>(n - 1)] = t->fieldText(("CP" + twoDigits(n)).c_str());
  return labels;
}

// Labels "Ian", blank and "Feb" give "Ian  Feb  ": blank ones leave no gap, and the two trailing
// blanks stay.
std::string groupLabels() {
  std::string out;
  for (const std::string& l : currentGroupLabels())
    if (!trimRight(l).empty()) out += trimBoth(l) + "  ";
  return out;
}

bool referencesLabel(const std::string& label) {
  dbf::Table* t = startup::areas().byAlias("drdb");
  if (!t || t->eof()) return false;
  // Only title rows bind columns to periods; a data row's formula that
  // happens to hold the text there must not block a label change.
  if (t->fieldText("TIP") != " ") return false;
  // Padded or cut to 20 characters, because the cell is compared over its full 20-character slot,
  // trailing blanks included.
  std::string want = label;
  want.resize(20, ' ');
  for (int n = 1; n <= kLabels; ++n) {
    std::string cell = t->fieldText(("C" + twoDigits(n)).c_str());
    // The label sits at offsets 180 to 199 of the cell, so a cell under 200 characters cannot hold
    // one whole. A blank label would match a blank slot, which is why validLabel asks only about a
    // non-blank old text.
    if (cell.size() >= 200 && cell.substr(180, 20) == want) return true;
  }
  return false;
}

bool validLabel(const Value& get, int i, const std::string& old) {
  (void)get;
  // Trailing blanks are dropped on both sides of the compare, while case and leading blanks still
  // count. An element that is not text is taken as an empty label, and empty labels may repeat.
  std::string mine = trimRight(recordElement("GRSD_CP", i).isText() ? recordElement("GRSD_CP", i).str() : "");
  if (!mine.empty())
    for (int j = 1; j <= kLabels; ++j) {
      if (j == i) continue;
      Value other = recordElement("GRSD_CP", j);
      if (other.isText() && trimRight(other.str()) == mine) return refuse("Perioada existenta !");
    }
  // A label that was blank, or is unchanged, needs no walk. Clearing counts as a change, since the
  // new text is then empty.
  if (!trimRight(old).empty() && mine != trimRight(old)) {
    dbf::Table* drdb = startup::areas().byAlias("drdb");
    std::string group = recordText("GRSD_COD");
    if (drdb && !trimRight(group).empty()) {
      AreaKeeper keep;
      // AreaKeeper restores only the selected area; the position inside drdb has to be saved apart
      // and put back with goTo.
      std::uint32_t rec = drdb->recNo();
      bool blocked = false;
      if (lookupKey("drdb", group)) {
        ui::showMessage(ui::kLevelHelp, "Se verifica daca este referit din descrierile de rinduri", {});
        startup::areas().select("drdb");
        // Starts at the record the lookup found and goes on while CODS begins with the group's
        // code, so it relies on the group's records being adjacent in the current order.
        for (; !drdb->eof() && drdb->fieldText("CODS").rfind(group, 0) == 0; drdb->skip(1))
          if (referencesLabel(old)) {
            blocked = true;
            break;
          }
      }
      // Done before either return, and also after a failed lookup, which may have moved the record
      // too.
      drdb->goTo(rec);
      if (blocked) return refuse("Referit din descrierile de rinduri. Nu poate fi modificat !");
    }
  }
  return refuse("");
}

// A screen whose last row is 24 shows 12 labels; from last row 27 on, all 15 fit.
int groupFormLabelRows() { return std::min(kLabels, rt::term::console().maxRow() - 12); }

TableDef situationTableDef() {
  TableDef sitb;
  sitb.alias = "sitb";
  sitb.keyFields = {"COD"};
  sitb.nameField = "DENUM";
  sitb.formTitle = "SITUATIE";
  sitb.singular = "Situatie";
  sitb.screenTitle = "Situatii";
  sitb.captionBlank = true;
  sitb.pickAltKeys = false;
  return sitb;
}

TableDef groupTableDef() {
  TableDef grsd;
  grsd.alias = "grsd";
  grsd.keyFields = {"COD"};
  grsd.nameField = "DENUMIRE";
  grsd.formTitle = "GRUPA DE SITUATII";
  grsd.singular = "Grupa de situatii";
  grsd.duplicateText = "Grupa de situatii EXISTENT !";
  grsd.screenTitle = "Grupe de situatii";
  // A group whose situations exist stays: deleting it would leave them
  // without their column periods.
  grsd.referenceTests = {{"sitb", "COD", "Se verifica daca este referit din Situatii",
                          "Grupa are situatii asociate. STERGERE ABANDONATA !"}};
  // With this hook set, recordGets returns groupForm's window and does not generate one from the
  // fields.
  grsd.hooks.gets = groupForm;
  return grsd;
}

void groupDefinitionScreen(const TableDef& def, ScreenSpec* screen) {
  dbf::Table* t = startup::areas().byAlias("grsd");
  int nameWidth = 50;
  if (t && t->fieldPos("DENUMIRE") > 0) nameWidth = t->field(t->fieldPos("DENUMIRE")).len;
  screen->title = "Grupe de situatii";
  screen->items = definitionItems(def);
  // The heading is 21 + 8 + 21 = 50 characters and is cut to the name's width: at 30 it keeps one
  // blank after "Denumire".
  std::string heading = std::string(21, ' ') + "Denumire" + std::string(21, ' ');
  screen->columns =
      Value::array({tableColumn("Cod", "COD", 1, true, 1),
                    tableColumn(heading.substr(0, static_cast<size_t>(nameWidth)), "DENUMIRE", nameWidth, false, 0)});
}

Value groupForm(const std::string& sub) {
  auto& con = rt::term::console();
  const std::string oper = currentOperation();
  // The code can be typed only while adding; an edit shows it but cannot change it.
  const int keyStatus = oper == "A" ? entry::kStatusEmpty : entry::kStatusDisplay;
  const int other = oper == "E"   ? entry::kStatusValid
                    : oper == "A" ? (sub == "o" ? entry::kStatusValid : entry::kStatusEmpty)
                                  : entry::kStatusDisplay;
  ValueVector items;
  items.push_back(formSay(1, 3, "Cod grupa:"));
  items.push_back(formGet(1, 22, "GRSD_COD", 0, "!", keyStatus, nativeFn([](std::span<const Value>) {
                            if (currentOperation() != "A") return Value::logical(true);
                            std::string code = recordText("GRSD_COD");
                            if (trimRight(code).empty()) return Value::logical(refuse("Cod vid !"));
                            Value name, nb;
                            AreaKeeper keep;
                            if (tableLookup(*findTableDef("grsd"), Value::text(code), &name, &nb))
                              return Value::logical(refuse("Grupa de situatii EXISTENT !"));
                            return Value::logical(refuse(""));
                          })));
  items.push_back(formSay(2, 3, "Denumire:"));
  items.push_back(formGet(2, 22, "GRSD_DENUMIRE", 0, "", other));
  items.push_back(formSay(4, 3, "Perioadele coloanelor:"));
  items.push_back(formSay(5, 1, std::string(static_cast<size_t>(std::max(0, con.maxCol() - 3)), kHLine)));
  Value nr = rt::xpr::callFunctionOr("X_NRMAXCOL", {}, Value::number(kLabels));
  // The result is capped at the 15 labels there are, and one that is not a number falls back to
  // 15.
  int shown = std::min(kLabels, nr.isNumber() ? rt::xpr::toInt(nr.num()) : kLabels);
  for (int i = 1; i <= shown; ++i) {
    Value v = recordElement("GRSD_CP", i);
    // Captured by value for the valid below, which runs after this loop has ended and must compare
    // with the text from before any typing.
    std::string old = v.isText() ? v.str() : "";
    items.push_back(formGet(
        5 + i, 3, "GRSD_CP", i, std::string(20, 'X'), other,
        nativeFn([i, old](std::span<const Value>) { return Value::logical(validLabel(entry::activeGet(), i, old)); })));
  }
  return formWindow(1, con.maxRow() - 1, operationPrefix() + "GRUPA DE SITUATII", std::move(items));
}

}  // namespace tables
