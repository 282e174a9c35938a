/*
 * Lets the user view, change, add, delete, import, export and print general commands, from one
 * screen or through registered functions. An operation on a record declares a PRIVATE buffer, asks
 * accessTest, fills the buffer, and where it needs the user runs a form over it. Writing comes
 * last: the record is locked only after the form, and the NB_UPD read at the start is compared
 * again, so that another user's change in between stops the operation. Beside this stand the text
 * form of a command, used by import and export, and the station's settings file, which remembers
 * the external editor and the command edited last.
 */
#include "commands/gcmdedit.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "commands/gcmd.hpp"
#include "editors/ymemo.hpp"
#include "entry/fbrowse.hpp"
#include "entry/fscroll.hpp"
#include "entry/getsys.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/apllib.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/oscmd.hpp"
#include "tools/pathval.hpp"
#include "tools/textio.hpp"
#include "tools/xlinux.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace commands {

namespace {

using rt::xpr::Args;
using rt::xpr::ValueVector;
namespace key = rt::term::key;
using rt::xpr::Value;

// Imported values and blank buffers are brought to these widths, and a code must have its full
// width to compare equal with the field COD.
constexpr size_t kCodeWidth = 6, kNameWidth = 30, kAplWidth = 10, kExplWidth = 50;
constexpr const char* kCodeChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
constexpr const char* kCrLf = "\r\n";
constexpr const char* kDuplicate = "Exista comanda deschisa cu acelasi cod si pentru aceeasi aplicatie";

using rt::xpr::trimBoth;
using rt::xpr::trimRight;
using rt::xpr::upperAscii;
// fit("", 6) gives six blanks, which is how blankBuffer makes an empty field of full width.
std::string fit(std::string_view s, size_t width) {
  std::string r(s.substr(0, std::min(s.size(), width)));
  r.resize(width, ' ');
  return r;
}
using rt::xpr::textOr;
using rt::xpr::build::lgc;
using rt::xpr::build::num;
using rt::xpr::build::txt;

using rt::xpr::variable;
std::string varText(std::string_view name) { return textOr(variable(name)); }
void setVar(const std::string& name, Value v) { rt::xpr::assignVariable(name, std::move(v)); }

using rt::xpr::nativeBlock;

}  // namespace

// ===================================================================== text
std::string gcmdExportText(const GcmdText& c) {
  // Writes the keys in the one order that gcmdImportText accepts. Each is six characters long with
  // its "=", and padding is dropped from the values, as the import restores it.
  std::string out;
  auto line = [&](const char* k, std::string_view v) { out += std::string(k) + trimRight(v) + kCrLf; };
  line("COD  =", c.cod);
  line("NUME =", c.nume);
  line("APLIC=", c.aplic);
  for (int i = 0; i < 4; ++i) line(("EXPL" + std::to_string(i + 1) + "=").c_str(), c.expl[static_cast<size_t>(i)]);
  line("DESCH=", c.desch == "D" ? "D" : "N");
  // The command text comes last and is copied unchanged, so it may hold any lines, even ones that
  // look like keys.
  out += std::string("CMD  =") + kCrLf;
  out += c.cmd;
  return out;
}

int gcmdImportText(std::string_view text, GcmdText* c) {
  // An empty file, or a binary one (a program, a picture: control bytes no
  // command text holds), is no command: refused at the line that shows it.
  std::string_view body = text;
  // One end-of-file byte at the very end is tolerated; anywhere else it would count as a control
  // byte.
  if (!body.empty() && body.back() == tools::kEndOfFileByte) body.remove_suffix(1);
  if (body.empty()) return 1;
  int at = 1;
  for (char ch : body) {
    auto u = static_cast<unsigned char>(ch);
    if (u == '\n') ++at;
    else if (u < 0x20 && u != '\t' && u != '\r' && u != '\f') return at;
  }
  // Works on a copy, so an error leaves *c untouched, and a key absent from the text keeps the
  // value the caller had.
  GcmdText r = *c;
  // Width 0 marks DESCH, which is reduced to "D" or "N" instead of being padded into its field.
  struct Key {
    const char* key;
    std::string* field;
    size_t width;
  };
  std::string desch;
  const Key keys[] = {{"COD  =", &r.cod, kCodeWidth},        {"NUME =", &r.nume, kNameWidth},
                      {"APLIC=", &r.aplic, kAplWidth},       {"EXPL1=", &r.expl[0], kExplWidth},
                      {"EXPL2=", &r.expl[1], kExplWidth},    {"EXPL3=", &r.expl[2], kExplWidth},
                      {"EXPL4=", &r.expl[3], kExplWidth},    {"DESCH=", &desch, 0}};
  size_t pos = 0;
  int line = 1;
  // Each key is tried once, at the current position, and a missing one is skipped. The order
  // therefore matters: when "NUME =" comes before "COD  =", the COD line is no longer recognised
  // and becomes part of the command text.
  for (const Key& k : keys) {
    if (text.substr(pos).rfind(k.key, 0) != 0) continue;
    size_t end = text.find(kCrLf, pos);
    if (end == std::string_view::npos) return line;
    // 6 is the key's length. For "COD  =AB\r\n" at position 0 the line end is at 8, so the value
    // is the two characters "AB" and the next key is looked for at 10.
    std::string_view value = text.substr(pos + 6, end - pos - 6);
    if (k.width == 0) r.desch = !value.empty() && value[0] == 'D' ? "D" : "N";
    else *k.field = fit(value, k.width);
    pos = end + 2;
    ++line;
  }
  // Whatever follows "CMD  =" on its own line is dropped; the command begins on the next line.
  if (text.substr(pos).rfind("CMD  =", 0) == 0) {
    size_t end = text.find(kCrLf, pos);
    if (end == std::string_view::npos) return line;
    r.cmd = std::string(text.substr(end + 2));
  } else {
    // Without a CMD line all that remains is the command, so a plain script without any key can be
    // imported too.
    r.cmd = std::string(text.substr(pos));
  }
  *c = std::move(r);
  return 0;
}

std::string withoutEndByte(std::string text) {
  if (!text.empty() && text.back() == tools::kEndOfFileByte) text.pop_back();
  return text;
}

bool gcmdCodeValid(std::string_view code) {
  // Lower case and trailing blanks do not matter, but a blank inside does: "AB  " passes and "A B"
  // is refused.
  std::string c = upperAscii(trimRight(code));
  return c.find_first_not_of(kCodeChars) == std::string::npos;
}

// ================================================================= settings
namespace {

struct Settings {
  // Set once the file has been read, so it is read a single time until resetSettings clears the
  // mark.
  bool loaded = false;
  std::string editor, db, app, code;
};
Settings& settings() {
  static Settings s;
  return s;
}

void loadSettings() {
  Settings& s = settings();
  if (s.loaded) return;
  s = Settings{};
  // Set before reading, so a missing file counts as loaded with empty settings and is not looked
  // for at every question.
  s.loaded = true;
  std::string text = tools::readFileOrEmpty(settingsPath());
  size_t start = 0;
  while (start < text.size()) {
    // CR and LF each end a line, so CR LF yields an extra empty line; having no "=", it is skipped
    // like the heading that saveSettings writes.
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Keys are compared in upper case, as the file holds them in mixed case ("CodGcmd"). Only the
    // first "=" separates, so a path with another one in it stays whole.
    std::string k = upperAscii(trimBoth(line.substr(0, eq))), v = trimBoth(line.substr(eq + 1));
    if (k == "EDITOR") s.editor = v;
    else if (k == "BD") s.db = v;
    else if (k == "CODAPLICATIE") s.app = v;
    else if (k == "CODGCMD") s.code = v;
  }
}

void saveSettings() {
  const Settings& s = settings();
  tools::OutFile out(settingsPath());
  out.open();
  out.putLine("// Setari + stare editare Comenzi/utilitare");
  auto put = [&](const char* k, const std::string& v) {
    // An empty setting is left out; reading the file back gives the same empty text.
    if (!v.empty()) out.putLine(std::string(k) + "=" + v);
  };
  put("editor", s.editor);
  put("BD", s.db);
  put("CodAplicatie", s.app);
  put("CodGcmd", s.code);
  out.close("");
}

}  // namespace

