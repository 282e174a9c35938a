// Exchange rates as formulas and other modules read them (module CSCHRATES):
// table csch keeps per currency and date the operation rate (CURS) and the
// revaluation rate (CURSREV), both in lei for one unit; 0 is "none". Index
// order 1 is MONEDA + DESCEND(DTOS(DATAC)) (per currency, newest first), so
// the rate valid on a day is the first non-zero rate from the newest row
// dated on or before it towards older rows. The currencies are the terms of
// the dictionary rubric "Moneda".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace catalogues {

inline constexpr const char* kCurrencyRubric = "Moneda";
inline constexpr std::size_t kCurrencyWidth = 3;

// The key of index order 1 of csch: the currency padded to 3 and the date
// in descending form.
std::string rateKey(const std::string& currency, std::int32_t date);
// VF_CSCHD (revaluation false) / VF_CSCHREV: the rate valid on `date`, 0
// when none; *found its date (0 when none). REQUIRES: csch is open. The row
// found stays current; the selected area and csch's order come back.
double storedRate(const std::string& currency, std::int32_t date, bool revaluation, std::int32_t* found);
// CSCH_CALCUL: the value of one unit of currency B in currency A.
double crossRate(double rateA, double rateB);
// CSCH_LISTMONEDE: the first LUNG characters of every term of rubric
// "Moneda", in dictionary order (dict must be open).
std::vector<std::string> currencyTerms();
// Whether code (trimmed) is a term of rubric "Moneda"; *ord gets its ORD.
bool currencyTerm(const std::string& code, std::string* ord = nullptr);

// Registers VF_CSCHD, VF_CSCHREV, CSCH_CALCUL, CSCH_LISTMONEDE.
void RegisterExchangeRates();

}  // namespace catalogues
