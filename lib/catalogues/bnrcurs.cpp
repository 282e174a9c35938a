#include "catalogues/bnrcurs.hpp"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "catalogues/cschrates.hpp"
#include "commands/gcmd.hpp"
#include "commands/prgexec.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/state_reset.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tools/webget.hpp"
#include "tools/xlinux.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace catalogues {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;
using rt::xpr::ValueVector;
namespace dbf = rt::dbf;

constexpr const char* kSettingsSection = "CURS_SCHIMB";
constexpr std::int32_t kDefaultMinDate = 2455198;  // 2010-01-01
constexpr int kListSlots = 10;
constexpr int kRuleWidth = 90;
// The bank publishes the previous year's file from this year on.
constexpr int kFirstYearWithPrevious = 2007;

// ---------------------------------------------------------------- settings
struct Settings {
  bool read = false;
  std::string daily{kDailyFeedAddress};
  std::string yearly{kYearlyFeedAddress};
  std::int32_t minDate = kDefaultMinDate;
};
Settings& settings() {
  static Settings s;
  return s;
}

// Read once a run; a value is taken only when present with the right type.
const Settings& readSettings() {
  Settings& s = settings();
  if (s.read) return s;
  s.read = true;
  auto list = std::make_shared<ValueVector>();
  try {
    if (!startup::readParamSection(kSettingsSection, list)) return s;
  } catch (...) {
    return s;  // an unreadable value leaves the defaults
  }
  for (const Value& pair : *list) {
    if (!pair.isArray() || pair.arr()->size() < startup::kParamEntrySize || !(*pair.arr())[startup::kEntryKey - 1].isText())
      continue;
    const std::string key = rt::xpr::trimBoth((*pair.arr())[startup::kEntryKey - 1].str());
    const Value& v = (*pair.arr())[startup::kEntryValue - 1];
    if (key == "BNRLINKULT" && v.isText()) s.daily = rt::xpr::trimBoth(v.str());
    if (key == "BNRLINKAN" && v.isText()) s.yearly = rt::xpr::trimBoth(v.str());
    if (key == "BNRDATAMIN" && v.isDate() && v.julian() != 0) s.minDate = v.julian();
  }
  return s;
}

// ---------------------------------------------------------------- the cache
struct Cache {
  std::map<std::int32_t, std::map<std::string, double>> days;
  int year = 0;
  std::int32_t published = 0;
  std::int32_t minDate = 0;
};
Cache& cache() {
  static Cache c;
  return c;
}

// ---------------------------------------------------------------- dates
rt::xpr::CivilDate civil(std::int32_t j) { return rt::xpr::civilFromJulian(j); }

std::string two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string four(int n) {
  std::string s = std::to_string(n);
  return std::string(s.size() < 4 ? 4 - s.size() : 0, '0') + s;
}
// dd.mm.yyyy
std::string dayText(std::int32_t j) {
  if (j == 0) return "  .  .    ";
  const auto c = civil(j);
  return two(c.day) + "." + two(c.month) + "." + four(c.year);
}
// yyyy.mm
std::string monthText(std::int32_t j) {
  const auto c = civil(j);
  return four(c.year) + "." + two(c.month);
}
std::string monthText(int year, int month) { return four(year) + "." + two(month); }

// "yyyy-mm-dd" strictly.
std::int32_t isoDate(std::string_view text) {
  const std::string s = rt::xpr::trimBoth(text);
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return 0;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  if (y < 0 || m < 0 || d < 0) return 0;
  return rt::xpr::julianFromCivil(y, m, d);
}

// "yyyy.mm" -> {year, month}; {0, 0} when not a month.
std::pair<int, int> parseMonth(std::string_view s) {
  std::string t = rt::xpr::trimBoth(std::string(s));
  if (t.size() != 7 || t[4] != '.') return {0, 0};
  int y = 0, m = 0;
  for (int i = 0; i < 4; ++i) {
    if (t[i] < '0' || t[i] > '9') return {0, 0};
    y = y * 10 + (t[i] - '0');
  }
  for (int i = 5; i < 7; ++i) {
    if (t[i] < '0' || t[i] > '9') return {0, 0};
    m = m * 10 + (t[i] - '0');
  }
  if (y < 1 || m < 1 || m > 12) return {0, 0};
  return {y, m};
}

