// Sub-memo store: the exact bytes written, the reading rules and damaged
// directories, which must be refused, never read past.
#include "startup/ysubmemo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "startup/yvrmbeg.hpp"

namespace {

using rt::xpr::Value;
using startup::SubMemoStatus;

// Checks the sub-memo container byte by byte: a 10-byte heading, one 20-byte directory line per
// entry, then the texts joined without separators. Positions count from 1, so the first text
// starts at 31 with one entry, 51 with two and 71 with three. The helpers build expected directory
// lines and wrap storing and reading, so a test can chain stores and compare whole strings.
// Damaged containers are made by altering a good one at known offsets. This helper needs a
// position of at most five digits, since the padding length is computed by an unsigned
// subtraction.
std::string dirLine(const std::string& name, int pos) {
  std::string n = name;
  // Pads a short name with blanks and cuts a long one to 8, the width of the name field.
  n.resize(8, ' ');
  std::string p = std::to_string(pos);
  return n + std::string(5 - p.size(), ' ') + p + "    0\r\n";
}

// Takes the container by value and returns the changed copy, so calls can be nested and the
// caller's string stays as it was.
std::string put(std::string c, const std::string& name, const std::string& text) {
  EXPECT_EQ(startup::putSubMemo(&c, name, text), SubMemoStatus::kOk);
  return c;
}

std::string get(const std::string& c, const std::string& name) {
  // Starts with a wrong text, so a read that reports success for an absent name without clearing
  // the result is noticed.
  std::string t = "junk";
  EXPECT_EQ(startup::getSubMemo(c, name, &t), SubMemoStatus::kOk) << name;
  return t;
}

TEST(SubMemo, StoreIntoEmptyGivesExactBytes) {
  std::string c = put("", "X", "abc");
  EXPECT_EQ(c, "YSUBMEMO\r\n" + dirLine("X", 31) + "abc");
  // 10 for the heading, 20 for the directory line and 3 for the text.
  EXPECT_EQ(c.size(), 33u);
  EXPECT_EQ(get(c, "X"), "abc");
  EXPECT_EQ(get(c, "Y"), "");
  EXPECT_EQ(get("", "X"), "");
}

TEST(SubMemo, ReplaceKeepsPlaceAndShiftsOthers) {
  std::string c = put(put(put("", "A", "one"), "B", "two2"), "C", "three");
  // A starts at 71 and has 3 characters, so B is at 74; B has 4, so C is at 78. After the
  // replacement both move by 7, to 81 and 85.
  EXPECT_EQ(c, "YSUBMEMO\r\n" + dirLine("A", 71) + dirLine("B", 74) + dirLine("C", 78) + "onetwo2three");
  std::string r = put(c, "A", "longer-one");  // 7 more characters
  EXPECT_EQ(r, "YSUBMEMO\r\n" + dirLine("A", 71) + dirLine("B", 81) + dirLine("C", 85) + "longer-onetwo2three");
  EXPECT_EQ(get(r, "B"), "two2");
  EXPECT_EQ(get(r, "C"), "three");
  // Removing the middle entry; a new one goes last.
  std::string d = put(put(r, "B", ""), "D", "d");
  // There are three entries again, so the first text is back at 71. C follows the 10 characters of
  // A at 81, and D follows the 5 of C at 86.
  EXPECT_EQ(d, "YSUBMEMO\r\n" + dirLine("A", 71) + dirLine("C", 81) + dirLine("D", 86) + "longer-onethreed");
  // Removing the only entry gives the empty container.
  EXPECT_EQ(put(put("", "X", "abc"), "X", ""), "");
  // Removing a name that is not there changes nothing.
  EXPECT_EQ(put(c, "Z", ""), c);
}

TEST(SubMemo, NamesArePaddedOrCutToEightAndCompareExactly) {
  std::string c = put("", "S_PARAMETRI", "v");  // stored as S_PARAME
  EXPECT_EQ(c.substr(10, 8), "S_PARAME");
  EXPECT_EQ(get(c, "S_PARAME"), "v");
  // The name asked for is cut to eight as well, so what follows S_PARAME plays no part. Case and
  // leading blanks do count.
  EXPECT_EQ(get(c, "S_PARAMEXYZ"), "v");
  EXPECT_EQ(get(c, "S_PARAMX"), "");
  EXPECT_EQ(get(c, "s_parame"), "");
  EXPECT_EQ(get(c, " S_PARAM"), "");
}

TEST(SubMemo, LaterOfTwoSameNamedEntriesWins) {
  // Written by hand, because storing the same name twice replaces the entry. The first text is the
  // 3 characters from 51, the second runs from 54 to the end.
  std::string c = "YSUBMEMO\r\n" + dirLine("N", 51) + dirLine("N", 54) + "firsecond";
  EXPECT_EQ(get(c, "N"), "second");
}

TEST(SubMemo, OlderFormReadsAndIsRewrittenInCurrentForm) {
  std::string body = "Descriere veche";
  // The older form is an 8-character mark and a 32-character text padded with blanks. Reading
  // takes the padding off, so the rewritten entry has 15 characters and X starts at 66.
  std::string old = "PgDescr:" + body + std::string(32 - body.size(), ' ');
  ASSERT_EQ(old.size(), 40u);
  EXPECT_EQ(get(old, "PgDescr:"), body);
  EXPECT_EQ(get(old, "X"), "");
  std::string c = put(old, "X", "x");
  EXPECT_EQ(c, "YSUBMEMO\r\n" + dirLine("PgDescr:", 51) + dirLine("X", 51 + static_cast<int>(body.size())) +
                   body + "x");
  // 39 or 41 characters are not the older form.
  std::string t;
  EXPECT_EQ(startup::getSubMemo(old.substr(0, 39), "PgDescr:", &t), SubMemoStatus::kDamaged);
}

TEST(SubMemo, LengthLimit) {
  // One entry: header 30 bytes, so a 99,968-byte text makes 99,998.
  std::string c;
  EXPECT_EQ(startup::putSubMemo(&c, "X", std::string(99968, 'a')), SubMemoStatus::kOk);
  EXPECT_EQ(c.size(), 99998u);
  std::string keep = put("", "X", "abc");
  std::string d = keep;
  // One character more makes 99,999, which is refused, so 99,998 is the longest container.
  EXPECT_EQ(startup::putSubMemo(&d, "X", std::string(99969, 'a')), SubMemoStatus::kTooLong);
  EXPECT_EQ(d, keep);  // unchanged on failure
  // A second entry's directory line counts too.
  std::string e = put("", "A", std::string(99900, 'a'));
  std::string before = e;
  // A alone makes 99,930. The second directory line adds 20, so 48 characters still fit and 49 do
  // not.
  EXPECT_EQ(startup::putSubMemo(&e, "B", std::string(49, 'b')), SubMemoStatus::kTooLong);
  EXPECT_EQ(e, before);
  EXPECT_EQ(startup::putSubMemo(&e, "B", std::string(48, 'b')), SubMemoStatus::kOk);
  EXPECT_EQ(e.size(), 99998u);
}

TEST(SubMemo, DamagedContainersAreRefusedNotReadPast) {
  // The container is 54 bytes long, and the directory of two lines ends at byte 50, so 51 is the
  // lowest position a first text can have.
  std::string good = "YSUBMEMO\r\n" + dirLine("A", 51) + dirLine("B", 53) + "aabb";
  struct Case {
    const char* what;
    std::string container;
  };
  std::string badCheck = good;
  // 10 skips the heading and 20 the line of A; offset 17 is the last character of B's check field,
  // where the 0 stands.
  badCheck[10 + 20 + 17] = '1';  // entry B, the one read
  std::string letters = good;
  // Offset 8 in a directory line is the start of the five-character position. This damage is in A
  // while the test reads B, so the whole directory has to be checked, not just the entry asked
  // for.
  letters.replace(10 + 8, 5, "  5x1");
  std::string blanks = good;
  blanks.replace(10 + 8, 5, "     ");
  std::string beyond = "YSUBMEMO\r\n" + dirLine("A", 51) + dirLine("B", 99) + "aabb";
  std::string backwards = "YSUBMEMO\r\n" + dirLine("A", 51) + dirLine("B", 50) + "aabb";
  std::string firstShort = "YSUBMEMO\r\n" + dirLine("A", 40) + dirLine("B", 53) + "aabb";
  std::string firstPastEnd = "YSUBMEMO\r\n" + dirLine("A", 9000) + "aabb";
  std::string noCrLf = good;
  // Offset 18 is the CR that closes the line of A.
  noCrLf[10 + 18] = 'x';
  const Case cases[] = {
      {"plain text", "abc"},
      {"check field", badCheck},
      {"letters in position", letters},
      {"blank position", blanks},
      {"position past end", beyond},
      {"positions going back", backwards},
      {"first position inside directory", firstShort},
      {"first position past end", firstPastEnd},
      {"directory line without CR LF", noCrLf},
      {"header only half a line", "YSUBMEMO\r\nA      "},
      {"magic without CR LF", "YSUBMEMOxx"},
  };
  for (const Case& c : cases) {
    std::string t;
    EXPECT_EQ(startup::getSubMemo(c.container, "B", &t), SubMemoStatus::kDamaged) << c.what;
    if (c.container == badCheck) continue;  // a store copies other entries' check fields as they are
    std::string copy = c.container;
    EXPECT_EQ(startup::putSubMemo(&copy, "Z", "z"), SubMemoStatus::kDamaged) << c.what;
    // A refused store leaves the caller's container as it was.
    EXPECT_EQ(copy, c.container) << c.what;
  }
  EXPECT_EQ(get(good, "B"), "bb");
}

// Carries the arguments of the end call out to the test, which can then check the level and the
// message.
struct EndCalled {
  int level;
  std::string message;
};

TEST(SubMemo, RegisteredFunctionsByName) {
  startup::RegisterSubMemo();
  rt::xpr::registerCoreFunctions();
  startup::setEndStandIn([](int level, const Value& message, const Value&) {
    throw EndCalled{level, message.isText() ? message.str() : ""};
  });
  rt::xpr::declarePublic("cMemo", Value::text(""));
  EXPECT_TRUE(rt::xpr::evaluateText("Y_PUTSUBMEMO(@cMemo, 'S_PARAM', 'abc')").logical());
  EXPECT_EQ(rt::xpr::evaluateText("Y_GETSUBMEMO(cMemo, 'S_PARAM')").str(), "abc");
  // NIL as the text removes the entry, and as it was the last one, the variable becomes empty.
  EXPECT_TRUE(rt::xpr::evaluateText("Y_PUTSUBMEMO(@cMemo, 'S_PARAM', NIL)").logical());
  EXPECT_EQ(rt::xpr::findVariable("cMemo")->str(), "");
  try {
    rt::xpr::evaluateText("Y_GETSUBMEMO('abc', 'X')");
    ADD_FAILURE() << "no end";
  } catch (const EndCalled& e) {
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.message, "Submemo distrus");
  }
  startup::setEndStandIn({});
}

}  // namespace
