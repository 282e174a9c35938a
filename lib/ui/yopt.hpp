// Option dialogs and message windows (module YOPT): text lines above a row
// of choice buttons, made by Y_NEWOPTIONS and run by RUNOPTIONS (run result
// .T. with the chosen button number in element 13, .F. when abandoned); the
// message window, the building block of every help screen, its pager and the
// help menu "Ajutor" behind Shift F1.
#pragma once

#include "runtime/xpr/value.hpp"

namespace ui {

// Options params (element 13): {button current, and chosen after a run}.
enum OptParamEl : int { kOButton = 1, kOptParamSize = 1 };
// Options data (element 12): {text lines, button captions}; work (element
// 14): {the buttons' row, the column where each button starts}.
enum OptDataEl : int { kOLines = 1, kOCaptions };
enum OptWorkEl : int { kORow = 1, kOStarts };
// The help menu's lines come from the general commands' list: an entry's
// code and name (the same numbers as entry::CommandEntryEl).
enum HelpCommandEl : int { kHcCode = 1, kHcName = 2 };

rt::xpr::Value newOptions(const rt::xpr::Value& flags, const rt::xpr::Value& top, const rt::xpr::Value& left,
                          const rt::xpr::Value& title, const rt::xpr::Value& palette, const rt::xpr::Value& data,
                          const rt::xpr::Value& params);

// ---- Message windows (type m): lines shown until Enter or Esc.
rt::xpr::Value newMessage(const rt::xpr::Value& flags, const rt::xpr::Value& top, const rt::xpr::Value& left,
                          const rt::xpr::Value& title, const rt::xpr::Value& palette, const rt::xpr::Value& lines);
// Y_MESSAGES: pages through message windows from `start` (NIL entries are
// skipped); returns the index of the window shown last, 0 when none.
int pageMessages(const rt::xpr::Value& windows, int start);
// Y_PMESSAGES: the help menu "Ajutor" (documentation commands, then the
// windows' titles); returns the line chosen last, or `position` unchanged.
int helpMenuOf(const rt::xpr::Value& windows, int position);
// Y_HELP: a help-palette message window shown as a pop-up.
void showHelp(const rt::xpr::Value& row, const rt::xpr::Value& col, const rt::xpr::Value& title,
              const rt::xpr::Value& lines);

void registerOptionFunctions();

}  // namespace ui