std::string rate9(double v) { return rt::xpr::formatNumber(v, 9, 6); }
bool differs(double a, double b) { return std::fabs(a - b) >= 0.0000005; }

// ---------------------------------------------------------------- XML
std::string nodeText(xmlNode* n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  if (c) xmlFree(c);
  return s;
}
std::optional<std::string> attribute(xmlNode* n, const char* name) {
  xmlChar* c = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(name));
  if (!c) return std::nullopt;
  std::string s = reinterpret_cast<const char*>(c);
  xmlFree(c);
  return s;
}
// An element of the bank's namespace with that local name.
bool isBankElement(xmlNode* n, const char* name) {
  return n->type == XML_ELEMENT_NODE && n->ns && n->ns->href &&
         std::string_view(reinterpret_cast<const char*>(n->ns->href)) == kBankNamespace &&
         std::string_view(reinterpret_cast<const char*>(n->name)) == name;
}

// Collects PublishingDate and the Cube elements below `n`.
bool walk(xmlNode* n, BankFeed* feed, bool* havePublished) {
  for (xmlNode* c = n->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (isBankElement(c, "PublishingDate")) {
      if (*havePublished) continue;
      feed->published = isoDate(nodeText(c));
      *havePublished = true;
      continue;
    }
    if (isBankElement(c, "Cube")) {
      auto date = attribute(c, "date");
      BankDay day;
      day.date = date ? isoDate(*date) : 0;
      if (day.date == 0) return false;
      for (xmlNode* r = c->children; r; r = r->next) {
        if (!isBankElement(r, "Rate")) continue;
        auto currency = attribute(r, "currency");
        auto value = parseDecimal(rt::xpr::trimBoth(nodeText(r)));
        double multiplier = 1;
        if (auto m = attribute(r, "multiplier")) {
          auto mv = parseDecimal(rt::xpr::trimBoth(*m));
          if (!mv || *mv <= 0) return false;
          multiplier = *mv;
        }
        // A rate of 0 is the bank's "no rate" and is told as such when asked;
        // a negative one is no rate the bank publishes.
        if (!currency || rt::xpr::trimBoth(*currency).empty() || !value || *value < 0) return false;
        day.rates.emplace_back(rt::xpr::trimBoth(*currency), rt::xpr::roundHalfAway(*value / multiplier, 6));
      }
      feed->days.push_back(std::move(day));
      continue;
    }
    if (!walk(c, feed, havePublished)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- download
std::string downloadPath() {
  const int slot = startup::slotOf("tmp");
  std::string dir = slot ? startup::slotInfo(slot).dir : std::string();
  return dir + "BNRSTRING" + startup::Y_STATID() + ".TXT";
}

bool download(const std::string& address, const std::string& file, bool* tooLarge) {
  if (commands::gcmdTableExists() && commands::gcmdBegin("GETWEB")) {
    struct End {
      ~End() { commands::gcmdEnd(); }
    } end;
    rt::xpr::PrivateScope scope;
    scope.declare("PGETWEB", Value::array({Value::text(address), Value::text(file)}));
    commands::gcmdRun();
    return true;
  }
  const tools::WebFetchResult r = tools::fetchAddress(address, file, kDownloadSeconds, kMaxFeedBytes);
  if (r.status == tools::WebFetchStatus::kTooLarge) *tooLarge = true;
  return r.ok();
}

// The file whole, or nothing when it cannot be read; *tooLarge (and
// nothing kept) as soon as it is longer than a feed may be.
std::string readFeedFile(const std::string& path, bool* tooLarge) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text;
  std::vector<char> chunk(64 * 1024);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFeedBytes) {
      *tooLarge = true;
      return {};
    }
  }
  return text;
}

