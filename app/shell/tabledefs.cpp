// The situation tables that follow the table-module pattern, each described
// once, and the registration of their per-table names (OP_GRSD, GRSD_VIEW,
// VF_SITB ...) so that stored texts can call them. The registry takes plain
// function pointers, so each table's functions are template instances over
// its position in the list below.
#include <array>
#include <cctype>
#include <utility>
#include <string>

#include "app/shell/tabledefs.hpp"
#include "app/shell/drdbfil.hpp"
#include "app/shell/drdbrec.hpp"
#include "app/shell/grsdrec.hpp"
#include "app/shell/grsirec.hpp"
#include "app/shell/corbrec.hpp"
#include "app/shell/dictrec.hpp"
#include "app/shell/cfrec.hpp"
#include "app/shell/cfform.hpp"
#include "app/shell/funiform.hpp"
#include "catalogues/cschform.hpp"
#include "app/shell/sitbrec.hpp"
#include "print/precords.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/records.hpp"

namespace app {

using namespace tablekit;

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

// THE ORDER IS THE TEMPLATE INDEX OF EACH TABLE'S REGISTERED FUNCTIONS.
enum TableId : int { kGrsd, kGrsi, kSitb, kDrdb, kCorb, kRndb, kDict, kCf, kCsch, kFuni, kTableCount };

std::vector<TableDef> buildDefs() {
  std::vector<TableDef> defs(kTableCount);

  TableDef& grsd = defs[kGrsd];
  grsd.alias = "grsd";
  grsd.keyFields = {"COD"};
  grsd.nameField = "DENUMIRE";
  grsd.formTitle = "GRUPA DE SITUATII";
  grsd.singular = "Grupa de situatii";
  grsd.duplicateText = "Grupa de situatii EXISTENT !";
  grsd.screenTitle = "Grupe de situatii";
  grsd.alsoOpen = {"grsi", "drdb", "sitb"};
  grsd.referenceTests = {{"sitb", "COD", "Se verifica daca este referit din Situatii",
                          "Grupa are situatii asociate. STERGERE ABANDONATA !"}};
  grsd.hooks.gets = groupForm;
  grsd.hooks.screen = groupScreen;
  grsd.hooks.printColumns = groupListing;

  TableDef& grsi = defs[kGrsi];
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

  TableDef& sitb = defs[kSitb];
  sitb.alias = "sitb";
  sitb.keyFields = {"COD"};
  sitb.nameField = "DENUM";
  sitb.formTitle = "SITUATIE";
  sitb.singular = "Situatie";
  sitb.duplicateText = "Situatie EXISTENTA !";
  sitb.screenTitle = "Situatii";
  sitb.captionBlank = true;
  sitb.alsoOpen = {"drdb", "grsd", "gcmd"};
  sitb.copyOtherStatus = 1;
  sitb.pickAltKeys = false;
  sitb.printTotal = " TOTAL SITUATII: ";
  sitb.referenceTests = {{"rndb", "CODS", "Se verifica daca exista in Rinduri de situatii",
                          "Situatia contine date extrase. STERGERE ABANDONATA !", true},
                         {"corb", "CODS", "Se verifica daca exista in Corelatii",
                          "Situatie existenta in Corelatii. STERGERE ABANDONATA !", true}};
  situationHooks(&sitb.hooks);
  sitb.hooks.screen = situationScreen;
  sitb.hooks.printColumns = situationListing;

  TableDef& drdb = defs[kDrdb];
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

  TableDef& corb = defs[kCorb];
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

  TableDef& rndb = defs[kRndb];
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

  TableDef& dict = defs[kDict];
  dict.alias = "dict";
  dict.keyFields = {"RUB", "TERM"};
  dict.nameField = "DEN";
  dict.formTitle = "TERMEN";
  dict.singular = "Termen";
  dict.duplicateText = "Termen existent !";
  dict.screenTitle = "Dictionar";
  dict.codeHeading = "Rubrica/termen";
  // The pick lists are the dictionary's own (by rubric).
  dict.hasPickList = false;
  dictionaryHooks(&dict.hooks);
  dict.hooks.screen = dictionaryScreen;
  dict.hooks.pickColumns = [](const std::string& prefix) { return dictionaryPickColumns(prefix); };
  dict.hooks.pickTyped = dictionaryPickTyped;
  dict.hooks.pickKeys = dictionaryPickKeys;

  TableDef& cf = defs[kCf];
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

  TableDef& csch = defs[kCsch];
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
  exchangeRateHooks(&csch.hooks);
  csch.hooks.screen = exchangeRateScreen;

  TableDef& funi = defs[kFuni];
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
  return defs;
}

const TableDef& def(int id) { return tableDefs()[static_cast<size_t>(id)]; }

using rt::xpr::Args;

// Passes a by-reference argument's new value back to the caller.
void assignBack(Args& a, int argNo, const Value& v) {
  if (a.isByRef(argNo)) a.assign(argNo, v);
}

template <int Id>
struct Fns {
  static Value op(Args& a) { return Value::logical(tableOp(def(Id), a[1], a[2])); }
  static Value all(Args& a) {
    tableAll(def(Id), a[1]);
    return {};
  }
  static Value print(Args&) { return Value::logical(tablePrint(def(Id))); }
  static Value view(Args&) { return Value::logical(recordView(def(Id))); }
  static Value edit(Args&) { return Value::logical(recordEdit(def(Id))); }
  static Value add(Args& a) { return Value::logical(recordAdd(def(Id), a[1].isText() ? a[1].str() : "r")); }
  static Value del(Args&) { return Value::logical(recordDelete(def(Id))); }
  static Value init(Args& a) {
    recordInit(def(Id), a[1].isText() ? a[1].str() : "");
    return {};
  }
  static Value read(Args&) {
    recordRead(def(Id));
    return {};
  }
  static Value write(Args&) {
    recordWrite(def(Id));
    return {};
  }
  static Value gets(Args& a) { return recordGets(def(Id), a[1].isText() ? a[1].str() : "r"); }
  static Value relLock(Args&) { return Value::logical(parentLock(def(Id))); }
  static Value relUpd(Args&) { return Value::logical(parentCheck(def(Id))); }
  static Value relUnlock(Args&) {
    parentUnlock(def(Id));
    return {};
  }
  static Value vf(Args& a) {
    Value name, nb;
    bool found = tableLookup(def(Id), a[1], &name, &nb);
    assignBack(a, 2, name);
    assignBack(a, 3, nb);
    return Value::logical(found);
  }
  static Value recop(Args&) { return Value::logical(recordFormWrite(def(Id))); }
  static Value hlp(Args& a) {
    tablePickList(def(Id), a[1], a[2], a[3], a[4], a[5].isText() ? a[5].str() : "");
    return {};
  }

