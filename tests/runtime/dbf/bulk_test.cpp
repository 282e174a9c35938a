/*
 * Drives the bulk table operations and the work areas on real files in a temporary folder:
 * structure copies, record copies, appends, totals by key and fixed-width text. The tests build a
 * small source table from rows, run one operation, then reopen the result and compare it with
 * expected text. That text prints each record by number, deleted ones included, so a lost mark, a
 * changed order or a wrong width shows up as a plain string difference. Conditions and keys are
 * passed as lambdas that read the source table's current record, so they depend on the operation
 * moving that same handle.
 */
#include "runtime/dbf/bulk.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/dbf/codec.hpp"
#include "runtime/dbf/workareas.hpp"
#include "support/tempdir.hpp"
#include "runtime/xpr/dates.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

std::unique_ptr<Table> Open(const std::string& path, bool shared = true, const Settings* settings = nullptr) {
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = shared;
  Status st = Table::Open(path, o, &t, settings);
  EXPECT_TRUE(st.ok()) << st.message;
  return t;
}

// GRP C2, NR N5, VAL N8.2, DAY D, NOTE M; rows given as {grp, nr, val, deleted}.
struct Row {
  const char* grp;
  int nr;
  double val;
  bool deleted;
};
// Builds the table through a shared handle and closes it before returning the path, so each test
// opens the file in its own mode. DAY and NOTE are derived from nr: nr 3 gives 4 May 2024 and
// "nota 3". The modulo keeps the day between 1 and 28 for any nr that is not negative.
std::string Make(const TempDir& dir, const char* name, const std::vector<Row>& rows) {
  std::string path = dir.file(name);
  EXPECT_TRUE(Table::Create(path, {{"GRP", 'C', 2, 0}, {"NR", 'N', 5, 0}, {"VAL", 'N', 8, 2}, {"DAY", 'D', 8, 0},
                                   {"NOTE", 'M', 10, 0}})
                  .ok());
  auto t = Open(path);
  for (const Row& r : rows) {
    EXPECT_TRUE(t->appendBlank().ok());
    EXPECT_TRUE(t->putString(1, r.grp).ok());
    EXPECT_TRUE(t->putNumber(2, r.nr).ok());
    EXPECT_TRUE(t->putNumber(3, r.val).ok());
    EXPECT_TRUE(t->putDate(4, rt::xpr::julianFromCivil(2024, 5, r.nr % 28 + 1)).ok());
    EXPECT_TRUE(t->putMemo(5, "nota " + std::to_string(r.nr)).ok());
    if (r.deleted) { EXPECT_TRUE(t->deleteRecord().ok()); }
  }
  EXPECT_TRUE(t->close().ok());
  return path;
}

// Rows of one group stand next to each other, so they can be totalled without an index. Record 2
// is the only deleted one and record 4 the only negative VAL, which lets a filter on either be
// told apart in the results.
const std::vector<Row> kRows = {{"A", 1, 1.5, false}, {"A", 2, 2.25, true}, {"B", 3, 10, false},
                                {"B", 4, -3, false},  {"C", 5, 7, false}};

// Walks by record number, not with skip, so neither an index order nor a filter changes the
// output. Memos go through getMemo to show their text, while other fields keep their raw padding.
// The table is left on its last record.
std::string Dump(Table& t) {
  std::string out, memo;
  for (uint32_t r = 1; r <= t.recCount(); ++r) {
    t.goTo(r);
    out += t.deleted() ? "*" : " ";
    for (int i = 1; i <= t.fieldCount(); ++i) {
      if (t.field(i).type == 'M') {
        EXPECT_TRUE(t.getMemo(i, &memo).ok());
        out += "|" + memo;
      } else {
        out += "|" + std::string(t.getRaw(i));
      }
    }
    out += "\n";
  }
  return out;
}

TEST(DbfBulk, StructureTableRoundTrip) {
  TempDir dir;
  std::string src = Make(dir, "SRC.DBF", kRows);
  auto t = Open(src);
  // A width of 300 does not fit in one byte, so this field checks that the structure table carries
  // long text widths through to the table made from it.
  ASSERT_TRUE(Table::Create(dir.file("WIDE.DBF"), {{"LONGTEXT", 'C', 300, 0}}).ok());
  auto wide = Open(dir.file("WIDE.DBF"));
  ASSERT_TRUE(CopyStructureExtended(*wide, dir.file("WSTRU.DBF")).ok());
  ASSERT_TRUE(CopyStructureExtended(*t, dir.file("STRU.DBF")).ok());
  auto stru = Open(dir.file("STRU.DBF"));
  // One record describes each source field, so record 3 is VAL with its width 8 and 2 decimals.
  ASSERT_EQ(stru->recCount(), 5u);
  stru->goTo(3);
  EXPECT_EQ(stru->getString(1), "VAL       ");
  EXPECT_EQ(stru->getNumber(3), 8);
  EXPECT_EQ(stru->getNumber(4), 2);
  for (const char* name : {"STRU.DBF", "WSTRU.DBF"}) {
    auto s = Open(dir.file(name));
    ASSERT_TRUE(CreateFromStructureTable(dir.file(std::string("NEW") + name), *s).ok());
  }
  EXPECT_EQ(Open(dir.file("NEWWSTRU.DBF"))->field(1).len, 300);
  auto made = Open(dir.file("NEWSTRU.DBF"));
  std::vector<FieldSpec> a = made->structure(), b = t->structure();
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].type, b[i].type);
    EXPECT_EQ(a[i].len, b[i].len);
    EXPECT_EQ(a[i].dec, b[i].dec);
  }
  // The list decides both which fields are copied and their order, and lower case "val" still
  // finds VAL.
  ASSERT_TRUE(CopyStructure(*t, dir.file("TWO.DBF"), {"val", "GRP"}).ok());
  auto two = Open(dir.file("TWO.DBF"));
  ASSERT_EQ(two->fieldCount(), 2);
  EXPECT_EQ(two->field(1).name, "VAL");
  EXPECT_EQ(two->recCount(), 0u);
  EXPECT_EQ(CopyStructure(*t, dir.file("X.DBF"), {"NOPE"}).code, StatusCode::kNotFound);
}

