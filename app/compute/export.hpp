// The export of situations: the computed rows of one situation, or of every
// situation selected in the export browse, written as a spreadsheet XML
// workbook or as one DBF table per situation, with a journal of the
// operation (EXPSIT<station>.TXT) that is the user's record of the outcome.
// The description (drdb) and the data (rndb) are walked together by row code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

// FLDNAMETRAN: a column title as a field name; for "DBF" every run of
// characters outside 0-9, A-Z, a-z becomes one "_" and the result is cut to
// 10 characters; for other formats the title without trailing blanks.
std::string exportFieldName(std::string_view format, std::string_view title);

// SPLITTITLU: a row title as up to four lines of 50 characters (trailing
// blanks removed) joined by CR LF, stopping at the first empty part.
std::string splitRowTitle(std::string_view title);

// WRAPTITLE: a column title split into lines at ";" and "//"; each "//"
// gives a line of "_" as long as the longest other line.
std::vector<std::string> wrapColumnTitle(std::string_view title);

// EXPORTSIT: the current situation (sitb record) into `file` in `format`
// ("XLSXML" or "DBF"); failures are journal lines. drdb, rndb, grsi open.
bool exportSituation(std::string_view format, const std::string& file);

// Registers EXP_ALEGERE, OP_EXPDAT, VIZUALIZARE, EXPORTDATE, EXPORTSIT,
// SPLITTITLU, WRAPTITLE, BLDCOLTITLE and FLDNAMETRAN.
void RegisterExport();

}  // namespace app
