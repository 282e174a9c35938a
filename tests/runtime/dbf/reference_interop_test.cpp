// Our engine against files of other xBase programs, and other readers
// (Perl's XBase module, python3-dbf) against files we write.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/dbf/table.hpp"
#include "support/tempdir.hpp"
#include "support/tmux_runner.hpp"
#include "tests/runtime/dbf/reference_data.hpp"
#include "runtime/xpr/dates.hpp"

namespace rt::dbf {
namespace {

using testsupport::TempDir;

// A failed open is recorded but does not stop the test, and the pointer may then be null, so a
// caller has to check it before using the table.
std::unique_ptr<Table> OpenOrDie(const std::string& path, bool shared = true) {
  std::unique_ptr<Table> t;
  OpenOptions o;
  o.shared = shared;
  Status st = Table::Open(path, o, &t);
  EXPECT_TRUE(st.ok()) << st.message;
  return t;
}

TEST(DbfReference, ReadsEveryFieldOfEveryRecordOfRefdrd) {
  TempDir dir;
  // The memo texts live in the DBT beside the table, so it is copied before the table is opened.
  dir.copyFixture("REFDRD.DBT");
  auto t = OpenOrDie(dir.copyFixture("REFDRD.DBF"));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->recCount(), 5000u);
  ASSERT_EQ(t->fieldCount(), 8);
  EXPECT_EQ(t->field(4).name, "VAL");
  EXPECT_EQ(t->field(4).len, 15);
  EXPECT_EQ(t->field(4).dec, 2);
  std::string memo;
  int n = 0;
  // No index is attached, so the walk goes in record order and n must equal recNo() at each step;
  // a record skipped or met twice shows at once. Deleted records such as 50 are expected in the
  // walk too.
  for (t->goTop(); !t->eof(); t->skip()) {
    ++n;
    int i = static_cast<int>(t->recNo());
    ASSERT_EQ(i, n);
    refdata::DrdRecord r = refdata::Drd(i);
    SCOPED_TRACE("record " + std::to_string(i));
    ASSERT_EQ(t->getString(1), r.cods);
    ASSERT_EQ(t->getString(2), r.codr);
    ASSERT_EQ(t->getString(3), r.tip);
    // The raw bytes are compared first, padding included: record 1 holds -19987.66 behind six
    // blanks, 15 bytes in all. The parsed number is then checked with a small tolerance.
    ASSERT_EQ(t->getRaw(4), r.val);
    ASSERT_NEAR(t->getNumber(4), i * 12.34 - 20000, 1e-9);
    ASSERT_EQ(t->getDate(5), r.dataJulian);
    ASSERT_EQ(t->getLogical(6), r.desch);
    ASSERT_TRUE(t->getMemo(7, &memo).ok());
    // The same string serves every record, so getMemo must also empty it: record 97 has a note,
    // and record 98 right after it must give an empty one.
    ASSERT_EQ(memo, r.note);
    ASSERT_EQ(t->getNumber(8), r.nbUpd);
    ASSERT_EQ(t->deleted(), r.deleted);
  }
  EXPECT_EQ(n, 5000);
  // The loop ignores what the moves return, so an error met on the way would show only here.
  EXPECT_TRUE(t->status().ok());
}

TEST(DbfReference, ReadsRefcontWithCodePageBytes) {
  TempDir dir;
  auto t = OpenOrDie(dir.copyFixture("REFCONT.DBF"));
  ASSERT_TRUE(t);
  const char* accounts[] = {"1012", "371", "401", "4111", "4118", "419", "4426", "4427", "5121", "707"};
  ASSERT_EQ(t->recCount(), 10u);
  for (int i = 0; i < 10; ++i) {
    t->goTo(static_cast<uint32_t>(i + 1));
    std::string cont = accounts[i];
    // Character fields come back padded to their full width: "1012" is followed by 7 blanks to
    // make 11.
    EXPECT_EQ(t->getString(1), cont + std::string(11 - cont.size(), ' '));
    // The two bytes above 127 must come back as stored, with no conversion to another character
    // set.
    std::string titlu = "Cont " + cont + " \xA0\xD4";
    EXPECT_EQ(t->getString(3), titlu + std::string(40 - titlu.size(), ' '));
    char first = cont[0];
    // Of the ten accounts only 371 starts with another digit, so it alone expects "A".
    bool passive = first == '1' || first == '4' || first == '5' || first == '7';
    EXPECT_EQ(t->getString(4), passive ? "P" : "A");
    EXPECT_TRUE(t->getLogical(5));
  }
}

// A table with every field type, written by us.
void WriteSample(const std::string& path) {
  ASSERT_TRUE(Table::Create(path, {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 12, 2}, {"DAY", 'D', 8, 0},
                                   {"OK", 'L', 1, 0}, {"TEXT", 'M', 10, 0}})
                  .ok());
  // The table is opened exclusively, and the loop lets go of no lock between records.
  auto t = OpenOrDie(path, false);
  for (int i = 1; i <= 30; ++i) {
    ASSERT_TRUE(t->appendBlank().ok());
    ASSERT_TRUE(t->putString(1, "nume" + std::to_string(i)).ok());
    // The amounts are multiples of 0.25, exact in binary, so two decimals lose nothing: record 1
    // gets -89.75.
    ASSERT_TRUE(t->putNumber(2, i * 10.25 - 100).ok());
    ASSERT_TRUE(t->putDate(3, rt::xpr::julianFromCivil(2024, 1, 1) + i).ok());
    ASSERT_TRUE(t->putLogical(4, i % 2 == 0).ok());
    // With 600 z's the text is longer than one 512-byte memo block, so readers must follow it into
    // the next. The other records never have their memo field written.
    if (i % 3 == 0) { ASSERT_TRUE(t->putMemo(5, "memo " + std::to_string(i) + "\r\nline2 " + std::string(600, 'z')).ok()); }
    if (i % 10 == 0) { ASSERT_TRUE(t->deleteRecord().ok()); }
  }
  // Closed here because another process reads the files next.
  ASSERT_TRUE(t->close().ok());
}

