/*
 * Interprets command scripts made of # directives and expressions. prgExec builds a position
 * record, publishes it to the expressions and hands it to a Runner, whose reader joins physical
 * lines into statements and whose block loop runs them, entering itself again for the bodies of
 * #IF, #WHILE, #DO and #SDO. Saved positions, pending #EXIT and #LOOP flags, compiled statements
 * and the message window live in one shared state. A run ends at the end of its text, by a Break
 * such as abandon throws, or by a fault. putMsg needs a window opened by newMsg, and endMsg closes
 * it.
 */
#include "commands/prgexec.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/workareas.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memoline.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "startup/rec_int.hpp"
#include "tools/bugs.hpp"
#include "tools/pathval.hpp"
#include "tools/textio.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "ui/yopt.hpp"
#include "runtime/xpr/text.hpp"

namespace commands {
namespace {

using rt::xpr::Args;
using rt::xpr::ArrayPtr;
using rt::xpr::Expression;
using rt::xpr::ValueVector;

// Scripts are split into lines as the memo editor shows them at width 254.
constexpr rt::xpr::MemoLayout kScriptLayout{254, rt::xpr::kDefaultMemoTabSize, true};
constexpr int kMessageLines = 10;
// Compiled statements are kept by text: a loop body is read again on every
// turn and must not be compiled again. The bound only keeps a run of
// generated texts from growing memory without end.
constexpr size_t kMaxCachedStatements = 4096;

// kEoModel has no directive text: read gives it at the end of the outermost script, while the end
// of a text run by #DO or #SDO comes back as kReturn.
enum class Kind {
  kDo, kSdo, kReturn, kWhile, kExit, kLoop, kEndDo, kIf, kElseIf, kElse, kEndIf, kExecuta, kDeclare, kEoModel
};

// Tried in this order: the first directive a statement begins with wins
// ("#ELSEIF" before "#ELSE"); the comparison is case-sensitive.
struct Directive {
  // Only the start of a statement is compared, so no blank is needed after the word: "#IF(n > 1)"
  // gives the argument "(n > 1)".
  std::string_view text;
  Kind kind;
};
constexpr Directive kDirectives[] = {
    {"#DO", Kind::kDo},         {"#SDO", Kind::kSdo},       {"#RETURN", Kind::kReturn}, {"#WHILE", Kind::kWhile},
    {"#EXIT", Kind::kExit},     {"#LOOP", Kind::kLoop},     {"#ENDDO", Kind::kEndDo},   {"#IF", Kind::kIf},
    {"#ELSEIF", Kind::kElseIf}, {"#ELSE", Kind::kElse},     {"#ENDIF", Kind::kEndIf},   {"#EXECUTA", Kind::kExecuta},
    {"#DECLARE", Kind::kDeclare}};

std::string kindName(Kind k) {
  if (k == Kind::kEoModel) return "#EOMODEL";
  for (const auto& d : kDirectives)
    if (d.kind == k) return std::string(d.text);
  return "";
}

using Context = ValueVector;  // elements 1-4, 6, 7 and 11 of a position record

struct ScriptState {
  // One saved position per #DO or #SDO being run; empty means that the outermost text is being
  // read.
  std::vector<Context> contexts;
  // While this flag or the next is set, statements are read for their structure but not run, until
  // whileLoop clears it.
  bool exitPending = false;
  bool loopPending = false;
  bool escOn = true;
  Value msgTitle;
  Value msgWindow;
  // Rows filled so far; the count stops at kMessageLines, after which putMsg scrolls.
  int msgWritten = 0;
  std::unordered_map<std::string, Expression> compiled;
};
ScriptState& st() {
  static ScriptState s;
  return s;
}

// Conditions, #DO names and #SDO expressions end at the first semicolon: "n > 1; note" gives "n >
// 1".
std::string firstPiece(std::string_view arg) { return std::string(arg.substr(0, arg.find(';'))); }
std::string wholeNumber(double n) { return std::to_string(static_cast<long long>(n)); }

// A run-time fault of the expression layer about a directive: it goes to
// the installed error handler, which ends the program with the script's place.
[[noreturn]] void directiveError(std::string_view directive, ValueVector args) {
  auto e = rt::xpr::makeError(rt::xpr::kGenArgument, "Argument eronat", std::string(directive), std::move(args));
  rt::xpr::raiseError(e);
  // Reached when the handler returns; the throw keeps the promise that this function does not come
  // back.
  throw rt::xpr::Error(e);
}

const Expression& compiledStatement(const std::string& text) {
  // The key is the exact statement text. A text that fails to compile does not enter the cache, so
  // it is compiled and reported anew each time it is met.
  auto& cache = st().compiled;
  auto it = cache.find(text);
  if (it != cache.end()) return it->second;
  Expression e;
  try {
    e = Expression::compile(text);
  } catch (const rt::xpr::Error& err) {
    // A syntax error is reported like any run-time fault, with the place.
    rt::xpr::raiseError(err.ptr());
    throw;
  }
  if (cache.size() >= kMaxCachedStatements) cache.clear();
  return cache.emplace(text, std::move(e)).first->second;
}

Value evaluate(const std::string& text) { return compiledStatement(text).eval(); }

// One run of PRG_EXEC over its position record.
class Runner {
 public:
  // The array is shared with PRG_EXEC_POBJ, so pobjLine and pobjPlace see the line the reader has
  // reached.
  explicit Runner(ArrayPtr pos) : pos_(std::move(pos)) {}

