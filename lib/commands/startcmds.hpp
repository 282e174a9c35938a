// The general commands a program runs when it starts and when it ends:
// the start-up commands ("1_") with their DECLARATII and INITIALIZARI
// sections and the shutdown commands ("9_"), each in code order, reached
// through the general commands by name. Both programs start and end so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace commands {

// Splits a DECLARATII section into statements: lines wrapped at 254
// characters, trimmed; "//" lines skipped; a line ending in ";" loses it and
// continues on the next line; any other line (an empty one included) ends
// the statement. Empty statements are dropped.
std::vector<std::string> joinDeclarations(std::string_view sectionText);
// Evaluates each statement of the section in the caller's variable scope
// (an assignment to a new name creates a PRIVATE of the innermost open scope,
// which is MAIN's while it starts). A statement that does not compile is
// skipped; run-time errors go to the installed error handler.
void runDeclarations(std::string_view sectionText);
// Runs the general commands whose codes begin with "1_": DECLARATII, then
// INITIALIZARI, through GCMD_LIST/GCMD_BEGIN/GCMD_GETSECTION/GCMD_RUN/
// GCMD_END by name; nothing happens while those are absent.
void runStartCommands();

// The codes of the general commands listed under a prefix, in code order.
std::vector<std::string> commandCodes(const char* prefix);
// The shutdown general commands ("9_"), in code order.
void runEndCommands();

}  // namespace commands
