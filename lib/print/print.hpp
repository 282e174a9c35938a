// The report engine: print objects built from columns and groups, the
// report walk over the current work area (nested groups, titles, wrapped
// cells, totals), pages and printer sequences (every byte passes through
// Y_PDEVOUT, which turns the in-band attribute codes into the printer's
// sequences), jobs on a disk listing or the printer device with its spool
// name, the replay of a stored listing, and the printer and paper tables
// that fit a listing to a sheet. The print dialog and the catalogue of
// stored listings are reached by name. Single-threaded: one job at a time.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "print/precords.hpp"

namespace print {

// ---- Objects (arguments in the order of the functions reached by name)
// What a print object is built from: its fields are Y_NEWPRINT's 18
// arguments in their order. C++ fills one of these; scripts see only the
// positional object newPrint makes of it.
struct PrintDesign {
  std::string flags;        // "D" disk listing, "P" printer
  std::string code;         // list code: cleaned, upper-cased, cut to 8
  std::string name;         // list name
  Value header;             // text or array of texts; NIL: the company header
  Value titles;             // block or array of blocks / texts; NIL: none
  Value newPageBlock;
  Value columns;            // array of PrintColumn; anything else: none
  Value groups;             // array of PrintGroup; anything else: none
  double pageLen = 0;       // a negative one is 0
  double firstRow = 0;      // a negative one is 0
  double bottomMargin = 1;  // a negative one is 1
  double offsetOdd = 10;
  double offsetEven = 10;
  Value ejectMode;
  Value skipBlock;          // not a block: none
  Value whileBlock;         // not a block: while the current work area is not at its end
  Value beforeBlock;        // not a block: none
  Value afterBlock;         // not a block: none
};
// The print object of design, its columns laid out from the even-page offset.
Value newPrint(const PrintDesign& design);
// Y_NEWPRINT's arguments as a design: a text, a number that is not negative
// or an array where one is due, else the field's default.
PrintDesign printDesign(std::span<const Value> args);
Value newColumn(const Value& caption, const Value& value, const Value& picture = {}, const Value& delimiters = {});
Value newGroup(const Value& title, const Value& label, const Value& keyBlock, const Value& newPageAfter = {},
               const Value& totals = {}, const Value& spacing = {});
// Widths from captions, positions from `offset`, element 16 from the widths.
void layoutColumns(const Value& obj, int offset);

// ---- The report. REQUIRES: a job opened with beginPrint.
void report(const Value& obj, const Value& summary);
// Cuts the next line (at most width characters) off *text; NIL delimiters
// are " .,;", an empty text none.
std::string strLine(std::string* text, int width, const Value& delimiters);
std::string formatCell(const Value& value, const Value& picture);  // X_TRANSFORM

// ---- Pages and bytes
bool newPage(const Value& obj, const Value& lines, const Value& titles = {}, const Value& letters = {});
void eject(const Value& obj);
int pageOffset(const Value& obj);
std::string initSequence(const Value& obj);
void devOut(const Value& text, const Value& picture = {}, bool raw = false);  // Y_PDEVOUT
// Job status: 0 running, 1 stop without the final eject, 10 abandoned.
int printStatus();
int setPrintStatus(int status);
// Switches of the bold wrapping of report parts, by name prefix ("titl",
// "capt", "grtitl", "grval", "sfgr"); all on again with resetBold().
void setBoldSwitch(const std::string& part, bool on);
void resetBold();

// ---- Devices and jobs
std::string printDevice(const Value& override, const Value& mode, const Value& obj);  // Y_PDEVICE
std::string cleanListCode(const std::string& code);  // TRANSFNAME
bool beginPrint(const Value& obj);
void endPrint(const Value& obj);
// The current job (NIL when none).
Value currentJob();
// Ends whatever job is open and forgets the module state (tests).
void resetPrintState();

// ---- Page fitting
// The answers of the print dialog that accepting it works on. Reset each
// time the dialog is built.
struct PrintDialog {
  std::string destination = "IMPRIMANTA";  // "IMPRIMANTA", "DISC", "ECRAN", "TEXT1".."TEXT9"
  std::string systemPrinter;               // chosen station printer (50 characters)
  bool systemPrinterChoosable = false;
  std::string printMode;                   // "DOS", "WIN", "WIS" or blanks, from the printer type's SINI
  std::string storedPrinter;               // the name the printer type's SINI holds
  std::string appliedPrinter;              // the printer type whose settings the dialog shows
  std::string fontName;
  std::string summaryAnswer = " ";         // "D", "N" or " " when there is no choice
  int pageLen = 0;                         // shown in "Format pagina:"
  int neededWidth = 0;
  int ejectGiven = -1;                     // -1 not known yet, 1 the caller set an eject mode
};
PrintDialog& dialog();
void resetDialog();
// Proposes a printer and a paper type that hold the listing (elements 29
// and 30), from the open prts and paps tables, then applies the printer.
void proposeTypes(const Value& obj);
// X_VALPRTS: the chosen printer type's font name, line density and
// system-printer choice.
void applyPrinterType(const Value& obj);
// X_VALPRINT: fills the object from the printer and paper rows and the
// dialog; "" when accepted, else the refusal shown.
std::string acceptDialog(const Value& obj);
// Margins of one page side: left offset and right margin fitted to a
// paper width at the chosen pitch (both stay 0 when both are 0 and no
// room is left).
struct Margins {
  int left = 0;
  int right = 0;
};
Margins fitMargins(int paperWidth, int neededWidth, int printWidth, Margins given);
// The eject mode derived from a page length and a paper length in lines.
Value ejectModeFor(int pageLen, int paperLen);
std::string decodeSequence(const std::string& hex);  // X_CVSECV
// Two upper-case hexadecimal digits of a byte, as stored sequences write it.
std::string hexByte(unsigned char c);
// One item of a stored sequence in readable form: "Esc" for 1B, a printable
// character as itself, anything else as its two digits.
std::string readableItem(const std::string& item);

// A printer's stored initialisation string split into its parts: the print
// mode "DOS", "WIN", "WIS" (three blanks when none), the system printer's
// name (readable, 50 characters), the rest of the sequence (stored form) and
// whether the name was given with ESC "p" (ESC "d" after "DOS" gives .F.).
struct SiniParts {
  std::string kind = "   ";
  std::string name = std::string(50, ' ');
  std::string rest;
  bool named = false;
};
SiniParts splitSini(const std::string& stored);
// The stored string again from its parts, with `name` as the printer (none
// when blank); right-trimmed.
std::string mergeSini(const SiniParts& parts);
// The station's printers as the dialog offers them: first a blank entry,
// then every printer the station lists, with whether it is the default.
struct StationPrinter {
  std::string name;  // padded to 50
  bool isDefault = false;
};
std::vector<StationPrinter> stationPrinters();
// Whether the chosen printer type prints through the station's printers in
// a Windows mode (the destinations then offer PDF).
bool windowsPrinting();
// The font name of the chosen printer type's font, as the dialog shows it.
void refreshFontName(const Value& obj);
// HLP_PRTS / HLP_PAPS: the pick list of a type table ("prts" or "paps");
// the chosen code is typed into the asking field (and Enter unless `enter`
// is .F. or confirm is off).
void pickType(const char* alias, const Value& top, const Value& left, const Value& bottom, const Value& enter);
// X_MAXWIDTH: the widest line in characters any usable paper takes at the
// densest pitch of the usable printers; 0 without printer or paper types.
int widestPrintWidth();

// ---- The print dialog
// X_LIST: completes the object, restricts the table to what `browse` shows
// (NIL: the whole table from the current record), asks the dialog (`window`
// or the standard one), prints with `body` (NIL: the report) and finishes
// the destination. True when the listing was printed.
bool printList(const Value& obj, const Value& window, const Value& body, const Value& browse);
// The user's answer to printList's dialog, for a test to give in the user's
// place: accepted, the job's fields (destination, page length, margins, the
// printer's sequences) set as the dialog would leave them. The job itself
// is still begun, printed and ended by printList. resetPrintState() takes
// the stand-in away.
using DialogStandIn = std::function<bool(const Value& obj)>;
void setDialogStandIn(DialogStandIn standIn);
Value printWindow(const Value& obj);                    // X_PRINTWINDOW for obj
Value companyHeader(int width);                         // X_CHEADER
void printTitle(const Value& obj, const Value& browse); // X_PRINTTITLE
void printMonitor(const Value& obj);                    // X_PRINTMONIT
std::string firstLower(const std::string& text);        // X_FIRSTLOWER
// X_VIEWFORMAT: FORMAT.HLP of the listings directory, read only.
void viewFormatHelp();
// X_VALDEST: "" and the destination taken, or the refusal.
std::string checkDestination(const std::string& destination);

// INLIST: records a disk listing in the catalogue of stored listings (a new
// row with counter 0, or the row of its code with the counter raised).
bool recordListing(const Value& obj);

// ---- The catalogue screen "Utilitar de imprimare" (Y_PRINT) and its items
bool catalogueScreen();
bool reprintPages();                            // LIST_DPRINT
// The page range of a reprint of a listing of `pages` pages: "" when
// accepted, else the refusal.
std::string checkReprintPages(int first, int last, int pages);
bool viewListing();                             // X_VIEWLIST
bool deleteListing();                           // LIST_DELETE
bool runPrintCommand(const std::string& code);  // EXEC_PPRINT
bool listPrint();                               // LIST_PRINT on the current lst row
// Shows a listing file in the text viewer (line width, page length, flags).
void showListingFile(const std::string& path, const std::string& title, int lineWidth, int pageLen,
                     const std::string& flags);

void RegisterPrint();

}  // namespace print