std::string settingsPath() {
  // The station identifier in the name gives each station its own file: "/tmp" and station "07"
  // make "/tmp/GCMD_07.INI".
  std::string dir = tools::temporaryDirectory();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + "GCMD_" + trimBoth(startup::Y_STATID()) + ".INI";
}

std::string getSetting(std::string_view keyName) {
  loadSettings();
  std::string k = upperAscii(std::string(keyName));
  const Settings& s = settings();
  if (k == "EDITOR") return s.editor;
  if (k == "BD") return s.db;
  if (k == "CODAPLICATIE") return s.app;
  if (k == "CODGCMD") return s.code;
  return "";
}

void writeSettings(const Value& editor, const Value& dbPath, const Value& appCode, const Value& code) {
  // The stored values must be in memory first, because the whole file is written again and the
  // settings not passed here would be lost.
  loadSettings();
  Settings& s = settings();
  // NIL leaves a setting as it is, while an empty text clears it.
  if (!editor.isNil()) s.editor = trimBoth(textOr(editor));
  if (!dbPath.isNil()) s.db = trimBoth(textOr(dbPath));
  if (!appCode.isNil()) s.app = trimBoth(textOr(appCode));
  if (!code.isNil()) s.code = trimBoth(textOr(code));
  saveSettings();
}

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kCommands, "commands/gcmdedit", resetSettings);
}  // namespace

// Clears the loaded mark too, so the next question reads the file again.
void resetSettings() { settings() = Settings{}; }

// Returns the stored editor, asking first when none is set or when the caller wants the question
// anyway. A dialog that is left without a choice changes nothing, so the answer can still be
// empty; runEditor treats that as notepad.
std::string chooseEditor(bool onlyWhenUnset) {
  std::string current = getSetting("editor");
  if (onlyWhenUnset && !current.empty()) return current;
  Value w = ui::newOptions(txt(""), {}, {}, {}, txt("*"),
                           Value::array({Value::array({txt(""), txt("Setare editor extern")}),
                                         Value::array({txt(" notepad "), txt(" notepad++ ")})}),
                           Value::array({num(1)}));
  Value r = ui::popupWindow(w, {});
  if (r.isLogical() && r.logical()) {
    int chosen = rt::xpr::toInt(ui::elNum(w, ui::kWParams));
    Value params = ui::el(w, ui::kWParams);
    // The window's parameters normally form an array with the number of the chosen button. Element
    // numbers count from 1, hence the -1.
    if (params.isArray() && !params.arr()->empty() && (*params.arr())[ui::kOButton - 1].isNumber())
      chosen = rt::xpr::toInt((*params.arr())[ui::kOButton - 1].num());
    writeSettings(txt(chosen == 2 ? "notepad++" : "notepad"), {}, {}, {});
  }
  return getSetting("editor");
}

namespace {

// The database directory, absolute, without a trailing separator.
std::string databaseDir() {
  // An empty data directory means the current one. When the path cannot be made absolute it is
  // used as it stands.
  std::string d = startup::dataDir();
  if (d.empty()) d = std::filesystem::current_path().string();
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(d, ec);
  std::string s = ec ? d : p.lexically_normal().string();
  while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  return s;
}

bool isUtility() { return varText(vars::kYApplcode) == "u"; }

// Runs the external editor (or, for documentation, the viewer) on a file
// and waits. Programs are started from argument vectors, never through a
// shell command line built from the paths.
void runEditor(const std::string& db, const std::string& app, const std::string& file, bool documentation) {
  // A batch file in the current directory goes before everything else; without one the operating
  // system decides. Callers read the edited file back as soon as this returns, so each way of
  // starting an editor has to wait for its end.
  loadSettings();
  const std::string batch = documentation ? "YVRM2CF1.BAT" : "YVRM2CED.BAT";
  std::string os = upperAscii(startup::Y_OS());
  std::error_code ec;
  if (std::filesystem::exists(batch, ec)) {
    std::vector<std::string> argv{"sh", batch, db, app, file};
    // Systems of the LINUX family get the file name a second time, with forward slashes, as a
    // further argument.
    if (os.rfind("LINUX", 0) == 0) {
      std::string slashed = file;
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      argv.push_back(slashed);
    }
    tools::runProgram(argv);
    return;
  }
  std::string product = trimBoth(varText("Y_APPLNAME"));
  // Must be tested before the plain "LINUX" case below, which these two names would match as well.
  if (os.rfind("LINUX_TS", 0) == 0 || os.rfind("LINUX_WP", 0) == 0) {
    std::string editor = chooseEditor(true);
    // The editor runs on the user's workstation, so the file has to be named as that machine sees
    // it.
    std::string path = tools::stationPathOf(file);
    bool plus = editor == "notepad++";
    std::string line = plus ? "START /WAIT notepad++.exe -nosession -multiInst " + path
                            : "START /WAIT notepad.exe " + path;
    std::string title = product + (plus ? "- notepad++ " : "- notepad ") + path;
    std::string result;
    // The user is told of a failed start only when there is a text to show.
    if (!tools::runOnWorkstation(product, line, title, std::nullopt, &result, false) && !result.empty())
      ui::showMessage(ui::kLevelError, result, {});
  } else if (os.rfind("LINUX", 0) == 0) {
    if (documentation)
      editors::viewFile(file, txt(std::filesystem::path(file).filename().string()), 250, 999, "");
    else
      tools::runProgram({isUtility() ? "EDIT" : "gedit", file});
  } else if (os == "WINDOWS_NT") {
    bool plus = chooseEditor(true) == "notepad++";
    if (plus) tools::runProgram({"cmd", "/c", "START", "/WAIT", "notepad++.exe", "-nosession", "-multiInst", file});
    else tools::runProgram({"cmd", "/c", "START", "/WAIT", "notepad.exe", file});
  } else if (documentation) {
    editors::viewFile(file, txt(std::filesystem::path(file).filename().string()), 250, 999, "");
  } else {
    tools::runProgram({"START", "/WAIT", "notepad.exe", file});
  }
}

// ============================================================ record buffer
rt::dbf::Table* gcmdTable() { return startup::areas().byAlias("gcmd"); }

// Gives the field as text, memo fields included; a field the table lacks or a memo that cannot be
// read gives "".
std::string field(rt::dbf::Table& t, const char* name) {
  int pos = t.fieldPos(name);
  if (pos <= 0) return "";
  if (t.field(pos).type == 'M') {
    std::string s;
    if (!t.getMemo(pos, &s).ok()) s.clear();
    return s;
  }
  return std::string(t.getString(pos));
}
// The counter that tells whether a record has changed since it was read; 0 when the table has no
// such field.
int counterOf(rt::dbf::Table& t) {
  int pos = t.fieldPos("NB_UPD");
  return pos > 0 ? static_cast<int>(t.getNumber(pos)) : 0;
}
bool openOf(rt::dbf::Table& t) {
  int pos = t.fieldPos("DESCH");
  return pos > 0 && t.getLogical(pos);
}

const char* const kBufferVars[] = {"GCMD_COD",   "GCMD_NUME",  "GCMD_APLIC", "GCMD_EXPL1",  "GCMD_EXPL2",
                                   "GCMD_EXPL3", "GCMD_EXPL4", "GCMD_DESCH", "GCMD_CMD",    "GCMD_NB_UPD"};

// The PRIVATE record buffer of one operation.
struct BufferScope {
  rt::xpr::PrivateScope scope;
  // Declaring the variables here makes them belong to one operation: the assignments of setBuffer
  // and of the form land in them, and they vanish with the scope on every way out.
  explicit BufferScope(const char* oper) {
    for (const char* n : kBufferVars) scope.declare(n);
    scope.declare(vars::kXOper, txt(oper));
  }
};

GcmdText bufferText() {
  GcmdText c;
  c.cod = varText("GCMD_COD");
  c.nume = varText("GCMD_NUME");
  c.aplic = varText("GCMD_APLIC");
  for (int i = 0; i < 4; ++i) c.expl[static_cast<size_t>(i)] = varText("GCMD_EXPL" + std::to_string(i + 1));
  // Anything that does not begin with D, in either case, counts as closed. deschCheck looks at the
  // variable itself, as this would hide a wrong letter from it.
  c.desch = upperAscii(varText("GCMD_DESCH")).rfind('D', 0) == 0 ? "D" : "N";
  c.cmd = varText("GCMD_CMD");
  return c;
}
// Leaves GCMD_NB_UPD alone. An import over an existing record thus keeps the counter that was read
// with it, which the check before writing depends on.
void setBuffer(const GcmdText& c) {
  setVar("GCMD_COD", txt(c.cod));
  setVar("GCMD_NUME", txt(c.nume));
  setVar("GCMD_APLIC", txt(c.aplic));
  for (int i = 0; i < 4; ++i) setVar("GCMD_EXPL" + std::to_string(i + 1), txt(c.expl[static_cast<size_t>(i)]));
  setVar("GCMD_DESCH", txt(c.desch));
  setVar("GCMD_CMD", txt(c.cmd));
}

void blankBuffer() {
  GcmdText c;
  c.cod = fit("", kCodeWidth);
  c.nume = fit("", kNameWidth);
  c.aplic = fit("", kAplWidth);
  for (auto& e : c.expl) e = fit("", kExplWidth);
  setBuffer(c);
  // A new command starts counting at 0.
  setVar("GCMD_NB_UPD", num(0));
}

// Reads the current record until the counter read before and after agree.
void readBuffer() {
  rt::dbf::Table* t = gcmdTable();
  if (!t) return;
  // Another user may write between two of the field reads. A differing counter shows that the
  // parts may not belong together, so all are read again; the limit ends the loop on a record that
  // keeps changing.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Going to the record it already stands on makes the table fetch it again; without this both
    // counters could come from the same old copy.
    if (!t->eof()) (void)t->goTo(t->recNo());
    int before = counterOf(*t);
    GcmdText c;
    c.cod = field(*t, "COD");
    c.nume = field(*t, "NUME");
    c.aplic = field(*t, "APLIC");
    for (int i = 0; i < 4; ++i) c.expl[static_cast<size_t>(i)] = field(*t, ("EXPL" + std::to_string(i + 1)).c_str());
    c.desch = openOf(*t) ? "D" : "N";
    c.cmd = field(*t, "CMD");
    setBuffer(c);
    // This is the value gcmdEdit and gcmdDelete compare with the record once they hold its lock.
    setVar("GCMD_NB_UPD", num(before));
    if (!t->eof()) (void)t->goTo(t->recNo());
    if (counterOf(*t) == before) break;
  }
}

