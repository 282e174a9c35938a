// Module XTOOLS, second half: the application tools (see xtools.hpp).
#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <unistd.h>

#include "entry/gcmdgate.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/netlib.hpp"
#include "startup/xparam.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/dirdbf.hpp"
#include "tools/oscmd.hpp"
#include "tools/pathval.hpp"
#include "tools/tools_int.hpp"
#include "tools/xtools.hpp"
#include "tools/ytools.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace tools {

using rt::xpr::Args;
using rt::xpr::ValueVector;
namespace fs = std::filesystem;

namespace {

using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;
using rt::xpr::isTrue;
using rt::xpr::textOr;
using rt::xpr::variable;

// ================================================================ calendar
struct Calendar {
  // Both lists start as empty arrays, and setCalendar keeps them arrays, so isNonWorkingDay gets
  // arrays from here even before a calendar is loaded.
  Value holidays = Value::array(ValueVector{});
  Value weekdays = Value::array(ValueVector{});
};
// The calendar is built on the first call and shared by X_INIZISARB, which fills it, and by
// X_ZISARB and X_CALCSCAD, which read it.
Calendar& calendar() {
  static Calendar c;
  return c;
}

bool isHoliday(std::int32_t day) {
  return isNonWorkingDay(Value::date(day), calendar().weekdays, calendar().holidays);
}

// Reads both lists before it stores either: a failure shows a warning, returns false and leaves
// the calendar in use as it was.
bool loadCalendar() {
  auto list = std::make_shared<ValueVector>();
  if (!startup::readParamSection("CALENDAR", list)) {
    showWarning("Citire nereusita sectiune CALENDAR din Parametri !");
    return false;
  }
  Value holidays = startup::paramValue("CALENDAR", "ZILE_SARB", Value::array(ValueVector{}));
  if (!holidays.isArray()) {
    showWarning("Citire nereusita parametru ZILE_SARB !");
    return false;
  }
  Value weekdays = startup::paramValue("CALENDAR", "ZILE_NELUC", Value::array(ValueVector{}));
  if (!weekdays.isArray()) {
    showWarning("Citire nereusita parametru ZILE_NELUC !");
    return false;
  }
  setCalendar(holidays, weekdays);
  return true;
}

// ========================================================= catalogue slots
constexpr const char* kSlotArrays[] = {"Y_FILEPATHES", "Y_FILENAMES", "Y_USERNAMES", "Y_INDEXFILES",
                                       "Y_ACCESMODE",  "Y_FILEKEY",   "Y_LOGKEY"};

// Gives the variable's own array, not a copy, because deleteSlot, restoreSlot and writeSlot change
// the catalogue through this pointer. A variable that holds no array gives nullptr, which callers
// must test.
rt::xpr::ArrayPtr slotArray(const char* name) {
  Value v = variable(name);
  return v.isArray() ? v.arr() : nullptr;
}

// The length is that of Y_FILEPATHES alone. Another slot array may be shorter, so its size is
// checked again before an entry is read or written.
int catalogueLength() {
  rt::xpr::ArrayPtr a = slotArray("Y_FILEPATHES");
  return a ? static_cast<int>(a->size()) : 0;
}

// Copies nested arrays level by level. An array value is a handle, so storing it directly would
// let a later change to the catalogue alter the saved slot, for example its list of index files.
Value copyOf(const Value& v) {
  if (!v.isArray()) return v;
  ValueVector out;
  for (const Value& e : *v.arr()) out.push_back(copyOf(e));
  return Value::array(std::move(out));
}

// Returns the slot's entries in the order of kSlotArrays, which restoreSlot relies on when it puts
// them back by position. Slots count from 1, so slot 3 is read at index 2; a number outside the
// catalogue gives nil.
Value saveSlot(const Value& slotNo) {
  if (!slotNo.isNumber()) return Value();
  int slot = rt::xpr::toInt(slotNo.num());
  if (slot < 1 || slot > catalogueLength()) return Value();
  ValueVector saved;
  for (const char* name : kSlotArrays) {
    rt::xpr::ArrayPtr a = slotArray(name);
    // An array too short for this slot contributes nil instead of being left out, so the later
    // entries keep their positions.
    saved.push_back(a && slot <= static_cast<int>(a->size()) ? copyOf((*a)[static_cast<size_t>(slot - 1)]) : Value());
  }
  return Value::array(std::move(saved));
}

std::string slotVarName(const std::string& alias) { return vars::kFilPrefix + upperAscii(trimBoth(alias)); }

// A variable that holds anything but a number counts as no slot, which is also the state
// deleteSlot leaves behind.
Value slotOfAlias(const std::string& alias) {
  Value v = variable(slotVarName(alias));
  return v.isNumber() ? v : Value();
}

// Empties the entries but does not shorten the arrays, because removing an element would shift the
// slot numbers held by other aliases. The variable becomes nil, so a later writeSlot for this
// alias appends a new slot.
void deleteSlot(const std::string& alias) {
  Value slot = slotOfAlias(alias);
  if (slot.isNumber()) {
    size_t i = static_cast<size_t>(rt::xpr::toInt(slot.num()));
    for (const char* name : kSlotArrays)
      if (rt::xpr::ArrayPtr a = slotArray(name); a && i >= 1 && i <= a->size()) (*a)[i - 1] = Value();
  }
  // The variable is assigned only if it exists, so deleting an unknown alias does not create one.
  if (rt::xpr::findVariable(slotVarName(alias))) rt::xpr::assignVariable(slotVarName(alias), Value());
}

void restoreSlot(const std::string& alias, const Value& saved) {
  Value slot = slotOfAlias(alias);
  if (!slot.isNumber()) return;
  // A saved value that is no array means the alias had no slot when it was saved, so the slot it
  // has received since is removed. This undoes an attachment that created the slot.
  if (!saved.isArray()) {
    deleteSlot(alias);
    return;
  }
  // Slot 0 fails the i >= 1 test below, and a negative number becomes a huge size_t that fails the
  // upper bound, so neither reaches an element.
  size_t i = static_cast<size_t>(rt::xpr::toInt(slot.num()));
  for (size_t k = 0; k < std::size(kSlotArrays); ++k)
    if (rt::xpr::ArrayPtr a = slotArray(kSlotArrays[k]); a && i >= 1 && i <= a->size())
      (*a)[i - 1] = k < saved.arr()->size() ? copyOf((*saved.arr())[k]) : Value();
}

// Writes a slot's seven entries: the slot of fil_<alias> when it has one,
// else a new slot at the end whose number the variable takes.
void writeSlot(const std::string& alias, const ValueVector& entries) {
  Value slot = slotOfAlias(alias);
  // The arrays grow together by one nil entry, and the new length of Y_FILEPATHES becomes the slot
  // number: with 12 slots the alias gets 13. The arrays must be of equal length for the entries to
  // share that slot.
  if (!slot.isNumber()) {
    for (const char* name : kSlotArrays)
      if (rt::xpr::ArrayPtr a = slotArray(name)) a->push_back(Value());
    slot = num(catalogueLength());
    rt::xpr::assignVariable(slotVarName(alias), slot);
  }
  // Going through restoreSlot copies the entries, so the catalogue does not share nested arrays
  // with the caller.
  restoreSlot(alias, Value::array(entries));
}

// ============================================== another database, read-only
struct Attach {
  // Must be set before open is called. While it is null the destructor does nothing.
  rt::dbf::WorkAreas* areas = nullptr;
  int previous = 0;
  std::vector<int> opened;
  std::vector<std::string> errors;
  // Closes the areas opened here and then selects the caller's area again, in that order, so that
  // closing cannot disturb the final selection. It runs on whichever path attachDatabase returns.
  ~Attach() {
    if (!areas) return;
    for (int a : opened) areas->closeArea(a);
    areas->select(previous);
  }
  // An area is noted in opened only after use succeeded, so the destructor closes no area that
  // this object failed to open. Returns nullptr on failure and leaves the message to the caller.
  rt::dbf::Table* open(const std::string& path, const std::string& alias) {
    int area = areas->freeArea();
    if (!areas->use(area, path, alias, 0, true).ok()) return nullptr;
    opened.push_back(area);
    return areas->table(area);
  }
};


// The catalogue record of `alias` (padded to 4) that serves application
// `code`: positions the catalogue on it.
bool findEntry(rt::dbf::Table& cat, const std::string& alias, const std::string& code) {
  std::string want = upperAscii(alias);
  // Both sides are brought to exactly four characters, so "apl" and a stored "APL" compare as "APL
  // "; a longer alias is cut to its first four.
  want.resize(4, ' ');
  for (cat.goTop(); !cat.eof(); cat.skip(1)) {
    if (cat.deleted()) continue;
    std::string open = trimBoth(cat.fieldText("OPEN"));
    std::string a = upperAscii(cat.fieldText("ALIAS"));
    a.resize(4, ' ');
    // An empty OPEN field serves all applications; otherwise the code may stand anywhere in it.
    // The first matching record wins, and the catalogue stays on it for the caller to read PATH
    // and NAME.
    if (a == want && (open.empty() || open.find(code) != std::string::npos)) return true;
  }
  return false;
}

// Character fields of a DBF are padded with blanks, so the path is trimmed before it is converted
// and joined.
std::string joinDir(const std::string& base, const std::string& path) {
  return startup::addPath(base, startup::osPath(trimBoth(path)));
}

// The popup takes two lists: the text lines and the choices, here a single one to continue.
void showLines(const char* flags, const char* title, const char* palette, const std::vector<std::string>& lines) {
  ValueVector text;
  for (const std::string& l : lines) text.push_back(txt(l));
  Value data = Value::array({Value::array(std::move(text)), Value::array({txt(" Continuare ")})});
  Value w = ui::newOptions(txt(flags), {}, {}, txt(title), txt(palette), data, Value::array({num(1)}));
  ui::popupWindow(w, {});
}

// Checks that the other database admits application codeIn and that the owners agree, then points
// a catalogue slot at it for each requested alias. The tables opened on the way serve the checks
// and the lookup and are closed on return; what remains is the slots. Slots written before a later
// alias fails stay written.
bool attachDatabase(const std::string& codeIn, const std::string& name, const Value& aliases, const Value& mode,
                    const Value& showError) {
  std::string code = trimBoth(codeIn);
  // Owner checks: upper case refuses on a mismatch, lower case warns.
  std::string checks;
  // Nil or true asks for the strict data check, and false asks for no owner check.
  if (mode.isNil() || isTrue(mode)) checks = "D";
  else if (mode.isLogical()) checks = "";
  else if (mode.isText()) {
    const std::string& m = mode.str();
    // Capitals are tried first and a letter already taken in either case is skipped, so "dD" gives
    // "D" and "pD" gives "Dp".
    for (char c : std::string("DdPp"))
      if (m.find(c) != std::string::npos && checks.find(static_cast<char>(std::toupper(c))) == std::string::npos &&
          checks.find(static_cast<char>(std::tolower(c))) == std::string::npos)
        checks += c;
    // A text with none of the four letters means both strict checks, unless it holds a small x,
    // which switches them off.
    if (checks.empty() && m.find('x') == std::string::npos) checks = "PD";
  } else checks = "D";

  // Declared outside the lambda so that the collected errors outlive it and can be shown at the
  // end, before the destructor closes the tables.
  Attach at;
  at.areas = rt::dbf::boundWorkAreas();
  if (!at.areas) return false;
  at.previous = at.areas->selected();
  std::vector<std::string> warnings;
  // The lambda lets each failed step stop the work with a plain return while the error display
  // below stays in one place.
  bool ok = [&]() {
    // The directory of the other database is that of the slot belonging to the application code,
    // so fil_<code> must be set before this call.
    Value slot = slotOfAlias(code);
    if (!slot.isNumber()) {
      at.errors.push_back("fil_" + lowerAscii(code) + " -nu este definit !");
      return false;
    }
    std::string dir = startup::slotInfo(rt::xpr::toInt(slot.num())).dir;
    if (!fs::exists(dir + "FILES.DBF")) {
      at.errors.push_back("Nu este o baza de date de tip TARVO: " + dir);
      return false;
    }
    rt::dbf::Table* cat = at.open(dir + "FILES.DBF", "FILEX");
    if (!cat) {
      at.errors.push_back("Catalogul fisierelor din baza de date " + pathTail(dir, 35));
      return false;
    }
    if (!findEntry(*cat, "apl", code)) {
      at.errors.push_back("Fisierul aplicatii nedefinit in " + dir);
      return false;
    }
    // PATH and NAME must be read before the next findEntry, which moves the same catalogue to
    // another record.
    std::string aplDir = joinDir(dir, cat->fieldText("PATH"));
    rt::dbf::Table* apl = at.open(aplDir + trimBoth(cat->fieldText("NAME")) + ".DBF", "APLX");
    if (!apl) {
      at.errors.push_back("aplicatii din " + dir);
      return false;
    }
    bool served = false;
    // The skip still runs after a match, so the table is then one record past it; only the flag is
    // used afterwards.
    for (apl->goTop(); !apl->eof() && !served; apl->skip(1))
      served = !apl->deleted() && trimBoth(apl->fieldText("CODE")) == code;
    if (!served) {
      at.errors.push_back(name + " -aplicatie nepermisa in " + dir);
      return false;
    }
    if (!findEntry(*cat, "comp", code)) {
      at.errors.push_back("Fisierul societate nedefinit in " + dir);
      return false;
    }
    std::string compDir = joinDir(dir, cat->fieldText("PATH"));
    rt::dbf::Table* comp = at.open(compDir + trimBoth(cat->fieldText("NAME")) + ".DBF", "COMPX");
    if (!comp) {
      at.errors.push_back("societate din " + dir);
      return false;
    }
    // The first record names the owner of the program and the second the owner of the data. With a
    // single record the step back to the top makes that one count for both; an empty table gives
    // two empty names.
    comp->goTop();
    std::string programCompany = comp->eof() ? "" : trimBoth(comp->fieldText("SH_NAME"));
    comp->skip(1);
    if (comp->eof()) comp->goTop();
    std::string companyInUse = comp->eof() ? "" : trimBoth(comp->fieldText("SH_NAME"));
    std::string product = productName();
    for (char c : checks) {
      bool data = std::toupper(c) == 'D';
      std::string ours = trimBoth(textOr(rt::xpr::callFunctionOr(data ? "X_SOCDATA" : "X_SOCPROG", {}, txt(""))));
      std::string theirs = data ? companyInUse : programCompany;
      if (ours == theirs) continue;
      std::string line = std::string(data ? "Proprietar date diferit in " : "Proprietar program diferit in ") + name +
                         " si " + product;
      // A strict mismatch ends the attachment at once, and warnings collected before it are not
      // shown: with "dP", a differing program owner shows just the error.
      if (std::isupper(static_cast<unsigned char>(c))) {
        at.errors.push_back(line);
        return false;
      }
      warnings.push_back(line);
    }
    // Warnings do not stop the attachment; they are shown before any slot is written.
    if (!warnings.empty()) showLines("WO", " Atentie ! ", "WARNING", warnings);
    ValueVector list;
    // A value that is neither text nor array leaves the list empty: the checks have run, no slot
    // is written and the result is true.
    if (aliases.isText()) list.push_back(aliases);
    else if (aliases.isArray()) list = *aliases.arr();
    for (const Value& entry : list) {
      // An entry is an alias or a pair of alias and target. The pair {"cli", "clx"} looks up cli
      // in the other catalogue but writes the slot of clx, so the slot of cli in the present
      // database is kept.
      std::string alias = entry.isArray() ? ui::elText(entry, 1) : textOr(entry);
      std::string target = entry.isArray() && ui::el(entry, 2).isText() ? ui::elText(entry, 2) : alias;
      if (!findEntry(*cat, alias, code)) {
        at.errors.push_back(alias + " - nedefinit in " + dir);
        return false;
      }
      std::string tdir = joinDir(dir, cat->fieldText("PATH"));
      ValueVector indexes;
      // Unused index names stay in the list as empty texts, so an index keeps its number as its
      // position.
      for (int i = 1; i <= 8; ++i) {
        std::string f = trimBoth(cat->fieldText(("INDF" + std::to_string(i)).c_str()));
        indexes.push_back(txt(f.empty() ? "" : tdir + f));
      }
      // The order must be that of kSlotArrays. The access mode is fixed to "R" whatever the
      // catalogue says, and the log key is nil.
      writeSlot(target, {txt(tdir), txt(tdir + trimBoth(cat->fieldText("NAME"))), txt(trimBoth(cat->fieldText("USER"))),
                         Value::array(std::move(indexes)), txt("R"), txt(trimBoth(cat->fieldText("INDK1"))), Value()});
    }
    return true;
  }();
  // Errors are shown unless showError is exactly false; nil or another type still shows them.
  if (!ok && !(showError.isLogical() && !showError.logical()) && !at.errors.empty())
    showLines("EO", " Conectare nereusita ! ", "ERROR", at.errors);
  return ok;
}

// ====================================================== opening a web page
// The first executable of that name on the PATH, "" when none.
std::string findOnPath(const std::string& program) {
  // A name with a slash is taken as a path of its own and PATH is not searched.
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  std::string path = envValue("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty piece, which a shell reads as the current directory, is skipped: "/usr/bin::/bin"
    // tries two directories.
    if (!dir.empty()) {
      std::string full = dir + "/" + program;
      if (access(full.c_str(), X_OK) == 0) return full;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

bool openWebPage(const std::string& address) {
  std::string browser = envValue("Y_EXEHTM");
  bool linux = stationOsLower().find("win") == std::string::npos;
  if (browser.empty()) browser = linux ? "xdg-open" : "iexplore";
  // The browser and address are declared before RUND is looked up and last until this function
  // returns, so they are in place for both commandList and commandExec.
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kX1, Value::array({txt(browser), txt(address)}));
  // A command configured under RUND takes precedence; the host's own program is tried only when
  // the list is empty.
  Value listed = entry::commandList("RUND");
  if (listed.isArray() && !listed.arr()->empty()) return entry::commandExec("RUND");
  // Without a command that opens pages, this host opens the address itself,
  // the address passed as one argument and never through a shell.
  if (!linux) return false;
  std::string program = findOnPath(browser);
  if (program.empty()) {
    ui::showMessage(ui::kLevelError, "Programul de deschidere a paginilor web (" + browser + ") nu este instalat !", {});
    return false;
  }
  return runProgram({program, address}) == 0;
}


// ===================================================== attachment listing
// The entries of a directory, hidden ones included: directories first, then
// by lower-cased name.
std::vector<DirEntry> directoryItems(const std::string& dir) {
  std::vector<DirEntry> items = listDirectory(addSlash(dir) + "*", "DH");
  // Names are compared in lower case, so "b" precedes "C"; names that differ only in case keep the
  // order of the listing.
  std::stable_sort(items.begin(), items.end(), [](const DirEntry& a, const DirEntry& b) {
    bool da = a.attributes.find('D') != std::string::npos, db = b.attributes.find('D') != std::string::npos;
    if (da != db) return da;
    return lowerAscii(a.name) < lowerAscii(b.name);
  });
  return items;
}

}  // namespace

// Returns the number of rows written, 0 for an empty listing, or -1 as soon as a step fails. Rows
// added before a failure are not taken back.
int writeAttachmentList(const std::string& dir, const std::string& tablePath) {
  if (!rt::dbf::Table::Create(tablePath, {{"NUME", 'C', 100, 0},
                                          {"DIMENSIUNE", 'N', 14, 0},
                                          {"DATA", 'D', 8, 0},
                                          {"ORA", 'C', 8, 0},
                                          {"ATRIBUT", 'C', 1, 0}})
           .ok())
    return -1;
  std::unique_ptr<rt::dbf::Table> t;
  if (!rt::dbf::Table::Open(tablePath, rt::dbf::OpenOptions{false, false}, &t).ok()) return -1;
  int count = 0;
  for (const DirEntry& d : directoryItems(dir)) {
    bool isDir = d.attributes.find('D') != std::string::npos;
    // The name is cut to the 100 characters of its column. The chain stops at the first write that
    // fails.
    bool ok = t->appendBlank().ok() && t->putString(1, d.name.substr(0, 100)).ok() &&
              t->putNumber(2, d.sizeBytes).ok() && t->putDate(3, d.date).ok() && t->putString(4, d.time).ok() &&
              t->putString(5, isDir ? "D" : "").ok();
    if (!ok) return -1;
    ++count;
  }
  // A failed close also gives -1, so a count is returned only when the table was closed properly.
  return t->close().ok() ? count : -1;
}

namespace {

Value fnInizisarb(Args&) { return lgc(loadCalendar()); }

Value fnXZisarb(Args& a) {
  if (!a[1].isDate()) return lgc(isNonWorkingDay(a[1], calendar().weekdays, calendar().holidays));
  return lgc(isHoliday(a[1].julian()));
}

// Wrong argument types end the program through fatalEnd instead of giving the script a false date.
Value fnCalcScad(Args& a) {
  if (!a[1].isDate())
    fatalEnd(1, "parametrul data_inc nu este de tip data calendaristica in x_CalcScad() !");
  if (!a[2].isNumber()) fatalEnd(1, "parametrul nrzile nu este de tip numeric in x_CalcScad() !");
  return Value::date(dueDate(a[1].julian(), rt::xpr::toInt(a[2].num())));
}

// Builds {alias, saved slot} pairs in the form X_REST_FILE takes back as an array; a single alias
// is treated as a list of one.
Value savedPairs(const Value& aliases) {
  ValueVector out;
  ValueVector list = aliases.isArray() ? *aliases.arr() : ValueVector{aliases};
  for (const Value& al : list) {
    std::string alias = textOr(al);
    Value slot = slotOfAlias(alias);
    out.push_back(Value::array({txt(alias), slot.isNumber() ? saveSlot(slot) : Value()}));
  }
  return Value::array(std::move(out));
}

// The first of the two arguments with a usable type decides: (nil, 12) saves slot 12, and (12,
// "cli") saves slot 12 and ignores the alias. A slot saved by number carries no alias, so
// X_REST_FILE needs the alias beside it.
Value fnSaveFile(Args& a) {
  for (int i : {1, 2}) {
    const Value& v = a[i];
    if (v.isText() || v.isArray()) return savedPairs(v);
    if (v.isNumber()) return saveSlot(v);
  }
  fatalEnd(1, "x_save_file() -parametrii eronati!");
}

Value fnSave1File(Args& a) { return saveSlot(a[1]); }

// Takes either an alias with its saved slot or the array of pairs from X_SAVE_FILE. Malformed
// pairs are skipped; another type is fatal.
Value fnRestFile(Args& a) {
  if (a[1].isText()) {
    restoreSlot(a[1].str(), a[2]);
    return Value();
  }
  if (a[1].isArray()) {
    for (const Value& pair : *a[1].arr())
      if (pair.isArray() && ui::el(pair, 1).isText()) restoreSlot(ui::elText(pair, 1), ui::el(pair, 2));
    return Value();
  }
  fatalEnd(1, "x_rest_file() -parametrii eronati!");
}

Value fnRest1File(Args& a) {
  restoreSlot(textOr(a[1]), a[2]);
  return Value();
}

Value fnDelFile(Args& a) {
  ValueVector list = a[1].isArray() ? *a[1].arr() : ValueVector{a[1]};
  for (const Value& al : list)
    if (al.isText()) deleteSlot(al.str());
  return Value();
}

Value fnMapw(Args& a) {
  return lgc(attachDatabase(textOr(a[1]), textOr(a[2]), a[3], a[4], a[5]));
}

// Uses the record on which FILEX already stands, so the caller must position it first. Without
// that table, or at its end, the name comes back unchanged.
Value fnFileFnp(Args& a) {
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  rt::dbf::Table* cat = areas ? areas->byAlias("FILEX") : nullptr;
  std::string name = textOr(a[1]);
  if (!cat || cat->eof()) return txt(name);
  return txt(joinDir(textOr(a[2]), cat->fieldText("PATH")) + name);
}

// Without a numeric width the width is 0, which turns a non-empty path into "..." alone.
Value fnFileRight(Args& a) { return txt(pathTail(textOr(a[1]), a[2].isNumber() ? rt::xpr::toInt(a[2].num()) : 0)); }

Value fnWwwRund(Args& a) {
  openWebPage(textOr(a[1]));
  return lgc(true);
}

Value fnDelTree(Args& a) { return lgc(a[1].isText() && deleteTree(a[1].str())); }

// Finds the application's NAME by comparing the leading letters of the running executable with
// those of EXE_FILE, ignoring case. Returns nil when there is no match, no work areas or no usable
// apl table.
Value fnNumeProgram(Args&) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  // readlink does not end the buffer with a zero byte, so the text is built from the returned
  // length; a failure gives an empty name.
  std::string self = n > 0 ? fs::path(std::string(buf, static_cast<size_t>(n))).filename().string() : "";
  std::string mine = lowerAscii(leadingLetters(self));
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  if (mine.empty() || !areas) return Value();
  int prev = areas->selected();
  auto save = std::make_shared<ValueVector>();
  if (!startup::Y_USEALIAS({"apl"}, save, "SR")) {
    areas->select(prev);
    return Value();
  }
  Value found;
  if (rt::dbf::Table* apl = areas->byAlias("apl")) {
    // The search moves the table, so its record number is kept and restored in case apl was
    // already in use elsewhere.
    std::uint32_t rec = apl->recNo();
    for (apl->goTop(); !apl->eof() && found.isNil(); apl->skip(1))
      if (!apl->deleted() && lowerAscii(leadingLetters(trimBoth(apl->fieldText("EXE_FILE")))) == mine)
        found = txt(apl->fieldText("NAME"));
    apl->goTo(rec);
  }
  // Takes the same save list that Y_USEALIAS received, so it must run before the former area is
  // selected again.
  startup::Y_CLOSEALIAS({}, save);
  areas->select(prev);
  return found;
}

}  // namespace

void setCalendar(const Value& holidays, const Value& weekdays) {
  calendar().holidays = holidays.isArray() ? holidays : Value::array(ValueVector{});
  calendar().weekdays = weekdays.isArray() ? weekdays : Value::array(ValueVector{});
}

// Only the resulting day is tested; non-working days inside the term count as days. From day 100
// with 10 days the result is 111, or 113 when 111 and 112 are not worked.
std::int32_t dueDate(std::int32_t start, int days) {
  std::int32_t d = start + days + 1;
  // A calendar in which no day works would never end; Y_ZISARB refuses it.
  while (isHoliday(d)) ++d;
  return d;
}

// Shortens from the left and starts at a separator when the kept part has one.
// "/data/firma/arhiva/" at width 14 keeps its last 10 characters, "ma/arhiva/", and gives
// ".../arhiva/".
std::string pathTail(const std::string& path, int width) {
  if (static_cast<int>(path.size()) <= width) return path;
  int keep = std::max(0, width - 4);
  std::string tail = path.substr(path.size() - static_cast<size_t>(keep));
  size_t sep = tail.find_first_of("/\\");
  return "..." + (sep == std::string::npos ? tail : tail.substr(sep));
}

// Deletes depth first and stops at the first failure, leaving what was already removed deleted. A
// directory that does not exist counts as deleted.
bool deleteTree(const std::string& dirIn) {
  std::string dir = trimRight(dirIn);
  // Wildcards are refused because one directory is meant, and a zero byte because system calls
  // would end the path there and act on another name.
  if (dir.empty() || dir.find_first_of("*?") != std::string::npos || dir.find('\0') != std::string::npos)
    return false;
  std::error_code ec;
  fs::path root(dir);
  fs::file_status st = fs::symlink_status(root, ec);
  if (ec || st.type() == fs::file_type::not_found) return !fs::exists(fs::symlink_status(root, ec));
  // Only a real directory is removed: a link to one is never followed, and
  // the file-system root is never a tree to delete.
  if (st.type() != fs::file_type::directory) return false;
  // The path is resolved first, so "/tmp/.." is recognised as the root too.
  if (fs::weakly_canonical(root, ec) == fs::path("/")) return false;
  // The entries are collected before anything is deleted, because removing files during the
  // iteration could change what the iterator returns.
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return false;
  for (const fs::path& p : entries) {
    fs::file_status s = fs::symlink_status(p, ec);
    if (ec) return false;
    if (s.type() == fs::file_type::directory) {
      if (!deleteTree(p.string())) return false;
    } else if (s.type() == fs::file_type::symlink) {
      if (!fs::remove(p, ec) || ec) return false;  // the link, never what it points at
    } else if (!startup::Y_SAFEERASE(p.string())) {
      return false;
    }
  }
  // remove takes only an empty directory, so an entry that appeared meanwhile makes the result
  // false.
  return fs::remove(root, ec) && !ec;
}

namespace {
// The variable exists for its initialiser, which registers the reset when the program's static
// objects are set up.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kTools, "tools/xapptools", resetXtoolsState);
}  // namespace

// After a reset both lists are empty until X_INIZISARB or setCalendar fills them again.
void resetXtoolsState() { calendar() = Calendar{}; }

void registerAppToolsFunctions() {
  // The table has static storage, so it stays valid after registration returns.
  static const rt::xpr::FunctionEntry kFunctions[] = {
      {"X_INIZISARB", fnInizisarb},   {"X_ZISARB", fnXZisarb},       {"X_CALCSCAD", fnCalcScad},
      {"X_SAVE_FILE", fnSaveFile},   {"X_SAVE_1FILE", fnSave1File},
      {"X_REST_FILE", fnRestFile},    {"X_REST_1FILE", fnRest1File}, {"X_DEL_FILE", fnDelFile},
      {"X_MAPW", fnMapw},             {"X_FILEFNP", fnFileFnp},      {"X_FILERIGHT", fnFileRight},
      {"X_WWWRUND", fnWwwRund},       {"X_DELTREE", fnDelTree},      {"X_NUMEPROGRAM", fnNumeProgram},
  };
  rt::xpr::registerFunctions(kFunctions);
}

}  // namespace tools
