#include "app/shell/grsirec.hpp"

#include <algorithm>
#include <filesystem>

#include "app/shell/drdblib.hpp"
#include "app/shell/grsdrec.hpp"
#include "tables/xaccesb.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/listw.hpp"
#include "tools/yfileman.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "app/shell/tabledefs.hpp"
#include "tools/pathval.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
namespace key = rt::term::key;
using rt::xpr::ValueVector;

constexpr char kHLine = '\xC4';
constexpr int kColumns = 15;

std::int32_t dateOf(const std::string& var, int n) {
  Value v = recordElement(var, n);
  return v.isDate() ? v.julian() : 0;
}
bool labelUsed(int n) {
  Value v = recordElement("GRSD_CP", n);
  return v.isText() && !trimRight(v.str()).empty();
}
int lastDay(const rt::xpr::CivilDate& d) { return rt::xpr::daysInMonth(d.year, d.month); }

const tables::TableDef& setupDef() { return *tables::findTableDef("grsi"); }

// The parent's values the set-up form shows and checks.
void loadGroup() {
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  ValueVector labels;
  for (const std::string& l : tables::currentGroupLabels()) labels.push_back(Value::text(l));
  setRecordVar("GRSD_CP", Value::array(std::move(labels)));
  setRecordVar("GRSD_DENUMIRE",
               Value::text(grsd && !grsd->eof() ? grsd->fieldText("DENUMIRE") : std::string(50, ' ')));
  int pos = grsd ? grsd->fieldPos("NB_UPD") : 0;
  setRecordVar("GRSD_NB_UPD", Value::number(grsd && pos > 0 && !grsd->eof() ? grsd->getNumber(pos) : 0, 3, 0));
}

std::string currentGroup() {
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  return grsd && !grsd->eof() ? grsd->fieldText("COD") : " ";
}

// The start of a line as the form opened it: a start date filled where it
// was empty makes the end date and the path required.
std::int32_t openedStart(int n) {
  Value v = recordElement("GETN_DI0", n);
  return v.isDate() ? v.julian() : 0;
}

void setStatus(const char* holder, int n, int status) {
  Value g = recordElement(holder, n);
  if (g.isObject()) entry::setGetStatus(g, status, false, true);
}

// VALSECV(n): leaving for the other date of the same line defers the check.
bool validSequence(int n, const char* other) {
  if (readMovingTo(recordElement(other, n))) return refuse("");
  return refuse(periodError(dateOf("GRSI_DI", n), dateOf("GRSI_DS", n)));
}

bool validStart(int n) {
  if (std::string e = startDateError(dateOf("GRSI_DI", n)); !e.empty()) return refuse(e);
  // VALDI: clearing the start clears and locks the rest of the line.
  if (dateOf("GRSI_DI", n) == 0) {
    setRecordElement("GRSI_DS", n, Value::date(rt::xpr::kEmptyDate));
    Value p = recordElement("GRSI_P", n);
    setRecordElement("GRSI_P", n, Value::text(std::string(p.isText() ? p.str().size() : 30, ' ')));
    setStatus("GETN_DS", n, entry::kStatusDisplay);
    setStatus("GETN_P", n, entry::kStatusDisplay);
    return refuse("");
  }
  if (openedStart(n) == 0) {
    entry::GetObject* g = entry::asGet(recordElement("GETN_DS", n));
    if (g && rt::xpr::toInt(ui::el(g->cargo, entry::kCargoStatus).num()) == entry::kStatusDisplay) {
      setStatus("GETN_DS", n, entry::kStatusEmpty);
      setStatus("GETN_P", n, entry::kStatusEmpty);
    }
  }
  return validSequence(n, "GETN_DS");
}

bool validEnd(int n) {
  if (std::string e = endDateError(dateOf("GRSI_DS", n)); !e.empty()) return refuse(e);
  return validSequence(n, "GETN_DI");
}

// The database directory: where the catalogue FILES.DBF was read from.
std::string databaseDir() { return startup::slotInfo(startup::slotOf("file")).dir; }

