#include "editors/memoedit.hpp"

#include <algorithm>
#include <array>

#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "ui/screen.hpp"
#include "ui/ykeys.hpp"

namespace editors {

using rt::xpr::Value;
namespace key = rt::term::key;

namespace {

// A start call that never answers 0 would hang the program: after this many
// answers the start ends anyway (defensive; stays in release builds).
constexpr int kMaxStartCalls = 1000;
constexpr double kAutoScrollSeconds = 0.05;

rt::term::TextEditor* g_active = nullptr;

constexpr std::array kEditKeys = {key::kDown, key::kUp, key::kLeft, key::kRight, key::kCtrlLeft, key::kCtrlRight,
                                  key::kHome, key::kEnd, key::kCtrlHome, key::kCtrlEnd, key::kPgUp, key::kPgDn,
                                  key::kCtrlPgUp, key::kCtrlPgDn, key::kEnter, key::kDel, key::kBackspace,
                                  key::kCtrlBackspace, key::kTab, key::kShiftTab};
constexpr std::array kConfigurableKeys = {key::kCtrlN, key::kCtrlY, key::kCtrlT, key::kCtrlLetterBase + 2,
                                          key::kCtrlW, key::kCtrlEnter};
constexpr std::array kExtKeys = {273, 513, 515, 534, 428, 536, 427, 425, 429, 426, 424, 431, 430};

template <std::size_t N>
bool in(const std::array<int, N>& set, int k) {
  return std::find(set.begin(), set.end(), k) != set.end();
}
bool isEditKey(int k) { return in(kEditKeys, k); }
bool isPrintable(int k) { return k >= 32 && k <= 255; }
bool isConfigurable(int k) { return in(kConfigurableKeys, k); }
bool isExtKey(int k) { return in(kExtKeys, k); }

bool autoScrolling() {
  auto cell = rt::xpr::findVariable("LSCROLL");
  return cell && cell->isLogical() && cell->logical();
}

class MemoRun {
 public:
  MemoRun(const MemoEditCall& call, rt::term::TextEditor& ed) : call_(call), ed_(ed) {
    hasUdf_ = call.userFunction.isText() && !call.userFunction.str().empty();
  }

  std::string run() {
    auto& con = rt::term::console();
    if (hasUdf_) {
      for (int i = 0; i < kMaxStartCalls; ++i) {
        int answer = callUdf(kUdfStart);
        if (answer == kUdfDefault) break;
        carryOut(answer, answer);
      }
    }
    paint();
    if (call_.userFunction.isLogical()) {
      con.setCursorPos(std::min(call_.bottom, con.maxRow()), 0);
      return call_.text;
    }
    bool first = true;
    while (!ed_.exitRequested()) {
      if (first && hasUdf_ && con.nextKey() == 0) carryOut(callUdf(kUdfIdle), 0);
      first = false;
      if (ed_.exitRequested()) break;
      bool scrolling = autoScrolling();
      int k = ui::yInkey(scrolling ? std::optional<double>(kAutoScrollSeconds) : std::optional<double>(0.0));
      if (k == 0) {
        if (scrolling && hasUdf_) carryOut(callUdf(kUdfUnhandled), 0);
        paint();
        continue;
      }
      handle(k);
      paint();
    }
    return ed_.saved() ? ed_.text() : call_.text;
  }

 private:
  int callUdf(int mode) {
    int line = ed_.cursorLine(), col = ed_.cursorCol();
    Value args[] = {Value::number(mode), Value::number(line), Value::number(col), Value()};
    Value r = rt::xpr::callFunctionOr(call_.userFunction.str(), args, Value::number(0));
    ed_.gotoPos(line, col);
    return r.isNumber() ? rt::xpr::toInt(r.num()) : kUdfDefault;
  }

  void handle(int k) {
    auto& con = rt::term::console();
    // Without editing, Enter changes nothing: the user function sees it
    // first, so a window can make it an exit key.
    bool configurable = isConfigurable(k) || (k == key::kEnter && !ed_.editable());
    // Without editing a typed character is the user function's to refuse.
    bool ours = isEditKey(k) || (isPrintable(k) && (ed_.editable() || !hasUdf_)) || isExtKey(k) ||
                (!hasUdf_ && (k == key::kIns || k == key::kEsc || configurable));
    if (configurable && hasUdf_) {
      // The user function sees these keys first: its answer 0 lets the
      // editor act (Ctrl W saves only when the window allows it).
      carryOut(callUdf(kUdfUnhandled), k);
      return;
    }
    if (ours) {
      ed_.processKey(k);
      if (hasUdf_ && !ed_.exitRequested() && con.nextKey() == 0) carryOut(callUdf(kUdfIdle), 0);
      return;
    }
    if (k >= 0 && k < 32 && k != key::kIns && k != key::kEsc && k != key::kF1) return;  // control codes: ignored
    if (!hasUdf_) return;
    bool changedBefore = ed_.changed();
    carryOut(callUdf(changedBefore ? kUdfUnhandledChanged : kUdfUnhandled), k);
  }

