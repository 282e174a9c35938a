// Keys (key modules): KeyDef records, the exit, function and global key
// tables, and the key reader Y_INKEY that runs function and global keys
// inside its wait so that a window's loop sees only its own keys. Also the
// key help lists (sorted key names) and the Fx menu of function keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace ui {

using rt::xpr::Value;

Value newKey(const Value& code, const Value& help, const Value& block);
// The table update rule: NIL key does nothing; a block replaces in place or
// appends; a NIL block deletes. Returns a copy of the previous entry or an
// empty KeyDef {NIL, "", NIL}.
Value setKeyInTable(const Value& table, const Value& keyDef);
// The entry of `code` in a table or NIL.
Value findKey(const Value& table, int code);

Value exitKeys(const Value& w);
Value funcKeys(const Value& w);
Value globalKeys();
Value setGlobalKey(const Value& keyDef);
bool switchGlobalKeys(bool on);  // returns the previous state
// Y_WATCHKEY: the hook called around waits ("+" before, "|" after); false
// for an event that begins with "?". It has no other effect.
bool watchKey(std::string_view event);

// Y_INKEY / X_INKEY / INKEYNM. seconds: nullopt no wait, 0 for ever.
int yInkey(std::optional<double> seconds, const std::string& flags = "",
           std::optional<int> eventMask = std::nullopt);
int xInkey(std::optional<double> seconds, const std::string& flags = "",
           std::optional<int> eventMask = std::nullopt);
bool functionKeysEnabled();
void enableFunctionKeys(bool on);

// Sorts key help lines: by key name, the plain key first, then Shift, Ctrl
// and Alt forms; F1..F9 before F10; single-letter Alt keys last in order.
std::vector<std::string> sortKeyHelp(const std::vector<std::string>& lines);
// The help lines of Y_HLPEXITKEYS / Y_HLPFUNCKEYS, sorted.
std::vector<std::string> exitKeyHelp(const Value& w);
std::vector<std::string> funcKeyHelp(const Value& w);
// Y_HLPEXITKEYS / Y_HLPFUNCKEYS: those lines as a help message window (NIL
// when there are none); a w that is no window means the current one.
Value exitKeyHelpWindow(const Value& w);
Value funcKeyHelpWindow(const Value& w);
// Y_FX: the menu of the function keys of w (the current window when w is no
// window) and the global keys; runs the chosen key's block. True when one ran.
bool functionKeyMenu(const Value& w);

void registerKeyFunctions();
void resetKeys();

}  // namespace ui
