/*
 * Starts and ends a run, and builds the table of file slots the rest of the program works from.
 * Y_BEGIN declares the public variables, saves the terminal, installs the error handler, loads the
 * main and then the local catalogue into seven parallel arrays, and reads the application record;
 * only then is the run marked as started. Each FIL_ variable holds a 1-based position in those
 * arrays, so a lookup goes from alias to variable to slot. A fatal fault goes through Y_END, which
 * relies on the StartState kept by Y_BEGIN to show the message, restore the terminal and leave.
 * The catalogue functions therefore need the variables declared first, and the order of steps in
 * Y_BEGIN matters.
 */
#include "startup/yvrmbeg.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/dbf/table.hpp"
#include "runtime/term/colour.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/errorsys.hpp"
#include "startup/extuse.hpp"
#include "startup/netlib.hpp"
#include "startup/xsales.hpp"
#include "startup/startup.hpp"
#include "startup/startup_int.hpp"
#include "startup/ylogop.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace startup {

using rt::xpr::ArrayPtr;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;
using rt::xpr::lowerAscii;
using detail::trim;
using rt::xpr::upperAscii;

namespace {

constexpr const char* kRuntimeVersion = "yRT 1.0.0";

// What the start keeps for the end.
struct StartState {
  // Decides how Y_END shows its message: the bottom line or a pop-up once true, the plain box of
  // shortAlert before.
  bool started = false;
  // True once the screen, colour and cursor have been captured; without it Y_END leaves the
  // terminal and the error handler as they are.
  bool saved = false;
  // Set on the first pass through Y_END, so that a fault raised while ending cannot run the whole
  // ending again.
  bool ending = false;
  int cursorRow = 0;
  // The size at the time of saving: the image must go back into the same rectangle it was taken
  // from.
  int maxRow = 24;
  int maxCol = 79;
  std::string screen;
  std::string colour;
  rt::term::CursorShape shape = rt::term::CursorShape::kNormal;
  Value previousHandler;
  std::string dataDir;
  std::string colourFile;  // COLOR of the application record
  CodePages codePages;
};
// The function-local static is built on the first call, so it does not depend on the
// initialisation order of other globals.
StartState& state() {
  static StartState s;
  return s;
}

// These arrays are parallel: element i of each describes slot i + 1. Whatever adds a slot must
// grow all of them, or Y_NEWALIAS ends the run on unequal lengths.
const char* const kCatalogueArrays[] = {vars::kYFilepathes, vars::kYFilenames,  vars::kYIndexfiles, vars::kYUsernames,
                                        vars::kYFilekey,     vars::kYAccesmode, vars::kYLogkey};
// Declared as NIL at the start and set back to NIL on a reload, because loadMain takes a numeric
// FIL_ variable to mean that the alias already has its slot.
const char* const kStandardSlots[] = {"FIL_FIL0", "FIL_COMP", "FIL_APL", "FIL_DOC",  "FIL_LST",  "FIL_TMP",
                                      "FIL_IMG",  "FIL_ANX",  "FIL_PRN", "FIL_JRN",  "FIL_YLOG", "FIL_PRTS",
                                      "FIL_PAPS", "FIL_PDF",  "FIL_SCAT", "FIL_SPRO"};

// Case counts here, so callers lower the text first. A text shorter than the prefix simply
// compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Accepts "/x", "\x" and a drive form such as "C:x", so stored paths count as absolute before
// their backslashes are mapped.
bool isAbsolute(std::string_view p) {
  return !p.empty() && (p[0] == '/' || p[0] == '\\' || (p.size() > 1 && p[1] == ':'));
}

// An empty directory stays empty and so still means the current one; adding the separator would
// turn it into the root.
std::string withSep(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

// Dots are resolved on the text alone, without following links: "/db/app/../tmp/" becomes
// "/db/tmp/". If the current directory cannot be read, the path comes back unchanged.
std::string makeAbsolute(const std::string& p) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(std::filesystem::path(p), ec).lexically_normal();
  return ec ? p : abs.string();
}

// Returns the variable as it is, number or not; callers test isNumber before using it as a slot.
Value numVar(std::string_view name) { return detail::var(name); }

// A slot's entries, written to the seven arrays at position `slot` (a new
// slot when slot is past the end).
struct NewSlot {
  std::string dir;
  std::string name;
  std::string user;
  std::vector<std::string> indexFiles;
  std::string key;
};

// The result has exactly 8 entries: missing ones are empty text and a ninth file would be dropped.
Value indexArray(const std::vector<std::string>& files) {
  ValueVector v;
  for (size_t i = 0; i < 8; ++i) v.push_back(Value::text(i < files.size() ? files[i] : std::string()));
  return Value::array(std::move(v));
}

// Overwrites a whole slot when slot lies in 1..size, otherwise appends one, and returns the
// position really used. Nothing is merged: index files, key, mode and log key of the old entry are
// all replaced. Callers must store the returned number in the FIL_ variable.
int putSlot(int slot, const NewSlot& s, const Value& mode = Value::text("W"), const Value& logKey = {}) {
  ArrayPtr paths = detail::arrayVar(vars::kYFilepathes);
  if (slot < 1 || slot > static_cast<int>(paths->size())) {
    // Tested before growing, so the 200th slot is still accepted and the next one ends the run.
    if (static_cast<int>(paths->size()) >= kMaxCatalogueSlots) {
      fatal(1, "Catalogul fisierelor depaseste " + std::to_string(kMaxCatalogueSlots) + " de intrari !");
    }
    // All seven arrays grow in the same step to stay equal in length. With 12 slots present the
    // new one is slot 13, stored at index 12.
    for (const char* a : kCatalogueArrays) detail::arrayVar(a)->emplace_back();
    slot = static_cast<int>(paths->size());
  }
  size_t i = static_cast<size_t>(slot - 1);
  (*detail::arrayVar(vars::kYFilepathes))[i] = Value::text(s.dir);
  (*detail::arrayVar(vars::kYFilenames))[i] = Value::text(s.name);
  (*detail::arrayVar(vars::kYUsernames))[i] = Value::text(s.user);
  (*detail::arrayVar(vars::kYIndexfiles))[i] = indexArray(s.indexFiles);
  (*detail::arrayVar(vars::kYFilekey))[i] = Value::text(s.key);
  (*detail::arrayVar(vars::kYAccesmode))[i] = mode;
  (*detail::arrayVar(vars::kYLogkey))[i] = logKey;
  return slot;
}

// Blanks the entry instead of erasing it, so later slots keep their numbers. The NIL name is what
// makes slotInfo report the slot as undefined; the caller must also clear the FIL_ variable.
void removeSlot(int slot) {
  size_t i = static_cast<size_t>(slot - 1);
  for (const char* a : {vars::kYFilepathes, vars::kYFilenames, vars::kYIndexfiles, vars::kYFilekey, vars::kYLogkey}) {
    ArrayPtr arr = detail::arrayVar(a);
    if (i < arr->size()) (*arr)[i] = Value();
  }
}


// A record counts when it is not deleted and OPEN is blank or contains the application code
// anywhere in its text. With an empty code, only records with a blank OPEN are left.
bool visibleTo(dbf::Table& t, const std::string& applCode) {
  std::string open = trim(t.fieldText("OPEN"));
  return !t.deleted() && (open.empty() || (!applCode.empty() && open.find(applCode) != std::string::npos));
}

std::string applCode() {
  Value v = detail::var(vars::kYApplcode);
  return v.isText() ? v.str() : std::string();
}

// Builds a slot from a catalogue record, per the common rules; *isPrnKept
// tells whether the prn rule kept PATH and NAME as written.
NewSlot slotFromRecord(dbf::Table& t, const std::string& base, bool* prnRelative, bool local) {
  std::string alias = lowerAscii(trim(t.fieldText("ALIAS")));
  std::string mappedPath = osPath(trim(t.fieldText("PATH")));
  std::string nameText = trim(t.fieldText("NAME"));
  NewSlot s;
  s.user = trim(t.fieldText("USER"));
  // A printer entry whose path does not climb with "../" is taken as written: no base directory,
  // index files or key. One such as "../out" falls through to the common rules.
  if (startsWith(alias, "prn") && !startsWith(mappedPath, "../")) {
    s.dir = mappedPath;
    // Only the local catalogue has the backslashes of a printer name mapped; the main one keeps
    // the name untouched.
    s.name = local ? osPath(nameText) : nameText;
    *prnRelative = false;
    return s;
  }
  // Tells loadCatalogue that this entry was joined to a base directory and must be made absolute
  // at the end.
  if (startsWith(alias, "prn")) *prnRelative = true;
  s.dir = addPath(base, mappedPath);
  // addPath has already ended dir with a separator, so plain joining is enough. Base "/db/", PATH
  // "data" and NAME "COMP" give "/db/data/" and "/db/data/COMP".
  s.name = isAbsolute(nameText) ? nameText : s.dir + nameText;
  // The list stops at the first blank field, so INDF3 is ignored when INDF2 is empty.
  for (int n = 1; n <= 8; ++n) {
    std::string f = trim(t.fieldText(("INDF" + std::to_string(n)).c_str()));
    if (f.empty()) break;
    s.indexFiles.push_back(s.dir + f);
  }
  s.key = trim(t.fieldText("INDK1"));
  return s;
}

// An entry with neither name nor path: the main catalogue skips it, while in the local one it
// removes an alias the main catalogue defined.
bool emptyEntry(dbf::Table& t) { return trim(t.fieldText("NAME")).empty() && osPath(trim(t.fieldText("PATH"))).empty(); }

// Opens a catalogue table read-only and shared in area `area`; false on failure.
bool openCatalogue(int area, const std::string& name, const std::string& alias, const std::string& user) {
  areas().select(area);
  return Y_NETUSE(name, "SR", 1, user, alias);
}

// Only the first four characters count, so two longer aliases that share them lead to the same
// FIL_ variable.
std::string catalogueAlias(dbf::Table& t) {
  std::string a = trim(t.fieldText("ALIAS"));
  return a.substr(0, std::min<size_t>(a.size(), 4));
}

// Fills the slots from the main catalogue and returns whether the last printer entry taken was
// relative. Expects empty arrays, so that the catalogue itself lands in slot 1, the same number as
// the work area it is opened in.
bool loadMain(const std::string& dir) {
  NewSlot self{dir, dir + "FILES", "CATALOG FISIERE", {}, "ALIAS"};
  rt::xpr::assignVariable("FIL_FILE", Value::number(putSlot(1, self)));
  std::string path = detail::fileCase(dir + "FILES.DBF");
  if (!detail::fileExists(path) || !openCatalogue(1, dir + "FILES", "file", "CATALOG FISIERE")) {
    fatal(1, "Acces nereusit la FILES.DBF");
  }
  dbf::Table* t = areas().table(1);
  std::string code = applCode();
  bool prnRelative = false;
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (!visibleTo(*t, code)) continue;
    std::string alias = catalogueAlias(*t);
    // The first record for an alias wins, since its variable is a number from then on. A record
    // for FILE is skipped the same way, because FIL_FILE was set above.
    if (alias.empty() || numVar(vars::kFilPrefix + alias).isNumber() || emptyEntry(*t)) continue;
    bool rel = false;
    NewSlot s = slotFromRecord(*t, dir, &rel, false);
    if (startsWith(lowerAscii(alias), "prn")) prnRelative = rel;
    // Slot 0 is out of range on purpose: it makes putSlot append.
    int slot = putSlot(0, s);
    rt::xpr::assignVariable(vars::kFilPrefix + alias, Value::number(slot));
  }
  areas().closeArea(1);
  return prnRelative;
}

