// NTX files of another xBase engine read here, and ours read by Perl's
// XBase::Index.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/key_builtin.hpp"
#include "runtime/dbf/ntx.hpp"
#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"
#include "tests/runtime/dbf/reference_data.hpp"
#include "runtime/xpr/dates.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// The key each reference index must hold for record i, built from the README
// (not from our evaluator).
std::string RefKey(int file, int i) {
  refdata::DrdRecord r = refdata::Drd(i);
  switch (file) {
    case 1: return r.cods + r.codr + r.tip;
    // File 2 holds the number as text and file 5 holds it in the NumericKey form, which puts
    // negatives first, so the two orders differ.
    case 2: return r.val;
    case 3: return r.data + r.codr;
    // DescendKey turns the order of the dates around: within one cods the latest date comes first.
    case 4: return r.cods + DescendKey(r.data);
    case 5: return NumericKey(i * 12.34 - 20000, 15, 2);
    default: return r.data;
  }
}

// The tests work on copies of the reference files in a temporary directory. dir is declared before
// table, so the table is destroyed while its files are still there.
struct Fixture {
  TempDir dir;
  std::unique_ptr<Table> table;
  BuiltinKeyEvaluator evaluator;
  Fixture() {
    dir.copyFixture("REFDRD.DBT");
    for (int i = 1; i <= 6; ++i) dir.copyFixture("REFDRD" + std::to_string(i) + ".NTX");
    Status st = Table::Open(dir.copyFixture("REFDRD.DBF"), OpenOptions{}, &table);
    // A constructor cannot use ASSERT_TRUE, which returns from the function it stands in, so a
    // failed open is only recorded here.
    EXPECT_TRUE(st.ok()) << st.message;
  }
  // The table numbers its orders as they are attached. The tests attach files 1 to 6 in turn, so
  // that setOrder(file) selects the file of that number. A failed assertion here leaves attach()
  // but not the test that called it.
  void attach(int file) {
    std::unique_ptr<NtxIndex> idx;
    Status st = NtxIndex::Open(dir.file("REFDRD" + std::to_string(file) + ".NTX"), *table, evaluator, &idx);
    ASSERT_TRUE(st.ok()) << st.message;
    ASSERT_TRUE(table->attachIndex(std::move(idx)).ok());
  }
};

TEST(NtxReference, EveryIndexWalksInKeyOrderBothWays) {
  Fixture fx;
  for (int file = 1; file <= 6; ++file) fx.attach(file);
  EXPECT_EQ(fx.table->orderCount(), 6);
  EXPECT_EQ(fx.table->index(2)->keyText(), "STR( VAL, 15, 2 )");
  EXPECT_EQ(std::string(NtxIndex::extension()), ".NTX");
  for (int file = 1; file <= 6; ++file) {
    SCOPED_TRACE("REFDRD" + std::to_string(file));
    std::vector<std::pair<std::string, uint32_t>> want;
    for (int i = 1; i <= refdata::kRecords; ++i) want.emplace_back(RefKey(file, i), static_cast<uint32_t>(i));
    // std::string compares bytes as unsigned, which the descending keys need, since their bytes
    // lie above 127.
    std::stable_sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.first < b.first; });
    ASSERT_TRUE(fx.table->setOrder(file));
    std::vector<uint32_t> got;
    for (fx.table->goTop(); !fx.table->eof(); fx.table->skip()) got.push_back(fx.table->recNo());
    ASSERT_TRUE(fx.table->status().ok()) << fx.table->status().message;
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      // Equal keys may come in any record order: compare the keys.
      ASSERT_EQ(RefKey(file, static_cast<int>(got[k])), want[k].first) << "position " << k;
    }
    // Unlike the check against want, this one compares record numbers: walking back must meet
    // equal keys in exactly the reverse of the forward order.
    std::vector<uint32_t> back;
    for (fx.table->goBottom(); !fx.table->bof(); fx.table->skip(-1)) back.push_back(fx.table->recNo());
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, got);
  }
}

