// Module UPDATE: see xupdate.hpp.
#include "commands/xupdate.hpp"

#include <sodium.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "commands/gcmd.hpp"
#include "commands/prgexec.hpp"
#include "editors/ymemo.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/console.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"
#include "startup/apllib.hpp"
#include "startup/netlib.hpp"
#include "startup/xsales.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/fileonpa.hpp"
#include "tools/oscmd.hpp"
#include "tools/pathval.hpp"
#include "tools/textio.hpp"
#include "tools/webget.hpp"
#include "tools/xlinux.hpp"
#include "tools/xtools.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"

namespace vars = rt::xpr::vars;

namespace commands {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;

namespace {

// The fetch and the unpacking may take long on a slow line; past these they
// are stopped rather than hang the station.
constexpr double kFetchSeconds = 600;
// A signature is one short line.
constexpr std::uintmax_t kMaxSignatureBytes = 1024;
constexpr double kUnpackSeconds = 600;
// The memo-line width the update text is cut at.
constexpr std::size_t kLineWidth = 254;
// The maker's update page when the installation sets none.
constexpr const char* kDefaultUpdatePage = "https://update.tarvosoft.ro/";

using rt::xpr::build::num;
using rt::xpr::build::txt;

using rt::xpr::lowerAscii;
using rt::xpr::upperAscii;
std::string trim(std::string_view s) { return rt::xpr::trimBoth(s); }
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lowerAscii(s.substr(0, prefix.size())) == lowerAscii(prefix);
}
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}
using rt::xpr::textOr;

Value call(std::string_view name, ValueVector args, Value fallback = {}) {
  return rt::xpr::callFunctionOr(name, args, std::move(fallback));
}
// The upgrade goes back to a menu that repaints the message line: every
// outcome waits for a key so that the user reads it.
void showError(const std::string& message) { ui::showMessage(ui::kLevelError, message, num(0)); }

// A directory, a missing path or a path that cannot be examined answers false; the error code
// keeps the test from throwing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// True means that no regular file is left at the path, so an absent file counts as erased and
// callers need no test of their own.
bool safeErase(const std::string& path) {
  if (!fileExists(path)) return true;
  return startup::Y_SAFEERASE(path);
}

// Reads a file in one piece, but only after its size has passed the limit, which is itself still
// allowed. When the file cannot be opened or is too big, *bytes keeps its old value; fileNote
// relies on this to file an empty log. An empty file is a success with empty bytes.
bool readWholeFile(const std::string& path, std::uint64_t limit, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > limit) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *bytes = s.str();
  return !in.bad();
}