// Lays the local catalogue over the main one. Y_FIL0 from the environment goes before a FIL0 entry
// of the main catalogue, and the value NUL, in either case, turns the local catalogue off.
void loadLocal(const std::string& dir, bool* prnRelative) {
  const char* env = std::getenv("Y_FIL0");
  std::string fil0 = env ? trim(env) : std::string();
  if (upperAscii(fil0) == "NUL") {
    rt::xpr::assignVariable("FIL_FIL0", Value());
    return;
  }
  if (!fil0.empty()) {
    // A relative Y_FIL0 is taken from the main directory: "loc" under "/db/" gives "/db/loc/" and
    // the table "/db/loc/FILES".
    std::string ldir = withSep(addPath(dir, osPath(fil0)));
    NewSlot s{ldir, ldir + "FILES", "Catalogul fisierelor local", {}, ""};
    // Reuses the slot the main catalogue gave FIL0, if there is one, instead of adding a second.
    Value cur = numVar("FIL_FIL0");
    int slot = putSlot(cur.isNumber() ? rt::xpr::toInt(cur.num()) : 0, s);
    rt::xpr::assignVariable("FIL_FIL0", Value::number(slot));
  }
  int slot = slotOf("fil0");
  if (slot < 1) return;
  SlotInfo info = slotInfo(slot);
  if (!info.defined) return;
  std::string ldir = info.dir;
  std::string file = info.name;
  // An absent local table is accepted and leaves the main catalogue as it is; one that exists but
  // does not open ends the run.
  if (!detail::fileExists(detail::fileCase(file + ".DBF"))) return;
  if (!openCatalogue(slot, file, "fil0", info.user)) fatal(1, "Acces nereusit la FILES.DBF");
  dbf::Table* t = areas().table(slot);
  std::string code = applCode();
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (!visibleTo(*t, code)) continue;
    std::string alias = catalogueAlias(*t);
    // The catalogue's own entry is skipped, as its table is open in that very slot while the loop
    // runs.
    if (alias.empty() || startsWith(lowerAscii(alias), "fil0")) continue;
    // Aliases beginning with "arch" stay relative to the main directory even when the local
    // catalogue lists them.
    std::string base = startsWith(lowerAscii(alias), "arch") ? dir : ldir;
    Value held = numVar(vars::kFilPrefix + alias);
    bool empty = emptyEntry(*t);
    // A blank local entry cancels the inherited alias: the slot is emptied, and the variable goes
    // to NIL so that slotOf answers 0.
    if (held.isNumber() && empty) {
      removeSlot(rt::xpr::toInt(held.num()));
      rt::xpr::assignVariable(vars::kFilPrefix + alias, Value());
      continue;
    }
    if (empty) continue;
    bool rel = false;
    NewSlot s = slotFromRecord(*t, base, &rel, true);
    if (startsWith(lowerAscii(alias), "prn")) *prnRelative = rel;
    // An alias already known keeps its slot number and gets the local contents in full; a new one
    // is appended.
    int at = putSlot(held.isNumber() ? rt::xpr::toInt(held.num()) : 0, s);
    rt::xpr::assignVariable(vars::kFilPrefix + alias, Value::number(at));
  }
  areas().closeArea(slot);
}

