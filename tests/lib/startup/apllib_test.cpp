// The applications pick list: Enter types the chosen code (after the
// clear-field key, and Enter when confirm is on and the caller asks for it);
// Esc chooses nothing and leaves the table where it stood.
#include "startup/apllib.hpp"

#include "runtime/dbf/binding.hpp"
#include "runtime/term/key_codes.hpp"
#include "tests/lib/entry/browse_fixture.hpp"

namespace browsetest {
namespace {

namespace key = rt::term::key;

class AplPickList : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    startup::RegisterApplications();
    std::string path = dir_.file("APLIC.DBF");
    ASSERT_TRUE(rt::dbf::Table::Create(path, {{"CODE", 'C', 1, 0}, {"EXE_FILE", 'C', 12, 0}, {"COLOR", 'C', 8, 0}}).ok());
    ASSERT_TRUE(areas_.use(2, path, "apl", 0, false).ok());
    rt::dbf::Table& t = *areas_.table(2);
    ASSERT_TRUE(t.lockFile());
    for (const char* code : {"C", "A", "B"}) {
      ASSERT_TRUE(t.appendBlank().ok());
      EXPECT_TRUE(t.putString(1, code).ok());
      EXPECT_TRUE(t.putString(2, std::string("prog") + code).ok());
    }
    EXPECT_TRUE(t.commit().ok());
    EXPECT_TRUE(t.unlock().ok());
    ASSERT_TRUE(rt::dbf::createIndex(t, dir_.file("APLIC.NTX"), "CODE").ok());
    t.goTo(1);
    areas_.select(1);
  }
};

TEST_F(AplPickList, EnterTypesTheCodeAndEscLeavesTheTableAsItWas) {
  struct Case {
    std::vector<int> keys;   // typed in the list
    Value enter;             // lEnter
    bool confirm;
    bool chosen;
    std::vector<int> typed;  // what the caller reads next
  };
  const Case cases[] = {
      {{key::kDown, key::kEnter}, Value(), true, true, {537, 'B', key::kEnter}},
      {{key::kEnter}, Value::logical(false), true, true, {537, 'A'}},
      {{key::kEnter}, Value(), false, true, {537, 'A'}},
      {{key::kDown, key::kEsc}, Value(), true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.size());
    rt::xpr::settings().confirm = c.confirm;
    areas_.table(2)->goTo(2);  // "A", the first code: the list starts on it
    for (int k : c.keys) backend->pushKey(k, 50);
    std::vector<Value> args = {Value::number(2), Value::number(10), Value::number(12), c.enter};
    EXPECT_EQ(rt::xpr::callFunction("HLP_APL", args).logical(), c.chosen);
    std::vector<int> typed;
    while (int k = rt::term::console().inkey(std::nullopt)) typed.push_back(k);
    EXPECT_EQ(typed, c.typed);
    if (!c.chosen) { EXPECT_EQ(areas_.table(2)->recNo(), 2u); }
    EXPECT_EQ(areas_.selected(), 1);
  }
}

}  // namespace
}  // namespace browsetest