// "/tmp" and "/tmp/" both give "/tmp/x" for the name "x"; an empty directory leaves the name
// relative to the current one.
std::string joinDir(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string temporaryDir() {
  std::string d = tools::temporaryDirectory();
  return d.empty() ? std::string(".") : d;
}

std::string stationId() { return startup::Y_STATID(); }

// Pads or cuts to w (Y_PADR) and centres in w (Y_PADC).
using rt::xpr::padRight;
// An odd blank goes to the right: 5 characters in a width of 10 get 2 blanks before and 3 after. A
// longer text is cut at the width.
std::string padCentre(std::string_view s, std::size_t w) {
  if (s.size() >= w) return std::string(s.substr(0, w));
  std::size_t left = (w - s.size()) / 2;
  return std::string(left, ' ') + std::string(s) + std::string(w - s.size() - left, ' ');
}

// ---- Versions
struct VersionParts {
  std::string lead;                  // "V" of "V 3.50.0", upper-cased and trimmed
  std::vector<unsigned long> parts;  // 3, 50, 0
  // Set only when the whole text fitted the pattern; while false, parts may hold the numbers read
  // before the bad place.
  bool ok = false;
};
// Takes everything before the first digit as the lead, then numbers separated by single dots up to
// the end. "V 3.50.0" gives the lead "V" and 3, 50, 0. "V", "3..5", "3.50." and "3.50b" leave ok
// false, and the callers then compare the plain texts.
VersionParts splitVersion(std::string_view text) {
  VersionParts v;
  std::string t = trim(text);
  std::size_t i = 0;
  while (i < t.size() && !std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
  v.lead = upperAscii(trim(t.substr(0, i)));
  if (i == t.size()) return v;
  while (i < t.size()) {
    std::size_t start = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    // Nine digits at most keep the number below 2^32, so strtoul cannot overflow even where
    // unsigned long has 32 bits.
    if (i == start || i - start > 9) return v;
    v.parts.push_back(std::strtoul(t.substr(start, i - start).c_str(), nullptr, 10));
    if (i == t.size()) break;
    if (t[i] != '.' || i + 1 == t.size()) return v;
    ++i;
  }
  v.ok = true;
  return v;
}

// ---- The fetch
// The fetch target is the source itself (a package already in the
// temporary directory): erasing it first would lose it.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  // Equivalence is asked of the file system, so two spellings of one path, or a link and its
  // target, count as the same file.
  return std::filesystem::exists(a, ec) && std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

std::string cutLeft(const std::string& s, int width) { return tools::pathTail(s, width); }

// An argument that names a file and could be read as an option.
std::string asOperand(const std::string& path) { return !path.empty() && path[0] == '-' ? "./" + path : path; }

// maxBytes > 0: a source longer than that is refused before it is copied
// or while it downloads, so nothing larger than its reader takes is fetched.
bool fetchInto(const std::string& source, const std::string& target, std::string* error, std::uintmax_t maxBytes = 0) {
  const std::string tooLarge = "Fisier de update prea mare: " + cutLeft(source, 45);
  if (!isWebSource(source)) {
    std::error_code ec;
    // A missing source counts as fitting, so that it gets its own message further down. A size
    // that cannot be read comes back as the largest value and is refused under any smaller limit.
    bool fits = maxBytes == 0 || !fileExists(source) || std::filesystem::file_size(source, ec) <= maxBytes;
    // The comma form, here and in the returns below, stores the message first and then yields
    // false. A source that already is the target needs no copy, only the size test.
    if (sameFile(source, target)) return fits || (*error = tooLarge, false);
    if (!safeErase(target)) return *error = "Fisierul destinatie vech nu poate fi sters!", false;
    if (!fileExists(source)) return *error = "Fisier inexistent: " + cutLeft(source, 55), false;
    if (!fits) return *error = tooLarge, false;
    tools::copyFile(source, target);
  } else {
    if (!safeErase(target)) return *error = "Fisierul destinatie vech nu poate fi sters!", false;
    tools::WebFetchResult r = tools::fetchAddress(source, target, kFetchSeconds, maxBytes);
    if (r.status == tools::WebFetchStatus::kTooLarge) return *error = tooLarge, false;
    if (r.status == tools::WebFetchStatus::kFailed)
      return *error = "Eroare descarcare pachet update! (wget: cod " + std::to_string(r.exitCode) + ")", false;
    if (!r.ok()) return *error = tools::webFetchMessage(r, source), false;
  }
  // The old target was erased before the fetch, so a file found here was written by this fetch and
  // is not a leftover. This is also the only check on the local copy.
  if (!fileExists(target)) return *error = "Eroare descarcare pachet update!", false;
  return true;
}

// ---- The upgrade
// The database directory's last component.
std::string databaseName() {
  // "/srv/data/firm1/" gives "firm1": trailing slashes of either kind go first, otherwise the last
  // component would be empty. An unset data directory stands for the current one.
  std::string dir = trim(startup::dataDir());
  if (dir.empty()) dir = std::filesystem::current_path().string();
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::size_t cut = dir.find_last_of("/\\");
  return cut == std::string::npos ? dir : dir.substr(cut + 1);
}

// The element number is 1-based and must be at least 1, as only the upper end is checked. A
// missing variable or a shorter array gives an empty text.
Value applicationIdentity(int element) {
  auto id = rt::xpr::findVariable(vars::kYApplidnt);
  if (!id || !id->isArray() || id->arr()->size() < static_cast<std::size_t>(element)) return txt("");
  return (*id->arr())[static_cast<std::size_t>(element) - 1];
}

std::string applicationCode() {
  auto v = rt::xpr::findVariable(vars::kYApplcode);
  return v && v->isText() ? trim(v->str()) : std::string();
}

// Null when no work areas are bound or the alias is not open. The pointer is looked up again after
// steps that may open or close tables.
rt::dbf::Table* openTable(std::string_view alias) {
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  return areas ? areas->byAlias(alias) : nullptr;
}

// `save` is an array value: the open appends to it what the close puts back.
bool useAlias(std::string_view alias, const Value& save, std::string_view mode = {}) {
  // The open counts only when the alias can also be found afterwards, which lets callers use
  // openTable's result without another test.
  return startup::Y_USEALIAS({std::string(alias)}, save.arr(), mode) && openTable(alias) != nullptr;
}
void closeAlias(std::string_view alias, const Value& save) { startup::Y_CLOSEALIAS({std::string(alias)}, save.arr()); }

bool selectAlias(std::string_view alias) {
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  return areas && areas->select(alias);
}

// An option window of lines and buttons; the button chosen (1-based), 0
// for Esc.
int askOptions(const std::string& flags, const std::string& palette, const std::vector<std::string>& lines,
               const std::vector<std::string>& buttons) {
  ValueVector l, b;
  for (const auto& s : lines) l.push_back(txt(s));
  for (const auto& s : buttons) b.push_back(txt(s));
  Value w =
      ui::newOptions(txt(flags), {}, {}, {}, txt(palette),
                     Value::array({Value::array(std::move(l)), Value::array(std::move(b))}), Value::array({num(1)}));
  Value r = ui::popupWindow(w, {});
  // Esc and a window that closes without a logical true both give 0. Callers must therefore treat
  // 0 as a refusal, as chooseSource and confirmed do.
  if (!r.isLogical() || !r.logical()) return 0;
  Value params = ui::el(w, ui::kWParams);
  if (params.isArray() && !params.arr()->empty() && (*params.arr())[ui::kOButton - 1].isNumber())
    return rt::xpr::toInt((*params.arr())[ui::kOButton - 1].num());
  return 0;
}

void refuse(const std::vector<std::string>& lines) { askOptions("OW", "WARNING", lines, {" Abandon "}); }

// The exclusive hold on the applications table for the run of the script.
class ApplicationsHold {
 public:
  // The array must exist before take() runs, because the open appends to it what release() later
  // hands to the close.
  ApplicationsHold() : save_(Value::array()) {}
  ~ApplicationsHold() { release(); }
  // Empty when held, else the message.
  std::string take() {
    // A table that was already open is used as it stands. opened_ then stays false and release()
    // leaves the table open for its owner.
    rt::dbf::Table* apl = openTable("apl");
    if (!apl) {
      if (!useAlias("apl", save_, "E")) return "Nu se poate deschide exclusiv fisierul de Aplicatii";
      opened_ = true;
      apl = openTable("apl");
    }
    // Open but shared (also when the open could not make it exclusive):
    // the table lock keeps every other station out.
    if (apl->shared()) {
      selectAlias("apl");
      bool held = startup::Y_FILLOCK();
      // A table opened just above stays marked in opened_, so the destructor still closes it after
      // this refusal.
      if (!held) return "Fisierul Aplicatii nu poate fi blocat!";
      locked_ = true;
    }
    return {};
  }
  // May run more than once: each flag is cleared after its step, so the explicit calls in
  // upgrade() and the destructor do not undo anything twice. The lock goes before the close, while
  // the table can still be found.
  void release() {
    if (locked_) {
      // The table is looked up anew because the script may have closed it in the meantime; ABANDON
      // with "C" closes every table.
      if (rt::dbf::Table* apl = openTable("apl")) static_cast<void>(apl->unlock());
      locked_ = false;
    }
    if (opened_) {
      closeAlias("apl", save_);
      opened_ = false;
    }
  }

 private:
  Value save_;
  bool locked_ = false;
  bool opened_ = false;
};

// Every applications record of the application gets the new version.
bool writeVersion(const std::string& code, const std::string& version) {
  rt::dbf::Table* apl = openTable("apl");
  if (!apl) return false;
  int codePos = apl->fieldPos("CODE"), vPos = apl->fieldPos("V");
  if (codePos <= 0 || vPos <= 0) return false;
  // The record position is kept and restored at the end, as the table may belong to someone else
  // who had it open on a certain record.
  std::uint32_t rec = apl->recNo();
  bool ok = true;
  apl->goTop();
  while (!apl->eof()) {
    if (!apl->deleted() && rt::xpr::trimRight(apl->getString(codePos)).substr(0, code.size()) == code)
      ok = apl->putString(vPos, version).ok() && ok;
    apl->skip(1);
  }
  ok = apl->commit().ok() && ok;
  apl->goTo(rec);
  return ok;
}

// The note filed in the notes table of the data-file engine. The engine
// must know its notes file J_; without it nothing is written.
void fileNote(const std::string& title, const std::string& logPath) {
  // A missing SAL_FINDEX gives something other than a positive number and ends here like an
  // unknown notes file.
  Value index = call("SAL_FINDEX", {txt("J_")});
  if (!index.isNumber() || index.num() <= 0) {
    showError("Fisierul Notite nu este disponibil; nota de update nu s-a salvat !");
    return;
  }
  Value save = Value::array();
  if (!useAlias("j_", save)) {
    showError(" Eroare deschidere Notite !");
    return;
  }
  // Closes the notes table on every return from here on. It is built only after a successful open,
  // so a failed open closes nothing.
  struct Close {
    Value save;
    ~Close() { closeAlias("j_", save); }
  } closer{save};
  selectAlias("j_");
  rt::dbf::Table* j = openTable("j_");
  // A notes table of another layout would get a blank record.
  if (j->fieldPos("SJ_A1") <= 0 || j->fieldPos("SJ_O") <= 0) {
    showError("Fisierul Notite nu are campurile notei; nota de update nu s-a salvat !");
    return;
  }
  bool added = startup::Y_FILLOCK() && startup::Y_ADDREC();
  if (!added) {
    showError(" Eroare salvare in Notite !");
    // The lock may have succeeded and only the new record failed, so it is given back in either
    // case.
    static_cast<void>(j->unlock());
    return;
  }
  // Cleared first, so that a number left from earlier cannot end up in this note. J_INCR is
  // expected to fill it; if it stays NIL, put() skips the number field.
  rt::xpr::assignVariable("J_02A", Value());
  // J_INCR belongs to the installation's data; without it the note has no
  // number rather than an error in the middle of the upgrade.
  if (gcmdBegin("J_INCR")) {
    gcmdRun();
    gcmdEnd();
  }
  std::string log;
  // The result is ignored on purpose of the flow: an unreadable or oversized log leaves the text
  // empty and the note is still filed under its title.
  readWholeFile(logPath, kMaxUpdateText, &log);
  while (!log.empty() && log.back() == '\x1A') log.pop_back();
  auto put = [&](std::string_view field, const Value& v) {
    // Only SJ_A1 and SJ_O were required above; any other field the table lacks is passed over, and
    // NIL values are not written.
    int pos = j->fieldPos(field);
    if (pos > 0 && !v.isNil()) rt::dbf::writeFieldValue(*j, pos, v);
  };
  auto number = rt::xpr::findVariable("J_02A");
  put("SJ_02A", number ? *number : Value());
  put("SJ_02B", Value::date(rt::xpr::localTimeNow().julianDay));
  put("SJ_02C", txt("UPG"));
  put("SJ_A1", txt(title));
  put("SJ_O", txt(log));
  // The commit comes before the unlock, so another station that gets the lock finds the record
  // already written.
  bool written = j->commit().ok();
  static_cast<void>(j->unlock());
  if (!written) showError(" Eroare salvare in Notite !");
}

struct UpgradeRun {
  std::string name;  // the package file name
  Value state;       // the hash UPDATE
  std::string program;

  // The state must already hold a hash, since the cast is not checked; upgrade() creates it before
  // the first get or put. An absent key reads as NIL, and text() has its own default for that.
  Value get(std::string_view key) const {
    auto* h = dynamic_cast<rt::xpr::Hash*>(state.obj().get());
    const Value* v = h->find(key);
    return v ? *v : Value();
  }
  void put(std::string_view key, Value v) { dynamic_cast<rt::xpr::Hash*>(state.obj().get())->put(key, std::move(v)); }
  std::string text(std::string_view key) const { return textOr(get(key)); }
};

// Steps 2 and 3: the source; false on Esc.
bool chooseSource(UpgradeRun& u) {
  // The question is asked only when Y_UPD_LINK names another source; without it the update page is
  // taken silently. Whatever the branch, the link built below ends in the package file name, and
  // signatureAccepted depends on that when it replaces the name.
  std::string src = tools::systemEnv("Y_UPD_LINK");
  if (!trim(src).empty()) {
    int width = rt::term::console().maxCol() - 8;
    int b = askOptions(
        "OW", "WARNING",
        {"", "Alegeti sursa de unde se descarca update-ul:", "-pagina TARVO Soft (presupune legatura la internet)",
         "-sursa alternativa:", " " + cutLeft(trim(src), width), ""},
        {" Pagina TARVO Soft ", " Sursa alternativa "});
    if (b == 0) return false;
    // Button 1 drops the alternative source; button 2 keeps the one from the environment.
    if (b == 1) src = makerUpdatePage();
  }
  src = trim(src);
  std::string link;
  if (src.empty()) {
    link = makerUpdatePage() + u.name;
  } else if (isWebSource(src)) {
    link = src.back() == '/' ? src + u.name : src + "/" + u.name;
  } else {
    link = joinDir(tools::osPath(src, false), u.name);
  }
  u.put("UPD_LINK", txt(link));
  return true;
}

// Fetches the signature beside the package and checks it when the
// installation names the maker's key.
bool signatureAccepted(const UpgradeRun& u, const std::string& packagePath) {
  // The key has three states: not set, where the package is accepted without a signature; set but
  // malformed, where the upgrade stops; and usable, where the signature file is fetched and must
  // match.
  auto key = signatureKey();
  if (!key) return true;
  if (key->empty()) {
    showError("Cheia de verificare a pachetelor de update (YTAV_UPD_CHEIE) este eronata!");
    return false;
  }
  std::string link = u.text("UPD_LINK");
  std::string sigName = signatureFileName(u.name);
  // Cuts exactly the package name off the end of the link and puts the signature name there, so
  // both files come from the same place: ".../YDASK35.UPD" becomes ".../YDASK35.SIG".
  std::string sigLink = link.substr(0, link.size() - u.name.size()) + sigName;
  std::string sigPath = joinDir(temporaryDir(), sigName);
  std::string err;
  bool ok = fetchInto(sigLink, sigPath, &err, kMaxSignatureBytes);
  std::string package, signature;
  // Each step runs only if the one before it succeeded, so a failed fetch, an unreadable file and
  // a wrong signature all end in the same refusal. The signature file is erased in every case.
  ok = ok && readWholeFile(packagePath, kMaxUpdateText, &package) &&
       readWholeFile(sigPath, kMaxSignatureBytes, &signature) && signatureValid(package, signature, *key);
  safeErase(sigPath);
  if (!ok) showError("Pachetul de update nu are o semnatura valida!");
  return ok;
}

// Step 10: the message box; true when the script may run.
bool confirmed(const UpgradeRun& u, const UpdateText& t) {
  std::string first = "Update " + u.program + " " + t.version;
  std::size_t w = first.size();
  for (const auto& m : t.messages) w = std::max(w, m.size());
  // The box is as wide as its longest line but at most 60: a title of 20 and a message of 72
  // characters give 60, and padRight cuts the message there.
  w = std::min<std::size_t>(w, 60);
  std::vector<std::string> lines{padCentre(first, w)};
  for (const auto& m : t.messages) lines.push_back(padRight(m, w));
  lines.push_back("");
  // exec is set by a "//#DO" line in the version block that applies. Without one the messages are
  // shown with a single button and the script does not run.
  if (!t.exec) {
    askOptions("O", "*", lines, {" Abandon "});
    return false;
  }
  // The script changes the database: it always asks, even when the block
  // has nothing to say.
  lines.push_back(" Executati ?");
  // Only button 1 lets the script run; " NU " gives 2 and Esc gives 0.
  return askOptions("O", "*", lines, {" DA ", " NU "}) == 1;
}

// Leads one upgrade through its stages: choose the source, check access and the application's
// record, fetch and verify the package, read its text, refuse or confirm, run the script, then
// record the version and the note. Until the hold is taken, a refusal leaves the database as it
// was. Later stages depend on destructors to close the window and free the table on every exit.
void upgrade() {
  rt::xpr::PrivateScope scope;
  UpgradeRun u;
  u.name = packageFileName(textOr(applicationIdentity(2)), textOr(applicationIdentity(3)));
  // fileNote assigns J_02A and J_INCR works on it; declared here, it is private to this run and
  // disappears with the scope.
  scope.declare("J_02A");
  u.state = rt::xpr::makeHash();
  // The script reaches the hash under the name UPDATE, and this is how the ERR flag it sets gets
  // to the test after prgExec.
  scope.declare("UPDATE", u.state);
  u.program = upgradeProgramName(textOr(applicationIdentity(2)));
  std::string tmp = temporaryDir();
  // Every key is filled before anything can fail or run, so a script that reads one finds a value
  // of the right type.
  for (const char* k : {"UPD_LINK", "UPD_FILE", "BD_VERS", "UPD_STRING", "UPD_VERS"}) u.put(k, txt(""));
  u.put("UPD_VERSMES", Value::array());
  u.put("UPD_EXEC", Value::logical(false));
  u.put("UPD_SCRIPT", txt(""));
  u.put("BD_NAME", txt(databaseName()));
  u.put("PROGRAM", txt(u.program));
  u.put("LOG_FILE", txt(""));
  u.put("ERR", Value::logical(false));

  if (!chooseSource(u)) return;
  std::string updFile = joinDir(tmp, u.name);
  u.put("UPD_FILE", txt(updFile));

  // Tested before the fetch, so a station limited to consultation does not download a package it
  // could not apply.
  if (startup::Y_SETACCESMODE() == "R") return showError("Baza de date este cu regim de Consultare!");

  std::string code = applicationCode();
  {
    // The table is open only inside this block. The version is copied out before the close, and
    // the close precedes the test for a missing record, so both outcomes leave the table closed
    // through the long fetch and the questions.
    Value save = Value::array();
    if (!useAlias("apl", save)) return showError("Nu se poate deschide fisierul aplicatii !");
    selectAlias("apl");
    startup::AppRecord rec = startup::findApplication(code);
    rt::dbf::Table* apl = openTable("apl");
    int vPos = apl->fieldPos("V");
    std::string version = rec.found && vPos > 0 ? trim(apl->getString(vPos)) : std::string();
    closeAlias("apl", save);
    if (!rec.found) return showError("Aplicatie neinregistrata in Aplicatii: " + code);
    u.put("BD_VERS", txt(version));
  }

  std::string err;
  if (!fetchInto(u.text("UPD_LINK"), updFile, &err, kMaxUpdateText)) return showError(err);
  if (!fileExists(updFile)) return showError("Nu s-a descarcat fisierul de update !");
  if (!signatureAccepted(u, updFile)) {
    safeErase(updFile);
    return;
  }
  std::string text;
  bool wellFormed = readContainerFile(updFile, &text);
  // The text is in memory by now, so the package file goes whether or not it was well formed.
  safeErase(updFile);
  if (!wellFormed) return showError("Fisierul de update este eronat/ nu este disponibil!");

  UpdateText t = readUpdateText(text, u.text("BD_VERS"));
  u.put("UPD_VERS", txt(t.version));
  ValueVector messages;
  for (const auto& m : t.messages) messages.push_back(txt(m));
  u.put("UPD_VERSMES", Value::array(std::move(messages)));
  u.put("UPD_EXEC", Value::logical(t.exec));
  u.put("UPD_SCRIPT", txt(t.script));
  auto blank = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; });
  };
  if (!t.complete() || blank(t.version) || blank(t.script)) return showError("Fisier update, structura eronata!");

  // The refusal by version comes before the confirmation, so the user is not asked about a package
  // that cannot apply.
  if (auto lines = versionRefusal(u.program, t, u.text("BD_VERS")); !lines.empty()) return refuse(lines);
  if (!confirmed(u, t)) return;

  ApplicationsHold hold;
  if (std::string m = hold.take(); !m.empty()) return showError(m);

  std::string logPath = joinDir(tmp, upgradeLogName(code, t.version, stationId()));
  u.put("LOG_FILE", txt(logPath));
  {
    // The writer ends the program on an open error; the upgrade only
    // reports it.
    std::ofstream probe(logPath, std::ios::binary | std::ios::trunc);
    if (!probe) {
      // showError waits for a key; the table is freed first so that other stations are not kept
      // out while the message stands.
      hold.release();
      return showError("Nu se poate deschide fisierul " + logPath);
    }
  }
  tools::openOut(logPath);
  struct Window {
    // The message window spans the rest of the function, including the log viewer, and the
    // destructor closes it on every way out.
    Window() { newMsg(); }
    ~Window() { endMsg(); }
  } window;
  std::string full = tools::truePath(logPath);
  std::string title = "Update " + u.program + " " + t.version;
  for (const std::string& line :
       {title, "Societatea:   " + textOr(startup::companyField("SH_NAME")), "Baza de date: " + u.text("BD_NAME"),
        std::string(63, '~'), "Fisier jurnal upgrade: " + full, std::string()})
    tools::currentOut().putLine(line);

  bool ok = false;
  bool failed = false;
  try {
    // Gives false when the script is abandoned or left by Esc. A run-time error that arrives here
    // is turned into the same false, so the log is still closed and shown.
    ok = prgExec(t.script);
  } catch (const rt::xpr::Error&) {
    ok = false;
  }
  // The script's own flag outranks a normal end: with ERR true the version is not written even if
  // the script ran to its last line.
  Value errFlag = u.get("ERR");
  failed = errFlag.isLogical() && errFlag.logical();
  if (failed) {
    tools::currentOut().putLine("*** Update cu erori, nu se actualizeaza versiunea bazei de date!");
  } else if (ok) {
    // Must happen before hold.release(), while other stations are still kept out of the
    // applications table.
    if (!writeVersion(code, t.version)) showError("Versiunea bazei de date nu s-a putut actualiza in Aplicatii!");
    std::string verErr;
    startup::databaseVersion(true, &verErr);
    if (verErr.empty()) call("X_INFGEN", {});
  }
  hold.release();
  // The log is closed before fileNote reads it and the viewer opens it, so both see everything
  // written. The hold was released just before, as the viewer may stay open for long.
  tools::currentOut().close();

  // A script that was abandoned without setting ERR leaves no note, only the log on the screen.
  if (ok || failed) fileNote((failed ? "Err-" : "") + title, logPath);

  editors::viewFile(logPath, txt(title), 150, 60, "P");
  ui::showMessage(ui::kLevelHelp, "Terminat", {});
}

