// The GET edit field: key sequences against buffer and cursor for each kind
// of picture, the typed-full exit, the entry value restored, display with
// "@S" scrolling, and values typed back from their own display text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/term/getfield.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::term {
namespace {

using rt::xpr::Value;

constexpr std::int32_t kMar15th2024 = 2460385;
constexpr std::int32_t kJan1st2000 = 2451545;

// Keys written as text: plain characters stand for themselves, "\xC7" a
// CP852 byte, and <...> names an editing key.
std::vector<int> keysOf(std::string_view script) {
  static const struct {
    std::string_view name;
    int code;
  } kNamed[] = {{"L", key::kLeft},      {"R", key::kRight},    {"H", key::kHome},       {"E", key::kEnd},
                {"Del", key::kDel},     {"BS", key::kBackspace}, {"^T", key::kCtrlT},  {"^Y", key::kCtrlY},
                {"^U", key::kCtrlU},    {"^L", key::kCtrlLeft}, {"^R", key::kCtrlRight}, {"Ins", key::kIns}};
  std::vector<int> keys;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '<') {
      std::size_t close = script.find('>', i);
      std::string_view name = script.substr(i + 1, close - i - 1);
      int code = 0;
      for (const auto& n : kNamed) code = n.name == name ? n.code : code;
      EXPECT_NE(code, 0) << "unknown key <" << name << ">";
      keys.push_back(code);
      i = close;
    } else {
      keys.push_back(static_cast<unsigned char>(script[i]));
    }
  }
  return keys;
}

struct Fixture {
  Fixture() {
    auto& s = rt::xpr::settings();
    s.dateFormat = "dd/mm/yyyy";
    s.century = true;
    s.epoch = 1950;
    s.insert = false;
    s.confirm = false;
  }
  rt::xpr::ScopedSettings saved;
};

struct KeyCase {
  const char* what;
  Value value;
  const char* picture;
  bool insert;
  const char* keys;
  const char* buffer;  // expected after the keys
  int cursor;          // expected cursor position (0-based)
  bool exit;           // the last key asked to leave the field
};

