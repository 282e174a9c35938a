// Stored exchange rates: the rate valid on a day skips rows without one, the
// cross rate, the currency list of the dictionary, and the warning of the
// rate forms on a rate far from the previous one.
#include <gtest/gtest.h>

#include <cmath>

#include "catalogues/cschform.hpp"
#include "catalogues/cschrates.hpp"
#include "lib/catalogues/bnr_fixture.hpp"

namespace {

using namespace bnrtest;

class StoredRatesTest : public BankWorld {
 protected:
  void SetUp() override {
    World::SetUp();
    build();
  }
};

TEST_F(StoredRatesTest, TheRateOfADayIsTheNewestNonZeroRateOnOrBeforeIt) {
  addRow("GBP", day(2025, 3, 10), 4.9, 0);
  addRow("GBP", day(2025, 3, 12), 0, 5.1);
  addRow("GBP", day(2025, 3, 15), 4.95, 0);
  struct Case {
    std::int32_t date;
    bool revaluation;
    double rate;
    std::int32_t found;
  };
  const Case cases[] = {
      {day(2025, 3, 13), false, 4.9, day(2025, 3, 10)}, {day(2025, 3, 15), false, 4.95, day(2025, 3, 15)},
      {day(2025, 3, 9), false, 0, 0},                   {day(2025, 3, 14), true, 5.1, day(2025, 3, 12)},
      {day(2025, 3, 11), true, 0, 0},
  };
  for (const Case& c : cases) {
    std::int32_t found = -1;
    EXPECT_DOUBLE_EQ(catalogues::storedRate("GBP", c.date, c.revaluation, &found), c.rate) << c.date;
    EXPECT_EQ(found, c.found) << c.date;
  }
  // By name, with the date found passed back.
  EXPECT_DOUBLE_EQ(eval("VF_CSCHD('GBP', STOD('20250313'), @DFOUND)").num(), 4.9);
  EXPECT_EQ(dateVar("DFOUND"), day(2025, 3, 10));
  EXPECT_DOUBLE_EQ(eval("VF_CSCHREV('GBP', STOD('20250313'), @DFOUND)").num(), 5.1);
  EXPECT_DOUBLE_EQ(eval("CSCH_CALCUL(0, 4.9)").num(), 0);
  EXPECT_DOUBLE_EQ(eval("CSCH_CALCUL(4.9, 5.1)").num(), 1.040816);
  Value list = eval("CSCH_LISTMONEDE()");
  ASSERT_TRUE(list.isArray());
  std::vector<std::string> terms;
  for (const Value& v : *list.arr()) terms.push_back(v.str());
  EXPECT_EQ(terms, (std::vector<std::string>{"EUR", "RON", "USD"}));
  EXPECT_TRUE(eval("VALID_STRMONEZI('EUR,USD,   ,')").logical());
  EXPECT_FALSE(eval("VALID_STRMONEZI('EUR,GBP,')").logical());
  EXPECT_FALSE(eval("VALID_STRMONEZI('   ,   ,')").logical());
}

TEST(RateWarning, AFarRateIsRefusedOnceThenAcceptedAndAnotherValueAsksAgain) {
  const char* warning = "Curs actual difera semnificativ de cursul precedent";
  EXPECT_EQ(catalogues::rateWarning(4.48, 4.0), warning);  // 12 % above
  EXPECT_EQ(catalogues::rateWarning(4.48, 4.0), "");       // left again: accepted
  EXPECT_EQ(catalogues::rateWarning(5.0, 4.0), warning);   // another value is asked again
  EXPECT_EQ(catalogues::rateWarning(4.2, 4.0), "");        // within 10 %
  EXPECT_EQ(catalogues::rateWarning(5.0, 4.0), warning);   // and the check is armed again
  EXPECT_EQ(catalogues::rateWarning(5.0, 0), "");          // no previous rate
  EXPECT_EQ(catalogues::rateWarning(0, 4.0), "");
}

}  // namespace