// False when a field could not be written.
bool writeBuffer(rt::dbf::Table& t, int counter) {
  GcmdText c = bufferText();
  // A failed field does not stop the others; the result tells that at least one went wrong. A
  // field the table does not have is skipped and is no failure.
  bool ok = true;
  auto check = [&ok](const rt::dbf::Status& st) { ok = ok && st.ok(); };
  auto put = [&](const char* name, const std::string& v) {
    if (int pos = t.fieldPos(name); pos > 0) check(t.putString(pos, v));
  };
  put("COD", c.cod);
  put("NUME", c.nume);
  put("APLIC", c.aplic);
  for (int i = 0; i < 4; ++i) put(("EXPL" + std::to_string(i + 1)).c_str(), c.expl[static_cast<size_t>(i)]);
  if (int pos = t.fieldPos("DESCH"); pos > 0) check(t.putLogical(pos, c.desch == "D"));
  if (int pos = t.fieldPos("CMD"); pos > 0) check(t.putMemo(pos, c.cmd));
  if (int pos = t.fieldPos("NB_UPD"); pos > 0) check(t.putNumber(pos, counter));
  return ok;
}

// No other open record may share an open code for one of its applications.
bool codeUnique(rt::dbf::Table& t) {
  GcmdText c = bufferText();
  // A closed command may share its code, as it cannot be run.
  if (c.desch != "D") return true;
  std::string code = fit(c.cod, kCodeWidth), apps = trimBoth(c.aplic);
  uint32_t self = t.recNo();
  int order = t.order();
  // The scan goes in record order and does not rely on an index; order and record are put back
  // below, because the caller goes on to write the current record.
  t.setOrder(0);
  bool unique = true;
  for (t.goTop(); !t.eof() && unique; t.skip(1)) {
    // The record itself is left out, so a command does not clash with its own stored form. Deleted
    // and closed records and other codes do not count either.
    if (t.recNo() == self || t.deleted() || !openOf(t) || field(t, "COD") != code) continue;
    std::string other = trimBoth(field(t, "APLIC"));
    // A blank list stands for all applications and so clashes with any other open record of the
    // code. Otherwise one common letter is enough: "BC" and "CD" clash over C, "B" and "D" do not.
    if (apps.empty() || other.empty()) unique = false;
    else
      for (char a : apps)
        if (a != ' ' && other.find(a) != std::string::npos) unique = false;
  }
  t.setOrder(order);
  (void)t.goTo(self);
  return unique;
}

// Writes the buffer into the locked current record within the operation
// log's records; false (nothing written) without the log's lock.
bool storeLocked(rt::dbf::Table& t, int counter) {
  // The caller must already hold the record's lock. The log's lock is taken before the first field
  // is changed, so a refusal leaves the record as it was.
  if (!startup::Y_LOGLOCK()) return false;
  // The "<" and ">" entries enclose the change, so they must stay directly around the write; the
  // closing one is made even when a field failed.
  startup::Y_LOG("<");
  bool written = writeBuffer(t, counter);
  startup::Y_LOG(">");
  startup::Y_LOGUNLOCK();
  if (!written) ui::showMessage(ui::kLevelError, "Comanda nu a putut fi scrisa !", {});
  return written;
}

// The applications of the list that the apl table does not know.
bool applicationsKnown(const std::string& list) {
  // Each character of the list is one application code and is looked up alone. Blanks are passed
  // over, so an empty list, which means all applications, counts as known.
  for (char a : trimBoth(list)) {
    if (a == ' ') continue;
    if (!startup::findApplication(std::string(1, a)).found) return false;
  }
  return true;
}

