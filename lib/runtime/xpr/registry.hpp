// The function registry: every C++ function that stored texts, scripts or
// definitions reach by name is registered here under its upper-case name,
// and looked up without regard to case. It is also how lower layers call
// later ones by name (the runtime calling up into the application).
//
// A family registers itself from an explicit Register...() function built on
// a table of {name, fn} (static initialisers would be dropped by the linker):
//
//   namespace {
//   Value fnLen(Args& args) { ... }
//   constexpr FunctionEntry kStringFunctions[] = {{"LEN", fnLen}, ...};
//   }
//   void registerStringFunctions() { registerFunctions(kStringFunctions, FunctionKind::kBuiltin); }
//
// Arguments are numbered from 1 as the language numbers them (PCOUNT order);
// Args converts to C++ positions in one place.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace rt::xpr {

// A variable's storage. Shared so that a by-reference argument (@var) and a
// code block both reach the same variable.
using VarCell = std::shared_ptr<Value>;

class Args;
using NativeFn = Value (*)(Args& args);

// Built-in functions of the language are safe to run when TYPE() inspects a
// text; program functions are not run by TYPE() (it answers "UI").
enum class FunctionKind { kBuiltin, kProgram };

struct FunctionEntry {
  const char* name;  // upper case, as the language calls it
  NativeFn fn;
};

// Registers one function; `name` is stored upper-cased. A name that already
// answers with another function is refused (std::logic_error): two modules
// must not both claim a name by accident. Registering the same function
// again is allowed.
//
// `origin` is the source file that registers, filled in by the compiler at
// the call (std::source_location does the same, but clang 14 with our
// standard library lacks it): it tells which layer answers a name, so a call
// by name that C++ could make directly can be found.
void registerFunction(std::string_view name, NativeFn fn, FunctionKind kind = FunctionKind::kProgram,
                      const char* origin = __builtin_FILE());
void registerFunctions(std::span<const FunctionEntry> table, FunctionKind kind = FunctionKind::kProgram,
                       const char* origin = __builtin_FILE());
// Registers and replaces on purpose: a table's own module taking over the
// generic answer of the table engine, a program's variant of a library
// function, a test's stand-in.
void overrideFunction(std::string_view name, NativeFn fn, FunctionKind kind = FunctionKind::kProgram,
                      const char* origin = __builtin_FILE());
void overrideFunctions(std::span<const FunctionEntry> table, FunctionKind kind = FunctionKind::kProgram,
                       const char* origin = __builtin_FILE());
// While one is alive every registration replaces: a family registered again
// to put back its own functions after stand-ins took their names.
class OverrideScope {
 public:
  OverrideScope();
  ~OverrideScope();
  OverrideScope(const OverrideScope&) = delete;
  OverrideScope& operator=(const OverrideScope&) = delete;
};
// While one is alive a second claim is refused again, even inside an
// OverrideScope: how a test program whose tests put stand-ins in place
// checks the rule itself.
class StrictRegistrationScope {
 public:
  StrictRegistrationScope();
  ~StrictRegistrationScope();
  StrictRegistrationScope(const StrictRegistrationScope&) = delete;
  StrictRegistrationScope& operator=(const StrictRegistrationScope&) = delete;

 private:
  int saved_;
};
// Marks registered functions as side-effect free (names not registered are
// ignored). Registering a name again clears its mark: the new function must
// be marked by its own family.
void markSideEffectFree(std::span<const std::string_view> names);
void markSideEffectFree(std::span<const FunctionEntry> table);

struct RegisteredFunction {
  std::string name;  // upper case
  NativeFn fn = nullptr;
  FunctionKind kind = FunctionKind::kProgram;
  // Changes nothing (no file, variable, array, setting or position): the only
  // functions a text read from a file of unknown origin, such as the key of
  // an index, may call. Set by markSideEffectFree after registering.
  bool sideEffectFree = false;
  // The source file whose registration answers the name now, as the
  // compiler spelled it.
  const char* origin = "";
};
// The entry for `name` (any case), or nullptr. The pointer stays valid for
// the whole run (re-registration updates the entry in place).
const RegisteredFunction* findFunction(std::string_view name);
bool hasFunction(std::string_view name);
// The source file that registered `name` (any case), as the compiler spelled
// it; "" when no function has the name.
std::string_view registeredOrigin(std::string_view name);
// Every registered name (upper case), sorted.
std::vector<std::string> registeredNames();
// Forgets every registration. The entries stay (compiled trees keep their
// pointers, and a call through one finds no function), so a test can start
// from an empty registry whatever the tests before it registered.
void clearRegistrations();

// Calls a registered function by name with values (no by-reference
// arguments). Throws Error (kGenNoFunction) when no function has the name.
Value callFunction(std::string_view name, std::span<const Value> args = {});
// As callFunction, but returns `fallback` when no function has the name:
// the harmless default of a call that goes up to a module not yet built.
Value callFunctionOr(std::string_view name, std::span<const Value> args, Value fallback);

// Runs a registered function on its arguments. A fault of the C++ library
// inside it (errorFromException) becomes an error object raised through the
// handler as the function's own argument error would be, so a wrong-typed
// argument never ends the process.
Value invokeFunction(const RegisteredFunction& function, Args& args);

// The registers of the runtime's own families. registerCoreFunctions() adds
// EVAL, TYPE, VALTYPE, LEN, EMPTY, ERRORBLOCK, BREAK, PROCNAME, PROCLINE and
// PROCFILE: what the evaluator needs to be usable.
void registerCoreFunctions();
// Every family of the runtime (core and standard library) at once.
void registerRuntimeFunctions();

// The arguments of one native call.
class Args {
 public:
  // `values` holds the argument values (NIL for omitted ones); `refs`, when
  // not empty, holds for each argument the variable passed by reference
  // (@var) or nullptr. Both must outlive the call.
  Args(const RegisteredFunction* function, std::span<Value> values, std::span<const VarCell> refs = {});

  // How many arguments the caller wrote (PCOUNT), omitted ones included.
  int count() const { return static_cast<int>(values_.size()); }
  // Argument argNo (1-based); NIL when omitted or past count().
  const Value& operator[](int argNo) const;
  bool isNil(int argNo) const { return (*this)[argNo].isNil(); }
  // Whether argument argNo was passed by reference (@var).
  bool isByRef(int argNo) const;
  // Writes back to the variable passed by reference; does nothing when the
  // argument was passed by value. The value seen by (*this)[argNo] changes too.
  void assign(int argNo, Value value);

  // The function's registered name ("" for anonymous calls).
  std::string_view functionName() const;

  // --- Checked access. Each throws the central argument error (below) when
  // the argument has another type. The ...Or forms accept NIL/omitted. ---
  const std::string& text(int argNo) const;  // C or M
  double number(int argNo) const;
  double numberOr(int argNo, double fallback) const;
  std::int32_t date(int argNo) const;
  bool logical(int argNo) const;
  bool logicalOr(int argNo, bool fallback) const;
  const ArrayPtr& array(int argNo) const;

  // The argument error for argNo, built from the registered name and the
  // position: genCode kGenArgument, operation = the name, description
  // "Argument eronat", args = all arguments. Goes through the error handler
  // (it may substitute a result, which is returned); otherwise throws Error.
  Value argError(int argNo) const;
  [[noreturn]] void throwArgError(int argNo) const;

 private:
  const RegisteredFunction* function_;
  std::span<Value> values_;
  std::span<const VarCell> refs_;
};

}  // namespace rt::xpr