// ---- Registered functions
Value fnUpdate(Args&) {
  try {
    upgrade();
  } catch (const rt::xpr::Error&) {
    // The recover sequence: an error inside ends the upgrade; the handler
    // has shown it.
  }
  return Value::logical(true);
}

// The text goes back through the second argument even on failure, when it may hold the chunks
// unpacked before the bad one; callers must go by the logical result.
Value fnUup(Args& a) {
  std::string text;
  bool ok = a[1].isText() && readContainerFile(a[1].str(), &text);
  a.assign(2, txt(text));
  return Value::logical(ok);
}

// A damaged chunk and an argument that is not text both give an empty text, the same as a chunk
// that holds nothing.
Value fnZipUncompress(Args& a) {
  if (!a[1].isText()) return txt("");
  return txt(inflateChunk(a[1].str()).value_or(std::string()));
}

Value fnDownload(Args& a) {
  std::string err;
  // Without a text as third argument the mode is "u", so the package is unpacked and the second
  // argument names a directory. The fourth argument receives the message, empty on success.
  bool ok = a[1].isText() && a[2].isText() &&
            fetchPackage(a[1].str(), a[2].str(), a[3].isText() ? a[3].str() : std::string("u"), &err);
  if (!a[1].isText() || !a[2].isText()) err = "Argument eronat";
  a.assign(4, txt(err));
  return Value::logical(ok);
}

