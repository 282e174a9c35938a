// Error objects, the one exception type the evaluator throws, BREAK, the
// installable error handler with its retry / default / substitute protocol,
// and the call stack of named frames that error traces ("Apelat din f(12)")
// are read from. Single-threaded: the handler and the stack are per process.
//
// How a fault travels: code that finds a fault fills an ErrorObject and calls
// raiseError(). The installed handler (a B value) receives the error object
// and answers .T. (retry, when canRetry), .F. (default, when canDefault) or
// another value (substitute, when canSubstitute); it may also BREAK. When no
// handler resolves the fault, raiseError() throws Error, which one protected
// boundary catches (the command loop or a recover sequence).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace rt::xpr {

// Generic error codes. Visible to scripts (e:genCode) and written to the
// error log: the numbers are the classic xBase ones and must not change.
enum GenCode : int {
  kGenNone = 0,
  kGenArgument = 1,
  kGenBound = 2,
  kGenStringOverflow = 3,
  kGenNumericOverflow = 4,
  kGenZeroDivision = 5,
  kGenNumeric = 6,
  kGenSyntax = 7,
  kGenComplexity = 8,
  kGenMemory = 11,
  kGenNoFunction = 12,
  kGenNoMethod = 13,
  kGenNoVariable = 14,
  kGenNoAlias = 15,
  kGenNoVarMethod = 16,
  kGenBadAlias = 17,
  kGenDuplicateAlias = 18,
  kGenCreate = 20,
  kGenOpen = 21,
  kGenClose = 22,
  kGenRead = 23,
  kGenWrite = 24,
  kGenPrint = 25,
  kGenUnsupported = 30,
  kGenLimit = 31,
  kGenCorruption = 32,
  kGenDataType = 33,
  kGenDataWidth = 34,
  kGenNoTable = 35,
  kGenNoOrder = 36,
  kGenShared = 37,
  kGenUnlocked = 38,
  kGenReadOnly = 39,
  kGenAppendLock = 40,
  kGenLock = 41,
};

// Severity as scripts see it (e:severity).
enum Severity : int { kSeverityWarning = 1, kSeverityError = 2, kSeverityCatastrophic = 3 };

// The error object. It is an Object so that handlers and recover clauses
// written in the language read its fields by name: e:genCode, e:subSystem,
// e:subCode, e:osCode, e:description, e:operation, e:fileName, e:args,
// e:canDefault, e:canRetry, e:canSubstitute, e:severity, e:tries, e:cargo,
// e:procName, e:procLine, e:moduleName.
class ErrorObject : public Object {
 public:
  int genCode = kGenNone;
  std::string subSystem = "BASE";  // "BASE", "DBFNTX", "TERM", ...
  int subCode = 0;
  int osCode = 0;  // DOS-style code (2 not found, 5 denied, 32 sharing)
  std::string description;
  std::string operation;  // the operator, function or command that failed
  std::string fileName;
  ValueVector args;  // the operands / arguments involved
  bool canDefault = false;
  bool canRetry = false;
  bool canSubstitute = false;
  int severity = kSeverityError;
  int tries = 0;  // raiseError() counts retries here
  Value cargo;
  // Where it happened: filled from the call stack by raiseError() unless set.
  std::string procName;
  int procLine = 0;
  std::string moduleName;

  std::string_view className() const override { return "ERROR"; }
  bool getMember(std::string_view name, Value& out) const override;
  bool setMember(std::string_view name, const Value& value) override;
};
using ErrorPtr = std::shared_ptr<ErrorObject>;

// Builds an error object with the common fields set.
ErrorPtr makeError(int genCode, std::string description, std::string operation = {},
                   ValueVector args = {});

// The one exception type the evaluator and the runtime library throw for a
// fault that nothing resolved. Carries the error object.
class Error : public std::exception {
 public:
  explicit Error(ErrorPtr error);
  const char* what() const noexcept override;
  const ErrorObject& object() const { return *error_; }
  const ErrorPtr& ptr() const { return error_; }

