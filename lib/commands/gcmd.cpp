/*
 * Keeps the command open for running, with a stack of those it interrupted, and gives scripts and
 * menus the operations on it. gcmdBegin pushes the current command and loads another from the
 * table or from its arguments; gcmdEnd pops the stack; gcmdRun and gcmdSection work on whatever is
 * current. A begin that returned true needs exactly one end, while a failed begin has already put
 * the previous command back and must not be ended. gcmdExec and gcmdList leave that pairing to
 * EndGuard. The fn functions only translate runtime arguments into these calls.
 */
#include "commands/gcmd.hpp"
#include "entry/gcmdgate.hpp"

#include <algorithm>
#include <optional>

#include "commands/devtools.hpp"
#include "commands/gcmdedit.hpp"
#include "commands/prgexec.hpp"
#include "commands/xupdate.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/rec_int.hpp"
#include "startup/yvrmbeg.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace commands {

namespace {

using rt::xpr::Args;
using rt::xpr::ValueVector;

// Codes are compared whole with the field COD, so a code has to be brought to this width before
// locateActive looks for it.
constexpr size_t kCodeWidth = 6;
// explOf and gcmdBegin size the list to this count, so the explanation lines can be indexed 0 to 3
// without a test.
constexpr int kExplLines = 4;
constexpr const char* kAbsent = " - comanda generala inexistenta sau inchisa !";

// The command open for running, and those it interrupted.
struct RunState {
  std::string code;  // 6 characters; empty when none is open
  std::string name;
  std::vector<std::string> expl;
  // gcmdSection may rewrite this in place, turning #DOC_ markers into #PAC_ ones, so it can differ
  // from the memo in the table.
  std::string text;
  std::optional<std::string> section;  // the section extracted last
  // The body that belongs to `section`; gcmdRun uses it again when the same section is run
  // repeatedly, and each begin starts with none.
  std::string sectionText;
  Value confirm;
  bool showWait = false;
};

struct GcmdState {
  RunState current;
  // The command interrupted last is at the back, where gcmdEnd takes it from.
  std::vector<RunState> saved;
};
// The static is built at the first call, so the state does not depend on the order in which the
// program's static objects are initialised.
GcmdState& gs() {
  static GcmdState s;
  return s;
}

using rt::xpr::upperAscii;
// "AB" becomes "AB" and four blanks, "ABCDEFGH" becomes "ABCDEF". Case is left alone; gcmdBegin
// upper-cases the result itself.
std::string fitCode(std::string_view code) {
  std::string c(code.substr(0, std::min(code.size(), kCodeWidth)));
  c.resize(kCodeWidth, ' ');
  return c;
}
using rt::xpr::textOr;

using rt::xpr::variable;
// The table is defined for GCMD_BEGIN when FIL_GCMD is not empty.
bool tableDefined() {
  // gcmdTableExists puts a different question: there a number is needed, here a value of another
  // type will do as long as it is not empty.
  Value v = variable(vars::kFilGcmd);
  return !v.isNil() && !v.isEmpty();
}
std::string applicationCode() {
  Value v = variable(vars::kYApplcode);
  // Padding is cut because usable searches for this text inside APLIC, where trailing blanks would
  // spoil the match.
  return v.isText() ? rt::xpr::trimRight(v.str()) : std::string("B");
}


// An open command of this application.
bool usable(rt::dbf::Table& t, const std::string& app) {
  // The command must be undeleted and marked open. A blank APLIC serves every application;
  // otherwise the application code must occur in it, so "BC" serves both "B" and "C".
  if (t.deleted() || !t.fieldLogical("DESCH")) return false;
  std::string aplic = rt::xpr::trimRight(t.fieldText("APLIC"));
  return aplic.empty() || aplic.find(app) != std::string::npos;
}

// Moves to the active command of `code6`: the first record in the table's
// order with exactly that code that is open and serves this application.
bool locateActive(rt::dbf::Table& t, const std::string& code6) {
  std::string app = applicationCode();
  if (t.order() > 0) {
    // An exact seek lands on the first record of the code, but that one may be closed or meant for
    // another application, so the walk goes on from there.
    t.seek(code6, false);
    if (!t.found()) return false;
    for (; !t.eof(); t.skip(1)) {
      // Relies on equal codes standing together in the table's order: the first different code
      // ends the search.
      if (t.fieldText("COD") != code6) return false;
      if (usable(t, app)) return true;
    }
    return false;
  }
  // Without an order equal codes may lie anywhere, so the whole table is read and the lowest
  // record wins.
  for (t.goTop(); !t.eof(); t.skip(1))
    if (t.fieldText("COD") == code6 && usable(t, app)) return true;
  return false;
}

std::string memoField(rt::dbf::Table& t, std::string_view name) {
  Value v = startup::rec::fieldValue(t, name);
  return v.isText() ? v.str() : std::string();
}

// Gives exactly four lines whatever comes in: a value that is no array yields four empty ones, a
// longer array is cut, and an element that is not text counts as empty.
std::vector<std::string> explOf(const Value& v) {
  std::vector<std::string> out;
  if (v.isArray())
    for (const Value& l : *v.arr()) out.push_back(l.isText() ? rt::xpr::trimRight(l.str()) : std::string());
  out.resize(kExplLines);
  return out;
}
Value explValue(const std::vector<std::string>& expl) {
  ValueVector v;
  for (const auto& l : expl) v.push_back(Value::text(l));
  return Value::array(std::move(v));
}

// .T. and "D" ask every time, "E" asks only when the command has an explanation to show, and any
// other value runs without a question.
bool confirmed(const RunState& cur) {
  const Value& mode = cur.confirm;
  std::string m = mode.isText() ? mode.str() : "";
  bool ask = (mode.isLogical() && mode.logical()) || m == "D" || m == "E";
  if (!ask) return true;
  ValueVector lines;
  for (const auto& l : cur.expl)
    if (!l.empty()) lines.push_back(Value::text(l));
  if (m == "E" && lines.empty()) return true;
  lines.push_back(Value::text(""));
  lines.push_back(Value::text("Executati ?"));
  Value w = ui::newOptions(Value::text("O"), Value(), Value(), Value::text(rt::xpr::trimRight(cur.name)), Value::text("*"),
                           Value::array({Value::array(std::move(lines)),
                                         Value::array({Value::text(" Da "), Value::text(" Nu ")})}),
                           Value::array({Value::number(2)}));
  Value r = ui::popupWindow(w, Value());
  // Parameter 1 of the window is the button, preset to 2 (" Nu "). Consent needs both a pop-up
  // that ended with .T. and button 1 (" Da ").
  return r.isLogical() && r.logical() && ui::elNum(ui::el(w, ui::kWParams), 1) == 1;
}

// GCMD_END however a run leaves.
struct EndGuard {
  // Create the guard only after a gcmdBegin that returned true; after a failed one it would close
  // the caller's command.
  ~EndGuard() { gcmdEnd(); }
};

// ---- Registered functions
Value fnList(Args& a) { return gcmdList(textOr(a[1]), a[2], a[3], a[4]); }
Value fnExec(Args& a) { return Value::logical(gcmdExec(textOr(a[1]), textOr(a[2]))); }
Value fnBegin(Args& a) {
  return Value::logical(gcmdBegin(textOr(a[1]), a[2], a[3], a[4], a[5], a[6].isLogical() && a[6].logical()));
}
Value fnRun(Args& a) {
  std::string rc;
  bool ok = gcmdRun(textOr(a[1]), &rc);
  // The return code goes back through the second argument, and it is "R" when the run was refused
  // before the script began.
  a.assign(2, Value::text(rc));
  return Value::logical(ok);
}
Value fnEnd(Args&) {
  gcmdEnd();
  return Value::logical(true);
}
Value fnSection(Args& a) {
  double offset = 0;
  std::string s = gcmdSection(textOr(a[1]), &offset);
  a.assign(2, Value::number(offset));
  return Value::text(std::move(s));
}
Value fnHasSection(Args& a) { return Value::logical(gcmdHasSection(textOr(a[1]))); }

// Reads the text straight from the table without opening the command, so the command now running
// is not disturbed. A parameter that is not text and an unknown code are both fatal; a failed open
// of the table BREAKs.
Value fnGetCmd(Args& a) {
  if (!a[1].isText()) startup::rec::fatal("parametru gcmd_GetCmd()", 1);
  std::string code = a[1].str();
  startup::rec::AliasUse use("gcmd", "RS");
  if (!use.ok()) throw rt::xpr::Break();
  if (!locateActive(*use.table(), fitCode(code))) startup::rec::fatal(code + kAbsent, 1);
  return Value::text(memoField(*use.table(), "CMD"));
}

Value fnDescr(Args&) {
  const RunState& c = gs().current;
  // The third element stays NIL until gcmdRun has extracted a section for this command.
  return Value::array({Value::text(c.code), Value::text(c.name), c.section ? Value::text(*c.section) : Value()});
}

Value fnEsc(Args& a) {
  // The old setting is returned even when a new one is given, so that a script can put it back
  // afterwards.
  bool previous = escSwitch();
  if (a[1].isLogical()) setEscSwitch(a[1].logical());
  return Value::logical(previous);
}

}  // namespace

