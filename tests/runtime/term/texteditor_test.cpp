// The text-editor base: each row types keys into a text and compares the
// text it gives back (line breaks, soft breaks of the wrap, tabs).
#include "runtime/term/texteditor.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/term/key_codes.hpp"

namespace {

namespace key = rt::term::key;
using rt::term::TextEditor;

std::vector<int> typed(std::string_view s) {
  std::vector<int> k;
  for (unsigned char c : s) k.push_back(c);
  return k;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TextEditorTest, KeysTable) {
  struct Case {
    const char* name;
    std::string text;
    int lineLength;
    int tabSize;
    std::vector<int> keys;
    std::string expected;
  };
  const Case cases[] = {
      {"untouched text keeps its own line ends", "a\nb\r\nc\x8D\nd", 20, 4, {}, "a\nb\r\nc\x8D\nd"},
      {"typing at the end wraps at the last blank with a soft break", "", 6, 4, typed("aaaa bbbb"), "aaaa \x8D\nbbbb"},
      {"a word longer than the line is cut at the width", "", 4, 4, typed("abcdef"), "abcd\x8D\nef"},
      {"Enter splits the line with CR LF", "abcd", 20, 4, std::vector<int>{key::kRight, key::kRight, key::kEnter}, "ab\r\ncd"},
      {"Backspace at a line start joins the lines", "ab\r\ncd", 20, 4, std::vector<int>{key::kDown, key::kBackspace}, "abcd"},
      {"Del at a line end joins the next line", "ab\r\ncd", 20, 4, std::vector<int>{key::kEnd, key::kDel}, "abcd"},
      {"Ctrl Y removes the line", "l1\r\nl2\r\nl3", 20, 4, std::vector<int>{key::kDown, key::kCtrlY}, "l1\r\nl3"},
      {"Ctrl T removes the word and its blanks", "unu doi trei", 20, 4, std::vector<int>{key::kCtrlRight, key::kCtrlT}, "unu trei"},
      {"overwrite replaces, insert pushes", "abc", 20, 4, std::vector<int>{key::kIns, 'X', key::kIns, 'Y'}, "XYbc"},
      {"a tab in the text becomes tab-size blanks", "a\tb", 20, 4, {}, "a    b"},
      {"a tab size of 0 still leaves one blank", "a\tb", 20, 0, {}, "a b"},
      {"Tab key inserts blanks to the next stop", "ab", 20, 4, std::vector<int>{key::kRight, key::kTab}, "a   b"},
      {"deleting in a wrapped paragraph pulls the words back", "aaaa \x8D\nbb", 6, 4, std::vector<int>{key::kDel, key::kDel}, "aa bb"},
      {"Ctrl B reforms the paragraph at the line length", "unu \x8D\ndoi", 20, 4, std::vector<int>{key::kCtrlLetterBase + 2}, "unu doi"},
      {"typing past the end of a line pads with blanks", "a", 20, 4, std::vector<int>{key::kRight, key::kRight, key::kRight} + typed("b"), "a  b"},
  };
  for (const Case& c : cases) {
    TextEditor ed(c.text, rt::term::Rect{0, 0, 9, 39}, c.lineLength, c.tabSize, true);
    for (int k : c.keys) ed.processKey(k);
    EXPECT_EQ(ed.text(), c.expected) << c.name;
  }
}

TEST(TextEditorTest, ViewOnlyMovesButNeverChanges) {
  TextEditor ed("unu\r\ndoi", rt::term::Rect{0, 0, 9, 39}, 20, 4, false);
  for (int k : {int('x'), key::kDel, key::kCtrlY, key::kEnter, key::kBackspace}) ed.processKey(k);
  EXPECT_EQ(ed.text(), "unu\r\ndoi");
  EXPECT_FALSE(ed.changed());
  EXPECT_EQ(ed.cursorLine(), 2);
  ed.processKey(key::kCtrlW);
  EXPECT_TRUE(ed.exitRequested());
  EXPECT_FALSE(ed.saved());
}

TEST(TextEditorTest, CursorFollowsTheWrappedWordAndPagesMoveByWindow) {
  TextEditor ed("", rt::term::Rect{0, 0, 4, 39}, 6, 4, true);
  for (int k : typed("aaaa bb")) ed.processKey(k);
  EXPECT_EQ(ed.cursorLine(), 2);
  EXPECT_EQ(ed.cursorCol(), 2);
  std::string lines;
  for (int i = 1; i <= 30; ++i) lines += "r" + std::to_string(i) + "\r\n";
  TextEditor big(lines, rt::term::Rect{0, 0, 4, 39}, 20, 4, true);
  big.processKey(key::kPgDn);
  EXPECT_EQ(big.cursorLine(), 6);
  big.processKey(key::kCtrlPgDn);
  EXPECT_EQ(big.cursorLine(), 31);
  big.processKey(key::kCtrlPgUp);
  EXPECT_EQ(big.cursorLine(), 1);
}

}  // namespace
