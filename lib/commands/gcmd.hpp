// General commands (module GCMD): named scripts stored in the table gcmd
// (alias "gcmd") that the programs run at fixed hook points. This module
// chooses the active command of a code, opens and closes commands for
// running (nestable: a script may run another command), extracts the named
// sections of a command's text ("#NAME" ... "#SFIRSIT_") and lists the
// commands of a prefix for menus. Running a text is the script
// interpreter's job (prgexec.hpp). Single-threaded module state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "entry/gcmdgate.hpp"
#include "runtime/xpr/value.hpp"

namespace commands {

using rt::xpr::Value;

// GCMD_BEGIN: opens command `code` (padded or cut to 6, upper-cased) for
// running, saving the one open now. Without the table the command is the
// in-memory one made of name, expl and text. False when no active command
// has the code (the previous one is current again). A failed open of the
// table BREAKs to the caller's recover point.
bool gcmdBegin(std::string_view code, const Value& name = {}, const Value& expl = {}, const Value& text = {},
               const Value& confirm = {}, bool showWait = false);
// GCMD_RUN: runs the section (the whole text when empty) of the open command.
// False when refused (no command open, confirmation refused) or when the
// script did not end normally; *returnCode as the interpreter sets it.
bool gcmdRun(std::string_view section = {}, std::string* returnCode = nullptr);
// GCMD_END: closes the command opened last; the one under it comes back.
void gcmdEnd();
// GCMD_EXEC: begin, run, end without confirmation; an unknown or closed
// code is told on the bottom line (waiting for a key) and gives false.
bool gcmdExec(std::string_view code, std::string_view section = {});

// GCMD_GETSECTION: the text of section `name` of the open command ("" when
// absent); *lineOffset the lines of the whole text before the marker line.
std::string gcmdSection(std::string_view name, double* lineOffset = nullptr);
// GCMD_EXSECT: true when name is empty or the section has text.
bool gcmdHasSection(std::string_view name);

// GCMD_LIST as a runtime array of {COD, NUME, {EXPL1..4}, flag}, by code
// (entry::CommandEntryEl).
Value gcmdList(std::string_view prefix, const Value& defaultCode = {}, const Value& defaultName = {},
               const Value& defaultExpl = {});
// VF_GCMD: seeks `code` in the gcmd table (softly when SET SOFTSEEK is on);
// *name and *nbUpd get the record's NUME and NB_UPD ("" and 0 when not
// found). A damaged index ends the program.
bool gcmdLookup(std::string_view code, std::string* name = nullptr, double* nbUpd = nullptr);
// HLP_GCMD: the pick list of the open commands under `prefix`; `valueBlock`
// gives the value chosen, `stuff` types it into the field instead.
Value gcmdPickList(const Value& top, const Value& left, const Value& bottom, const Value& prefix,
                   const Value& valueBlock, const Value& stuff);
// Whether the catalogue holds the gcmd table (FIL_GCMD is a number).
bool gcmdTableExists();

// Registers GCMD_LIST, GCMD_EXEC, GCMD_BEGIN, GCMD_RUN, GCMD_END,
// GCMD_GETSECTION, GCMD_EXSECT, GCMD_GETCMD, GCMD_DESCR, GCMD_ESC, VF_GCMD
// and HLP_GCMD.
void registerGcmdFunctions();
// Every function of lib/commands, by name. Called from the programs'
// register-all functions.
void RegisterCommands();
// Forgets the running state (tests and program end only).
void resetGcmdState();

}  // namespace commands