TEST(DbfBulk, CopyToAndAppendFromKeepMarksOrderAndMemos) {
  TempDir dir;
  std::string src = Make(dir, "SRC.DBF", kRows);
  auto t = Open(src);
  ASSERT_TRUE(CopyTo(*t, dir.file("ALL.DBF")).ok());
  EXPECT_EQ(Dump(*Open(dir.file("ALL.DBF"))), Dump(*t));
  // With SET DELETED ON and a condition only the visible qualifying records go.
  Settings hidden;
  hidden.deleted = true;
  auto h = Open(src, true, &hidden);
  CopyOptions o;
  o.fields = {"NR", "NOTE"};
  // Deleted record 2 is hidden by the settings and record 4 fails with VAL -3, leaving 1, 3 and 5.
  o.forCond = [&] { return h->getNumber(3) > 0; };
  ASSERT_TRUE(CopyTo(*h, dir.file("SOME.DBF"), o).ok());
  EXPECT_EQ(Dump(*Open(dir.file("SOME.DBF"))), " |    1|nota 1\n |    3|nota 3\n |    5|nota 5\n");
  // APPEND FROM moves by name, converts types and keeps deleted marks.
  std::string dst = dir.file("DST.DBF");
  ASSERT_TRUE(Table::Create(dst, {{"NR", 'C', 4, 0}, {"VAL", 'N', 10, 1}, {"GRP", 'C', 3, 0}, {"NOTE", 'M', 10, 0},
                                  {"EXTRA", 'L', 1, 0}})
                  .ok());
  auto d = Open(dst, true);
  ASSERT_TRUE(AppendFrom(*d, src).ok());
  ASSERT_TRUE(d->unlock().ok());
  // NR becomes left-aligned text, 2.25 is rounded to 2.3 for one decimal, DAY has no target and is
  // dropped, and EXTRA has no source and stays blank.
  EXPECT_EQ(Dump(*d),
            " |1   |       1.5|A  |nota 1| \n"
            "*|2   |       2.3|A  |nota 2| \n"
            " |3   |      10.0|B  |nota 3| \n"
            " |4   |      -3.0|B  |nota 4| \n"
            " |5   |       7.0|C  |nota 5| \n");
}

TEST(DbfBulk, AppendFromStopsOnValueThatDoesNotFit) {
  TempDir dir;
  // 99999.99 cannot fit the four characters of the target VAL, and the message must name that
  // field.
  std::string src = Make(dir, "SRC.DBF", {{"A", 1, 99999.99, false}});
  std::string dst = dir.file("DST.DBF");
  ASSERT_TRUE(Table::Create(dst, {{"VAL", 'N', 4, 1}}).ok());
  auto d = Open(dst);
  Status st = AppendFrom(*d, src);
  EXPECT_EQ(st.code, StatusCode::kInvalidArgument);
  EXPECT_NE(st.message.find("VAL"), std::string::npos);
}

TEST(DbfBulk, TotalsByKeyInCurrentOrder) {
  TempDir dir;
  std::string src = Make(dir, "SRC.DBF", kRows);
  Settings hidden;
  hidden.deleted = true;
  auto t = Open(src, true, &hidden);
  ASSERT_TRUE(TotalOn(*t, dir.file("TOT.DBF"), [&] { return std::string(t->getString(1)); }, {"VAL", "NR"}).ok());
  auto tot = Open(dir.file("TOT.DBF"));
  EXPECT_EQ(tot->fieldPos("NOTE"), 0);
  // Group A counts record 1 alone because record 2 is hidden; B adds 10 and -3 to 7.00 and NR 3
  // and 4 to 7. Fields not totalled come from the group's first record, so B shows 4 May.
  EXPECT_EQ(Dump(*tot),
            " |A |    1|    1.50|20240502\n"
            " |B |    7|    7.00|20240504\n"
            " |C |    5|    7.00|20240506\n");
  // GRP is text and cannot be summed.
  EXPECT_EQ(TotalOn(*t, dir.file("T2.DBF"), [] { return std::string(); }, {"GRP"}).code,
            StatusCode::kInvalidArgument);
}