TEST(GetField, KeySequencesAgainstBufferAndCursor) {
  const KeyCase cases[] = {
      // Numbers: the first key on the first position retypes the number; "."
      // and "," jump to the decimals and align the integer part.
      {"first digit clears", Value::number(12.5, 7, 2), "9999.99", false, "5", "5   .  ", 1, false},
      {"point jump", Value::number(12.5, 7, 2), "9999.99", false, "123.", " 123.00", 5, false},
      {"decimals typed full", Value::number(12.5, 7, 2), "9999.99", false, "123.45", " 123.45", 6, true},
      {"comma jumps too", Value::number(12.5, 7, 2), "9999.99", false, "7,5", "   7.50", 6, false},
      {"negative", Value::number(12.5, 7, 2), "9999.99", false, "-3.2", "  -3.20", 6, false},
      {"point as first key", Value::number(12.5, 7, 2), "9999.99", false, ".", "   0.00", 5, false},
      {"a move keeps the number", Value::number(12.5, 7, 2), "9999.99", false, "<R><R>9", "  92.50", 3, false},
      {"letters refused", Value::number(12.5, 7, 2), "9999.99", false, "<E>x", "  12.50", 6, false},
      {"minus refused in decimals", Value::number(12.5, 7, 2), "9999.99", false, "<E>-", "  12.50", 6, false},
      {"thousands", Value::number(1234.5, 10, 2), "999,999.99", false, "12345,6", " 12,345.60", 9, false},
      {"shape of the value without picture", Value::number(12.5, 10, 2), "", false, "8.", "      8.00", 8, false},
      {"insert into a retyped number", Value::number(0, 4, 0), "9999", true, "12<H>3", "312 ", 1, false},
      {"integer field ignores the point", Value::number(7, 4, 0), "9999", false, "42.", "42  ", 2, false},
      // Texts: "@!" upper-cases everything, "!" its slot; literals are skipped.
      {"@! overwrite", Value::text("abc  "), "@!", false, "xy", "XYC  ", 2, false},
      {"@! insert", Value::text("abc  "), "@!", true, "x", "XABC ", 1, false},
      {"insert into a full text is refused", Value::text("abcde"), "@!", true, "x", "ABCDE", 0, false},
      {"! and X mixed", Value::text("abcd"), "!X!X", false, "wxyz", "WxYz", 3, true},
      {"literal skipped", Value::text("ab-12"), "!!-99", false, "cd34", "CD-34", 4, true},
      {"9 refuses letters in a text", Value::text("ab-12"), "!!-99", false, "cdz", "CD-12", 3, false},
      {"A letters, N letters and digits", Value::text("    "), "AANN", false, "1a2b3c", "ab3c", 3, true},
      {"typed past the end", Value::text("ab"), "", false, "xy", "xy", 1, true},
      {"@K clears on the first key", Value::text("old text"), "@!K", false, "n", "N       ", 1, false},
      {"@K not after a move", Value::text("old text"), "@!K", false, "<R>n", "OND TEXT", 2, false},
      // Moves.
      {"end after the text", Value::text("ab   "), "", false, "<E>", "ab   ", 2, false},
      {"end of a full text", Value::text("abcd"), "", false, "<E>", "abcd", 3, false},
      {"end of a blank text", Value::text("    "), "", false, "<E>", "    ", 0, false},
      {"word right", Value::text("ab cd ef"), "", false, "<^R><^R>", "ab cd ef", 6, false},
      {"word left", Value::text("ab cd ef"), "", false, "<E><^L>", "ab cd ef", 6, false},
      {"word left twice", Value::text("ab cd ef"), "", false, "<E><^L><^L>", "ab cd ef", 3, false},
      {"left stops at the start", Value::text("abc"), "", false, "<L><L>", "abc", 0, false},
      {"right stops at the end", Value::text("abc"), "", false, "<R><R><R><R>", "abc", 2, false},
      // Deleting.
      {"backspace at the start", Value::text("abcd"), "", false, "<BS>", "abcd", 0, false},
      {"backspace", Value::text("abcd"), "", false, "<R><R><BS>", "acd ", 1, false},
      {"del", Value::text("abcd"), "", false, "<Del>", "bcd ", 0, false},
      {"del stops at a literal", Value::text("ab-12"), "!!-99", false, "<Del>", "B -12", 0, false},
      {"ctrl T deletes the word right", Value::text("one two three"), "", false, "<^T>", "two three    ", 0, false},
      {"ctrl T mid-word", Value::text("one two"), "", false, "<R><^T>", "otwo   ", 1, false},
      {"ctrl Y empties", Value::text("one two"), "", false, "<R><R><^Y>", "       ", 0, false},
      {"ctrl Y on a number", Value::number(1234.5, 10, 2), "999,999.99", false, "<^Y>", "       .  ", 0, false},
      {"ctrl U restores", Value::text("abc"), "", false, "xy<^U>", "abc", 0, false},
      // Dates under the SET DATE format.
      {"date typed", Value::date(rt::xpr::kEmptyDate), "@D", false, "15032024", "15/03/2024", 9, true},
      {"date overwrite the month", Value::date(kMar15th2024), "@D", false, "<R><R>1", "15/13/2024", 4, false},
      {"date refuses letters", Value::date(kMar15th2024), "@D", false, "a", "15/03/2024", 0, false},
      // Logicals.
      {"logical D is yes", Value::logical(false), "", false, "d", "T", 0, true},
      {"logical Y picture", Value::logical(true), "Y", false, "n", "N", 0, true},
      {"logical refuses other letters", Value::logical(true), "Y", false, "q", "Y", 0, false},
      // Characters past 127: "@x" (either case) in a picture, or a text
      // field without any picture; a picture without "@x" refuses them.
      {"extended with @x", Value::text("  "), "@x", false, "\xC7", "\xC7 ", 1, false},
      {"extended with @XS", Value::text("  "), "@XS1", false, "\xC7", "\xC7 ", 1, false},
      {"extended without a picture", Value::text("  "), "", false, "\xC7", "\xC7 ", 1, false},
      {"extended refused by @!", Value::text("  "), "@!", false, "\xC7", "  ", 0, false},
      {"extended refused by a mask", Value::text("  "), "XX", false, "\xC7", "  ", 0, false},
  };
  for (const auto& c : cases) {
    Fixture fixture;
    rt::xpr::settings().insert = c.insert;
    GetField field(c.value, c.picture);
    GetKeyResult last;
    for (int k : keysOf(c.keys)) last = field.handleKey(k);
    EXPECT_EQ(field.buffer(), c.buffer) << c.what;
    EXPECT_EQ(field.cursorPos(), c.cursor) << c.what;
    EXPECT_EQ(last.exitRequested, c.exit) << c.what;
  }
}