  // Carries out a user-function answer for key k (0 when none).
  void carryOut(int answer, int k) {
    if (answer == kUdfDefault) {
      if (k != 0 && (isEditKey(k) || isPrintable(k) || isExtKey(k) || isConfigurable(k) || k == key::kIns ||
                     k == key::kEsc))
        ed_.processKey(k);
      return;
    }
    if (answer == kUdfIgnore || answer == kUdfNothing) return;
    if (answer == kUdfData) {
      if (isPrintable(k)) ed_.insertChar(static_cast<unsigned char>(k));
      else if (k == key::kEsc || k == key::kIns || isExtKey(k)) ed_.processKey(k);
      return;
    }
    if (answer == kUdfToggleWrap) return ed_.toggleWordWrap();
    if (answer == kUdfToggleScroll) return ed_.toggleVerticalScroll();
    if (answer == kUdfWordRight) return ed_.wordRight();
    if (answer == kUdfBottomEnd) return ed_.textBottom();
    if (answer >= 1 && answer <= 31) {
      // Control characters are typed through the answer, never as keys, so
      // that the navigation codes among 1..31 cannot be mistaken for them.
      ed_.insertChar(static_cast<unsigned char>(answer));
      return;
    }
    if ((answer >= 513 && answer <= 538) || isExtKey(answer)) ed_.processKey(answer);
  }

  void paint() { ed_.paint(ui::slotAttr(ui::kSlotNormal)); }

  const MemoEditCall& call_;
  rt::term::TextEditor& ed_;
  bool hasUdf_ = false;
};

}  // namespace

rt::term::TextEditor* activeMemoEditor() { return g_active; }

std::string memoEdit(const MemoEditCall& call) {
  rt::term::Rect rect{call.top, call.left, call.bottom, call.right};
  int lineLength = call.lineLength > 0 ? call.lineLength : rect.widthCols();
  rt::term::TextEditor ed(call.text, rect, lineLength, call.tabSize, call.edit);
  ed.gotoPos(call.textRow, call.textCol);
  ed.setWindowOrigin(call.textRow - call.windowRow, call.textCol - call.windowCol);
  rt::term::TextEditor* outer = g_active;
  g_active = &ed;
  struct Restore {
    rt::term::TextEditor* outer;
    ~Restore() { g_active = outer; }
  } restore{outer};
  MemoRun run(call, ed);
  return run.run();
}

namespace {

[[noreturn]] void typeError(const std::string& what) {
  auto e = rt::xpr::makeError(rt::xpr::kGenArgument, what, "MEMOEDIT");
  e->subCode = 1127;
  throw rt::xpr::Error(e);
}

int intArg(rt::xpr::Args& a, int n, const char* name, int fallback) {
  if (a[n].isNil()) return fallback;
  if (!a[n].isNumber()) typeError(std::string("<") + name + "> Argument type error");
  return rt::xpr::toInt(a[n].num());
}

Value fnMemoEdit(rt::xpr::Args& a) {
  auto& con = rt::term::console();
  MemoEditCall c;
  if (!a[1].isNil() && !a[1].isText()) typeError("<cString> Argument type error");
  c.text = a[1].isText() ? a[1].str() : "";
  c.top = intArg(a, 2, "nTop", 0);
  c.left = intArg(a, 3, "nLeft", 0);
  c.bottom = intArg(a, 4, "nBottom", con.maxRow());
  c.right = intArg(a, 5, "nRight", con.maxCol());
  if (!a[6].isNil() && !a[6].isLogical()) typeError("<lEditMode> Argument type error");
  c.edit = a[6].isLogical() ? a[6].logical() : true;
  if (!a[7].isNil() && !a[7].isText() && !a[7].isLogical()) typeError("<cUserFunction> Argument type error");
  c.userFunction = a[7];
  c.lineLength = intArg(a, 8, "nLineLength", 0);
  c.tabSize = intArg(a, 9, "nTabSize", 3);
  c.textRow = intArg(a, 10, "nTextBuffRow", 1);
  c.textCol = intArg(a, 11, "nTextBuffColumn", 0);
  c.windowRow = intArg(a, 12, "nWindowRow", 0);
  c.windowCol = intArg(a, 13, "nWindowColumn", c.textCol);
  if (c.top > c.bottom || c.left > c.right) {
    auto e = rt::xpr::makeError(rt::xpr::kGenArgument, "<nTop,nLeft,nRight,nBottom> Argument error", "MEMOEDIT");
    e->subCode = 1127;
    throw rt::xpr::Error(e);
  }
  return Value::text(memoEdit(c));
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"MEMOEDIT", fnMemoEdit}};

}  // namespace

void RegisterMemoEdit() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace editors
