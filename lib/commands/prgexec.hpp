// The script interpreter (module PRGEXEC): runs a line-oriented script held
// in a text. Every statement is a directive of a small control language
// (#IF, #WHILE, #DO a file, #SDO a text, #RETURN, ...) or a list of
// expressions the run-time compiler evaluates one after the other. Also the
// position record PRG_EXEC_POBJ the error handler reads, ABANDON, and the
// ten-line message window scripts and long operations write to.
// Single-threaded module state; runs nest (a script may run another).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace commands {

using rt::xpr::Value;

// ---- PRG_EXEC_POBJ, the position record of the running script. Scripts and
// the error handler read it by element number: THE ELEMENT NUMBERS ARE
// VISIBLE TO SCRIPTS AND MUST NOT CHANGE. 1-based, as the language numbers.
enum PobjEl : int {
  kPText = 1,       // text being read (the script, or the #DO / #SDO text)
  kPLinesRead = 2,  // physical lines read so far; > kPLineCount once exhausted
  kPLineCount = 3,  // lines of that text
  kPNextPos = 4,    // 1-based byte position where the next line starts
  kPUnused = 5,     // an empty array; nothing reads it
  kPStatement = 6,  // text of the current statement
  kPStatementLine = 7,  // line number of its last physical line
  kPCode = 8,       // general command code or NIL
  kPSection = 9,    // section name or NIL
  kPLineOffset = 10,  // line offset of the section in the command's text
  kPSource = 11,    // NIL outermost; file name for #DO; "" for #SDO
  kPobjSize = 11,
};

// Where a run stands in a general command: {code, section, line offset}
// (PRG_EXEC's third argument, PlaceEl).
enum PlaceEl : int { kPlCode = 1, kPlSection, kPlLineOffset, kPlaceSize = 3 };
struct ScriptPlace {
  std::optional<std::string> code;
  std::optional<std::string> section;
  std::optional<double> lineOffset;
};

// PRG_EXEC: runs `text`. True when it ran to its end or to a top-level
// #RETURN; false when left by ABANDON, Esc or any other BREAK. *returnCode
// (when given) gets "R" at a normal end, else "C", "A", "R" or "" by the
// break. Pairing errors end the program (Y_END level 2); a run-time error of
// an expression goes to the installed error handler.
bool prgExec(std::string_view text, std::string* returnCode = nullptr, const ScriptPlace& place = {});

// ABANDON: leaves the running script (BREAK with `code`, default "R"); with
// "C" in `options` every table is closed first.
[[noreturn]] void abandon(const Value& options, const Value& code);

// PRG_EXEC_POBJ_PLACE / PRG_EXEC_POBJ_LINIA of a position record.
std::string pobjPlace(const Value& pobj);
std::string pobjLine(const Value& pobj);

// ---- The message window (one at a time)
void initMsg(const Value& title);
void newMsg();
void putMsg(const Value& text);
void endMsg();
// The lines written so far (at most ten); empty when no window is open.
std::vector<std::string> messageLines();

// The Esc switch: when on, every statement read polls the keyboard once and
// Esc abandons the run. Returns the previous value.
bool escSwitch();
bool setEscSwitch(bool on);

// Registers PRG_EXEC, ABANDON, PRG_EXEC_POBJ_PLACE, PRG_EXEC_POBJ_LINIA,
// PDECLARE, Y_MB, INITMSG, NEWMSG, PUTMSG, ENDMSG.
void registerScriptFunctions();
// Forgets module state (tests and program end only).
void resetScriptState();

}  // namespace commands