// The line a reader script must print for record i. Record 10 gives "10|1|nume10|2.50|20240111|1|"
// with nothing after the last bar, as 10 is no multiple of 3.
std::string Expected(int i) {
  char b[64];
  rt::xpr::CivilDate c = rt::xpr::civilFromJulian(rt::xpr::julianFromCivil(2024, 1, 1) + i);
  int y = c.year, m = c.month, d = c.day;
  std::snprintf(b, sizeof b, "%d|%d|nume%d|%.2f|%04d%02d%02d|%d|", i, i % 10 == 0, i, i * 10.25 - 100, y, m, d,
                i % 2 == 0);
  std::string s = b;
  // The doubled backslashes stand for the visible escapes the scripts print in place of line
  // breaks, which keep each record on one line.
  if (i % 3 == 0) s += "memo " + std::to_string(i) + "\\r\\nline2 " + std::string(600, 'z');
  return s + "\n";
}

TEST(DbfReference, PerlXBaseReadsOurTableAndMemos) {
  TempDir dir;
  std::string path = dir.file("SAMPLE.DBF");
  WriteSample(path);
  // The module counts records from 0, hence $r + 1, and returns the deletion mark ahead of the
  // fields. A memo it gives as undefined is printed as empty text.
  const char* script = R"(
use XBase;
my $t = new XBase($ARGV[0]) or die XBase->errstr;
for my $r (0 .. $t->last_record) {
  my ($del, $name, $amount, $day, $ok, $text) = $t->get_record($r);
  $text = '' unless defined $text;
  $text =~ s/\r/\\r/g; $text =~ s/\n/\\n/g;
  printf "%d|%d|%s|%.2f|%s|%d|%s\n", $r + 1, $del, $name, $amount, $day, $ok, $text;
}
)";
  int status = 0;
  std::string out = testsupport::runCommand({"perl", "-e", script, path}, &status);
  ASSERT_EQ(status, 0) << out;
  std::string want;
  for (int i = 1; i <= 30; ++i) want += Expected(i);
  // Comparing the whole output also catches a record too many, too few or out of order.
  EXPECT_EQ(out, want);
}