Value fnUnpack(Args& a) {
  std::string err;
  bool ok = a[1].isText() && a[2].isText() && unpackArchive(a[1].str(), a[2].str(), &err);
  if (!a[1].isText() || !a[2].isText()) err = "Argument eronat";
  a.assign(3, txt(err));
  return Value::logical(ok);
}

// These names are what scripts call, so renaming one breaks the scripts that use it; a new
// function becomes callable by adding its pair here.
constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"X_UPDATE", fnUpdate},         {"X_UUP", fnUup},       {"ZIPUNCOMPRESS", fnZipUncompress},
    {"UP_DOWNL_UPACK", fnDownload}, {"X_UNPACK", fnUnpack},
};

}  // namespace

// ---- The container
std::optional<std::string> inflateChunk(std::string_view chunk) {
  if (chunk.size() < 8) return std::nullopt;
  std::uint64_t length = 0;
  // The first 8 bytes give the unpacked length, highest byte first: six zero bytes, then 1 and 44,
  // mean 1 * 256 + 44 = 300. It is checked against the limit before the buffer is allocated.
  for (int i = 0; i < 8; ++i) length = (length << 8) | static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)]);
  if (length > kMaxChunkText) return std::nullopt;
  std::string out(static_cast<std::size_t>(length), '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data() + 8));
  z.avail_in = static_cast<uInt>(chunk.size() - 8);
  // One byte more than stated, so a stream that inflates to more is seen.
  std::string spare(1, '\0');
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&z, Z_FINISH);
  // The stream filled the stated length without reaching its end. One spare byte lets inflate
  // either finish or produce a byte too many.
  if (rc == Z_BUF_ERROR && z.avail_out == 0) {
    z.next_out = reinterpret_cast<Bytef*>(spare.data());
    z.avail_out = 1;
    rc = inflate(&z, Z_FINISH);
  }
  // All three must hold: the stream ended, it gave exactly the stated length and no input is left
  // over. With 300 stated, a stream of 301 bytes fails on total_out and one of 299 does too.
  bool ok = rc == Z_STREAM_END && z.total_out == length && z.avail_in == 0;
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

