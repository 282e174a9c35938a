// The national bank's rates: the feed read namespace-aware, the rate rules
// of a day and of a month over the cached year (weekends, the day after the
// publication, the previous year's file, multipliers, every refusal), the
// settings, the two imports into csch with their logs, and feeds that are
// missing or malformed changing nothing.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lib/catalogues/bnr_fixture.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/ylogop.hpp"
#include "tools/webget.hpp"
#include "support/http_server.hpp"

namespace {

using namespace bnrtest;
using catalogues::parseBankFeed;

// Drives the bank-rate functions by name, as an evaluated call would, against feed files kept in
// the fixture's web_ directory. A load fills a cache holding one year; the lookups by day or month
// and the imports then read that cache, so a test that expects rates loads first. Answers come
// back twice: as the call's value, and through the variables passed with @ (DMIN, DPUB, DFOUND,
// CERR), which keep their content from one call to the next.
class BankRatesTest : public BankWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build();
  }

  // Gives the logical result of the call; because of the @ the evaluated function fills DMIN, DPUB
  // and CERR, which tests read afterwards with dateVar and var. On false, CERR holds the reason.
  bool load(int year) { return eval("Y_INITBNRCURS(" + std::to_string(year) + ", @DMIN, @DPUB, @CERR)").logical(); }
};

// The root argument is only the opening tag, so the body must bring the closing one; the
// not-well-formed case below simply leaves it out. The header has no prefix and therefore falls in
// whatever default namespace the root declares.
std::string feedText(const std::string& root, const std::string& body) {
  return "<?xml version=\"1.0\"?>" + root + "<Header><PublishingDate>2025-03-14</PublishingDate></Header>" + body;
}

