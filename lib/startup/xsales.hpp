// Company, application and state records (module XSALES): X_CITESTE reads
// the three library tables once at start-up and caches what the run asks
// for (program company, company data, signatories, option letters,
// database version); the company's address line and the signature block of
// printed reports are built from that cache. The application-record helpers
// are in apllib.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace startup {

// Y_APPLIDNT, the program's identity as scripts read it (1-based):
// {program code, product name, version}.
enum ApplIdntEl : int { kIdntProgram = 1, kIdntProduct, kIdntVersion, kApplIdntSize = 3 };
// That element of Y_APPLIDNT; "" when it is no text or the variable no array.
std::string applIdentText(ApplIdntEl element);

struct Signatory {
  std::string title;
  std::string name;
};
// The settings as the parameter text holds them (1-based): xSocFunctii
// entries {title, name}, xSocObj entries {FIELD NAME, value}.
enum SignatoryEl : int { kSignTitle = 1, kSignName, kSignatorySize = 2 };
enum CompanyFieldEl : int { kCfName = 1, kCfValue, kCompanyFieldSize = 2 };

// The module cache (replaceable by X_WRITE_XS).
struct CompanyCache {
  std::string programCompany;       // trimmed SH_NAME of the first record
  rt::xpr::ValueVector companyData;  // {FIELD NAME, value} of the record in use
  Signatory signatories[3];
  std::string options;    // OPT of the application record
  std::string dbVersion;  // V of the application record
  bool usingProgramCompany = true;  // the company in use is the first record
  std::string lastError;  // why the last X_CITESTE answered .F. (for the end message)
};
CompanyCache& companyCache();

// The cached value of a company field (name upper-cased); "" when absent.
rt::xpr::Value companyField(std::string_view fieldName);
// X_OPT: whether the application's option letters hold `letter` ("" never).
bool companyOption(std::string_view letter);
// True when the company in use is the program's own company.
bool companyInUseIsProgram();

// X_SOCADRESA: the one-line address of at most maxChars (at least 20).
std::string companyAddress(int maxChars);

// X_SEMNATURA: line 0, 1 or 2 of the signature block for the column codes
// of `layout` ("1" "2" "3" "V" "I") in widthCols.
std::string signatureLine(std::string_view layout, int widthCols, int lineNo);

// The version rule: the database version must begin with the first five
// characters of the program's version. The message when it does not.
std::optional<std::string> versionMismatch(std::string_view programVersion, std::string_view dbVersion);

// The state record's fields as the start-up reads them.
struct StateRecord {
  bool read = false;  // the state table was read
  rt::xpr::Value date, archiveDate, state, config;  // DATA, ARHDATA, STARE, CONFIG
};
// X_CITESTE: reads the company, application and state records once at
// start-up into the cache. probeState: first the state table's access sets
// the run's access mode (a table the user may only read makes the run
// read-only). *state, when given, gets the state record's fields. False
// when a table cannot be opened, the application is not defined or the
// versions differ: the reason is shown and kept in companyCache().lastError.
// Either way the operation log is switched on with the parameter text's
// view/print choice.
bool X_CITESTE(bool probeState = true, StateRecord* state = nullptr);

// X_VERDB: the database version, read again from the application record
// when `reread`; when that fails *error gets why and the cached version
// comes back.
std::string databaseVersion(bool reread, std::string* error);

// Registers X_CITESTE, X_OPT, X_VERDB, X_SOCPROG, X_SOCDATA, BLD_XSOCOBJ,
// X_WRITE_XS, X_SOCADRESA, X_SEMNATURA.
void RegisterCompanyRecords();

}  // namespace startup