  Kind block(bool blind, std::string* stopArg);
  // Text of physical line `lineNo` of the text being read, right-trimmed.
  std::string physicalLine(double lineNo) {
    return rt::xpr::trimRight(rt::xpr::memoLine(text(), kScriptLayout, static_cast<size_t>(lineNo)));
  }

 private:
  // Elements count from 1. Script code can reach the record through PRG_EXEC_POBJ, so one that is
  // too short is lengthened before the index is used.
  Value& el(int n) {
    if (pos_->size() < static_cast<size_t>(kPobjSize)) pos_->resize(kPobjSize);
    return (*pos_)[static_cast<size_t>(n - 1)];
  }
  double num(int n) {
    const Value& v = el(n);
    return v.isNumber() ? v.num() : 0;
  }
  const std::string& text() {
    static const std::string kEmpty;
    const Value& v = el(kPText);
    return v.isText() ? v.str() : kEmpty;
  }

  Kind read(std::string* arg);
  void pollEsc();
  bool condition(const std::string& arg, std::string_view directive);
  void execute(const std::string& arg);
  void ifBlock(const std::string& arg, bool skip);
  void whileLoop(const std::string& arg, bool skip);
  void doFile(const std::string& arg, bool skip);
  void doText(const std::string& arg, bool skip);
  void runNested(std::string text, Value source);
  [[noreturn]] void mustFollow(std::string_view directive) {
    startup::rec::fatal("model, trebuia sa urmeze " + std::string(directive) + " " + pobjLine(Value::array(pos_)), 2);
  }

