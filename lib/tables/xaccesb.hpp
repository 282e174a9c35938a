// Operation access control (module XACCESB, and XACCESBU of the utility):
// X_ACCESTEST refuses changes the run may not make (a read-only application
// or a read-only table) and asks the application password once per run and
// the special password once before the parameter text is edited or the
// descriptions are imported and exported ("IEDESCR...", the utility's). Passwords are read from the
// applications table through the byte scrambler and are never logged,
// shown or kept anywhere but in this module's memory.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tables {

// X_VALPAROLA: counts the attempt; true when the answer equals the password
// (both compared over 10 characters, blank-padded).
bool checkPassword(std::string_view answer, std::string_view password, int* attempts);

// The password prompt: shows `text`, reads a blind answer of up to 10
// characters (upper case) and validates it with checkPassword; three wrong
// answers abandon. Returns true when accepted; *answer keeps what was typed
// last. The built-in one is a get window with a hidden field; another can
// be put in its place (tests, other front ends).
using PasswordPrompt = std::function<bool(const std::string& text, const std::string& password, int* attempts,
                                          std::string* answer)>;
void setPasswordPrompt(PasswordPrompt prompt);  // empty: the built-in get window

// X_ACCESTEST(cOper, cParam).
bool accessTest(std::string_view oper, std::string_view param);
// NOOPERATION(cOper): the "ACCES INTERZIS" box for the selected table.
void refuseOperation(std::string_view oper);
// The operation's name in the refusal box ("Modificare" for "E", ...).
std::string operationName(std::string_view oper);

// Forgets the passwords and answers (program start; tests).
void resetAccess();

// Registers X_ACCESTEST, X_VALPAROLA and NOOPERATION.
void RegisterAccess();

}  // namespace tables
