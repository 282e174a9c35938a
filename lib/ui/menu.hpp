// Menus and the background screen (module MENU): the horizontal menu bar
// (type b) whose items run an action or open a pull-down, the vertical
// pull-down (type p) that is also the generic pick list of the system, and
// the background screen (type s) under everything. A bar runs in automatic
// mode (pull-downs open as soon as their item is current) or on demand (an
// item has an arrival block, or a browse is attached; pull-downs open on
// Enter or a click). While it waits, the bar steps an attached browse
// (entry/fscroll.hpp) so that the browse finishes painting under it; every
// key that is not the bar's ends the bar's run, with the key in element 25
// (last key), for Y_FILEMENU to hand to the browse.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace ui {

using rt::xpr::Value;

// ---- BCmd {caption, action, third (ignored), arrival block}
enum BCmdEl : int { kBCaption = 1, kBAction, kBThird, kBArrival, kBCmdSize = 4 };
// ---- PCmd {caption, block, third (ignored), shortcut key code}
enum PCmdEl : int { kPCaption = 1, kPBlock, kPThird, kPShortcut, kPCmdSize = 4 };

// MenuBar params (element 13): {current item, line of its pull-down}.
enum BarParamEl : int { kBItem = 1, kBLine, kBarParamSize = 2 };

// MenuBar work (element 14): {item columns, item row, any arrival block}.
// PullDown work (element 14): {text column, first line row, parent bar or NIL}.
enum PullWorkEl : int { kPdTextCol = 1, kPdFirstRow, kPdParent };

Value newBCmd(const Value& caption, const Value& action, const Value& third, const Value& arrival);
Value newPCmd(const Value& caption, const Value& block, const Value& third, const Value& shortcut);
// A caption that, trimmed, begins and ends with 0xC4 or with "-".
bool isSeparator(const Value& pcmd);

// Y_NEWMENUBAR / Y_NEWPULLDOWN: arguments as the language passes them; the
// bottom is computed at creation. params is {item, line} / {line}.
Value newMenuBar(const Value& flags, const Value& top, const Value& left, const Value& right, const Value& title,
                 const Value& palette, const Value& items, const Value& params);
Value newPullDown(const Value& flags, const Value& top, const Value& left, const Value& right, const Value& title,
                  const Value& palette, const Value& items, const Value& params);
// RUNMENUBAR with an attached browse (NIL: none).
Value runMenuBar(const Value& bar, const Value& browse);

// The browse a bar runs with is a file window of the data-entry folder,
// above this one; it installs these when it is linked. `step` paints the
// browse further while the user rests and answers a key that stopped it (0:
// none); `hasFilterLine` says whether the bar offers the filter help.
struct AttachedBrowseHooks {
  int (*step)(const Value& browse) = nullptr;
  bool (*hasFilterLine)(const Value& browse) = nullptr;
};
void setAttachedBrowseHooks(AttachedBrowseHooks hooks);

// Y_HLPMENU: exit keys, navigation and function keys of a bar or pull-down.
void helpMenu(const Value& w);
// The navigation help of a bar or pull-down as a message window (NIL without
// message windows); `withBrowse` for a bar that runs with a browse.
Value menuNavigationWindow(const Value& w, bool withBrowse);
// Shows help windows through the help menu (NIL entries are left out).
void showHelpWindows(const rt::xpr::ValueVector& windows);

rt::xpr::Value newScreen(const rt::xpr::Value& flags, const rt::xpr::Value& top, const rt::xpr::Value& bottom,
                         const rt::xpr::Value& title, const rt::xpr::Value& palette, const rt::xpr::Value& data);
void registerMenuFunctions();

}  // namespace ui