TEST(NtxReference, SeeksFindTheRightRecords) {
  Fixture fx;
  for (int file = 1; file <= 6; ++file) fx.attach(file);
  Table& t = *fx.table;
  // Exact keys of sampled records, in every order.
  for (int file = 1; file <= 6; ++file) {
    ASSERT_TRUE(t.setOrder(file));
    for (int i = 1; i <= refdata::kRecords; i += 97) {
      SCOPED_TRACE("order " + std::to_string(file) + " record " + std::to_string(i));
      std::string key = RefKey(file, i);
      t.seek(key, false);
      ASSERT_TRUE(t.found());
      std::string cur;
      // Order 0 stands for the order in use. The key is compared and not the record number, since
      // several records may hold the same key.
      ASSERT_TRUE(t.currentKey(0, &cur).ok());
      EXPECT_EQ(cur, key);
    }
  }
  // A shorter key matches as a prefix with EXACT off: first "A005" record.
  ASSERT_TRUE(t.setOrder(1));
  t.seek("A005", false);
  ASSERT_TRUE(t.found());
  EXPECT_EQ(t.recNo(), 5u);  // the smallest CODR with i mod 37 = 5
  t.seek("A0050005", false);
  EXPECT_TRUE(t.found());
  // Missing key: not found and eof; a soft seek lands on the next greater key.
  t.seek("A004X", false);
  EXPECT_FALSE(t.found());
  EXPECT_TRUE(t.eof());
  t.seek("A004X", true);
  EXPECT_FALSE(t.found());
  EXPECT_EQ(std::string(t.getString(1)), "A005");
  // No key is as great as Z, so even a soft seek has nothing to land on.
  t.seek("Z", true);
  EXPECT_TRUE(t.eof());
  // Numeric and date keys through their key forms.
  ASSERT_TRUE(t.setOrder(5));
  // The number is computed as in RefKey, 1234 - 20000 = -18766.00, so both sides round alike and
  // give the same key for record 100.
  t.seek(NumericKey(100 * 12.34 - 20000, 15, 2), false);
  EXPECT_TRUE(t.found());
  EXPECT_EQ(t.recNo(), 100u);
  t.seek(NumericKey(0, 15, 2), true);  // between record 1620 (-9.20) and 1621 (3.14)
  EXPECT_EQ(t.recNo(), 1621u);
  ASSERT_TRUE(t.setOrder(6));
  t.seek(DateKey(rt::xpr::julianFromCivil(2024, 1, 3)), false);
  EXPECT_TRUE(t.found());
  EXPECT_EQ(t.recNo(), 2u);  // records 2, 402, 802, ... share the date; 2 comes first
}

TEST(NtxReference, SeekAndSkipHonourDeletedAndFilter) {
  Fixture fx;
  fx.attach(1);
  // The fixture's table was opened without these settings, so the test opens a second one on the
  // same files. settings is declared before t and therefore outlives it.
  Settings settings;
  settings.deleted = true;
  std::unique_ptr<Table> t;
  ASSERT_TRUE(Table::Open(fx.dir.file("REFDRD.DBF"), OpenOptions{}, &t, &settings).ok());
  std::unique_ptr<NtxIndex> idx;
  ASSERT_TRUE(NtxIndex::Open(fx.dir.file("REFDRD1.NTX"), *t, fx.evaluator, &idx).ok());
  ASSERT_TRUE(t->attachIndex(std::move(idx)).ok());
  // Record 50 is deleted: seeking its full key lands on the next visible key.
  t->seek(RefKey(1, 50), false);
  // The next visible key does not begin with the full key that was sought, so landing on it does
  // not count as found.
  EXPECT_FALSE(t->found());
  t->seek("A013", false);  // 13, 50 (deleted), 87 ...
  ASSERT_TRUE(t->found());
  EXPECT_EQ(t->recNo(), 13u);
  // Record 50 lies between 13 and 87 in this order; skip must pass over it going forward and again
  // going back.
  t->skip();
  EXPECT_EQ(t->recNo(), 87u);
  t->skip(-1);
  EXPECT_EQ(t->recNo(), 13u);
  t->setFilter([&] { return t->getString(3) == " "; }, "TIP = ' '");
  // The filter is set first, so goTop has to stop at the first record that passes both the filter
  // and the deleted setting.
  t->goTop();
  EXPECT_EQ(std::string(t->getString(3)), " ");
  int n = 0;
  for (; !t->eof(); t->skip()) ++n;
  // TIP is blank in every 7th record and every 50th is deleted, so record 7 counts and record 350,
  // which is both, does not.
  int want = 0;
  for (int i = 1; i <= refdata::kRecords; ++i)
    if (i % 7 == 0 && i % 50 != 0) ++want;
  EXPECT_EQ(n, want);
}

