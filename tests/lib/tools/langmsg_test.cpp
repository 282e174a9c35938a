// Language messages chosen and translated, and texts between code pages.
#include <gtest/gtest.h>

#include "lib/tools/tools_calls.hpp"

namespace {

using rt::xpr::Value;
using toolstest::call;
using toolstest::errorCodeOf;
using toolstest::num;
using toolstest::text;

// The chosen language is state that outlives each call. It starts as Romanian and the steps depend
// on their order; the switch back to RO near the end leaves later tests the language they expect.
TEST(LanguageMessages, ChosenAndTranslated) {
  EXPECT_EQ(call("LANGSELECT").str(), "RO");
  EXPECT_EQ(call("LANGMSG", {num(1)}).str(), "Ianuarie");
  EXPECT_EQ(call("LANGMSG", {num(13)}).str(), "Duminica");
  // LANGSELECT answers with the language in force before the call, so this switch to English still
  // gives RO. Blanks around the code and lower case are accepted.
  EXPECT_EQ(call("LANGSELECT", {text(" en ")}).str(), "RO");
  struct Case {
    double number;
    const char* english;
    const char* romanian;
  };
  // Months run from 1 to 12, days from Sunday at 13 to Saturday at 19. 0 and 22 lie just past
  // either end and give an empty text, not an error.
  const Case cases[] = {{1, "January", "Ianuarie"},
                        {12, "December", "Decembrie"},
                        {13, "Sunday", "Duminica"},
                        {19, "Saturday", "Sambata"},
                        {20, "Yes", "Da"},
                        {21, "No", "Nu"},
                        {0, "", ""},
                        {22, "", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(call("LANGMSG", {num(c.number)}).str(), c.english) << c.number;
    // A language passed as second argument serves that call alone: the next turn of the loop still
    // gets English by default.
    EXPECT_EQ(call("LANGMSG", {num(c.number), text("ro")}).str(), c.romanian) << c.number;
  }
  EXPECT_EQ(errorCodeOf("LANGSELECT", {text("FR")}), rt::xpr::kGenArgument);
  EXPECT_EQ(call("LANGSELECT").str(), "EN");  // a refused code changes nothing
  EXPECT_EQ(call("LANGSELECT", {text("RO")}).str(), "EN");
  EXPECT_EQ(errorCodeOf("LANGMSG", {text("1")}), rt::xpr::kGenArgument);
  EXPECT_EQ(errorCodeOf("LANGMSG", {num(1), text("DE")}), rt::xpr::kGenArgument);
}

TEST(CodePages, TextsTranslatedBetweenThem) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  };
  // a-breve: 0xC7 in 852, 0xE3 in 1250, U+0103; the euro sign is only in 1250.
  const Case cases[] = {
      {"\xC7x", "852", "1250", "\xE3x"},
      {"\xE3x", "CP1250", "cp852", "\xC7x"},
      {"\xC7x", "852", "UTF8", "\xC4\x83x"},
      {"\xC4\x83x", "utf-8", "852", "\xC7x"},
      {"\x80 5", "1250", "UTF8", "\xE2\x82\xAC 5"},
      {"\xE2\x82\xAC 5", "UTF8", "1250", "\x80 5"},
      {"\xE2\x82\xAC 5", "UTF8", "852", "? 5"},
      {"\xC4", "UTF8", "852", "?"},  // cut short
      {"abc", "437", "UTF8", "abc"},
  };
  // A character with no place in the target page becomes a question mark, so the conversion itself
  // does not fail.
  for (const Case& c : cases)
    EXPECT_EQ(call("CPTRANSLATE", {text(c.text), text(c.from), text(c.to)}).str(), c.expected) << c.from << c.to;
  EXPECT_EQ(errorCodeOf("CPTRANSLATE", {text("x"), text("852"), text("KOI8")}), rt::xpr::kGenArgument);
  EXPECT_EQ(errorCodeOf("CPTRANSLATE", {num(1), text("852"), text("1250")}), rt::xpr::kGenArgument);
}

}  // namespace
