/*
 * Lets the user keep the exchange rates of table csch: forms for adding, editing and deleting, the
 * browse screen with its menu, a pick list, listings and the dialogs that import the bank's rates.
 * The table engine runs most operations and calls back through the hooks, which build the form,
 * check it and write the log. One form serves both kinds of rate, so withForm sets a flag in the
 * module state before an engine call, and the form, its checks and the print columns read it. The
 * same state carries the add date and the rate already warned about from one callback to the next.
 * An import loads the year's rates first, then tests the period against them, asks, and only then
 * writes.
 */
#include "catalogues/cschform.hpp"

#include <algorithm>
#include <cmath>

#include "catalogues/bnrcurs.hpp"
#include "catalogues/cschrates.hpp"
#include "commands/gcmd.hpp"
#include "entry/fscroll.hpp"
#include "editors/ymemo.hpp"
#include "entry/getsys.hpp"
#include "print/precords.hpp"
#include "print/print.hpp"
#include "runtime/dbf/binding.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "startup/ylogop.hpp"
#include "startup/yvrmbeg.hpp"
#include "tables/xaccesb.hpp"
#include "tools/xtools.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"
#include "runtime/xpr/varnames.hpp"

namespace vars = rt::xpr::vars;

namespace catalogues {

using namespace tables::kit;

namespace {

namespace dbf = rt::dbf;
namespace key = rt::term::key;
using rt::xpr::ValueVector;

constexpr int kFormWidth = 65;
// Measured against the new rate, not the previous one; a difference of exactly this much already
// warns.
constexpr double kWarnPercent = 10;

// ---------------------------------------------------------------- module state
struct FormState {
  // Set by withForm for the length of one engine call; the form, rateError and the print columns
  // choose between CURS and CURSREV by it.
  bool revaluation = false;     // the form edits CURSREV
  // 0 stands for today. The read hook fills it when an added form is accepted and afterInit puts
  // it in the next form.
  std::int32_t addDate = 0;     // the date the next added form starts on
  // Written by the read hook and tested by addLoop, which goes on only while it is true.
  bool lastAccepted = false;    // the last form was accepted
  // NAN marks that nothing was warned about: it compares unequal to every number, so the first
  // doubtful rate is reported.
  double warnedRate = NAN;      // the rate already warned about
};
// The single instance is created on first use and lives for the run, so a value left in it is seen
// by the next form.
FormState& state() {
  static FormState s;
  return s;
}

using rt::xpr::padRight;

// Turns a plain function into a block for a menu line or a key. It answers true, where the blocks
// that leave a window without a choice answer false.
Value menuBlock(std::function<void()> fn) {
  return nativeFn([fn](std::span<const Value>) {
    fn();
    return Value::logical(true);
  });
}

std::int32_t today() { return rt::xpr::localTimeNow().julianDay; }

// Answers 0 when the variable does not hold a date, and callers take 0 as "no date".
std::int32_t dateVar(const std::string& name) {
  Value v = recordVar(name);
  return v.isDate() ? v.julian() : 0;
}
// Answers 0 when the variable does not hold a number, so an unusable rate is treated like one that
// is not filled in.
double numberVar(const std::string& name) {
  Value v = recordVar(name);
  return v.isNumber() ? v.num() : 0;
}

void errorMessage(const std::string& text) { ui::showMessage(ui::kLevelError, text, Value::number(0)); }

// ---------------------------------------------------------------- helps
// F1: the terms of rubric "Moneda"; the chosen one typed (and accepted).
Value currencyHelp(bool enter) { return rubricTermsHelp(kCurrencyRubric, enter); }

// ---------------------------------------------------------------- checks
std::string dateError() {
  // Date and currency can be typed only while adding, so an edited or deleted row is not tested
  // against itself as a duplicate.
  if (currentOperation() != "A") return "";
  if (dateVar("CSCH_DATAC") == 0) return "Data incorecta !";
  const std::string cur = trimBoth(recordText("CSCH_MONEDA"));
  // The date comes before the currency in the form. With no currency yet there is no key to look
  // for, and currencyError repeats this check once the currency is typed.
  if (cur.empty()) return "";
  const tables::TableDef* d = tables::findTableDef("csch");
  Value name, nb;
  AreaKeeper keep;
  dbf::Table* t = openTable("csch");
  // The lookup may move the table, so the row is noted here and restored before the answer is
  // given.
  std::uint32_t pos = t ? t->recNo() : 0;
  bool exists = d && tables::tableLookup(*d, Value::text(rateKey(cur, dateVar("CSCH_DATAC"))), &name, &nb);
  if (t) t->goTo(pos);
  return exists ? "Curs de schimb EXISTENT !" : "";
}

std::string currencyError() {
  if (currentOperation() != "A") return "";
  const std::string cur = trimBoth(recordText("CSCH_MONEDA"));
  if (cur.empty()) return "Moneda vida !";
  if (!currencyTerm(cur)) return "Moneda INEXISTENTA in DICTIONAR !";
  // Ends with the date check, because the pair of currency and date has to be new and the pair is
  // complete only now.
  return dateError();
}

// A negative rate is refused each time, while a large change from the previous rate is refused
// once and passes when the same rate is confirmed.
std::string rateError() {
  const bool rev = state().revaluation;
  const double rate = numberVar(rev ? "CSCH_CURSREV" : "CSCH_CURS");
  if (rate < 0) return "Curs negativ !";
  const std::int32_t date = dateVar("CSCH_DATAC");
  std::int32_t found = 0;
  // The search starts on the day before, so that the row being edited is not compared with itself.
  // Without a date the previous rate is 0, which rateWarning takes as nothing to compare.
  const double previous = date ? storedRate(trimBoth(recordText("CSCH_MONEDA")), date - 1, rev, &found) : 0;
  return rateWarning(rate, previous);
}

// Adapts a check to a field's validation block. A check answers an empty text when the value is
// acceptable and the message to show otherwise.
Value validOf(std::string (*fn)()) {
  return nativeFn([fn](std::span<const Value>) { return Value::logical(refuse(fn())); });
}

// ---------------------------------------------------------------- the forms
Value rateForm(const std::string&) {
  // The same builder serves adding, editing and deleting: the operation decides which fields can
  // be typed in, the revaluation flag which rate is shown.
  const std::string oper = currentOperation();
  const bool rev = state().revaluation;
  const bool del = oper == "D";
  // Date and currency form the row's key, so they can be entered when adding and are only
  // displayed in the other operations.
  const int keyStatus = oper == "A" ? entry::kStatusEmpty : entry::kStatusDisplay;
  // The rate is open both when adding and when editing; in other operations, such as deleting, it
  // is only displayed.
  const int rateStatus = oper == "A" ? entry::kStatusEmpty : oper == "E" ? entry::kStatusValid : entry::kStatusDisplay;
  const std::string title = operationPrefix() + (rev ? "CURS DE SCHIMB REEVALUARE" : del ? "CURS DE SCHIMB" : "CURS DE SCHIMB OPERATIE");
  ValueVector items;
  items.push_back(formSay(1, 4, "Data:"));
  items.push_back(formGet(1, 10, "CSCH_DATAC", 0, "@D", keyStatus, validOf(dateError), calendarHelp()));
  items.push_back(formSay(1, 23, "1"));
  items.push_back(formGet(1, 25, "CSCH_MONEDA", 0, "@!", keyStatus, validOf(currencyError), currencyHelp(true)));
  items.push_back(formSay(1, 29, "="));
  items.push_back(formGet(1, 31, rev ? "CSCH_CURSREV" : "CSCH_CURS", 0, "99.999999", rateStatus, validOf(rateError)));
  items.push_back(formSay(1, 41, "LEI"));
  // Deleting removes the row with both of its rates, so the second one is shown too and the hint
  // about the banking day is left out.
  if (del) {
    items.push_back(formSay(1, 45, "/"));
    items.push_back(formGet(1, 47, "CSCH_CURSREV", 0, "99.999999", entry::kStatusDisplay));
    items.push_back(formSay(1, 57, "LEI"));
  } else {
    items.push_back(formSay(3, 4, rev ? "Se inscrie cursul de schimb din ziua bancara respectiva"
                                      : "Se inscrie cursul de schimb din ziua bancara precedenta"));
  }
  auto& con = rt::term::console();
  const int rows = del ? 7 : 9;
  // Centres the window but keeps it off the top row. With maxRow 24 and nine rows, (25 - 9) / 2
  // gives row 8 and the window ends on row 16; with maxCol 79, (80 - 65) / 2 gives column 7.
  const int top = std::max(1, (con.maxRow() + 1 - rows) / 2);
  const int left = std::max(0, (con.maxCol() + 1 - kFormWidth) / 2);
  return entry::newGetWindow(Value::text("O"), Value::number(top), Value::number(left), Value::number(top + rows - 1),
                             Value::number(left + kFormWidth - 1), Value::text(title), Value::text("GET"),
                             Value::array(std::move(items)), {});
}

// Runs an engine operation with the revaluation form or the operation form.
template <typename F>
void withForm(bool revaluation, F fn) {
  // The earlier value is put back rather than false, so an operation started inside another one
  // returns the outer one its own form.
  const bool before = state().revaluation;
  state().revaluation = revaluation;
  fn();
  state().revaluation = before;
}

// CSCH_ADD: forms until Esc, each next one on the previous one's date.
void addLoop() {
  const tables::TableDef* d = tables::findTableDef("csch");
  if (!d) return;
  // Forgets the date of an earlier run of forms, so the first form proposes today.
  state().addDate = 0;
  withForm(false, [d] {
    do {
      // Cleared before each form, because an add that ends before its form is read would otherwise
      // leave the last answer standing and the loop would not stop.
      state().lastAccepted = false;
      tables::recordAdd(*d, "r");
    } while (state().lastAccepted);
  });
}

// ---------------------------------------------------------------- selective delete
// The records the browse shows: its column filters and the table's filter,
// walked in the browse's own order. Empty without a browse.
std::vector<std::uint32_t> browsedRecords(const Value& browse) {
  // The walk moves the table and leaves it where the browse ends. Callers position it again and
  // select csch themselves.
  std::vector<std::uint32_t> out;
  if (!entry::isFileWindow(browse)) return out;
  dbf::Table* t = entry::tableOf(browse);
  if (!t) return out;
  // yfSkip answers how many rows it moved, so anything but 1 means there is no next row.
  for (bool more = entry::yfGoTop(browse, entry::Mode::kSelect); more && !entry::yfEof(browse, entry::Mode::kSelect);
       more = entry::yfSkip(1, browse, entry::Mode::kSelect) == 1)
    out.push_back(t->recNo());
  return out;
}

// The browse is found through the script variable its window was stored in. Without such a
// variable the answer is Nil, which callers test with isFileWindow.
Value currentBrowse() {
  rt::xpr::VarCell w = rt::xpr::findVariable(vars::kXWfile);
  return w ? *w : Value{};
}

// The index order the browse walks in (its seek column's).
int browseOrder(const Value& browse) {
  // Answers 0 when the browse has no numeric order; the date layout of the listing is chosen for
  // order 2 only.
  const Value& o = ui::el(ui::el(browse, ui::kWParams), entry::kPOrder);
  return o.isNumber() ? static_cast<int>(o.num()) : 0;
}

void deleteSelected() {
  std::string answer = "N";
  // The answer starts as "N", so accepting the question unchanged deletes nothing.
  if (!ui::query("Stergeti cursurile selectate ? [D,N] : ", "DN", &answer) || answer != "D") return;
  dbf::Table* t = openTable("csch");
  if (!t) return;
  const Value browse = currentBrowse();
  AreaKeeper keep;
  startup::areas().select("csch");
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  rt::xpr::PrivateScope scope;
  // Declared in a private scope, so the deletion's operation code disappears when the function
  // ends.
  scope.declare(vars::kXOper, Value::text("D"));
  bool done = false;
  // The table is locked before the log and released after it. If the log lock is refused, the
  // table lock is still released, no row is touched and the failure message appears.
  if (startup::Y_FILLOCK()) {
    if (startup::Y_LOGLOCK()) {
      // Gathered first, under the lock, so that the walk never steps from
      // a row it has just deleted.
      const std::vector<std::uint32_t> rows = browsedRecords(browse);
      startup::areas().select("csch");
      // One pair of "<" and ">" marks encloses the whole batch, where the hooks write such a pair
      // around a single store.
      startup::Y_LOG("<");
      bool deleted = true;
      for (std::uint32_t rec : rows) {
        t->goTo(rec);
        // A gathered row may not be reachable any more; it is passed over and does not count as a
        // failure.
        if (t->eof()) continue;
        // Each row is written before the next move: a move would write it
        // itself and keep a refusal only in the table's status, so that
        // the rows the disk refused would pass for deleted.
        if (!dbf::retryOrRaise(
                [t] {
                  dbf::Status st = t->deleteRecord();
                  return st.ok() ? t->flush() : st;
                },
                0, "DELETE")) {
          // Stops at the first row refused. The rows deleted before it are still committed, since
          // commitAreas runs before this flag is tested, but the user is told that the deletion
          // failed.
          deleted = false;
          break;
        }
      }
      // A deletion the disk refused is not reported as done.
      done = startup::commitAreas() && deleted;
      startup::Y_LOG(">");
      startup::Y_LOGUNLOCK();
    }
    startup::Y_UNLOCK();
  }
  // Covers a refused lock as well as a refused write, as the flag becomes true only after a full
  // commit.
  if (!done) ui::showMessage(ui::kLevelError, "Stergere NEREUSITA !", Value::number(1));
  t->goTop();
}

// ---------------------------------------------------------------- bank pages
struct BankPage {
  std::string name, address;
};
// A BANCA... setting of [CURS_SCHIMB] is {name, address} (1-based).
enum BankPageEl : int { kBankName = 1, kBankAddress, kBankPageSize = 2 };
// Collects the entries whose key begins with BANCA and gives the length of the longest name in
// *width. An entry of another shape is passed over, so one bad setting does not hide the others.
std::vector<BankPage> bankPages(int* width) {
  std::vector<BankPage> out;
  *width = 0;
  auto list = std::make_shared<ValueVector>();
  // A section that is missing or fails to load gives an empty list, so the screen opens without
  // its first menu item instead of failing.
  try {
    if (!startup::readParamSection("CURS_SCHIMB", list)) return out;
  } catch (...) {
    return out;
  }
  for (const Value& pair : *list) {
    if (!pair.isArray() || pair.arr()->size() < startup::kParamEntrySize) continue;
    const Value& key = (*pair.arr())[startup::kEntryKey - 1];
    // A search limited to position 0 is a prefix test: "BANCA2" is taken, "XBANCA" is not.
    if (!key.isText() || trimBoth(key.str()).rfind("BANCA", 0) != 0) continue;
    const Value& v = (*pair.arr())[startup::kEntryValue - 1];
    // The size is tested before the two elements are read; the enum counts from 1, hence the - 1
    // in the indexes.
    if (!v.isArray() || v.arr()->size() < kBankPageSize) continue;
    const Value& name = (*v.arr())[kBankName - 1];
    const Value& address = (*v.arr())[kBankAddress - 1];
    if (!name.isText() || !address.isText()) continue;
    out.push_back({trimRight(name.str()), address.str()});
    *width = std::max(*width, static_cast<int>(out.back().name.size()));
  }
  return out;
}

// RUND: the web page through the general command "RUND".
bool showWebPage(const std::string& address) {
  std::string browser;
  // The environment variable chooses the browser; unset or empty, the default name is used.
  if (const char* e = std::getenv("Y_EXEHTM"); e && *e) browser = e;
  else browser = "iexplore";
  // Without the command table or a RUND command in it nothing is opened, and the answer is true
  // all the same.
  if (!commands::gcmdTableExists() || !commands::gcmdBegin("RUND")) return true;
  rt::xpr::PrivateScope scope;
  // The command finds the browser and the address in this variable, so the scope has to last until
  // gcmdRun returns.
  scope.declare(vars::kX1, Value::array({Value::text(browser), Value::text(address)}));
  commands::gcmdRun();
  commands::gcmdEnd();
  return true;
}

ValueVector bankPageItems() {
  int width = 0;
  ValueVector items;
  for (const BankPage& p : bankPages(&width)) {
    // Each menu block needs a copy of its own: the list of pages is gone when the loop ends, long
    // before a line is chosen.
    std::string address = p.address;
    items.push_back(ui::newPCmd(Value::text(p.name), menuBlock([address] { showWebPage(address); }), {}, {}));
  }
  return items;
}

void viewBankPages() {
  ValueVector items = bankPageItems();
  // The menu needs at least one line, so an empty list ends in a warning instead.
  if (items.empty()) {
    ui::showMessage(ui::kLevelWarning, "Nu exista pagini definite in parametrii pentru cursuri de schimb !",
                    Value::number(0));
    return;
  }
  runPullDown(4, {}, Value::number(72), "Vizualizare cursuri de schimb", "HELP", items,
              "Enter      - Revenire cu selectie");
}

// ---------------------------------------------------------------- the import dialogs
std::string dayText(std::int32_t j) { return rt::xpr::dateToText(j, "dd.mm.yyyy"); }

// The distinct currencies of the rows of the 60 days before the newest row,
// newest first, at most ten.
std::string defaultCurrencies() {
  std::string list;
  dbf::Table* t = openTable("csch");
  if (!t) return cleanCurrencyList("");
  AreaKeeper keep;
  // Row and order are noted because the walk below changes both; the table may be in use by the
  // browse.
  const std::uint32_t pos = t->recNo();
  const int order = t->order();
  const int datePos = t->fieldPos("DATAC");
  // The second index is the one by date. Without it, or without the date field, the dialog starts
  // with an empty list of slots.
  if (t->orderCount() >= 2 && datePos > 0) {
    t->setOrder(2);
    t->goBottom();
    const std::int32_t newest = t->eof() ? 0 : t->getDate(datePos);
    // Walks back from the newest row while the date is at most 60 days older: with a newest day N,
    // a row of N - 60 is still taken and one of N - 61 ends the walk. On an empty table eof ends
    // it at once.
    for (; !t->bof() && !t->eof() && t->getDate(datePos) >= newest - 60; t->skip(-1)) {
      list += t->fieldText("MONEDA") + ",";
      if (currencyCodes(list).size() >= 10) break;
    }
  }
  // The order is set back before the row, so the table stands on its old row in its old order.
  t->setOrder(order);
  t->goTo(pos);
  return cleanCurrencyList(list);
}

// VALID_STRMONEZI: codes of three letters four apart, at least one, each a
// currency of the dictionary.
bool validCurrencyList(const std::string& list) {
  bool any = false;
  // Each slot is three letters and a comma, so "EUR,USD," is read at 0 and at 4. Blank slots are
  // allowed between codes, but one unknown code refuses the whole list.
  for (size_t at = 0; at < list.size(); at += 4) {
    const std::string code = trimBoth(list.substr(at, 3));
    if (code.empty()) continue;
    if (!currencyTerm(code)) return false;
    any = true;
  }
  return any;
}

std::string listError() {
  // A missing variable gives Nil, which is refused like an incorrect list.
  Value v = rt::xpr::findVariable("BNR_MONEDE") ? *rt::xpr::findVariable("BNR_MONEDE") : Value();
  return v.isText() && validCurrencyList(v.str()) ? "" : "Lista monede incorecta !";
}
std::string startDateError() { return dateVar("BNR_DE") ? "" : "Data incorecta !"; }
std::string endDateError() { return dateVar("BNR_PINA") ? "" : "Data incorecta !"; }

// Splits "yyyy.mm" into year and month, with {0, 0} for anything else; callers only test the year.
// "2024.02" gives {2024, 2}, while "2024.13" has the right shape but fails the month's range.
std::pair<int, int> monthOf(const std::string& text) {
  if (text.size() != 7 || text[4] != '.') return {0, 0};
  for (int i : {0, 1, 2, 3, 5, 6})
    if (!std::isdigit(static_cast<unsigned char>(text[static_cast<size_t>(i)]))) return {0, 0};
  // The digits were checked above, so stoi cannot throw on these parts.
  int y = std::stoi(text.substr(0, 4)), m = std::stoi(text.substr(5, 2));
  return m >= 1 && m <= 12 && y > 0 ? std::pair<int, int>{y, m} : std::pair<int, int>{0, 0};
}
std::string startMonthError() { return monthOf(recordText("BNR_DE")).first ? "" : "Perioada incorecta !"; }
std::string endMonthError() { return monthOf(recordText("BNR_PINA")).first ? "" : "Perioada incorecta !"; }

std::string monthText(int y, int m) {
  // Year and month are padded with zeros so that the texts compare in calendar order: "2023.12" <
  // "2024.01" and "2024.09" < "2024.10". importDialog relies on this for its limits.
  std::string year = std::to_string(y), month = std::to_string(m);
  return std::string(year.size() < 4 ? 4 - year.size() : 0, '0') + year + "." + (m < 10 ? "0" : "") + month;
}

// The 24 months before the current one, newest first.
void monthHelp() {
  const auto now = rt::xpr::civilFromJulian(today());
  std::vector<std::pair<std::string, std::string>> lines;
  int y = now.year, m = now.month;
  for (int i = 0; i < 24; ++i) {
    // The month is lowered before the line is added, so the current month is left out and January
    // steps to December of the year before. Opened in 2024.01, the list runs from 2023.12 down to
    // 2022.01.
    if (--m == 0) m = 12, --y;
    // The first text is the line shown, the second the value typed into the field.
    lines.emplace_back("   " + monthText(y, m) + "     ", monthText(y, m));
  }
  pickAndType("   Perioada   ", lines);
}

// The fields are tied to BNR_DE, BNR_PINA and BNR_MONEDE, which importDialog must have declared
// before. The checks read them by the same names, as months for revaluation and as dates for
// operations.
Value dialog(bool revaluation) {
  ValueVector items;
  items.push_back(formSay(1, 3, "Perioada:"));
  if (revaluation) {
    Value months = nativeFn([](std::span<const Value>) {
      monthHelp();
      return Value();
    });
    items.push_back(formGet(1, 13, "BNR_DE", 0, "9999.99", entry::kStatusValid, validOf(startMonthError), months));
    items.push_back(formSay(1, 21, "-"));
    items.push_back(formGet(1, 23, "BNR_PINA", 0, "9999.99", entry::kStatusValid, validOf(endMonthError), months));
    items.push_back(formSay(1, 31, "(format aaaa.ll)"));
  } else {
    // Dates are shown with the century: the second one and the dash move
    // two columns to the right of where two-digit years would put them.
    items.push_back(formGet(1, 13, "BNR_DE", 0, "@D", entry::kStatusValid, validOf(startDateError), calendarHelp()));
    items.push_back(formSay(1, 24, "-"));
    items.push_back(formGet(1, 26, "BNR_PINA", 0, "@D", entry::kStatusValid, validOf(endDateError), calendarHelp()));
  }
  items.push_back(formSay(3, 3, "  Monede:"));
  // The picture repeats "XXX," ten times, the same slots cleanCurrencyList pads its list to, and
  // "@!" turns the letters into capitals.
  std::string picture = "@! ";
  for (int i = 0; i < 10; ++i) picture += "XXX,";
  // The chosen currency is typed without accepting the field, since the list takes several codes.
  items.push_back(formGet(3, 13, "BNR_MONEDE", 0, picture, entry::kStatusValid, validOf(listError), currencyHelp(false)));
  const char* const opText[] = {"Pentru operatii cursurile vor fi cele publicate in", "ultima zi bancara anterioara operatiei.",
                                "Cursurile vor fi inscrise pentru ziua urmatoare datei", "publicarii."};
  const char* const revText[] = {"Pentru reevaluare cursurile vor fi cele publicate in", "ultima zi bancara din luna.",
                                 "Cursurile vor fi inscrise pentru data publicarii."};
  int row = 5;
  if (revaluation)
    for (const char* l : revText) items.push_back(formSay(row++, 3, l));
  else
    for (const char* l : opText) items.push_back(formSay(row++, 3, l));
  auto& con = rt::term::console();
  // Operations need one row more, as their explanation has four lines against three for
  // revaluation.
  const int rows = revaluation ? 12 : 13, width = 60;
  const int top = std::max(1, (con.maxRow() + 1 - rows) / 2);
  const int left = std::max(0, (con.maxCol() + 1 - width) / 2);
  return entry::newGetWindow(Value::text("O"), Value::number(top), Value::number(left), Value::number(top + rows - 1),
                             Value::number(left + width - 1),
                             Value::text(revaluation ? "Preluare cursuri pentru reevaluare de la BNR"
                                                     : "Preluare cursuri pentru operatii de la BNR"),
                             Value::text("GET"), Value::array(std::move(items)), {});
}

// Only a logical true counts as accepted; any other result of the form is treated as Esc.
bool readDialog(const Value& form) {
  ui::begWindow(form, {});
  Value r = entry::readForm(form);
  ui::endWindow(form, {});
  return r.isLogical() && r.logical();
}

void showLog(const std::string& path, const std::string& title) {
  if (path.empty()) return;
  editors::viewFile(path, Value::text(title), 100, 60, "L");
}

// CSCH_BNROPE / CSCH_BNRREV: the dialog until the period passes or Esc,
// the year's rates, the question, the import and its log.
bool importDialog(bool revaluation) {
  const std::string title =
      revaluation ? "Preluare cursuri pentru reevaluare de la BNR" : "Preluare cursuri pentru operatii de la BNR";
  rt::xpr::PrivateScope scope;
  const auto now = rt::xpr::civilFromJulian(today());
  // The last complete month is proposed; in January that is December of the previous year.
  const std::string lastMonth = now.month == 1 ? monthText(now.year - 1, 12) : monthText(now.year, now.month - 1);
  // The three values are declared outside the loop, so after a refused period the dialog shows
  // again what the user typed.
  scope.declare("BNR_DE", revaluation ? Value::text(lastMonth) : Value::date(today()));
  scope.declare("BNR_PINA", revaluation ? Value::text(lastMonth) : Value::date(today()));
  scope.declare("BNR_MONEDE", Value::text(defaultCurrencies()));
  AreaKeeper keep;
  for (;;) {
    Value form = dialog(revaluation);
    // Esc is a normal way out and answers true, as a finished import does.
    if (!readDialog(form)) return true;
    std::int32_t first = 0, last = 0;
    int firstYear = 0, lastYear = 0;
    std::string firstText, lastText;
    if (revaluation) {
      auto [fy, fm] = monthOf(recordText("BNR_DE"));
      auto [ly, lm] = monthOf(recordText("BNR_PINA"));
      firstYear = fy, lastYear = ly;
      // Months become their first days, so both kinds of period can be compared by the same test
      // of first against last.
      first = rt::xpr::julianFromCivil(fy, fm, 1);
      last = rt::xpr::julianFromCivil(ly, lm, 1);
      firstText = recordText("BNR_DE"), lastText = recordText("BNR_PINA");
    } else {
      first = dateVar("BNR_DE"), last = dateVar("BNR_PINA");
      firstYear = rt::xpr::civilFromJulian(first).year, lastYear = rt::xpr::civilFromJulian(last).year;
      firstText = dayText(first), lastText = dayText(last);
    }
    if (first > last) {
      errorMessage(revaluation ? "Perioada inceput > Perioada sfarsit!" : "Data inceput > Data sfarsit!");
      continue;
    }
    // The cache holds the rates of a single year, so a period that crosses into another year has
    // to be imported in two runs.
    if (firstYear != lastYear) {
      errorMessage(revaluation ? "Perioade din ani diferiti !" : "Date din ani diferiti !");
      continue;
    }
    ui::showMessage(ui::kLevelHelp, "Asteptati, se acceseaza site-ul BNR...", {});
    std::int32_t minDate = 0, published = 0;
    std::string err;
    // A failed download or feed returns to the dialog, where the user can try again or leave.
    if (!loadBankYear(firstYear, &minDate, &published, &err)) {
      errorMessage(err);
      continue;
    }
    const std::string pub = dayText(published);
    const auto p = rt::xpr::civilFromJulian(published);
    // A month's revaluation rate needs its last banking day, so the month of the last publication
    // is not admitted yet. Published on 15 May, the start is 1 May, the day before it 30 April,
    // and April is the last month allowed.
    const std::int32_t pubMonthStart = rt::xpr::julianFromCivil(p.year, p.month, 1);
    if (revaluation) {
      const auto m = rt::xpr::civilFromJulian(minDate);
      const auto before = rt::xpr::civilFromJulian(pubMonthStart - 1);
      const std::string firstMonth = monthText(m.year, m.month), lastAdmitted = monthText(before.year, before.month);
      // Compared as text, which works because both sides are "yyyy.mm" with zeros.
      if (firstText < firstMonth) {
        errorMessage(firstText + " < prima luna admisa:" + firstMonth);
        continue;
      }
      if (lastText > lastAdmitted) {
        errorMessage(lastText + " > ultima luna admisa:" + lastAdmitted + " ultima zi bancara (" + pub + ")");
        continue;
      }
    } else {
      if (first < minDate) {
        errorMessage(firstText + " < prima zi admisa:" + dayText(minDate));
        continue;
      }
      // An operation takes the rate published before its day, so a publication on day P serves P +
      // 1 too. P + 2 is refused, as its rate may depend on a publication of P + 1.
      if (last > published + 1) {
        errorMessage(lastText + " > ultima zi admisa:" + dayText(published + 1) + " ultima zi bancara (" + pub + ")");
        continue;
      }
    }
    std::string answer = "N";
    // Anything but "D" goes back to the dialog, with the rates loaded but nothing written.
    if (!ui::query("Preluati ? [D/N] : ", "DN", &answer) || answer != "D") continue;
    // The import functions work on csch as the selected table, and the dialog may have left
    // another one selected.
    startup::areas().select("csch");
    const std::string list = recordText("BNR_MONEDE");
    const std::string path =
        revaluation ? importRevaluationRates(firstText, lastText, list) : importOperationRates(first, last, list);
    showLog(path, title);
    return true;
  }
}

// ---------------------------------------------------------------- the screen
Value rateColumn(const std::string& heading, const std::string& expr, const std::string& picture,
                 const std::string& pred, const Value& f1, int order) {
  // expr becomes the column's value block and pred its filter. An order of 0 is passed as Nil, for
  // a column without an index to seek in.
  return entry::newFColumn(Value::text(heading), rt::xpr::compileBlock("{|| " + expr + "}"), Value::text(picture),
                           Value::text(""), rt::xpr::compileBlock(pred), Value::text(""),
                           order > 0 ? Value::number(order) : Value{}, f1, {});
}

// The rates by date: one line per date the browse shows, one column per
// currency of the dictionary (as many as the widest printable line holds).
// The first line holds the rates valid the day before the first date, the
// last one those valid on the last date; between them a currency's cell is
// "-" on a day none of its rows is dated.
void printRatesByDate(dbf::Table& t, bool revaluation) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kXOper, Value::text("P"));
  if (!tables::accessTest("P", "")) return;
  // The dictionary is opened for the list of currencies; csch is selected again because opening
  // may change the current area.
  OpenedAliases dictionary({"dict"});
  startup::areas().select("csch");
  std::vector<std::string> currencies = currencyTerms();
  // A blank first term would give a column without a currency.
  if (!currencies.empty() && trimBoth(currencies.front()).empty()) currencies.erase(currencies.begin());
  // Equal widths keep the headings aligned with the cells.
  for (std::string& c : currencies) c = padRight(trimBoth(c), kCurrencyWidth);
  // Without a printer table the listing is laid out for a plain 80-column page.
  const int widest = print::widestPrintWidth();
  const int width = widest > 0 ? widest : 80;
  // Each currency takes ten positions, so a width of 80 holds (80 - 22) / 10 = 5 currencies and
  // one of 132 holds 11. The first ones of the dictionary are kept; a very narrow page gives none
  // instead of a negative count.
  currencies.resize(std::min<size_t>(currencies.size(), static_cast<size_t>(std::max(0, (width - 22) / 10))));
  const int ratePos = t.fieldPos(revaluation ? "CURSREV" : "CURS");
  const int datePos = t.fieldPos("DATAC");
  if (ratePos <= 0 || datePos <= 0) return;
  // The dates of the rows the browse shows (without one, of the table as
  // its filter lets it through), each once, in date order.
  std::vector<std::int32_t> dates;
  const int order = t.order();
  const std::uint32_t rec = t.recNo();
  const Value browse = currentBrowse();
  auto take = [&] {
    // A row without a revaluation rate gives no date, else the revaluation listing would have
    // lines made only of dashes.
    if (revaluation && !(t.getNumber(ratePos) > 0)) return;
    if (const std::int32_t d = t.getDate(datePos)) dates.push_back(d);
  };
  if (entry::isFileWindow(browse)) {
    for (std::uint32_t r : browsedRecords(browse)) {
      t.goTo(r);
      if (!t.eof()) take();
    }
    // The walk through the browse may leave another area selected.
    startup::areas().select("csch");
  } else {
    for (t.goTop(); !t.eof(); t.skip(1)) take();
  }
  // Sorted first, because unique only drops neighbours that are equal; two currencies on one day
  // give that date twice.
  std::sort(dates.begin(), dates.end());
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  // The rates with the filter lifted for the moment.
  struct Line {
    // 0 on the first and the last line, whose date cell is printed blank.
    std::int32_t date;
    std::vector<std::string> cells;
  };
  // Shared with the print blocks, which read the lines after they were all computed here.
  auto lines = std::make_shared<std::vector<Line>>();
  {
    const std::string filter = t.filterText();
    // A row hidden by the browse's filter can still hold the rate valid on a date, so the search
    // must see the whole table.
    if (!trimRight(filter).empty()) t.clearFilter();
    // With a row dated day 10 and none later, day 12 gives the rate of day 10 when exactDay is
    // false and a dash when it is true. The dash text is nine wide, like the formatted number.
    auto rateText = [&](const std::string& cur, std::int32_t day, bool exactDay) {
      std::int32_t found = 0;
      const double rate = storedRate(cur, day, revaluation, &found);
      if (found == 0 || (exactDay && found != day)) return std::string("    -    ");
      return rt::xpr::formatNumber(rate, 9, 6);
    };
    if (!dates.empty()) {
      // Computes one line: the day to look up, whether the row must be of that very day, and the
      // date to print.
      auto all = [&](std::int32_t day, bool exact, std::int32_t shown) {
        Line l{shown, {}};
        for (const std::string& c : currencies) l.cells.push_back(rateText(c, day, exact));
        lines->push_back(std::move(l));
      };
      all(dates.front() - 1, false, 0);
      for (std::int32_t d : dates) all(d, true, d);
      all(dates.back(), false, 0);
    }
    // Put back before order and row are restored, so the browse finds its table as it left it.
    if (!trimRight(filter).empty()) dbf::setFilterText(t, filter);
  }
  t.setOrder(order);
  t.goTo(rec);
  // The current line's index, shared by the cell blocks and by the blocks that advance and end the
  // listing.
  auto at = std::make_shared<size_t>(0);
  ValueVector cols;
  // Half of what remains of 60 positions. Three currencies give (60 - 42) / 2 = 9 blanks on each
  // side; five give (60 - 62) / 2 = -1 and no blank columns are added.
  const int margin = static_cast<int>(std::lround((60.0 - (12 + static_cast<double>(currencies.size()) * 10)) / 2));
  auto blankColumn = [margin] {
    const std::string blank(static_cast<size_t>(margin), ' ');
    return print::newColumn(Value::array({Value::text(blank), Value::text(blank), Value::text(blank)}),
                            nativeFn([blank](std::span<const Value>) { return Value::text(blank); }));
  };
  if (margin > 0) cols.push_back(blankColumn());
  Value dateCol = listingColumn("   Data   ", "''", 10, true, currencies.empty());
  // The column is built with an empty expression and its value block is replaced, since the cells
  // come from the computed lines and not from a table row.
  ui::el(dateCol, print::kCValue) = nativeFn([lines, at](std::span<const Value>) {
    const Line& l = (*lines)[*at];
    return Value::text(l.date ? rt::xpr::dateToText(l.date) : std::string(10, ' '));
  });
  cols.push_back(dateCol);
  for (size_t i = 0; i < currencies.size(); ++i) {
    Value col = listingColumn("   " + currencies[i] + "   ", "''", 9, false, i + 1 == currencies.size());
    ui::el(col, print::kCValue) = nativeFn([lines, at, i](std::span<const Value>) { return Value::text((*lines)[*at].cells[i]); });
    cols.push_back(col);
  }
  if (margin > 0) cols.push_back(blankColumn());
  Value group = print::newGroup({}, {}, nativeFn([](std::span<const Value>) { return Value::logical(true); }),
                                Value::logical(false));
  print::PrintDesign design;
  design.code = "CSCH";
  const std::string title = revaluation ? "Cursuri de schimb reevaluare" : "Cursuri de schimb operatii";
  design.name = title;
  design.titles = Value::array({Value::text(""), Value::text(title), {}, Value::text("")});
  design.columns = Value::array(std::move(cols));
  design.groups = Value::array({group});
  design.skipBlock = nativeFn([at](std::span<const Value>) {
    ++*at;
    return Value{};
  });
  // Also guards the cell blocks, which index the lines without a check of their own. With no dates
  // it is false from the start.
  design.whileBlock = nativeFn([lines, at](std::span<const Value>) { return Value::logical(*at < lines->size()); });
  Value obj = print::newPrint(design);
  scope.declare(vars::kXOprint, obj);
  print::printList(obj, {}, {}, browse);
}

