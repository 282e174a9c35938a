// Printer and paper types: the decoding of stored sequences, the margins of
// a listing fitted to a sheet, the eject mode of a paper, and the whole
// acceptance of the print dialog on small printer and paper tables.
#include "print_fixture.hpp"
#include "runtime/dbf/table.hpp"

namespace printtest {
namespace {

// The margins returned take up exactly what the print width leaves of the paper: 80 - 60 gives 14
// + 6, and 136 - 60 gives 50 + 26. The needed width in the rows is the print width plus the given
// margins, 60 + 10 + 0 = 70. A single spare column, 81 against 80, goes to the left.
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
  // An eject mode can be a number, a logical or an array, so the lambda folds it to one comparable
  // text: digits, T or F, or the array's logicals inside braces. The last branch takes whatever is
  // neither number nor logical and reads it as an array of logicals.
  auto modes = [](const Value& v) {
    if (v.isNumber()) return std::to_string(static_cast<int>(v.num()));
    if (v.isLogical()) return std::string(v.logical() ? "T" : "F");
    std::string s;
    for (const Value& x : *v.arr()) s += x.logical() ? "T" : "F";
    return "{" + s + "}";
  };
  EXPECT_EQ(modes(ejectModeFor(72, 72)), "T");
  // Two pages of 36 fill a sheet of 72, so the array has one element per page and is true just for
  // the last, where the sheet is complete; 24 gives three in the same way. A length of 40 does not
  // divide 72, and the mode is then a plain true.
  EXPECT_EQ(modes(ejectModeFor(36, 72)), "{FT}");
  EXPECT_EQ(modes(ejectModeFor(24, 72)), "{FFT}");
  EXPECT_EQ(modes(ejectModeFor(40, 72)), "T");
  EXPECT_EQ(modes(ejectModeFor(66, 9999)), "F");
  EXPECT_EQ(modes(ejectModeFor(9999, 9999)), "4");
}

TEST(PaperFit, SequencesDecodeFromHexText) {
  // The expected literal is cut in two because a hex escape takes in as many hex digits as follow:
  // written together, the E would become part of the escape.
  EXPECT_EQ(decodeSequence("1B,45,"), "\x1B" "E");
  // The comparison covers the length too, so a lone 00 has to vanish rather than come back as a
  // string holding one zero byte.
  EXPECT_EQ(decodeSequence("00,"), "");
  EXPECT_EQ(decodeSequence("1B,57,49,4E,"), "\x1B" "WIN");
  EXPECT_EQ(decodeSequence("1b 40 "), "\x1B@");
  EXPECT_EQ(decodeSequence(""), "");
}

TEST(PaperFit, InitialisationStringSplitsIntoModeNameAndRest) {
  struct Case {
    const char* stored;
    const char* kind;
    const char* name;
    const char* rest;
    // True where ESC p (1B,70) introduces the name, false for ESC d (1B,64) and for the rows
    // without a name: LPT1 is split out, yet not marked as named.
    bool named;
    bool roundTrip;  // merged again from its parts gives the stored string
  };
  // In the first row 1B,44,4F,53 is ESC and DOS, the kind; 1B,64 opens the name, 4C,50,54,31 is
  // LPT1, 00 closes it, and 1B,40, stays in hex as the rest. A sequence without a mode gives a
  // kind of three blanks.
  const std::vector<Case> cases = {
      {"1B,44,4F,53,1B,64,4C,50,54,31,00,1B,40,", "DOS", "LPT1", "1B,40,", false, true},
      {"1B,44,4F,53,1B,70,48,50,00,", "DOS", "HP", "", true, true},
      {"1B,44,4F,53,1B,40,", "DOS", "", "1B,40,", false, true},
      {"1B,57,49,4E,1B,70,50,44,46,00,1B,40,", "WIN", "PDF", "1B,40,", true, true},
      {"1B,57,49,53,1B,40,", "WIS", "", "1B,40,", false, true},
      {"1B,40,  ", "   ", "", "1B,40,", false, true},
      // A name not ended by 00: the control byte closes the name and begins the rest.
      {"1B,57,49,4E,1B,70,48,50,0D,0A,", "WIN", "HP0D", "0D,0A,", true, false},
  };
  for (const Case& c : cases) {
    SiniParts p = splitSini(c.stored);
    EXPECT_EQ(p.kind, c.kind) << c.stored;
    // The name comes back padded with blanks to 50 characters, even when there is none.
    EXPECT_EQ(p.name, (c.name + std::string(50, ' ')).substr(0, 50)) << c.stored;
    EXPECT_EQ(p.rest, c.rest) << c.stored;
    EXPECT_EQ(p.named, c.named) << c.stored;
    // The merge does not rebuild blanks at the end of the stored text, so they are cut from the
    // expected side.
    if (c.roundTrip) { EXPECT_EQ(mergeSini(p), std::string(c.stored).substr(0, std::string(c.stored).find_last_not_of(' ') + 1)); }
  }
  // A name can be put into parts split from a sequence without one. The merge writes it as ESC p,
  // the name in hex and a closing 00, between the mode and the rest, and it need not be padded.
  SiniParts p = splitSini("1B,57,49,4E,1B,40,");
  p.name = "Xerox A";
  EXPECT_EQ(mergeSini(p), "1B,57,49,4E,1B,70,58,65,72,6F,78,20,41,00,1B,40,");
}

class AcceptTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    start({{{"ALIAS", "prts"}, {"NAME", "PRTS"}, {"USER", "Tipuri imprimante"}},
           {{"ALIAS", "paps"}, {"NAME", "PAPS"}, {"USER", "Tipuri hartie"}}});
    makePrinterTables(db());
    // The dialog's state lives outside the print object, so it is reset here to keep a destination
    // chosen by one test out of the next.
    resetDialog();
  }
  // A listing 60 wide with offsets 10 and no margins.
  Value listing(int width, int pageLen) {
    PrintSpec a;
    a.code = "LIST";
    a.pageLen = pageLen;
    Value obj = newPrint(a);
    // The spec has no columns to add up a width from, so the width is put straight into the
    // object.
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
  // The whole fitted line counts here, 14 + 60 + 6, not the 70 that the width and the offset of 10
  // make.
  EXPECT_EQ(dialog().neededWidth, 80);
}

