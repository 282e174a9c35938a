// Module XTOOLS: the operations menu (F10) of the browse screens and the small
// pickers and helpers that data-entry windows share (month pick list, the
// path-and-file dialog with its file chooser, the spreadsheet export list,
// deleting every selected record, re-validating and repainting GETs, the key
// wait of a view window), and the application tools of xapptools.cpp (due
// dates over the holiday calendar, printer initialisation strings in readable
// form, saving and restoring catalogue slots, attaching another database
// read-only, web addresses, deleting a directory tree, the attachment list).
// Everything is reached by name; the C++ entry points below serve tests and
// callers in C++. Single-threaded module state (the last external file name,
// the holiday calendar, the re-entry guards).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace tools {

using rt::xpr::Value;

// X_F10: the operations pull-down of the current browse for the letters of
// `ops`, followed by `extraItems` (PCmd records).
void operationsMenu(const std::string& ops, const Value& extraItems);
// X_MARCPDOPT: marks item n (from 1) of a pull-down's items with the
// pointer and clears the mark of the others; the caption chosen, without it.
std::string markPullDownItem(const Value& items, int n);
// X_READIEF10: menu items of the general commands listed under prefix +
// upper-cased alias; `blankFirst` puts an empty item that only beeps first.
Value userOperationItems(const std::string& prefix, const std::string& alias, bool blankFirst);
// F10_EXEC: runs one general command {code, name, explanations, flag}.
Value runMenuCommand(const Value& command, const std::string& mode);
// X_SELDELETE.
void deleteSelected();
// X_CALCSCAD on Julian days with the loaded calendar.
std::int32_t dueDate(std::int32_t start, int days);
// X_INIZISARB with the lists given (tests and callers that hold them).
void setCalendar(const Value& holidays, const Value& nonWorkingWeekdays);
// X_DELTREE: true when the directory and everything below it are gone.
bool deleteTree(const std::string& dir);
// Writes the entries of `dir` (directories first, then by lower-cased name)
// into a new attachment list table at tablePath; the count, -1 when the
// table cannot be written.
int writeAttachmentList(const std::string& dir, const std::string& tablePath);
// X_FILERIGHT.
std::string pathTail(const std::string& path, int width);

// X_VIEWCOL: the user's command X_CAMP over the selected table's fields,
// the screen given back afterwards; a beep without a table or the command.
void viewFields();
void registerXtoolsFunctions();
void registerAppToolsFunctions();
// Forgets the module state (tests).
void resetXtoolsState();

}  // namespace tools
