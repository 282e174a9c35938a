/*
 * Guards a small developer menu with a password whose last four characters are computed from its
 * first four and the current month. A single ToolState keeps the stage reached, the number of
 * answers given and the save list of the table stat. developerTools runs the stages: 0 is locked,
 * 1 is busy with the prompt or the menu, 2 is unlocked, 3 is updating commands and 4 is choosing
 * an editor. A call that arrives in a stage with nothing to offer just beeps. The menu can also
 * switch the description mode, which closes stat and opens it again under the new exclusive
 * setting.
 */
#include "commands/devtools.hpp"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "commands/gcmdedit.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/ytools.hpp"
#include "ui/getlib.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace commands {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace key = rt::term::key;

// The password's shape: this letter, two digits, then this sign or a
// lower-case letter.
constexpr char kShapeLetter = 'T';
constexpr char kShapeSign = '#';
// The derivation: start value (a setting), bound, modulus.
constexpr std::uint64_t kDefaultStart = 7919;
// An accumulator above this has at least nine digits, so the positions foldDigits reads exist.
constexpr std::uint64_t kBound = 99999999;
// Being below 10000, it leaves a remainder of at most four digits, which developerToken relies on
// when padding.
constexpr std::uint64_t kModulus = 9973;
constexpr int kMaxAnswers = 3;

std::uint64_t startValue() {
  const char* s = std::getenv("YTAV_DEZV_CHEIE");
  if (!s || !*s) return kDefaultStart;
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  // The whole setting must be a number above 0; text such as "12x" falls back to the default.
  return end && *end == '\0' && v > 0 ? v : kDefaultStart;
}

// Four digits of a long accumulator: the second from the left, the second
// from the right, the fourth from the left, the fourth from the right.
std::uint64_t foldDigits(std::uint64_t acc) {
  std::string d = std::to_string(acc);
  size_t n = d.size();
  // 123456789 gives 2, 8, 4 and 6, hence 2846.
  std::string four{d[1], d[n - 2], d[3], d[n - 4]};
  return std::stoull(four);
}

struct ToolState {
  int state = 0;
  int answers = 0;
  std::shared_ptr<ValueVector> statSave;
};
ToolState& ts() {
  static ToolState s;
  return s;
}

using rt::xpr::nativeBlock;

std::int32_t monthStartOfToday() {
  std::int32_t j = rt::xpr::localTimeNow().julianDay;
  if (j == 0) return 0;
  // On the 17th this subtracts 16 days. Every day of a month gives the same date, so the expected
  // answer changes monthly.
  return j - rt::xpr::civilFromJulian(j).day + 1;
}

// The post-validation of the password field: counts the answer; a wrong
// one becomes the field's error, a well-shaped wrong one empties the field
// first, and from the third answer on the question is abandoned.
bool validateAnswer(const std::string& answer) {
  ToolState& s = ts();
  // The count lives in the shared state, so answers from earlier prompts count too, and so does a
  // correct one.
  ++s.answers;
  std::string fault = developerAnswerFault(answer, monthStartOfToday());
  if (fault.empty()) return true;
  auto& con = rt::term::console();
  if (fault == "cifre") con.stuffKey(key::kCtrlY);
  ui::setGetError("Parola eronata !");
  if (s.answers >= kMaxAnswers) con.stuffKeys({key::kEsc, key::kEsc});
  return false;
}

// Asks for the password while fewer than three answers were given; true
// when it was accepted.
bool askPassword() {
  auto& con = rt::term::console();
  // Centres a window of 5 rows by 34 columns: on a 25 by 80 screen it starts at row 10, column 23.
  int top = (con.maxRow() + 1 - 5) / 2, left = (con.maxCol() + 1 - 34) / 2;
  // Eight blanks, the length of a full answer. The cell is shared by the block that stores the
  // typing and the one that checks it, and lives as long as either.
  auto cell = std::make_shared<Value>(Value::text(std::string(8, ' ')));
  Value setGet = nativeBlock([cell](std::span<const Value> a) -> Value {
    if (!a.empty()) *cell = a[0];
    return *cell;
  });
  auto g = std::make_shared<entry::GetObject>(1, 22, setGet, "sParola", "@");
  g->cargo = entry::newCargo(Value::text(std::string(entry::kMesEsc)), {}, entry::kStatusEmpty, true);
  g->postBlock = nativeBlock([cell](std::span<const Value>) {
    return Value::logical(validateAnswer(cell->isText() ? cell->str() : std::string()));
  });
  Value get = Value::object(g);
  entry::setGetStatus(get, entry::kStatusEmpty, true, true);
  Value say = entry::newSayItem(1, 1, nativeBlock([](std::span<const Value>) { return Value::text(" Parola dezvoltator: "); }));
  Value w = entry::newGetWindow(Value::text("OW"), Value::number(top), Value::number(left), Value::number(top + 4),
                                Value::number(left + 33), {}, Value::text("WARNING"), Value::array({say, get}), {});
  ui::begWindow(w, {});
  Value r = entry::read(w);
  ui::endWindow(w, {});
  return r.isLogical() && r.logical();
}

