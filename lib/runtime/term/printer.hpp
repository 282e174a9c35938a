// Printer output: the one printer file of the process (a disk file, "NUL",
// a device, or "|command" whose standard input takes the bytes), the print
// head position PROW/PCOL, device positioning with CR LF and blanks, raw
// output and eject, and the output device switch (screen or printer) that
// DEVPOS and DEVOUT follow. What is written on a page is the print code's.
//
// A write that fails (full disk, a command that stopped reading) raises the
// print error (generic code 25, retry allowed) through the installed error
// handler: retry writes the pending bytes again. SIGPIPE is ignored once a
// command is started, so a broken pipe is such an error and not the end of
// the program. Commands run from an argument vector, never through a shell.
// Single-threaded, like the rest of the runtime.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt::term {

enum class OutputDevice { kScreen, kPrinter };

// ---- The output device (SET DEVICE). Returns the previous one.
OutputDevice outputDevice();
OutputDevice setOutputDevice(OutputDevice device);

// ---- The printer file (SET PRINTER TO)
// Opens `name` as the printer after closing the one open: "" only closes;
// "NUL" discards; "|command words" starts the command; "PRN" and "LPT1".."LPT9"
// are the station's default printer (the command lpr); anything else is a
// file, created empty (appended to with `additive`). Returns false with
// *osError (errno) set when it cannot be opened; nothing is open then.
bool openPrinter(const std::string& name, bool additive = false, int* osError = nullptr);
// Flushes and closes the printer; for a command, closes its input and waits
// for it. False when pending bytes could not be written or the command
// ended with a non-zero exit code (see lastCommandExit()).
bool closePrinter();
// The name given to openPrinter ("" when none is open).
const std::string& printerName();
// Exit code of the last command closed (-1 when it did not end normally).
int lastCommandExit();

// ---- The print head (PROW, PCOL, SETPRC)
int printerRow();
int printerCol();
void setPrinterPos(int row, int col);

// ---- Output to the printer
// Writes bytes at the print head, which moves right by their count.
void printerWrite(std::string_view bytes);
// Moves the head: a row above it ejects first, each row down is CR LF, a
// column to the left is CR, then blanks up to the column.
void printerMoveTo(int row, int col);
// Form feed; the head goes to 0, 0.
void printerEject();
// Writes what is buffered (raising the print error as printerWrite does).
void printerFlush();

// ---- DEVPOS / DEVOUT: the printer or the screen, as the output device says.
void devPos(int row, int col);
void devOut(std::string_view bytes);

// Splits a command text into the words of an argument vector: blanks
// separate words, single or double quotes hold blanks inside a word. No
// other character is special.
std::vector<std::string> commandWords(std::string_view text);

// Registers PROW, PCOL, SETPRC, DEVPOS and DEVOUT.
void registerPrinterFunctions();

}  // namespace rt::term
