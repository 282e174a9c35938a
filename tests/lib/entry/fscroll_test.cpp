// The file window: an empty table, End, merged page moves, the seek of an
// indexed column's filter, interrupted scans, deleted records, FColumn misuse.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/term/key_codes.hpp"
#include "tests/lib/entry/browse_fixture.hpp"

namespace browsetest {
namespace {

namespace key = rt::term::key;
using namespace entry;

std::vector<Row> accounts(int count) {
  return numbered(count, [](int i) {
    char c[8];
    std::snprintf(c, sizeof c, "%04d", i);
    return Row{c, "DEN" + std::to_string(i), static_cast<double>(i)};
  });
}

TEST_F(BrowseTest, EmptyTableShowsNothingAndRefusesMoves) {
  openTable({});
  Value w = browse(20, false, false);
  ui::createWindow(w);
  EXPECT_EQ(row(w), 0);
  EXPECT_TRUE(shownAccounts(w).empty());
  size_t tones = backend->tones().size();
  // Apart in time, so that no move cancels another before it is applied.
  for (int k : {key::kDown, key::kUp, key::kPgDn}) backend->pushKey(k, 200);
  backend->pushKey(key::kEsc, 200);
  EXPECT_FALSE(run(w).logical());
  EXPECT_EQ(row(w), 0);
  EXPECT_GE(backend->tones().size(), tones + 3);
}

TEST_F(BrowseTest, EndPutsTheLastRecordOnTheLineBeforeTheLast) {
  openTable(accounts(50));
  Value w = browse(20, false, false);  // 20 - 2 - 3 = 15 data lines
  ASSERT_EQ(dataLines(w), 0);          // known only once created
  ui::createWindow(w);
  ASSERT_EQ(dataLines(w), 15);
  backend->pushKey(key::kEnd);
  backend->pushKey(key::kEsc, 50);
  run(w);
  EXPECT_EQ(row(w), 14);
  EXPECT_EQ(hiRec(w), 50);
  auto shown = shownAccounts(w);
  ASSERT_EQ(shown.size(), 14u);
  EXPECT_EQ(shown.front(), "0037");
  EXPECT_EQ(shown.back(), "0050");
}

TEST_F(BrowseTest, SeveralPageDownsMergeIntoOneRepaint) {
  openTable(accounts(200));
  Value w = browse(20, false, false);
  ui::createWindow(w);
  resetBrowseCounters();
  backend->pushKeys({key::kPgDn, key::kPgDn, key::kPgDn});
  backend->pushKey(key::kEsc, 50);
  run(w);
  // Pages overlap by one line: each moves 14 records from line 1.
  EXPECT_EQ(hiRec(w), 1 + 3 * 14);
  EXPECT_EQ(row(w), 1);
  EXPECT_EQ(browseCounters().fullRepaints, 1);
  EXPECT_EQ(browseCounters().linesPainted, 15);
  // Three pages of 14 skips, one page of 15 for painting, a few positionings.
  EXPECT_LE(browseCounters().recordMoves, 3 * 14 + 15 + 10);
  EXPECT_EQ(shownAccounts(w).front(), "0043");
}

TEST_F(BrowseTest, LineMovesScrollAtTheEdgesAndStopAtTheEnd) {
  openTable(accounts(5));
  Value w = browse(10, false, false);  // 5 data lines
  ui::createWindow(w);
  ASSERT_EQ(dataLines(w), 5);
  size_t tones = backend->tones().size();
  backend->pushKeys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown});
  backend->pushKey(key::kEsc, 50);
  run(w);
  // The fifth Down meets the end with the highlight on the last line: the
  // last record moves up to the line before the last.
  EXPECT_EQ(hiRec(w), 5);
  EXPECT_EQ(row(w), 4);
  EXPECT_EQ(backend->tones().size(), tones);
  backend->pushKeys({key::kDown});
  backend->pushKey(key::kEsc, 50);
  run(w);
  EXPECT_EQ(backend->tones().size(), tones + 1);
}

TEST_F(BrowseTest, TypingUnderAnIndexedColumnSeeksAndBackSpaceRestores) {
  openTable({{"101", "A", 1}, {"3011", "B", 2}, {"201", "C", 3}, {"301", "D", 4}, {"302", "E", 5},
             {"3012", "F", 6}, {"401", "G", 7}, {"30", "H", 8}});
  Value w = browse(20, true, true);
  ui::createWindow(w);
  EXPECT_EQ(workInt(w, kKSeekColumn), 1);
  EXPECT_EQ(shownAccounts(w), (std::vector<std::string>{"101", "201", "30", "301", "3011", "3012", "302", "401"}));
  resetBrowseCounters();
  backend->pushText("301");
  backend->pushKey(key::kEsc, 50);
  run(w);
  EXPECT_EQ(columnFilter(columnAt(w, 1)), "301");
  EXPECT_EQ(shownAccounts(w), (std::vector<std::string>{"301", "3011", "3012"}));
  // One seek, not a scan of the table.
  EXPECT_LE(browseCounters().filterTests, 12);
  backend->pushKeys({key::kBackspace, key::kBackspace, key::kBackspace});
  backend->pushKey(key::kEsc, 50);
  run(w);
  EXPECT_EQ(columnFilter(columnAt(w, 1)), "");
  EXPECT_EQ(shownAccounts(w).size(), 8u);
}