  ArrayPtr pos_;
};

// The line reader: one statement per call.
Kind Runner::read(std::string* arg) {
  // Collects the lines that end in ";": "a := 1 ;" followed by "+ 2" gives the statement "a := 1 +
  // 2".
  std::string pending;
  bool exhausted = false;
  for (;;) {
    double lineNo = num(kPLinesRead) + 1;
    el(kPLinesRead) = Value::number(lineNo);
    // Overwritten for each joined line, so a continued statement is reported with the number of
    // the last line read for it.
    el(kPStatementLine) = Value::number(lineNo);
    if (lineNo > num(kPLineCount)) {
      exhausted = true;
      break;
    }
    const std::string& t = text();
    // kPNextPos counts bytes from 1, while t is indexed from 0. Starting the splitter here spares
    // splitting the text again from its top for each line.
    size_t start = static_cast<size_t>(std::max(1.0, num(kPNextPos))) - 1;
    std::string line;
    if (start < t.size()) {
      rt::xpr::MemoLineSplitter split(std::string_view(t).substr(start), kScriptLayout);
      rt::xpr::MemoLine l;
      if (split.next(l)) {
        std::string_view bytes = std::string_view(t).substr(start + l.byteOffset, l.byteLength);
        line = bytes.find('\t') == std::string_view::npos ? std::string(bytes)
                                                           : rt::xpr::expandMemoLine(bytes, kScriptLayout);
        el(kPNextPos) = Value::number(static_cast<double>(start + l.nextOffset + 1));
      } else {
        el(kPNextPos) = Value::number(static_cast<double>(t.size() + 1));
      }
    }
    line = rt::xpr::trimBoth(line);
    // Text collected before the comment is still run. A comment or blank line alone gives an empty
    // statement, which execute passes over.
    if (line.starts_with("//")) break;  // a comment ends the statement
    if (!line.empty() && line.back() == ';') {
      line.pop_back();
      pending += line;
      continue;
    }
    pending += line;
    break;
  }
  // A last line ending in ";" leaves text pending; that statement is returned first, and the next
  // call reports the end.
  if (exhausted && pending.empty()) {
    el(kPStatement) = Value::text("");
    arg->clear();
    return st().contexts.empty() ? Kind::kEoModel : Kind::kReturn;
  }
  for (const auto& d : kDirectives) {
    if (pending.empty() || pending[0] != '#') break;
    if (pending.starts_with(d.text)) {
      *arg = pending.substr(d.text.size());
      el(kPStatement) = Value::text(std::move(pending));
      return d.kind;
    }
  }
  *arg = pending;
  el(kPStatement) = Value::text(std::move(pending));
  // An expression needs no #EXECUTA in front. A "#" word that matches no directive also comes here
  // and is compiled as an expression.
  return Kind::kExecuta;
}

void Runner::pollEsc() {
  if (!st().escOn) return;
  // Polled once per statement read, skipped ones included. The code "C" makes prgExec show the
  // interruption message.
  if (ui::yInkey(std::nullopt) == rt::term::key::kEsc) abandon(Value(), Value::text("C"));
}

// Runs statements up to a directive that divides or closes a block and returns it, with its
// argument, for the caller to judge. With blind set nothing is executed, yet nested #IF and #WHILE
// still go through their own methods, so that an inner #ENDIF is not taken for the outer one.
Kind Runner::block(bool blind, std::string* stopArg) {
  // Every #IF, #WHILE, #DO and #SDO reads its body here, one level deeper.
  rt::xpr::NestingGuard nesting("PRG_EXEC");
  std::string arg;
  for (;;) {
    Kind k = read(&arg);
    pollEsc();
    // Worked out again for each statement, because an #EXIT or #LOOP inside a nested #IF must also
    // stop the rest of this body.
    bool skip = blind || st().exitPending || st().loopPending;
    switch (k) {
      case Kind::kDo: doFile(arg, skip); break;
      case Kind::kSdo: doText(arg, skip); break;
      case Kind::kWhile: whileLoop(arg, skip); break;
      case Kind::kIf: ifBlock(arg, skip); break;
      case Kind::kExit:
        if (!skip) st().exitPending = true;
        break;
      case Kind::kLoop:
        if (!skip) st().loopPending = true;
        break;
      case Kind::kExecuta:
        if (!skip) execute(arg);
        break;
      case Kind::kDeclare: break;
      // #RETURN lands here too, whatever skip says. Inside an #IF or #WHILE body it arrives where
      // #ENDIF or #ENDDO is required and ends in mustFollow, so it can stand only at the outer
      // level of a text.
      default:
        *stopArg = std::move(arg);
        return k;
    }
  }
}

bool Runner::condition(const std::string& arg, std::string_view directive) {
  std::string piece = firstPiece(arg);
  Value v;
  // A blank condition leaves v NIL and takes the same path as a non-logical value: the error
  // handler may supply a logical one instead, otherwise the error is thrown.
  if (!rt::xpr::trimBoth(piece).empty()) v = evaluate(piece);
  if (v.isLogical()) return v.logical();
  auto e = rt::xpr::makeError(rt::xpr::kGenArgument, "Argument eronat", std::string(directive), {v});
  e->canSubstitute = true;
  Value s = rt::xpr::raiseForValue(e);
  if (s.isLogical()) return s.logical();
  throw rt::xpr::Error(e);
}

// Every ";" splits, even one inside a string literal.
void Runner::execute(const std::string& arg) {
  size_t from = 0;
  for (;;) {
    size_t semi = arg.find(';', from);
    std::string piece = arg.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
    // Pieces run from left to right and blank ones are passed over, so "a := 1;; b := a" sets b to
    // 1.
    if (!rt::xpr::trimBoth(piece).empty()) evaluate(piece);
    if (semi == std::string::npos) break;
    from = semi + 1;
  }
}

void Runner::ifBlock(const std::string& arg, bool skip) {
  std::string a;
  Kind stop;
  // A skipped #IF does not evaluate its condition, which could have side effects. Once this first
  // branch is entered, the later ones are read blind and their conditions are left alone.
  if (skip || condition(arg, "#IF")) {
    stop = block(skip, &a);
    while (stop == Kind::kElseIf) stop = block(true, &a);
    if (stop == Kind::kElse) stop = block(true, &a);
  } else {
    bool taken = false;
    stop = block(true, &a);
    while (stop == Kind::kElseIf) {
      // Testing taken first keeps the conditions after the chosen branch from being evaluated.
      if (!taken && condition(a, "#ELSEIF")) {
        taken = true;
        stop = block(false, &a);
      } else {
        stop = block(true, &a);
      }
    }
    // taken serves as the blind argument: the #ELSE body runs only when no earlier branch did.
    if (stop == Kind::kElse) stop = block(taken, &a);
  }
  // A second #ELSE, or an #ELSEIF after #ELSE, also stops here, since neither loop accepts it.
  if (stop != Kind::kEndIf) mustFollow("#ENDIF");
}

void Runner::whileLoop(const std::string& arg, bool skip) {
  Value nextPos = el(kPNextPos), linesRead = el(kPLinesRead);
  std::string a;
  if (skip || !condition(arg, "#WHILE")) {
    if (block(true, &a) != Kind::kEndDo) mustFollow("#ENDDO");
    return;
  }
  for (;;) {
    el(kPNextPos) = nextPos;
    el(kPLinesRead) = linesRead;
    if (block(false, &a) != Kind::kEndDo) mustFollow("#ENDDO");
    // #LOOP skips only the rest of one pass; the condition below is then tested as usual.
    st().loopPending = false;
    if (st().exitPending) {
      // Cleared here so that only the innermost loop ends. The reader already stands after #ENDDO,
      // so returning goes on with the statement that follows.
      st().exitPending = false;
      return;
    }
    // The condition comes from the kept argument, not from the text. A fault in it on a later turn
    // is therefore placed by pobjLine at the #ENDDO line, the last one read.
    if (!condition(arg, "#WHILE")) return;
  }
}

// Runs another text on the same position record. The caller's place is pushed first, which also
// makes the end of the nested text count as #RETURN, and is put back once the text has run.
void Runner::runNested(std::string nestedText, Value source) {
  Context saved;
  // The loop that restores the elements must list the same numbers in the same order.
  for (int n : {1, 2, 3, 4, 6, 7, 11}) saved.push_back(el(n));
  st().contexts.push_back(std::move(saved));
  double lines = static_cast<double>(rt::xpr::countMemoLines(nestedText, kScriptLayout));
  el(kPText) = Value::text(std::move(nestedText));
  el(kPLinesRead) = Value::number(0);
  el(kPLineCount) = Value::number(lines);
  el(kPNextPos) = Value::number(1);
  el(kPStatement) = Value::text("");
  el(kPStatementLine) = Value::number(0);
  el(kPSource) = std::move(source);
  std::string a;
  // The pending flags are not saved here, so an #EXIT outside any loop of the nested text skips
  // the rest of it and then ends the loop that called it.
  if (block(false, &a) != Kind::kReturn) mustFollow("#RETURN");
  // abandon empties the stack; with no place to go back to, the run can only end.
  if (st().contexts.empty()) throw rt::xpr::Break(Value::text("R"));
  Context back = std::move(st().contexts.back());
  st().contexts.pop_back();
  int i = 0;
  for (int n : {1, 2, 3, 4, 6, 7, 11}) el(n) = back[static_cast<size_t>(i++)];
}

void Runner::doFile(const std::string& arg, bool skip) {
  // The body is in another text, so unlike #IF and #WHILE there is nothing to read past.
  if (skip) return;
  std::string name = rt::xpr::trimBoth(firstPiece(arg));
  if (name.empty()) directiveError("#DO", {Value::text(arg)});
  if (!tools::pathLevels(name, false)) startup::rec::fatal("argument #DO: " + name, 2);
  // "LISTA" becomes "LISTA.TXT"; a name with an extension is kept.
  if (tools::fileExtension(name).empty()) name += ".TXT";
  // HOMEPATH is made by the database's own start-up commands; without it the
  // expression layer reports the missing variable.
  Value home = rt::xpr::evaluateText("HOMEPATH");
  std::string path = tools::addPath(name, home.isText() ? rt::xpr::trimBoth(home.str()) : std::string(), false);
  runNested(tools::readFileOrEmpty(path), Value::text(name));
}

void Runner::doText(const std::string& arg, bool skip) {
  if (skip) return;
  std::string expr = rt::xpr::trimBoth(firstPiece(arg));
  if (expr.empty()) directiveError("#SDO", {Value::text(arg)});
  std::string type = rt::xpr::typeOfText(expr);
  if (type != "C" && type != "M") startup::rec::fatal("argument #SDO: " + expr, 2);
  Value v = evaluate(expr);
  runNested(v.isText() ? v.str() : std::string(), Value::text(""));
}

// ---- Message window
int innerWidth(const Value& w) { return static_cast<int>(ui::elNum(w, ui::kWRight) - ui::elNum(w, ui::kWLeft) - 2); }

// ---- Registered functions
Value fnPrgExec(Args& a) {
  ScriptPlace place;
  // The third argument is {code, section, line offset}; an element that is missing or of another
  // type stays unset.
  if (a[3].isArray()) {
    const auto& w = *a[3].arr();
    if (w.size() > 0 && w[0].isText()) place.code = w[0].str();
    if (w.size() > 1 && w[1].isText()) place.section = w[1].str();
    if (w.size() > 2 && w[2].isNumber()) place.lineOffset = w[2].num();
  }
  std::string rc;
  bool ok = prgExec(a[1].isText() ? a[1].str() : std::string(), &rc, place);
  // Hands the return code back through the second argument, while the function's own value tells
  // whether the script ran to its end.
  a.assign(2, Value::text(rc));
  return Value::logical(ok);
}
Value fnAbandon(Args& a) { abandon(a[1], a[2]); }
Value fnPlace(Args& a) { return Value::text(pobjPlace(a[1])); }
Value fnLine(Args& a) { return Value::text(pobjLine(a[1])); }
Value fnDeclare(Args&) { return Value(); }
Value fnMb(Args& a) { return rt::xpr::evaluateText(a.text(1)); }
Value fnInitMsg(Args& a) {
  initMsg(a[1]);
  return Value();
}
Value fnNewMsg(Args&) {
  newMsg();
  return Value();
}
Value fnPutMsg(Args& a) {
  putMsg(a[1]);
  return Value();
}
Value fnEndMsg(Args&) {
  endMsg();
  return Value();
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"PRG_EXEC", fnPrgExec},   {"ABANDON", fnAbandon}, {"PRG_EXEC_POBJ_PLACE", fnPlace},
    {"PRG_EXEC_POBJ_LINIA", fnLine}, {"PDECLARE", fnDeclare}, {"Y_MB", fnMb},
    {"INITMSG", fnInitMsg},    {"NEWMSG", fnNewMsg},   {"PUTMSG", fnPutMsg},
    {"ENDMSG", fnEndMsg}};

}  // namespace

