/*
 * Opens the accounting database of one period as the work-area tables cont, cbal and acm, once the
 * period's dates and the database's year have been checked. OPEN_FDB turns a period label into a
 * directory and a year, then openPeriodDatabase looks the tables up in that directory's FILES.DBF
 * and opens them with their indexes. The result reaches the rest of the program through the
 * aliases, the area variables and X_SETPERIOD. One period is open at a time, so the previous
 * tables are closed before new ones are opened, and a failed opening leaves none of the three
 * open. Whether a failure may pass on a new try is kept for lastOpeningMayPass.
 */
#include "app/compute/openfdb.hpp"

#include <cctype>
#include <filesystem>
#include <memory>

#include "app/compute/corerr.hpp"
#include "app/formula/contop.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/text.hpp"
#include "app/formula/varnames.hpp"

namespace app {

using rt::xpr::trimRight;

namespace dbf = rt::dbf;
using rt::xpr::Value;

namespace {

// Tables opened outside the catalogue live in the areas from 201 up.
constexpr int kFirstOutsideArea = 201;
// Both the closing and the area variables run over this list, so a table added to the wanted ones
// in openPeriodDatabase must be added here too, or it would stay open when the period changes.
constexpr const char* kPeriodAliases[] = {"cont", "cbal", "acm"};

using rt::xpr::lowerAscii;

// Returns 0 when every area from first up is in use; openEntry treats that as a failed opening.
int freeAreaFrom(dbf::WorkAreas& areas, int first) {
  for (int n = first; n <= dbf::WorkAreas::kMaxAreas; ++n)
    if (!areas.used(n)) return n;
  return 0;
}

// A catalogue entry of the period database.
struct Entry {
  std::string name, path;
  // Blank INDF fields are skipped, so positions close up: with INDF1 blank and INDF2 filled,
  // indexes[0] holds INDF2.
  std::vector<std::string> indexes;
};

// Scans in record order and takes the first match. The alias must be passed in lower case, since
// only the catalogue's side is lowered. Index names are appended to *out, so each call needs a
// fresh Entry.
bool findEntry(dbf::Table& files, const std::string& alias, Entry* out) {
  const int aliasPos = files.fieldPos("ALIAS");
  const int openPos = files.fieldPos("OPEN");
  if (aliasPos <= 0) return false;
  for (std::uint32_t n = 1; n <= files.recCount(); ++n) {
    files.goTo(n);
    if (files.deleted()) continue;
    if (lowerAscii(trimRight(files.getString(aliasPos))) != alias) continue;
    std::string open = openPos > 0 ? trimRight(files.getString(openPos)) : "";
    // A blank or absent OPEN field accepts the entry; otherwise it must contain a capital C, so
    // "AC" is taken and "A" is passed over.
    if (!open.empty() && open.find('C') == std::string::npos) continue;
    out->name = trimRight(files.fieldText("NAME"));
    out->path = trimRight(files.fieldText("PATH"));
    for (int i = 1; i <= 8; ++i) {
      std::string ix = trimRight(files.fieldText("INDF" + std::to_string(i)));
      if (!ix.empty()) out->indexes.push_back(ix);
    }
    return true;
  }
  return false;
}

// "CONT" becomes "CONT.DBF", while a name that already has an extension is kept as it is.
std::string withExtension(const std::string& name, const char* ext) {
  return std::filesystem::path(name).has_extension() ? name : name + ext;
}

// Database files are stored with upper-case names, as the catalogue's
// openings find them.
std::string storedCase(const std::string& path) {
  // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole text is
  // raised. With one, only the file name changes: "/d/x/cont.dbf" becomes "/d/x/CONT.DBF".
  const size_t from = path.find_last_of('/') + 1;
  std::string out = path;
  for (size_t i = from; i < out.size(); ++i) out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
  return out;
}

// What the error list says of a table or index that would not open (missing,
// damaged, or held exclusively by another station): the file, so the user
// knows what to look at.
std::string openingFailure(const std::string& file, int cut) {
  return "Eroare la deschiderea fisierului " + X_RIGHT(file, cut) + " !";
}

// A path as a message shows it: cut on the left for the bottom line; whole
// in the error list, whose line has room for it and where a cut path would
// hide which database is meant.
constexpr int kWhole = 1 << 20;

// Opens one table of the period database with its first indexCount indexes;
// on failure *failure names the file that did not open.
bool openEntry(dbf::WorkAreas& areas, dbf::KeyEvaluator& keys, const Entry& e, const std::string& dir,
               const std::string& alias, bool exclusive, int indexCount, const std::string& description,
               int cut, std::string* failure, bool* mayPass) {
  const int area = freeAreaFrom(areas, kFirstOutsideArea);
  const std::string file = FILE_FNP(withExtension(e.name, ".DBF"), e.path, dir);
  *failure = openingFailure(file, cut);
  // A missing table is told in the list like any other that does not open,
  // not by the run-time error screen.
  *mayPass = false;
  if (area == 0 || !std::filesystem::exists(storedCase(file))) return false;
  *mayPass = true;
  if (&areas == &startup::areas()) {
    // The session's areas: with the retries, the waiting line and the
    // " Reluare " / " Abandon " dialog of every shared open.
    const int previous = areas.selected();
    // Y_NETUSE is given no area number, so the target area must be selected first. The caller's
    // selection is put back before the result is tested, which covers both outcomes.
    areas.select(area);
    const bool opened = startup::Y_NETUSE(file, exclusive ? "ER" : "SR", std::nullopt, description, alias);
    areas.select(previous);
    if (!opened) return false;
  } else if (!areas.use(area, file, alias, exclusive ? 1 : 0, true).ok()) {
    return false;
  }
  dbf::Table* t = areas.table(area);
  // A catalogue entry listing fewer indexes than indexCount is no error: the ones it has are
  // attached and the opening succeeds.
  for (int i = 0; i < indexCount && i < static_cast<int>(e.indexes.size()); ++i) {
    // Catalogues often name an index without its extension.
    const std::string indexFile =
        storedCase(FILE_FNP(withExtension(e.indexes[static_cast<size_t>(i)], ".NTX"), e.path, dir));
    std::unique_ptr<dbf::NtxIndex> index;
    if (!dbf::NtxIndex::Open(indexFile, *t, keys, &index).ok() || !t->attachIndex(std::move(index)).ok()) {
      // The table is closed again so that it never stays open with only part of its indexes; the
      // message then names the index instead of the table.
      areas.closeArea(area);
      *failure = openingFailure(indexFile, cut);
      return false;
    }
  }
  failure->clear();
  // The order is set before goTop, so the table starts on the first record by the first index's
  // key.
  if (t->orderCount() > 0) t->setOrder(1);
  t->goTop();
  return true;
}

}  // namespace

// The three dots count towards n: "ABCDEFGHIJ" cut to 6 gives "...HIJ".
std::string X_RIGHT(const std::string& text, int n) {
  if (static_cast<int>(text.size()) <= n) return text;
  return "..." + text.substr(text.size() - static_cast<size_t>(n - 3));
}

// An absolute name ignores both directories. Otherwise the name is appended with no separator, so
// the path built by addPath has to end in one.
std::string FILE_FNP(const std::string& name, const std::string& entryPath, const std::string& directory) {
  if (!name.empty() && name.front() == '/') return name;
  return startup::addPath(directory, startup::osPath(entryPath)) + name;
}

void closePeriodTables(dbf::WorkAreas& areas) {
  for (const char* alias : kPeriodAliases)
    if (int area = areas.areaOf(alias)) areas.closeArea(area);
}

// A startYear of 0 skips the year check, and how may be null. The area selected on entry is
// selected again on every return.
bool openPeriodDatabase(dbf::WorkAreas& areas, dbf::KeyEvaluator& keys, const std::string& dirIn, bool exclusive,
                        int startYear, const std::string& label, std::string* failure, PeriodOpening* how) {
  const int previous = areas.selected();
  std::string dir = dirIn;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const bool whole = how && how->wholePaths;
  const int cutFile = whole ? kWhole : 40;
  const std::string shortDir = X_RIGHT(dir, whole ? kWhole : 35);
  failure->clear();
  if (how) how->mayPass = false;
  auto fail = [&](std::string text) {
    *failure = std::move(text);
    // Tables opened before the failing one are closed as well, so a caller never meets cont
    // without cbal or acm.
    closePeriodTables(areas);
    areas.select(previous);
    return false;
  };
  const std::string filesPath = dir + "FILES.DBF";
  if (!std::filesystem::exists(filesPath)) return fail("Fisierul FILES.DBF negasit in: " + X_RIGHT(dir, cutFile));
  std::unique_ptr<dbf::Table> files;
  dbf::OpenOptions o;
  // The catalogue and the state table follow the sharing mode of the period's tables, but they
  // live in local objects outside the work areas and are let go when those leave scope.
  o.shared = !exclusive;
  o.readOnly = true;
  // A table that would not open may be held by another station for a while:
  // only these failures may pass when the user tries again.
  auto notOpened = [&](std::string text) {
    if (how) how->mayPass = true;
    closePeriodTables(areas);
    areas.select(previous);
    *failure = std::move(text);
    return false;
  };
  if (!dbf::Table::Open(filesPath, o, &files).ok()) return notOpened(openingFailure(filesPath, cutFile));

  Entry stat;
  if (!findEntry(*files, "stat", &stat)) return fail("Fisierul stare nedefinit in " + shortDir);
  {
    std::unique_ptr<dbf::Table> st;
    const std::string statFile = FILE_FNP(withExtension(stat.name, ".DBF"), stat.path, dir);
    if (!dbf::Table::Open(statFile, o, &st).ok()) return notOpened(openingFailure(statFile, cutFile));
    st->goTop();
    const int pos = st->fieldPos("DATA");
    // A missing DATA field or an empty state table gives day 0 and so year 0, which is refused
    // whenever startYear is set.
    const std::int32_t day = pos > 0 && !st->eof() ? st->getDate(pos) : 0;
    const int year = day ? rt::xpr::civilFromJulian(day).year : 0;
    if (startYear != 0 && year != startYear)
      return fail("Perioada: " + trimRight(label) + ". " + "An BD " + std::to_string(year) + " != " +
                  "an perioada " + std::to_string(startYear) + " !");
  }
  struct Want {
    const char* alias;
    const char* missing;
    const char* description;
    int indexCount;
  };
  const Want wants[] = {{"cont", "Fisierul plan de conturi nedefinit in ", "plan de conturi din ", 1},
                        {"cbal", "Fisierul balanta nedefinit in ", "balanta din ", 1},
                        {"acm", "Fisierul arhiva carte mare nedefinit in ", "carte mare din ", 2}};
  // The three aliases must be free before they are given to the new tables.
  closePeriodTables(areas);
  for (const Want& w : wants) {
    Entry e;
    if (!findEntry(*files, w.alias, &e)) return fail(w.missing + shortDir);
    std::string why;
    bool held = false;
    if (!openEntry(areas, keys, e, dir, w.alias, exclusive, w.indexCount, w.description + X_RIGHT(dir, 35), cutFile,
                   &why, &held))
      return held ? notOpened(why) : fail(why);
  }
  areas.select(previous);
  return true;
}

namespace {

void X_MES(bool onScreen, const std::string& text) {
  if (text.empty()) return;
  if (onScreen) ui::showMessage(ui::kLevelError, text, Value::number(0));
  else listComputationErrors({{kErrOpening, text}}, "");
}

// A table that is not open gets an empty value. OPEN_FDB calls this after closing and again after
// opening, so a failed opening leaves no variable pointing at a closed area.
void setAreaVariables(dbf::WorkAreas& areas) {
  for (const char* alias : kPeriodAliases) {
    std::string name = vars::kFilPrefix;
    for (const char* c = alias; *c; ++c) name += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    int area = areas.areaOf(alias);
    rt::xpr::assignVariable(name, area ? Value::number(area) : Value{});
  }
}

// Two zero dates are valid and mean no period; a single zero is not. 1 January to 31 March passes,
// 1 January to 30 March fails on the month's end, and 1 November to 31 January fails on the year.
// A one-day period is accepted only on the first of a month.
bool validPeriod(std::int32_t start, std::int32_t end) {
  if (start == 0 && end == 0) return true;
  const rt::xpr::CivilDate s = rt::xpr::civilFromJulian(start), e = rt::xpr::civilFromJulian(end);
  if (start == 0 || end == 0) return false;
  // An end before the start would give every account function an empty period.
  if (end < start) return false;
  if (s.year != e.year) return false;
  if (s.day != 1) return false;
  if (start != end && e.day != rt::xpr::daysInMonth(e.year, e.month)) return false;
  return true;
}

}  // namespace

namespace {
// Shared by the whole process and reset by each OPEN_FDB, so it must be read before the next
// opening.
bool& lastMayPass() {
  static bool mayPass = false;
  return mayPass;
}
}  // namespace

bool lastOpeningMayPass() { return lastMayPass(); }

bool OPEN_FDB(const GroupPeriods& periods, const std::string& label, bool showOnScreen, std::string* path) {
  lastMayPass() = false;
  dbf::WorkAreas& areas = startup::areas();
  const int previous = areas.selected();
  auto list = std::make_shared<rt::xpr::ValueVector>();
  list->push_back(Value::array({Value::text("DESCH_EXCLUSIVA_CONT"), Value::text("D")}));
  // Leaves before anything is closed, so the tables of the previous period stay open in this case.
  if (!startup::readParamSection("CONT", list)) return false;
  const Value* shareEntry = startup::findEntry(list, "DESCH_EXCLUSIVA_CONT");
  const std::string share = shareEntry && shareEntry->isText() ? shareEntry->str() : "";
  // Only a text value starting with D opens exclusively; any other value, or one that is not text,
  // opens shared.
  const bool exclusive = !share.empty() && share[0] == 'D';

  // Done before the label is looked up, so that an unknown or invalid period cannot leave the
  // previous period's data readable under the same aliases.
  closePeriodTables(areas);
  setAreaVariables(areas);
  auto fail = [&](const std::string& text) {
    X_MES(showOnScreen, text);
    areas.select(previous);
    return false;
  };
  const PeriodSetup* period = periods.find(label);
  if (!period) return fail("Perioada inexistenta: " + label + " !");
  const std::int32_t start = period->start, end = period->end;
  if (!validPeriod(start, end))
    return fail("Perioada: " + trimRight(label) + ":" + " eroare la definirea perioadei !");
  // Returns true with no table open and the area variables empty, so success alone does not mean
  // that cont, cbal and acm can be read. *path is left untouched.
  if (start == 0 && end == 0) {
    X_SETPERIOD(0, 0);
    areas.select(previous);
    return true;
  }
  const std::string p = trimRight(startup::osPath(trimRight(period->directory)));
  std::string dir = startup::addPath(startup::dataDir(), p);
  // Filled before the opening is tried, so the caller has the directory even when it fails. If the
  // path cannot be resolved, the unresolved one is shown.
  if (path) {
    std::error_code ec;
    std::string canon = std::filesystem::weakly_canonical(std::filesystem::absolute(dir), ec).string();
    while (canon.size() > 1 && canon.back() == '/') canon.pop_back();
    *path = X_RIGHT(ec ? dir : canon, 40);
  }
  std::string failure;
  PeriodOpening how;
  how.wholePaths = !showOnScreen;
  if (!openPeriodDatabase(areas, startup::keyEvaluator(), dir, exclusive, rt::xpr::civilFromJulian(start).year, label,
                          &failure, &how)) {
    lastMayPass() = how.mayPass;
    return fail(failure);
  }
  // Reached only with all three tables open, so the new dates are never set over a partly opened
  // database.
  setAreaVariables(areas);
  X_SETPERIOD(start, end);
  areas.select(previous);
  return true;
}

// Reads the period definitions from grsd and grsi on each call; a caller that already holds them
// can use the other overload.
bool OPEN_FDB(const std::string& label, bool showOnScreen, std::string* path) {
  return OPEN_FDB(readGroupPeriods(startup::areas().byAlias("grsd"), startup::areas().byAlias("grsi")), label,
                  showOnScreen, path);
}

namespace {

using rt::xpr::Args;

// OPEN_FDB(label, showOnScreen, @path)
Value fnOpenFdb(Args& a) {
  std::string path;
  bool ok = OPEN_FDB(a[1].isText() ? a[1].str() : "", a[2].isLogical() && a[2].logical(), &path);
  // Assigned on failure too, as empty text when the opening stopped before the directory was
  // known.
  if (a.isByRef(3)) a.assign(3, Value::text(path));
  return Value::logical(ok);
}
Value fnXRight(Args& a) {
  return Value::text(X_RIGHT(a[1].isText() ? a[1].str() : "", a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0));
}

constexpr rt::xpr::FunctionEntry kOpenFdb[] = {{"OPEN_FDB", fnOpenFdb}, {"X_RIGHT", fnXRight}};

}  // namespace

void RegisterOpenFdb() { rt::xpr::registerFunctions(kOpenFdb); }

}  // namespace app