// End with a prefix typed under the indexed column goes to the last key
// that begins with it, wherever the keys that begin with it lie in the index.
TEST_F(BrowseTest, EndWithASeekPrefixGoesToTheLastKeyOfThePrefix) {
  struct Case {
    const char* typed;
    const char* last;  // the account highlighted after End
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"30", "302", {"30", "301", "3011", "3012", "302"}},  // keys after the prefix's
      {"301", "3012", {"301", "3011", "3012"}},
      {"1", "101", {"101"}},                                // the first key alone
      {"4", "401", {"401"}},                                // the last keys of the index
  };
  openTable({{"101", "A", 1}, {"3011", "B", 2}, {"201", "C", 3}, {"301", "D", 4}, {"302", "E", 5},
             {"3012", "F", 6}, {"401", "G", 7}, {"30", "H", 8}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Value w = browse(20, true, true);
    ui::createWindow(w);
    backend->pushText(c.typed);
    backend->pushKey(key::kEnd, 50);
    backend->pushKey(key::kEsc, 50);
    run(w);
    table().goTo(static_cast<std::uint32_t>(hiRec(w)));
    EXPECT_EQ(ui::trim(std::string(table().getString(1))), c.last);
    EXPECT_EQ(shownAccounts(w), c.shown);
    ui::destroyWindow(w);
  }
}

// Moving to another indexed column and typing there seeks in that column's
// order, not in the order the browse began with.
TEST_F(BrowseTest, TypingUnderAnotherIndexedColumnSeeksInItsOrder) {
  openTable({{"101", "MASINA", 1}, {"102", "SURUB", 2}, {"103", "MASA", 3}, {"104", "PRESA", 4}});
  ASSERT_TRUE(rt::dbf::createIndex(table(), dir_.file("ACCDEN.NTX"), "DEN").ok());
  table().setOrder(1);
  Value cols = Value::array({column("Cont  ", "CONT", prefix(), Value::number(1)),
                             column("Denumire    ", "DEN", prefix(), Value::number(2))});
  Value w = entry::newFileWindow(Value::text(""), Value::number(2), Value::number(5), Value::number(20), {}, {}, {}, cols,
                                 Value::array({Value::number(1), Value::number(1), {}, {}}));
  ui::createWindow(w);
  backend->pushKeys({key::kCtrlRight, 'M', 'A', 'S'});
  backend->pushKey(key::kEsc, 50);
  run(w);
  EXPECT_EQ(shownAccounts(w), (std::vector<std::string>{"103", "101"}));
}

TEST_F(BrowseTest, FiltersOnSeveralColumnsAndHiddenOnes) {
  openTable({{"101", "MASINA", 150}, {"102", "SURUB", 50}, {"103", "MASA", 250}, {"104", "PRESA", 300}});
  Value w = browse(20, true, false, 2);
  el(columnAt(w, 2), kCFilterText) = Value::text("MAS");
  el(columnAt(w, 3), kCFilterText) = Value::text(">200");
  ui::createWindow(w);
  EXPECT_EQ(shownAccounts(w), (std::vector<std::string>{"103"}));
  // The same filter on a hidden column still applies.
  Value cols = Value::array({column("Cont  ", "CONT"), column("Den", "DEN", predicate("Y_FNAME"), {}, "N", "RES")});
  Value h = newFileWindow(Value::text(""), Value::number(2), Value::number(40), Value::number(12), {}, {}, {}, cols, {});
  ui::createWindow(h);
  EXPECT_TRUE(ui::elTrue(workOf(h), kKHiddenFilters));
  EXPECT_EQ(shownAccounts(h), (std::vector<std::string>{"104"}));
}

TEST_F(BrowseTest, TheFilterLineTakesRomanianLettersWhereThePictureAllowsThem) {
  // "\xD4" is a Romanian letter in code page 852.
  openTable({{"101", "\xD4" "ARA", 1}, {"102", "TARA", 2}});
  struct Case {
    const char* picture;
    const char* filter;  // what the column's filter holds after typing
  };
  for (Case c : {Case{"@x", "\xD4"}, Case{"@X", "\xD4"}, Case{"", ""}}) {
    SCOPED_TRACE(c.picture);
    Value cols = Value::array({column("Cont  ", "CONT", prefix()),
                               entry::newFColumn(Value::text("Denumire    "), block("{|| DEN}"), Value::text(c.picture), {},
                                                 predicate("Y_FNAME"), {}, {}, {}, {})});
    Value w = entry::newFileWindow(Value::text(""), Value::number(2), Value::number(5), Value::number(20), {}, {}, {},
                                   cols, Value::array({Value::number(1), Value::number(2), {}, {}}));
    ui::createWindow(w);
    backend->pushKey(0xD4);
    backend->pushKey(key::kEsc, 50);
    run(w);
    EXPECT_EQ(columnFilter(columnAt(w, 2)), c.filter);
    ui::destroyWindow(w);
  }
}