// Every character the field does not store is reported refused, so the
// reader can sound the signal; one that is stored never is.
TEST(GetField, CharactersNotStoredAreReportedRefused) {
  struct Case {
    const char* what;
    Value value;
    const char* picture;
    bool insert;
    const char* keys;
    bool refused;  // of the last key
  };
  const Case cases[] = {
      {"stored", Value::text("ab"), "", false, "x", false},
      {"the last position typed", Value::text("ab"), "", false, "xy", false},
      {"past the end", Value::text("ab"), "", false, "xyz", true},
      {"past the end after a literal", Value::text("ab-1"), "!!-9", false, "cd5x", true},
      {"overwriting the last position on purpose", Value::text("ab"), "", false, "xy<L><R>z", false},
      {"refused by its slot", Value::text("12"), "99", false, "a", true},
      {"insert into a full text", Value::text("abcde"), "@!", true, "x", true},
  };
  for (const auto& c : cases) {
    Fixture fixture;
    rt::xpr::settings().insert = c.insert;
    rt::xpr::settings().confirm = true;
    GetField field(c.value, c.picture);
    GetKeyResult last;
    for (int k : keysOf(c.keys)) last = field.handleKey(k);
    EXPECT_EQ(last.refused, c.refused) << c.what;
  }
}

TEST(GetField, KeysItDoesNotTake) {
  Fixture fixture;
  GetField field(Value::text("abc"), "@!");
  for (int k : {int(key::kEnter), int(key::kEsc), int(key::kUp), int(key::kDown), int(key::kCtrlW), int(key::kF1),
                int(key::kPgDn), 0x80, 31}) {
    EXPECT_FALSE(field.handleKey(k).consumed) << k;
  }
  EXPECT_TRUE(field.handleKey('q').consumed);
  EXPECT_TRUE(field.handleKey(key::kLeft).consumed);
}

TEST(GetField, ConfirmKeepsTheFieldWhenTypedFull) {
  Fixture fixture;
  rt::xpr::settings().confirm = true;
  GetField field(Value::text("ab"), "");
  EXPECT_FALSE(field.handleKey('x').exitRequested);
  GetKeyResult r = field.handleKey('y');
  EXPECT_FALSE(r.exitRequested);
  EXPECT_FALSE(r.refused);
  EXPECT_TRUE(field.typedPastEnd());
  // A further character has no place: refused, the last one stays.
  r = field.handleKey('z');
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(field.buffer(), "xy");
  EXPECT_TRUE(field.typedPastEnd());
  // The next move clears the full state.
  field.handleKey(key::kLeft);
  EXPECT_FALSE(field.typedPastEnd());
}

TEST(GetField, InsToggleAndChangedState) {
  Fixture fixture;
  GetField field(Value::text("abc"), "");
  EXPECT_FALSE(field.changed());
  field.handleKey(key::kRight);
  field.handleKey(key::kBackspace);  // a deletion counts
  EXPECT_TRUE(field.changed());
  EXPECT_EQ(field.value().str(), "bc ");
  field.handleKey(key::kCtrlU);
  EXPECT_FALSE(field.changed());
  EXPECT_EQ(field.value().str(), "abc");

  field.handleKey(key::kIns);
  EXPECT_TRUE(rt::xpr::settings().insert);
  field.handleKey('z');
  EXPECT_EQ(field.buffer(), "abc");  // full: the insert would push "c" out
  field.handleKey(key::kIns);
  EXPECT_FALSE(rt::xpr::settings().insert);
  field.handleKey('z');
  EXPECT_EQ(field.buffer(), "zbc");
}