// The listing of the operation or the revaluation rates (only the rows that
// have one): in the browse's currency order one line per row; in its date
// order one line per date and a column per currency.
void printRates(const tables::TableDef& d, bool revaluation) {
  dbf::Table* t = openTable("csch");
  if (!t) return;
  // The browse gives its table back in the table's own order before a bar
  // item runs: the layout follows the order the browse shows.
  const Value browse = currentBrowse();
  // Without a browse the table's own order decides the layout.
  const int order = entry::isFileWindow(browse) ? browseOrder(browse) : t->order();
  if (order == 2) {
    AreaKeeper keep;
    startup::areas().select("csch");
    printRatesByDate(*t, revaluation);
    return;
  }
  AreaKeeper keep;
  startup::areas().select("csch");
  const std::string filter = t->filterText();
  if (revaluation) {
    // The browse's filter stays in force inside brackets, so an .OR. in it is not split by the
    // added condition: "A .OR. B" becomes "(A .OR. B) .AND. CURSREV > 0".
    const std::string f = trimRight(filter).empty() ? "CURSREV > 0" : "(" + filter + ") .AND. CURSREV > 0";
    dbf::setFilterText(*t, f);
    t->goTop();
  }
  // The flag has to be set during the print, because the printColumns hook picks the rate's column
  // by it.
  withForm(revaluation, [&d] { tables::tablePrint(d); });
  if (revaluation) {
    // The narrowed filter is removed and the earlier one set again, so the browse shows the same
    // rows as before.
    t->clearFilter();
    if (!trimRight(filter).empty()) dbf::setFilterText(*t, filter);
    t->goTop();
  }
}