// Every value read advances the virtual clock, as a slow shared file would.
class SlowBrowse : public BrowseTest {
 protected:
  Value slowBrowse() {
    Value slowDen = Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) -> Value {
      backend->virtualClock().advance(1);
      return Value::text(std::string(table().getString(2)));
    }));
    Value cols = Value::array(
        {column("Cont  ", "CONT"), newFColumn(Value::text("Denumire    "), slowDen, {}, {}, predicate("Y_FNAME"), {}, {}, {}, {})});
    return newFileWindow(Value::text(""), Value::number(2), Value::number(5), Value::number(20), {}, {}, {}, cols,
                         Value::array({Value::number(1), Value::number(2), {}, {}}));
  }
};

TEST_F(SlowBrowse, PageDownInterruptsALongScanUnlessCtrlNWasPressed) {
  openTable(numbered(3000, [](int i) { return Row{std::to_string(i), "NUME" + std::to_string(i), 0}; }), false);
  {
    Value w = slowBrowse();
    ui::createWindow(w);
    resetBrowseCounters();
    backend->pushKeys({'Q', key::kPgDn, key::kF2});
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kF2), {}, ui::constBlock(Value::number(2))));
    EXPECT_EQ(run(w).num(), 2);
    EXPECT_LT(browseCounters().filterTests, 20);
    ui::deactivateWindow(false, true);
    ui::destroyWindow(w);
  }
  {
    Value w = slowBrowse();
    ui::createWindow(w);
    resetBrowseCounters();
    size_t tones = backend->tones().size();
    backend->pushKeys({key::kCtrlN, 'Q', key::kPgDn, key::kF2});
    backend->pushKey(key::kEsc, 10000);
    ui::setKeyInTable(el(w, ui::kWExitKeys), ui::newKey(Value::number(key::kF2), {}, ui::constBlock(Value::number(2))));
    EXPECT_FALSE(run(w).logical());  // only the Esc typed later ended it
    EXPECT_GE(browseCounters().filterTests, 3000);
    // PgDn and F2 refused, typed ahead together: one run of refusals, one tone.
    EXPECT_EQ(backend->tones().size(), tones + 1);
    EXPECT_EQ(row(w), 0);
  }
}

TEST_F(BrowseTest, DeletedRecordsShowAStarInTheSeparators) {
  openTable(accounts(3));
  table().lockFile();
  table().goTo(2);
  EXPECT_TRUE(table().deleteRecord().ok());
  EXPECT_TRUE(table().commit().ok());
  EXPECT_TRUE(table().unlock().ok());
  table().goTop();
  Value w = browse(12, false, false);
  ui::createWindow(w);
  int top = ui::intOr(el(w, ui::kWOriginRow), 0);
  int col = ui::intOr(el(w, ui::kWOriginCol), 0);
  auto& c = rt::term::console();
  EXPECT_EQ(c.textAt(top, col + 6, 1), " ");
  EXPECT_EQ(c.textAt(top + 1, col + 6, 1), "*");
  EXPECT_EQ(c.textAt(top + 1, col + 19, 1), "*");
}

TEST_F(BrowseTest, ChangedTableFilterSendsTheNextRunToTheFirstRecord) {
  openTable(accounts(30));
  Value w = browse(20, false, false);
  ui::createWindow(w);
  backend->pushKey(key::kPgDn);
  backend->pushKey(key::kEsc, 50);
  run(w);
  ASSERT_EQ(hiRec(w), 15);
  rt::dbf::setFilterText(table(), "VAL(CONT) > 10");
  backend->pushKey(key::kEsc, 50);
  run(w);
  EXPECT_EQ(hiRec(w), 11);
  EXPECT_EQ(row(w), 1);
}

TEST_F(BrowseTest, FColumnWithAWrongArgumentEndsTheProgram) {
  EXPECT_EQ(endMessage([] { newFColumn(Value::number(1), block("{|| 1}"), {}, {}, {}, {}, {}, {}, {}); }),
            "Parametrii obiectului FColumn incorecti");
  EXPECT_EQ(endMessage([] { newFColumn(Value::text("A"), Value::text("x"), {}, {}, {}, {}, {}, {}, {}); }),
            "Parametrii obiectului FColumn incorecti");
  EXPECT_EQ(nextStr("301"), "302");
}

}  // namespace
}  // namespace browsetest
