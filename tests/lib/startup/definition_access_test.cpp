// The access of the definition tables once a program probed its write
// rights, one rule for both programs: one read-only definition table makes
// all three read-only, and so does the utility's missing application option
// "$"; a read-only cf or funi takes the other with it.
#include <gtest/gtest.h>

#include "startup/progmain.hpp"
#include "tests/lib/startup/startup_fixture.hpp"

namespace {

class DefinitionAccess : public starttest::World {};

TEST_F(DefinitionAccess, OneReadOnlyTableOrTheMissingOptionSettlesTheirGroup) {
  const char* const kAliases[] = {"cmpf", "cmps", "tfl", "funi", "cf"};
  std::vector<starttest::Record> entries;
  for (const char* a : kAliases) entries.push_back({{"ALIAS", a}, {"NAME", std::string("T_") + a}});
  buildDatabase(entries);
  ASSERT_EQ(begin(), -1) << out_;
  struct Case {
    const char* what;
    std::vector<const char*> readOnly;  // as the probe found them
    bool forced;
    const char* after;
    bool definitionsReadOnly;
  };
  const Case kCases[] = {
      {"every table writable", {}, false, "cmpf=W cmps=W tfl=W funi=W cf=W", false},
      {"one definition table read-only", {"cmps"}, false, "cmpf=R cmps=R tfl=R funi=W cf=W", true},
      {"the utility without the option $", {}, true, "cmpf=R cmps=R tfl=R funi=W cf=W", true},
      {"cf read-only", {"cf"}, false, "cmpf=W cmps=W tfl=W funi=R cf=R", false},
      {"funi read-only and forced", {"funi"}, true, "cmpf=R cmps=R tfl=R funi=R cf=R", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    for (const char* a : kAliases) startup::setAccessMode(startup::slotOf(a), "W");
    for (const char* a : c.readOnly) startup::setAccessMode(startup::slotOf(a), "R");
    EXPECT_EQ(startup::settleDefinitionAccess(c.forced), c.definitionsReadOnly);
    std::string after;
    for (const char* a : kAliases)
      after += (after.empty() ? "" : " ") + std::string(a) + "=" + startup::slotAccessMode(a);
    EXPECT_EQ(after, c.after);
  }
}

}  // namespace