// VF_GCMD: prefix lookup in the open gcmd work area.
bool gcmdLookup(std::string_view codeIn, std::string* name, double* nbUpd) {
  std::string code(codeIn);
  // When the gcmd table is not open the answer is false and *name and *nbUpd are not touched.
  rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas();
  int area = areas ? areas->areaOf("GCMD") : 0;
  rt::dbf::Table* t = area > 0 ? areas->table(area) : nullptr;
  if (!t) return false;
  int previousArea = areas->selected();
  areas->select(area);
  std::uint32_t previousRec = t->recNo();
  int previousOrder = t->order();
  bool soft = rt::xpr::settings().softSeek;
  bool found = false;
  // No order means no index to seek in, so the records are read one by one and the first undeleted
  // one that begins with the code is taken.
  if (t->order() == 0) {
    for (t->goTop(); !t->eof(); t->skip(1)) {
      if (!t->deleted() && t->fieldText("COD").starts_with(code)) {
        found = true;
        break;
      }
    }
  } else {
    t->setOrder(1);
    t->seek(code, soft);
    if (t->found()) {
      // A record reported as found that does not begin with the code, or is deleted, is taken as
      // proof of a damaged index and is fatal.
      if (!soft && (!t->fieldText("COD").starts_with(code) || t->deleted())) {
        std::string user = startup::slotInfo(startup::slotOf("gcmd")).user;
        startup::rec::fatal("Indecsii fisierului " + user + " distrusi !", 1);
      }
      found = true;
    }
  }
  // After a hit, or with soft seeking, the table stays where the search ended. Only an exact miss
  // goes back to the old record, so a caller that needs its record must save it, as codeCheck
  // does.
  if (found || soft) {
    if (name) *name = t->fieldText("NUME");
    int pos = t->fieldPos("NB_UPD");
    if (nbUpd) *nbUpd = pos > 0 ? t->getNumber(pos) : 0;
  } else {
    t->goTo(previousRec);
    if (name) name->clear();
    if (nbUpd) *nbUpd = 0;
  }
  t->setOrder(previousOrder);
  areas->select(previousArea);
  return found;
}