// Walks chunks that each follow a three-byte length, after the "YUPD:" mark. The mark alone is
// valid and gives an empty text. On false, *text may hold the chunks before the bad one.
bool parseContainer(std::string_view bytes, std::string* text) {
  text->clear();
  if (bytes.size() < 5 || bytes.substr(0, 5) != "YUPD:") return false;
  std::size_t pos = 5;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 3) return false;
    std::size_t n = 0;
    for (int i = 0; i < 3; ++i) {
      // Each length digit is stored as 255 minus its character code: "120" is held as the bytes
      // 206, 205, 207. Three digits limit a chunk to 999 bytes.
      auto digit =
          static_cast<unsigned char>(255 - static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]));
      if (digit < '0' || digit > '9') return false;
      n = n * 10 + (digit - '0');
    }
    pos += 3;
    if (bytes.size() - pos < n) return false;
    auto chunk = inflateChunk(bytes.substr(pos, n));
    // The sum is tested before the append, so many small chunks cannot grow the text past the
    // limit.
    if (!chunk || text->size() + chunk->size() > kMaxUpdateText) return false;
    *text += *chunk;
    pos += n;
  }
  return true;
}

bool readContainerFile(const std::string& path, std::string* text) {
  text->clear();
  std::string bytes;
  // A well-formed package is never bigger than its text allows.
  if (!readWholeFile(path, kMaxUpdateText, &bytes)) return false;
  return parseContainer(bytes, text);
}

