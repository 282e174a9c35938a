// Steps the two programs' MAIN share (the main application and the
// maintenance utility start and end alike): the clock text of the start and
// end lines, the first screen, the company records read at start, the
// mouse, the question that ends a run and the action a menu bar's choice
// stands for. Each program keeps its own order of steps.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/value.hpp"

namespace startup {

// The time as HH:MM:SS for the " inceput : " and " sfirsit : " lines.
std::string clockTime();
// X_FIRSTSCREEN: clears the screen in white on black and answers its image.
rt::xpr::Value clearedFirstScreen();
// The company, application and state records (X_CITESTE also makes the
// state table's access mode the run's); then tables are shared for the rest
// of the run. A start that cannot read them ends with the reason and a
// non-zero code.
void readCompanyRecords();
// Starts the mouse when one is present (event mask: keyboard and every
// mouse event but the right release).
void startMouse();
// X_ESC: the question " Sfirsit program ? "; .F. when " Da " was accepted,
// NIL otherwise.
rt::xpr::Value askProgramEnd();
// The action of a menu bar's chosen item and line: the line's block for a
// pull-down, else the item's own block; NIL when there is none.
rt::xpr::Value chosenMenuAction(const rt::xpr::Value& bar);

// The access mode ("W", "R" or "A") of the catalogue slot of an alias; ""
// when the alias has no slot.
std::string slotAccessMode(std::string_view alias);
// Makes `code` a global key with the help line `help` that runs `action`.
void globalKey(int code, const char* help, std::function<rt::xpr::Value()> action);
// The status line on row 0 in colour slot 3: the product and the
// database's version on the left, the company followed by `rightSuffix` on
// the right. `palette` keeps the palette current at the run's first draw,
// so a later draw from inside another window keeps the line's colours.
void drawStatusLine(std::string_view product, std::string_view rightSuffix, std::optional<int>* palette);

// The variables both programs declare before the library starts: the
// application's code "B" and identity (productIdentity(product)), the
// catalogue slots given (PRIVATE, so that the catalogue load fills them),
// DATACURENTA, DATAAPPL (today), PERIOADA, NUMEPERIOADA and X_ACTCOR
// (PUBLIC), APELBAT (batch: messages go to the batch list), the registry of
// configurable data files X_FISIERE holding the notes file J_, and its
// cursors X_INDEX and X_FIL.
void declareStartVariables(rt::xpr::PrivateScope& scope, const char* product, std::span<const char* const> slots,
                           bool batch);
// X_INFGEN: the status line of the program named in Y_APPLIDNT, the
// company followed by " / " and DATACURENTA when that is set.
void drawProgramStatusLine();
// The access of the definition tables once the write rights were probed:
// when any of cmpf, cmps and tfl is read-only, or when `forced`, all three
// become read-only; when funi or cf is read-only, both become read-only.
// True when the definitions are read-only for the run.
bool settleDefinitionAccess(bool forced);

// Runs the body of a program's MAIN inside its recover sequence and ends the
// run: at level 0 when the body returns; at level 1 on a BREAK that nothing
// caught (without the shutdown commands); through the error handler's
// technical end (message, error log, terminal given back) on an error or a
// fault nothing resolved.
[[noreturn]] void runRecovered(const std::function<void()>& body);

}  // namespace startup
