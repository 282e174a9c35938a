// Correlation verification (module VERIF): the consistency rules of a
// situation (table corb: left term, relation, right term, optional
// condition) checked against its computed cells, element by element rounded
// to units; the correlations that do not hold go to the error list of kind 0
// (CORERR<station>.TXT), shown at the end. COREL_VERIF checks the current
// situation (the data window), SCOREL_VERIF every situation of the
// situations browse's filter. Esc is polled before each correlation.
#pragma once

namespace app {

bool COREL_VERIF();
bool SCOREL_VERIF();

void RegisterVerification();

}  // namespace app