TEST(BankFeed, ReadsTheBanksNamespaceWhateverItsPrefixAndRefusesEverythingElse) {
  const std::string ns = "\"http://www.bnr.ro/xsd\"";
  // The HUF rate exercises both the multiplier and the rounding: 1.2345678 / 100 = 0.012345678,
  // which becomes 0.012346 at six decimals.
  const std::string cube = "<Cube date=\"2025-03-14\"><Rate currency=\"EUR\">4.9770</Rate>"
                           "<Rate currency=\"HUF\" multiplier=\"100\">1.2345678</Rate></Cube>";
  struct Case {
    std::string xml;
    bool read;
  };
  // Every case marked true must describe the same publication and the same two rates, since the
  // loop checks them against one fixed set of values. The prefixed feed also has blanks around its
  // PublishingDate, which must not matter.
  const Case cases[] = {
      {feedText("<DataSet xmlns=" + ns + ">", "<Body>" + cube + "</Body></DataSet>"), true},
      {"<?xml version=\"1.0\"?><b:DataSet xmlns:b=" + ns +
           "><b:Header><b:PublishingDate> 2025-03-14 </b:PublishingDate></b:Header><b:Body>"
           "<b:Cube date=\"2025-03-14\"><b:Rate currency=\"EUR\">4.9770</b:Rate>"
           "<b:Rate currency=\"HUF\" multiplier=\"100\">1.2345678</b:Rate></b:Cube></b:Body></b:DataSet>",
       true},
      // Another namespace, none, or the bank's names in the wrong one.
      {feedText("<DataSet xmlns=\"http://example.org/xsd\">", cube + "</DataSet>"), false},
      {feedText("<DataSet>", cube + "</DataSet>"), false},
      {"<DataSet xmlns=" + ns + "><x:PublishingDate xmlns:x=\"urn:x\">2025-03-14</x:PublishingDate>" + cube +
           "</DataSet>",
       false},
      {"<DataSet xmlns=" + ns + ">" + cube + "</DataSet>", false},  // no PublishingDate
      {"<DataSet xmlns=" + ns + "><PublishingDate>2025-02-30</PublishingDate>" + cube + "</DataSet>", false},
      // A rate with a decimal comma, a zero multiplier, a Cube without a date.
      {feedText("<DataSet xmlns=" + ns + ">",
                "<Cube date=\"2025-03-14\"><Rate currency=\"EUR\">4,9770</Rate></Cube></DataSet>"),
       false},
      {feedText("<DataSet xmlns=" + ns + ">",
                "<Cube date=\"2025-03-14\"><Rate currency=\"EUR\" multiplier=\"0\">4.97</Rate></Cube></DataSet>"),
       false},
      {feedText("<DataSet xmlns=" + ns + ">", "<Cube><Rate currency=\"EUR\">4.97</Rate></Cube></DataSet>"), false},
      // A negative rate; a publication to come; a Cube after its publication.
      {feedText("<DataSet xmlns=" + ns + ">",
                "<Cube date=\"2025-03-14\"><Rate currency=\"EUR\">-4.97</Rate></Cube></DataSet>"),
       false},
      {"<DataSet xmlns=" + ns + "><PublishingDate>9999-12-31</PublishingDate>" + cube + "</DataSet>", false},
      {feedText("<DataSet xmlns=" + ns + ">",
                "<Cube date=\"9999-12-31\"><Rate currency=\"EUR\">4.97</Rate></Cube></DataSet>"),
       false},
      {feedText("<DataSet xmlns=" + ns + ">",
                "<Cube date=\"2025-03-15\"><Rate currency=\"EUR\">4.97</Rate></Cube></DataSet>"),
       false},
      // Not well-formed.
      {feedText("<DataSet xmlns=" + ns + ">", cube), false},
      {"", false},
  };
  for (const Case& c : cases) {
    auto feed = parseBankFeed(c.xml);
    // A wrong outcome ends the test here, so the cases after it do not run; the feed text is
    // printed because the cases have no names.
    ASSERT_EQ(feed.has_value(), c.read) << c.xml;
    if (!feed) continue;
    EXPECT_EQ(feed->published, day(2025, 3, 14));
    // The size checks have to stop the test, not merely report, because the lines below index into
    // both vectors.
    ASSERT_EQ(feed->days.size(), 1u);
    ASSERT_EQ(feed->days[0].rates.size(), 2u);
    // The pairs are compared with plain ==, without tolerance: the parsed rate must be the very
    // double that the literal 4.977 gives.
    EXPECT_EQ(feed->days[0].rates[0], (std::pair<std::string, double>{"EUR", 4.977}));
    // Divided by the multiplier and rounded to 6 decimals.
    EXPECT_EQ(feed->days[0].rates[1], (std::pair<std::string, double>{"HUF", 0.012346}));
  }
}

