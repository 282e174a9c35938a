/*
 * Shows and edits a parameter text that is one sub-memo inside the DESCR field of the "stat"
 * record. paramOp opens the table and declares the private variables STAT_DESCR, STAT_NB_UPD and
 * PARAM_PARAM; the reading, window and writing steps hand the data on through them, so the
 * registered functions can run the same steps one by one. An edit passes the text back and forth
 * between the memo window and a work file that an outside editor can open. saveParam then compares
 * the update counter read at the start with the one in the locked record before it writes.
 */
#include "editors/paramedit.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "startup/xsales.hpp"
#include "editors/ymemo.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/netlib.hpp"
#include "startup/rec_int.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/ylogop.hpp"
#include "startup/ysubmemo.hpp"
#include "tools/oscmd.hpp"
#include "tools/pathval.hpp"
#include "tools/xlinux.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace editors {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
using namespace startup;

namespace {

// A result that is not a logical counts as a refusal, just like a missing access function.
bool accessAllowed(std::string_view oper, std::string_view submemo) {
  // The access test sits above the editors; without it nothing is allowed.
  Value r = rt::xpr::callFunctionOr("X_ACCESTEST", std::vector<Value>{Value::text(oper), Value::text(submemo)},
                                    Value::logical(false));
  return r.isLogical() && r.logical();
}

// The fallback covers only a variable that does not exist. One that exists with another type comes
// back as it is, so callers test the type again before they use it.
Value variableOr(std::string_view name, Value fallback) {
  auto cell = rt::xpr::findVariable(name);
  return cell ? *cell : fallback;
}

void message(std::string_view text, int level = ui::kLevelError) {
  ui::showMessage(level, std::string(text), Value::number(0));
}

// PARAM_READ (submemo): the state record into STAT_DESCR, STAT_NB_UPD and
// PARAM_PARAM (the sub-memo's text); false when the state table is not open.
bool paramRead(std::string_view submemo) {
  rt::dbf::Table* stat = rec::tableOf("stat");
  if (!stat) return false;
  if (!stat->eof()) stat->goTo(stat->recNo());  // another station may have written it
  Value descr = rec::fieldValue(*stat, "DESCR");
  // A DESCR that is not a text is taken as an empty container. The whole container goes into
  // STAT_DESCR, not just the sub-memo, because paramWrite replaces one sub-memo in it and puts the
  // full string back into the field.
  std::string container = descr.isText() ? descr.str() : std::string();
  std::string text;
  if (getSubMemo(container, submemo, &text) != SubMemoStatus::kOk)
    rec::fatal(kSubMemoDamaged);
  Value nb = rec::fieldValue(*stat, "NB_UPD");
  rt::xpr::assignVariable("STAT_DESCR", Value::text(container));
  rt::xpr::assignVariable("STAT_NB_UPD", nb.isNumber() ? nb : Value::number(0, 3, 0));
  rt::xpr::assignVariable("PARAM_PARAM", Value::text(text));
  return true;
}

// PARAM_DESCRW (op, title): the memo window over PARAM_PARAM, from row 1 to
// the last row but one, lines of 254 characters.
Value paramWindow(std::string_view op, const std::string& title) {
  auto& con = rt::term::console();
  Value text = variableOr("PARAM_PARAM", Value::text(""));
  // Only op "E" opens the memo for editing; any other value becomes "V". The text is placed as the
  // first data element, which is where memoText looks for it after the window has run.
  return newMemo(Value::text(""), Value::number(1), Value::number(0), Value::number(con.maxRow() - 1),
                          Value::number(con.maxCol()), title.empty() ? Value() : Value::text(title), Value::text("FILE"),
                          Value::array(ValueVector{text.isText() ? text : Value::text("")}),
                          Value::array(ValueVector{Value::text(op == "E" ? "E" : "V"), {}, {}, {},
                                                   Value::number(kParamLineWidth), {}}));
}

// PARAM_WRITE (submemo): PARAM_PARAM into the sub-memo of STAT_DESCR, and
// DESCR and NB_UPD into the state record (locked by the caller).
bool paramWrite(std::string_view submemo) {
  rt::dbf::Table* stat = rec::tableOf("stat");
  if (!stat) return false;
  Value descr = variableOr("STAT_DESCR", Value::text(""));
  std::string container = descr.isText() ? descr.str() : std::string();
  Value text = variableOr("PARAM_PARAM", Value::text(""));
  // The sub-memo is replaced in a local copy, and STAT_DESCR takes the new container only after
  // that succeeded. A text that does not fit thus leaves both the variable and the record as they
  // were.
  if (putSubMemo(&container, submemo, text.isText() ? text.str() : std::string()) !=
      SubMemoStatus::kOk) {
    message("Depasire lungime sir descriptor");
    return false;
  }
  rt::xpr::assignVariable("STAT_DESCR", Value::text(container));
  int descrPos = stat->fieldPos("DESCR");
  if (descrPos <= 0 || !stat->putMemo(descrPos, container).ok()) return false;
  // A table without NB_UPD is accepted and just the text is stored, whereas a missing DESCR makes
  // the write fail.
  if (int nbPos = stat->fieldPos("NB_UPD"); nbPos > 0) {
    Value nb = variableOr("STAT_NB_UPD", Value::number(0));
    if (!stat->putNumber(nbPos, nb.isNumber() ? nb.num() : 0).ok()) return false;
  }
  return true;
}

std::string memoText(const Value& w) {
  const Value& d = ui::el(w, ui::kWData);
  return d.isArray() && !d.arr()->empty() ? ui::elText(d, kMdText) : std::string();
}

bool writeWorkFile(const std::string& name, const std::string& text) {
  // Binary mode keeps the line ends of the memo text unchanged. One test after the flush is enough
  // for the result: a failed open or write leaves the stream in its failed state, so the flush
  // reports that too.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Runs the outside editor on the work file and waits for it.
void runOutsideEditor(const std::string& osKind, const std::string& editor, const std::string& workFile) {
  // With "linux_wp" the editor runs on the workstation while the file lies on the host, so the
  // path is translated first. START /WAIT holds the command until the editor closes; without it
  // editParam would read the work file back before the user had saved it.
  if (osKind == "linux_wp") {
    std::string product = startup::applIdentText(startup::kIdntProduct);
    std::string command = "CMD /C START /WAIT " + editor + " " + tools::stationPathOf(workFile);
    std::string result;
    tools::runOnWorkstation(product, command, product + "- " + editor, std::nullopt, &result, true);
  } else {
    tools::runHostCommand("CMD /C START /WAIT " + editor + " " + workFile, std::nullopt, false);
  }
}

void unlockRecord() { Y_UNLOCK(); }

// Stores the edited text: record lock, counter check, operation log around
// the write; when nothing is stored the user is told why.
void saveParam(std::string_view submemo, const std::string& text) {
  rt::dbf::Table* stat = rec::tableOf("stat");
  if (!stat) return;
  rt::xpr::assignVariable("PARAM_PARAM", Value::text(text));
  // Y_RECLOCK is given no table, so "stat" is made the selected work area before the lock is asked
  // for.
  if (rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas()) areas->select("stat");
  if (!Y_RECLOCK()) return;
  // The record is read again under the lock, so the counter compared below is the current one and
  // stays so until the write. If 7 was read at the start and another station has since stored 8,
  // the two differ and the edit is dropped. A held counter that is not a number becomes -1.
  stat->goTo(stat->recNo());
  Value held = variableOr("STAT_NB_UPD", Value::number(0));
  int counter = held.isNumber() ? rt::xpr::toInt(held.num()) : -1;
  int posNb = stat->fieldPos("NB_UPD");
  int inFile = posNb > 0 ? static_cast<int>(stat->getNumber(posNb)) : 0;
  if (counter != inFile || stat->deleted()) {
    unlockRecord();
    message("Modificari de alt utilizator. MODIFICARE ABANDONATA !");
    return;
  }
  // paramWrite takes the counter from this variable, so it has to be raised before the call. The
  // branch without the log lock puts the old number back.
  rt::xpr::assignVariable("STAT_NB_UPD", Value::number(nextUpdateCount(counter), 3, 0));
  if (Y_LOGLOCK()) {
    Y_LOG("<", std::nullopt, "Parametri");
    paramWrite(submemo);
    Y_LOG(">");
    Y_LOGUNLOCK();
  } else {
    // The change is made only together with its log record.
    rt::xpr::assignVariable("STAT_NB_UPD", Value::number(counter, 3, 0));
    message("Jurnalul de operatii nu poate fi blocat, parametrii nu s-au salvat !");
  }
  unlockRecord();
  (void)commitAreas();  // a refused write was shown by the error handler
}

void editParam(std::string_view submemo, const std::string& title) {
  rt::xpr::assignVariable(vars::kXOper, Value::text("E"));
  if (!accessAllowed("E", submemo)) return;
  std::string osKind = Y_OS("l");
  if (osKind != "linux_wp" && osKind != "windows_nt") {
    message("Neimplementat sub " + osKind);
    return;
  }
  std::string editor = "NOTEPAD.EXE";
  {
    // The default editor survives each failure here: an unreadable section or a value of the wrong
    // type gives a message and the edit goes on, and a blank text is passed over silently.
    auto list = std::make_shared<ValueVector>();
    list->push_back(Value::array(ValueVector{Value::text("FRM_EXT"), Value::text(editor)}));
    if (!readParamSection("TIPURI_DOCUMENTE", list)) {
      message("Citire parametri TIPURI_DOCUMENTE nereusit !");
    } else if (const Value* v = findEntry(list, "FRM_EXT"); v && v->isText()) {
      // The list is seeded with the default, so only a value that is not a
      // text makes the key unreadable.
      if (!rec::trimRight(v->str()).empty()) editor = rec::trimRight(v->str());
    } else {
      message("Citire parametru FRM_EXT nereusit !");
    }
  }
  std::string dir = tools::temporaryDirectory();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The station id is part of the name: with directory "/tmp" and id "12" the file is
  // "/tmp/PARA_12.TXT". weakly_canonical is used below because it also resolves a path whose last
  // part does not exist yet.
  std::string workFile = dir + "PARA_" + Y_STATID() + ".TXT";
  if (auto canon = std::filesystem::weakly_canonical(workFile); !canon.empty()) workFile = canon.string();
  if (!paramRead(submemo)) return;
  Value w = paramWindow("E", title);
  // F6 is an exit key, so it ends runWindow and gives control back to the loop below. Its block
  // returns true as well, which is why the loop looks at the last key before it takes the result
  // as a wish to save.
  ui::setKeyInTable(ui::el(w, ui::kWExitKeys),
                    ui::newKey(Value::number(rt::term::key::kF6), Value::text("F6         - editor extern"),
                               Value::block(rt::xpr::makeNativeBlock(
                                   [](std::span<const Value>) { return Value::logical(true); }))));
  ui::begWindow(w, Value());
  Value paramText = variableOr("PARAM_PARAM", Value::text(""));
  if (!writeWorkFile(workFile, paramText.isText() ? paramText.str() : "")) {
    message(workFile + " nu poate fi creat");
    ui::endWindow(w, Value());
    return;
  }
  bool save = false;
  // Each pass loads the window from the work file: first the text written just above, later what
  // the outside editor left. F6 writes the current memo text out before the editor starts, so
  // changes typed in the window are carried over.
  for (;;) {
    std::ifstream in(workFile, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    ui::el(ui::el(w, ui::kWData), kMdText) = Value::text(buf.str());
    Value r = ui::runWindow();
    int last = rt::term::console().lastKey();
    if (last == rt::term::key::kF6) {
      if (!writeWorkFile(workFile, memoText(w))) message(workFile + " nu poate fi creat");
      runOutsideEditor(osKind, editor, workFile);
      continue;
    }
    save = r.isLogical() && r.logical();
    break;
  }
  // From here on the text is taken from the window data, so the work file can go before the
  // question is asked. Saving needs both a confirmed window and the answer "D".
  std::filesystem::remove(workFile);
  if (save) {
    std::string answer = "D";
    if (ui::query("Salvati ? [D/N] : ", "DN", &answer) && answer == "D") saveParam(submemo, memoText(w));
  }
  ui::endWindow(w, Value());
}

// Arguments that are not texts fall back to viewing, the standard sub-memo and the standard title.
// The result is true even when access was refused or nothing was stored.
Value fnOpXparam(Args& args) {
  paramOp(args[1].isText() ? args[1].str() : "V", args[2].isText() ? args[2].str() : std::string(kParamSubmemo),
          args[3].isText() ? args[3].str() : "Parametri");
  return Value::logical(true);
}

Value fnParamRead(Args& args) {
  return Value::logical(paramRead(args[1].isText() ? args[1].str() : std::string(kParamSubmemo)));
}
Value fnParamDescrw(Args& args) {
  return paramWindow(args[1].isText() ? args[1].str() : "V", args[2].isText() ? args[2].str() : "Parametri");
}
Value fnParamWrite(Args& args) {
  return Value::logical(paramWrite(args[1].isText() ? args[1].str() : std::string(kParamSubmemo)));
}

constexpr rt::xpr::FunctionEntry kParamEditorFunctions[] = {
    {"OP_XPARAM", fnOpXparam},
    {"PARAM_READ", fnParamRead},
    {"PARAM_DESCRW", fnParamDescrw},
    {"PARAM_WRITE", fnParamWrite},
};

}  // namespace

void paramOp(const std::string& op, const std::string& submemo, const std::string& title) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kYDocutil, Value::text("xparam"));
  rec::AliasUse stat("stat", op == "E" ? "" : "R");
  if (!stat.ok()) return;
  // Access is tested for the op as given and again for the branch taken. An op such as "X" must
  // therefore pass once as "X" and once as "V" before the text is shown.
  if (!accessAllowed(op, submemo)) return;
  scope.declare(vars::kXOper, Value::text("V"));
  scope.declare("STAT_DESCR");
  scope.declare("STAT_NB_UPD");
  scope.declare("PARAM_PARAM");
  if (op == "E") {
    editParam(submemo, title);
    return;
  }
  if (!accessAllowed("V", submemo)) return;
  if (!paramRead(submemo)) return;
  ui::popupWindow(paramWindow("V", title), Value());
}

void RegisterParamEditor() { rt::xpr::registerFunctions(kParamEditorFunctions); }

}  // namespace editors