Value feedValue(const BankFeed& feed);
Value dayValue(const BankDay& d) {
  ValueVector rates;
  for (const auto& [cur, rate] : d.rates) rates.push_back(Value::array({Value::text(cur), Value::number(rate, 6)}));
  return Value::array({Value::date(d.date), Value::array(std::move(rates))});
}
Value feedValue(const BankFeed& feed) {
  ValueVector days;
  for (const BankDay& d : feed.days) days.push_back(dayValue(d));
  return Value::array({Value::date(feed.published), Value::array(std::move(days))});
}
std::optional<BankDay> dayFromValue(const Value& v) {
  if (!v.isArray() || v.arr()->size() < kBankDaySize) return std::nullopt;
  const Value& date = (*v.arr())[kDayDate - 1];
  const Value& rates = (*v.arr())[kDayRates - 1];
  if (!date.isDate() || !rates.isArray()) return std::nullopt;
  BankDay d;
  d.date = date.julian();
  for (const Value& r : *rates.arr()) {
    if (!r.isArray() || r.arr()->size() < kBankRateSize) continue;
    const Value& currency = (*r.arr())[kRateCurrency - 1];
    const Value& lei = (*r.arr())[kRateLei - 1];
    if (!currency.isText() || !lei.isNumber()) continue;
    d.rates.emplace_back(currency.str(), lei.num());
  }
  return d;
}

void emptyCache() {
  cache().days.clear();
  cache().year = 0;
}

// Adds every day of the yearly file of `year`.
bool addYear(int year, std::string* err) {
  std::string address = readSettings().yearly;
  for (std::size_t at; (at = address.find("aaaa")) != std::string::npos;) address.replace(at, 4, four(year));
  auto feed = fetchBankFeed(address, err);
  if (!feed) return false;
  for (const BankDay& d : feed->days) addBankDay(d);
  return true;
}