// VALPATH(n)
bool validPath(int n) {
  std::string path = trimRight(recordElement("GRSI_P", n).isText() ? recordElement("GRSI_P", n).str() : "");
  if (path.empty()) return refuse("");
  // A name the environment lacks makes the typed path wrong; it must not end
  // the run from inside a form.
  std::string error;
  const std::string os = tools::osPath(path, true, &error);
  bool valid = error.empty() && tools::pathLevels(os, false).has_value();
  if (!valid) return refuse("Cale de acces incorecta !");
  // A database not (yet) there is told at once, not at the extraction.
  if (std::string warning = accountingPathWarning(path); !warning.empty())
    ui::showMessage(ui::kLevelWarning, warning, Value::number(0));
  return refuse("");
}

// GET_PATHDB(n): the directory chooser; a sibling of the database directory
// is typed as ".." + separator + its name.
void choosePath(int n) {
  std::string db = databaseDir();
  std::string parent = db;
  while (!parent.empty() && parent.back() == '/') parent.pop_back();
  parent = parent.substr(0, parent.rfind('/') + 1);
  std::string start;
  std::string typed = trimRight(recordElement("GRSI_P", n).isText() ? recordElement("GRSI_P", n).str() : "");
  if (!typed.empty()) start = parent;
  std::string picked = tools::fileMan({}, {}, {}, Value::text(start));
  if (picked.empty()) return;
  while (picked.size() > 1 && picked.back() == '/') picked.pop_back();
  std::string pickedParent = picked.substr(0, picked.rfind('/') + 1);
  std::string result = picked;
  if (!parent.empty() && pickedParent == parent) result = "../" + picked.substr(picked.rfind('/') + 1);
  std::vector<int> keys{key::kCtrlY};
  for (unsigned char c : tools::translateSeparators(result, 'W')) keys.push_back(c);
  rt::term::console().stuffKeys(keys);
}

// XPICTURE(width, room)
std::string pathPicture(int width, int room) {
  if (width > room) return "@S" + std::to_string(std::max(1, room));
  return std::string(static_cast<size_t>(std::max(1, width)), 'X');
}

std::string shortenedLeft(const std::string& text, int width) {
  if (static_cast<int>(text.size()) <= width) return text;
  if (width <= 3) return text.substr(text.size() - static_cast<size_t>(std::max(0, width)));
  return "..." + text.substr(text.size() - static_cast<size_t>(width - 3));
}

}  // namespace

std::string startDateError(std::int32_t start) {
  if (start == 0) return "";
  return rt::xpr::civilFromJulian(start).day == 1 ? "" : "Data de inceput nu este pima zi din luna !";
}

std::string endDateError(std::int32_t end) {
  if (end == 0) return "Data eronata !";
  rt::xpr::CivilDate d = rt::xpr::civilFromJulian(end);
  return d.day == 1 || d.day == lastDay(d) ? "" : "Data de sfirsit nu este prima sau ultima zi din luna !";
}

std::string periodError(std::int32_t start, std::int32_t end) {
  rt::xpr::CivilDate s = start ? rt::xpr::civilFromJulian(start) : rt::xpr::CivilDate{};
  rt::xpr::CivilDate e = end ? rt::xpr::civilFromJulian(end) : rt::xpr::CivilDate{};
  if (s.year != e.year) return "Inceput perioada si sfirsit perioada trebuie sa fie in acelasi an !";
  if (start > end) return "Inceput perioada > sfarsit perioada !";
  if (start == end) return "";
  return e.day == lastDay(e) ? "" : "Data de sfarsit nu este ultima zi din luna !";
}

std::string accountingPathWarning(const std::string& path) {
  if (trimRight(path).empty()) return "";
  // Relative to the database directory, as the extraction takes it.
  std::string dir = startup::addPath(databaseDir(), startup::osPath(trimRight(path)));
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return "Catalog inexistent: " + dir + " !";
  if (dir.back() != '/') dir += '/';
  if (!std::filesystem::exists(dir + "FILES.DBF", ec)) return "Fisierul FILES.DBF negasit in: " + dir;
  return "";
}