bool prgExec(std::string_view text, std::string* returnCode, const ScriptPlace& place) {
  ScriptState& s = st();
  // The caller's context stack and pending loop flags come back however the
  // run ends. The run itself starts with both flags clear: a flag left by an
  // earlier run would otherwise skip every statement of this one.
  struct Restore {
    std::vector<Context> contexts;
    bool exitPending, loopPending;
    ~Restore() {
      st().contexts = std::move(contexts);
      st().exitPending = exitPending;
      st().loopPending = loopPending;
    }
  } restore{std::move(s.contexts), s.exitPending, s.loopPending};
  // A moved-from vector has no guaranteed content, so it is emptied explicitly; a leftover entry
  // would make the end of the script look like a #RETURN.
  s.contexts.clear();
  s.exitPending = s.loopPending = false;

  rt::xpr::PrivateScope scope;
  // V0 to V9 are private to each run, so a script started from another one cannot overwrite the
  // caller's.
  for (char c = '0'; c <= '9'; ++c) scope.declare(std::string("V") + c);
  std::string body(text);
  double lines = static_cast<double>(rt::xpr::countMemoLines(body, kScriptLayout));
  ValueVector pos{Value::text(body), Value::number(0), Value::number(lines), Value::number(1), Value::array(),
                  Value::text(""), Value::number(0), Value(), Value(), Value::number(0), Value()};
  if (place.code) pos[kPCode - 1] = Value::text(*place.code);
  if (place.section) pos[kPSection - 1] = Value::text(*place.section);
  if (place.lineOffset) pos[kPLineOffset - 1] = Value::number(*place.lineOffset);
  Value pobj = Value::array(std::move(pos));
  scope.declare("PRG_EXEC_POBJ", pobj);

  bool ok = false;
  std::string code;
  try {
    // A block in GCMD_VOPT can refuse the script: it receives the whole text before the first
    // statement runs, and any value that is neither NIL nor empty is the message of the fatal
    // stop.
    if (auto veto = rt::xpr::findVariable("GCMD_VOPT"); veto && veto->isBlock()) {
      Value v = rt::xpr::evalBlock(*veto, std::vector<Value>{Value::text(body)});
      if (!v.isNil() && !v.isEmpty())
        startup::rec::fatal(v.isText() ? v.str() : rt::xpr::displayValue(v), 1);
    }
    Runner runner(pobj.arr());
    std::string arg;
    Kind stop = runner.block(false, &arg);
    // #RETURN in the outermost text is as good an end as the end of the text; any other directive
    // arriving here has no opening partner.
    if (stop != Kind::kEoModel && stop != Kind::kReturn) {
      double lineNo = ui::elNum(pobj, kPLinesRead);
      startup::rec::fatal("model, " + kindName(stop) + " fara pereche, linia " + wholeNumber(lineNo) + ": " +
                              runner.physicalLine(lineNo),
                          2);
    }
    code = "R";
    ok = true;
  } catch (const rt::xpr::Break& b) {
    // ok stays false for a Break, so a script abandoned with "R" differs from a finished one only
    // by the function's result. Codes are told apart by their first letter, and an unknown one
    // gives "". Other exceptions pass on to the caller.
    const Value& v = b.value();
    std::string_view why = v.isText() ? std::string_view(v.str()) : std::string_view();
    if (why.starts_with("C")) {
      ui::showMessage(ui::kLevelError, "Executie intrerupta", Value::number(0));
      code = "C";
    } else if (why.starts_with("A")) {
      code = "A";
    } else if (why.starts_with("R")) {
      code = "R";
    }
  }
  if (returnCode) *returnCode = code;
  return ok;
}