// ---- The update text
UpdateText readUpdateText(std::string_view text, std::string_view dbVersion) {
  UpdateText t;
  std::string db = trim(dbVersion);
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    std::string_view line = text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    // Runs at least once, so an empty line is kept as an empty line. A line of 300 characters
    // becomes two, of 254 and 46.
    do {
      lines.push_back(trim(line.substr(0, std::min(line.size(), kLineWidth))));
      line.remove_prefix(std::min(line.size(), kLineWidth));
    } while (!line.empty());
    if (end == std::string_view::npos) break;
    // CR LF counts as one break, a lone CR or LF also as one. A break at the very end of the text
    // adds no empty line.
    i = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  for (const std::string& line : lines) {
    // The state only moves forward: 1 looks for the version block that applies, 2 collects its
    // messages, 3 skips the remaining blocks, 4 collects the script, 5 waits for the closing line
    // and 6 ignores the rest.
    switch (t.state) {
      case 0:
        if (equalsNoCase(line, "//Inceput update:")) break;
        t.version = trim(line.size() > 17 ? line.substr(17) : std::string());
        t.state = 1;
        break;
      case 1:
        if (line.rfind("//V ", 0) == 0 && versionBlockApplies(line, db)) {
          // The blank message marks that a block was found even if it says nothing; versionRefusal
          // takes an empty list to mean that the package does not apply to this database.
          t.messages.push_back(" ");
          t.state = 2;
        } else if (equalsNoCase(line, "//Inceput script")) {
          // The script is collected even when no block applied; the messages then stay empty and
          // the upgrade is refused later.
          t.state = 4;
        }
        break;
      case 2:
        // The next version line ends the block, so only the first block that applies is used, even
        // if a later one would fit too.
        if (line.rfind("//V ", 0) == 0) t.state = 3;
        else if (equalsNoCase(line, "//Inceput script")) t.state = 4;
        else if (startsWithNoCase(line, "//#DO")) t.exec = true;
        else t.messages.push_back(line.size() > 2 ? line.substr(2) : std::string());
        break;
      case 3:
        if (equalsNoCase(line, "//Inceput script")) t.state = 4;
        break;
      case 4:
        if (equalsNoCase(line, "//Sfarsit script")) t.state = 5;
        else t.script += "\r\n" + line;
        break;
      case 5:
        // Only the closing line of this package's version completes the
        // text; blank lines before it are allowed.
        if (startsWithNoCase(line, "//Sfarsit update:") && equalsNoCase(trim(line.substr(17)), t.version)) t.state = 6;
        break;
      default:
        break;
    }
  }
  return t;
}

