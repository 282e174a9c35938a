#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace rt::xpr {

namespace {

std::string upper(std::string_view text) { return upperAscii(text); }

struct PrivateVar {
  int depth;
  VarCell cell;
};

struct Store {
  std::unordered_map<std::string, VarCell> publics;
  // Per name, the PRIVATE variables from the outermost to the innermost scope.
  std::unordered_map<std::string, std::vector<PrivateVar>> privates;
  // Per open scope (index = depth - 1), the names it declared.
  std::vector<std::vector<std::string>> scopes;
};

Store& store() {
  static Store s;
  return s;
}

VarCell declareAt(int depth, std::string key, Value value) {
  Store& s = store();
  auto& stack = s.privates[key];
  auto it = std::find_if(stack.begin(), stack.end(), [&](const PrivateVar& p) { return p.depth >= depth; });
  if (it != stack.end() && it->depth == depth) {
    *it->cell = std::move(value);
    return it->cell;
  }
  VarCell cell = std::make_shared<Value>(std::move(value));
  stack.insert(it, PrivateVar{depth, cell});
  // A scope closed before a deeper one (a holder replaced by a new scope
  // before the old one ends) took the deeper one's name list with it; the
  // list is opened again here so that the name is still released when the
  // deeper scope ends, instead of being written past the end of the lists.
  if (s.scopes.size() < static_cast<std::size_t>(depth)) s.scopes.resize(static_cast<std::size_t>(depth));
  s.scopes[static_cast<std::size_t>(depth - 1)].push_back(std::move(key));
  return cell;
}

}  // namespace

PrivateScope::PrivateScope() {
  store().scopes.emplace_back();
  depth_ = static_cast<int>(store().scopes.size());
}

PrivateScope::~PrivateScope() {
  Store& s = store();
  // Scopes close in reverse order of opening (RAII); release this one's names.
  if (static_cast<int>(s.scopes.size()) < depth_) return;
  for (const std::string& name : s.scopes[static_cast<std::size_t>(depth_ - 1)]) {
    auto found = s.privates.find(name);
    if (found == s.privates.end()) continue;
    auto& stack = found->second;
    stack.erase(std::remove_if(stack.begin(), stack.end(), [&](const PrivateVar& p) { return p.depth == depth_; }),
                stack.end());
    if (stack.empty()) s.privates.erase(found);
  }
  s.scopes.resize(static_cast<std::size_t>(depth_ - 1));
}

VarCell PrivateScope::declare(std::string_view name, Value value) {
  return declareAt(depth_, upper(name), std::move(value));
}

VarCell declarePublic(std::string_view name) {
  auto& slot = store().publics[upper(name)];
  if (!slot) slot = std::make_shared<Value>(Value::logical(false));
  return slot;
}

VarCell declarePublic(std::string_view name, Value value) {
  VarCell cell = declarePublic(name);
  *cell = std::move(value);
  return cell;
}

VarCell findVariable(std::string_view name) {
  Store& s = store();
  std::string key = upper(name);
  auto p = s.privates.find(key);
  if (p != s.privates.end() && !p->second.empty()) return p->second.back().cell;
  auto g = s.publics.find(key);
  if (g != s.publics.end()) return g->second;
  return nullptr;
}

bool variableExists(std::string_view name) { return findVariable(name) != nullptr; }
Value variable(std::string_view name) {
  VarCell c = findVariable(name);
  return c ? *c : Value();
}

VarCell assignVariable(std::string_view name, Value value) {
  if (VarCell cell = findVariable(name)) {
    *cell = std::move(value);
    return cell;
  }
  Store& s = store();
  if (s.scopes.empty()) return declarePublic(name, std::move(value));
  return declareAt(static_cast<int>(s.scopes.size()), upper(name), std::move(value));
}

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kRuntime, "runtime/xpr/memvar", resetVariables);
}  // namespace

void resetVariables() {
  Store& s = store();
  s.publics.clear();
  s.privates.clear();
  // Open scopes stay open (their destructors still run) but hold nothing.
  for (auto& names : s.scopes) names.clear();
}

}  // namespace rt::xpr