namespace {

Value fnLookup(Args& a) {
  // These start values are written back even when the table is not open, so the second and third
  // arguments get "" and 0 then.
  std::string name;
  double nbUpd = 0;
  bool found = gcmdLookup(textOr(a[1]), &name, &nbUpd);
  a.assign(2, Value::text(name));
  a.assign(3, Value::number(nbUpd));
  return Value::logical(found);
}

Value fnPickList(Args& a) { return gcmdPickList(a[1], a[2], a[3], a[4], a[5], a[6]); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"GCMD_LIST", fnList},         {"GCMD_EXEC", fnExec},          {"GCMD_BEGIN", fnBegin},
    {"GCMD_RUN", fnRun},           {"GCMD_END", fnEnd},            {"GCMD_GETSECTION", fnSection},
    {"GCMD_EXSECT", fnHasSection}, {"GCMD_GETCMD", fnGetCmd},      {"GCMD_DESCR", fnDescr},
    {"GCMD_ESC", fnEsc},           {"VF_GCMD", fnLookup},          {"HLP_GCMD", fnPickList}};

}  // namespace

bool gcmdTableExists() { return variable(vars::kFilGcmd).isNumber(); }

bool gcmdBegin(std::string_view code, const Value& name, const Value& expl, const Value& text, const Value& confirm,
               bool showWait) {
  GcmdState& s = gs();
  // Only a command that is really open is saved; with none open gcmdEnd finds an empty stack and
  // falls back to the empty state.
  bool pushed = !s.current.code.empty();
  if (pushed) s.saved.push_back(s.current);
  RunState next;
  // The padding makes even an empty code six characters long, so a begun command is never mistaken
  // for "none open".
  next.code = upperAscii(fitCode(code));
  // Every begin switches this off, a nested one included, and gcmdEnd does not put the old value
  // back.
  setEscSwitch(false);
  bool found = true;
  if (!tableDefined()) {
    next.name = textOr(name);
    next.expl = explOf(expl);
    next.text = textOr(text);
  } else {
    startup::rec::AliasUse use("gcmd", "RS");
    if (!use.ok()) {
      // The exception leaves before the new command becomes current, so the entry pushed above has
      // to be taken off again here.
      if (pushed) {
        s.current = std::move(s.saved.back());
        s.saved.pop_back();
      }
      throw rt::xpr::Break();
    }
    rt::dbf::Table& t = *use.table();
    found = locateActive(t, next.code);
    next.expl.resize(kExplLines);
    if (found) {
      next.name = t.fieldText("NUME");
      for (int i = 0; i < kExplLines; ++i) next.expl[static_cast<size_t>(i)] = t.fieldTrimmed("EXPL" + std::to_string(i + 1));
      next.text = memoField(t, "CMD");
    }
  }
  next.confirm = confirm.isNil() ? Value::logical(false) : confirm;
  next.showWait = showWait;
  s.current = std::move(next);
  // The new command was made current even though it was not found, so that gcmdEnd can discard it
  // and restore the previous one in one step.
  if (!found) gcmdEnd();
  return found;
}