 private:
  ErrorPtr error_;
  std::string what_;
};

// BREAK: leaves the nearest recover sequence carrying a value (NIL to just
// leave an operation, an error object to hand a failure upward).
class Break : public std::exception {
 public:
  explicit Break(Value value = {}) : value_(std::move(value)) {}
  const char* what() const noexcept override { return "BREAK"; }
  const Value& value() const { return value_; }

 private:
  Value value_;
};

// The error object for a fault of the C++ library that escaped native code
// (a value of the wrong kind read from a record, memory exhausted, a file
// system call refused): argument error, memory error or operating-system
// error, with the library's own text kept in cargo for the log. Answers
// nullptr for exceptions that are not such faults (our own Error and Break,
// a test backend's exhausted input): those must travel on unchanged.
ErrorPtr errorFromException(const std::exception& ex, std::string operation = {}, ValueVector args = {});

// The DOS-style code the error rules use for an errno value (ENOENT 2,
// ENOTDIR 3, EMFILE 4, EACCES 5, EAGAIN 32; 0 for 0; otherwise `fallback`).
int dosErrorCode(int err, int fallback = 21);

// --- The error handler ---
// Installs a handler (a B value taking the error object, or NIL for none) and
// returns the previous one, so callers can restore it.
Value setErrorHandler(Value handlerBlock);
const Value& errorHandler();

// RAII: installs a handler for a stretch of C++ code, restores the previous.
class ScopedErrorHandler {
 public:
  explicit ScopedErrorHandler(Value handlerBlock) : previous_(setErrorHandler(std::move(handlerBlock))) {}
  ~ScopedErrorHandler() { setErrorHandler(std::move(previous_)); }
  ScopedErrorHandler(const ScopedErrorHandler&) = delete;
  ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

 private:
  Value previous_;
};

enum class ErrorAction { kRetry, kDefault, kSubstitute };
struct ErrorOutcome {
  ErrorAction action;
  Value value;  // the substituted value for kSubstitute
};
// Hands the error to the installed handler and returns what it decided.
// An answer the error does not allow (retry without canRetry, ...), or no
// handler at all, throws Error. A BREAK from the handler propagates.
ErrorOutcome raiseError(const ErrorPtr& error);
// For faults where only substitution makes sense (operators): returns the
// substituted value or throws Error.
Value raiseForValue(const ErrorPtr& error);

// --- The call stack ---
// A named frame: C++ library functions reached by name and script frames
// push one for their lifetime. Level 0 is the innermost frame.
class CallFrame {
 public:
  explicit CallFrame(std::string_view name, int line = 0, std::string_view module = {});
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  std::string_view name() const { return name_; }
  int line() const { return line_; }
  std::string_view module() const { return module_; }

 private:
  std::string name_;
  int line_;
  std::string module_;
};
// Name, line and module of the frame `level` steps out (0 innermost); empty
// name and 0 past the outermost frame.
std::string procName(int level = 0);
int procLine(int level = 0);
std::string procModule(int level = 0);
int callDepth();
// "Apelat din F(12)" lines, innermost first, starting `fromLevel` out.
std::vector<std::string> callTrace(int fromLevel = 0);

// --- Nesting ---
// One counter for everything that recurses on what a stored text says: code
// blocks and EVAL, macros, TYPE(), PRG_EXEC, and a script's nested blocks
// and #DO / #SDO texts. A guard past kMaxNesting throws Error (kGenLimit,
// "Recursivitate prea adanca", the construct as operation) so a text calling
// itself ends in the language's error instead of exhausting the stack. The
// bound leaves the deepest-framed construct well inside an 8 MB stack.
constexpr int kMaxNesting = 400;
class NestingGuard {
 public:
  explicit NestingGuard(const char* operation);
  ~NestingGuard();
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
};
int nestingDepth();
// True for the error a NestingGuard throws: constructs that turn faults into
// answers (TYPE() giving "U") let it pass, so the runaway text still ends.
bool isNestingError(const ErrorObject& error);

}  // namespace rt::xpr