TEST_F(AcceptTest, BothSidedPaperMirrorsEvenPages) {
  Value obj = listing(60, 36);
  el(obj, kPPaperType) = txt("A4FB");
  EXPECT_EQ(acceptDialog(obj), "");
  // These are the 14 and 6 of the one-sided test, swapped.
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
  // The screen's code takes in STATION and is padded to eight characters, so the variable must be
  // set before the acceptance.
  setenv("STATION", "07", 1);
  Value obj = listing(60, 0);
  dialog().destination = "ECRAN";
  EXPECT_EQ(acceptDialog(obj), "");
  unsetenv("STATION");
  EXPECT_EQ(el(obj, kPFlags).str(), "D");
  EXPECT_EQ(el(obj, kPCode).str(), "ECRAN07 ");
  EXPECT_EQ(el(obj, kPInitSeq).str(), "");
  EXPECT_EQ(item(el(obj, kPBold), 2).str(), "");
  // The offset of 10 is dropped, not fitted; the same listing gets 14 on the printer.
  EXPECT_EQ(el(obj, kPOffsetOdd).num(), 0);
  EXPECT_TRUE(el(obj, kPEjectMode).isLogical() && !el(obj, kPEjectMode).logical());
}

TEST_F(AcceptTest, ProposalTakesThePairThatHoldsTheListing) {
  Value obj = listing(60, 0);
  // listing() has already filled in both types, so they are blanked to leave something to propose.
  el(obj, kPPrinterType) = txt(std::string(10, ' '));
  el(obj, kPPaperType) = txt(std::string(10, ' '));
  startup::Y_USEALIAS({"prts", "paps"}, std::make_shared<ValueVector>(), "SR", 1);
  proposeTypes(obj);
  EXPECT_EQ(el(obj, kPPrinterType).str(), "EPSON     ");
  EXPECT_EQ(el(obj, kPPaperType).str(), "A4        ");
  EXPECT_EQ(dialog().fontName, "Draft");
}