void gcmdEnd() {
  GcmdState& s = gs();
  // With nothing interrupted the state becomes empty, which also makes an end without a begin
  // harmless at the outermost level.
  if (s.saved.empty()) {
    s.current = RunState{};
    return;
  }
  s.current = std::move(s.saved.back());
  s.saved.pop_back();
}

bool gcmdRun(std::string_view section, std::string* returnCode) {
  // "R" stands for every way out before the script has ended: no open command, a refusal, or a
  // BREAK.
  if (returnCode) *returnCode = "R";
  try {
    RunState& cur = gs().current;
    if (cur.code.empty()) return false;
    if (!confirmed(cur)) return false;
    if (cur.showWait) {
      Value wait = variable("Y_MESWAIT");
      ui::showMessage(ui::kLevelHelp, wait.isText() ? wait.str() : "Asteptati !", Value());
    }
    ScriptPlace place;
    // The interpreter gets its own copy: a script that begins another command replaces the current
    // state, and the text being run must not change with it.
    std::string text;
    if (!section.empty()) {
      if (!cur.section || *cur.section != section) {
        double offset = 0;
        cur.sectionText = gcmdSection(section, &offset);
        cur.section = std::string(section);
        place.lineOffset = offset;
      }
      text = cur.sectionText;
    } else {
      text = cur.text;
    }
    place.code = cur.code;
    place.section = cur.section;
    initMsg(Value::text(rt::xpr::trimRight(cur.name)));
    ui::watchKey("+");
    std::string rc;
    bool ok = prgExec(text, &rc, place);
    ui::watchKey("|");
    if (returnCode) *returnCode = rc;
    return ok;
  } catch (const rt::xpr::Break&) {
    return false;
  }
}

bool gcmdExec(std::string_view code, std::string_view section) {
  if (!gcmdBegin(code)) {
    ui::showMessage(ui::kLevelError, std::string(code) + kAbsent, Value::number(0));
    return false;
  }
  // Created after the test above, since a failed begin has nothing left to close.
  EndGuard end;
  return gcmdRun(section);
}

std::string gcmdSection(std::string_view name, double* lineOffset) {
  if (lineOffset) *lineOffset = 0;
  // A reference on purpose: the renaming below is meant to stay in the open command.
  std::string& text = gs().current.text;
  std::string marker = "#" + std::string(name);
  // The document sections answer to two names each: the text is brought to
  // the PAC_ form once, and stays so.
  for (auto [pac, doc] : {std::pair<std::string_view, std::string_view>{"#PAC_RIND", "#DOC_RIND"},
                          {"#PAC_URM", "#DOC_URM"}}) {
    // Asking for "DOC_URM" looks for "#PAC_URM", after every "#DOC_URM" in the text has been
    // renamed to it. Other names leave the text alone.
    bool asPac = marker.starts_with(pac), asDoc = marker.starts_with(doc);
    if (!asPac && !asDoc) continue;
    if (asDoc) marker = std::string(pac) + marker.substr(doc.size());
    for (size_t at = text.find(doc); at != std::string::npos; at = text.find(doc, at + pac.size()))
      text.replace(at, doc.size(), pac);
  }
  // A marker stands at the start of the text or of a line; lines end in
  // CR LF or in a lone LF.
  size_t markerAt;
  if (text.starts_with(marker)) {
    markerAt = 0;
  } else {
    size_t lf = text.find("\n" + marker);
    if (lf == std::string::npos) return "";
    markerAt = lf + 1;
  }
  size_t start = markerAt + marker.size();
  // Counts the line ends before the marker: in "A", "B", "#X" on three lines the marker has two
  // before it, so the offset is 2.
  if (lineOffset) *lineOffset = static_cast<double>(std::count(text.begin(), text.begin() + static_cast<long>(markerAt), '\n'));
  if (text.compare(start, 9, "#SFIRSIT_") == 0) return "";
  // The body starts right after the marker name, so it keeps that line's end:
  // "#WHEN\r\nx\r\n#SFIRSIT_" gives "\r\nx". Without an end marker it runs to the end of the text.
  size_t end = text.find("\n#SFIRSIT_", start);
  if (end == std::string::npos) return text.substr(start);
  // The CR belongs to the line end before the closing marker. Comparing with start first keeps the
  // marker's own last character out of the test.
  if (end > start && text[end - 1] == '\r') --end;
  return text.substr(start, end - start);
}