bool versionBlockApplies(std::string_view blockLine, std::string_view dbVersion) {
  std::string block = trim(blockLine);
  if (block.rfind("//", 0) == 0) block.erase(0, 2);
  VersionParts b = splitVersion(block), d = splitVersion(dbVersion);
  // When either version does not parse, the block applies if the database version begins with its
  // text.
  if (!b.ok || !d.ok) return ("//" + trim(dbVersion)).rfind("//" + block, 0) == 0;
  if (b.lead != d.lead || b.parts.size() > d.parts.size()) return false;
  // The block's numbers must be the first numbers of the database version: "//V 3.50" applies to
  // "V 3.50.2", while "//V 3.5" does not apply to "V 3.50", because 5 and 50 are compared as
  // numbers.
  return std::equal(b.parts.begin(), b.parts.end(), d.parts.begin());
}

int compareVersions(std::string_view a, std::string_view b) {
  VersionParts x = splitVersion(a), y = splitVersion(b);
  // Texts that do not parse, or whose leads differ, have no numeric order and are compared as
  // plain text.
  if (!x.ok || !y.ok || x.lead != y.lead) {
    std::string s = trim(a), t = trim(b);
    return s < t ? -1 : (s == t ? 0 : 1);
  }
  std::size_t n = std::max(x.parts.size(), y.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Missing parts count as 0, so "V 3.50" equals "V 3.50.0". Numbers decide and not characters:
    // "V 3.9" comes before "V 3.10".
    unsigned long p = i < x.parts.size() ? x.parts[i] : 0, q = i < y.parts.size() ? y.parts[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

std::vector<std::string> versionRefusal(std::string_view program, const UpdateText& t, std::string_view dbVersionIn) {
  std::string dbVersion = trim(dbVersionIn);
  std::string head = "         Update " + std::string(program) + " " + t.version;
  // An empty result means the package may go on. The version must be newer than the database's and
  // a block must have applied; the order of the tests picks the most telling message when several
  // hold.
  int order = compareVersions(t.version, dbVersion);
  if (order < 0) return {head, "", "Baza de date este la o versiune mai mare (" + dbVersion + ")", ""};
  if (order == 0) return {head, "", "Baza de date este deja la versiunea: " + t.version, ""};
  if (t.messages.empty()) return {head, "", "Nu se poate executa pe baza de date:" + dbVersion, ""};
  return {};
}

std::string packageFileName(std::string_view program, std::string_view programVersion) {
  std::string name = upperAscii(program.substr(0, std::min<std::size_t>(5, program.size())));
  // Takes single characters at fixed places: in "V 3.50.0" positions 2 and 4 are "3" and "5", so
  // "YDASK" gives "YDASK35.UPD". "V 3.51.0" gives the same name. A shorter version simply adds
  // fewer digits.
  if (programVersion.size() > 2) name += programVersion[2];
  if (programVersion.size() > 4) name += programVersion[4];
  return name + ".UPD";
}

std::string upgradeLogName(std::string_view applCode, std::string_view packageVersion, std::string_view station) {
  std::string v;
  // Code "AB", version "V 3.50.0" and station "07" give "UAB_V3500_07.TXT". The station keeps logs
  // apart when several stations share a temporary directory.
  for (char c : packageVersion)
    if (c != ' ' && c != '.') v += c;
  return "U" + std::string(applCode) + "_" + v + "_" + std::string(station) + ".TXT";
}

std::string upgradeProgramName(std::string_view program) {
  std::string u = upperAscii(program);
  if (u.rfind("YLORTAU", 0) == 0) return "YLORTA";
  if (u.rfind("YDASKU", 0) == 0) return "YDASK";
  return std::string(program);
}

bool isWebSource(std::string_view source) {
  std::string s = trim(source);
  return startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://");
}

// ---- Fetching and unpacking
bool fetchPackage(const std::string& source, const std::string& target, std::string_view mode, std::string* error) {
  error->clear();
  bool unpack = mode.find('u') != std::string_view::npos || mode.find('U') != std::string_view::npos;
  // When unpacking, the target is a directory, so the archive goes to a temporary file named after
  // the station; otherwise the target is the file itself.
  std::string fetchTarget = unpack ? joinDir(temporaryDir(), "UP_" + stationId() + "_PACK__.ZIP") : target;
  if (!fetchInto(source, fetchTarget, error)) return false;
  if (!unpack) return true;
  bool ok = false;
  if (!tools::pathLevels(target, false)) {
    *error = "Catalog destinatie incorect";
  } else {
    std::error_code ec;
    // The directory test comes first because create_directories answers false for a directory that
    // already exists.
    bool there = std::filesystem::is_directory(target, ec) || std::filesystem::create_directories(target, ec);
    if (there) ok = unpackArchive(fetchTarget, target, error);
    else *error = "Catalogul destinatie nu poate fi creat";
  }
  // The archive is erased after success and failure alike, unless the caller's source is that very
  // file.
  if (!sameFile(source, fetchTarget)) safeErase(fetchTarget);
  return ok;
}

bool unpackArchive(const std::string& zip, const std::string& dir, std::string* error) {
  error->clear();
  std::string program = tools::findOnPath("unzip", tools::systemEnv("PATH"), ':');
  if (program.empty()) return *error = "Programul unzip nu este accesibil", false;
  // "-o" overwrites existing files without asking; otherwise unzip would stop at a question. Any
  // code but 0 fails, even unzip's 1, which stands for warnings.
  int rc = tools::runProgram({program, "-o", asOperand(zip), "-d", asOperand(dir)}, kUnpackSeconds);
  if (rc != 0) return *error = "Programul unzip a raspuns cu eroare (cod " + std::to_string(rc) + ")", false;
  return true;
}

// ---- The signature
std::optional<std::vector<unsigned char>> signatureKey() {
  std::string hex = trim(tools::systemEnv("YTAV_UPD_CHEIE"));
  if (hex.empty()) return std::nullopt;
  std::vector<unsigned char> key(crypto_sign_PUBLICKEYBYTES);
  std::size_t len = 0;
  // Separators inside the key are not accepted. The length test catches a key that is too short:
  // 62 digits decode without an error, but to 31 bytes instead of 32. The empty vector tells the
  // caller that a key was set but is unusable.
  if (sodium_hex2bin(key.data(), key.size(), hex.c_str(), hex.size(), nullptr, &len, nullptr) != 0 || len != key.size())
    return std::vector<unsigned char>{};
  return key;
}

bool signatureValid(std::string_view package, std::string_view signature, const std::vector<unsigned char>& key) {
  // The verifying call is given no length for the signature or the key, so both sizes must be
  // right before it reads them. sodium_init gives 1 when it ran before, so only a negative value
  // is a failure.
  if (sodium_init() < 0 || key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES)
    return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                                     key.data()) == 0;
}

std::string signatureFileName(std::string_view packageName) {
  std::string name(packageName);
  std::size_t dot = name.rfind('.');
  // Replaces what follows the last dot: "YDASK35.UPD" gives "YDASK35.SIG". A name without a dot
  // just gets the ending.
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ".SIG";
}

std::string makerUpdatePage() {
  std::string page = trim(tools::systemEnv("YTAV_UPD_PAGINA"));
  if (page.empty()) page = kDefaultUpdatePage;
  // chooseSource appends the package name directly, so the page must end in a slash.
  if (page.back() != '/') page += '/';
  return page;
}

void registerUpdateFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace commands