const PeriodSetup* GroupPeriods::find(const std::string& label) const {
  const std::string wanted = trimRight(label);
  if (wanted.empty()) return nullptr;
  for (const PeriodSetup& p : slots)
    if (p.label == wanted) return &p;
  return nullptr;
}

GroupPeriods readGroupPeriods(dbf::Table* grsd, dbf::Table* grsi) {
  GroupPeriods out;
  out.slots.resize(kSitColumns);
  const bool haveGroup = grsd && !grsd->eof();
  const bool haveSetup = grsi && !grsi->eof();
  if (haveGroup) out.group = trimRight(grsd->fieldText("COD"));
  for (int n = 1; n <= kSitColumns; ++n) {
    PeriodSetup& p = out.slots[static_cast<size_t>(n - 1)];
    const std::string nn = DRDB_FLDNAME(n);
    if (haveGroup) p.label = trimRight(grsd->fieldText(("CP" + nn).c_str()));
    if (!haveSetup) continue;
    p.directory = grsi->fieldText(("P" + nn).c_str());
    const int di = grsi->fieldPos("DI" + nn), ds = grsi->fieldPos("DS" + nn);
    p.start = di > 0 ? grsi->getDate(di) : 0;
    p.end = ds > 0 ? grsi->getDate(ds) : 0;
  }
  return out;
}

namespace {
std::optional<GroupPeriods>& chosenPeriods() {
  static std::optional<GroupPeriods> chosen;
  return chosen;
}
}  // namespace

GroupPeriods currentGroupPeriods() {
  if (chosenPeriods()) return *chosenPeriods();
  return readGroupPeriods(startup::areas().byAlias("grsd"), startup::areas().byAlias("grsi"));
}

ChosenGroupPeriods::ChosenGroupPeriods(GroupPeriods periods) : previous_(std::move(chosenPeriods())) {
  chosenPeriods() = std::move(periods);
}

ChosenGroupPeriods::~ChosenGroupPeriods() { chosenPeriods() = std::move(previous_); }

int highestLabel() {
  for (int n = kColumns; n >= 1; --n)
    if (labelUsed(n)) return n;
  return 0;
}