void setModes(const char* mode) {
  for (const char* alias : {"cmpf", "cmps", "tfl"})
    if (int slot = startup::slotOf(alias); slot > 0) startup::setAccessMode(slot, mode);
}

bool reopenStat() {
  ToolState& s = ts();
  if (!s.statSave) s.statSave = std::make_shared<ValueVector>();
  int area = startup::areas().selected();
  bool ok = false;
  try {
    // Opened by the start-up rather than here, it is closed outright, so
    // that the new open follows the exclusive setting.
    if (s.statSave->empty()) {
      if (startup::areas().areaOf("stat") > 0) startup::Y_CLOSEALIAS({"stat"}, nullptr);
    } else {
      startup::Y_CLOSEALIAS({"stat"}, s.statSave);
    }
    // The setting is applied by this open, so callers must run switchMode first. A Break raised on
    // the way becomes false, which lets them try the other mode.
    ok = startup::Y_USEALIAS({"stat"}, s.statSave);
  } catch (const rt::xpr::Break&) {
    ok = false;
  }
  // The close and the open may leave another area selected, also after a failure.
  startup::areas().select(area);
  return ok;
}

void switchMode(bool on, Value* options) {
  // This "$" is the mark developerTools looks for in its options to tell whether the mode is on.
  if (options) *options = on ? Value::text("$") : Value();
  rt::xpr::settings().exclusive = on;
  setModes(on ? "W" : "R");
}

[[noreturn]] void endProgram() { startup::fatal(1, "Fisierul Stare nu poate fi redeschis!"); }

}  // namespace

std::string developerToken(std::string_view prefix, std::int32_t monthStart) {
  rt::xpr::CivilDate d = rt::xpr::civilFromJulian(monthStart);
  // The prefix stands twice at the front, followed by the year and the names of the month and of
  // the weekday on which it starts. A change in those name tables changes every token.
  std::string work = std::string(prefix) + std::string(prefix) + std::to_string(d.year) + tools::monthName(d.month) +
                     tools::weekdayName(tools::dayOfWeek(monthStart));
  const std::uint64_t start = startValue();
  std::uint64_t acc = start;
  bool add = true;
  // Characters are added and multiplied in turn. Each step ends with at most kBound, so the next
  // product stays below 2.6e10 and fits 64 bits.
  for (unsigned char c : work) {
    if (add) acc += c;
    else if (c != 0) acc = acc * c;
    // Without this a zero, which folding can produce, would survive the multiplying steps and
    // discard what came before.
    if (acc == 0) acc = start;
    add = !add;
    if (acc > kBound) acc = foldDigits(acc);
  }
  std::string out = std::to_string(acc % kModulus);
  return std::string(4 - out.size(), '0') + out;
}

std::string developerAnswerFault(std::string_view a, std::int32_t monthStart) {
  auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  // The length is tested first, which makes the indexing here and the split after four characters
  // valid. "forma" stands for a wrong shape and "cifre" for wrong digits.
  bool shaped = a.size() == 8 && a[0] == kShapeLetter && digit(a[1]) && digit(a[2]) &&
                (a[3] == kShapeSign || (a[3] >= 'a' && a[3] <= 'z'));
  if (!shaped) return "forma";
  return a.substr(4) == developerToken(a.substr(0, 4), monthStart) ? "" : "cifre";
}

bool setDescriptionMode(const std::string& op, bool on, Value* options) {
  ToolState& s = ts();
  if (!s.statSave) s.statSave = std::make_shared<ValueVector>();
  // Any operation other than "<" just closes stat, keeping the save list for a later reopening,
  // and changes no mode.
  if (op != "<") {
    int area = startup::areas().selected();
    startup::Y_CLOSEALIAS({"stat"}, s.statSave);
    startup::areas().select(area);
    return true;
  }
  switchMode(on, options);
  if (reopenStat()) return true;
  // Switching on can fall back to the mode without "$"; switching off has no other mode to try, so
  // a failure ends the program.
  if (!on) endProgram();
  switchMode(false, options);
  if (!reopenStat()) endProgram();
  ui::showMessage(ui::kLevelError, "Setare abandonata!", Value::number(2));
  return true;
}

