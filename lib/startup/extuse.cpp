/*
 * Opens tables that are listed in another installation's catalogue, on behalf of a script object.
 * The requested aliases are set first and kept as entries; open() then opens the external and
 * perhaps a local catalogue, looks up each entry, opens its table with its indexes and closes the
 * catalogues again. The entries carry the state between calls: a work area above 0 marks a table
 * as opened, which open() uses to skip it and close() to release it. Scripts reach all this
 * through the member and method names at the end, and failures leave their reason in
 * errorMessage_.
 */
#include "startup/extuse.hpp"

#include <cstdlib>
#include <filesystem>

#include "ui/records.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/startup_int.hpp"
#include "startup/yvrmbeg.hpp"

namespace startup {

using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

namespace {

constexpr const char* kExternalUser = "Catalogul fisierelor (extern)";
constexpr const char* kLocalUser = "Catalogul fisierelor (extern si local)";
constexpr const char* kOpenFailed = "Eroare deschidere Catalogul fisierelor (extern)";
constexpr size_t kAliasWidth = 4;

// Brings an alias to exactly four characters: "cli" becomes "cli " and "clients" becomes "clie".
// Both sides of a lookup pass through here, so they can be compared directly; upper and lower case
// stay different.
std::string pad4(const std::string& alias) {
  std::string a = alias.substr(0, std::min(alias.size(), kAliasWidth));
  a.resize(kAliasWidth, ' ');
  return a;
}


bool visibleTo(dbf::Table& t, const std::string& applCode) {
  std::string open = detail::trim(t.fieldText("OPEN"));
  // An empty OPEN field shows the record to every application. Otherwise the code has to occur
  // somewhere in the field, so "B" is found in "ABC".
  return !t.deleted() && (open.empty() || open.find(applCode) != std::string::npos);
}

bool exists(const std::string& path) {
  // The error code overload does not throw; a path that cannot be examined counts as absent.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// The first record of the catalogue in `area` for the alias (padded to 4)
// that the application may see; false when there is none.
bool findEntry(int area, const std::string& alias4, const std::string& applCode) {
  dbf::Table* t = area > 0 ? areas().table(area) : nullptr;
  if (!t) return false;
  // On success the table stays on the matching record, and the callers read its PATH, NAME and
  // other fields from there. Nothing may move the record in between.
  for (t->goTop(); !t->eof(); t->skip(1)) {
    if (pad4(detail::trim(t->fieldText("ALIAS"))) == alias4 && visibleTo(*t, applCode)) return true;
  }
  return false;
}

// Opens a catalogue read-only and shared in a new work area; 0 on failure.
int openCatalogue(const std::string& name, const char* user, const char* alias, std::optional<double> wait) {
  int area = Y_NEWSELECT();
  if (area == 0) return 0;
  // Y_NETUSE is not told the area: it depends on Y_NEWSELECT having made the new one current.
  return Y_NETUSE(name, "SR", wait, user, alias) ? area : 0;
}

}  // namespace

void ExtUse::init(const Value& path, const Value& applCode, const Value& use, const Value& wait) {
  path_ = path.isText() ? detail::trim(path.str()) : std::string();
  // Kept as given, not turned into text, so that open() can tell a missing code and refuse.
  applCode_ = applCode;
  use_ = use.isText() ? use.str() : std::string();
  wait_ = wait.isNumber() ? std::optional<double>(wait.num()) : std::nullopt;
}

void ExtUse::setAfis(const Value& list) {
  // The old entries go without their areas being closed; call close() first if those tables should
  // not stay open.
  entries_.clear();
  auto add = [&](const Value& internal, const Value& openAs) {
    if (!internal.isText() || detail::trim(internal.str()).empty()) return;
    Entry e;
    e.internalAlias = pad4(detail::trim(internal.str()));
    // Without a text to open as, the full trimmed alias is used, not the four-character one:
    // "clients" is looked up as "clie" but opened as "clients".
    e.openAlias = detail::trim(openAs.isText() ? openAs.str() : internal.str());
    // The same table may be requested twice under different open aliases. Just a repeated pair is
    // dropped, with the open alias compared regardless of case.
    for (const Entry& old : entries_)
      if (old.internalAlias == e.internalAlias && rt::xpr::upperAscii(old.openAlias) == rt::xpr::upperAscii(e.openAlias)) return;
    entries_.push_back(std::move(e));
  };
  if (list.isText()) {
    add(list, {});
  } else if (list.isArray()) {
    for (const Value& v : *list.arr()) {
      if (v.isArray() && !v.arr()->empty())
        add(ui::el(v, kApInternal), v.arr()->size() >= kApOpenAs ? ui::el(v, kApOpenAs) : Value());
      else add(v, {});
    }
  }
}

bool ExtUse::fail(const std::string& message) {
  errorMessage_ = message;
  return false;
}

bool ExtUse::open() {
  errorMessage_.clear();
  if (!applCode_.isText()) return fail("y_ExtUse() -cod aplicatie nedefinit!");
  std::string base = path_.empty() ? std::string() : addPath("", osPath(path_));
  std::string external = base + "FILES";
  if (!exists(detail::fileCase(external + ".DBF"))) return fail("Catalogul fisierelor (extern) nu exista!");
  // Remembered because opening the catalogues changes the current area; it is selected again when
  // no table could be opened.
  int before = areas().selected();
  int externalArea = openCatalogue(external, kExternalUser, "filExt", wait_);
  if (externalArea == 0) {
    areas().select(before);
    return fail(kOpenFailed);
  }
  // The local catalogue: the object's fil0, else Y_FIL0, else the external
  // catalogue's own fil0 entry.
  std::string local;
  std::string code = applCode_.str();
  const char* env = std::getenv("Y_FIL0");
  std::string choice = fil0_.isText() ? detail::trim(fil0_.str()) : env ? detail::trim(env) : std::string();
  // A text in fil0 decides even when blank, while a blank Y_FIL0 counts as not set and leaves the
  // choice to the catalogue's entry.
  if (fil0_.isText() || (env && !choice.empty())) {
    // The word NUL, in any case, switches the local catalogue off.
    if (rt::xpr::upperAscii(choice) != "NUL") local = addPath("", osPath(choice)) + "FILES";
  } else if (findEntry(externalArea, pad4("fil0"), code)) {
    dbf::Table* t = areas().table(externalArea);
    std::string dir = osPath(detail::trim(t->fieldText("PATH")));
    local = (dir.empty() ? std::string() : addPath("", dir)) + detail::trim(t->fieldText("NAME"));
  }
  int localArea = 0;
  bool ok = true;
  // A local catalogue that does not exist is simply done without; one that exists but cannot be
  // opened is a failure.
  if (!local.empty() && exists(detail::fileCase(local + ".DBF"))) {
    localArea = openCatalogue(local, kLocalUser, "filExt0", wait_);
    // No return here: the external catalogue is still open and is closed further down.
    if (localArea == 0) ok = fail(kOpenFailed);
  }
  int firstArea = 0;
  if (ok) {
    ok = openTables(externalArea, localArea);
    // Read even after a failure: tables opened before the failing one stay open until close(), and
    // the first entry's area becomes current if it has one.
    if (!entries_.empty()) firstArea = entries_.front().area;
  }
  areas().closeArea(externalArea);
  if (localArea > 0) areas().closeArea(localArea);
  areas().select(firstArea > 0 ? firstArea : before);
  return ok;
}

bool ExtUse::openTables(int externalArea, int localArea) {
  std::string code = applCode_.str();
  for (Entry& e : entries_) {
    if (e.area > 0 && areas().used(e.area)) continue;  // opened by an earlier call
    // The local catalogue wins over the external one. The lookup also leaves the chosen catalogue
    // on the record whose fields are read below.
    int from = findEntry(localArea, e.internalAlias, code)      ? localArea
               : findEntry(externalArea, e.internalAlias, code) ? externalArea
                                                                : 0;
    if (from == 0) return fail("Fisierul extern nu este definit: " + e.internalAlias);
    dbf::Table* cat = areas().table(from);
    std::string dir = addPath(path_.empty() ? std::string() : osPath(path_), osPath(detail::trim(cat->fieldText("PATH"))));
    e.userName = detail::trim(cat->fieldText("USER"));
    e.file = dir + detail::trim(cat->fieldText("NAME")) + ".DBF";
    e.indexFiles.clear();
    // Catalogue fields INDF1 to INDF8; blank ones are skipped, and the order of the rest sets the
    // index order numbers.
    for (int n = 1; n <= 8; ++n) {
      std::string f = detail::trim(cat->fieldText(("INDF" + std::to_string(n)).c_str()));
      if (!f.empty()) e.indexFiles.push_back(dir + f);
    }
    if (!exists(detail::fileCase(e.file))) return fail("Nu exista fisierul: " + e.file + " !");
    std::string failed = "Deschidere fisier nereusita: " + e.internalAlias + "/" + e.file + " !";
    // A missing index would only be waited for: it cannot appear by itself.
    for (const std::string& f : e.indexFiles) {
      // The dot is searched for after the last slash, so one in a directory name is no extension:
      // "d.1/CLI" becomes "d.1/CLI.NTX". Without a slash, npos + 1 wraps to 0 and the whole name
      // is searched.
      std::string withExt = f.find('.', f.find_last_of('/') + 1) == std::string::npos ? f + ".NTX" : f;
      if (!exists(detail::fileCase(withExt))) return fail(failed);
    }
    int area = Y_NEWSELECT();
    if (area == 0 || !Y_NETUSE(e.file, use_, wait_, e.userName, e.openAlias)) return fail(failed);
    if (!detail::attachIndexFiles(area, e.indexFiles, wait_)) return fail(failed);
    if (dbf::Table* t = areas().table(area)) {
      // The order is set before goTop, so that the table starts on the first record of its first
      // index and not on the first physical one.
      if (t->orderCount() > 0) t->setOrder(1);
      t->goTop();
    }
    e.area = area;
  }
  return true;
}

void ExtUse::close() {
  for (Entry& e : entries_) {
    if (e.area > 0) areas().closeArea(e.area);
    // The entry itself stays with its aliases, so a later open() can open the same tables again.
    e.area = 0;
    e.file.clear();
    e.indexFiles.clear();
  }
}

// Builds new arrays at each call, so a script that changes the result does not change the object.
// The element order must follow EntryEl.
Value ExtUse::entriesValue() const {
  ValueVector list;
  for (const Entry& e : entries_) {
    ValueVector idx;
    for (const auto& f : e.indexFiles) idx.push_back(Value::text(f));
    list.push_back(Value::array(ValueVector{Value::text(e.internalAlias), Value::text(e.openAlias),
                                            Value::text(e.userName), Value::text(e.file), Value::array(std::move(idx)),
                                            Value::number(e.area)}));
  }
  return Value::array(std::move(list));
}

// Names match in any case. An unknown one answers false and leaves out untouched; NWAIT reads as
// NIL when no number was given.
bool ExtUse::getMember(std::string_view name, Value& out) const {
  std::string n = rt::xpr::upperAscii(name);
  if (n == "AFIS") out = entriesValue();
  else if (n == "SERRMSG") out = Value::text(errorMessage_);
  else if (n == "SPATH") out = Value::text(path_);
  else if (n == "APPLCODE") out = applCode_;
  else if (n == "SUSE") out = Value::text(use_);
  else if (n == "NWAIT") out = wait_ ? Value::number(*wait_) : Value();
  else if (n == "FIL0") out = fil0_;
  else return false;
  return true;
}

// Path, code, mode and wait cannot be assigned here; they change through INIT.
bool ExtUse::setMember(std::string_view name, const Value& value) {
  std::string n = rt::xpr::upperAscii(name);
  if (n == "AFIS") setAfis(value);
  else if (n == "FIL0") fil0_ = value;
  else if (n == "SERRMSG") errorMessage_ = value.isText() ? value.str() : std::string();
  else return false;
  return true;
}

bool ExtUse::callMethod(std::string_view name, std::span<const Value> args, Value& result) {
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value(); };
  std::string n = rt::xpr::upperAscii(name);
  if (n == "INIT" || n == "NEW") {
    init(arg(0), arg(1), arg(2), arg(3));
    // INIT and NEW both set up this same object and answer it. shared_from_this needs the object
    // to be held by a shared_ptr, as newExtUse creates it.
    result = Value::object(shared_from_this());
  } else if (n == "SET_AFIS") {
    setAfis(arg(0));
    result = Value();
  } else if (n == "OPEN") {
    result = Value::logical(open());
  } else if (n == "CLOSE") {
    close();
    result = Value();
  } else {
    return false;
  }
  return true;
}

Value newExtUse(std::span<const Value> args) {
  auto o = std::make_shared<ExtUse>();
  // Without arguments the application code stays NIL, and open() fails until the script calls INIT
  // with one.
  if (!args.empty()) {
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : Value(); };
    o->init(arg(0), arg(1), arg(2), arg(3));
  }
  return Value::object(o);
}

}  // namespace startup
