// Accounting databases for tests and benchmarks: a directory with its own
// FILES.DBF naming stat, cont, cbal and acm and their NTX indexes (CONT+UM;
// CONTDB+CONTCR and CONTCR+CONTDB), built from a short text description or
// generated large. Also opens such a database into work areas under the
// aliases the account functions read, as the period opening will.
// No GoogleTest here: benchmarks link this file too. Failures throw
// std::runtime_error naming the line or the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dbf/workareas.hpp"

namespace testsupport {

// Builds the database described by `description` in directory `dir` (which
// must exist). One statement per line; blank lines and lines starting with
// '#' are skipped:
//   year 2024                     stat's DATA (1 January of that year; default 2024)
//   cont CODE FUNC [inchis] [um=U] [titlu=TEXT]
//                                 chart entry; FUNC is A, P, B or - (blank)
//   cbal CODE S0DB S0CR [dMM=V ...] [cMM=V ...] [um=U]
//                                 trial balance: opening balances and the
//                                 debit (d01..d12) / credit (c01..c12) turnovers
//   acm DEBIT CREDIT MONTH VALUE  one ledger line
void BuildAccountingDb(const std::string& dir, std::string_view description);

// A large database for benchmarks: `accountCount` open accounts of function
// A, P or B (codes "1000".."1000+n-1" with sub-accounts), each with a trial
// balance record of random amounts, and `ledgerLines` ledger lines between
// random accounts over months 1..12. Deterministic for a seed.
void GenerateAccountingDb(const std::string& dir, int accountCount, int ledgerLines, std::uint32_t seed = 1);

// The account code of generated account `accountNo` (0-based).
std::string GeneratedAccountCode(int accountNo);

// Opens cont, cbal and acm of the database in `dir` read-only into free work
// areas of `areas` under those aliases, with their indexes (the catalogue's
// INDF1/INDF2 names) on order 1 (and 2 for acm). The previous selection is
// kept. Throws std::runtime_error when a table or index cannot be opened.
void OpenAccountingDb(rt::dbf::WorkAreas& areas, const std::string& dir);

// Julian day number of a calendar date (for X_SETPERIOD in tests).
std::int32_t JulianDay(int year, int month, int day);

}  // namespace testsupport
