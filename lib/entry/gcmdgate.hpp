// The general commands as the browses and the tools reach them. The commands
// live in lib/commands, above both, and install this gate when they are
// linked into the program. Without it there are no commands: a list is
// empty, nothing opens and nothing runs.
#pragma once

#include <string_view>

#include "runtime/xpr/value.hpp"
#include "ui/yopt.hpp"

namespace entry {

// ---- An entry of GCMD_LIST (1-based; VISIBLE TO SCRIPTS, never renumber).
enum CommandEntryEl : int { kCmdCode = 1, kCmdName, kCmdExpl, kCmdFlag, kCommandEntrySize = 4 };
// The help menu below this folder names the two it reads in a copy of its own.
static_assert(static_cast<int>(ui::kHcCode) == kCmdCode && static_cast<int>(ui::kHcName) == kCmdName);

struct GeneralCommands {
  bool (*tableExists)() = nullptr;                                        // the catalogue holds table gcmd
  rt::xpr::Value (*list)(std::string_view prefix) = nullptr;              // GCMD_LIST
  bool (*exec)(std::string_view code) = nullptr;                          // GCMD_EXEC
  bool (*begin)(std::string_view code, const rt::xpr::Value& confirm) = nullptr;  // GCMD_BEGIN
  bool (*run)(std::string_view section) = nullptr;                        // GCMD_RUN
  void (*end)() = nullptr;                                                // GCMD_END
};
void setGeneralCommands(GeneralCommands commands);

bool commandTableExists();
// {COD, NUME, {EXPL1..4}, flag} (CommandEntryEl) of the usable commands
// whose code begins with prefix; an empty array without commands.
rt::xpr::Value commandList(std::string_view prefix);
bool commandExec(std::string_view code);
bool commandBegin(std::string_view code, const rt::xpr::Value& confirm);
bool commandRun(std::string_view section = {});
void commandEnd();

}  // namespace entry
