/*
 * Carries a fault from where it is found to whoever resolves it, and keeps the state this needs:
 * the installed handler, the stack of live call frames and two depth counters. makeError() or
 * errorFromException() builds the error object; raiseError() stamps it with the innermost frame,
 * runs the handler block on it and turns the answer into an outcome or a thrown Error. CallFrame
 * and NestingGuard objects maintain the stack and the nesting counter through their lifetimes, so
 * they must be destroyed in reverse order of creation.
 */
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/text.hpp"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <variant>

namespace rt::xpr {

namespace {

std::string upper(std::string_view text) { return upperAscii(text); }

Value& handlerSlot() {
  static Value handler;
  return handler;
}

// Holds plain pointers to frames owned elsewhere; each CallFrame adds itself when built and takes
// itself off when destroyed.
std::vector<const CallFrame*>& frames() {
  static std::vector<const CallFrame*> stack;
  return stack;
}

// A handler that itself fails re-enters raiseError; past this depth the
// fault is thrown as it is instead of looping through the handler forever.
constexpr int kMaxHandlerNesting = 4;
// Handler calls now running. With four active, a fifth fault is thrown without calling the
// handler.
int handlerNesting = 0;

int nesting = 0;
// NestingGuard writes this text and isNestingError() compares against it, so both must use the
// same constant.
constexpr const char* kNestingDescription = "Recursivitate prea adanca";

}  // namespace

// Names match in any letter case. An unknown name returns false and leaves `out` untouched.
bool ErrorObject::getMember(std::string_view name, Value& out) const {
  std::string key = upper(name);
  if (key == "GENCODE") out = Value::number(genCode);
  else if (key == "SUBSYSTEM") out = Value::text(subSystem);
  else if (key == "SUBCODE") out = Value::number(subCode);
  else if (key == "OSCODE") out = Value::number(osCode);
  else if (key == "DESCRIPTION") out = Value::text(description);
  else if (key == "OPERATION") out = Value::text(operation);
  else if (key == "FILENAME") out = Value::text(fileName);
  else if (key == "ARGS") out = args.empty() ? Value() : Value::array(args);
  else if (key == "CANDEFAULT") out = Value::logical(canDefault);
  else if (key == "CANRETRY") out = Value::logical(canRetry);
  else if (key == "CANSUBSTITUTE") out = Value::logical(canSubstitute);
  else if (key == "SEVERITY") out = Value::number(severity);
  else if (key == "TRIES") out = Value::number(tries);
  else if (key == "CARGO") out = cargo;
  else if (key == "PROCNAME") out = Value::text(procName);
  else if (key == "PROCLINE") out = Value::number(procLine);
  else if (key == "MODULENAME") out = Value::text(moduleName);
  else return false;
  return true;
}

// Returns false both for an unknown name and for a value of the wrong type; the field then keeps
// its old value.
bool ErrorObject::setMember(std::string_view name, const Value& value) {
  std::string key = upper(name);
  auto asInt = [&](int& field) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused along
    // with numbers too large for an int.
    if (!value.isNumber() || !(value.num() > -1e9 && value.num() < 1e9)) return false;
    field = rt::xpr::toInt(value.num());
    return true;
  };
  auto asText = [&](std::string& field) {
    if (!value.isText()) return false;
    field = value.str();
    return true;
  };
  auto asBool = [&](bool& field) {
    if (!value.isLogical()) return false;
    field = value.logical();
    return true;
  };
  if (key == "GENCODE") return asInt(genCode);
  if (key == "SUBSYSTEM") return asText(subSystem);
  if (key == "SUBCODE") return asInt(subCode);
  if (key == "OSCODE") return asInt(osCode);
  if (key == "DESCRIPTION") return asText(description);
  if (key == "OPERATION") return asText(operation);
  if (key == "FILENAME") return asText(fileName);
  if (key == "ARGS") {
    if (value.isNil()) args.clear();
    else if (value.isArray()) args = *value.arr();
    else return false;
    return true;
  }
  if (key == "CANDEFAULT") return asBool(canDefault);
  if (key == "CANRETRY") return asBool(canRetry);
  if (key == "CANSUBSTITUTE") return asBool(canSubstitute);
  if (key == "SEVERITY") return asInt(severity);
  if (key == "TRIES") return asInt(tries);
  if (key == "CARGO") {
    cargo = value;
    return true;
  }
  if (key == "PROCNAME") return asText(procName);
  if (key == "PROCLINE") return asInt(procLine);
  if (key == "MODULENAME") return asText(moduleName);
  return false;
}