// Declared ahead because the pick list and the operations call each other.
void rateScreenOp(const Value& operation, const Value& kind);

// ---------------------------------------------------------------- the pick list
// HLP_CSCH: the rates, newest first per currency; with a currency only
// that currency's rows (its filter can be cleared). A row is chosen only
// when the caller says what to type back (xReturn).
void ratePickList(const Value& top, const Value& left, const Value& bottom, const Value& xReturn,
                  const std::string& currency, const std::string& startKey, bool showRevaluation) {
  const tables::TableDef* d = tables::findTableDef("csch");
  dbf::Table* t = openTable("csch");
  if (!d || !t) return;
  rt::xpr::PrivateScope scope;
  // Operations started from within the list come back to this module's own handler.
  scope.declare(vars::kXOpblock, nativeFn([](std::span<const Value> a) {
                  rateScreenOp(a.empty() ? Value{} : a[0], {});
                  return Value::logical(true);
                }));
  // A private browse variable of its own, so the list does not replace that of a screen lying
  // under it.
  scope.declare(vars::kXWfile);
  AreaKeeper keep;
  startup::areas().select("csch");
  const std::uint32_t prevRec = t->recNo();
  // The first index is by currency with the date descending, which puts the newest rate of a
  // currency first.
  t->setOrder(1);
  // Positioned with a soft seek: on the start key, or after F1 on the value at hand.
  std::string start = startKey;
  Value active = ui::activeWindow();
  // After F1 the list opens near what the user was looking at: the cell of the browse's current
  // column, or else the field being typed. A start key given by the caller goes before both.
  if (start.empty() && active.isArray() && static_cast<int>(ui::elNum(active, ui::kWLastKey)) == key::kF1) {
    Value at;
    if (entry::isFileWindow(active)) {
      const int col = static_cast<int>(ui::elNum(ui::el(active, ui::kWParams), entry::kPColumn));
      const Value cols = ui::el(active, ui::kWData);
      if (cols.isArray() && col >= 1 && col <= static_cast<int>(cols.arr()->size()))
        at = rt::xpr::evalBlock(ui::el((*cols.arr())[static_cast<size_t>(col - 1)], entry::kCValue));
    } else if (Value g = entry::activeGet(); g.isObject()) {
      g.obj()->callMethod("varGet", {}, at);
    }
    if (at.isText()) start = trimRight(at.str());
  }
  // With no better start, the currency alone is sought, which leads to its newest row.
  if (start.empty()) start = currency;
  if (!start.empty()) {
    // A soft seek stops on the next key when the exact one is missing. The setting is shared by
    // the whole program, so it is put back right after the lookup.
    const bool soft = rt::xpr::settings().softSeek;
    rt::xpr::settings().softSeek = true;
    Value name, nb;
    // Called for the position it leaves the table on; the two values it returns are not used.
    tables::tableLookup(*d, Value::text(start), &name, &nb);
    rt::xpr::settings().softSeek = soft;
  }
  ValueVector cols;
  cols.push_back(entry::newFColumn(Value::text("Mon"), rt::xpr::compileBlock("{|| MONEDA}"), Value::text(""),
                                   Value::text(""), rt::xpr::compileBlock("{|v, t| v = TRIM(t)}"), Value::text(currency),
                                   Value::number(1), currencyHelp(false), {}));
  // Written year first: DTOS gives "20240315", the cell shows "2024.03.15".
  const std::string dateExpr = "LEFT(DTOS(DATAC),4)+'.'+SUBSTR(DTOS(DATAC),5,2)+'.'+RIGHT(DTOS(DATAC),2)";
  cols.push_back(rateColumn("   Data   ", dateExpr, "", "{|v, t| v = TRIM(t)}", rt::xpr::compileBlock("{|c| Y_HDATE(c)}"), 2));
  cols.push_back(rateColumn("Curs oper", "CURS", "99.999999", "{|v, t| Y_FNUM(v, t)}",
                            rt::xpr::compileBlock("{|c| Y_HNUM(c)}"), 0));
  if (showRevaluation)
    cols.push_back(rateColumn("Curs reev", "CURSREV", "@Z 99.999999", "{|v, t| Y_FNUM(v, t)}",
                              rt::xpr::compileBlock("{|c| Y_HNUM(c)}"), 0));
  // With the currency already filtered the cursor starts on the date column.
  const int firstColumn = currency.empty() ? 1 : 2;
  Value w = entry::newFileWindow(Value::text("O"), top, left, bottom, {},
                                 Value::text(startup::slotInfo(startup::slotOf("csch")).user), Value::text("HELP"),
                                 Value::array(std::move(cols)),
                                 Value::array({Value::text("csch"), Value::number(firstColumn), Value::number(4), {}}));
  rt::xpr::assignVariable(vars::kXWfile, w);
  // Without something to type back the list is for viewing: no Enter key, no adding and a shorter
  // F10 menu.
  const bool choosing = !xReturn.isNil();
  auto exitKey = [&w](int code, const char* help, Value block) {
    // Exit keys carry a block whose answer becomes the result of the popup; function keys run
    // their action through menuBlock.
    ui::setKeyInTable(ui::el(w, ui::kWExitKeys), ui::newKey(Value::number(code), Value::text(help), std::move(block)));
  };
  auto funcKey = [&w](int code, Value help, std::function<void()> fn) {
    ui::setKeyInTable(ui::el(w, ui::kWFuncKeys), ui::newKey(Value::number(code), std::move(help), menuBlock(std::move(fn))));
  };
  if (choosing)
    exitKey(key::kEnter, "Enter      - Revenire cu selectie", nativeFn([weak = ui::WeakRecord(w)](std::span<const Value>) {
              // The window owns this key, so the block keeps a weak reference; a strong one would
              // make the window hold itself.
              const Value w = weak.get();
              entry::yfStabilize(w, entry::Mode::kSelect);
              return Value::logical(true);
            }));
  exitKey(key::kEsc, "Esc        - Revenire fara selectie", nativeFn([](std::span<const Value>) { return Value::logical(false); }));
  if (choosing)
    funcKey(key::altLetter('A'), Value::text("Alt A      - Adaugare curs de schimb"), [d, weak = ui::WeakRecord(w)] {
      tables::tableOp(*d, Value::text("A"), Value::text("r"));
      // Moves the browse to the row the table stands on after the add, so the new rate is in view.
      if (dbf::Table* tt = openTable("csch")) entry::yfRefrPos(weak.get(), tt->recNo(), entry::Mode::kSelect);
    });
  funcKey(key::altLetter('V'), {}, [] { viewBankPages(); });
  const std::string f10 = choosing ? "VA" : "V";
  funcKey(key::kF10, Value::text("F10        - Meniu de operatii"),
          [f10] { tools::operationsMenu(f10, {}); });
  Value r = ui::popupWindow(w, {});
  startup::areas().select("csch");
  const int row = static_cast<int>(ui::elNum(ui::el(w, ui::kWParams), entry::kPRow));
  // A choice counts only when Enter closed the list on an actual row. In every other case the
  // table goes back to the row it had on entry.
  if (!(choosing && r.isLogical() && r.logical() && row > 0 && !t->eof())) {
    t->goTo(prevRec);
    return;
  }
  // Ctrl-Y is queued ahead of the text, so it acts on the field before the new characters arrive.
  std::vector<int> keys{key::kCtrlY};
  const bool asBlock = xReturn.isBlock();
  // A block decides itself what is typed, and one that does not answer text types nothing;
  // otherwise the row's currency is typed.
  const std::string typed = asBlock ? [&] {
    Value v = rt::xpr::evalBlock(xReturn);
    return v.isText() ? v.str() : std::string();
  }()
                                    : t->fieldText("MONEDA");
  for (unsigned char c : typed) keys.push_back(c);
  // With confirm off a full field is left by itself, so Enter is added only when confirm is on and
  // the caller passed true.
  if (!asBlock && xReturn.isLogical() && xReturn.logical() && rt::xpr::settings().confirm) keys.push_back(key::kEnter);
  rt::term::console().stuffKeys(keys);
}