Value setupForm(const std::string& sub) {
  (void)sub;
  auto& con = rt::term::console();
  const std::string oper = currentOperation();
  const std::string prefix = oper == "V" ? "VIZUALIZARE " : oper == "D" ? "STERGERE " : "INITIALIZARE ";
  const int base = oper == "E" ? entry::kStatusValid : oper == "A" ? entry::kStatusEmpty : entry::kStatusDisplay;
  ValueVector items;
  items.push_back(formSay(1, 1, "Cod grupa:"));
  items.push_back(formGet(1, 13, "GRSI_COD", 0, "", entry::kStatusDisplay, nativeFn([](std::span<const Value>) {
                            AreaKeeper keep;
                            Value name, nb;
                            bool found = tables::tableLookup(*tables::findTableDef("grsd"),
                                                             Value::text(recordText("GRSI_COD")), &name, &nb);
                            return Value::logical(refuse(found ? "" : "Grup de situatii INEXISTENT !"));
                          })));
  items.push_back(formSayBlock(1, 18, [] { return " --> " + trimRight(recordText("GRSD_DENUMIRE")); }));
  items.push_back(formSay(2, 1, "Perioada situatiilor:"));
  items.push_back(formGet(2, 23, "GRSI_CP_S", 0, "@x " + std::string(20, 'X'), base));
  items.push_back(formSay(5, 1, "Perioada coloanelor"));
  items.push_back(formSay(4, 24, " Data  "));
  items.push_back(formSay(5, 24, "inceput"));
  items.push_back(formSay(4, 35, " Data  "));
  items.push_back(formSay(5, 35, "sfirsit"));
  items.push_back(formSay(4, 45, "Cale baza de date, relativa la"));
  items.push_back(formSay(5, 45, shortenedLeft(databaseDir(), std::max(0, con.maxCol() - 47))));
  items.push_back(formSay(6, 1, std::string(static_cast<size_t>(std::max(0, con.maxCol() - 3)), kHLine)));
  ValueVector di(kColumns), ds(kColumns), pg(kColumns), opened(kColumns);
  int pathWidth = 30;
  if (dbf::Table* t = startup::areas().byAlias("grsi"); t && t->fieldPos("P01") > 0)
    pathWidth = t->field(t->fieldPos("P01")).len;
  int hidden = 0;
  for (int n = 1; n <= kColumns; ++n) {
    opened[static_cast<size_t>(n - 1)] = Value::date(dateOf("GRSI_DI", n));
    if (!labelUsed(n)) continue;
    // Only the lines that fit above the frame are shown.
    if (6 + n > con.maxRow() - 2) {
      ++hidden;
      continue;
    }
    int row = 6 + n;
    std::int32_t start = dateOf("GRSI_DI", n), end = dateOf("GRSI_DS", n);
    bool empty = start == 0 && end == 0;
    int startStatus = base, endStatus = empty ? entry::kStatusDisplay : base;
    int pathStatus = empty ? entry::kStatusDisplay : base;
    if (base != entry::kStatusDisplay && !empty) {
      rt::xpr::CivilDate s = start ? rt::xpr::civilFromJulian(start) : rt::xpr::CivilDate{};
      rt::xpr::CivilDate e = end ? rt::xpr::civilFromJulian(end) : rt::xpr::CivilDate{};
      if (oper == "E" && s.year != e.year) startStatus = entry::kStatusEmpty;
      if (end != start && (end == 0 || e.day != lastDay(e))) endStatus = entry::kStatusEmpty;
    }
    items.push_back(formSay(row, 1, trimRight(recordElement("GRSD_CP", n).str())));
    // F1 on a date: the calendar; the chosen date is typed into the field.
    Value calendar = calendarHelp();
    Value g1 = formGet(row, 23, "GRSI_DI", n, "@D", startStatus,
                       nativeFn([n](std::span<const Value>) { return Value::logical(validStart(n)); }), calendar);
    Value g2 = formGet(row, 34, "GRSI_DS", n, "@D", endStatus,
                       nativeFn([n](std::span<const Value>) { return Value::logical(validEnd(n)); }), calendar);
    Value g3 = formGet(row, 45, "GRSI_P", n, pathPicture(pathWidth, con.maxCol() - 47), pathStatus,
                       nativeFn([n](std::span<const Value>) { return Value::logical(validPath(n)); }),
                       nativeFn([n](std::span<const Value>) {
                         choosePath(n);
                         return Value();
                       }),
                       "Shift F1-ajutor, F1-fereastra de subdirectoare, Esc-abandon");
    di[static_cast<size_t>(n - 1)] = g1;
    ds[static_cast<size_t>(n - 1)] = g2;
    pg[static_cast<size_t>(n - 1)] = g3;
    items.push_back(g1);
    items.push_back(g2);
    items.push_back(g3);
  }
  setRecordVar("GETN_DI", Value::array(std::move(di)));
  setRecordVar("GETN_DS", Value::array(std::move(ds)));
  setRecordVar("GETN_P", Value::array(std::move(pg)));
  setRecordVar("GETN_DI0", Value::array(std::move(opened)));
  // A last field that never takes the cursor.
  Value man = formGet(0, 0, "X_MAN", 0, "", entry::kStatusValid);
  if (entry::GetObject* g = entry::asGet(man))
    g->preBlock = nativeFn([](std::span<const Value>) { return Value::logical(false); });
  items.push_back(man);
  Value form = formWindow(1, con.maxRow() - 1, prefix + "GRUPA DE SITUATII", std::move(items));
  if (hidden > 0)
    ui::showMessage(
        ui::kLevelWarning,
        std::to_string(hidden) + (hidden == 1 ? " perioada nu incape" : " perioade nu incap") + " in fereastra !", {});
  return form;
}

