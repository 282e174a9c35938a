// The national bank's exchange rates (module BNRCURS): the bank publishes
// its reference rates as XML, a daily feed (the latest banking day) and one
// file per year. A year's rates are loaded into an in-memory cache (the
// daily feed first, so its day wins over the yearly file's), and the
// operation rate of a day is the rate published on the last banking day
// before it; the revaluation rate of a month is the rate of the month's last
// banking day. The imports compare those rates with table csch, add and
// correct rows inside the operation log and write a log per station.
//
// The feed is downloaded by the general command GETWEB when the database
// defines one, else through the system's web fetch (tools/webget.hpp). A feed
// that is not well-formed XML or not the bank's structure changes nothing.
// Single-threaded module state (the cache lives for the run).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace catalogues {

// The namespace of the bank's feed and the default addresses of the settings.
inline constexpr std::string_view kBankNamespace = "http://www.bnr.ro/xsd";
inline constexpr std::string_view kDailyFeedAddress = "https://www.bnr.ro/nbrfxrates.xml";
inline constexpr std::string_view kYearlyFeedAddress = "https://www.bnr.ro/files/xml/years/nbrfxrates" "aaaa" ".xml";
// Seconds a download may take before wget is stopped.
inline constexpr double kDownloadSeconds = 120;
// The longest feed downloaded or read: a year's file is a few hundred KB,
// and a longer one is refused before it reaches memory.
inline constexpr std::uintmax_t kMaxFeedBytes = 16u << 20;

// One banking day of a feed: its date and the rates (lei for one unit,
// already divided by the multiplier and rounded to 6 decimals), in the
// feed's order.
struct BankDay {
  std::int32_t date = 0;
  std::vector<std::pair<std::string, double>> rates;
};
struct BankFeed {
  std::int32_t published = 0;  // PublishingDate
  std::vector<BankDay> days;   // the Cube elements, in the feed's order
};

// The same as the arrays scripts get from Y_GETBNRXML and give to
// Y_INCBNRCURS (1-based; never renumber): a feed {published, days}, a day
// {date, rates}, a rate {currency, lei}.
enum BankFeedEl : int { kFeedPublished = 1, kFeedDays, kBankFeedSize = 2 };
enum BankDayEl : int { kDayDate = 1, kDayRates, kBankDaySize = 2 };
enum BankRateEl : int { kRateCurrency = 1, kRateLei, kBankRateSize = 2 };

// Reads the bank's XML. nullopt when the text is longer than kMaxFeedBytes
// or not well-formed, the root is not DataSet in the bank's namespace,
// PublishingDate is missing, not a date or after tomorrow, a Cube is dated
// after the publication, or a Cube date, a rate or a multiplier cannot be
// read or a rate is negative.
std::optional<BankFeed> parseBankFeed(std::string_view xml);
// A decimal number written with "." whatever the locale (sign, digits,
// one point); nullopt for anything else.
std::optional<double> parseDecimal(std::string_view text);

// Y_GETBNRXML: downloads and reads a feed; nullopt with *err set on failure
// (a feed longer than kMaxFeedBytes is a structure error, never read).
std::optional<BankFeed> fetchBankFeed(const std::string& address, std::string* err);

// Y_INITBNRCURS: loads the year's rates; false with *err (and an empty
// cache) on failure. *minDate gets BNRDATAMIN, *published the daily feed's
// publication date (when it was read).
bool loadBankYear(int year, std::int32_t* minDate, std::int32_t* published, std::string* err);
// Y_GETBNRCURS: the operation rate of `date`; 0 with *err on failure.
double bankOperationRate(std::int32_t date, const std::string& currency, std::int32_t* found, std::string* err);
// Y_GETBNRREEV: the revaluation rate of month "yyyy.mm"; 0 with *err.
double bankRevaluationRate(const std::string& month, const std::string& currency, std::int32_t* found,
                           std::string* err);
// Y_BNRINCCURS: adds one day unless its date is in the cache already.
void addBankDay(const BankDay& day);
// The year the cache holds (0 = none).
int bankCacheYear();
// Empties the cache and forgets the settings read (tests; a new run).
void resetBankRates();

// The currency list of the dialogs: repeated and blank codes dropped, the
// order kept, padded back to ten slots "XXX,".
std::string cleanCurrencyList(std::string_view list);
// The codes of a list, in order.
std::vector<std::string> currencyCodes(std::string_view list);

// CSCH_BNROPE / CSCH_BNRREV without their dialogs: import the operation
// rates of the days first..last or the revaluation rates of the months
// firstMonth..lastMonth ("yyyy.mm") for the list's currencies into csch
// (open and selected), write the log and answer its path ("" when it could
// not be created). The cache must hold the year.
std::string importOperationRates(std::int32_t first, std::int32_t last, const std::string& list);
std::string importRevaluationRates(const std::string& firstMonth, const std::string& lastMonth,
                                   const std::string& list);
// The log's file name for this station: BNROPE<station>.TXT / BNRREV<station>.TXT.
std::string importLogPath(bool revaluation);

// Registers Y_GETBNRXML, Y_INITBNRCURS, Y_GETBNRCURS, Y_GETBNRREEV,
// Y_GETBNRANUAL, Y_BNRINCCURS.
void RegisterBankRates();

}  // namespace catalogues
