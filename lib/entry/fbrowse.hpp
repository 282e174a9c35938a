// The browse paired with a menu bar, Y_FILEMENU, and the generic table
// browser Y_FBROWSE / Y_DBFBROWSE (module FBROWSE).
//
// Hand-over with the menu bar: the bar's run block is called with (bar,
// browse); it ends when a key belongs to the browse, leaving that key as
// the bar's last key (element 25). The browse's run ends with NIL on Left
// or Right, .T. on Enter, or its exit key's value, its last key likewise.
// Y_FILEMENU passes each last key to the other window: mouse events as the
// pending action "A", other keys pushed into the keyboard.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace entry {

using rt::xpr::Value;

// ---- A column of Y_FBROWSE / Y_DBFBROWSE: a field name, or
// {field, heading, mode} with mode "V" view, "E" or "M" editable.
enum BrowseColumnEl : int { kBcField = 1, kBcHeading, kBcMode, kBrowseColumnSize = 3 };

// A browse and its menu bar as one screen that stays on the display while
// the operations chosen in it run: their dialogs open over the live screen,
// and closing a dialog gives that screen back. Construction deactivates the
// current window and creates the background (when given), the bar and the
// browse; destruction destroys them and reactivates the window that was
// active. A browse whose table is not open is refused with the refused-key
// signal and nothing is created.
class FileMenuScreen {
 public:
  FileMenuScreen(const Value& fileWindow, const Value& menuBar, const Value& background);
  ~FileMenuScreen();
  FileMenuScreen(const FileMenuScreen&) = delete;
  FileMenuScreen& operator=(const FileMenuScreen&) = delete;

  bool opened() const { return opened_; }
  // Passes the keyboard between bar and browse until the screen's run ends
  // (a choice, an exit key); the value is Y_FILEMENU's. .F. when not opened.
  // Both windows stay on the screen.
  Value run();
  // Paints the browse again from its table and its columns, as an operation
  // may have changed either.
  void repaint();

 private:
  void createPair();
  Value fw_, bar_, background_, previous_;
  Value barRun_, fwRun_, fwHelp_, barHelp_;
  std::string flags_;
  bool opened_ = false;
};

// Y_FILEMENU: the screen opened, run once and closed.
Value fileMenu(const Value& fileWindow, const Value& menuBar, const Value& background);
// The action of the bar item (and pull-down line) chosen in the last run:
// its block's value; NIL when the choice names no item.
Value runMenuChoice(const Value& menuBar, const Value& items);
// Runs a browse with its menu bar until Esc or a chosen item's block gives
// .F.: the item's action (bar item element 2) is a block, or an array of
// pull-down lines whose chosen line's block runs. The action runs with the
// screen on display; after it the browse is painted again. A BREAK inside
// an action returns to the browse. The keyboard buffer is cleared before
// each round.
void runFileMenu(const Value& fileWindow, const Value& menuBar, const Value& items);
// Y_FBROWSE: .T. after the browse ran, .F. when it did not start.
Value fBrowse(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& title,
              const Value& palette, const Value& columns);

// The update counter NB_UPD of shared records: every write raises it so
// that a station holding an older copy sees the record moved. Three digits:
// 999 (or anything out of range) wraps to 0.
int nextUpdateCount(int counter);

}  // namespace entry
