// The developer tools (module DEVTOOLS): behind Ctrl F5 the pop-up
// "Instrumente de dezvoltare", guarded by a developer password, switches the
// modify-descriptions mode "$" and opens the general command editor.
//
// The password is built at run time and stored nowhere: a prefix of a fixed
// shape chosen by the developer, followed by four digits derived from that
// prefix and the first day of the current month. The derivation's start
// value is a setting (environment variable YTAV_DEZV_CHEIE) whose default is
// built in, so that a site can change it. Single-threaded module state that
// lives for the whole run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace commands {

// YTOKEN: four digits (leading zeros kept) from a 4-character prefix and the
// day number of a month's first day.
std::string developerToken(std::string_view prefix, std::int32_t monthStart);
// Whether an 8-character answer is the developer password of the month
// that begins on monthStart: "" when it is, else why not ("forma" when the
// answer is badly shaped, "cifre" when only its last four characters are wrong).
std::string developerAnswerFault(std::string_view answer, std::int32_t monthStart);

// X_DEZVOPT: the Ctrl F5 action. modeVar receives the mode ("$" or NIL)
// when the pull-down switches it; may be nullptr.
bool developerTools(bool inMainMenu, bool definitionsReadOnly, const std::string& options, rt::xpr::Value* modeVar,
                    bool noPassword);
// X_SETDELDOL ("<", on, @options): switches the modify-descriptions mode
// and reopens the state table under the module's save entry; any other op
// releases the state table.
bool setDescriptionMode(const std::string& op, bool on, rt::xpr::Value* options);

// Forgets the tool state and the answer count (tests).
void resetDeveloperTools();
// Registers X_DEZVOPT, YTOKEN and X_SETDELDOL.
void registerDeveloperTools();

}  // namespace commands
