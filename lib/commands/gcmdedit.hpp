// The general command editor (module GCMDEDIT): the screen "Comenzi si
// utilitare" over the gcmd table (browse, view, edit with the memo editor
// or an external text editor, add, delete, listing), the .PRGH text of one
// command for export and import, and the per-station settings file that
// remembers the external editor and the command last edited.
//
// The record buffer is the PRIVATE variables GCMD_COD .. GCMD_NB_UPD of the
// running operation. Writes take the record lock, compare the update
// counter and go inside the operation log's lock, like every maintained
// table. Single-threaded module state (the settings once read).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace commands {

// One command as the .PRGH text carries it. desch is "D" or "N".
struct GcmdText {
  std::string cod, nume, aplic;
  std::array<std::string, 4> expl;
  std::string desch = "D";
  std::string cmd;
};

// The .PRGH text: nine header lines (values right-trimmed) ending in CR LF,
// then the command's text unchanged.
std::string gcmdExportText(const GcmdText& c);
// Reads a .PRGH text over c: the keys present replace their fields (padded
// or cut to the field widths), the rest of the text is the command. Returns
// 0, or the line (1-based) of a structure error, when c is left unchanged;
// an empty text is an error of line 1, a binary one (control bytes other
// than TAB, CR, LF, FF) of the line where the first such byte stands.
int gcmdImportText(std::string_view text, GcmdText* c);
// The text of an imported file as the command text expects it: the end
// byte 0x1A the text-file writer closes a file with is not part of it.
std::string withoutEndByte(std::string text);

// SET_SEDITORE: asks for the external editor unless one is set and only an
// unset one is to be asked; the editor chosen ("" when none).
std::string chooseEditor(bool onlyWhenUnset);

// Whether every character of the trimmed, upper-cased code may stand in a
// command code (a blank code passes).
bool gcmdCodeValid(std::string_view code);

// ---- Settings file GCMD_<station>.INI in the temporary directory
std::string settingsPath();
// GET_SEDITORE: the stored value of key ("editor", "BD", "CodAplicatie",
// "CodGcmd"; case ignored), "" when absent. Loads the file once.
std::string getSetting(std::string_view key);
// WRITE_SEDITORE: NIL arguments keep the stored values; rewrites the file.
void writeSettings(const rt::xpr::Value& editor, const rt::xpr::Value& dbPath, const rt::xpr::Value& appCode,
                   const rt::xpr::Value& code);
// Forgets the settings held in memory (tests).
void resetSettings();

// OP_GCMD: the screen, or one operation ("V", "A", "E", "D") on the
// current record.
bool opGcmd(const rt::xpr::Value& op);

// The operations on the current record of gcmd (open and selected):
// GCMD_VIEW, GCMD_EDIT (mode 1 memo editor, 2 external editor, 3 import,
// 4 open/close, 0 the form alone), GCMD_ADD (1 blank, 2 copy, 3 import),
// GCMD_DELETE, GCMD_EXP, GCMD_PRINT, and the screen GCMD_ALL.
bool gcmdView();
bool gcmdEdit(int mode);
bool gcmdAdd(int mode);
bool gcmdDelete();
bool gcmdExport();
bool gcmdPrint();
void gcmdScreen();

// Registers OP_GCMD, GCMD_ALL, GCMD_VIEW, GCMD_EDIT, GCMD_ADD, GCMD_DELETE,
// GCMD_EXP, GCMD_PRINT, GCMD_EXPSTR, GCMD_IMPSTR, CMD_ED, CMD_F1,
// SET_SEDITORE, READ_SEDITORE, WRITE_SEDITORE and GET_SEDITORE.
void registerGcmdEditor();

}  // namespace commands