// The subcode follows from the generic code: kGenArgument (1) gives 1001. The three can... flags
// stay false, so a caller that accepts retry, default or substitution must set them before
// raising.
ErrorPtr makeError(int genCode, std::string description, std::string operation, ValueVector args) {
  auto e = std::make_shared<ErrorObject>();
  e->genCode = genCode;
  e->subCode = 1000 + genCode;
  e->description = std::move(description);
  e->operation = std::move(operation);
  e->args = std::move(args);
  return e;
}

int dosErrorCode(int err, int fallback) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE: case ENFILE: return 4;
    case EACCES: case EPERM: case EROFS: return 5;
    case EAGAIN: return 32;
    default: return fallback;
  }
}

// std::runtime_error is deliberately absent from the tests below as a whole: only its listed
// subclasses are converted, and a plain one gives nullptr.
ErrorPtr errorFromException(const std::exception& ex, std::string operation, ValueVector args) {
  ErrorPtr e;
  if (dynamic_cast<const std::bad_alloc*>(&ex)) {
    e = makeError(kGenMemory, "Memorie insuficienta", std::move(operation), std::move(args));
  } else if (const auto* sys = dynamic_cast<const std::system_error*>(&ex)) {
    // Covers std::filesystem::filesystem_error: a refused file system call.
    e = makeError(kGenOpen, "Eroare de sistem de operare", std::move(operation), std::move(args));
    // On POSIX these two categories number their codes as errno does. Another category has its own
    // numbering, which dosErrorCode() would misread, so it gets 21.
    e->osCode = sys->code().category() == std::generic_category() || sys->code().category() == std::system_category()
                    ? dosErrorCode(sys->code().value())
                    : 21;
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&ex)) e->fileName = fs->path1().string();
  } else if (dynamic_cast<const std::logic_error*>(&ex) || dynamic_cast<const std::bad_variant_access*>(&ex) ||
             dynamic_cast<const std::bad_optional_access*>(&ex) || dynamic_cast<const std::bad_cast*>(&ex) ||
             dynamic_cast<const std::bad_function_call*>(&ex) || dynamic_cast<const std::bad_weak_ptr*>(&ex) ||
             dynamic_cast<const std::range_error*>(&ex) || dynamic_cast<const std::overflow_error*>(&ex) ||
             dynamic_cast<const std::underflow_error*>(&ex)) {
    // A value of another kind than the code expected: what a wrong argument does.
    e = makeError(kGenArgument, "Argument eronat", std::move(operation), std::move(args));
  } else {
    return nullptr;
  }
  e->cargo = Value::text(ex.what());
  return e;
}

Error::Error(ErrorPtr error) : error_(std::move(error)) {
  // object() dereferences the pointer unchecked, so a null one is replaced here.
  if (!error_) error_ = makeError(kGenNone, "Eroare");
  // The text is composed once, for example "Argument eronat: LEN", and later changes to the error
  // object do not alter it.
  what_ = error_->description;
  if (!error_->operation.empty()) what_ += ": " + error_->operation;
}

const char* Error::what() const noexcept { return what_.c_str(); }

// The value's type is not checked here; raiseError() treats anything but a block as no handler.
Value setErrorHandler(Value handlerBlock) {
  Value previous = std::move(handlerSlot());
  handlerSlot() = std::move(handlerBlock);
  return previous;
}

const Value& errorHandler() { return handlerSlot(); }

