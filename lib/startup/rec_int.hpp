// Shared inside lib/startup for the record modules (XSALES, APLLIB, XPARAM)
// and the access test: opening the library tables by alias through
// Y_USEALIAS / Y_CLOSEALIAS, reading fields as values, and the fatal end
// through Y_END.
#pragma once

#include <string>
#include <string_view>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/value.hpp"
#include "runtime/xpr/text.hpp"

namespace startup::rec {

// Y_USEALIAS(alias, save, mode); false when it failed.
// `save` must be an array value: the callee appends to it.
bool useAlias(std::string_view alias, const rt::xpr::Value& save, std::string_view mode = "R");
void closeAlias(std::string_view alias, const rt::xpr::Value& save);

// The open table of that alias in the bound work areas, or nullptr.
rt::dbf::Table* tableOf(std::string_view alias);

// Field `name` of the current record as a value (C trimmed only when asked;
// M read from the memo; a missing field gives NIL).
rt::xpr::Value fieldValue(rt::dbf::Table& table, std::string_view name, bool trimText = false);

// Ends the program through Y_END(level, message).
[[noreturn]] void fatal(std::string_view message, int level = 1);

inline std::string trimRight(std::string_view text) { return rt::xpr::trimRight(text, rt::xpr::kFieldPadding); }

// Opens `alias` for the life of the object and closes it again.
class AliasUse {
 public:
  explicit AliasUse(std::string_view alias, std::string_view mode = "R");
  ~AliasUse();
  AliasUse(const AliasUse&) = delete;
  AliasUse& operator=(const AliasUse&) = delete;
  bool ok() const { return table_ != nullptr; }
  rt::dbf::Table* table() const { return table_; }

 private:
  std::string alias_;
  rt::xpr::Value save_;
  bool opened_ = false;
  rt::dbf::Table* table_ = nullptr;
  int previousArea_ = 0;
};

}  // namespace startup::rec