TEST(DbfBulk, SdfRoundTrip) {
  TempDir dir;
  std::string src = Make(dir, "SRC.DBF", kRows);
  auto t = Open(src);
  ASSERT_TRUE(CopyToSdf(*t, dir.file("OUT.TXT")).ok());
  std::string text = dir.read("OUT.TXT");
  // The widths 2, 5, 8 and 8 make 23 characters, and CR LF brings the line to 25; the memo is not
  // written.
  EXPECT_EQ(text.substr(0, 25), "A     1    1.5020240502\r\n");
  EXPECT_EQ(text.back(), '\x1A');
  std::string dst = dir.file("BACK.DBF");
  ASSERT_TRUE(CopyStructure(*t, dst).ok());
  auto d = Open(dst);
  ASSERT_TRUE(AppendFromSdf(*d, dir.file("OUT.TXT")).ok());
  // Five records also prove that the closing 0x1A byte is not read as a sixth line.
  EXPECT_EQ(d->recCount(), 5u);
  d->goTo(4);
  EXPECT_EQ(d->getString(1), "B ");
  EXPECT_EQ(d->getNumber(3), -3);
  EXPECT_EQ(d->getDate(4), rt::xpr::julianFromCivil(2024, 5, 5));
  // Short and ragged lines fill what they have.
  dir.write("RAGGED.TXT", "Z    9\nQ\r\n");
  // The first line ends inside NR, whose partial text still reads as 9, and the second ends inside
  // GRP. Both LF and CR LF close a line.
  ASSERT_TRUE(AppendFromSdf(*d, dir.file("RAGGED.TXT")).ok());
  EXPECT_EQ(d->recCount(), 7u);
  d->goTo(6);
  EXPECT_EQ(d->getNumber(2), 9);
  d->goTo(7);
  EXPECT_EQ(d->getString(1), "Q ");
  EXPECT_EQ(d->getNumber(2), 0);
}

TEST(DbfWorkAreas, SelectByNumberAndAliasAndNetErr) {
  rt::xpr::ScopedSettings keep;
  rt::xpr::settings().exclusive = false;  // opens that do not say are shared
  TempDir dir;
  std::string src = Make(dir, "SRC.DBF", kRows);
  WorkAreas wa;
  EXPECT_EQ(wa.freeArea(), 201);
  // An empty alias is taken from the file name, and -1 leaves the sharing mode to the settings.
  ASSERT_TRUE(wa.use(5, src, "", -1, false).ok());
  EXPECT_EQ(wa.selected(), 5);
  EXPECT_EQ(wa.alias(), "SRC");
  ASSERT_TRUE(wa.use(wa.freeArea(), src, "other", 0, true).ok());
  EXPECT_EQ(wa.selected(), 201);
  EXPECT_EQ(wa.freeArea(), 202);
  EXPECT_TRUE(wa.table()->readOnly());
  EXPECT_TRUE(wa.select("src"));
  EXPECT_EQ(wa.selected(), 5);
  EXPECT_FALSE(wa.select("nothing"));
  EXPECT_EQ(wa.selected(), 5);
  EXPECT_EQ(wa.areaOf("OTHER"), 201);
  EXPECT_EQ(wa.byAlias("other")->fieldPos("VAL"), 3);
  // An alias no area holds has no table, whatever area is selected.
  EXPECT_EQ(wa.byAlias("nothing"), nullptr);
  EXPECT_EQ(wa.byAlias(""), nullptr);
  // A failed open leaves the area empty and raises the network error flag.
  Status st = wa.use(7, src, "EXCL", 1, false);
  // Areas 5 and 201 still hold the file open, so an exclusive open must fail.
  EXPECT_EQ(st.code, StatusCode::kLockBusy);
  EXPECT_TRUE(wa.netErr());
  EXPECT_FALSE(wa.used(7));
  EXPECT_EQ(wa.use(7, dir.file("MISSING.DBF"), "", -1, false).code, StatusCode::kNotFound);
  // Area 5 already owns this alias, so the open is refused although the file itself can be shared.
  EXPECT_EQ(wa.use(8, src, "SRC", -1, false).code, StatusCode::kAlreadyExists);
  wa.select(5);
  ASSERT_TRUE(wa.appendBlank().ok());
  // A successful append clears the flag left by the failed opens.
  EXPECT_FALSE(wa.netErr());
  wa.select(201);
  EXPECT_FALSE(wa.appendBlank().ok());  // read-only
  EXPECT_TRUE(wa.netErr());
  EXPECT_TRUE(wa.commitAll().ok());
  EXPECT_TRUE(wa.unlockAll().ok());
  EXPECT_FALSE(wa.select(601));
  wa.closeAll();
  EXPECT_FALSE(wa.used(5));
  EXPECT_EQ(wa.freeArea(), 201);
}

}  // namespace
}  // namespace rt::dbf