Value pull(const std::string& caption, ValueVector lines) {
  return ui::newBCmd(Value::text(caption), Value::array(std::move(lines)), {}, {});
}
Value line(const std::string& caption, std::function<void()> fn) {
  return ui::newPCmd(Value::text(caption), menuBlock(std::move(fn)), {}, {});
}

// OP_CSCH: the screen's operations; V the bank's pages, H the pick list.
void rateScreenOp(const Value& operation, const Value& kind) {
  rt::xpr::PrivateScope scope;
  scope.declare(vars::kYDocutil, Value::text("csch"));
  const tables::TableDef* d = tables::findTableDef("csch");
  const std::string op = operation.isText() ? trimBoth(operation.str()) : "";
  // Handled before the table definition is needed, since the bank's pages do not use the table.
  if (op == "V") {
    viewBankPages();
    return;
  }
  if (d && op == "A") {
    // The add loop of the screen, through the engine's opening and access test.
    state().addDate = 0;
  }
  if (d && op == "H") {
    // From a row of "inc" after F5: that row's currency, from its date back.
    std::string currency, start;
    Value active = ui::activeWindow();
    dbf::Table* inc = startup::areas().byAlias("inc");
    // Tests that the key was pressed in the browse of "inc" itself: F5 was the last key, that
    // table is the selected one and it has a currency.
    if (inc && active.isArray() && static_cast<int>(ui::elNum(active, ui::kWLastKey)) == key::kF5 &&
        startup::areas().selected() == startup::areas().areaOf("inc") && inc->fieldPos("MONEDA") > 0) {
      currency = trimBoth(inc->fieldText("MONEDA"));
      const int pos = inc->fieldPos("DATA");
      // Dates descend within a currency, so the soft seek on this key lands on that day's rate or,
      // without one, on the newest rate before it.
      if (!currency.empty()) start = rateKey(currency, pos > 0 ? inc->getDate(pos) : 0);
    }
    Value save = Value::array();
    // What is opened here is noted in save, which the call below uses to close it again. If a
    // table cannot be opened the list is not shown.
    if (!startup::Y_USEALIAS({"csch", "dict"}, save.arr())) return;
    // The kind "r" adds the revaluation column; nothing is given to type back, so the list is only
    // viewed.
    const bool revaluation = kind.isText() && trimBoth(kind.str()) == "r";
    ratePickList(Value::number(2), Value::number(6), Value::number(rt::term::console().maxRow() - 6), {}, currency,
                 start, revaluation);
    startup::Y_CLOSEALIAS({}, save.arr());
    return;
  }
  if (d) tables::tableOp(*d, operation, kind);
}

}  // namespace