// Every write ends with a commit of all work areas; a refusal is shown (and
// may be retried) by the error handler.
void commitAll() { (void)startup::commitAreas(); }

std::string noticeMessage(const std::string& text) {
  ui::showMessage(ui::kLevelError, text, {});
  return text;
}

// ================================================================== form
struct FormResult {
  bool accepted = false;
  // The key that ended the window used last, or 0 when no window reported back.
  int lastKey = 0;
};

bool setGetError(const Value& get, const std::string& message) {
  // Stores the message with the get, or NIL to clear an earlier one. The result is true for "no
  // error", which is what the get's post block has to answer.
  if (entry::GetObject* g = entry::asGet(get)) ui::el(g->cargo, entry::kCargoError) = message.empty() ? Value() : txt(message);
  return message.empty();
}

// Builds one entry field over the variable `var`. `check` returns "" or the reason for refusing
// the value, and f1 is attached only when it is a block.
Value formGet(int row, const char* var, const char* picture, int status, std::function<std::string()> check = {},
              const char* help = nullptr, Value f1 = {}) {
  std::string helpText = help ? help : std::string(entry::kMesEsc);
  Value g = entry::newGet(row, 20, var, picture, status, txt(helpText));
  if (entry::GetObject* o = entry::asGet(g)) {
    if (f1.isBlock()) ui::el(o->cargo, entry::kCargoF1Block) = f1;
    if (check) {
      // The get's own check holds it weakly: a strong hold from inside would
      // keep the get alive for the rest of the run.
      std::weak_ptr<rt::xpr::Object> self = g.obj();
      o->postBlock = nativeBlock([check, self](std::span<const Value>) {
        return lgc(setGetError(Value::object(self.lock()), check()));
      });
    }
  }
  return g;
}

std::string codeCheck() {
  std::string code = varText("GCMD_COD");
  // A badly formed code is refused, but one that exists only brings a warning, since another
  // application or a closed command may have it. codeUnique decides when the record is written.
  if (!gcmdCodeValid(code)) return "Cod eronat !";
  if (rt::dbf::Table* t = gcmdTable()) {
    // The lookup moves the table: the record under edit stays current.
    uint32_t rec = t->recNo();
    bool found = gcmdLookup(code);
    (void)t->goTo(rec);
    if (found)
      ui::showMessage(ui::kLevelWarning, "Atentie, comanda existenta !", num(0));
  }
  return "";
}
std::string aplCheck() { return applicationsKnown(varText("GCMD_APLIC")) ? "" : "Aplicatie INEXISTENTA !"; }
std::string deschCheck() {
  std::string d = varText("GCMD_DESCH");
  return d == "D" || d == "N" ? "" : "Valoare eronata !  Introduceti: D sau N";
}

// The same rule without the lookup and its warning; bufferRefusal runs on every acceptance, where
// the warning would only repeat itself.
std::string codeCheckQuiet() { return gcmdCodeValid(varText("GCMD_COD")) ? "" : "Cod eronat !"; }

// What the checks of the form say about the whole buffer ("" when it passes).
std::string bufferRefusal() {
  // Checks the variables themselves, because an import or a script can fill them without the user
  // passing the fields. Only the first refusal is reported.
  for (auto* check : {codeCheckQuiet, aplCheck, deschCheck}) {
    std::string r = check();
    if (!r.empty()) return r;
  }
  return "";
}

// kView also leaves on PgUp and PgDn, so that gcmdView can go to the next record; kDisplay shows
// the record read-only and serves to confirm the open/closed switch of gcmdEdit; kDelete asks
// before it accepts.
enum class FormKind { kView, kEdit, kDisplay, kAdd, kDelete };

struct Form {
  Value get, memo;
};

// Builds the two windows of a form from the buffer: the entry fields above, the command text
// below. The kind decides which fields can be changed, the title and the keys that leave the form.
Form buildForm(FormKind kind) {
  auto& con = rt::term::console();
  const bool display = kind == FormKind::kView || kind == FormKind::kDelete || kind == FormKind::kDisplay;
  // Fields of a new command start as empty, and formIncomplete refuses the form until they have
  // been passed; those of a stored record start as valid.
  const int dataStatus = display ? entry::kStatusDisplay : kind == FormKind::kAdd ? entry::kStatusEmpty : entry::kStatusValid;
  // An existing command keeps its code: editing only shows it, and gcmdEdit likewise refuses an
  // import with a different one.
  const int codeStatus = kind == FormKind::kEdit ? entry::kStatusDisplay : dataStatus;
  Value aplF1 = nativeBlock([](std::span<const Value>) {
    return lgc(startup::pickApplication(num(6), {}, num(rt::term::console().maxRow() - 4), lgc(true), false, " Cod "));
  });
  auto say = [](int row, const char* text) { return entry::newSayItem(row, 3, nativeBlock([text](std::span<const Value>) { return txt(text); })); };
  // Positions matter here: items[5], marked invalid below, is the GCMD_APLIC get, and the last
  // item must stay the GCMD_DESCH get, which receives its own help text.
  ValueVector items{say(0, "Cod:"),
                    formGet(0, "GCMD_COD", "@!", codeStatus, codeCheck),
                    say(1, "Denumire:"),
                    formGet(1, "GCMD_NUME", "", dataStatus),
                    say(2, "Aplicatii:"),
                    formGet(2, "GCMD_APLIC", "", dataStatus, aplCheck, entry::kMesF1Esc.data(), aplF1),
                    say(3, "Explicatii  :"),
                    formGet(3, "GCMD_EXPL1", "", dataStatus),
                    formGet(4, "GCMD_EXPL2", "", dataStatus),
                    formGet(5, "GCMD_EXPL3", "", dataStatus),
                    formGet(6, "GCMD_EXPL4", "", dataStatus),
                    say(7, "Deschis ? [D,N]:"),
                    formGet(7, "GCMD_DESCH", "!", dataStatus, deschCheck)};
  if (Value msg = variable("Y_MESLOGIC"); msg.isText())
    if (entry::GetObject* g = entry::asGet(items.back())) ui::el(g->cargo, entry::kCargoHelp) = msg;
  // A stored application list the apl table does not know is marked at once.
  if (kind == FormKind::kEdit && !applicationsKnown(varText("GCMD_APLIC"))) {
    // The invalid status makes formIncomplete hold the form back while the list is not corrected.
    entry::setGetStatus(items[5], entry::kStatusInvalid, true, true);
    setGetError(items[5], "Aplicatie INEXISTENTA !");
  }
  const char* prefix = kind == FormKind::kView      ? "VIZUALIZARE "
                       : kind == FormKind::kAdd     ? "ADAUGARE "
                       : kind == FormKind::kDelete  ? "STERGERE "
                                                    : "MODIFICARE ";
  Form f;
  f.get = entry::newGetWindow(txt("O"), num(1), num(0), num(12), num(con.maxCol()), txt(std::string(prefix) + "COMANDA"),
                              txt("GET"), Value::array(std::move(items)), {});
  // The memo works on a copy of GCMD_CMD, in mode "E" or "V"; runForm carries the edited text back
  // to the variable.
  const bool memoEdits = kind == FormKind::kEdit || kind == FormKind::kAdd;
  f.memo = editors::newMemo(txt(""), num(13), num(0), num(con.maxRow() - 1), num(con.maxCol()), txt("Comanda"), txt("GET"),
                            Value::array({txt(varText("GCMD_CMD"))}),
                            Value::array({txt(memoEdits ? "E" : "V"), num(0), lgc(false), lgc(false), num(250), num(999)}));
  Value f1 = nativeBlock([](std::span<const Value>) {
    std::string table;
    int slot = startup::slotOf("gcmd");
    Value names = variable(vars::kYFilenames);
    if (slot > 0 && names.isArray() && static_cast<size_t>(slot) <= names.arr()->size())
      table = trimBoth(textOr((*names.arr())[static_cast<size_t>(slot - 1)]));
    // The help file stands beside the table under the same name, with the extension .HLP.
    std::string help = std::filesystem::path(table).replace_extension(".HLP").string();
    runEditor(databaseDir(), varText(vars::kYApplcode), help, true);
    return Value();
  });
  ui::setKeyInTable(ui::el(f.memo, ui::kWFuncKeys), ui::newKey(num(key::kF1), txt("F1         - Documentatie specifica"), f1));
  if (kind == FormKind::kView || kind == FormKind::kDisplay) {
    ui::setKeyInTable(ui::el(f.memo, ui::kWExitKeys),
                      ui::newKey(num(key::kEnter), txt("Enter      - Iesire"), nativeBlock([](std::span<const Value>) { return lgc(true); })));
  } else if (kind == FormKind::kDelete) {
    // For a deletion Enter first puts the question, and its block answers .T. only for "D".
    ui::setKeyInTable(ui::el(f.memo, ui::kWExitKeys),
                      ui::newKey(num(key::kEnter), txt("Enter      - Iesire"), nativeBlock([](std::span<const Value>) {
                                   std::string answer;
                                   return lgc(ui::query("Stergeti ? [D/N] : ", "DN", &answer) && answer == "D");
                                 })));
  }
  // Both windows need these keys, as the user may be in either one when leafing on.
  if (kind == FormKind::kView)
    for (const Value& w : {f.get, f.memo})
      for (int k : {key::kPgUp, key::kPgDn})
        ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(num(k), {}, nativeBlock([](std::span<const Value>) { return lgc(true); })));
  return f;
}

