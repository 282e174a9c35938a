// Printer and paper types: the decoding of stored sequences, the margins of
// a listing fitted to a sheet, the eject mode of a paper, and the whole
// acceptance of the print dialog on small printer and paper tables.
#include "print_fixture.hpp"
#include "runtime/dbf/table.hpp"

namespace printtest {
namespace {

TEST(PaperFit, MarginsOfOnePageSide) {
  struct Case {
    int paper, needed, printWidth;
    Margins given, expected;
  };
  const std::vector<Case> cases = {
      {80, 70, 60, {10, 0}, {14, 6}},
      {136, 70, 60, {10, 0}, {50, 26}},
      {80, 80, 80, {0, 0}, {0, 0}},   // no room and no margins: nothing to divide
      {81, 80, 80, {0, 0}, {1, 0}},
      {100, 60, 60, {0, 0}, {20, 20}},
  };
  for (const Case& c : cases) {
    Margins m = fitMargins(c.paper, c.needed, c.printWidth, c.given);
    EXPECT_EQ(m.left, c.expected.left) << c.paper << "/" << c.needed;
    EXPECT_EQ(m.right, c.expected.right) << c.paper << "/" << c.needed;
  }
}

TEST(PaperFit, EjectModeFromPageAndPaperLength) {
  auto modes = [](const Value& v) {
    if (v.isNumber()) return std::to_string(static_cast<int>(v.num()));
    if (v.isLogical()) return std::string(v.logical() ? "T" : "F");
    std::string s;
    for (const Value& x : *v.arr()) s += x.logical() ? "T" : "F";
    return "{" + s + "}";
  };
  EXPECT_EQ(modes(ejectModeFor(72, 72)), "T");
  EXPECT_EQ(modes(ejectModeFor(36, 72)), "{FT}");
  EXPECT_EQ(modes(ejectModeFor(24, 72)), "{FFT}");
  EXPECT_EQ(modes(ejectModeFor(40, 72)), "T");
  EXPECT_EQ(modes(ejectModeFor(66, 9999)), "F");
  EXPECT_EQ(modes(ejectModeFor(9999, 9999)), "4");
}

TEST(PaperFit, SequencesDecodeFromHexText) {
  EXPECT_EQ(decodeSequence("1B,45,"), "\x1B" "E");
  EXPECT_EQ(decodeSequence("00,"), "");
  EXPECT_EQ(decodeSequence("1B,57,49,4E,"), "\x1B" "WIN");
  EXPECT_EQ(decodeSequence("1b 40 "), "\x1B@");
  EXPECT_EQ(decodeSequence(""), "");
}

class AcceptTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    start({{{"ALIAS", "prts"}, {"NAME", "PRTS"}, {"USER", "Tipuri imprimante"}},
           {{"ALIAS", "paps"}, {"NAME", "PAPS"}, {"USER", "Tipuri hartie"}}});
    makePrinterTables(db());
    resetDialog();
  }
  // A listing 60 wide with offsets 10 and no margins.
  Value listing(int width, int pageLen) {
    ValueVector a(18);
    a[1] = txt("LIST");
    a[8] = num(pageLen);
    Value obj = newPrint(a);
    el(obj, kPWidth) = num(width);
    el(obj, kPPrinterType) = txt("EPSON     ");
    el(obj, kPPaperType) = txt("A4        ");
    return obj;
  }
};

TEST_F(AcceptTest, FillsTheObjectFromPrinterPaperAndDestination) {
  Value obj = listing(60, 0);
  EXPECT_EQ(acceptDialog(obj), "");
  EXPECT_EQ(el(obj, kPFlags).str(), "P");
  EXPECT_EQ(el(obj, kPCode).str(), "LIST    ");
  EXPECT_EQ(el(obj, kPInitSeq).str(), "\x1B@");
  EXPECT_EQ(item(el(obj, kPFonts), 2).str(), "\x1Bx0");
  EXPECT_EQ(item(el(obj, kPBold), 2).str(), "\x1B" "E");
  EXPECT_EQ(item(el(obj, kPLineDensity), 2).str(), "\x1B" "2");
  EXPECT_EQ(item(el(obj, kPCharDensity), 1).num(), 10);
  EXPECT_EQ(item(el(obj, kPCharDensity), 2).str(), "\x12");
  EXPECT_EQ(el(obj, kPPageLen).num(), 72) << "the paper's length when the listing has none";
  EXPECT_TRUE(el(obj, kPEjectMode).isLogical() && el(obj, kPEjectMode).logical());
  EXPECT_EQ(el(obj, kPOffsetOdd).num(), 14);
  EXPECT_EQ(el(obj, kPRightOdd).num(), 6);
  EXPECT_EQ(el(obj, kPOffsetEven).num(), 14) << "one-sided paper: even pages as odd ones";
  EXPECT_EQ(el(obj, kPRightEven).num(), 6);
  EXPECT_EQ(dialog().neededWidth, 80);
}

TEST_F(AcceptTest, BothSidedPaperMirrorsEvenPages) {
  Value obj = listing(60, 36);
  el(obj, kPPaperType) = txt("A4FB");
  EXPECT_EQ(acceptDialog(obj), "");
  EXPECT_EQ(el(obj, kPOffsetEven).num(), 6);
  EXPECT_EQ(el(obj, kPRightEven).num(), 14);
  EXPECT_EQ(count(el(obj, kPEjectMode)), 2) << "two pages of 36 on a sheet of 72";
}

TEST_F(AcceptTest, RefusesListingsThatDoNotFit) {
  Value wide = listing(140, 0);  // 150 with the offsets of 10
  EXPECT_EQ(acceptDialog(wide), "Lat.pagina:150 > lat.hartie:133");
  Value longPage = listing(60, 80);
  EXPECT_EQ(acceptDialog(longPage), "Lg.pagina:  80 > lg.hartie:  72");
  EXPECT_EQ(el(longPage, kPPageLen).num(), 80) << "the refused page length stays";
  Value missing = listing(60, 0);
  el(missing, kPPaperType) = txt("B5");
  EXPECT_EQ(acceptDialog(missing), "Tip hartie INEXISTENTA !");
}

TEST_F(AcceptTest, ScreenDestinationDropsThePrinterSequences) {
  setenv("STATION", "07", 1);
  Value obj = listing(60, 0);
  dialog().destination = "ECRAN";
  EXPECT_EQ(acceptDialog(obj), "");
  unsetenv("STATION");
  EXPECT_EQ(el(obj, kPFlags).str(), "D");
  EXPECT_EQ(el(obj, kPCode).str(), "ECRAN07 ");
  EXPECT_EQ(el(obj, kPInitSeq).str(), "");
  EXPECT_EQ(item(el(obj, kPBold), 2).str(), "");
  EXPECT_EQ(el(obj, kPOffsetOdd).num(), 0);
  EXPECT_TRUE(el(obj, kPEjectMode).isLogical() && !el(obj, kPEjectMode).logical());
}

TEST_F(AcceptTest, ProposalTakesThePairThatHoldsTheListing) {
  Value obj = listing(60, 0);
  el(obj, kPPrinterType) = txt(std::string(10, ' '));
  el(obj, kPPaperType) = txt(std::string(10, ' '));
  startup::Y_USEALIAS({"prts", "paps"}, std::make_shared<ValueVector>(), "SR", 1);
  proposeTypes(obj);
  EXPECT_EQ(el(obj, kPPrinterType).str(), "EPSON     ");
  EXPECT_EQ(el(obj, kPPaperType).str(), "A4        ");
  EXPECT_EQ(dialog().fontName, "Draft");
}

}  // namespace
}  // namespace printtest
