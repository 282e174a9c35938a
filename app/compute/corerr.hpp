// The error list of a computation (module CORERR): extraction (kind 1) and
// calculation (kind 2) build it in memory - the variables FSTR (the text,
// lines ended by CR LF) and I_ERR (the line count) - one line per error
// pair, put the header in front when complete and write it whole to
// CORERR<station>.TXT in the temporary directory, replacing the last one.
// F5 shows the file of the kind in LSTERR; "Lista de erori" prints it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/formula/tavcmp.hpp"

namespace app {

// Lines at or past this many characters of the list are dropped.
inline constexpr std::size_t kComputationListCap = 60000;
// The code of a message of the period opening (its text is the message).
inline constexpr int kErrOpening = 16;

// The message column of an error line for a pair.
std::string errorMessageText(const ErrorPair& pair);

// Appends one line per pair (XB_SIT, XB_RIND, ICOL, the message, the formula
// 88 characters a line); stops before a line once the list holds 60000
// characters or more. Each line written sets XB_ERROR := 1 and counts.
void F1_CORERRLIST(std::string& list, const std::vector<ErrorPair>& pairs, std::string_view formula, int& count);
// The same over the variables FSTR and I_ERR of the running operation.
// Within a computation's cells (CellErrorList) each faulty cell is listed
// once, under the situation computed, and I_ERR counts cells.
void listComputationErrors(const std::vector<ErrorPair>& pairs, std::string_view formula);

// The cells of one computation run, so that its list holds each faulty cell
// once: the first evaluation that finds an error lists it (each distinct
// error once), later passes over the same cell only mark it, and every line
// names the situation computed, whichever situation a formula reads.
class CellErrorList {
 public:
  explicit CellErrorList(std::string situation);
  ~CellErrorList();
  CellErrorList(const CellErrorList&) = delete;
  CellErrorList& operator=(const CellErrorList&) = delete;
  // The cell evaluated from now on.
  void cell(const std::string& row, int column);
};

// Puts the header in front of list: kind 1 extraction, 2 calculation.
void C1_ERRLHEAD(std::string& list, std::string_view selection, int kind);

// ---- The list of unverified correlations (kind 0)
inline constexpr std::size_t kCorrelationListCap = 64000;
// One line per failing element of a correlation's result of code 13 (not
// for a condition), or one error line for any other code, for the current
// corb record; a condition of the record adds its "daca" line. Nothing once
// the list holds 64000 characters.
void FCORERRLIST(std::string& list, const CorrelationResult& result, bool isCondition, int& count);
void CERRLHEAD(std::string& list, std::string_view selection);

// The records of a selective operation: every sitb record of the
// situations browse w in its order under its column filters (all of sitb
// when w is not a browse); sitb's position is kept. *selection gets the
// header's selection text built from the filters.
std::vector<std::uint32_t> selectedSituations(const rt::xpr::Value& w, std::string* selection);

// CORERR<station>.TXT in the temporary directory.
std::string errorListFileName();
// Writes the list; "Eroare la crearea listei de erori !" when it cannot.
bool writeErrorList(const std::string& list);

// The title of a kind: "Corelatii neverificate", "Erori de extragere",
// "Erori de calcul"; "" for any other.
std::string errorListTitle(int kind);
// The read-only view of a list's text in a list window of its lines (what
// F5 shows while the text viewer is absent).
void showErrorListLines(const std::string& title, const std::string& text);
// F5: shows the file (one view at a time, X_ACTCOR).
void COREXTR_VIZ(int kind);
// Prints the file through the print dialog.
void COREXTR_LIST(int kind);

void RegisterErrorList();

}  // namespace app
