// Chart-of-accounts help (module HLPCONT): F1 on an account shows the chart
// of accounts of the accounting database in force as a browse for looking
// up (it returns no selection), and from it the balance page of one account:
// its balances and turnovers by the account functions of CONTOP, scaled by
// the current situation's unit factor. The caller opens the database (the
// cell help of the data window opens the column period's) and sets the
// period; this module only reads cont and cbal. Single-threaded.
#pragma once

#include <string>

#include "runtime/xpr/value.hpp"

namespace app {

// The picture of the account column: eleven "!".
std::string X_CONTPICTURE();

// HLP_CONT: the browse of the open table cont from row `top`, column `left`
// to row `bottom`, titled "Planul de conturi din: " + pathText (a pathText
// that is not a text, as the data-file engine passes .F., gives the title
// "Planul de conturi"). cont's record and order and the selected work area
// are as before when it returns. Returns false (it never selects); without
// an open cont it beeps.
bool HLP_CONT(int top, int left, int bottom, const rt::xpr::Value& pathText);

// VIEW_CONT: the balance page of cont's current account. An account that is
// closed or whose function is not A, P or B gets a beep and nothing else.
// While the page is up account errors are messages; PgDn / PgUp step the
// help's browse (X_WFILE, when it browses cont) or else cont itself to the
// next usable account and show it, until the first or last record or any
// other key. Without an open situation the factor is 1 and no unit name is
// shown; without a period every amount is 0.
void VIEW_CONT();

// Registers HLP_CONT (top, left, bottom, pathText), VIEW_CONT () and
// X_CONTPICTURE ().
void RegisterChartHelp();

}  // namespace app
