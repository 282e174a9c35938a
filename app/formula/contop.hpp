// Module CONTOP: balances and turnovers of one account over the accounting
// database of the period being computed - the eighteen balance functions of
// the formula keywords (sid sic sia sip rpd rpc spd spa spc spp rdb rcr rfd
// rfc sfd sfa sfc sfp) and the ledger turnover RUL between a debit and a
// credit account - with the account checks (POS_CONT) and the checked index
// lookup (X_VFCODE).
// The tables are read through the work areas installed here, under the
// aliases cont, cbal and acm, which the period opening leaves open; nothing
// is ever written. Account errors go to the computation state (XB_ERROR and
// the pair list ERR, both variables) or, in message mode, to the bottom line.
// Single-threaded, like the runtime under it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf/workareas.hpp"

namespace app {

// --- Where the tables are ---
// The session's work areas (the start-up's). Returns the previous ones.
// Without installed areas every table counts as absent.
rt::dbf::WorkAreas* InstallFormulaAreas(rt::dbf::WorkAreas* areas);
rt::dbf::WorkAreas* FormulaAreas();

// --- Error codes of the account functions ---
inline constexpr int kErrNoAccount = 3;        // not in the chart of accounts
inline constexpr int kErrNoFunction = 4;       // open, function not A, P or B
inline constexpr int kErrClosedAccount = 5;    // closed, with amounts
inline constexpr int kErrRulArgument = 17;     // RUL with an account that is not a text

// --- The period ---
// Set by X_SETPERIOD (Julian day numbers, 0 = empty date).
struct AccountPeriod {
  int startMonth = 0;       // S
  int endMonth = 0;         // E
  bool hasDates = false;    // D: both dates present
  bool singleDate = false;  // P: start equals end
};
void X_SETPERIOD(std::int32_t startDay, std::int32_t endDay);

// --- Message mode ---
// Off except while the balance page is shown: then account errors are shown
// on the bottom line (Y_MESERR, by name) instead of becoming error pairs.
void SetAccountMessageMode(bool on);
bool AccountMessageMode();

// --- The eighteen functions ---
enum class AccountFunction {
  kSid, kSic, kSia, kSip, kRpd, kRpc, kSpd, kSpa, kSpc, kSpp,
  kRdb, kRcr, kRfd, kRfc, kSfd, kSfa, kSfc, kSfp,
  kCount
};
// The function named by a formula keyword (any case); false when none.
bool AccountFunctionByName(std::string_view name, AccountFunction* out);
const char* AccountFunctionName(AccountFunction f);  // lower case
// The amount of `account` (with `unit` when not empty). 0 without dates, and
// 0 for an account that is not usable (with its error pair, see POS_CONT).
double AccountValue(AccountFunction f, std::string_view account, std::string_view unit = {});

// --- Account checks and lookups ---
// Makes an account usable: found in cont (error 3), open or without amounts
// (a closed account with amounts is error 5), of function A, P or B (error
// 4), and with a trial-balance record (cbal is left on it; missing: unusable
// without error). Returns whether usable.
bool POS_CONT(std::string_view account, std::string_view unit = {});

// How X_VFCODE checks the record a seek found.
enum class LookupCheck {
  kWholeKey,       // CONT + UM equal to the key (cont, cbal)
  kDebitPrefix,    // CONTDB + CONTCR begins with the key (acm order 1)
  kCreditPrefix,   // CONTCR + CONTDB begins with the key (acm order 2)
};
// Seeks `key` in the table under `alias` on `orderNo` (restoring its order
// afterwards). A record found that fails the check or is deleted, or a
// damaged index, ends the program (Y_END level 1, "Indecsii fisierului " +
// alias + " distrusi !"; without Y_END an rt::xpr::Error with that text).
// When nothing is found the table goes back to its previous record. Returns
// whether the key was found.
bool X_VFCODE(std::string_view key, LookupCheck check, int orderNo, std::string_view alias);

// --- The chart and the trial balance in memory ---
// The account functions answer from a read-only copy of cont and cbal while
// their files stay unchanged (see contop.cpp). The files are compared with
// the copy again at the next use (an extraction calls this at every pass).
void RecheckAccountFiles();
// Whether the last AccountValue was answered from the copy (tests, benchmarks).
bool LastAccountAnsweredFromMemory();

// --- Ledger turnover ---
// Sum of acm VAL with CONTDB beginning with `debitAccount`, CONTCR beginning
// with `creditAccount` and the month in S..E; 0 without dates or for a
// single date. The previously selected area is selected again.
double RUL(std::string_view debitAccount, std::string_view creditAccount);

// --- Computation state shared with the extraction ---
// XB_ERROR := flag, and {code, text} appended to ERR (each variable is
// created as a PRIVATE of the innermost open scope when missing).
void SetComputationFlag(int flag);
void AppendComputationError(int code, std::string_view text);

// Registers SID .. SFP (account, [unit]), RUL (debit, credit),
// X_SETPERIOD (start, end), POS_CONT (account, [unit]) and
// X_VFCODE (key, check block, order, alias).
void RegisterAccountFunctions();

}  // namespace app