void abandon(const Value& options, const Value& code) {
  // A capital "C" among the options closes the work areas before the run is ended.
  if (options.isText() && options.str().find('C') != std::string::npos) {
    if (rt::dbf::WorkAreas* areas = rt::dbf::boundWorkAreas()) {
      areas->closeAll();
      areas->select(1);
    }
  }
  endMsg();
  // These are only the positions of the current run; prgExec gives an outer run its own stack back
  // as the Break passes through.
  st().contexts.clear();
  throw rt::xpr::Break(code.isText() ? code : Value::text("R"));
}

std::string pobjLine(const Value& pobj) {
  if (!pobj.isArray()) return "";
  // The reader counts one line beyond the last when it meets the end, which is how a finished text
  // is recognised.
  if (ui::elNum(pobj, kPLinesRead) > ui::elNum(pobj, kPLineCount)) return "sfarsit script";
  double offset = ui::elNum(pobj, kPLineOffset);
  return "linia " + wholeNumber(offset + ui::elNum(pobj, kPStatementLine)) + ": " +
         rt::xpr::trimRight(ui::elText(pobj, kPStatement));
}

std::string pobjPlace(const Value& pobj) {
  if (!pobj.isArray()) return "";
  std::string s;
  std::string code = ui::elText(pobj, kPCode), section = ui::elText(pobj, kPSection);
  if (!rt::xpr::trimBoth(code).empty()) s = "Comanda generala: " + code;
  if (!rt::xpr::trimBoth(section).empty()) s += " Sectiunea: " + section;
  const Value& source = ui::el(pobj, kPSource);
  // NIL while no nested text runs, "" inside #SDO and the file name inside #DO.
  if (source.isText())
    s += source.str().empty() ? " Comanda memorata in sir de caractere" : " Fisier comanda: " + source.str();
  if (!s.empty()) s += " ";
  return s + pobjLine(pobj);
}

