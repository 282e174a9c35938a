// The situation tables that follow the table-module pattern, each described
// once, and the registration of their per-table names (OP_GRSD, GRSD_VIEW,
// VF_SITB ...) so that stored texts can call them. The registry takes plain
// function pointers, so each table's functions are template instances over
// its position in the list below.
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <string>

#include "app/shell/tabledefs.hpp"
#include "tables/tablenames.hpp"
#include "app/shell/drdbfil.hpp"
#include "app/shell/drdbrec.hpp"
#include "app/shell/grsdrec.hpp"
#include "app/shell/grsirec.hpp"
#include "app/shell/corbrec.hpp"
#include "tables/dictrec.hpp"
#include "app/shell/cfrec.hpp"
#include "app/shell/cfform.hpp"
#include "app/shell/funiform.hpp"
#include "catalogues/cschform.hpp"
#include "app/shell/sitbrec.hpp"
#include "print/precords.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/records.hpp"

namespace app {

using rt::xpr::Value;

using namespace tables::kit;

namespace {

// A listing column whose text wraps at the given characters within its width.
Value wrappedColumn(const std::string& heading, const std::string& expr, int width, const char* breaks,
                    bool last = false) {
  Value column = listingColumn(heading, expr, width, false, last);
  ui::el(column, print::kCDelimiters) = Value::text(breaks);
  return column;
}

// The groups: code, name and the column period labels, wrapped at blanks.
Value groupListing() {
  return Value::array({listingColumn("Cod", "COD", 3, true, false), listingColumn("Denumire", "DENUMIRE", 50, false, false),
                       wrappedColumn("Perioadele coloanelor", "PER_COL()", 21, " ", true)});
}

// The situations: code, name, unit, its conversion factor and the export letters.
Value situationListing() {
  return Value::array({listingColumn("Sit.", "COD", 4, true, false), listingColumn("Denumire", "DENUM", 60, false, false),
                       listingColumn("UM", "UM_DEN", 15, false, false),
                       listingColumn("Factor de conversie", "UM_FCT", 30, false, false),
                       listingColumn("Operatii", "VEXP", 10, false, true)});
}

// One heading over several neighbouring columns: the columns keep their
// widths, the heading is centred across them and only the last one closes
// the box.
void spanHeading(const std::vector<Value>& columns, const std::string& heading) {
  std::vector<int> widths;
  int total = 0;
  for (const Value& c : columns) {
    const std::string& top = ui::el(ui::el(c, print::kCCaption), 1).str();
    widths.push_back(static_cast<int>(top.size()));
    total += widths.back();
  }
  std::string text(static_cast<size_t>(std::max(0, (total - 1 - static_cast<int>(heading.size())) / 2)), ' ');
  text += heading;
  text.resize(static_cast<size_t>(total - 1), ' ');
  size_t at = 0;
  for (size_t i = 0; i < columns.size(); ++i) {
    Value caption = ui::el(columns[i], print::kCCaption);
    size_t w = static_cast<size_t>(widths[i]);
    if (i + 1 < columns.size()) {
      std::string top = caption.arr()->at(0).str(), bottom = caption.arr()->at(2).str();
      top.back() = bottom.back() = '\xC4';
      *caption.arr() = {Value::text(top), Value::text(text.substr(at, w)), Value::text(bottom)};
    } else {
      std::string mid = caption.arr()->at(1).str();
      (*caption.arr())[1] = Value::text(text.substr(at, w - 1) + mid.back());
    }
    at += w;
  }
}

// The correlations: the rule (left term, relation, right term) and its
// condition, the terms wrapped at their operators.
Value correlationListing() {
  constexpr const char* kTermBreaks = " +-*/";
  std::vector<Value> rule{wrappedColumn("", "TRIM(ST)", 37, kTermBreaks), listingColumn("", "REL", 3, false, false),
                          wrappedColumn("", "TRIM(DR)", 36, kTermBreaks)};
  std::vector<Value> condition{wrappedColumn("", "TRIM(CST)", 26, kTermBreaks),
                               listingColumn("", "CREL", 3, false, false),
                               wrappedColumn("", "TRIM(CDR)", 25, kTermBreaks, true)};
  spanHeading(rule, "Corelatii");
  spanHeading(condition, "Conditie (Daca)");
  rt::xpr::ValueVector cols{listingColumn("Sit.", "CODS", 4, true, false), listingColumn("Cor.", "CODC", 4, false, false)};
  cols.insert(cols.end(), rule.begin(), rule.end());
  cols.push_back(listingColumn("", "SPACE(4)", 4, false, false));
  cols.insert(cols.end(), condition.begin(), condition.end());
  return Value::array(std::move(cols));
}

// THE ORDER IS THE TEMPLATE INDEX OF EACH TABLE'S REGISTERED FUNCTIONS.
enum TableId : int { kGrsd, kGrsi, kSitb, kDrdb, kCorb, kRndb, kDict, kCf, kCsch, kFuni, kTableCount };

// The groups of periods.
void defineGroups(tables::TableDef& grsd) {
  grsd = tables::groupTableDef();
  grsd.alsoOpen = {"grsi", "drdb", "sitb"};
  grsd.hooks.screen = groupScreen;
  grsd.hooks.printColumns = groupListing;
}

// The periods of a group.
void defineGroupPeriods(tables::TableDef& grsi) {
  grsi.alias = "grsi";
  grsi.keyFields = {"COD"};
  grsi.formTitle = "PERIOADE GRUPA";
  grsi.singular = "Perioade grupa";
  grsi.screenTitle = "Perioade grupe";
  grsi.parentAlias = "grsd";
  grsi.parentKeyFields = {"COD"};
  grsi.alsoOpen = {"grsd", "rndb"};
  grsi.hasPickList = false;
  grsi.hasDelete = false;
  grsi.hasScreen = false;
  setupHooks(&grsi.hooks);
}

// The situations.
void defineSituations(tables::TableDef& sitb) {
  sitb = tables::situationTableDef();
  sitb.duplicateText = "Situatie EXISTENTA !";
  sitb.alsoOpen = {"drdb", "grsd", "gcmd"};
  sitb.copyOtherStatus = 1;
  sitb.printTotal = " TOTAL SITUATII: ";
  sitb.referenceTests = {{"rndb", "CODS", "Se verifica daca exista in Rinduri de situatii",
                          "Situatia contine date extrase. STERGERE ABANDONATA !", true},
                         {"corb", "CODS", "Se verifica daca exista in Corelatii",
                          "Situatie existenta in Corelatii. STERGERE ABANDONATA !", true}};
  situationHooks(&sitb.hooks);
  sitb.hooks.screen = situationScreen;
  sitb.hooks.printColumns = situationListing;
}

// The row descriptions of a situation.
void defineRowDescriptions(tables::TableDef& drdb) {
  drdb.alias = "drdb";
  drdb.keyFields = {"CODS", "CODR", "TIP"};
  drdb.nameField = "TITLU";
  drdb.formTitle = "DESCRIERE RIND";
  drdb.singular = "Descriere rind";
  drdb.screenTitle = "Descrieri rinduri";
  drdb.codeHeading = "Situatie/rind";
  drdb.nameHeading = "Titlu";
  drdb.parentAlias = "sitb";
  drdb.parentKeyFields = {"CODS"};
  drdb.alsoOpen = {"rndb", "sitb", "grsd"};
  rowHooks(&drdb.hooks);
  drdb.hooks.screen = rowScreen;
  rowPickHooks(&drdb.hooks);
  rowListingHooks(&drdb);
}

// The correlations of a situation.
void defineCorrelations(tables::TableDef& corb) {
  corb.alias = "corb";
  corb.keyFields = {"CODS", "CODC"};
  corb.formTitle = "CORELATIE";
  corb.singular = "Corelatie";
  corb.screenTitle = "Corelatii";
  corb.codeHeading = "Situatie/corelatie";
  corb.captionBlank = true;
  corb.parentAlias = "sitb";
  corb.parentKeyFields = {"CODS"};
  corb.alsoOpen = {"sitb"};
  corb.copyOtherStatus = 1;
  correlationHooks(&corb.hooks);
  corb.printTotal = " Total corelatii: ";
  corb.hooks.printColumns = correlationListing;
}

// The data rows of a situation.
void defineSituationData(tables::TableDef& rndb) {
  rndb.alias = "rndb";
  rndb.keyFields = {"CODS", "CODR"};
  rndb.formTitle = "DATE SITUATIE";
  rndb.singular = "Date situatie";
  rndb.screenTitle = "Date situatii";
  rndb.parentAlias = "sitb";
  rndb.parentKeyFields = {"CODS"};
  rndb.alsoOpen = {"sitb"};
  rndb.hasAdd = false;
  rndb.hasPickList = false;
  // The data window, its record operations and form are the rndb module's own;
  // the pattern gives the lookup VF_RNDB and the parent-record helpers.
  rndb.hasScreen = false;
}

// The constants and functions.
void defineConstants(tables::TableDef& cf) {
  cf.alias = "cf";
  cf.keyFields = {"COD"};
  cf.nameField = "DENUMIRE";
  cf.formTitle = "CONSTANTA";
  cf.singular = "constanta/functie";
  cf.duplicateText = "Constanta/functie EXISTENTA !";
  cf.screenTitle = "Constante si functii";
  cf.captionBlank = true;
  cf.alsoOpen = {"funi", "dict"};
  cf.pickBareWithoutEnter = true;
  constantHooks(&cf.hooks);
  cf.hooks.screen = constantScreen;
}

// The exchange rates.
void defineExchangeRates(tables::TableDef& csch) {
  csch.alias = "csch";
  csch.keyFields = {"MONEDA", "DATAC"};
  csch.formTitle = "CURS DE SCHIMB";
  csch.singular = "Curs de schimb";
  csch.duplicateText = "Curs de schimb EXISTENT !";
  csch.screenTitle = "Cursuri de schimb";
  csch.captionBlank = true;
  csch.alsoOpen = {"dict"};
  // The pick list and the bank pages are the module's own.
  csch.hasPickList = false;
  catalogues::exchangeRateHooks(&csch.hooks);
  csch.hooks.screen = catalogues::exchangeRateScreen;
}

// The functions on intervals.
void defineIntervalFunctions(tables::TableDef& funi) {
  funi.alias = "funi";
  funi.keyFields = {"COD", "ARGI"};
  funi.formTitle = "FUNCTIE PE INTERVAL";
  funi.singular = "functie pe interval";
  funi.duplicateText = "Functie pe interval EXISTENTA !";
  funi.screenTitle = "Functii pe intervale";
  funi.parentAlias = "cf";
  funi.parentKeyFields = {"COD"};
  // Reached from the form of its function only.
  funi.hasScreen = false;
  funi.hasPickList = false;
  intervalHooks(&funi.hooks);
}

std::vector<tables::TableDef> buildDefs() {
  std::vector<tables::TableDef> defs(kTableCount);
  defineGroups(defs[kGrsd]);
  defineGroupPeriods(defs[kGrsi]);
  defineSituations(defs[kSitb]);
  defineRowDescriptions(defs[kDrdb]);
  defineCorrelations(defs[kCorb]);
  defineSituationData(defs[kRndb]);
  defs[kDict] = tables::dictionaryTableDef();
  defineConstants(defs[kCf]);
  defineExchangeRates(defs[kCsch]);
  defineIntervalFunctions(defs[kFuni]);
  return defs;
}

const tables::TableDef& def(int id) { return tableDefs()[static_cast<size_t>(id)]; }

template <int Id>
const tables::TableDef& defOf() {
  return def(Id);
}

template <int... Ids>
void registerEach(std::integer_sequence<int, Ids...>) {
  (tables::TableNames<defOf<Ids>>::registerAll(), ...);
}

}  // namespace

const std::vector<tables::TableDef>& tableDefs() {
  static const std::vector<tables::TableDef> defs = buildDefs();
  return defs;
}

namespace {
const tables::TableDef* listedTableDef(const std::string& alias) {
  for (const tables::TableDef& d : tableDefs())
    if (d.alias == alias) return &d;
  return nullptr;
}
// The engine and the library's screens find these tables from the moment
// they are linked into the program.
[[maybe_unused]] const bool kFinderInstalled = (tables::setTableFinder(&listedTableDef), true);
}  // namespace

void RegisterTableModules() {
  // Again here: the utility, registered in the same process, installs its
  // own finder, and this program's registration must find its own tables.
  tables::setTableFinder(&listedTableDef);
  registerEach(std::make_integer_sequence<int, kTableCount>{});
  // The tables' own functions, registered after the engine's so that a
  // table's own version of a name wins.
  RegisterGroups();
  RegisterGroupSetup();
  RegisterSituations();
  RegisterCorrelations();
  RegisterRows();
  RegisterRowBrowses();
  tables::RegisterDictionary();
  RegisterConstants();
  RegisterConstantScreens();
  catalogues::RegisterExchangeRateScreens();
  RegisterIntervalScreens();
}

}  // namespace app