// The decision of the first cache day found walking back from `from` to
// `to`: the rate, or 0 with the message; nullopt when no day is present.
std::optional<double> firstPresent(std::int32_t from, std::int32_t to, const std::string& currency,
                                   std::int32_t* found, std::string* err) {
  for (std::int32_t d = from; d >= to; --d) {
    auto day = cache().days.find(d);
    if (day == cache().days.end()) continue;
    auto r = day->second.find(currency);
    if (r == day->second.end()) {
      *err = currency + " absenta in " + dayText(d) + "!";
      return 0.0;
    }
    if (r->second == 0) {
      *err = currency + " in " + dayText(d) + " are curs 0!";
      return 0.0;
    }
    *found = d;
    return r->second;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- the log
class ImportLog {
 public:
  // Made with the rights of every file the programs create.
  explicit ImportLog(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (out_) tools::ensureStandardRights(path);
  }
  bool ok() const { return static_cast<bool>(out_); }
  void line(const std::string& s) { out_ << s << "\r\n"; }
  void error(const std::string& s) {
    ++errors_;
    line("*** " + s);
  }
  void warning(const std::string& s) {
    ++warnings_;
    line("*   " + s);
  }
  void info(const std::string& s) { line("    " + s); }
  void footer() {
    line(std::string(kRuleWidth, '-'));
    if (errors_ + warnings_ > 0)
      line("Numar erori:" + rt::xpr::formatNumber(errors_, 5, 0) + ", numar atentionari:" +
           rt::xpr::formatNumber(warnings_, 5, 0));
    out_.close();
  }

 private:
  std::ofstream out_;
  int errors_ = 0;
  int warnings_ = 0;
};

std::string databaseName() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(startup::dataDir().empty() ? "." : startup::dataDir(), ec);
  std::string name = p.lexically_normal().string();
  while (!name.empty() && name.back() == '/') name.pop_back();
  name = name.substr(name.find_last_of('/') + 1);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

void header(ImportLog& log, const std::string& title, const std::string& period, const std::string& list,
            const std::string& firstAdmitted, const std::string& lastAdmitted) {
  log.line(title);
  log.line(std::string(kRuleWidth, '-'));
  const auto now = rt::xpr::localTimeNow();
  const int secs = static_cast<int>(now.secondsOfDay);
  log.line("        Data:" + dayText(now.julianDay) + " " + two(secs / 3600) + ":" + two(secs / 60 % 60) + ":" +
           two(secs % 60));
  log.line("      Statia:" + startup::Y_STATID());
  log.line("Baza de date:" + databaseName());
  log.line("");
  log.line("    Perioada:" + period);
  log.line("      Monede:" + list);
  log.line("");
  log.line(firstAdmitted);
  log.line(lastAdmitted);
  log.line(std::string(kRuleWidth, '-'));
}

// The operation's code for the operation log while a row is written.
class Operation {
 public:
  explicit Operation(const char* op) { scope_.declare(vars::kXOper, Value::text(op)); }

 private:
  rt::xpr::PrivateScope scope_;
};

// Writes the fields of the current csch row (or of a new one) inside the
// operation log; false when it could not be written.
bool storeRow(dbf::Table& t, bool add, const std::string& logText, const std::string& currency, std::int32_t date,
              std::optional<double> curs, std::optional<double> cursrev) {
  Operation op(add ? "A" : "E");
  if (add) {
    if (!startup::Y_ADDREC(0)) return false;
  }
  startup::Y_LOG("<", std::nullopt, logText);
  bool ok = true;
  auto put = [&](const char* name, auto fn) {
    const int pos = t.fieldPos(name);
    if (pos > 0 && !fn(pos).ok()) ok = false;
  };
  std::string ord;
  currencyTerm(currency, &ord);
  if (add) {
    put("MONEDA", [&](int p) { return t.putString(p, currency); });
    put("DATAC", [&](int p) { return t.putDate(p, date); });
    put("CURS", [&](int p) { return t.putNumber(p, 0); });
    put("CURSREV", [&](int p) { return t.putNumber(p, 0); });
    put("NB_UPD", [&](int p) { return t.putNumber(p, 0); });
  } else {
    const int nb = t.fieldPos("NB_UPD");
    if (nb > 0 && !t.putNumber(nb, startup::nextUpdateCount(static_cast<int>(t.getNumber(nb)))).ok()) ok = false;
  }
  put("ORD", [&](int p) { return t.putString(p, ord); });
  if (curs) put("CURS", [&](int p) { return t.putNumber(p, *curs); });
  if (cursrev) put("CURSREV", [&](int p) { return t.putNumber(p, *cursrev); });
  // A new row that could not be filled is taken back: left in place it
  // would read as a rate of 0, so a refused delete goes to the error handler.
  if (!ok && add) dbf::retryOrRaise([&t] { return t.deleteRecord(); }, 0, "DELETE");
  if (!startup::areas().commitAll().ok()) ok = false;
  startup::Y_LOG(">");
  return ok;
}

// The row of currency + date, current when found.
bool seekRow(dbf::Table& t, const std::string& currency, std::int32_t date) {
  if (t.orderCount() > 0) t.setOrder(1);
  t.seek(rateKey(currency, date), false);
  const int pos = t.fieldPos("DATAC");
  return t.found() && !t.eof() && !t.deleted() && pos > 0 && t.getDate(pos) == date;
}


// The locks of an import: csch (selected) and the operation log.
struct ImportLocks {
  bool held = false;
  ImportLocks() {
    if (!startup::Y_FILLOCK()) return;
    if (!startup::Y_LOGLOCK()) {
      startup::Y_UNLOCK();
      return;
    }
    held = true;
  }
  ~ImportLocks() {
    if (!held) return;
    startup::Y_LOGUNLOCK();
    startup::Y_UNLOCK();
  }
};

// The common frame of both imports: the message window, the log, the locks.
template <typename Body>
std::string runImport(bool revaluation, const std::string& title, const std::string& period, const std::string& list,
                      const std::string& firstAdmitted, const std::string& lastAdmitted, Body body) {
  const std::string path = importLogPath(revaluation);
  commands::initMsg(Value::text(title));
  commands::newMsg();
  struct EndMsg {
    ~EndMsg() { commands::endMsg(); }
  } endMsg;
  commands::putMsg(Value::text("Asteptati..."));
  commands::putMsg(Value::text("Deschidere fisier log"));
  ImportLog log(path);
  if (!log.ok()) {
    ui::showMessage(ui::kLevelError, "Nu pot deschide " + path, {});
    return "";
  }
  header(log, title, period, list, firstAdmitted, lastAdmitted);
  commands::putMsg(Value::text("Blocare fisiere "));
  dbf::Table* t = startup::areas().byAlias("csch");
  if (t) startup::areas().select("csch");
  {
    ImportLocks locks;
    if (!t || !locks.held) {
      log.line("*** Erorare blocare fisiere");
      log.footer();
      return path;
    }
    commands::putMsg(Value::text("Preluare "));
    body(*t, log);
  }
  log.footer();
  return path;
}

// ---------------------------------------------------------------- registered
void assignBack(Args& a, int n, const Value& v) {
  if (a.isByRef(n)) a.assign(n, v);
}

Value fnGetXml(Args& a) {
  std::string err;
  auto feed = a[1].isText() ? fetchBankFeed(a[1].str(), &err) : std::nullopt;
  if (!a[1].isText()) err = "Parametrii incorecti !";
  assignBack(a, 2, Value::text(err));
  return feed ? feedValue(*feed) : Value();
}

Value fnInit(Args& a) {
  std::string err;
  std::int32_t minDate = 0, published = 0;
  const bool ok = a[1].isNumber() && a[1].num() != 0
                      ? loadBankYear(rt::xpr::toInt(a[1].num()), &minDate, &published, &err)
                      : (err = "Parametrii incorecti !", false);
  assignBack(a, 2, Value::date(minDate));
  assignBack(a, 3, Value::date(published));
  assignBack(a, 4, Value::text(err));
  return Value::logical(ok);
}

Value fnGetCurs(Args& a) {
  std::string err;
  std::int32_t found = 0;
  double r = a[1].isDate() && a[2].isText() ? bankOperationRate(a[1].julian(), a[2].str(), &found, &err)
                                            : (cache().year == 0 ? (err = "Cursuri BNR neinitializate !", 0.0)
                                                                 : (err = "Parametrii incorecti !", 0.0));
  assignBack(a, 3, Value::date(found));
  assignBack(a, 4, Value::text(err));
  return Value::number(r, 6);
}

Value fnGetReev(Args& a) {
  std::string err;
  std::int32_t found = 0;
  double r = a[1].isText() && a[2].isText() ? bankRevaluationRate(a[1].str(), a[2].str(), &found, &err)
                                            : (cache().year == 0 ? (err = "Cursuri BNR neinitializate !", 0.0)
                                                                 : (err = "Parametrii incorecti !", 0.0));
  assignBack(a, 3, Value::date(found));
  assignBack(a, 4, Value::text(err));
  return Value::number(r, 6);
}

Value fnAnual(Args& a) {
  std::string err;
  const bool ok = a[1].isNumber() && a[1].num() != 0 ? addYear(rt::xpr::toInt(a[1].num()), &err)
                                                     : (err = "Parametrii incorecti !", false);
  assignBack(a, 2, Value::text(err));
  return Value::logical(ok);
}

Value fnIncCurs(Args& a) {
  if (auto d = dayFromValue(a[1])) addBankDay(*d);
  return Value();
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"Y_GETBNRXML", fnGetXml},     {"Y_INITBNRCURS", fnInit}, {"Y_GETBNRCURS", fnGetCurs},
    {"Y_GETBNRREEV", fnGetReev},   {"Y_GETBNRANUAL", fnAnual}, {"Y_BNRINCCURS", fnIncCurs}};

}  // namespace