// Printer types that print through the station's printers: the name the
// dialog proposes comes from the type's initialisation string and the
// station's list, and the chosen one travels in the job's sequence.
TEST_F(AcceptTest, SystemPrinterFollowsThePrintModeAndTheStationsList) {
  setenv("STATION", "07", 1);
  addPrinterType(db(), "LASER", "1B,57,49,4E,1B,40,");
  addPrinterType(db(), "LASERX", "1B,57,49,4E,1B,70,78,65,72,6F,78,00,1B,40,");
  addPrinterType(db(), "DOSD", "1B,44,4F,53,1B,64,4C,50,54,31,00,");
  addPrinterType(db(), "DOSP", "1B,44,4F,53,1B,70,68,70,00,");
  startup::Y_USEALIAS({"prts", "paps"}, std::make_shared<ValueVector>(), "SR", 1);
  struct Case {
    const char* printer;
    const char* destination;
    bool listed;  // the station's printer list exists
    bool choosable;
    const char* shown;
    bool pdf;
  };
  const std::vector<Case> cases = {
      {"EPSON", "IMPRIMANTA", true, false, "", false},
      {"LASER", "IMPRIMANTA", true, true, "Xerox Birou", true},  // no name stored: the default
      {"LASERX", "IMPRIMANTA", true, true, "Xerox Birou", true}, // "xerox" found case-blind
      {"DOSD", "IMPRIMANTA", true, false, "LPT1", false},        // ESC d: the stored name only
      {"DOSP", "IMPRIMANTA", true, true, "HP LaserJet", false},  // ESC p: chosen, but no PDF
      {"LASER", "ECRAN", true, true, "", true},
      {"LASER", "IMPRIMANTA", false, false, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + " " + c.destination + (c.listed ? "" : " unlisted"));
    // A D in the fifth field marks the default printer, here Xerox Birou. A stored name may be
    // just the beginning of a listed one: "hp" finds HP LaserJet.
    writeStationPrinters(db(), c.listed ? "HP LaserJet;x;LOCAL;y;\r\nXerox Birou;a;NETWORK;b;D\r\n"
                                          "Microsoft Print to PDF;c;LOCAL;d;\r\n"
                                        : "");
    resetDialog();
    // The destination must be set before applyPrinterType, which depends on it: LASER is shown the
    // default printer for IMPRIMANTA but no name for ECRAN.
    dialog().destination = c.destination;
    Value obj = listing(60, 0);
    el(obj, kPPrinterType) = txt(c.printer);
    applyPrinterType(obj);
    EXPECT_EQ(dialog().systemPrinterChoosable, c.choosable);
    EXPECT_EQ(trimmed(dialog().systemPrinter), c.shown);
    EXPECT_EQ(windowsPrinting(), c.pdf);
  }
  // The chosen printer replaces the one stored in the sequence sent.
  writeStationPrinters(db(), "HP LaserJet;x;LOCAL;y;D\r\n");
  resetDialog();
  Value obj = listing(60, 0);
  el(obj, kPPrinterType) = txt("LASERX");
  applyPrinterType(obj);
  // The choice is made after applyPrinterType, which puts its own proposal in this field. The name
  // is not in the list just written, and the acceptance still sends it as it stands.
  dialog().systemPrinter = "Microsoft Print to PDF";
  EXPECT_EQ(acceptDialog(obj), "");
  // The zero byte that closes the name is added as a character, since a zero inside the literal
  // would end the string there.
  EXPECT_EQ(el(obj, kPInitSeq).str(), std::string("\x1BWIN\x1BpMicrosoft Print to PDF") + '\0' + "\x1B@");
  unsetenv("STATION");
  writeStationPrinters(db(), "");
}

}  // namespace
}  // namespace printtest
