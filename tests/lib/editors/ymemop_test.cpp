// Memo printing into a text device: pages, footers, the first requested
// page and the interruption, read back row by row.
#include "editors/ymemop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/xpr/registry.hpp"

namespace {

using rt::xpr::Value;

Value printObject(int pageLen, int bottomMargin, int firstPage = 0, Value header = Value::text("")) {
  rt::xpr::ValueVector o(41);
  o[1] = Value::text("LISTA");
  o[5] = header;
  o[6] = Value::array();
  o[12] = Value::number(0);
  o[13] = Value::number(firstPage);
  o[14] = Value::number(0);
  o[15] = Value::number(40);
  o[16] = Value::number(pageLen);
  o[17] = Value::number(0);
  o[18] = Value::number(bottomMargin);
  o[19] = Value::number(0);
  o[20] = Value::number(0);
  return Value::array(std::move(o));
}

std::string numbered(int n, const std::string& tail = "") {
  std::string t;
  for (int i = 1; i <= n; ++i) t += "linia " + std::to_string(i) + "\r\n";
  return t + tail;
}

// Pages (split at form feeds) of rows (split at CR LF).
std::vector<std::vector<std::string>> pages(const std::string& out) {
  std::vector<std::vector<std::string>> p(1);
  std::string row;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\f') {
      p.back().push_back(row);
      row.clear();
      p.emplace_back();
    } else if (out.compare(i, 2, "\r\n") == 0) {
      p.back().push_back(row);
      row.clear();
      ++i;
    } else {
      row += out[i];
    }
  }
  p.back().push_back(row);
  return p;
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.substr(std::min(s.size(), s.find_first_not_of(' ')));
}

class MemoPrintTest : public ::testing::Test {
 protected:
  void SetUp() override { rt::xpr::registerRuntimeFunctions(); }
};

TEST_F(MemoPrintTest, PagesAndFooters) {
  struct Case {
    const char* name;
    std::string text;
    int bottomMargin;
    std::vector<int> rowsPerPage;
    std::vector<std::string> footers;  // row 64 of each page ("" none)
  };
  const Case cases[] = {
      {"one page prints no footer", numbered(10), 3, {10}, {""}},
      {"two pages, each with its footer on row 64", numbered(100), 3, {66, 66}, {"- 1. -", "- 2. -"}},
      {"a bottom margin of 2 prints no footers", numbered(100), 2, {64, 36}, {"", ""}},
      {"trailing empty lines are not printed", numbered(3, "\r\n\r\n  \r\n"), 3, {3}, {""}},
  };
  for (const Case& c : cases) {
    editors::TextPageDevice dev;
    editors::printMemo(printObject(66, c.bottomMargin), c.text, 4, false, 40, dev);
    auto p = pages(dev.text());
    ASSERT_EQ(p.size(), c.rowsPerPage.size()) << c.name;
    for (size_t i = 0; i < p.size(); ++i) {
      EXPECT_EQ(static_cast<int>(p[i].size()), c.rowsPerPage[i]) << c.name << " page " << i + 1;
      std::string footer = p[i].size() > 64 ? trimmed(p[i][64]) : "";
      EXPECT_EQ(footer, c.footers[i]) << c.name << " page " << i + 1;
    }
    EXPECT_EQ(p[0][0], "linia 1") << c.name;
  }
}

TEST_F(MemoPrintTest, FirstRequestedPageAndInterruption) {
  editors::TextPageDevice dev;
  dev.setInitSequence("<INIT>");
  dev.startAtNul();
  editors::printMemo(printObject(66, 3, 2), numbered(100), 4, false, 40, dev);
  // Page 1 went to NUL: the output starts with the initialisation of page 2.
  ASSERT_EQ(dev.text().rfind("<INIT>", 0), 0u) << dev.text().substr(0, 40);
  EXPECT_NE(dev.text().find("linia 64"), std::string::npos);
  EXPECT_EQ(dev.text().find("linia 63\r"), std::string::npos);

  editors::TextPageDevice esc;
  esc.pressEscAfter(5);
  editors::printMemo(printObject(66, 3), numbered(20), 4, false, 40, esc);
  auto p = pages(esc.text());
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].back(), "Listare intrerupta !");
  EXPECT_EQ(p[0][4], "linia 5");
}

TEST_F(MemoPrintTest, SoftBreaksAndHeader) {
  editors::TextPageDevice dev;
  editors::printMemo(printObject(66, 3, 0, Value::text("FIRMA")), "unu \x8D\ndoi", 4, false, 40, dev);
  auto p = pages(dev.text());
  ASSERT_EQ(p[0].size(), 3u);
  EXPECT_EQ(p[0][0].substr(0, 5), "FIRMA");
  EXPECT_NE(p[0][0].find("LISTA"), std::string::npos);
  EXPECT_NE(p[0][0].find("Pag.  1"), std::string::npos) << p[0][0];
  EXPECT_EQ(p[0][1], "unu");
  EXPECT_EQ(p[0][2], "doi");
}

}  // namespace