void setupHooks(tables::TableHooks* h) {
  h->extraVars = {"GRSD_CP", "GRSD_DENUMIRE", "GETN_DI", "GETN_DS", "GETN_P", "GETN_DI0", "X_MAN"};
  h->gets = setupForm;
  h->afterInit = [](const std::string&) {
    setRecordVar("GRSI_COD", Value::text(currentGroup()));
    setRecordVar("X_MAN", Value::text(""));
    loadGroup();
  };
  h->afterRead = [] {
    setRecordVar("X_MAN", Value::text(""));
    // A set-up record of another group reads as a blank one of this group.
    if (recordText("GRSI_COD") != currentGroup()) {
      tables::recordInit(setupDef());
      return;
    }
    loadGroup();
  };
  h->beforeWrite = [] {
    for (int n = 1; n <= kColumns; ++n) {
      if (labelUsed(n)) continue;
      setRecordElement("GRSI_DI", n, Value::date(rt::xpr::kEmptyDate));
      setRecordElement("GRSI_DS", n, Value::date(rt::xpr::kEmptyDate));
      Value p = recordElement("GRSI_P", n);
      setRecordElement("GRSI_P", n, Value::text(std::string(p.isText() ? p.str().size() : 30, ' ')));
    }
  };
  h->saveQuestion = "Salvati ? [D/N] :";
  h->lockMore = [] {
    if (!startup::areas().byAlias("rndb")) return true;
    AreaKeeper keep;
    startup::areas().select("rndb");
    return startup::Y_FILLOCK();
  };
  h->unlockMore = [] {
    if (!startup::areas().byAlias("rndb")) return;
    AreaKeeper keep;
    startup::areas().select("rndb");
    startup::Y_UNLOCK();
  };
  // The computed values no longer match the new periods: every data row of
  // the group's situations goes, and no row of another group.
  h->beforeStore = [] {
    dbf::Table* rndb = startup::areas().byAlias("rndb");
    std::string group = recordText("GRSI_COD");
    if (!rndb || trimRight(group).empty()) return;
    AreaKeeper keep;
    if (!tables::lookupKey("rndb", group)) return;
    ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
    startup::areas().select("rndb");
    int pos = rndb->fieldPos("CODS");
    for (std::uint32_t r = 1, count = rndb->recCount(); r <= count; ++r) {
      rndb->goTo(r);
      if (!rndb->deleted() && pos > 0 && std::string(rndb->getString(pos)).rfind(group, 0) == 0) dbf::retryOrRaise([rndb] { return rndb->deleteRecord(); }, 0, "DELETE");
    }
    (void)startup::commitAreas();  // a refused write was shown by the error handler
  };
}

bool initGroup() {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("INIT"));
  dbf::Table* grsd = startup::areas().byAlias("grsd");
  if (!grsd || grsd->eof()) return true;
  try {
    if (!tables::accessTest("INIT", "")) return true;
  } catch (const rt::xpr::Break&) {
    return true;
  }
  std::string group = grsd->fieldText("COD");
  ValueVector lines{Value::text(""),
                    Value::text("Grupa: " + group + "-" + trimRight(grsd->fieldText("DENUMIRE"))),
                    Value::text(""),
                    Value::text("Specificati perioada situatiilor si perioadele coloanelor,"),
                    Value::text("          precum si bazele de date din care se vor efectua"),
                    Value::text("          extragerile."),
                    Value::text("ATENTIE ! Datele situatiilor din aceasta grupa vor fi sterse."),
                    Value::text(""),
                    Value::text("Executati ?")};
  Value w = ui::newOptions(
      Value::text("O"), {}, {}, Value::text("INITIALIZARE GRUPA DE SITUATII"), Value::text("HWP_NEXT"),
      Value::array({Value::array(std::move(lines)), Value::array({Value::text(" Da "), Value::text(" Nu ")})}),
      Value::array({Value::number(2)}));
  Value r = ui::popupWindow(w, {});
  bool yes = r.isLogical() && r.logical() && ui::elNum(ui::el(w, ui::kWParams), ui::kOButton) == 1;
  AreaKeeper keep;
  Value save = Value::array();
  std::vector<std::string> open;
  if (startup::slotOf("rndb") > 0) open.push_back("rndb");
  if (!open.empty() && !startup::Y_USEALIAS(open, save.arr())) return true;
  // A line per label below the headings: a group whose highest label needs
  // more rows than the terminal has is refused before its form is drawn.
  int highest = 0;
  for (int n = 1; n <= kColumns; ++n)
    if (!trimRight(grsd->fieldText(("CP" + std::string(n < 10 ? "0" : "") + std::to_string(n)).c_str())).empty()) highest = n;
  if (yes && 12 + highest > rt::term::console().maxRow()) {
    ui::showMessage(ui::kLevelError, "Marimea ferestrei nu este suficient de mare !", Value::number(0));
    yes = false;
  }
  if (yes) {
    Value name, nb;
    const tables::TableDef& def = setupDef();
    bool has = false;
    {
      AreaKeeper k2;
      has = tables::tableLookup(def, Value::text(group), &name, &nb);
    }
    startup::areas().select("grsi");
    if (has) tables::recordEdit(def);
    else tables::recordAdd(def, "r");
  }
  startup::Y_CLOSEALIAS({}, save.arr());
  return true;
}

