/*
 * Finds exchange rates in csch and currency terms in dict, and offers the results to scripts as
 * functions. Each table lookup notes the selected area, order and record, switches to index order
 * 1, seeks, and walks rows while the currency or rubric stays the same. The script wrappers
 * replace arguments of the wrong type by empty ones, so a bad call gives 0 rather than an error.
 */
#include "catalogues/cschrates.hpp"

#include <cmath>

#include "runtime/dbf/table.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "runtime/xpr/text.hpp"
#include "startup/startup.hpp"

namespace catalogues {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;
namespace dbf = rt::dbf;

// Rubric names are padded to this width before being compared or put in a seek key, so that a term
// can follow at a fixed place.
constexpr std::size_t kRubricWidth = 12;

using rt::xpr::padRight;


// Keeps the selected area, and the order of a table, across a lookup.
class Keep {
 public:
  // Must be built before the lookup selects an area or sets an order, because the values to
  // restore are read here. The record position is left to the lookups, since storedRate moves it
  // on purpose.
  explicit Keep(dbf::Table* t) : area_(startup::areas().selected()), table_(t), order_(t ? t->order() : 0) {}
  ~Keep() {
    if (table_) table_->setOrder(order_);
    startup::areas().select(area_);
  }
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;

 private:
  int area_;
  dbf::Table* table_;
  int order_;
};

double rateFn(Args& a, bool revaluation) {
  std::int32_t found = 0;
  double rate = 0;
  // With a wrong argument type the lookup is skipped, and the caller gets rate 0 and an empty
  // date.
  if (a[1].isText() && a[2].isDate()) rate = storedRate(a[1].str(), a[2].julian(), revaluation, &found);
  if (a.isByRef(3)) a.assign(3, Value::date(found));
  return rate;
}

Value fnVfCschd(Args& a) { return Value::number(rateFn(a, false), 6); }
Value fnVfCschrev(Args& a) { return Value::number(rateFn(a, true), 6); }
Value fnCschCalcul(Args& a) {
  return Value::number(crossRate(a[1].isNumber() ? a[1].num() : 0, a[2].isNumber() ? a[2].num() : 0), 6);
}
Value fnListMonede(Args&) {
  rt::xpr::ValueVector out;
  for (const std::string& t : currencyTerms()) out.push_back(Value::text(t));
  return Value::array(std::move(out));
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"VF_CSCHD", fnVfCschd}, {"VF_CSCHREV", fnVfCschrev}, {"CSCH_CALCUL", fnCschCalcul},
    {"CSCH_LISTMONEDE", fnListMonede}};

}  // namespace

std::string rateKey(const std::string& currency, std::int32_t date) {
  return padRight(currency, kCurrencyWidth) + rt::xpr::descendText(rt::xpr::dateToSortable(date));
}

double storedRate(const std::string& currency, std::int32_t date, bool revaluation, std::int32_t* found) {
  *found = 0;
  dbf::Table* t = startup::areas().byAlias("csch");
  if (!t) return 0;
  Keep keep(t);
  startup::areas().select("csch");
  const std::uint32_t before = t->recNo();
  if (t->orderCount() > 0) t->setOrder(1);
  const std::string code = padRight(currency, kCurrencyWidth);
  const int rateField = t->fieldPos(revaluation ? "CURSREV" : "CURS");
  const int dateField = t->fieldPos("DATAC");
  // Dates descend within a currency, so the soft seek lands on the newest row not after the date:
  // with rows of the 10th and 12th, asking for the 11th starts at the 10th. A zero rate there
  // sends the loop on to older rows.
  t->seek(rateKey(code, date), true);
  for (; rateField > 0 && !t->eof() && padRight(t->fieldText("MONEDA"), kCurrencyWidth) == code; t->skip(1)) {
    const double rate = t->getNumber(rateField);
    if (rate != 0) {
      *found = t->getDate(dateField);
      return rate;
    }
  }
  // Reached when no rate was found; a hit returns earlier and keeps its row current.
  t->goTo(before);
  return 0;
}

double crossRate(double rateA, double rateB) {
  // Guards the division. With rates 5 for A and 4 for B the result is 4 / 5 = 0.8.
  if (rateA == 0) return 0;
  return rt::xpr::roundHalfAway(rateB / rateA, 6);
}

std::vector<std::string> currencyTerms() {
  std::vector<std::string> out;
  dbf::Table* t = startup::areas().byAlias("dict");
  if (!t) return out;
  Keep keep(t);
  const std::uint32_t before = t->recNo();
  if (t->orderCount() > 0) t->setOrder(1);
  const std::string rubric = padRight(kCurrencyRubric, kRubricWidth);
  t->seek(rubric, false);
  const int lungPos = t->fieldPos("LUNG");
  for (; !t->eof() && padRight(t->fieldText("RUB"), kRubricWidth) == rubric; t->skip(1)) {
    const std::size_t lung = lungPos > 0 ? static_cast<std::size_t>(t->getNumber(lungPos)) : kCurrencyWidth;
    // LUNG is read per row, and a value of 0 still yields one character.
    out.push_back(padRight(t->fieldText("TERM"), std::max<std::size_t>(lung, 1)).substr(0, std::max<std::size_t>(lung, 1)));
  }
  t->goTo(before);
  return out;
}

bool currencyTerm(const std::string& code, std::string* ord) {
  if (ord) ord->clear();
  const std::string term = rt::xpr::trimBoth(code);
  if (term.empty()) return false;
  dbf::Table* t = startup::areas().byAlias("dict");
  if (!t) return false;
  Keep keep(t);
  const std::uint32_t before = t->recNo();
  if (t->orderCount() > 0) t->setOrder(1);
  const std::string rubric = padRight(kCurrencyRubric, kRubricWidth);
  t->seek(rubric + term, false);
  bool found = false;
  for (; !t->eof() && padRight(t->fieldText("RUB"), kRubricWidth) == rubric; t->skip(1)) {
    const std::string here = rt::xpr::trimRight(t->fieldText("TERM"));
    if (here == term && !t->deleted()) {
      found = true;
      if (ord) *ord = t->fieldText("ORD");
      break;
    }
    // Longer terms beginning with the one sought may come first or be deleted, so the walk goes on
    // until the beginning differs.
    if (here.compare(0, term.size(), term) != 0) break;
  }
  t->goTo(before);
  return found;
}

void RegisterExchangeRates() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace catalogues