TEST(GetField, ScrollingWindowKeepsTheCursorInView) {
  Fixture fixture;
  GetField field(Value::text("abcdefghij"), "@S5");
  EXPECT_EQ(field.displayWidth(), 5);
  const struct {
    const char* keys;
    const char* shown;
    int column;
  } steps[] = {
      {"", "abcde", 0},      {"<R><R><R><R>", "abcde", 4}, {"<R>", "bcdef", 4}, {"<E>", "fghij", 4},
      {"<L><L><L><L>", "fghij", 0}, {"<L>", "efghi", 0},  {"<H>", "abcde", 0}, {"<E>X", "fghiX", 4},
  };
  for (const auto& s : steps) {
    for (int k : keysOf(s.keys)) field.handleKey(k);
    EXPECT_EQ(field.displayText(), s.shown) << s.keys;
    EXPECT_EQ(field.cursorColumn(), s.column) << s.keys;
  }
  // A click moves the cursor to the column under it.
  field.handleKey(key::kHome);
  field.moveToColumn(3);
  EXPECT_EQ(field.cursorPos(), 3);
  // A text shorter than the window shows whole.
  GetField narrow(Value::text("abc"), "@S5");
  EXPECT_EQ(narrow.displayText(), "abc");
  EXPECT_EQ(narrow.displayWidth(), 3);
}

TEST(GetField, HiddenFieldShowsStarsNeverTheText) {
  Fixture fixture;
  GetField field(Value::text(std::string(10, ' ')), "@!");
  field.setHidden(true);
  const struct {
    const char* keys;
    const char* shown;
    const char* buffer;
  } steps[] = {
      {"", "          ", "          "},    {"ta", "**        ", "TA        "},
      {"ina", "*****     ", "TAINA     "}, {"<BS>", "****      ", "TAIN      "},
      {"<^Y>", "          ", "          "}, {"abcdefghij", "**********", "ABCDEFGHIJ"},
  };
  for (const auto& s : steps) {
    for (int k : keysOf(s.keys)) field.handleKey(k);
    EXPECT_EQ(field.displayText(), s.shown) << s.keys;
    EXPECT_EQ(field.buffer(), s.buffer) << s.keys;  // editing itself is unchanged
  }
  EXPECT_EQ(field.value().str(), "ABCDEFGHIJ");
  // A new entry value keeps the field blind.
  field.reset(Value::text("SECRET    "));
  EXPECT_EQ(field.displayText(), "******    ");
}

TEST(GetField, ClickSkipsLiterals) {
  Fixture fixture;
  GetField field(Value::date(kMar15th2024), "@D");
  field.moveToColumn(2);  // on the "/": the cursor stops on the day
  EXPECT_EQ(field.cursorPos(), 1);
  field.moveToColumn(3);
  EXPECT_EQ(field.cursorPos(), 3);
  field.moveToColumn(0);
  EXPECT_EQ(field.cursorPos(), 0);
}

TEST(GetField, BadDateIsToldApartFromAnEmptyOne) {
  Fixture fixture;
  GetField field(Value::date(kMar15th2024), "@D");
  for (int k : keysOf("31022024")) field.handleKey(k);
  EXPECT_TRUE(field.badDate());
  EXPECT_EQ(field.value().julian(), rt::xpr::kEmptyDate);
  field.handleKey(key::kCtrlY);
  EXPECT_FALSE(field.badDate());  // blank is the empty date, not an error
  EXPECT_EQ(field.value().julian(), rt::xpr::kEmptyDate);
  for (int k : keysOf("0101")) field.handleKey(k);
  EXPECT_TRUE(field.badDate());  // the year is missing
}