// A slot out of range is ignored silently, so callers may pass the 0 that slotOf gives for an
// unknown alias.
void setSlotText(const char* array, int slot, const std::string& text) {
  ArrayPtr arr = detail::arrayVar(array);
  if (slot >= 1 && slot <= static_cast<int>(arr->size())) (*arr)[static_cast<size_t>(slot - 1)] = Value::text(text);
}

// Must follow both loads, because the local catalogue can supply or remove these entries. The
// temporary directory must also exist on disk, and its paths are made absolute so they no longer
// depend on the current directory.
void checkRequired() {
  if (!slotInfo(slotOf("comp")).defined) fatal(1, "Fisierul Societate absent !");
  if (!slotInfo(slotOf("apl")).defined) fatal(1, "Fisierul Aplicatii absent !");
  if (!slotInfo(slotOf("lst")).defined) fatal(1, "Catalogul de liste absent !");
  int tmp = slotOf("tmp");
  SlotInfo t = slotInfo(tmp);
  if (!t.defined || !detail::isDirectory(t.dir)) fatal(1, "Catalogul de fisiere temporare absent !");
  setSlotText(vars::kYFilepathes, tmp, withSep(makeAbsolute(t.dir)));
  setSlotText(vars::kYFilenames, tmp, makeAbsolute(t.name));
}

