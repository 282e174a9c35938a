/*
 * Holds one set of command functions and passes each call on to it; where a function is not set,
 * the answer is false, an empty array or no action.
 */
#include "entry/gcmdgate.hpp"

namespace entry {
namespace {

GeneralCommands gCommands;

}  // namespace

// Replaces the whole set; pointers left null count as absent commands.
void setGeneralCommands(GeneralCommands commands) { gCommands = commands; }

bool commandTableExists() { return gCommands.tableExists && gCommands.tableExists(); }
rt::xpr::Value commandList(std::string_view prefix) {
  return gCommands.list ? gCommands.list(prefix) : rt::xpr::Value::array();
}
bool commandExec(std::string_view code) { return gCommands.exec && gCommands.exec(code); }
bool commandBegin(std::string_view code, const rt::xpr::Value& confirm) {
  return gCommands.begin && gCommands.begin(code, confirm);
}
bool commandRun(std::string_view section) { return gCommands.run && gCommands.run(section); }
void commandEnd() {
  if (gCommands.end) gCommands.end();
}

}  // namespace entry
