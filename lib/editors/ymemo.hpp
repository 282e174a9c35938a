// The memo window (type e): the window of the window manager in which long
// texts are viewed, typed or changed. It runs MEMOEDIT with its own user
// functions Y_MEMOF_V / Y_MEMOF_E, which add the window's exit and function
// keys, the bottom-row buttons, auto-scroll with the mouse, the in-band text
// attributes typed with Alt keys, line drawing with F2/F3, the status area
// (page, line, column, wrap or drawing) and the help screens.
#pragma once

#include <functional>
#include <string>

#include "runtime/xpr/value.hpp"

namespace editors {

using rt::xpr::Value;

// ---- MemoWindow data (element 12): {the text being edited}
enum MemoDataEl : int { kMdText = 1 };
// ---- MemoWindow params (element 13)
enum MemoParamEl : int { kMpMode = 1, kMpTabSize, kMpWrap, kMpInsert, kMpLineLength, kMpPageLength, kMemoParamSize = 6 };
// ---- MemoWindow work (element 14)
enum MemoWorkEl : int {
  kMwPending = 1,  // keys the window put into the keyboard that pass through
  kMwResult,       // .T. saved, .F. abandoned, NIL
  kMwLine,         // cursor line and column, kept between runs
  kMwCol,
  kMwDraw,         // " " off, "S" single lines, "D" double lines
  kMwAnswer,       // answer for the next pass-through key
  kMwWinLine,      // first text line and column the window shows, kept
  kMwWinCol,       // between runs so a new run shows the same view
  kMemoWorkSize = 8,
};

// In-band attribute codes as typed and stored.
inline constexpr char kCodeBold = 15;
inline constexpr char kCodeItalic = 14;
inline constexpr char kCodeUnderline = 17;
inline constexpr char kCodeFont = 21;
inline constexpr char kCodeEscape = 27;
inline constexpr char kCodeNulShown = 23;  // a NUL of the text while it is edited

// Y_NEWMEMO: data = {text}, params = {mode, tab size, wrap, insert, line
// length, page length}. Run it with the window manager; the run gives
// work 2 and the text is in data[1].
Value newMemo(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
              const Value& title, const Value& palette, const Value& data, const Value& params);

// The box character joining the connections up, left, down, right (each
// ' ', 'S' or 'D'); a blank for a pattern not in the table.
char boxCharFor(const std::string& pattern);
// The connections of a box character ("    " for any other character).
std::string boxConnections(char c);

// Y_ASCII_HELP: the pages of the special characters with their codes.
void asciiHelp();

// Y_VIEWFILE(name, title, line width, page length, flags): the text viewer
// on a file; answers what the viewer's run answers.
Value viewFile(const std::string& name, const Value& title, int lineWidth, int pageLength, const std::string& flags);
// The viewer holds the whole screen until its user leaves it, so a test puts
// a stand-in in its place that answers for it; an empty one gives the viewer
// back. Y_VIEWFILE by name goes through it too.
using ViewerStandIn =
    std::function<Value(const std::string& name, const Value& title, int lineWidth, int pageLength, const std::string& flags)>;
void setViewerStandIn(ViewerStandIn standIn);
// Y_EDITFILE, with the same arguments: a failed write leaves the file whole.
void editFile(const std::string& name, const Value& title, int lineWidth, int pageLength, const std::string& flags);

// Registers Y_VIEWFILE and Y_EDITFILE (called by RegisterMemo).
void RegisterFileEntryPoints();

// Registers Y_NEWMEMO, Y_MEMOF_V, Y_MEMOF_E, Y_ASCII_HELP, MEMOEDIT,
// Y_PRINTMEMO, PRINT_HEADER, the text viewer, the file entry points, the
// calculator, the calendar and the screens of the parameter text.
void RegisterMemo();

}  // namespace editors