void declareVariables() {
  using rt::xpr::declarePublic;
  Value applIdnt = detail::var(vars::kYApplidnt);
  declarePublic("Y_APPLNAME", Value::text(""));
  std::string docUtil;
  // The order of the tests matters: type, then length, then the element's own type, so a short or
  // missing identity array just leaves the text empty.
  if (applIdnt.isArray() && applIdnt.arr()->size() >= kIdntProduct && (*applIdnt.arr())[kIdntProduct - 1].isText()) {
    docUtil = lowerAscii((*applIdnt.arr())[kIdntProduct - 1].str());
  }
  declarePublic(vars::kYDocutil, Value::text(docUtil));
  declarePublic(vars::kYDocopel, Value::text(""));
  declarePublic("Y_SAYGETOBJ");
  declarePublic("Y_MESESC", Value::text("Shift F1-ajutor, Esc-abandon"));
  declarePublic(vars::kYMesanykey, Value::text("Tastati orice pentru continuare"));
  declarePublic("Y_MESF1ESC", Value::text("Shift F1-ajutor, F1-lista de valori, Esc-abandon"));
  declarePublic("Y_MESLOGIC", Value::text("Shift F1-ajutor, D-da, N-nu, Esc-abandon"));
  declarePublic("Y_MESCALENDAR", Value::text("Shift F1-ajutor, F1-calendar, Esc-abandon"));
  declarePublic("Y_MESWAIT", Value::text("Asteptati !"));
  for (const char* a : kCatalogueArrays) declarePublic(a, Value::array());
  declarePublic("Y_LINKER", Value::text("Linux (" + std::string(kRuntimeVersion) + ")"));
  declarePublic("Y_JURCRRECNB", Value::number(1000000));
  declarePublic("Y_LBUTTONDOWN", Value::logical(false));
  declarePublic("FIL_FILE", Value::number(1));
  for (const char* s : kStandardSlots) declarePublic(s, Value());
}

// Pads on the left only, and an odd column falls to the right: 27 characters in a width of 78 get
// 25 spaces. Longer text is cut to the width.
std::string centred(const std::string& text, int width) {
  if (static_cast<int>(text.size()) >= width) return text.substr(0, static_cast<size_t>(width));
  int left = (width - static_cast<int>(text.size())) / 2;
  return std::string(static_cast<size_t>(left), ' ') + text;
}

// Rounds to a whole number and right-aligns it; a value wider than width is not cut to it.
std::string padNum(double value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*.0f", width, value);
  return buf;
}

void showInfoBox() {
  auto& con = rt::term::console();
  const char* credits[] = {"yTAVRIN - situatii financiare", "Realizat de echipa yTAVRIN",
                           "Metoda: descrieri de situatii si formule", "Biblioteca: yRT, 2024",
                           kRuntimeVersion};
  // Paired by index with the credits above, so both lists and the loop limit must change together.
  const int rows[] = {7, 8, 10, 11, 13};
  for (int i = 0; i < 5; ++i) con.writeText(rows[i], 1, centred(credits[i], 78));
  con.box({18, 15, 23, 64}, rt::term::kBoxSingle, con.colour(rt::term::ColourRole::kStandard));
  const char* station = std::getenv("STATION");
  // getenv gives a null pointer for an unset variable, which must not reach std::string.
  con.writeText(19, 25, std::string("Numarul statiei   : ") + (station ? station : ""));
  const char* settingsVar = std::getenv("YRTSET");
  con.writeText(20, 25, std::string("YRTSET            : ") + (settingsVar ? settingsVar : ""));
  struct statvfs vfs{};
  // Blocks open to ordinary users times the fragment size, in millions of bytes: 2000000 blocks of
  // 4096 show as 8192. The cast comes first so that the product is computed as a double; a failed
  // call shows 0.
  double freeDisk = ::statvfs(".", &vfs) == 0 ? static_cast<double>(vfs.f_bavail) * vfs.f_frsize / 1e6 : 0;
  con.writeText(21, 25, "Spatiu disc liber : " + padNum(freeDisk, 7) + " Mo");
  double freeMem = static_cast<double>(::sysconf(_SC_AVPHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 1024.0;
  con.writeText(22, 25, "Memorie libera    : " + padNum(freeMem, 7) + " Ko");
  con.refresh();
}

// The interpreter and the work areas hold separate settings, so deleted and exact are set in both.
// The exclusive flag is copied, which is why Y_BEGIN sets it before calling this.
void standardSettings() {
  auto& s = rt::xpr::settings();
  s.deleted = true;
  s.exact = false;
  s.softSeek = false;
  s.century = true;
  s.epoch = 1950;
  s.dateFormat = "dd/mm/yyyy";
  areas().settings().deleted = true;
  areas().settings().exact = false;
  areas().settings().exclusive = s.exclusive;
  rt::term::console().setCursorShape(rt::term::CursorShape::kNone);
  ui::watchKey("<");
}

// Before the start-up finished nobody may be at the terminal (what matters
// also goes to standard output): a plain box that a key or a short wait ends.
void shortAlert(const std::string& text) {
  auto& c = rt::term::console();
  // Two border and two padding columns around the text, limited to the screen. On 25 by 80, a text
  // of 20 characters gives width 24, columns 28 to 51, rows 11 to 13; one of 100 is cut to 76.
  int w = std::min(static_cast<int>(text.size()) + 4, c.maxCol() + 1);
  int top = (c.maxRow() + 1 - 3) / 2, left = std::max(0, (c.maxCol() + 1 - w) / 2);
  rt::term::Rect box{top, left, top + 2, left + w - 1};
  std::string under = c.saveImage(box);
  std::uint8_t attr = rt::term::parseColour("w+/n").value_or(0x0F);
  c.fill(box, ' ', attr);
  c.box(box, rt::term::kBoxDouble, attr);
  c.writeText(top + 1, left + 2, text.substr(0, static_cast<size_t>(std::max(0, w - 4))), attr);
  c.refresh();
  detail::idleWait(2.0);
  c.restoreImage(box, under);
  c.refresh();
}

// Terminal and host code pages from the environment. Only the terminal page
// can change here: text inside the program is code page 852, so a host page
// that is not 852 is refused with a warning instead of garbling the data.
std::string chooseCodePages(StartState& st) {
  const char* term = std::getenv("Y_TERMCP");
  const char* host = std::getenv("Y_HOSTCP");
  // The qualification is needed: inside this unnamed namespace the one-argument function hides the
  // two-argument one.
  CodePageChoice choice = startup::chooseCodePages(term ? term : "", host ? host : "");
  st.codePages = {choice.terminal, choice.host};
  // Returned, not shown, because at this point the starting screen has not been saved yet.
  return choice.warning;
}

// The pop-up of Y_END: title and lines in an error options window.
void endPopup(const ValueVector& lines) {
  // The first element is the title, so the list must not be empty; Y_END checks that before the
  // call.
  Value title = lines[0].isText() ? lines[0] : Value();
  ValueVector body;
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i].isText()) body.push_back(lines[i]);
  Value data = Value::array(ValueVector{Value::array(std::move(body)),
                                        Value::array(ValueVector{Value::text(" Continuare ")})});
  Value w = ui::newOptions(Value::text("OE"), {}, {}, title, Value::text("ERROR"), data,
                           Value::array(ValueVector{Value::number(1)}));
  ui::popupWindow(w, {});
}