bool developerTools(bool inMainMenu, bool definitionsReadOnly, const std::string& options, Value* modeVar,
                    bool noPassword) {
  ToolState& s = ts();
  if (s.state == 0) {
    // Marks the prompt as running, so that a call made from inside it beeps instead of opening a
    // second one.
    s.state = 1;
    if (noPassword) {
      s.state = 2;
    } else if (s.answers < kMaxAnswers) {
      // A prompt left with answers remaining returns to 0 and may be opened again. Once three are
      // used the next call asks nothing, stays in state 1 and beeps.
      if (askPassword()) s.state = 2;
      else s.state = s.answers > kMaxAnswers ? 9 : 0;
    }
  } else if (s.state == 1) {
    ui::beepKey();
  }
  // Tested separately from the branch above, so that the menu opens in the same call that unlocked
  // it.
  if (s.state == 2) {
    ValueVector lines;
    if (inMainMenu && startup::Y_SETACCESMODE() != "R" && !definitionsReadOnly) {
      bool on = options.find('$') != std::string::npos;
      // The block keeps the pointer modeVar, which is valid because the block is evaluated before
      // this call returns.
      lines.push_back(ui::newPCmd(Value::text(on ? "Anuleaza $" : "Seteaza $"), nativeBlock([on, modeVar](std::span<const Value>) {
                                    setDescriptionMode("<", !on, modeVar);
                                    return Value();
                                  }),
                                  {}, {}));
    }
    lines.push_back(ui::newPCmd(Value::text("Actualizare Comenzi/utilitare"), nativeBlock([](std::span<const Value>) {
                                  // State 3 makes a call during the command update offer the
                                  // editor choice instead of the menu. The destructor returns to 2
                                  // even when opGcmd throws.
                                  ts().state = 3;
                                  struct Back {
                                    ~Back() { ts().state = 2; }
                                  } back;
                                  opGcmd(Value());
                                  return Value();
                                }),
                                {}, {}));
    Value pd = ui::newPullDown(Value::text("O"), {}, {}, {}, Value::text("Instrumente de dezvoltare"), Value::text("*"),
                               Value::array(lines), Value::array({Value::number(1)}));
    // Enter closes the menu with true, and the chosen line runs only on that result; leaving it
    // another way runs nothing.
    ui::setKeyInTable(ui::el(pd, ui::kWExitKeys),
                      ui::newKey(Value::number(key::kEnter), Value::text("Enter      - Executare operatie"),
                                 nativeBlock([](std::span<const Value>) { return Value::logical(true); })));
    s.state = 1;
    Value r;
    try {
      r = ui::popupWindow(pd, {});
    } catch (...) {
      // Without this an error inside the menu would leave the state busy, and later calls would
      // only beep.
      s.state = 2;
      throw;
    }
    s.state = 2;
    if (r.isLogical() && r.logical()) {
      // Read after the window has closed, so the operation runs without the menu on screen. The
      // range test covers a line number outside the list.
      int line = rt::xpr::toInt(ui::elNum(ui::el(pd, ui::kWParams), ui::kPdLine));
      if (line >= 1 && line <= static_cast<int>(lines.size()))
        rt::xpr::evalBlock(ui::el(lines[static_cast<size_t>(line - 1)], ui::kPBlock));
    }
    s.state = 2;
    return true;
  }
  if (s.state == 3) {
    // State 4 makes a further call beep while the editor is being chosen.
    s.state = 4;
    chooseEditor(false);
    s.state = 3;
    return true;
  }
  ui::beepKey();
  return true;
}

namespace {
// Runs during static initialisation. A reset of this layer locks the tools again, clears the
// answer count and drops the save list of stat.
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kCommands, "commands/devtools", resetDeveloperTools);
}  // namespace

void resetDeveloperTools() { ts() = ToolState{}; }

namespace {

Value fnDezvOpt(Args& a) {
  Value mode = a[4];
  developerTools(a[1].isLogical() && a[1].logical(), a[2].isLogical() && a[2].logical(),
                 a[3].isText() ? a[3].str() : std::string(), &mode, a[5].isLogical() && a[5].logical());
  // The mode is changed in a local copy, so it must be assigned back for the script's variable to
  // see a switch.
  a.assign(4, mode);
  return Value::logical(true);
}
Value fnToken(Args& a) {
  // Without a date the token is computed for day 0, not for the current month.
  return Value::text(developerToken(a[1].isText() ? a[1].str() : std::string(), a[2].isDate() ? a[2].julian() : 0));
}
Value fnSetDelDol(Args& a) {
  Value options = a[3];
  bool r = setDescriptionMode(a[1].isText() ? a[1].str() : std::string(), a[2].isLogical() && a[2].logical(), &options);
  a.assign(3, options);
  return Value::logical(r);
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"X_DEZVOPT", fnDezvOpt}, {"YTOKEN", fnToken}, {"X_SETDELDOL", fnSetDelDol}};

}  // namespace

void registerDeveloperTools() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace commands