// Our index files, built and then maintained, in the order Perl's reader walks.
TEST(NtxReference, PerlXBaseIndexReadsOurIndexes) {
  TempDir dir;
  std::string path = dir.file("P.DBF");
  ASSERT_TRUE(Table::Create(path, {{"CODE", 'C', 6, 0}, {"VAL", 'N', 10, 2}}).ok());
  std::unique_ptr<Table> t;
  OpenOptions excl;
  excl.shared = false;
  ASSERT_TRUE(Table::Open(path, excl, &t).ok());
  for (int i = 1; i <= 400; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    char code[16];
    // 7919 and 1000 have no common factor, so the 400 codes differ and arrive unsorted: K00919,
    // K00838, K00757.
    std::snprintf(code, sizeof code, "K%05d", (i * 7919) % 1000);
    ASSERT_TRUE(t->putString(1, code).ok());
    // The values run from -100.5 to 98.5, each held by two records, so the numeric index has both
    // signs and equal keys.
    ASSERT_TRUE(t->putNumber(2, (i * 37 % 200) - 100.5).ok());
  }
  BuiltinKeyEvaluator ev;
  std::unique_ptr<NtxIndex> a, b;
  ASSERT_TRUE(NtxIndex::Create(dir.file("PC.NTX"), *t, "CODE", ev, false, &a).ok());
  ASSERT_TRUE(NtxIndex::Create(dir.file("PN.NTX"), *t, "VAL", ev, false, &b).ok());
  ASSERT_TRUE(t->attachIndex(std::move(a)).ok());
  ASSERT_TRUE(t->attachIndex(std::move(b)).ok());
  // Maintained: more appends and key changes after the build.
  for (int i = 1; i <= 300; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    // 300 records share 101 codes, which puts runs of equal keys into the tree after it was built.
    ASSERT_TRUE(t->putString(1, "M" + std::to_string(i * 3 % 101)).ok());
    ASSERT_TRUE(t->putNumber(2, i * 1.25 - 50).ok());
  }
  // Every third record, built or appended, gets a C code and a value of zero or below. Its entries
  // leave their old places and move towards the front of both indexes.
  for (uint32_t r = 1; r <= 700; r += 3) {
    t->goTo(r);
    ASSERT_TRUE(t->putString(1, "C" + std::to_string(r % 89)).ok());
    ASSERT_TRUE(t->putNumber(2, -static_cast<double>(r % 61)).ok());
  }
  // An exclusive open may hold changed index pages in memory until it closes, so the files must be
  // closed before another process reads them.
  ASSERT_TRUE(t->close().ok());
  // The script prints record numbers alone, in the order its reader meets them. The type argument
  // tells it whether the keys are numbers or characters.
  const char* script = R"(
use XBase; use XBase::Index;
my ($dbf, $ntx, $type) = @ARGV;
my $t = new XBase($dbf) or die XBase->errstr;
my $i = new XBase::Index($ntx, type => $type) or die XBase::Index->errstr;
$i->prepare_select;
while (my ($key, $rec) = $i->fetch) { print $rec, "\n"; }
)";
  std::unique_ptr<Table> r;
  ASSERT_TRUE(Table::Open(path, OpenOptions{}, &r).ok());
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which ? "numeric" : "character");
    int status = 0;
    std::string out = testsupport::runCommand(
        {"perl", "-e", script, path, dir.file(which ? "PN.NTX" : "PC.NTX"), which ? "num" : "char"}, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::pair<std::string, double>> seen;
    size_t start = 0, count = 0;
    // The script ends each number with a newline, so a pass takes one number, and start reaches
    // out.size() after the last. The values come from our table, so the order is judged by the
    // records and not by the keys Perl decoded.
    while (start < out.size()) {
      size_t nl = out.find('\n', start);
      uint32_t rec = static_cast<uint32_t>(std::stoul(out.substr(start, nl - start)));
      start = nl + 1;
      r->goTo(rec);
      seen.emplace_back(std::string(r->getString(1)), r->getNumber(2));
      ++count;
    }
    // 400 records before the indexes were built and 300 after; the key changes add none.
    EXPECT_EQ(count, 700u);
    // Neighbours may be equal, since both columns hold repeated values.
    for (size_t k = 1; k < seen.size(); ++k) {
      if (which) ASSERT_LE(seen[k - 1].second, seen[k].second) << k;
      else ASSERT_LE(seen[k - 1].first, seen[k].first) << k;
    }
  }
}

}  // namespace
}  // namespace rt::dbf