// Finds the record of the running application and ends the run if there is none. Needs the loaded
// catalogue, and leaves the colour file name in the state for Y_BEGIN.
void readApplication() {
  int slot = slotOf("apl");
  SlotInfo info = slotInfo(slot);
  if (!detail::fileExists(detail::fileCase(info.name + ".DBF"))) fatal(1, "Acces nereusit la APLICATII");
  // Filled while opening and handed back to Y_CLOSEALIAS, so both calls must share this one array.
  ArrayPtr save = std::make_shared<ValueVector>();
  if (!Y_USEALIAS({"apl"}, save, "SR", 1)) fatal(1, "Acces nereusit la APLICATII");
  dbf::Table* t = areas().table(slot);
  std::string code = applCode();
  bool found = false;
  std::string colourFile;
  t->setOrder(0);
  for (t->goTop(); !t->eof(); t->skip(1)) {
    // Both sides are trimmed, then compared in full with case counting; the first match ends the
    // scan.
    if (trim(t->fieldText("CODE")) == trim(code)) {
      found = true;
      rt::xpr::assignVariable("Y_APPLNAME", Value::text(t->fieldText("NAME")));
      colourFile = trim(t->fieldText("COLOR"));
      break;
    }
  }
  // Closed before the result is judged, so the table does not stay open when the application is
  // refused.
  Y_CLOSEALIAS({}, save);
  if (!found) fatal(1, "Aplicatie nepermisa !");
  state().colourFile = colourFile;
}

}  // namespace

// ---- Paths

