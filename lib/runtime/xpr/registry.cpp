/*
 * Keeps one process-wide table from upper-cased names to native functions and runs those functions
 * on 1-based arguments. Registrations and overrides both end in put(), which fills an entry in
 * place, and a shared depth counter decides whether a second claim on a name is refused. Calls by
 * name go through findFunction(), get a private copy of the values wrapped in Args, and continue
 * in invokeFunction(), which turns C++ library exceptions into error objects. Marks for
 * side-effect-free functions have to follow registration, because put() clears them.
 */
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

#include "runtime/xpr/error.hpp"

namespace rt::xpr {

namespace {

std::string upper(std::string_view text) { return upperAscii(text); }

// Entries are never removed, so pointers handed out stay valid for the run
// (the compiler keeps them in compiled trees).
std::unordered_map<std::string, std::unique_ptr<RegisteredFunction>>& table() {
  // Built on first use, so a registration made during another source file's static initialisation
  // still finds a constructed map.
  static std::unordered_map<std::string, std::unique_ptr<RegisteredFunction>> functions;
  return functions;
}

// Args::operator[] returns a reference, so an argument out of range needs a NIL that outlives the
// call.
const Value kNil;

// A count rather than a flag, so closing an inner OverrideScope leaves the outer one in force; 0
// means a second claim is refused.
int overrideDepth = 0;

}  // namespace

namespace {

// The clash test comes before the entry is written, so a refused claim leaves the earlier function
// intact. An entry emptied by clearRegistrations() has a null fn and can be claimed again without
// an override.
void put(std::string_view name, NativeFn fn, FunctionKind kind, bool replacing, const char* origin) {
  std::string key = upper(name);
  auto& slot = table()[key];
  if (!slot) slot = std::make_unique<RegisteredFunction>();
  // Two modules answering one name would leave the later one silently in
  // charge, whichever start-up happened to register last. Registering the
  // same function again (a family registered twice) is harmless.
  if (!replacing && overrideDepth == 0 && slot->fn && slot->fn != fn)
    throw std::logic_error("function " + key + " is registered twice; a deliberate replacement must say so");
  slot->name = key;
  slot->fn = fn;
  slot->kind = kind;
  slot->sideEffectFree = false;
  // Only the pointer is kept, so the string must outlive the entry, as the literal from
  // __builtin_FILE() does. Null becomes "" because registeredOrigin() builds a string_view from
  // it.
  slot->origin = origin ? origin : "";
}

}  // namespace

void registerFunction(std::string_view name, NativeFn fn, FunctionKind kind, const char* origin) {
  put(name, fn, kind, false, origin);
}

// Entries are put one by one: when a clash throws midway, those before it stay registered.
void registerFunctions(std::span<const FunctionEntry> entries, FunctionKind kind, const char* origin) {
  for (const FunctionEntry& e : entries) put(e.name, e.fn, kind, false, origin);
}

OverrideScope::OverrideScope() { ++overrideDepth; }
OverrideScope::~OverrideScope() { --overrideDepth; }

// Saves the whole count, not just whether it was set: inside two OverrideScopes it goes 2, 0 and
// back to 2. An OverrideScope opened within this one allows replacing again and must close first.
StrictRegistrationScope::StrictRegistrationScope() : saved_(overrideDepth) { overrideDepth = 0; }
StrictRegistrationScope::~StrictRegistrationScope() { overrideDepth = saved_; }

void overrideFunction(std::string_view name, NativeFn fn, FunctionKind kind, const char* origin) {
  put(name, fn, kind, true, origin);
}

void overrideFunctions(std::span<const FunctionEntry> entries, FunctionKind kind, const char* origin) {
  for (const FunctionEntry& e : entries) put(e.name, e.fn, kind, true, origin);
}

void markSideEffectFree(std::span<const std::string_view> names) {
  for (std::string_view name : names) {
    auto it = table().find(upper(name));
    if (it != table().end()) it->second->sideEffectFree = true;
  }
}

void markSideEffectFree(std::span<const FunctionEntry> entries) {
  for (const FunctionEntry& e : entries) {
    std::string_view name = e.name;
    markSideEffectFree(std::span<const std::string_view>(&name, 1));
  }
}

// Names of up to 63 bytes are folded in the stack buffer, longer ones through upper(). Both ways
// must fold exactly as put() does, or a registered name would not be found.
const RegisteredFunction* findFunction(std::string_view name) {
  char buffer[64];
  std::string key;
  std::string_view lookup;
  if (name.size() < sizeof buffer) {
    for (std::size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      buffer[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    lookup = std::string_view(buffer, name.size());
  } else {
    key = upper(name);
    lookup = key;
  }
  auto& t = table();
  auto it = t.find(std::string(lookup));
  // A cleared entry is still in the table but counts as absent.
  if (it == t.end() || it->second->fn == nullptr) return nullptr;
  return it->second.get();
}

bool hasFunction(std::string_view name) { return findFunction(name) != nullptr; }

std::string_view registeredOrigin(std::string_view name) {
  const RegisteredFunction* f = findFunction(name);
  return f ? std::string_view(f->origin) : std::string_view();
}

std::vector<std::string> registeredNames() {
  std::vector<std::string> names;
  for (const auto& [name, entry] : table())
    if (entry->fn) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

void clearRegistrations() {
  // The name is left in place, since invokeFunction() reports it when a held pointer is called
  // after clearing.
  for (auto& [name, entry] : table()) {
    entry->fn = nullptr;
    entry->sideEffectFree = false;
    entry->origin = "";
  }
}

Value callFunction(std::string_view name, std::span<const Value> args) {
  const RegisteredFunction* f = findFunction(name);
  if (!f) {
    ErrorPtr e = makeError(kGenNoFunction, "Functie nedefinita", upper(name));
    return raiseForValue(e);
  }
  // Args needs writable values while the caller's are const, hence the copy. No references are
  // passed, so assign() inside the function has no effect.
  ValueVector copy(args.begin(), args.end());
  Args a(f, copy);
  return invokeFunction(*f, a);
}

Value callFunctionOr(std::string_view name, std::span<const Value> args, Value fallback) {
  const RegisteredFunction* f = findFunction(name);
  // Only a missing name gives the fallback; a fault inside a function that exists is still raised.
  if (!f) return fallback;
  ValueVector copy(args.begin(), args.end());
  Args a(f, copy);
  return invokeFunction(*f, a);
}

Value invokeFunction(const RegisteredFunction& function, Args& args) {
  if (!function.fn) return raiseForValue(makeError(kGenNoFunction, "Functie nedefinita", function.name));
  ErrorPtr fault;
  try {
    return function.fn(args);
  } catch (const Error&) {
    // Error and Break already carry the language's own control flow and pass through unconverted.
    throw;
  } catch (const Break&) {
    throw;
  } catch (const std::exception& ex) {
    fault = errorFromException(ex, function.name, ValueVector());
    // No error object means the exception is not one to convert; the bare throw passes on the
    // original with its type intact.
    if (!fault) throw;
  }
  // Raised outside the catch block: the handler may run a whole dialog.
  for (int i = 1; i <= args.count(); ++i) fault->args.push_back(args[i]);
  return raiseForValue(fault);
}

Args::Args(const RegisteredFunction* function, std::span<Value> values, std::span<const VarCell> refs)
    : function_(function), values_(values), refs_(refs) {}

const Value& Args::operator[](int argNo) const {
  // Argument 1 is values_[0]; 0 and count() + 1 both give NIL, so optional arguments can be read
  // without testing count().
  if (argNo < 1 || argNo > count()) return kNil;
  return values_[static_cast<std::size_t>(argNo - 1)];
}

bool Args::isByRef(int argNo) const {
  // refs_ may be empty or shorter than the values, so its size is tested separately before
  // indexing.
  if (argNo < 1 || argNo > count() || static_cast<std::size_t>(argNo) > refs_.size()) return false;
  return refs_[static_cast<std::size_t>(argNo - 1)] != nullptr;
}

void Args::assign(int argNo, Value value) {
  if (!isByRef(argNo)) return;
  std::size_t i = static_cast<std::size_t>(argNo - 1);
  // Copied here first, because the next step moves the value into the caller's variable.
  values_[i] = value;
  *refs_[i] = std::move(value);
}

std::string_view Args::functionName() const {
  return function_ ? std::string_view(function_->name) : std::string_view();
}

// Can return normally with the handler's substitute, so the calling function should return this
// result rather than carry on.
Value Args::argError(int argNo) const {
  ErrorPtr e = makeError(kGenArgument, "Argument eronat", std::string(functionName()),
                         ValueVector(values_.begin(), values_.end()));
  e->subCode = argNo;  // the position of the faulty argument
  return raiseForValue(e);
}

// Throws directly, without raiseForValue(): the checked accessors return plain types or references
// and could not pass on a substitute Value.
void Args::throwArgError(int argNo) const {
  ErrorPtr e = makeError(kGenArgument, "Argument eronat", std::string(functionName()),
                         ValueVector(values_.begin(), values_.end()));
  e->subCode = argNo;
  throw Error(e);
}

const std::string& Args::text(int argNo) const {
  const Value& v = (*this)[argNo];
  if (!v.isText()) throwArgError(argNo);
  return v.str();
}

double Args::number(int argNo) const {
  const Value& v = (*this)[argNo];
  if (!v.isNumber()) throwArgError(argNo);
  return v.num();
}

double Args::numberOr(int argNo, double fallback) const {
  const Value& v = (*this)[argNo];
  // Only NIL selects the fallback; an argument of another wrong type is still an error.
  if (v.isNil()) return fallback;
  if (!v.isNumber()) throwArgError(argNo);
  return v.num();
}

std::int32_t Args::date(int argNo) const {
  const Value& v = (*this)[argNo];
  if (!v.isDate()) throwArgError(argNo);
  return v.julian();
}

bool Args::logical(int argNo) const {
  const Value& v = (*this)[argNo];
  if (!v.isLogical()) throwArgError(argNo);
  return v.logical();
}

bool Args::logicalOr(int argNo, bool fallback) const {
  const Value& v = (*this)[argNo];
  if (v.isNil()) return fallback;
  if (!v.isLogical()) throwArgError(argNo);
  return v.logical();
}

const ArrayPtr& Args::array(int argNo) const {
  const Value& v = (*this)[argNo];
  if (!v.isArray()) throwArgError(argNo);
  return v.arr();
}

}  // namespace rt::xpr