// ---- Message window
void initMsg(const Value& title) { st().msgTitle = title; }

void newMsg() {
  ScriptState& s = st();
  // One window at a time: a second newMsg without endMsg ends the script, and abandon closes the
  // open window on the way.
  if (s.msgWindow.isArray()) {
    ui::showMessage(ui::kLevelError, "Fereastra de mesaje este creata !", Value::number(0));
    abandon(Value(), Value());
  }
  ValueVector lines(kMessageLines, Value::text(""));
  Value title;
  if (s.msgTitle.isText()) {
    // A title of 12 characters is centred in 60; one longer than 60 keeps its own length.
    int width = std::max(60, static_cast<int>(s.msgTitle.str().size()));
    title = Value::text(tools::padCentre(s.msgTitle.str(), width));
  }
  Value w = ui::newMessage(Value::text("HO"), Value(), Value(), title, Value::text("HELP"),
                           Value::array(std::move(lines)));
  ui::begWindow(w, Value());
  // Recorded only after the window has opened, so a failure in begWindow leaves no window for
  // putMsg or endMsg to act on.
  s.msgWindow = w;
  s.msgWritten = 0;
  ui::showMessage(ui::kLevelHelp, "Asteptati !", Value());
}

void putMsg(const Value& text) {
  ScriptState& s = st();
  if (!s.msgWindow.isArray()) {
    ui::showMessage(ui::kLevelError, "Fereastra de mesaje NU ESTE creata !", Value::number(0));
    abandon(Value(), Value());
  }
  const Value& w = s.msgWindow;
  std::string line = tools::padRight(text.isText() ? text.str() : rt::xpr::displayValue(text),
                                     std::max(0, innerWidth(w)));
  Value data = ui::el(w, ui::kWData);
  if (!data.isArray()) return;
  auto& lines = *data.arr();
  if (lines.size() < static_cast<size_t>(kMessageLines)) lines.resize(kMessageLines, Value::text(""));
  // The first ten texts fill the rows from the top; from then on the oldest is dropped, so after
  // the twelfth call rows 3 to 12 are shown.
  if (s.msgWritten < kMessageLines) {
    lines[static_cast<size_t>(s.msgWritten++)] = Value::text(std::move(line));
  } else {
    lines.erase(lines.begin());
    lines.push_back(Value::text(std::move(line)));
  }
  const Value& repaint = ui::el(w, ui::kWCreate2);
  if (repaint.isBlock()) rt::xpr::evalBlock(repaint, std::vector<Value>{w});
}