// Warns once for each doubtful rate. After 5.0, a rate of 4.6 differs by 0.4 / 4.6 = 8.7 % and
// passes, while 4.5 differs by 0.5 / 4.5 = 11.1 % and is refused with the message.
std::string rateWarning(double rate, double previous) {
  // The zero tests come first: they keep the division from having a zero divisor and let a missing
  // rate on either side pass. An acceptable rate also forgets the earlier warning.
  if (rate == 0 || previous == 0 || std::fabs(previous - rate) / rate * 100 < kWarnPercent) {
    state().warnedRate = NAN;
    return "";
  }
  // The same rate entered again is the user's confirmation. A different doubtful rate is warned
  // about anew.
  if (state().warnedRate == rate) return "";
  state().warnedRate = rate;
  return "Curs actual difera semnificativ de cursul precedent";
}

// Ties the table engine to this module. The hooks share the module state, so the engine must be
// started through withForm whenever the kind of rate matters.
void exchangeRateHooks(tables::TableHooks* h) {
  // The key of a stored row: the currency at fixed width, then the date descended so that newer
  // rows sort first. It has to agree with variableKey, which builds the key from the form's
  // variables.
  h->recordKey = [](dbf::Table& t) {
    const int pos = t.fieldPos("DATAC");
    return padRight(t.fieldText("MONEDA"), kCurrencyWidth) +
           rt::xpr::descendText(rt::xpr::dateToSortable(pos > 0 ? t.getDate(pos) : 0));
  };
  h->variableKey = [] { return rateKey(trimBoth(recordText("CSCH_MONEDA")), dateVar("CSCH_DATAC")); };
  h->gets = rateForm;
  h->afterInit = [](const std::string&) {
    // While adding one rate after another the last accepted date is proposed again; otherwise
    // today.
    setRecordVar("CSCH_DATAC", Value::date(state().addDate ? state().addDate : today()));
    state().warnedRate = NAN;
  };
  // Forgotten when the reading ends, so a confirmed rate in one form does not silence the warning
  // in the next.
  h->afterRead = [] { state().warnedRate = NAN; };
  h->read = [](const Value& form) {
    Value r = entry::readForm(form);
    state().lastAccepted = r.isLogical() && r.logical();
    // Only an accepted add moves the proposed date; editing leaves it alone.
    if (state().lastAccepted && currentOperation() == "A") state().addDate = dateVar("CSCH_DATAC");
    return state().lastAccepted;
  };
  // The currency's order text is taken from the dictionary just before writing, so it follows the
  // currency that was finally accepted, padded to three characters.
  h->beforeWrite = [] {
    std::string ord;
    currencyTerm(recordText("CSCH_MONEDA"), &ord);
    setRecordVar("CSCH_ORD", Value::text(padRight(ord, 3)));
  };
  // The log is locked together with the row, so that the marks written before and after the store
  // are not mixed with another station's.
  h->lockMore = [] { return startup::Y_LOGLOCK(); };
  h->unlockMore = [] { startup::Y_LOGUNLOCK(); };
  h->beforeStore = [] { startup::Y_LOG("<"); };
  h->afterWrite = [] { startup::Y_LOG(">"); };
  h->printColumns = [] {
    // Read when the engine asks for the columns, so the flag must still be set at that moment.
    const bool rev = state().revaluation;
    const std::string rate = rev ? "CURSREV" : "CURS";
    return Value::array(
        {listingColumn("        Data        ", "'       ' + DTOC(DATAC)", 20, true, false),
         listingColumn(rev ? "    Curs de schimb reevaluare   " : "     Curs de schimb operatii    ",
                       "'      1 ' + MONEDA + ' = ' + STR(" + rate + ", 9, 6) + ' LEI'", 32, false, true)});
  };
}