TEST(GetField, FormattingMatchesPictureRules) {
  Fixture fixture;
  const struct {
    Value value;
    const char* picture;
    const char* text;
  } cases[] = {
      {Value::number(12.5, 7, 2), "9999.99", "  12.50"},
      {Value::number(-3.2, 7, 2), "9999.99", "  -3.20"},
      {Value::number(2.345, 4, 2), "9.99", "2.35"},
      {Value::number(-0.004, 5, 2), "99.99", " 0.00"},
      {Value::number(1234.5, 10, 2), "999,999.99", "  1,234.50"},
      {Value::number(12.5, 10, 2), "999,999.99", "     12.50"},
      {Value::number(12345, 5, 0), "999", "***"},
      {Value::number(0, 4, 0), "@Z 9999", "    "},
      {Value::number(7, 10, 0), "", "         7"},
      {Value::text("abc"), "@!", "ABC"},
      {Value::text("abcdef"), "!!X", "ABc"},
      {Value::text("ab"), "XXXX", "ab  "},
      {Value::text("a1b2"), "!-!!", "A-B2"},
      {Value::date(kMar15th2024), "@D", "15/03/2024"},
      {Value::date(rt::xpr::kEmptyDate), "@D", "  /  /    "},
      {Value::logical(true), "", "T"},
      {Value::logical(false), "Y", "N"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatForEdit(c.value, c.picture), c.text) << c.picture;
}

// Each value shown under its picture and typed back into an empty field of
// its type gives the value again.
TEST(GetField, ValuesTypedBackFromTheirDisplay) {
  Fixture fixture;
  const struct {
    Value value;
    Value empty;
    const char* picture;
  } cases[] = {
      {Value::number(12.5, 7, 2), Value::number(0, 7, 2), "9999.99"},
      {Value::number(-3.2, 7, 2), Value::number(0, 7, 2), "9999.99"},
      {Value::number(1234.56, 10, 2), Value::number(0, 10, 2), "999,999.99"},
      {Value::number(987654, 10, 0), Value::number(0, 10, 0), ""},
      {Value::number(0.25, 10, 4), Value::number(0, 10, 4), ""},
      {Value::text("Cont 401"), Value::text("        "), "@!"},
      {Value::text("AB-12"), Value::text("     "), "!!-99"},
      {Value::date(kMar15th2024), Value::date(rt::xpr::kEmptyDate), "@D"},
      {Value::date(kJan1st2000), Value::date(rt::xpr::kEmptyDate), "@D"},
      {Value::logical(true), Value::logical(false), ""},
      {Value::logical(true), Value::logical(false), "Y"},
  };
  for (const auto& c : cases) {
    std::string shown = formatForEdit(c.value, c.picture);
    GetField field(c.empty, c.picture);
    // Template literals are skipped by the field itself; a blank inside a
    // text is stepped over, leading blanks of a number are not typed.
    for (char ch : shown) {
      if (ch == ',' || ch == '/' || (ch == '-' && !c.value.isNumber())) continue;
      if (ch == ' ') {
        if (c.value.isText()) field.handleKey(key::kRight);
        continue;
      }
      field.handleKey(static_cast<unsigned char>(ch));
    }
    Value back = field.value();
    if (c.value.isNumber()) field.reformat();  // as the reader shows it after assigning
    ASSERT_EQ(back.type(), c.value.type()) << shown;
    EXPECT_EQ(field.buffer(), shown) << shown;
    if (c.value.isNumber()) {
      EXPECT_DOUBLE_EQ(back.num(), c.value.num()) << shown;
      EXPECT_EQ(back.decimals(), c.empty.decimals()) << shown;
    } else if (c.value.isDate()) {
      EXPECT_EQ(back.julian(), c.value.julian()) << shown;
    } else if (c.value.isLogical()) {
      EXPECT_EQ(back.logical(), c.value.logical()) << shown;
    } else {
      EXPECT_EQ(back.str(), std::string(shown)) << shown;
    }
  }
}

TEST(GetField, ValueConversion) {
  Fixture fixture;
  // Unchanged: the entry value itself, even when it does not fit the picture.
  GetField wide(Value::number(12345, 5, 0), "999");
  EXPECT_EQ(wide.buffer(), "***");
  EXPECT_EQ(wide.value().num(), 12345);
  // A text longer than its template keeps its tail.
  GetField tail(Value::text("abcdef"), "!!!");
  tail.handleKey('x');
  EXPECT_EQ(tail.value().str(), "XBCdef");  // the "!" slots show upper case
  // Digits typed apart read as one number.
  GetField apart(Value::number(0, 5, 0), "99999");
  for (int k : keysOf("1<R>2")) apart.handleKey(k);
  EXPECT_EQ(apart.buffer(), "1 2  ");
  EXPECT_EQ(apart.value().num(), 12);
  // Two-digit years fall in the epoch's century.
  rt::xpr::settings().century = false;
  rt::xpr::settings().dateFormat = "dd/mm/yy";
  GetField shortYear(Value::date(rt::xpr::kEmptyDate), "@D");
  EXPECT_EQ(shortYear.buffer(), "  /  /  ");
  for (int k : keysOf("010100")) shortYear.handleKey(k);
  EXPECT_EQ(shortYear.value().julian(), kJan1st2000);
  GetField before(Value::date(rt::xpr::kEmptyDate), "@D");
  for (int k : keysOf("311299")) before.handleKey(k);
  EXPECT_EQ(before.value().julian(), kJan1st2000 - 1);
  // The numeric buffer is reformatted after the caller assigns it.
  GetField n(Value::number(12.5, 7, 2), "9999.99");
  for (int k : keysOf("8")) n.handleKey(k);
  n.reformat();
  EXPECT_EQ(n.buffer(), "   8.00");
  // A value of another type edits as an empty text.
  GetField nil(Value(), "");
  EXPECT_EQ(nil.buffer(), "");
  EXPECT_TRUE(nil.handleKey('a').exitRequested);
}

// Random editing on every kind of field never breaks the field's shape: the
// buffer keeps its length, the cursor stays on an editable position inside
// the display window, and the display is as wide as it says.
TEST(GetField, RandomEditingKeepsTheFieldWhole) {
  Fixture fixture;
  const struct {
    Value value;
    const char* picture;
  } fields[] = {
      {Value::number(-12.5, 7, 2), "9999.99"}, {Value::number(1234.5, 10, 2), "@Z 999,999.99"},
      {Value::number(5, 10, 0), ""},            {Value::text("abc def ghi jkl"), "@xS6"},
      {Value::text("ab-12"), "!!-99"},          {Value::text("x"), "@!K"},
      {Value::date(kMar15th2024), "@D"},        {Value::logical(true), "Y"},
      {Value::text(""), ""},
  };
  const int kKeys[] = {key::kLeft, key::kRight, key::kHome, key::kEnd, key::kCtrlLeft, key::kCtrlRight,
                       key::kDel,  key::kBackspace, key::kCtrlT, key::kCtrlY, key::kCtrlU, key::kIns,
                       '1', '9', '-', '.', ',', 'a', 'Z', ' ', 'y', 'n', 0xC7};
  unsigned seed = 12345;
  for (const auto& f : fields) {
    GetField field(f.value, f.picture);
    const std::size_t size = field.buffer().size();
    for (int step = 0; step < 3000; ++step) {
      seed = seed * 1103515245u + 12345u;
      int k = kKeys[(seed >> 16) % (sizeof kKeys / sizeof kKeys[0])];
      field.handleKey(k);
      ASSERT_EQ(field.buffer().size(), size) << f.picture << " step " << step;
      ASSERT_EQ(static_cast<int>(field.displayText().size()), field.displayWidth()) << f.picture;
      if (size == 0) continue;
      ASSERT_GE(field.cursorColumn(), 0) << f.picture << " step " << step;
      ASSERT_LT(field.cursorColumn(), field.displayWidth()) << f.picture << " step " << step;
      field.value();  // converts whatever is typed
    }
  }
}

}  // namespace
}  // namespace rt::term