  static void registerAll() {
    const TableDef& d = def(Id);
    std::string p;
    for (char c : d.alias) p += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto reg = [](const std::string& name, rt::xpr::NativeFn fn) { rt::xpr::registerFunction(name, fn); };
    reg("OP_" + p, op);
    if (d.hasScreen) {
      reg(p + "_ALL", all);
      reg(p + "_PRINT", print);
    }
    reg(p + "_VIEW", view);
    reg(p + "_EDIT", edit);
    if (d.hasDelete) reg(p + "_DELETE", del);
    reg(p + "_READ", read);
    reg(p + "_WRITE", write);
    reg(p + "_GETS", gets);
    reg(p + "_RELLOCK", relLock);
    reg(p + "_RELUPD", relUpd);
    reg(p + "_RELUNLOCK", relUnlock);
    reg("VF_" + p, vf);
    if (d.hasAdd) {
      reg(p + "_ADD", add);
      reg(p + "_INIT", init);
    }
    if (d.hasPickList) reg("HLP_" + p, hlp);
    if (d.hooks.childBrowse) reg(p + "_RECOP", recop);
  }
};

template <int... Ids>
void registerEach(std::integer_sequence<int, Ids...>) {
  (Fns<Ids>::registerAll(), ...);
}

}  // namespace

const std::vector<TableDef>& tableDefs() {
  static const std::vector<TableDef> defs = buildDefs();
  return defs;
}

namespace {
const TableDef* listedTableDef(const std::string& alias) {
  for (const TableDef& d : tableDefs())
    if (d.alias == alias) return &d;
  return nullptr;
}
// The engine and the library's screens find these tables from the moment
// they are linked into the program.
[[maybe_unused]] const bool kFinderInstalled = (setTableFinder(&listedTableDef), true);
}  // namespace

void RegisterTableModules() {
  registerEach(std::make_integer_sequence<int, kTableCount>{});
  // The tables' own functions, registered after the engine's so that a
  // table's own version of a name wins.
  RegisterGroups();
  RegisterGroupSetup();
  RegisterSituations();
  RegisterCorrelations();
  RegisterRows();
  RegisterRowBrowses();
  RegisterDictionary();
  RegisterConstants();
  RegisterConstantScreens();
  RegisterExchangeRateScreens();
  RegisterIntervalScreens();
}

}  // namespace app