// Fills the columns and the menu bar of the browse. The menu blocks run after this function has
// returned, so they capture the pointer to the table definition by value.
bool exchangeRateScreen(const std::string&, tables::ScreenSpec* screen) {
  const tables::TableDef* d = tables::findTableDef("csch");
  if (!d) return false;
  ValueVector cols;
  const std::string dateExpr = "LEFT(DTOS(DATAC),4)+'.'+SUBSTR(DTOS(DATAC),5,2)+'.'+RIGHT(DTOS(DATAC),2)";
  cols.push_back(rateColumn("   Data   ", dateExpr, "", "{|v, t| v = TRIM(t)}", rt::xpr::compileBlock("{|c| Y_HDATE(c)}"), 2));
  cols.push_back(rateColumn("Moneda", "MONEDA", "", "{|v, t| v = TRIM(t)}", currencyHelp(false), 1));
  cols.push_back(rateColumn("Curs operatie", "CURS", "9999.999999", "{|v, t| Y_FNUM(v, t)}",
                            rt::xpr::compileBlock("{|c| Y_HNUM(c)}"), 0));
  cols.push_back(rateColumn("Curs reevaluare", "CURSREV", "@Z 99999.999999", "{|v, t| Y_FNUM(v, t)}",
                            rt::xpr::compileBlock("{|c| Y_HNUM(c)}"), 0));
  screen->title = "Cursuri de schimb";
  screen->columns = Value::array(std::move(cols));
  ValueVector& items = screen->items;
  ValueVector pages = bankPageItems();
  const bool withPages = !pages.empty();
  // When there is no item for the bank's pages, the other captions get a leading blank.
  const std::string lead = withPages ? "" : " ";
  if (withPages) items.push_back(pull("Vizualizare ", std::move(pages)));
  // The item for the bank's pages is first when it exists, so the start moves to 2 and the bar
  // opens on "Modificare" in both cases.
  screen->firstItem = withPages ? 2 : 1;
  items.push_back(pull(lead + "Modificare ",
                       {line("Modificare curs operatie", [d] { withForm(false, [d] { tables::recordEdit(*d); }); }),
                        line("Modificare curs reevaluare", [d] { withForm(true, [d] { tables::recordEdit(*d); }); })}));
  items.push_back(pull(lead + "Adaugare ", {line("Adaugare curs operatie", [] { addLoop(); }),
                                            line("Preluare curs operatie de la BNR", [] { importDialog(false); }),
                                            line("Preluare curs reevaluare de la BNR", [] { importDialog(true); })}));
  items.push_back(
      pull(lead + "Stergere ", {line("individuala", [d] { withForm(false, [d] { tables::recordDelete(*d); }); }),
                                line("selectiva", [] { deleteSelected(); })}));
  items.push_back(pull(lead + "Listare selectiva ",
                       {line("Cursuri de operatie", [d] { printRates(*d, false); }),
                        line("Cursuri de reevaluare", [d] { printRates(*d, true); })}));
  // The only bar item built here whose block answers false, which ends the screen.
  items.push_back(ui::newBCmd(Value::text(lead + "ESC-revenire "),
                              nativeFn([](std::span<const Value>) { return Value::logical(false); }), {}, {}));
  screen->onOpen = [] {
    // Opened as the End key leaves it: the newest date on the last line,
    // the dates before it above.
    const Value w = currentBrowse();
    if (entry::isFileWindow(w)) ui::el(ui::el(w, ui::kWWork), entry::kKHomeEnd) = Value::number(1);
  };
  return true;
}

