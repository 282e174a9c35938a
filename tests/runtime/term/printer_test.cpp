// The runtime's printer output: the bytes of head movements, the null
// device, commands started from a word list, and a command that stops
// reading, which must be a print error the handler sees and not the end of
// the program.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "runtime/term/printer.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/registry.hpp"
#include "support/tempdir.hpp"

namespace {

namespace term = rt::term;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override { term::setPrinterPos(0, 0); }
  void TearDown() override {
    term::closePrinter();
    term::setOutputDevice(term::OutputDevice::kScreen);
    rt::xpr::setErrorHandler({});
  }
  std::string path(const char* name) { return (dir_.path() / name).string(); }
  testsupport::TempDir dir_;
};

TEST(CommandWords, BlanksSeparateAndQuotesHold) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"lpr -P laser", {"lpr", "-P", "laser"}},
      {"  lpr   -#2 ", {"lpr", "-#2"}},
      {"lp -t 'Lista de conturi' \"a b\"", {"lp", "-t", "Lista de conturi", "a b"}},
      {"a;rm -rf x|y $(z)", {"a;rm", "-rf", "x|y", "$(z)"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(term::commandWords(c.text), c.words) << c.text;
}

TEST_F(PrinterTest, HeadMovesWithLineEndsBlanksAndFormFeeds) {
  ASSERT_TRUE(term::openPrinter(path("P.TXT")));
  term::printerMoveTo(0, 3);
  term::printerWrite("ab");
  term::printerMoveTo(0, 2);   // left on the same row: carriage return
  term::printerWrite("c");
  term::printerMoveTo(2, 1);   // two rows down
  term::printerWrite("d");
  term::printerMoveTo(1, 0);   // a row above: a new page first
  term::printerWrite("e");
  EXPECT_EQ(term::printerRow(), 1);
  EXPECT_EQ(term::printerCol(), 1);
  term::printerEject();
  EXPECT_EQ(term::printerRow(), 0);
  EXPECT_TRUE(term::closePrinter());
  EXPECT_EQ(readFile(path("P.TXT")), "   ab\r  c\r\n\r\n d\f\r\ne\f");
}

TEST_F(PrinterTest, DevOutFollowsTheOutputDevice) {
  ASSERT_TRUE(term::openPrinter(path("D.TXT")));
  term::setOutputDevice(term::OutputDevice::kPrinter);
  term::devPos(1, 2);
  term::devOut("x");
  term::setOutputDevice(term::OutputDevice::kScreen);
  term::devOut("screen only");
  term::closePrinter();
  EXPECT_EQ(readFile(path("D.TXT")), "\r\n  x");
}

TEST_F(PrinterTest, NulDiscardsAndAdditiveAppends) {
  ASSERT_TRUE(term::openPrinter("NUL"));
  term::printerWrite(std::string(200000, 'x'));
  EXPECT_TRUE(term::closePrinter());
  std::ofstream(path("A.TXT")) << "old";
  ASSERT_TRUE(term::openPrinter(path("A.TXT"), true));
  term::printerWrite("+new");
  term::closePrinter();
  EXPECT_EQ(readFile(path("A.TXT")), "old+new");
  int err = 0;
  EXPECT_FALSE(term::openPrinter(path("NO/SUCH/DIR.TXT"), false, &err));
  EXPECT_NE(err, 0);
  EXPECT_FALSE(term::openPrinter("|no-such-program-here", false, &err));
}

TEST_F(PrinterTest, CommandThatStopsReadingIsAPrintError) {
  ASSERT_TRUE(term::openPrinter("|true"));
  int seen = 0;
  int genCode = 0;
  rt::xpr::setErrorHandler(rt::xpr::Value::block(rt::xpr::makeNativeBlock([&](std::span<const rt::xpr::Value> a) {
    auto e = std::dynamic_pointer_cast<rt::xpr::ErrorObject>(a[0].obj());
    genCode = e->genCode;
    ++seen;
    return rt::xpr::Value::logical(seen < 3);  // retry twice, then give up
  })));
  term::printerWrite(std::string(1 << 20, 'x'));
  term::printerFlush();
  EXPECT_EQ(genCode, rt::xpr::kGenPrint);
  EXPECT_EQ(seen, 3);
  term::closePrinter();
}

TEST_F(PrinterTest, WritingWithNothingOpenIsAnError) {
  try {
    term::printerWrite("x");
    FAIL() << "no error";
  } catch (const rt::xpr::Error& e) {
    EXPECT_EQ(e.object().genCode, rt::xpr::kGenPrint);
  }
}

}  // namespace