// True when some field of the form was never passed or is invalid.
bool formIncomplete(const Value& get) {
  Value items = ui::el(get, entry::kGWItems);
  if (!items.isArray()) return false;
  // The labels are items too, but asGet gives nothing for them, so only real fields are judged.
  for (const Value& it : *items.arr())
    if (entry::GetObject* g = entry::asGet(it)) {
      int st = rt::xpr::toInt(ui::elNum(g->cargo, entry::kCargoStatus));
      if (st == entry::kStatusEmpty || st == entry::kStatusInvalid) return true;
    }
  return false;
}

// Runs the form over the buffer. An accepted edit or addition takes the
// memo's text into GCMD_CMD, and only a buffer that passes every check.
FormResult runForm(FormKind kind) {
  const bool editing = kind == FormKind::kEdit || kind == FormKind::kAdd;
  // Viewing and deleting begin in the command text (window 2), the other kinds in the fields
  // (window 1).
  int start = kind == FormKind::kView || kind == FormKind::kDelete ? 2 : 1;
  // After a refusal the form is built again from the buffer, which already holds what was typed,
  // so the user corrects it instead of starting over.
  for (;;) {
    Form f = buildForm(kind);
    // The block notes here the number of the window just left, counted from 1; 0 means that none
    // has reported yet.
    auto lastRun = std::make_shared<int>(0);
    Value done = nativeBlock([lastRun](std::span<const Value> a) {
      *lastRun = a.empty() || !a[0].isNumber() ? 0 : rt::xpr::toInt(a[0].num());
      return a.size() > 1 ? a[1] : Value();
    });
    Value windows = Value::array({f.get, f.memo});
    Value r = ui::multiWindow(windows, {}, num(start), done);
    FormResult out;
    if (*lastRun > 0) out.lastKey = rt::xpr::toInt(ui::elNum((*windows.arr())[static_cast<size_t>(*lastRun - 1)], ui::kWLastKey));
    // Leaving with Esc is a refusal even if the windows report success.
    out.accepted = r.isLogical() && r.logical() && out.lastKey != key::kEsc;
    if (!editing || !out.accepted) return out;
    // The text has to reach GCMD_CMD before the checks, for the form rebuilt after a refusal takes
    // it from there.
    const Value& memoText = ui::el(ui::el(f.memo, ui::kWData), editors::kMdText);
    if (memoText.isText()) setVar("GCMD_CMD", memoText);
    std::string refusal = bufferRefusal();
    if (refusal.empty() && !formIncomplete(f.get)) return out;
    ui::showMessage(ui::kLevelError, refusal.empty() ? std::string(entry::kMsgIncomplete) : refusal, {});
    start = 1;
  }
}

// The access test of the application sits above the commands (reached by
// name): without it, or with an answer that is not .T., nothing is allowed.
bool accessTest(const char* oper) {
  Value r = rt::xpr::callFunctionOr("X_ACCESTEST", ValueVector{txt(oper)}, lgc(false));
  return r.isLogical() && r.logical();
}

Value browseWindow() {
  // NIL when an operation was called directly, without the browse of gcmdScreen around it; the
  // callers then leave out leafing and refreshing.
  Value w = variable(vars::kXWfile);
  return w.isArray() ? w : Value();
}
void refreshBrowse() {
  if (Value w = browseWindow(); w.isArray()) entry::yfRefrAll(w, entry::Mode::kSelect);
}

// Reads a file chosen by the user: the whole text, false on Esc.
bool readImportFile(std::string* text) {
  rt::xpr::PrivateScope scope;
  // The reading function is called by name and fills its first argument by reference, so it needs
  // a variable it can reach. This one disappears with the scope.
  scope.declare("X__GCMDIMP", txt(""));
  Value ok = rt::xpr::evaluateText("X_READIMPFILE(@X__GCMDIMP, \"COMANDA \", \"\", .F.)");
  if (!(ok.isLogical() && ok.logical())) return false;
  *text = withoutEndByte(varText("X__GCMDIMP"));
  return true;
}

// Reads an import file over the buffer; false (the buffer unchanged and
// the user told why) on Esc or a structure error.
bool importIntoBuffer() {
  std::string text;
  if (!readImportFile(&text)) return false;
  // Starting from the present buffer lets a file without some of the keys keep those values.
  GcmdText c = bufferText();
  if (int line = gcmdImportText(text, &c); line > 0) {
    ui::showMessage(ui::kLevelError, "Eroare structura (linia " + std::to_string(line) + ")", num(0));
    return false;
  }
  setBuffer(c);
  return true;
}

bool currentUsable() {
  rt::dbf::Table* t = gcmdTable();
  if (!t || t->eof()) return false;
  // With a browse present, its row must also be other than 0; a table standing on a record is not
  // enough.
  if (Value w = browseWindow(); w.isArray() && ui::elNum(ui::el(w, ui::kWParams), entry::kPRow) == 0) return false;
  return true;
}

}  // namespace

// ================================================================ operations
bool gcmdView() {
  if (!currentUsable()) return true;
  BufferScope buffer("V");
  if (!accessTest("V")) return true;
  // Each turn reads the record afresh and shows a new form, until a key other than PgUp or PgDn
  // ends it or the browse cannot move any further.
  for (;;) {
    readBuffer();
    FormResult r = runForm(FormKind::kView);
    Value w = browseWindow();
    if (!w.isArray() || (r.lastKey != key::kPgUp && r.lastKey != key::kPgDn)) break;
    if (entry::yfSkip(r.lastKey == key::kPgUp ? -1 : 1, w, entry::Mode::kSelect) == 0) break;
  }
  return true;
}