// ---------------------------------------------------------------- parsing
std::optional<double> parseDecimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  if (text[0] == '-' || text[0] == '+') i = 1;
  bool digits = false, point = false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] >= '0' && text[k] <= '9') digits = true;
    else if (text[k] == '.' && !point) point = true;
    else return std::nullopt;
  }
  if (!digits) return std::nullopt;
  double v = 0;
  const char* b = text.data() + (text[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(b, text.data() + text.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<BankFeed> parseBankFeed(std::string_view xml) {
  if (xml.empty() || xml.size() > kMaxFeedBytes) return std::nullopt;
  // No network, no entity expansion, no messages on the terminal.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "feed.xml", nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  if (!doc) return std::nullopt;
  xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root || !isBankElement(root, "DataSet")) return std::nullopt;
  BankFeed feed;
  bool havePublished = false;
  if (!walk(root, &feed, &havePublished) || !havePublished || feed.published == 0) return std::nullopt;
  // Nothing is published for a day to come: such a date would make every
  // later day admissible. A day's slack allows for the clocks' time zones.
  if (feed.published > rt::xpr::localTimeNow().julianDay + 1) return std::nullopt;
  for (const BankDay& d : feed.days)
    if (d.date > feed.published) return std::nullopt;
  return feed;
}

std::optional<BankFeed> fetchBankFeed(const std::string& address, std::string* err) {
  const std::string file = downloadPath();
  std::error_code ec;
  std::filesystem::remove(file, ec);
  bool tooLarge = false;
  const bool ran = download(address, file, &tooLarge);
  // The fetch's own file is private to its maker; the download gets the
  // rights of every file the programs create.
  if (ran) tools::ensureStandardRights(file);
  std::error_code sizeError;
  const std::uintmax_t size = ran ? std::filesystem::file_size(file, sizeError) : 0;
  // Looked at before it is read: an oversized feed never reaches memory.
  if (ran && !sizeError && size > kMaxFeedBytes) tooLarge = true;
  const std::string text = ran && !tooLarge ? readFeedFile(file, &tooLarge) : std::string();
  if (tooLarge) {
    std::filesystem::remove(file, ec);
    *err = "Eroare structura(" + address + ")!";
    return std::nullopt;
  }
  if (text.empty()) {
    *err = "Eroare acces(" + address + ") !";
    return std::nullopt;
  }
  auto feed = parseBankFeed(text);
  if (!feed) *err = "Eroare structura(" + address + ")!";
  return feed;
}

void addBankDay(const BankDay& day) {
  if (day.date == 0 || cache().days.count(day.date)) return;
  auto& rates = cache().days[day.date];
  for (const auto& [cur, rate] : day.rates) rates.emplace(cur, rate);
}

bool loadBankYear(int year, std::int32_t* minDate, std::int32_t* published, std::string* err) {
  *minDate = 0;
  *published = 0;
  if (year == 0) {
    *err = "Parametrii incorecti !";
    return false;
  }
  Cache& c = cache();
  emptyCache();
  c.year = year;
  c.published = 0;
  const Settings& s = readSettings();
  c.minDate = *minDate = s.minDate;
  auto fail = [&](std::string message) {
    emptyCache();
    *err = std::move(message);
    return false;
  };
  auto daily = fetchBankFeed(s.daily, err);
  if (!daily) return fail(*err);
  c.published = *published = daily->published;
  const int pubYear = civil(daily->published).year;
  if (pubYear < year) return fail("An " + std::to_string(year) + " > ultima publicare:" + dayText(c.published) + " !");
  if (year < civil(s.minDate).year)
    return fail("An " + std::to_string(year) + " < data minima:" + dayText(s.minDate) + " !");
  if (year == pubYear && !daily->days.empty()) addBankDay(daily->days.front());
  if (!addYear(year, err)) return fail(*err);
  if (year > kFirstYearWithPrevious && !addYear(year - 1, err)) return fail(*err);
  return true;
}

double bankOperationRate(std::int32_t date, const std::string& currency, std::int32_t* found, std::string* err) {
  *found = 0;
  const Cache& c = cache();
  const std::string cur = rt::xpr::trimBoth(currency);
  if (c.year == 0) return *err = "Cursuri BNR neinitializate !", 0;
  if (date == 0 || cur.empty()) return *err = "Parametrii incorecti !", 0;
  if (civil(date).year != c.year)
    return *err = "An " + dayText(date) + " # anul initializat:" + std::to_string(c.year) + " !", 0;
  if (date < c.minDate) return *err = "Data " + dayText(date) + " < data minima:" + dayText(c.minDate) + " !", 0;
  if (date > c.published + 1) return *err = "Data " + dayText(date) + " > ultima publicare+1 zile!", 0;
  if (auto r = firstPresent(date - 1, date - 6, cur, found, err)) return *r;
  *err = "Date absente(" + dayText(date - 6) + "-" + dayText(date - 1) + "), incoerenta structura cursuri!";
  return 0;
}

double bankRevaluationRate(const std::string& month, const std::string& currency, std::int32_t* found,
                           std::string* err) {
  *found = 0;
  const Cache& c = cache();
  const std::string cur = rt::xpr::trimBoth(currency);
  if (c.year == 0) return *err = "Cursuri BNR neinitializate !", 0;
  auto [y, m] = parseMonth(month);
  if (y == 0 || cur.empty()) return *err = "Parametrii incorecti !", 0;
  const std::string text = monthText(y, m);
  if (y != c.year) return *err = "An " + text + " # anul initializat:" + std::to_string(c.year) + " !", 0;
  if (text < monthText(c.minDate))
    return *err = "Luna " + text + " < luna datei minime:" + monthText(c.minDate) + " !", 0;
  if (text >= monthText(c.published))
    return *err = "Luna " + text + " >= luna ultimei publicari:" + monthText(c.published) + " !", 0;
  const std::int32_t first = rt::xpr::julianFromCivil(y, m, 1);
  const std::int32_t last = rt::xpr::julianFromCivil(y, m, rt::xpr::daysInMonth(y, m));
  if (auto r = firstPresent(last, first, cur, found, err)) return *r;
  *err = "Date absente(" + text + "), incoerenta structura cursuri!";
  return 0;
}

int bankCacheYear() { return cache().year; }

namespace {
[[maybe_unused]] const bool kStateResetRegistered =
    rt::xpr::registerStateReset(rt::xpr::StateLayer::kCatalogues, "catalogues/bnrcurs", resetBankRates);
}  // namespace

void resetBankRates() {
  emptyCache();
  cache().published = 0;
  cache().minDate = 0;
  settings() = Settings{};
}

std::vector<std::string> currencyCodes(std::string_view list) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t comma = list.find(',', at);
    std::string code = rt::xpr::trimBoth(std::string(list.substr(at, comma == std::string_view::npos ? list.npos : comma - at)));
    if (!code.empty() && std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return out;
}

std::string cleanCurrencyList(std::string_view list) {
  std::string out;
  int n = 0;
  for (std::string code : currencyCodes(list)) {
    if (n++ == kListSlots) break;
    code.resize(kCurrencyWidth, ' ');
    out += code + ",";
  }
  for (; n < kListSlots; ++n) out += "   ,";
  return out;
}

std::string importLogPath(bool revaluation) {
  const int slot = startup::slotOf("tmp");
  std::string dir = slot ? startup::slotInfo(slot).dir : std::string();
  return dir + (revaluation ? "BNRREV" : "BNROPE") + startup::Y_STATID() + ".TXT";
}

std::string importOperationRates(std::int32_t first, std::int32_t last, const std::string& listText) {
  const std::string title = "Preluare cursuri pentru operatii de la BNR";
  const std::string list = cleanCurrencyList(listText);
  const Cache& c = cache();
  return runImport(
      false, title, dayText(first) + "-" + dayText(last), list, " Prima zi admisa:" + dayText(c.minDate),
      "Ultima zi admisa:" + dayText(c.published + 1) + " ultima zi bancara (" + dayText(c.published) + ")",
      [&](dbf::Table& t, ImportLog& log) {
        for (const std::string& code : currencyCodes(list)) {
          std::int32_t found = 0;
          double current = storedRate(code, first, false, &found);
          for (std::int32_t day = first; day <= last; ++day) {
            const std::string at = code + "/" + dayText(day);
            commands::putMsg(Value::text("    " + at));
            std::string err;
            const double rate = bankOperationRate(day, code, &found, &err);
            if (!err.empty()) {
              log.error(at + ":" + err);
              continue;
            }
            if (seekRow(t, code, day)) {
              const double old = t.fieldNumber("CURS");
              if (differs(old, rate)) {
                log.warning(at + ":Modificare curs de operatie    din " + rate9(old) + " in " + rate9(rate));
                if (!storeRow(t, false, title, code, day, rate, std::nullopt))
                  log.error(at + ":Modificare nereusita");
              }
            } else if (differs(rate, current)) {
              if (storeRow(t, true, title, code, day, rate, std::nullopt))
                log.info(at + ":Adaugare curs de operatie " + rate9(rate));
              else
                log.error(at + ":Adaugare nereusita");
            }
            current = rate;
          }
        }
      });
}

std::string importRevaluationRates(const std::string& firstMonth, const std::string& lastMonth,
                                   const std::string& listText) {
  const std::string title = "Preluare cursuri pentru reevaluare de la BNR";
  const std::string list = cleanCurrencyList(listText);
  const Cache& c = cache();
  // Plain variables, not structured bindings: the lambda below captures
  // them, which clang before 16 refuses for bindings.
  const std::pair<int, int> first = parseMonth(firstMonth), last = parseMonth(lastMonth);
  const int fy = first.first, fm = first.second, ly = last.first, lm = last.second;
  const std::int32_t pubMonthStart = c.published ? rt::xpr::julianFromCivil(civil(c.published).year, civil(c.published).month, 1) : 0;
  return runImport(
      true, title, monthText(fy, fm) + "-" + monthText(ly, lm), list, " Prima luna admisa:" + monthText(c.minDate),
      "Ultima luna admisa:" + (pubMonthStart ? monthText(pubMonthStart - 1) : std::string()) +
          " ultima zi bancara (" + dayText(c.published) + ")",
      [&](dbf::Table& t, ImportLog& log) {
        for (const std::string& code : currencyCodes(list)) {
          for (int y = fy, m = fm; fy != 0 && (y < ly || (y == ly && m <= lm)); m == 12 ? (m = 1, ++y) : ++m) {
            const std::string month = monthText(y, m);
            commands::putMsg(Value::text("    " + code + " " + month));
            std::string err;
            std::int32_t p = 0, opFound = 0;
            const double r = bankRevaluationRate(month, code, &p, &err);
            double o = 0;
            if (err.empty()) o = bankOperationRate(p, code, &opFound, &err);
            if (!err.empty()) {
              log.error(code + "/" + month + "   " + ":" + err);
              continue;
            }
            const std::int32_t monthFirst = rt::xpr::julianFromCivil(y, m, 1);
            const std::int32_t monthLast = rt::xpr::julianFromCivil(y, m, rt::xpr::daysInMonth(y, m));
            // The other rows of the month carry no revaluation rate and the
            // bank's operation rate of their day.
            std::vector<std::uint32_t> rows;
            if (t.orderCount() > 0) t.setOrder(1);
            const std::string cur = std::string(code).append(kCurrencyWidth - std::min(code.size(), kCurrencyWidth), ' ');
            t.seek(rateKey(code, monthLast), true);
            for (; !t.eof() && std::string(t.getString(t.fieldPos("MONEDA"))) == cur; t.skip(1)) {
              const std::int32_t d = t.getDate(t.fieldPos("DATAC"));
              if (d < monthFirst) break;
              if (d != p && !t.deleted()) rows.push_back(t.recNo());
            }
            for (std::uint32_t rec : rows) {
              t.goTo(rec);
              const std::int32_t d = t.getDate(t.fieldPos("DATAC"));
              const std::string at = code + "/" + dayText(d);
              std::string rowErr;
              std::int32_t f = 0;
              const double op = bankOperationRate(d, code, &f, &rowErr);
              if (!rowErr.empty()) {
                log.error(at + "   " + ":" + rowErr);
                continue;
              }
              const double oldRev = t.fieldNumber("CURSREV"), oldCurs = t.fieldNumber("CURS");
              if (oldRev == 0 && !differs(oldCurs, op)) continue;
              if (oldRev != 0)
                log.warning(at + ":Modificare curs de reevaluare din " + rate9(oldRev) + " in " + rate9(0));
              if (differs(oldCurs, op))
                log.warning(at + ":Modificare curs de operatie   din " + rate9(oldCurs) + " in " + rate9(op));
              if (!storeRow(t, false, title + "-mod.0", code, d, op, 0.0)) log.error(at + ":Modificare nereusita");
            }
            const std::string at = code + "/" + dayText(p);
            if (seekRow(t, code, p)) {
              const double oldRev = t.fieldNumber("CURSREV"), oldCurs = t.fieldNumber("CURS");
              if (differs(oldRev, r) || differs(oldCurs, o)) {
                log.info(at + ":Modificare curs de reevaluare din " + rate9(oldRev) + " in " + rate9(r));
                if (differs(oldCurs, o))
                  log.warning(at + ":Modificare curs de operatie   din " + rate9(oldCurs) + " in " + rate9(o));
                if (!storeRow(t, false, title, code, p, o, r)) log.error(at + ":Modificare nereusita");
              }
            } else if (storeRow(t, true, title, code, p, o, r)) {
              log.info(at + ":Adaugare   curs de reevaluare " + rate9(r) + ", curs de operatie " + rate9(o));
            } else {
              log.error(at + ":Adaugare nereusita");
            }
          }
        }
      });
}

void RegisterBankRates() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace catalogues
