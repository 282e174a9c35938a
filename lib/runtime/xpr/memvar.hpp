// Variables reached by name: PUBLIC ones live for the whole run; PRIVATE ones
// belong to the C++ function (or script frame) that declared them through a
// PrivateScope, are seen by everything it calls and are released when the
// scope ends. A PRIVATE hides an outer PRIVATE or PUBLIC of the same name.
// Names compare without regard to case. Single-threaded.
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/value.hpp"

namespace rt::xpr {

// RAII: the PRIVATE variables of one function. Scopes nest strictly (the
// innermost open scope is the one declared last); declaring the same name
// twice in one scope keeps one variable and sets its value.
class PrivateScope {
 public:
  PrivateScope();
  ~PrivateScope();
  PrivateScope(const PrivateScope&) = delete;
  PrivateScope& operator=(const PrivateScope&) = delete;

  // PRIVATE name [:= value]. Returns the new variable's cell.
  VarCell declare(std::string_view name, Value value = {});

 private:
  int depth_;
};

// PUBLIC name: creates the variable holding .F.; an existing PUBLIC keeps its
// value. Returns its cell.
VarCell declarePublic(std::string_view name);
// PUBLIC name := value: creates or assigns.
VarCell declarePublic(std::string_view name, Value value);

// The visible variable of that name (innermost PRIVATE, else PUBLIC), or
// nullptr when none exists.
VarCell findVariable(std::string_view name);
bool variableExists(std::string_view name);
// The value of the visible variable of that name, NIL when none exists.
Value variable(std::string_view name);

// Assigns by name: the visible variable when there is one; otherwise a new
// PRIVATE of the innermost open scope (a PUBLIC when no scope is open).
// Returns the cell assigned.
VarCell assignVariable(std::string_view name, Value value);

// Releases every variable and scope (tests and program end only).
void resetVariables();

}  // namespace rt::xpr