// Mode 1 edits in the form and remembers the command as the last one, mode 2 goes through the
// external editor first, mode 3 imports a file and mode 4 switches between open and closed. Any
// other mode is plain editing. All of them only change the buffer until the form is accepted.
bool gcmdEdit(int mode) {
  if (!currentUsable()) return true;
  BufferScope buffer("E");
  if (!accessTest("E")) return true;
  rt::dbf::Table* t = gcmdTable();
  readBuffer();
  std::string code = trimBoth(varText("GCMD_COD"));
  if (mode == 1) {
    // gcmdScreen reads these settings when it starts and returns to this command.
    writeSettings({}, txt(databaseDir()), txt(varText(vars::kYApplcode)), txt(code));
  } else if (mode == 2) {
    auto& con = rt::term::console();
    rt::term::Rect bottom{con.maxRow(), 0, con.maxRow(), con.maxCol()};
    // The messages shown meanwhile use the bottom line, so its picture is kept and put back
    // afterwards.
    std::string saved = con.saveImage(bottom);
    std::string dir = tools::temporaryDirectory();
    if (!dir.empty() && dir.back() != '/') dir += '/';
    // The station identifier keeps two stations that share the directory from writing the same
    // work file.
    std::string work = dir + "GENCMD" + trimBoth(startup::Y_STATID()) + ".PRGH";
    std::string shown = tools::pathTail(work, con.maxCol() - 22);
    Value w = ui::newMessage(txt("OW"), {}, {}, txt("Editare Comanda/Utilitar"), txt("WARNING"),
                             Value::array({txt(""), txt("Comanda/utilitar: " + code + " -" + trimRight(varText("GCMD_NUME"))),
                                           txt("Fisier manevra  : " + shown), txt(""),
                                           txt("Pe durata editarii programul nu este operational!"), txt("")}));
    ui::createWindow(w);
    // Settles the choice of editor before the waiting message appears.
    chooseEditor(true);
    ui::showMessage(ui::kLevelWarning, "Asteptati...", {});
    {
      // The block closes the file before the editor is started on it.
      tools::OutFile out(work);
      out.open();
      out.putLine(varText("GCMD_CMD"), "");
      out.close("");
    }
    runEditor(databaseDir(), varText(vars::kYApplcode), work, false);
    writeSettings({}, txt(databaseDir()), txt(varText(vars::kYApplcode)), txt(code));
    // The edited text comes back into the buffer only; the form that follows still has to be
    // accepted before anything is stored. An end-of-file byte left by the editor is cut off.
    setVar("GCMD_CMD", txt(withoutEndByte(tools::readFileOrEmpty(work))));
    ui::destroyWindow(w);
    con.restoreImage(bottom, saved);
  } else if (mode == 3) {
    std::string before = varText("GCMD_COD");
    if (!importIntoBuffer()) return true;
    // An import may replace everything except the identity of the command. Returning here drops
    // the imported values with the PRIVATE buffer, and the record stays as it was.
    if (varText("GCMD_COD") != before) {
      ui::showMessage(ui::kLevelError, "Cod comanda diferit", num(0));
      return true;
    }
  } else if (mode == 4) {
    setVar("GCMD_DESCH", txt(varText("GCMD_DESCH") == "D" ? "N" : "D"));
  }
  FormResult r = runForm(mode == 4 ? FormKind::kDisplay : FormKind::kEdit);
  if (!r.accepted || !t) return true;
  // The lock comes after the form, so a user thinking over an edit blocks nobody. The price is the
  // comparison with the counter below.
  if (!startup::Y_RECLOCK()) return true;
  (void)t->goTo(t->recNo());
  int counter = rt::xpr::toInt(variable("GCMD_NB_UPD").isNumber() ? variable("GCMD_NB_UPD").num() : 0);
  // When NB_UPD was 7 at reading and is 8 now, somebody has stored the record meanwhile and this
  // edit would overwrite that work, so it is given up. A record deleted meanwhile is refused too.
  if (counterOf(*t) != counter || t->deleted()) {
    noticeMessage("Modificari de alt utilizator. MODIFICARE ABANDONATA !");
  } else if (!codeUnique(*t)) {
    noticeMessage(kDuplicate);
  } else {
    // The new counter is written together with the fields, which is how the other users' edits
    // notice the change.
    storeLocked(*t, startup::nextUpdateCount(counter));
  }
  startup::Y_UNLOCK();
  commitAll();
  refreshBrowse();
  return true;
}

// Mode 1 starts from blanks, mode 2 from a copy of the current record and mode 3 from an import
// file.
bool gcmdAdd(int mode) {
  rt::dbf::Table* t = gcmdTable();
  if (!t) return true;
  BufferScope buffer("A");
  if (!accessTest("A")) return true;
  std::string filter = t->filterText();
  // An active filter would hide records from codeUnique, so it is lifted for the whole operation;
  // Restore compiles it again from its text on every way out.
  t->clearFilter();
  struct Restore {
    rt::dbf::Table* table;
    std::string filter;
    ~Restore() {
      if (!trimRight(filter).empty()) rt::dbf::setFilterBlock(*table, rt::xpr::compileBlock("{|| " + filter + "}"), filter);
    }
  } restore{t, filter};
  // Copying with no current record falls back to a blank command.
  if (mode == 2 && !t->eof()) {
    readBuffer();
    setVar("GCMD_NB_UPD", num(0));
  } else {
    blankBuffer();
  }
  if (mode == 3) {
    if (!importIntoBuffer()) return true;
    std::string apps;
    // Applications unknown here are dropped from the imported list: "BXC" without an X in the apl
    // table becomes "BC", padded to full width.
    for (char a : varText("GCMD_APLIC"))
      if (a != ' ' && applicationsKnown(std::string(1, a))) apps += a;
    setVar("GCMD_APLIC", txt(fit(apps, kAplWidth)));
  }
  FormResult r = runForm(FormKind::kAdd);
  if (!r.accepted) return true;
  // Kept because adding moves to the new record; if that one is taken back, the user returns to
  // where he was.
  uint32_t previous = t->recNo();
  if (!startup::Y_ADDREC()) return true;
  // The test runs after the record exists: codeUnique skips the current record, which is now the
  // new one. Nothing is written when it finds a clash.
  bool stored = codeUnique(*t) && storeLocked(*t, 0);
  if (!stored) {
    // The new record is taken back; a refused delete is shown by the error
    // handler rather than leaving a blank command unsaid.
    rt::dbf::retryOrRaise([t] { return t->deleteRecord(); }, 0, "DELETE");
    startup::Y_UNLOCK();
    commitAll();
    t->goTo(previous);
    noticeMessage(kDuplicate);
  } else {
    startup::Y_UNLOCK();
    commitAll();
    if (Value w = browseWindow(); w.isArray()) {
      ui::el(ui::el(w, ui::kWParams), entry::kPRow) = num(11);
      entry::yfRefrAll(w, entry::Mode::kSelect);
    }
  }
  return true;
}

