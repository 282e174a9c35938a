/*
 * Holds the process-wide state of a run and the small helpers the other start-up modules build on.
 * The work areas and the key evaluator are each reached through a pointer that may be null, in
 * which case a built-in instance made on first use answers. A run ends through replaceable hooks:
 * the exit code is stored first, then exitProgram hands it to the exit hook, and the default hook
 * closes the tables before the process ends. The helpers in detail cover variables, error
 * hand-off, keyboard waits, a simple alert box and file names.
 */
#include "startup/startup.hpp"
#include "runtime/xpr/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/key_builtin.hpp"
#include "runtime/term/colour.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/journal.hpp"
#include "startup/startup_int.hpp"
#include "startup/yvrmbeg.hpp"

namespace startup {

using rt::xpr::Value;

namespace {

// Not owned here: null selects the built-in instance, and whoever installs another one must keep
// it alive until it is replaced.
rt::dbf::WorkAreas* installedAreas = nullptr;
rt::dbf::KeyEvaluator* installedEvaluator = nullptr;
int decidedExitCode = 0;

rt::dbf::WorkAreas& builtinAreas() {
  static rt::dbf::WorkAreas instance;
  return instance;
}

rt::dbf::WorkAreas& areasInUse() { return installedAreas ? *installedAreas : builtinAreas(); }

// The tables are closed here, while the expression layer and the key
// evaluator their indexes need are alive. Left to the static destructors, a
// table still holding a change (its write failed, say) was flushed through
// objects already destroyed. A close that fails has nobody left to tell.
[[noreturn]] void leaveProcess(int code) {
  (void)areasInUse().closeAllQuietly();
  // An installed instance does not hide tables still open in the built-in one, so both are closed.
  // Without an installed one, the line above has already closed the built-in.
  if (installedAreas) (void)builtinAreas().closeAllQuietly();
  std::exit(code);
}

EndHooks defaultHooks() {
  EndHooks h;
  h.writeStdout = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
  h.releaseTerminal = []() { rt::term::stopTerminal(); };
  h.exitProcess = [](int code) { leaveProcess(code); };
  return h;
}

}  // namespace

void RegisterStartup() {
  detail::registerYvrmbeg();
  detail::registerNetlib();
  detail::registerErrorsys();
  detail::registerYlogop();
  registerJournalFunctions();
}

rt::xpr::Value productIdentity(std::string_view name) {
  using rt::xpr::Value;
  return Value::array({Value::text("YTAVRIN"), Value::text(name), Value::text(kProductVersion)});
}

rt::dbf::WorkAreas& areas() { return areasInUse(); }

rt::dbf::WorkAreas* setAreas(rt::dbf::WorkAreas* a) {
  rt::dbf::WorkAreas* prev = installedAreas;
  installedAreas = a;
  return prev;
}

bool commitAreas(std::string_view operation) {
  // areas() is looked up inside the lambda, so each attempt works on the instance installed at
  // that moment.
  return rt::dbf::retryOrRaise([] { return areas().commitAll(); }, 0, operation);
}

rt::dbf::KeyEvaluator& keyEvaluator() {
  static rt::dbf::BuiltinKeyEvaluator builtin;
  return installedEvaluator ? *installedEvaluator : builtin;
}

rt::dbf::KeyEvaluator* setKeyEvaluator(rt::dbf::KeyEvaluator* evaluator) {
  rt::dbf::KeyEvaluator* prev = installedEvaluator;
  installedEvaluator = evaluator;
  return prev;
}

EndHooks& endHooks() {
  static EndHooks hooks = defaultHooks();
  return hooks;
}

// The sink is captured as a bare pointer, so it must outlive the hooks. The hooks object is shared
// by the whole process and stays changed after this call.
void useTestEndHooks(std::string* sink) {
  EndHooks& h = endHooks();
  h.writeStdout = [sink](std::string_view text) {
    if (sink) sink->append(text);
  };
  h.releaseTerminal = []() {};
  h.exitProcess = [](int code) { throw ProgramEnd{code}; };
}

void writeStdout(std::string_view text) {
  if (endHooks().writeStdout) endHooks().writeStdout(text);
}

int exitCode() { return decidedExitCode; }
void setExitCode(int code) { decidedExitCode = code; }

void exitProgram() {
  if (endHooks().exitProcess) endHooks().exitProcess(decidedExitCode);
  // Reached when the hook is empty or returns, which keeps the noreturn promise. A hook that
  // throws, as the test one does, leaves before this line.
  leaveProcess(decidedExitCode);
}

namespace detail {

using rt::xpr::upperAscii;

using rt::xpr::lowerAscii;

Value var(std::string_view name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  return c ? *c : Value();
}

rt::xpr::ArrayPtr arrayVar(std::string_view name) {
  rt::xpr::VarCell c = rt::xpr::findVariable(name);
  if (!c) c = rt::xpr::declarePublic(name, Value::array());
  // A variable of another type is overwritten with an empty array, so the caller always gets the
  // array that the variable itself holds.
  if (!c->isArray()) *c = Value::array();
  return c->arr();
}

rt::xpr::ErrorPtr errorFromStatus(const rt::dbf::Status& st, int genCode, const std::string& file) {
  auto e = rt::xpr::makeError(genCode, st.message.empty() ? "Eroare la deschidere" : st.message, "USE");
  e->subSystem = "DBFNTX";
  // Only an open failure gets sub-code 1001; every other generic code passed in gets 1002.
  e->subCode = genCode == rt::xpr::kGenOpen ? 1001 : 1002;
  e->osCode = st.dosCode();
  // The engine names the file that failed (a table's memo file, say); the
  // caller's name is only the fallback.
  e->fileName = st.file.empty() ? file : st.file;
  e->canDefault = true;
  return e;
}

bool handleError(const rt::xpr::ErrorPtr& error) {
  // Without a handler block nothing is raised. An Error thrown out of the handler also counts as
  // "no retry", so callers have just two outcomes to deal with.
  if (!rt::xpr::errorHandler().isBlock()) return false;
  try {
    return rt::xpr::raiseError(error).action == rt::xpr::ErrorAction::kRetry;
  } catch (const rt::xpr::Error&) {
    return false;
  }
}

int idleWait(double seconds) {
  Y_IDLE("<");
  int key = rt::term::console().inkey(seconds);
  Y_IDLE(">");
  return key;
}

int plainAlert(const std::string& text, const std::vector<std::string>& buttons, std::string_view colour) {
  auto& con = rt::term::console();
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t semi = text.find(';', start);
    // Each ';' starts a new line: "A;B" gives two lines, and a ';' at the end adds an empty one.
    lines.push_back(text.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  std::string bar;
  for (const auto& b : buttons) bar += b + "  ";
  if (!bar.empty()) bar.resize(bar.size() - 2);
  int width = static_cast<int>(bar.size());
  for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()));
  width = std::min(width + 4, con.maxCol() + 1);
  // The four extra rows are two borders, a blank row and the button row. Two text lines give
  // height 6: text on rows 1 and 2, buttons on row 4, counting the top border as row 0.
  int height = static_cast<int>(lines.size()) + 4;
  int top = std::max(0, (con.maxRow() + 1 - height) / 2);
  int left = std::max(0, (con.maxCol() + 1 - width) / 2);
  rt::term::Rect r{top, left, top + height - 1, left + width - 1};
  std::string image = con.saveImage(r);
  std::uint8_t attr = rt::term::parseColour(colour).value_or(0x0F);
  // Swaps ink and paper to mark the chosen button and drops the top bit of the old attribute: 0x1F
  // becomes 0xF1.
  std::uint8_t inverse = static_cast<std::uint8_t>(((attr & 0x0F) << 4) | ((attr >> 4) & 0x07));
  int choice = 1;
  int answer = 0;
  for (;;) {
    con.fill(r, ' ', attr);
    con.box(r, rt::term::kBoxDouble, attr);
    for (size_t i = 0; i < lines.size(); ++i) {
      int col = left + (width - static_cast<int>(lines[i].size())) / 2;
      con.writeText(top + 1 + static_cast<int>(i), col, lines[i], attr);
    }
    int col = left + (width - static_cast<int>(bar.size())) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
      con.writeText(top + height - 2, col, buttons[i], static_cast<int>(i) + 1 == choice ? inverse : attr);
      col += static_cast<int>(buttons[i].size()) + 2;
    }
    con.refresh();
    int key = idleWait(0);
    namespace k = rt::term::key;
    if (key == k::kEnter) { answer = choice; break; }
    if (key == k::kEsc) { answer = 0; break; }
    if (key == k::kLeft || key == k::kShiftTab) choice = choice > 1 ? choice - 1 : static_cast<int>(buttons.size());
    else if (key == k::kRight || key == k::kTab) choice = choice < static_cast<int>(buttons.size()) ? choice + 1 : 1;
    else if (key == 0 && con.backend().name() == "null") { answer = 0; break; }  // no terminal: nobody answers
    else if (key > 32 && key < 256) {
      // A printable key picks a button by its first letter in any case, without moving the
      // highlight first. The loop runs to the end, so of two buttons with the same initial the
      // later one is returned.
      for (size_t i = 0; i < buttons.size(); ++i) {
        std::string t = trim(buttons[i]);
        if (!t.empty() && std::toupper(static_cast<unsigned char>(t[0])) == std::toupper(key)) {
          answer = static_cast<int>(i) + 1;
        }
      }
      if (answer) break;
    }
  }
  con.restoreImage(r, image);
  con.refresh();
  return answer;
}

std::string fileCase(const std::string& path) {
  // Only the part after the last '/' changes: "data/stat.dbf" becomes "data/STAT.DBF". A path
  // without '/' is converted whole.
  size_t slash = path.find_last_of('/');
  size_t from = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, from) + upperAscii(path.substr(from));
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

bool isDirectory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec) && !ec;
}

}  // namespace detail

}  // namespace startup