TEST(DbfReference, PythonDbfReadsOurTableAndMemos) {
  TempDir dir;
  std::string path = dir.file("SAMPLE.DBF");
  WriteSample(path);
  // The name is stripped of its padding to match Expected, and deleted records are printed as
  // well, with their mark.
  const char* script = R"(
import sys, dbf
t = dbf.Table(sys.argv[1]); t.open()
for i, r in enumerate(t):
    text = (r.text or '').replace('\r', '\\r').replace('\n', '\\n')
    day = r.day.strftime('%Y%m%d')
    print('%d|%d|%s|%.2f|%s|%d|%s' % (i + 1, dbf.is_deleted(r), r.name.rstrip(), r.amount, day, 1 if r.ok else 0, text))
)";
  int status = 0;
  std::string out = testsupport::runCommand({"/usr/bin/python3", "-c", script, path}, &status);
  ASSERT_EQ(status, 0) << out;
  std::string want;
  for (int i = 1; i <= 30; ++i) want += Expected(i);
  EXPECT_EQ(out, want);
}

// Tables the other programs create open here with the same values.
TEST(DbfReference, TablesWrittenByPerlAndPythonOpenHere) {
  TempDir dir;
  std::string perlPath = dir.file("PERL.dbf"), pyPath = dir.file("PY.DBF");
  // The script gets the path without an extension and the table is then opened as PERL.dbf. Record
  // $i - 1 there is record $i here.
  const char* perl = R"(
use XBase;
my $t = XBase->create(name => $ARGV[0], field_names => ['NAME','AMOUNT','DAY','OK','TEXT'],
  field_types => ['C','N','D','L','M'], field_lengths => [12,12,8,1,10], field_decimals => [0,2,0,0,0]) or die XBase->errstr;
for my $i (1..20) {
  $t->set_record($i - 1, "nume$i", $i * 10.25 - 100, sprintf('202401%02d', $i), $i % 2 == 0 ? 1 : 0,
                 $i % 3 == 0 ? "memo $i\nx" : '');
  $t->delete_record($i - 1) if $i % 10 == 0;
}
$t->close;
)";
  int status = 0;
  std::string out = testsupport::runCommand({"perl", "-e", perl, dir.file("PERL")}, &status);
  ASSERT_EQ(status, 0) << out;
  // Records are marked deleted in a second pass; counting from 0, (i + 1) % 10 picks records 10
  // and 20.
  const char* py = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1], 'NAME C(12); AMOUNT N(12,2); DAY D; OK L; TEXT M', dbf_type='db3'); t.open(dbf.READ_WRITE)
for i in range(1, 21):
    t.append((('nume%d' % i), i * 10.25 - 100, datetime.date(2024, 1, i), i % 2 == 0, ('memo %d\nx' % i) if i % 3 == 0 else ''))
for i, r in enumerate(t):
    if (i + 1) % 10 == 0: dbf.delete(r)
t.close()
)";
  out = testsupport::runCommand({"/usr/bin/python3", "-c", py, pyPath}, &status);
  ASSERT_EQ(status, 0) << out;
  // Both scripts write the same 20 records, so one set of checks serves both files.
  for (const std::string& path : {perlPath, pyPath}) {
    SCOPED_TRACE(path);
    auto t = OpenOrDie(path);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->recCount(), 20u);
    std::string memo;
    for (int i = 1; i <= 20; ++i) {
      t->goTo(static_cast<uint32_t>(i));
      // The field is 12 wide: "nume9" takes 7 blanks, "nume10" takes 6.
      EXPECT_EQ(t->getString(1), "nume" + std::to_string(i) + std::string(i < 10 ? 7 : 6, ' '));
      EXPECT_DOUBLE_EQ(t->getNumber(2), i * 10.25 - 100);
      EXPECT_EQ(t->getDate(3), rt::xpr::julianFromCivil(2024, 1, i));
      EXPECT_EQ(t->getLogical(4), i % 2 == 0);
      ASSERT_TRUE(t->getMemo(5, &memo).ok());
      // The single line feed must come back as written, and a record given an empty text must read
      // as empty.
      EXPECT_EQ(memo, i % 3 == 0 ? "memo " + std::to_string(i) + "\nx" : "");
      EXPECT_EQ(t->deleted(), i % 10 == 0);
    }
  }
}

}  // namespace
}  // namespace rt::dbf