bool gcmdDelete() {
  if (!currentUsable()) return true;
  BufferScope buffer("D");
  if (!accessTest("D")) return true;
  rt::dbf::Table* t = gcmdTable();
  readBuffer();
  FormResult r = runForm(FormKind::kDelete);
  if (!r.accepted) return true;
  // As in gcmdEdit, the lock is taken only after the user has agreed, and a record changed since
  // it was shown is not deleted.
  if (startup::Y_RECLOCK()) {
    (void)t->goTo(t->recNo());
    int counter = rt::xpr::toInt(variable("GCMD_NB_UPD").isNumber() ? variable("GCMD_NB_UPD").num() : 0);
    if (counterOf(*t) == counter && !t->deleted()) {
      // Without the log's lock the record stays, so that no deletion goes unlogged.
      if (startup::Y_LOGLOCK()) {
        startup::Y_LOG("<");
        if (!t->deleteRecord().ok()) ui::showMessage(ui::kLevelError, "Comanda nu a putut fi stearsa !", {});
        startup::Y_LOG(">");
        startup::Y_LOGUNLOCK();
      }
    } else {
      ui::showMessage(ui::kLevelError, "Modificari de alt Utilizator. STERGERE ABANDONATA !", num(0));
    }
    startup::Y_UNLOCK();
    commitAll();
  }
  refreshBrowse();
  return true;
}

bool gcmdExport() {
  if (!currentUsable()) return true;
  BufferScope buffer("P");
  if (!accessTest("P")) return true;
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  readBuffer();
  std::string dir = tools::temporaryDirectory();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string code = trimBoth(varText("GCMD_COD"));
  // The file is named after the command, so code "AB1" gives AB1.PRGH. Its content is the text
  // form that gcmdImportText reads back.
  std::string path = dir + upperAscii(code) + ".PRGH";
  {
    // The file is closed at the end of this block, before the user is told where it is.
    tools::OutFile out(path);
    out.open();
    out.putLine(gcmdExportText(bufferText()), "");
    out.close();
  }
  auto& con = rt::term::console();
  std::string shown = tools::pathTail(path, con.maxCol() - 22);
  Value w = ui::newOptions(txt("OW"), {}, {}, txt("Export Comanda/Utilitar"), txt("WARNING"),
                           Value::array({Value::array({txt(""), txt("Comanda/utilitar: " + code + " -" + trimRight(varText("GCMD_NUME"))),
                                                       txt("Fisier export   : " + shown), txt("")}),
                                         Value::array({txt(" Continuare")})}),
                           {});
  ui::popupWindow(w, {});
  return true;
}

namespace {

constexpr char kBoxH = '\xC4', kBoxV = '\xB3', kBoxTL = '\xDA', kBoxTR = '\xBF', kBoxBL = '\xC0', kBoxBR = '\xD9',
               kBoxTT = '\xC2', kBoxBT = '\xC1';

Value listingColumn(const std::string& heading, const char* expr, const char* picture, bool first, bool last) {
  size_t width = heading.size();
  std::string rule(width, kBoxH);
  // Each column draws only its right border and the first one also the left, so neighbours share a
  // line. The first heading, 6 wide, makes a line of 8 characters, and the name column, 30 wide,
  // one of 31.
  std::string top = rule + (last ? kBoxTR : kBoxTT), mid = heading + kBoxV, bottom = rule + (last ? kBoxBR : kBoxBT);
  if (first) {
    top = kBoxTL + top;
    mid = kBoxV + mid;
    bottom = kBoxBL + bottom;
  }
  Value value;
  // "EXPL" is no field of the table but a mark for the one cell built from four fields.
  if (std::string_view(expr) == "EXPL") {
    // The four explanation lines stacked in one cell.
    ValueVector lines;
    for (const char* f : {"EXPL1", "EXPL2", "EXPL3", "EXPL4"}) lines.push_back(rt::xpr::compileAsBlock(f));
    value = Value::array(std::move(lines));
  } else {
    value = rt::xpr::compileAsBlock(expr);
  }
  return print::newColumn(Value::array({txt(top), txt(mid), txt(bottom)}), value, txt(picture));
}

}  // namespace

bool gcmdPrint() {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, txt("P"));
  scope.declare(vars::kXOprint);
  if (!accessTest("P") || !gcmdTable()) return true;
  ValueVector cols{listingColumn(" Cod  ", "\" \" + COD", "@!", true, false),
                   listingColumn(fit("Denumire", kNameWidth), "NUME", "", false, false),
                   listingColumn("Aplicatii ", "APLIC", "", false, false),
                   listingColumn(fit("Explicatii", kExplWidth), "EXPL", "", false, false),
                   listingColumn("Desch?", "IF(DESCH, \"D\", \"N\")", "!", false, true)};
  Value group = print::newGroup({}, {}, rt::xpr::compileAsBlock("!EOF()"), lgc(false));
  print::PrintDesign design;
  design.columns = Value::array(std::move(cols));
  design.groups = Value::array({group});
  Value obj = print::newPrint(design);
  setVar(vars::kXOprint, obj);
  // The column expressions name bare fields such as COD, which are looked up in the selected work
  // area, so gcmd must be selected while printing. The caller's area comes back afterwards.
  int area = startup::areas().selected();
  startup::areas().select("gcmd");
  if (obj.isArray()) print::printList(obj, {}, {}, browseWindow());
  startup::areas().select(area);
  return true;
}

namespace {

// An entry marked onRecord does nothing when there is no usable record. The block answers .T.
// either way, unlike the one of "Esc-revenire".
Value item(const char* caption, bool onRecord, std::function<void()> fn) {
  // fn and onRecord are captured by copy, because the block is called long after this function has
  // returned.
  return ui::newBCmd(txt(caption), nativeBlock([onRecord, fn](std::span<const Value>) {
                       if (!onRecord || currentUsable()) fn();
                       return lgc(true);
                     }),
                     {}, {});
}
Value line(const char* caption, bool onRecord, std::function<void()> fn) {
  return ui::newPCmd(txt(caption), nativeBlock([onRecord, fn](std::span<const Value>) {
                       if (!onRecord || currentUsable()) fn();
                       return lgc(true);
                     }),
                     {}, {});
}

// The predicate compares a column's value v with the text typed t. The name column accepts a match
// anywhere in the name, since "$" tests whether one text is contained in the other.
Value browseColumn(const char* heading, const char* expr, const char* picture, const char* predicate, const char* f1) {
  return entry::newFColumn(txt(heading), rt::xpr::compileBlock(std::string("{|| ") + expr + "}"), txt(picture), txt(""),
                           rt::xpr::compileBlock(predicate), txt(""), {}, rt::xpr::compileBlock(f1), {});
}

// Keeps the screen from being opened inside itself, for instance by a command that is run from it.
bool screenRunning = false;

}  // namespace