// An address is accepted by its form alone: an http or https scheme in either case, something
// after it, and no blank or control character. A text starting with a dash would be read by the
// download program as an option, and a blank or line break could bring in a second argument.
TEST(BankFeed, OnlyPlainWebAddressesGoToTheDownloadProgram) {
  const std::pair<const char*, bool> cases[] = {
      {"https://www.bnr.ro/nbrfxrates.xml", true},
      {"HTTP://www.bnr.ro/nbrfxrates.xml", true},
      {"http://", false},
      {"ftp://www.bnr.ro/x.xml", false},
      {"file:///etc/passwd", false},
      {"-O/tmp/x http://a", false},
      {"http://a/x.xml -O /tmp/y", false},
      {"http://a/x.xml\n-O/tmp/y", false},
      {"http://a/\x7fx.xml", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(tools::webAddressAllowed(address), allowed) << address;
  // A refused number is nullopt and not 0, so it cannot be mistaken for a rate of zero. Only an
  // optional minus, digits and one decimal point pass; an exponent, a comma, a lone point or a
  // second point do not.
  const std::pair<const char*, std::optional<double>> numbers[] = {
      {"4.9770", 4.977}, {"-1.5", -1.5}, {"12", 12.0}, {"4,9770", std::nullopt}, {"1e3", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(catalogues::parseDecimal(text), value) << text;
}

// An operation date takes the rates published for an earlier day: Tuesday 11 March uses those of
// the 10th, Monday 10 March those of Friday the 7th. A revaluation month instead takes the rate of
// its own last banking day.
TEST_F(BankRatesTest, OperationAndRevaluationRatesOfTheCachedYear) {
  // Has to run before the load: with no year cached the lookup answers 0 and says so in CERR.
  EXPECT_EQ(eval("Y_GETBNRCURS(STOD('20250310'), 'EUR', @DFOUND, @CERR)").num(), 0);
  EXPECT_EQ(var("CERR"), "Cursuri BNR neinitializate !");
  ASSERT_TRUE(load(2025)) << var("CERR");
  EXPECT_EQ(dateVar("DPUB"), day(2025, 3, 14));
  EXPECT_EQ(dateVar("DMIN"), day(2010, 1, 1));
  struct Case {
    const char* call;
    double rate;
    std::int32_t found;
    const char* error;
  };
  // Each call starts after "Y_GETBNR" and is left open after the currency, since the loop adds the
  // @ arguments and the bracket. A refusal is a rate of 0, no date found and a message. The gap
  // case shows how far back the search goes: for 20 January it names 14 to 19 January, six days,
  // while 3 January needs only three to reach 31 December.
  const Case cases[] = {
      // Saturday, Sunday and Monday take Friday's publication.
      {"CURS(STOD('20250308'), 'EUR'", 4.972, day(2025, 3, 7), ""},
      {"CURS(STOD('20250309'), 'EUR'", 4.972, day(2025, 3, 7), ""},
      {"CURS(STOD('20250310'), 'EUR'", 4.972, day(2025, 3, 7), ""},
      // The day after the publication is admitted (the daily feed wins over
      // the yearly file's 4.9999); two days after are not.
      {"CURS(STOD('20250315'), 'EUR'", 4.977, day(2025, 3, 14), ""},
      {"CURS(STOD('20250316'), 'EUR'", 0, 0, "Data 16.03.2025 > ultima publicare+1 zile!"},
      // 3 January: 1 and 2 January are holidays, the last rate is last year's.
      {"CURS(STOD('20250103'), 'EUR'", 4.9743, day(2024, 12, 31), ""},
      {"CURS(STOD('20250311'), 'HUF'", 0.012346, day(2025, 3, 10), ""},
      {"CURS(STOD('20250311'), 'GBP'", 0, 0, "GBP absenta in 10.03.2025!"},
      {"CURS(STOD('20250306'), 'XDR'", 0, 0, "XDR in 05.03.2025 are curs 0!"},
      {"CURS(STOD('20250120'), 'EUR'", 0, 0, "Date absente(14.01.2025-19.01.2025), incoerenta structura cursuri!"},
      {"CURS(STOD('20241231'), 'EUR'", 0, 0, "An 31.12.2024 # anul initializat:2025 !"},
      {"CURS(STOD('20250310'), ''", 0, 0, "Parametrii incorecti !"},
      {"CURS(20250310, 'EUR'", 0, 0, "Parametrii incorecti !"},
      // The revaluation rate of a month is its last banking day's.
      {"REEV('2025.01', 'EUR'", 4.9771, day(2025, 1, 31), ""},
      {"REEV('2025.02', 'USD'", 4.7, day(2025, 2, 28), ""},
      {"REEV('2025.03', 'EUR'", 0, 0, "Luna 2025.03 >= luna ultimei publicari:2025.03 !"},
      {"REEV('2024.12', 'EUR'", 0, 0, "An 2024.12 # anul initializat:2025 !"},
      {"REEV('2025.13', 'EUR'", 0, 0, "Parametrii incorecti !"},
  };
  for (const Case& c : cases) {
    const std::string call = std::string("Y_GETBNR") + c.call;
    // Both variables outlive the call, so a message or date left by the previous case could make
    // this one pass or fail wrongly. They are emptied first.
    eval("CERR := ''");
    eval("DFOUND := CTOD('')");
    Value v = eval(call + ", @DFOUND, @CERR)");
    EXPECT_DOUBLE_EQ(v.num(), c.rate) << c.call;
    EXPECT_EQ(dateVar("DFOUND"), c.found) << c.call;
    EXPECT_EQ(var("CERR"), c.error) << c.call;
  }
}

TEST_F(BankRatesTest, YearsOutsideTheSettingsAndTheLastPublicationAreRefused) {
  // "//" would start a comment of the parameter text: the address is joined.
  setParams("[CURS_SCHIMB]\r\nBNRDATAMIN = STOD('20250201')\r\nBNRLINKAN = 'http:/'+'/local/yearly'+'aaaa.xml'\r\n");
  // The "aaaa" in the configured address is replaced by the year, so the feeds must exist as
  // yearly2025.xml and yearly2024.xml. The 2024 file serves the first days of January, whose rates
  // come from the year before.
  std::filesystem::copy_file(web_.file("nbrfxrates2025.xml"), web_.file("yearly2025.xml"));
  std::filesystem::copy_file(web_.file("nbrfxrates2024.xml"), web_.file("yearly2024.xml"));
  const std::pair<int, const char*> refused[] = {
      {2026, "An 2026 > ultima publicare:14.03.2025 !"},
      {2024, "An 2024 < data minima:01.02.2025 !"},
      {0, "Parametrii incorecti !"},
  };
  // The three years fall on each side of the admitted range and outside any valid value: 2026 is
  // after the last publication, 2024 before BNRDATAMIN, and 0 is no year. A refused load must
  // leave no year in the cache.
  for (const auto& [year, error] : refused) {
    EXPECT_FALSE(load(year)) << year;
    EXPECT_EQ(var("CERR"), error);
    EXPECT_EQ(catalogues::bankCacheYear(), 0);
  }
  ASSERT_TRUE(load(2025)) << var("CERR");
  EXPECT_EQ(dateVar("DMIN"), day(2025, 2, 1));
  // The minimum is tested one step below it in both units: 31 January is the day before 1 February
  // 2025, and for revaluation whole months are compared, 2025.01 against 2025.02.
  eval("Y_GETBNRCURS(STOD('20250131'), 'EUR', @DFOUND, @CERR)");
  EXPECT_EQ(var("CERR"), "Data 31.01.2025 < data minima:01.02.2025 !");
  eval("Y_GETBNRREEV('2025.01', 'EUR', @DFOUND, @CERR)");
  EXPECT_EQ(var("CERR"), "Luna 2025.01 < luna datei minime:2025.02 !");
}

TEST_F(BankRatesTest, MissingOrMalformedFeedsEmptyTheCacheAndChangeNoRow) {
  const std::string yearly = "https://www.bnr.ro/files/xml/years/nbrfxrates2025.xml";
  const std::string good = fileBytes(web_.file("nbrfxrates2025.xml"));
  std::string comma = good;
  // The replacement keeps the length, so only the decimal sign differs. Should the rate no longer
  // occur in the fixture's feed, find gives npos and replace throws, instead of the case quietly
  // testing an unchanged file.
  comma.replace(comma.find("4.9730"), 6, "4,9730");
  std::string otherNs = good;
  // 21 is the length of the namespace address; only its last letter changes, so the feed stays
  // well-formed and differs from the good one in namespace alone.
  otherNs.replace(otherNs.find("http://www.bnr.ro/xsd"), 21, "http://www.bnr.ro/xsx");
  // An empty download counts as a failed access, while content that cannot be accepted is a
  // structure error. The two messages also differ in the blank before the exclamation mark.
  const std::pair<std::string, std::string> cases[] = {
      {good.substr(0, good.size() / 2), "Eroare structura(" + yearly + ")!"},
      {comma, "Eroare structura(" + yearly + ")!"},
      {otherNs, "Eroare structura(" + yearly + ")!"},
      {"", "Eroare acces(" + yearly + ") !"},
  };
  const std::string before = fileBytes(db() + "CSCH.DBF");
  for (const auto& [text, error] : cases) {
    // The good feed is loaded again in each round so that the cache really holds 2025 before the
    // bad one arrives. Without this, a cache year of 0 afterwards would prove nothing.
    web_.write("nbrfxrates2025.xml", good);
    ASSERT_TRUE(load(2025));
    web_.write("nbrfxrates2025.xml", text);
    EXPECT_FALSE(load(2025));
    EXPECT_EQ(var("CERR"), error);
    EXPECT_EQ(catalogues::bankCacheYear(), 0);
    // With the cache emptied, the import must log its errors and leave CSCH.DBF byte for byte as
    // it was before the loop.
    catalogues::importOperationRates(day(2025, 3, 10), day(2025, 3, 11), "EUR,");
    EXPECT_EQ(fileBytes(db() + "CSCH.DBF"), before);
  }
  // The day-level message of the failed load is in the log.
  auto log = lines(catalogues::importLogPath(false));
  // Twelve heading lines (0 to 11) come before the events, so index 12 is the first event; the
  // size check keeps that index valid.
  ASSERT_GE(log.size(), 14u);
  EXPECT_EQ(log[12], "*** EUR/10.03.2025:Cursuri BNR neinitializate !");
}

// A kB count from /proc/self/status ("VmRSS", "VmHWM"); -1 when absent.
long statusKb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  // The colon is part of the match, so a field name that merely begins another one is not taken.
  // stol skips the blanks after it and stops at the unit.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// A well-formed daily feed of the bank far longer than any the bank
// publishes (63 MB of days) is refused as a structure error before it is
// read: the cache stays empty, csch unchanged, the download file is gone,
// and the process's peak memory during the load grows by less than the cap.
TEST_F(BankRatesTest, AFeedLongerThanTheCapIsRefusedWithoutReachingMemory) {
  const std::string daily = "https://www.bnr.ro/nbrfxrates.xml";
  {
    std::ofstream out(web_.file("nbrfxrates.xml"), std::ios::binary);
    out << "<?xml version=\"1.0\"?><DataSet xmlns=\"http://www.bnr.ro/xsd\"><Header>"
           "<PublishingDate>2025-03-14</PublishingDate></Header><Body>";
    const std::string cube = "<Cube date=\"2025-03-14\"><Rate currency=\"EUR\">4.9770</Rate>"
                             "<Rate currency=\"USD\">4.5800</Rate></Cube>\n";
    // Writes whole Cube elements until at least 63 * 1024 * 1024 bytes are out, so the feed stays
    // well-formed and passes the mark by less than one element.
    for (std::size_t written = 0; written < (63u << 20); written += cube.size()) out << cube;
    out << "</Body></DataSet>\n";
  }
  // Ties the file to the cap: if kMaxFeedBytes were raised above this size, the test would stop
  // here instead of measuring an admitted feed.
  ASSERT_GT(std::filesystem::file_size(web_.file("nbrfxrates.xml")), catalogues::kMaxFeedBytes);
  const std::string before = fileBytes(db() + "CSCH.DBF");
  // The peak is brought down to the memory in use ("5" resets VmHWM).
  std::ofstream("/proc/self/clear_refs") << "5";
  const long rss = statusKb("VmRSS");
  // An older, higher peak would be charged to the load below, so the test goes on only if the peak
  // is within 1 MB of the memory in use.
  ASSERT_LE(statusKb("VmHWM") - rss, 1024) << "the peak could not be reset";
  EXPECT_FALSE(load(2025));
  // Read straight after the load, before the checks below read CSCH.DBF into memory and could
  // raise the peak themselves.
  const long peak = statusKb("VmHWM");
  EXPECT_EQ(var("CERR"), "Eroare structura(" + daily + ")!");
  EXPECT_EQ(catalogues::bankCacheYear(), 0);
  EXPECT_EQ(fileBytes(db() + "CSCH.DBF"), before);
  // The shift by 10 turns the cap from bytes into kB, the unit of both memory figures.
  EXPECT_LT(peak - rss, static_cast<long>(catalogues::kMaxFeedBytes >> 10))
      << "VmRSS before " << rss << " kB, peak after " << peak << " kB";
  bool leftOver = false;
  for (const auto& e : std::filesystem::directory_iterator(db() + "TMP"))
    leftOver = leftOver || e.path().filename().string().rfind("BNRSTRING", 0) == 0;
  EXPECT_FALSE(leftOver);
}

TEST_F(BankRatesTest, OperationImportAddsRowsOnlyWhereTheRateChangesAndLogsEachEvent) {
  // The two rows set up both ways of meeting an existing rate. 8 to 10 March take the rate of the
  // 7th, 4.972, equal to the row of 1 March, so nothing is added for them; the row of the 12th
  // holds 4.9 and has to be changed to 4.973, although the 11th already has that rate.
  addRow("EUR", day(2025, 3, 1), 4.972, 0);
  addRow("EUR", day(2025, 3, 12), 4.9, 0);
  // Has to come before the import: the count at the end of the test relies on the writes being
  // logged in YLOG.DBF.
  startup::Y_LOGSTATE(true);
  ASSERT_TRUE(load(2025));
  // The repeated EUR and the blank slot are dropped.
  const std::string path = catalogues::importOperationRates(day(2025, 3, 8), day(2025, 3, 16), "EUR,USD,   ,EUR,");
  EXPECT_EQ(path, db() + "TMP/BNROPE" + startup::Y_STATID() + ".TXT");
  // The last column is 1 only for the row that was changed; rows added by the import or by the
  // test have 0.
  const std::vector<RateRow> eur = {{"EUR", day(2025, 3, 1), 4.972, 0, 0},
                                    {"EUR", day(2025, 3, 11), 4.973, 0, 0},
                                    {"EUR", day(2025, 3, 12), 4.973, 0, 1},
                                    {"EUR", day(2025, 3, 13), 4.975, 0, 0},
                                    {"EUR", day(2025, 3, 14), 4.976, 0, 0},
                                    {"EUR", day(2025, 3, 15), 4.977, 0, 0}};
  EXPECT_EQ(rows("EUR", day(2025, 1, 1), day(2025, 6, 1)), eur);
  // USD has no earlier row, so its first day, 8 March, is written; the 9th, 10th, 12th and 13th
  // repeat the rate before them and get no row.
  const std::vector<RateRow> usd = {{"USD", day(2025, 3, 8), 4.6, 0, 0},
                                    {"USD", day(2025, 3, 11), 4.59, 0, 0},
                                    {"USD", day(2025, 3, 14), 4.585, 0, 0},
                                    {"USD", day(2025, 3, 15), 4.58, 0, 0}};
  EXPECT_EQ(rows("USD", day(2025, 1, 1), day(2025, 6, 1)), usd);

  const std::string rule(90, '-');
  // db() ends in a separator, so parent_path drops only that and filename then gives the
  // directory's own name.
  std::string base = std::filesystem::path(db()).parent_path().filename().string();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Events are grouped by currency, then by date. The totals follow the marks: the two lines with
  // three asterisks are errors, the one with a single asterisk is a warning, and plain additions
  // count as neither.
  const std::vector<std::string> expected = {
      "Preluare cursuri pentru operatii de la BNR",
      rule,
      "",  // the date and time of the run
      "      Statia:" + startup::Y_STATID(),
      "Baza de date:" + base,
      "",
      "    Perioada:08.03.2025-16.03.2025",
      "      Monede:EUR,USD,   ,   ,   ,   ,   ,   ,   ,   ,",
      "",
      " Prima zi admisa:01.01.2010",
      "Ultima zi admisa:15.03.2025 ultima zi bancara (14.03.2025)",
      rule,
      "    EUR/11.03.2025:Adaugare curs de operatie  4.973000",
      "*   EUR/12.03.2025:Modificare curs de operatie    din  4.900000 in  4.973000",
      "    EUR/13.03.2025:Adaugare curs de operatie  4.975000",
      "    EUR/14.03.2025:Adaugare curs de operatie  4.976000",
      "    EUR/15.03.2025:Adaugare curs de operatie  4.977000",
      "*** EUR/16.03.2025:Data 16.03.2025 > ultima publicare+1 zile!",
      "    USD/08.03.2025:Adaugare curs de operatie  4.600000",
      "    USD/11.03.2025:Adaugare curs de operatie  4.590000",
      "    USD/14.03.2025:Adaugare curs de operatie  4.585000",
      "    USD/15.03.2025:Adaugare curs de operatie  4.580000",
      "*** USD/16.03.2025:Data 16.03.2025 > ultima publicare+1 zile!",
      rule,
      "Numar erori:    2, numar atentionari:    1",
  };
  std::vector<std::string> log = lines(path);
  ASSERT_EQ(log.size(), expected.size());
  // The run's time cannot be predicted, so only the label is checked and the line is blanked
  // before the logs are compared whole.
  EXPECT_EQ(log[2].substr(0, 13), "        Data:");
  log[2] = "";
  EXPECT_EQ(log, expected);

  // Each written row went through the operation log with the import's title.
  std::unique_ptr<rt::dbf::Table> ylog;
  rt::dbf::OpenOptions o;
  ASSERT_TRUE(rt::dbf::Table::Open(db() + "YLOG.DBF", o, &ylog).ok());
  int logged = 0;
  // Record numbers start at 1 and recCount itself is a valid one, hence the inclusive bound.
  for (std::uint32_t n = 1; n <= ylog->recCount(); ++n) {
    ylog->goTo(n);
    if (rt::xpr::trimBoth(std::string(ylog->getString(ylog->fieldPos("SD03")))) == "Preluare cursuri pentru operatii de la BNR") ++logged;
  }
  // Five EUR rows (four added, one changed) and four USD rows make nine; refused days write
  // nothing.
  EXPECT_EQ(logged, 9);
}

// Each month's last banking day gets both rates: 31 January has 4.9771 for revaluation and 4.9769,
// the rate before it, for operations. The EUR row of 1 February is not such a day, so its
// revaluation rate goes to 0 while its operation rate becomes 4.9771; that is two log lines but
// one update of the row. USD has no rate on 30 January, so that month gives an error and no row.
TEST_F(BankRatesTest, RevaluationImportWritesTheMonthsLastBankingDayAndClearsTheOtherRows) {
  addRow("EUR", day(2025, 2, 1), 4.9, 4.95);
  ASSERT_TRUE(load(2025));
  const std::string path = catalogues::importRevaluationRates("2025.01", "2025.02", "EUR,USD,");
  EXPECT_EQ(rows("EUR", day(2025, 1, 1), day(2025, 6, 1)),
            (std::vector<RateRow>{{"EUR", day(2025, 1, 31), 4.9769, 4.9771, 0},
                                  {"EUR", day(2025, 2, 1), 4.9771, 0, 1},
                                  {"EUR", day(2025, 2, 28), 4.9773, 4.9772, 0}}));
  EXPECT_EQ(rows("USD", day(2025, 1, 1), day(2025, 6, 1)),
            (std::vector<RateRow>{{"USD", day(2025, 2, 28), 4.71, 4.7, 0}}));
  std::vector<std::string> log = lines(path);
  ASSERT_GE(log.size(), 12u);
  EXPECT_EQ(log[0], "Preluare cursuri pentru reevaluare de la BNR");
  EXPECT_EQ(log[6], "    Perioada:2025.01-2025.02");
  EXPECT_EQ(log[9], " Prima luna admisa:2010.01");
  // The month of the last publication, March, is still open, so the last month admitted is the one
  // before it.
  EXPECT_EQ(log[10], "Ultima luna admisa:2025.02 ultima zi bancara (14.03.2025)");
  const std::vector<std::string> events(log.begin() + 12, log.end());
  EXPECT_EQ(events, (std::vector<std::string>{
                        "    EUR/31.01.2025:Adaugare   curs de reevaluare  4.977100, curs de operatie  4.976900",
                        "*   EUR/01.02.2025:Modificare curs de reevaluare din  4.950000 in  0.000000",
                        "*   EUR/01.02.2025:Modificare curs de operatie   din  4.900000 in  4.977100",
                        "    EUR/28.02.2025:Adaugare   curs de reevaluare  4.977200, curs de operatie  4.977300",
                        "*** USD/2025.01   :USD absenta in 30.01.2025!",
                        "    USD/28.02.2025:Adaugare   curs de reevaluare  4.700000, curs de operatie  4.710000",
                        std::string(90, '-'),
                        "Numar erori:    1, numar atentionari:    2",
                    }));
}

// The same world made with build(false), under which an address goes to the download program
// itself. One test gives it addresses that must fail, the other serves the feeds from a local
// server.
class BankDownloadTest : public BankWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build(false);
  }
};

TEST_F(BankDownloadTest, WithoutGetwebOnlyWebAddressesAreFetchedAndAFailedFetchIsAnAccessError) {
  // An address that would be an option of the download program: the file it
  // names is one no other program on this machine makes.
  const std::string planted =
      (std::filesystem::temp_directory_path() / ("ytav-bnr-" + std::to_string(::getpid()))).string();
  // The first two addresses are refused for their form; the third has an admitted form, but
  // nothing is expected to listen on that local port. All three must end alike, with nil and the
  // access message.
  for (const std::string& address : {std::string("file:///etc/passwd"), "-O" + planted,
                                    std::string("http://127.0.0.1:9/nbrfxrates.xml")}) {
    eval("CERR := ''");
    EXPECT_TRUE(eval("Y_GETBNRXML('" + address + "', @CERR)").isNil()) << address;
    EXPECT_EQ(var("CERR"), "Eroare acces(" + address + ") !");
  }
  // Had the second address reached the download program as an option, its output would have been
  // written here. The process number in the name keeps parallel runs apart.
  EXPECT_FALSE(std::filesystem::exists(planted));
}

// Fetched by wget from a server of the test's own: the download and the
// import's log get the rights every file the programs create has, whatever
// the process's mask (the fetch's own file is private to its maker).
TEST_F(BankDownloadTest, TheDownloadAndTheImportLogGetTheSharedRights) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  // Loading 2025 needs three feeds: the daily one, the year's and the previous year's. The two
  // yearly names are what the "aaaa" address set below becomes.
  testsupport::HttpServer server({{"/nbrfxrates.xml", fileBytes(web_.file("nbrfxrates.xml"))},
                                  {"/nbrfxrates2025.xml", fileBytes(web_.file("nbrfxrates2025.xml"))},
                                  {"/nbrfxrates2024.xml", fileBytes(web_.file("nbrfxrates2024.xml"))}});
  // "//" opens a comment in the parameter text: the addresses are joined.
  auto quoted = [](const std::string& address) { return "'" + address.substr(0, 6) + "' + '" + address.substr(6) + "'"; };
  // Each address is cut after its sixth character, giving 'http:/' + '/127...', so that the two
  // slashes never stand together in the parameter text.
  setParams("[CURS_SCHIMB]\r\nBNRLINKULT = " + quoted(server.address("/nbrfxrates.xml")) + "\r\nBNRLINKAN = " +
            quoted(server.address("/nbrfxrates")) + " + 'aaaa.xml'\r\n");
  // Under this mask a file created with mode 0664 would end up 0600, so the rights expected below
  // can only come from being set explicitly. The mask belongs to the whole process; it is put back
  // before the first ASSERT, which could otherwise leave the test early and pass it on to later
  // ones.
  const mode_t mask = ::umask(077);
  const bool loaded = eval("Y_INITBNRCURS(2025, @DMIN, @DPUB, @CERR)").logical();
  const std::string log = catalogues::importOperationRates(day(2025, 3, 10), day(2025, 3, 11), "EUR,");
  ::umask(mask);
  ASSERT_TRUE(loaded) << var("CERR");
  ASSERT_FALSE(log.empty());
  std::string download;
  // After a successful load the downloaded feed is still in TMP, unlike after the refusal for
  // length, so it can be found by the start of its name.
  for (const auto& e : std::filesystem::directory_iterator(db() + "TMP"))
    if (e.path().filename().string().rfind("BNRSTRING", 0) == 0) download = e.path().string();
  ASSERT_FALSE(download.empty());
  for (const std::string& file : {download, log}) {
    // The struct keyword is needed because the function stat has the same name and hides the type.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
    // The mask removes the file type bits, leaving the permissions: read and write for owner and
    // group, read for others.
    EXPECT_EQ(st.st_mode & 0777, 0664u) << file;
  }
}

}  // namespace