std::string osPath(std::string_view path) {
  std::string p(path);
  // With DATA set to "/srv", "%DATA%\base" becomes "/srv/base". An unset variable gives "/base",
  // and without a closing percent sign the text is kept.
  if (p.size() > 2 && p[0] == '%') {
    size_t close = p.find('%', 1);
    if (close != std::string::npos) {
      const char* v = std::getenv(p.substr(1, close - 1).c_str());
      p = std::string(v ? v : "") + p.substr(close + 1);
    }
  }
  // Runs after the substitution, so backslashes coming from the variable's value are mapped too.
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// "/db" with "tmp" gives "/db/tmp/". An empty base with an empty path stays empty, meaning the
// current directory.
std::string addPath(const std::string& base, const std::string& path) {
  if (path.empty()) return withSep(base);
  if (isAbsolute(path)) return withSep(path);
  return withSep(withSep(base) + path);
}

// ---- The catalogue arrays

int catalogueSize() {
  Value v = detail::var(vars::kYFilepathes);
  return v.isArray() ? static_cast<int>(v.arr()->size()) : 0;
}

SlotInfo slotInfo(int slot) {
  SlotInfo s;
  if (slot < 1 || slot > catalogueSize()) return s;
  size_t i = static_cast<size_t>(slot - 1);
  // Each array is checked for type and length on its own, so a missing or shorter one reads as
  // NIL.
  auto at = [&](const char* name) -> Value {
    Value v = detail::var(name);
    return v.isArray() && i < v.arr()->size() ? (*v.arr())[i] : Value();
  };
  Value name = at(vars::kYFilenames);
  // The name alone decides whether a slot is defined; removeSlot relies on this.
  if (!name.isText()) return s;
  s.defined = true;
  s.name = name.str();
  Value dir = at(vars::kYFilepathes);
  s.dir = dir.isText() ? dir.str() : std::string();
  Value user = at(vars::kYUsernames);
  s.user = user.isText() ? user.str() : std::string();
  Value idx = at(vars::kYIndexfiles);
  if (idx.isArray())
    for (const Value& f : *idx.arr())
      if (f.isText() && !trim(f.str()).empty()) s.indexFiles.push_back(f.str());
  Value key = at(vars::kYFilekey);
  s.key = key.isText() ? key.str() : std::string();
  Value mode = at(vars::kYAccesmode);
  s.accessMode = mode.isText() ? mode.str() : "W";
  s.logKey = at(vars::kYLogkey);
  return s;
}

// Slots start at 1, so 0 can stand for "no slot", and slotInfo answers undefined for it.
int slotOf(std::string_view alias) {
  Value v = detail::var(vars::kFilPrefix + trim(alias));
  return v.isNumber() ? rt::xpr::toInt(v.num()) : 0;
}

void setAccessMode(int slot, const std::string& mode) { setSlotText(vars::kYAccesmode, slot, mode); }

void loadCatalogue(const std::string& dir) {
  // The prn rule is settled after the local catalogue: the last prn entry decides.
  bool prnRelative = loadMain(dir);
  // Must come second: it replaces or removes what the main catalogue set, including the printer
  // flag.
  loadLocal(dir, &prnRelative);
  checkRequired();
  if (prnRelative) {
    int prn = slotOf("prn");
    SlotInfo p = slotInfo(prn);
    if (p.defined) {
      // Unlike other slots, a relative printer directory loses its trailing separator:
      // "/db/app/../out/" ends as "/db/out", while a lone "/" is kept.
      std::string d = makeAbsolute(p.dir);
      while (d.size() > 1 && d.back() == '/') d.pop_back();
      setSlotText(vars::kYFilepathes, prn, d);
      setSlotText(vars::kYFilenames, prn, makeAbsolute(p.name));
    }
  }
}

// ---- Slots added at run time

void Y_NEWALIAS(const Value& aliasArg, const Value& dirArg, const Value& nameArg, const Value& userName,
                const Value& indexFiles, const Value& primaryKey, const Value& mode, const Value& logKey) {
  // Lengths are compared before anything is written, since one index is used for all seven arrays
  // below.
  size_t count = detail::arrayVar(kCatalogueArrays[0])->size();
  for (const char* a : kCatalogueArrays) {
    if (detail::arrayVar(a)->size() != count) fatal(1, "Incoerenta in tabela sistem descriptoare de fisiere !");
  }
  if (!aliasArg.isText() || !dirArg.isText() || !nameArg.isText() || trim(aliasArg.str()).empty()) {
    fatal(1, "y_NewAlias(...) cu parametrii eronati");
  }
  std::string alias = trim(aliasArg.str());
  std::string mappedDir = osPath(trim(dirArg.str()));
  // An empty directory is kept empty, so the name is then used exactly as given.
  std::string dir = mappedDir.empty() ? std::string() : withSep(mappedDir);
  std::string nameText = trim(nameArg.str());
  std::string name = isAbsolute(nameText) || dir.empty() ? nameText : dir + nameText;

  // The index list: cut or filled to 8. A bare file name lies beside the
  // table, as the catalogue load places it; a name with a directory stays.
  bool indexGiven = !indexFiles.isNil();
  std::vector<std::string> files;
  std::string key;
  // An array needs its primary key. Any other value that is not NIL leaves list and key empty,
  // which on re-pointing clears those the slot had.
  if (indexFiles.isArray()) {
    if (!primaryKey.isText() || trim(primaryKey.str()).empty()) fatal(1, "y_NewAlias(...) fara cheia primara !");
    key = trim(primaryKey.str());
    for (const Value& f : *indexFiles.arr()) {
      if (files.size() == 8) break;
      // A blank or non-text element keeps its place as empty text; slotInfo leaves it out later.
      std::string n = f.isText() ? trim(f.str()) : std::string();
      if (!n.empty() && n.find('/') == std::string::npos && n.find('\\') == std::string::npos) n = dir + n;
      files.push_back(osPath(n));
    }
  }
  Value logValue = logKey.isNil() ? Value::text(key) : logKey;

  Value held = detail::var(vars::kFilPrefix + alias);
  int slot = held.isNumber() ? rt::xpr::toInt(held.num()) : 0;
  // A variable that holds no usable slot number means a new alias: it is appended and the variable
  // set to the new position.
  if (slot < 1 || slot > static_cast<int>(count)) {
    NewSlot s{dir, name, userName.isText() ? userName.str() : std::string(), files, key};
    int at = putSlot(0, s, mode.isText() ? mode : Value::text("W"), logValue);
    rt::xpr::assignVariable(vars::kFilPrefix + alias, Value::number(at));
    return;
  }
  // Re-pointing a slot under an open table would leave the table and its
  // indexes unknown to the catalogue.
  if (areas().used(slot)) fatal(1, "y_NewAlias(...) apelat peste un fisier deschis !");
  // Directory and name are replaced in any case, while user name and mode keep their old values
  // unless text was given.
  setSlotText(vars::kYFilepathes, slot, dir);
  setSlotText(vars::kYFilenames, slot, name);
  if (userName.isText()) setSlotText(vars::kYUsernames, slot, userName.str());
  if (mode.isText()) setSlotText(vars::kYAccesmode, slot, mode.str());
  size_t i = static_cast<size_t>(slot - 1);
  if (indexGiven) {
    (*detail::arrayVar(vars::kYIndexfiles))[i] = indexArray(files);
    (*detail::arrayVar(vars::kYFilekey))[i] = Value::text(key);
  }
  (*detail::arrayVar(vars::kYLogkey))[i] = logValue;
}

// ---- Start

bool startedFlag() { return state().started; }
void setStartedFlag() { state().started = true; }
const std::string& dataDir() { return state().dataDir; }
const CodePages& codePages() { return state().codePages; }

namespace {
// The initialiser does the registering when the program loads; the constant itself is never read.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kStartup, "startup/yvrmbeg", resetStartupState);
}  // namespace

void resetStartupState() {
  state() = StartState{};
  setExitCode(0);
}

// A first start prepares variables, terminal and settings before loading; with reinit only the
// catalogue and the application record are read again, and the saved screen and handler stay those
// of the first start.
void Y_BEGIN(const std::string& dataDirArg, const Value& firstScreen, bool showInfo, bool reinit) {
  StartState& st = state();
  rt::xpr::declarePublic("Y_OSPATHS", Value::text("/"));
  std::string dir = osPath(trim(dataDirArg));
  st.dataDir = withSep(dir);
  auto& con = rt::term::console();
  std::string cpWarning;
  if (!reinit) {
    // Every file the programs make in the shared database is rw-rw-r-- and
    // every directory rwxrwxr--, whatever umask the user's session has: the
    // other users of the group must be able to write them.
    ::umask(0003);
    // Must precede the catalogue load, which writes into the arrays and variables declared here.
    declareVariables();
    cpWarning = chooseCodePages(st);
    rt::xpr::settings().exclusive = true;
    st.cursorRow = con.cursorRow();
    st.maxRow = con.maxRow();
    st.maxCol = con.maxCol();
    // Taken before the first drawing, so that Y_END can bring back what the user had on the
    // terminal.
    st.screen = con.saveImage({0, 0, con.maxRow(), con.maxCol()});
    st.colour = con.colourString();
    st.shape = con.cursorShape();
    st.saved = true;
    // Installed after the terminal is saved; the handler it replaces is kept so that Y_END can put
    // it back.
    st.previousHandler = rt::xpr::setErrorHandler(errorHandlerBlock());
    if (firstScreen.isBlock()) rt::xpr::evalBlock(firstScreen);
    con.setColour("w/n");
    con.clearScreen();
    con.setCursorPos(0, 0);
    if (showInfo) showInfoBox();
    // Held back until now, so that the box appears on the cleared screen and not in the saved
    // image.
    if (!cpWarning.empty()) shortAlert(cpWarning);
    standardSettings();
  } else {
    // Emptied first, so that the main catalogue lands in slot 1 again and the other entries are
    // numbered afresh.
    for (const char* a : kCatalogueArrays) detail::arrayVar(a)->clear();
    rt::xpr::assignVariable("FIL_FILE", Value::number(1));
    for (const char* s : kStandardSlots) rt::xpr::assignVariable(s, Value());
  }
  loadCatalogue(st.dataDir);
  readApplication();
  if (!reinit) {
    SlotInfo apl = slotInfo(slotOf("apl"));
    // Comes after both loads: the directory is that of the APL slot and the file name comes from
    // the application record.
    ui::loadColours(apl.dir, st.colourFile);
  }
  // Set last, so a fault in any step of a first start is still shown by shortAlert.
  st.started = true;
}

// ---- End

void fatal(int level, const std::string& message) { Y_END(level, Value::text(message)); }

namespace {
EndStandIn& endStandIn() {
  static EndStandIn standIn;
  return standIn;
}
}  // namespace

void setEndStandIn(EndStandIn standIn) { endStandIn() = std::move(standIn); }

namespace {
IdleStandIn& idleStandIn() {
  static IdleStandIn standIn;
  return standIn;
}
}  // namespace

void setIdleStandIn(IdleStandIn standIn) { idleStandIn() = std::move(standIn); }

std::string Y_BUILD() { return "Linux (" + std::string(kRuntimeVersion) + ")"; }

bool Y_IDLE(std::string_view event) {
  if (idleStandIn()) idleStandIn()(event);
  return false;
}

// Works in a fixed order: message on screen, log record, terminal restored, text on standard
// output, X_END, exit. Faults while showing or logging are mostly swallowed so that the later
// steps are still reached.
void Y_END(int level, const Value& message, const Value& lines) {
  if (endStandIn()) {
    endStandIn()(level, message, lines);
    throw rt::xpr::Error(
        rt::xpr::makeError(rt::xpr::kGenNone, message.isText() ? message.str() : std::string(), "Y_END"));
  }
  StartState& st = state();
  if (level < 0) level = 0;
  if (st.ending) {  // a fault while ending: leave at once
    setExitCode(level);
    exitProgram();
  }
  // Set before the first step that can fail, so a fault from here on takes the short way out
  // above.
  st.ending = true;
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("!"));
  // Done before anything is drawn, so a fault during the ending no longer reaches the handler
  // installed by Y_BEGIN.
  if (st.saved) rt::xpr::setErrorHandler(st.previousHandler);
  auto& con = rt::term::console();
  Value batch = detail::var(vars::kApelbat);
  // A batch run skips every on-screen message and wait; the text still goes to standard output.
  bool batchMode = batch.isLogical() && batch.logical();
  std::string text = message.isText() ? message.str() : std::string();
  std::string shown = (level > 0 ? "EROARE: " : "") + text;
  bool hasLines = lines.isArray() && !lines.arr()->empty();
  try {
    if (!batchMode) {
      // Lines go before the message. If the start has not finished they are not drawn and appear
      // on standard output alone.
      if (hasLines) {
        if (st.started) endPopup(*lines.arr());
      } else if (message.isText() && st.started) {
        con.fill({con.maxRow(), 0, con.maxRow(), con.maxCol()}, ' ', con.colour(rt::term::ColourRole::kStandard));
        con.writeText(con.maxRow(), 1, centred(shown + "...", con.maxCol() - 1));
        if (level > 0) ui::beepError();
        con.refresh();
        detail::idleWait(0);
      } else if (message.isText()) {
        shortAlert(shown + "...");
      }
    }
  } catch (const rt::term::HeadlessInputExhausted&) {
    // Passed on explicitly, as the catch-all below would otherwise swallow it.
    throw;
  } catch (...) {
    // Showing the message must never keep the run from ending.
  }
  if (level > 0) {
    try {
      // The record is written only if the log could be locked, and carries the message without its
      // prefix.
      if (Y_LOGLOCK()) {
        Y_LOG("<", std::nullopt, text);
        Y_LOGCLOSE();
      }
    } catch (const ProgramEnd&) {
      // An end of the program raised while logging must get through; other faults in the log are
      // dropped.
      throw;
    } catch (...) {
    }
  }
  if (st.saved) {
    con.restoreImage({0, 0, st.maxRow, st.maxCol}, st.screen);
    con.setCursorShape(rt::term::CursorShape::kNormal);
    con.setCursorShape(st.shape);
    con.setColour(st.colour);
    // Only the row was saved, so the cursor returns to the first column.
    con.setCursorPos(st.cursorRow, 0);
    con.refresh();
  }
  // The terminal is given up before the text is written, so the output below comes after the
  // screen handling is over.
  if (endHooks().releaseTerminal) endHooks().releaseTerminal();
  // Level 1 with the message "Lipsa" gives two line breaks, "EROARE: Lipsa" and one more break;
  // level 0 has neither the prefix nor the last break.
  std::string out;
  if (hasLines) {
    out += "\r\n";
    for (const Value& l : *lines.arr())
      if (l.isText()) out += "\r\n" + l.str();
    out += "\r\n";
  } else if (message.isText()) {
    out += "\r\n\r\n" + shown;
  }
  // The call trace is added from level 2 up; level 3 and above ask callTrace for its other form.
  if (level > 1) {
    for (const std::string& line : rt::xpr::callTrace(level >= 3 ? 1 : 0)) out += "\r\n" + line + "  ";
  }
  if (level > 0) out += "\r\n";
  writeStdout(out);
  ui::watchKey(">");
  // Set before X_END runs, so the code is already in place if that function ends the program
  // itself.
  setExitCode(level);
  rt::xpr::callFunctionOr("X_END", {}, Value());
  exitProgram();
}

