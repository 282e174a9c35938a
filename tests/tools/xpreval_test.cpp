// The developer command xpreval, run as a program on a file of texts.
#include <gtest/gtest.h>

#include "support/run_tool.hpp"

namespace {

// Runs xpreval with `input` on its standard input; returns its output.
std::string runXpreval(const std::string& input) { return testsupport::RunTool("xpreval", {}, input); }

TEST(Xpreval, PrintsTypeAndValuePerLine) {
  std::string output = runXpreval(
      "401\n"
      "(1+\n"
      "\n"
      "'a' + undefinedVar\n"
      "x := 'l1' + \"\r\" + 'l2' + '\x01'\n"
      "{1, 'b', .t., NIL}\n"
      "10/0\n"
      "x\n");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 7u) << output;
  // The number's padding comes from STR once it is registered.
  EXPECT_EQ(lines[0].substr(0, 2), "N ");
  EXPECT_EQ(lines[0].substr(lines[0].find_first_not_of(' ', 2)), "401");
  EXPECT_EQ(lines[1], "E Eroare de sintaxa");
  EXPECT_EQ(lines[2], "E Variabila inexistenta");
  EXPECT_EQ(lines[3], "C l1\\rl2\\x01");
  EXPECT_EQ(lines[4], "A {1,\"b\",.T.,NIL}");
  EXPECT_EQ(lines[5], "E Impartire la zero");
  EXPECT_EQ(lines[6], lines[3]);  // the variable lives on to the next line
}

}  // namespace