// `error` must not be null. The flags are tested after the handler has run, and an answer they do
// not permit ends in a throw.
ErrorOutcome raiseError(const ErrorPtr& error) {
  // An error that already names a procedure keeps it, so raising the same object again preserves
  // the first location.
  if (error->procName.empty() && !frames().empty()) {
    error->procName = std::string(frames().back()->name());
    error->procLine = frames().back()->line();
    error->moduleName = std::string(frames().back()->module());
  }
  Value handler = handlerSlot();  // a copy: the handler may replace itself
  if (!handler.isBlock() || handlerNesting >= kMaxHandlerNesting) throw Error(error);
  ++handlerNesting;
  Value answer;
  try {
    Value arg = Value::object(error);
    // The block may leave by BREAK or by an Error of its own; the counter must drop on that path
    // too, or later faults would reach the nesting limit early.
    answer = evalBlock(handler, std::span<const Value>(&arg, 1));
  } catch (...) {
    --handlerNesting;
    throw;
  }
  --handlerNesting;
  // A logical answer is only ever read as retry or default, so .T. or .F. cannot serve as a
  // substitute value.
  if (answer.isLogical()) {
    if (answer.logical() && error->canRetry) {
      // The count lives in the error object, so it grows across attempts only if the caller raises
      // the same object each time.
      ++error->tries;
      return {ErrorAction::kRetry, {}};
    }
    if (!answer.logical() && error->canDefault) return {ErrorAction::kDefault, {}};
    throw Error(error);
  }
  if (!answer.isNil() && error->canSubstitute) return {ErrorAction::kSubstitute, std::move(answer)};
  throw Error(error);
}

// Sets canSubstitute itself. A retry or default that raiseError() accepted, because the caller had
// set those flags, still ends in a throw here.
Value raiseForValue(const ErrorPtr& error) {
  error->canSubstitute = true;
  ErrorOutcome outcome = raiseError(error);
  if (outcome.action == ErrorAction::kSubstitute) return std::move(outcome.value);
  throw Error(error);
}

CallFrame::CallFrame(std::string_view name, int line, std::string_view module)
    : name_(upper(name)), line_(line), module_(module) {
  // The stack stores this address, which is why frames cannot be copied.
  frames().push_back(this);
}

CallFrame::~CallFrame() {
  // Frames are strictly nested (RAII); a mismatch means a frame escaped its scope.
  if (!frames().empty() && frames().back() == this) frames().pop_back();
}

namespace {
// Level 0 is the back of the vector: with three frames, level 2 is index 0 and level 3 gives
// nullptr.
const CallFrame* frameAt(int level) {
  auto& stack = frames();
  if (level < 0 || level >= static_cast<int>(stack.size())) return nullptr;
  return stack[stack.size() - 1 - static_cast<std::size_t>(level)];
}
}  // namespace

// Returns a copy, so the text outlives the frame.
std::string procName(int level) {
  const CallFrame* f = frameAt(level);
  return f ? std::string(f->name()) : std::string();
}

int procLine(int level) {
  const CallFrame* f = frameAt(level);
  return f ? f->line() : 0;
}

std::string procModule(int level) {
  const CallFrame* f = frameAt(level);
  return f ? std::string(f->module()) : std::string();
}

int callDepth() { return static_cast<int>(frames().size()); }

// A `fromLevel` of 1 leaves out the innermost frame; one at or past callDepth() gives an empty
// list.
std::vector<std::string> callTrace(int fromLevel) {
  std::vector<std::string> lines;
  for (int level = fromLevel; level < callDepth(); ++level) {
    lines.push_back("Apelat din " + procName(level) + "(" + std::to_string(procLine(level)) + ")");
  }
  return lines;
}

NestingGuard::NestingGuard(const char* operation) {
  // Tested before counting, because a constructor that throws never gets its destructor run. The
  // 401st live guard fails, and it throws directly, without calling the handler, whose block would
  // only nest deeper.
  if (nesting >= kMaxNesting) throw Error(makeError(kGenLimit, kNestingDescription, operation));
  ++nesting;
}

NestingGuard::~NestingGuard() { --nesting; }

int nestingDepth() { return nesting; }

// Both parts are compared, so another kGenLimit error with a different description is not taken
// for runaway nesting.
bool isNestingError(const ErrorObject& error) {
  return error.genCode == kGenLimit && error.description == kNestingDescription;
}

}  // namespace rt::xpr