bool gcmdHasSection(std::string_view name) { return name.empty() || !gcmdSection(name).empty(); }

Value gcmdList(std::string_view prefix, const Value& defaultCode, const Value& defaultName, const Value& defaultExpl) {
  rt::xpr::PrivateScope scope;
  // PRIVATE to this list, so a WHEN section can set it to .F. without touching a variable of the
  // same name in the caller.
  scope.declare("GCMD_OF10_WHEN", Value::logical(true));
  ValueVector out;
  if (!gcmdTableExists()) {
    if (defaultCode.isText() && defaultCode.str().starts_with(prefix))
      out.push_back(Value::array({Value::text(fitCode(defaultCode.str())),
                                  defaultName.isNil() ? Value::text("") : defaultName,
                                  defaultExpl.isNil() ? Value::text("") : defaultExpl}));
    return Value::array(std::move(out));
  }
  startup::rec::AliasUse use("gcmd", "RS");
  if (!use.ok()) return Value::array();
  // The codes first, then the commands: a WHEN section may do anything with
  // the work area. Two records of one code (one for this application, one
  // for all) give one entry, as only the first of them can run.
  std::vector<std::string> codes;
  std::string app = applicationCode();
  rt::dbf::Table& t = *use.table();
  for (t.goTop(); !t.eof(); t.skip(1)) {
    if (!usable(t, app)) continue;
    std::string code = t.fieldText("COD");
    if (code.starts_with(prefix) && std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
  }
  for (const std::string& code : codes) {
    // The search is repeated for each code, because a WHEN section run earlier may have closed or
    // deleted the command meanwhile.
    if (!gcmdBegin(code)) continue;
    EndGuard end;
    // "e" marks a command without a WHEN section, "w" one whose WHEN section allowed it.
    std::string flag = "e";
    if (gcmdHasSection("WHEN")) {
      // A command with a condition is left out when it has no EXECUTE section or when its WHEN
      // script does not end normally.
      if (!gcmdHasSection("EXECUTE") || !gcmdRun("WHEN")) continue;
      Value offered = variable("GCMD_OF10_WHEN");
      if (!offered.isLogical())
        startup::rec::fatal("Variabila gcmd_OF10_when setata in sectiunea WHEN nu este de tip logic!", 2);
      if (!offered.logical()) continue;
      flag = "w";
    }
    const RunState& c = gs().current;
    out.push_back(Value::array({Value::text(c.code), Value::text(c.name), explValue(c.expl), Value::text(flag)}));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Value& x, const Value& y) { return ui::elText(x, 1) < ui::elText(y, 1); });
  return Value::array(std::move(out));
}

namespace {
// The browses and the tools, below this folder, reach the commands through
// the gate from the moment the commands are linked into the program.
[[maybe_unused]] const bool kGateInstalled = (entry::setGeneralCommands({
    .tableExists = [] { return gcmdTableExists(); },
    .list = [](std::string_view prefix) { return gcmdList(prefix); },
    .exec = [](std::string_view code) { return gcmdExec(code); },
    .begin = [](std::string_view code, const Value& confirm) { return gcmdBegin(code, {}, {}, {}, confirm); },
    .run = [](std::string_view section) { return gcmdRun(section); },
    .end = [] { gcmdEnd(); },
}), true);
}  // namespace

void registerGcmdFunctions() { rt::xpr::registerFunctions(kFunctions); }

void RegisterCommands() {
  registerGcmdFunctions();
  registerScriptFunctions();
  registerGcmdEditor();
  registerDeveloperTools();
  registerUpdateFunctions();
}

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kCommands, "commands/gcmd", resetGcmdState);
}  // namespace

void resetGcmdState() { gs() = GcmdState{}; }

}  // namespace commands