void endMsg() {
  ScriptState& s = st();
  if (!s.msgWindow.isArray()) return;
  // The state forgets the window before it is closed, so endMsg called again meanwhile finds
  // nothing to do.
  Value w = std::move(s.msgWindow);
  s.msgWindow = Value();
  ui::endWindow(w, Value());
}

std::vector<std::string> messageLines() {
  std::vector<std::string> out;
  const Value& w = st().msgWindow;
  if (!w.isArray()) return out;
  const Value& data = ui::el(w, ui::kWData);
  if (!data.isArray()) return out;
  // Rows not yet written are left out, though the window already holds them as blank texts.
  for (int i = 0; i < st().msgWritten && i < static_cast<int>(data.arr()->size()); ++i)
    out.push_back((*data.arr())[static_cast<size_t>(i)].isText() ? (*data.arr())[static_cast<size_t>(i)].str() : "");
  return out;
}

bool escSwitch() { return st().escOn; }
bool setEscSwitch(bool on) {
  // The former setting is returned so that a caller can switch ESC off for a while and put it
  // back.
  bool previous = st().escOn;
  st().escOn = on;
  return previous;
}

void registerScriptFunctions() { rt::xpr::registerFunctions(kFunctions); }

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kCommands, "commands/prgexec", resetScriptState);
}  // namespace

// Besides dropping the compiled statements and the message title, this turns ESC polling on again.
void resetScriptState() { st() = ScriptState{}; }

}  // namespace commands
