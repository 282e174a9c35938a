// The general commands as the browses and the tools reach them. The commands
// live in lib/commands, above both, and install this gate when they are
// linked into the program. Without it there are no commands: a list is
// empty, nothing opens and nothing runs.
#pragma once

#include <string_view>

#include "runtime/xpr/value.hpp"

namespace entry {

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
// {COD, NUME, {EXPL1..4}, flag} of the usable commands whose code begins
// with prefix; an empty array without commands.
rt::xpr::Value commandList(std::string_view prefix);
bool commandExec(std::string_view code);
bool commandBegin(std::string_view code, const rt::xpr::Value& confirm);
bool commandRun(std::string_view section = {});
void commandEnd();

}  // namespace entry