bool viewGroupSetup() {
  const tables::TableDef& def = setupDef();
  tables::RecordScope scope(def);
  scope.declare(vars::kXOper, Value::text("V"));
  scope.declare(vars::kYDocopel, Value::text("wget"));
  if (!tables::accessTest("V", "")) return true;
  Value w = recordVar(vars::kXWfile);
  bool fromBrowse = w.isArray() && entry::isFileWindow(w);
  for (;;) {
    {
      AreaKeeper keep;
      Value name, nb;
      if (tables::tableLookup(def, Value::text(currentGroup()), &name, &nb)) {
        startup::areas().select("grsi");
        tables::recordRead(def);
      } else {
        tables::recordInit(def);
      }
    }
    if (!showUntilKey(setupForm(""), fromBrowse ? w : Value(), false)) break;
  }
  return true;
}

namespace {

using rt::xpr::Args;

int argN(Args& a, int i) { return a[i].isNumber() ? rt::xpr::toInt(a[i].num()) : 0; }

Value fnIniGrup(Args&) { return Value::logical(initGroup()); }
Value fnGrsiView(Args&) { return Value::logical(viewGroupSetup()); }
Value fnNrCol(Args&) { return Value::number(highestLabel()); }
Value fnValDate(Args& a) {
  int n = argN(a, 1);
  bool start = a[2].isText() && a[2].str() == "i";
  std::string e = start ? startDateError(dateOf("GRSI_DI", n)) : endDateError(dateOf("GRSI_DS", n));
  return Value::logical(refuse(e));
}
Value fnValSecv(Args& a) { return Value::logical(validSequence(argN(a, 1), "GETN_DS")); }
Value fnValDi(Args& a) {
  int n = argN(a, 1);
  // Only the period form's fields reach this: without that form's arrays
  // there is nothing to check.
  for (const char* name : {"GRSI_DI", "GRSI_DS", "GRSI_P", "GETN_DS", "GETN_P"}) {
    rt::xpr::VarCell c = rt::xpr::findVariable(name);
    if (n < 1 || !c || !c->isArray() || static_cast<int>(c->arr()->size()) < n) return Value::logical(false);
  }
  validStart(n);
  return Value::logical(true);
}
Value fnValPath(Args& a) { return Value::logical(validPath(argN(a, 1))); }
Value fnGetPathDb(Args& a) {
  choosePath(argN(a, 1));
  return {};
}
Value fnXPicture(Args& a) { return Value::text(pathPicture(argN(a, 1), argN(a, 2))); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"INI_GRUP", fnIniGrup}, {"NR_COL", fnNrCol},
    {"VALDATE", fnValDate},  {"VALSECV", fnValSecv},      {"VALDI", fnValDi},
    {"VALPATH", fnValPath},  {"GET_PATHDB", fnGetPathDb}, {"XPICTURE", fnXPicture},
};

}  // namespace

void RegisterGroupSetup() {
  rt::xpr::registerFunctions(kFunctions);
  // The set-up's own view replaces the table engine's generic one.
  rt::xpr::overrideFunction("GRSI_VIEW", fnGrsiView);
}

}  // namespace app
