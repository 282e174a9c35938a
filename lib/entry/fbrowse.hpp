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

#include "runtime/xpr/value.hpp"

namespace entry {

using rt::xpr::Value;

Value fileMenu(const Value& fileWindow, const Value& menuBar, const Value& background);
// Runs a browse with its menu bar until Esc or a chosen item's block gives
// .F.: the item's action (bar item element 2) is a block, or an array of
// pull-down lines whose chosen line's block runs. A BREAK inside an action
// returns to the browse. The keyboard buffer is cleared before each round.
void runFileMenu(const Value& fileWindow, const Value& menuBar, const Value& items);
// Y_FBROWSE: .T. after the browse ran, .F. when it did not start.
Value fBrowse(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& title,
              const Value& palette, const Value& columns);

// The update counter NB_UPD of shared records: every write raises it so
// that a station holding an older copy sees the record moved. Three digits:
// 999 (or anything out of range) wraps to 0.
int nextUpdateCount(int counter);

}  // namespace entry