void exchangeRatesOp(const Value& operation, const Value& kind) { rateScreenOp(operation, kind); }

// Makes the module callable from scripts. Names that replace an existing function go through
// overrideFunction, new ones through registerFunction; arguments are counted from 1.
void RegisterExchangeRateScreens() {
  rt::xpr::overrideFunction("OP_CSCH", [](rt::xpr::Args& a) {
    exchangeRatesOp(a[1], a[2]);
    return Value::logical(true);
  });
  // The listing of the screen's operation rates, laid out by the browse's order.
  rt::xpr::overrideFunction("CSCH_PRINT", [](rt::xpr::Args&) {
    if (const tables::TableDef* d = tables::findTableDef("csch")) printRates(*d, false);
    return Value::logical(true);
  });
  rt::xpr::registerFunction("HLP_CSCH", [](rt::xpr::Args& a) {
    // Missing or unsuitable optional arguments become an empty currency, an empty start key and no
    // revaluation column.
    ratePickList(a[1], a[2], a[3], a[4], a[5].isText() ? trimBoth(a[5].str()) : "",
                 a[6].isText() ? a[6].str() : "", a[7].isLogical() && a[7].logical());
    return Value{};
  });
  rt::xpr::overrideFunction("CSCH_ADD", [](rt::xpr::Args&) {
    addLoop();
    return Value::logical(true);
  });
  // Edits the revaluation rate; withForm makes the common form show CURSREV.
  rt::xpr::registerFunction("CSCH_EDITREV", [](rt::xpr::Args&) {
    const tables::TableDef* d = tables::findTableDef("csch");
    if (d) withForm(true, [d] { tables::recordEdit(*d); });
    return Value::logical(true);
  });
  rt::xpr::registerFunction("CSCH_BNROPE", [](rt::xpr::Args&) { return Value::logical(importDialog(false)); });
  rt::xpr::registerFunction("CSCH_BNRREV", [](rt::xpr::Args&) { return Value::logical(importDialog(true)); });
  rt::xpr::registerFunction("VALID_STRMONEZI", [](rt::xpr::Args& a) {
    return Value::logical(a[1].isText() && validCurrencyList(a[1].str()));
  });
  rt::xpr::registerFunction("HLP_CSCHPER", [](rt::xpr::Args&) {
    monthHelp();
    return Value::logical(true);
  });
  rt::xpr::registerFunction("CSCH_GETBANCI", [](rt::xpr::Args& a) {
    int width = 0;
    ValueVector items = bankPageItems();
    // The pages are read a second time for the width alone, as bankPageItems keeps it to itself.
    // The caller gets it only when the argument was passed by reference.
    bankPages(&width);
    if (a.isByRef(1)) a.assign(1, Value::number(width));
    return Value::array(std::move(items));
  });
  rt::xpr::registerFunction("RUND", [](rt::xpr::Args& a) {
    return Value::logical(showWebPage(a[1].isText() ? trimBoth(a[1].str()) : ""));
  });
}

}  // namespace catalogues