void gcmdScreen() {
  if (screenRunning) return;
  // The destructor clears the mark even when a BREAK leaves the screen.
  struct Guard {
    Guard() { screenRunning = true; }
    ~Guard() { screenRunning = false; }
  } guard;
  rt::dbf::Table* t = gcmdTable();
  if (!t) return;
  rt::xpr::PrivateScope scope;
  // browseWindow finds the browse through this PRIVATE variable. While the screen runs, the
  // operations can therefore refresh it and leaf through it.
  rt::xpr::VarCell browse = scope.declare(vars::kXWfile);
  loadSettings();
  std::string code = getSetting("CodGcmd");
  // The last command is looked for only if it was remembered under the present application code.
  if (getSetting("CodAplicatie") == varText(vars::kYApplcode) && !code.empty()) {
    std::string code6 = fit(code, kCodeWidth);
    startup::Y_VFCODE(txt(code6), [t, code6] { return field(*t, "COD") == code6 && !t->deleted(); }, 0);
  }
  auto& con = rt::term::console();
  ValueVector columns{
      browseColumn(" Cod  ", "COD", "@!", "{|v, t| v = t}", "{|c| Y_HCODE(c)}"),
      browseColumn("           Denumire           ", "NUME", "", "{|v, t| t $ UPPER(v)}", "{|c| Y_HNAME(c)}"),
      browseColumn("Aplicatii ", "APLIC", "", "{|v, t| v = t}", "{|c| HLP_APL(6, , MAXROW() - 4, .T.)}"),
      browseColumn("Desch?", "IF(DESCH, \"D\", \"N\")", "!", "{|v, t| v = UPPER(t)}", "{|c| Y_HLOGIC(c)}")};
  Value w = entry::newFileWindow(txt("-"), num(6), num(0), num(con.maxRow() - 1), num(con.maxCol()), {}, txt("FILE"),
                                 Value::array(std::move(columns)), Value::array({txt("gcmd"), num(1), num(11), num(t->order())}));
  *browse = w;
  // The flag tells whether an entry needs a record: creating, importing a new command and listing
  // also work on an empty table.
  ValueVector items{
      item("Vizualizare", true, [] { gcmdView(); }),
      ui::newBCmd(txt("Modificare"),
                  Value::array({line("Cu editor extern", true, [] { gcmdEdit(2); }),
                                line("Cu editor intern", true, [] { gcmdEdit(1); }),
                                line("Import", true, [] { gcmdEdit(3); }),
                                line("Deschide/Inchide", true, [] { gcmdEdit(4); })}),
                  {}, {}),
      ui::newBCmd(txt("Adaugare"),
                  Value::array({line("Creare", false, [] { gcmdAdd(1); }), line("Copiere", true, [] { gcmdAdd(2); }),
                                line("Import", false, [] { gcmdAdd(3); })}),
                  {}, {}),
      item("Stergere", true, [] { gcmdDelete(); }),
      item("Export", true, [] { gcmdExport(); }),
      item("Listare selectiva", false, [] { gcmdPrint(); }),
      ui::newBCmd(txt("Esc-revenire"), nativeBlock([](std::span<const Value>) { return lgc(false); }), {}, {})};
  Value bar = ui::newMenuBar(txt("O-"), num(1), num(0), num(con.maxCol()), txt("Comenzi si utilitare"), txt("MENU"),
                             Value::array(items), Value::array({num(1), num(0)}));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys),
                    ui::newKey(num(key::kEnter), {}, nativeBlock([](std::span<const Value>) { return lgc(true); })));
  ui::setKeyInTable(ui::el(bar, ui::kWExitKeys), ui::newKey(num(key::kEsc), txt("Esc        - Revenire"),
                                                            nativeBlock([](std::span<const Value>) { return lgc(false); })));
  entry::runFileMenu(w, bar, Value::array(items));
}

bool opGcmd(const Value& op) {
  auto& areas = startup::areas();
  int area = areas.selected();
  // Must be asked before the aliases are opened, as afterwards the table is open in any case.
  const bool wasOpen = areas.areaOf("gcmd") > 0;
  uint32_t added = 0;
  // Y_USEALIAS and Y_CLOSEALIAS share this list, so the same one must be handed to both.
  auto save = std::make_shared<ValueVector>();
  // A BREAK from any operation ends here, so that the closing of the aliases and the return to the
  // caller's area below still take place.
  try {
    if (startup::Y_USEALIAS({"gcmd", "apl"}, save)) {
      areas.select("gcmd");
      if (accessTest("")) {
        std::string mode = op.isText() ? op.str() : "";
        if (mode == "V") gcmdView();
        else if (mode == "A") {
          // gcmdAdd returns true even when the user gives up, so success is read from the table:
          // there must be more records than before, and the current one must not be deleted, as it
          // would be after a clash.
          uint32_t before = gcmdTable() ? gcmdTable()->recCount() : 0;
          gcmdAdd(1);
          if (rt::dbf::Table* t = gcmdTable(); t && t->recCount() > before && !t->deleted()) added = t->recNo();
        }
        else if (mode == "E") gcmdEdit(0);
        else if (mode == "D") gcmdDelete();
        else gcmdScreen();
      }
    }
  } catch (const rt::xpr::Break&) {
  }
  startup::Y_CLOSEALIAS({}, save);
  // A caller that had the table open finds the new command current.
  if (wasOpen && added > 0)
    if (rt::dbf::Table* t = gcmdTable()) t->goTo(added);
  // Comes last, since closing the aliases and going to the new record may leave another area
  // selected.
  areas.select(area);
  return true;
}

namespace {

Value fnOp(Args& a) { return lgc(opGcmd(a[1])); }
Value fnAll(Args&) {
  gcmdScreen();
  return lgc(true);
}
Value fnView(Args&) { return lgc(gcmdView()); }
// Without a number this is plain editing (0), while GCMD_ADD below takes creation from blanks (1).
Value fnEdit(Args& a) { return lgc(gcmdEdit(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 0)); }
Value fnAdd(Args& a) { return lgc(gcmdAdd(a[1].isNumber() ? rt::xpr::toInt(a[1].num()) : 1)); }
Value fnDelete(Args&) { return lgc(gcmdDelete()); }
Value fnExp(Args&) { return lgc(gcmdExport()); }
Value fnPrint(Args&) { return lgc(gcmdPrint()); }
// Works on the PRIVATE buffer of the operation in progress, so it shows what is in the form's
// variables and not what is stored.
Value fnExpStr(Args&) { return txt(gcmdExportText(bufferText())); }
Value fnImpStr(Args& a) {
  GcmdText c = bufferText();
  // A structure error gives .F. and leaves the buffer as it was.
  if (gcmdImportText(textOr(a[1]), &c) != 0) return lgc(false);
  setBuffer(c);
  return lgc(true);
}
Value fnCmdEd(Args& a) {
  runEditor(textOr(a[1]), textOr(a[2]), textOr(a[3]), false);
  // Remembers the directory, the application and the command of this edit; the file name in the
  // third argument is not kept.
  writeSettings({}, a[1], a[2], a[4]);
  return Value();
}
Value fnCmdF1(Args& a) {
  runEditor(textOr(a[1]), textOr(a[2]), textOr(a[3]), true);
  return Value();
}
Value fnSetEditor(Args& a) { return txt(chooseEditor(a[1].isLogical() && a[1].logical())); }
Value fnReadEditor(Args&) {
  // loadSettings does nothing once the settings are in memory, so they are dropped first to force
  // a fresh reading of the file.
  resetSettings();
  loadSettings();
  return Value();
}
Value fnWriteEditor(Args& a) {
  writeSettings(a[1], a[2], a[3], a[4]);
  return Value();
}
Value fnGetEditor(Args& a) { return txt(getSetting(textOr(a[1]))); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"OP_GCMD", fnOp},           {"GCMD_ALL", fnAll},           {"GCMD_VIEW", fnView},
    {"GCMD_EDIT", fnEdit},       {"GCMD_ADD", fnAdd},           {"GCMD_DELETE", fnDelete},
    {"GCMD_EXP", fnExp},         {"GCMD_PRINT", fnPrint},       {"GCMD_EXPSTR", fnExpStr},
    {"GCMD_IMPSTR", fnImpStr},   {"CMD_ED", fnCmdEd},           {"CMD_F1", fnCmdF1},
    {"SET_SEDITORE", fnSetEditor}, {"READ_SEDITORE", fnReadEditor}, {"WRITE_SEDITORE", fnWriteEditor},
    {"GET_SEDITORE", fnGetEditor}};

}  // namespace

void registerGcmdEditor() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace commands