// ---- Registration

namespace {

using rt::xpr::Args;

// The information box is shown unless the third argument is a logical false, whereas reinit needs
// an explicit true; arguments count from 1.
Value fnYBegin(Args& a) {
  Y_BEGIN(a[1].isText() ? a[1].str() : std::string(), a[2], !(a[3].isLogical() && !a[3].logical()),
          a[4].isLogical() && a[4].logical());
  return {};
}

// A level that is not a number counts as 0, a normal end. No return is needed, since Y_END does
// not come back.
Value fnYEnd(Args& a) { Y_END(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0, a[2], a[3]); }

// Only a logical true changes the flag; passing false just reads it.
Value fnStarted(Args& a) {
  if (a[1].isLogical() && a[1].logical()) setStartedFlag();
  return Value::logical(startedFlag());
}

Value fnNewAlias(Args& a) {
  Y_NEWALIAS(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  return {};
}

Value fnExtUse(Args& a) {
  ValueVector args;
  // Copies just the arguments really given, so newExtUse can tell a missing one from its place in
  // the list.
  for (int i = 1; i <= a.count(); ++i) args.push_back(a[i]);
  return newExtUse(args);
}

// The raw image saved by Y_BEGIN; empty text until a start has taken one.
Value fnScreenBuf(Args&) { return Value::text(state().screen); }
Value fnIdle(Args& a) { return Value::logical(Y_IDLE(a[1].isText() ? a[1].str() : std::string())); }
Value fnBuild(Args&) { return Value::text(Y_BUILD()); }

constexpr rt::xpr::FunctionEntry kYvrmbegFunctions[] = {
    {"Y_BEGIN", fnYBegin},   {"Y_END", fnYEnd}, {"Y_YVRMSTARTED", fnStarted},
    {"Y_SCREENBUF", fnScreenBuf}, {"Y_IDLE", fnIdle}, {"Y_BUILD", fnBuild},
    {"Y_NEWALIAS", fnNewAlias},  {"Y_EXTUSE", fnExtUse},
};

}  // namespace

namespace detail {
void registerYvrmbeg() { rt::xpr::registerFunctions(kYvrmbegFunctions); }
}  // namespace detail

CodePageChoice chooseCodePages(std::string_view termCp, std::string_view hostCp) {
  CodePageChoice choice;
  std::string term = rt::xpr::upperAscii(rt::xpr::trimRight(termCp));
  std::string host = rt::xpr::upperAscii(rt::xpr::trimRight(hostCp));
  if (term.empty()) return choice;  // a host code page alone does nothing
  choice.terminal = term;
  if (host.empty()) return choice;
  // Any name containing 852 is accepted, such as "CP852" or "IBM852", and is kept in upper case.
  if (host.find("852") != std::string::npos) {
    choice.host = host;
  } else {
    // A refusal leaves host empty and keeps the terminal page: "1250" as host sets only the
    // warning.
    choice.warning = "Pagina de cod " + host + " (Y_HOSTCP) nu este acceptata: datele raman in pagina de cod 852";
  }
  return choice;
}

}  // namespace startup
