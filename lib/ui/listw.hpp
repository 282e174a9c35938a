// List windows (module LISTW). A list window (type l) scrolls over rows 1..N
// that the caller supplies through column blocks; it knows nothing of where
// the rows come from. The file chooser (tools/yfileman.hpp) is a list window
// with flag "d" over a directory listing.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace ui {

using rt::xpr::Value;

// ---- LColumn {heading (text, or a width number), value block, picture, offset}
enum LColumnEl : int { kLHeading = 1, kLBlock, kLPicture, kLOffset, kLColumnSize = 4 };
// ---- ListWindow params (element 13): {current row, cursor line, row count};
// a file chooser adds {start path or mask, chosen full name, mark flag}.
enum ListParamEl : int { kLCurrent = 1, kLCursor, kLCount, kLStart, kLChosen, kLMark };
// ---- FileMan work (element 14): {visible lines, entries, directory, mask}.
enum FileWorkEl : int { kFVisible = 1, kFEntries, kFDirectory, kFMask };

Value newLColumn(const Value& heading, const Value& block, const Value& picture);
Value newListWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& title,
                    const Value& palette, const Value& columns, const Value& params);

// Repaint and moves (YL_*). Each sounds the refused-key signal when it
// cannot move. On a created list that is not active they activate it for
// the repaint and give the activity back afterwards.
void listRefreshAll(const Value& w);
void listPutLine(const Value& w, int line, int rowNo);
void listUp(const Value& w);
void listDown(const Value& w);
void listHome(const Value& w);
void listEnd(const Value& w);
// Y_LWINHELP: the help menu of a list window (the current window when w is
// none): its exit keys, the navigation keys and its function keys.
void listWindowHelp(const Value& w);
void listPageUp(const Value& w);
void listPageDown(const Value& w);

// The file chooser's own part of a list window with flag "d": reading the
// directory when the window is created, and the accepting keys (true: a
// name was chosen). The chooser walks directories with the path tools, a
// folder above this one, and installs these when it is linked; without them
// a "d" list shows no rows and accepts nothing.
struct FileChooserHooks {
  void (*create)(const Value& w) = nullptr;
  bool (*accept)(const Value& w, int keyCode) = nullptr;
};
void setFileChooserHooks(FileChooserHooks hooks);
// The run block of every list window, for the chooser's own windows.
const Value& listRunBlock();

void registerListFunctions();

}  // namespace ui
