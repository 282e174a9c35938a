// Pages and bytes of a job, checked byte for byte in the files jobs write:
// when a page is full, the in-band attribute codes and their sequences, the
// translation of bytes 128-255, the eject modes with the final eject, the
// pages before the first requested one, and the page header.
#include <functional>

#include "print_fixture.hpp"

namespace printtest {
namespace {

namespace term = rt::term;

class PageTest : public PrintWorld {
 protected:
  void SetUp() override {
    PrintWorld::SetUp();
    start({{{"ALIAS", "prn"}, {"PATH", db() + "OUT.TXT"}}});
  }
  // A printer job on the file OUT.TXT.
  Value printerJob(int pageLen, const Value& ejectMode) {
    // The job starts as a disk job and the flag is then changed to "P", so its bytes go to the prn
    // path from SetUp instead of PG.LST.
    Value obj = diskJob("PG", pageLen);
    el(obj, kPFlags) = txt("P");
    el(obj, kPEjectMode) = ejectMode;
    return obj;
  }
};

// With 66 rows and a bottom margin of 1, the last row is 66 - 1 - 1 = 64. The number given to
// newPage is how many more rows are needed: from row 63 one more reaches 64 and fits, from row 64
// it would reach 65, so a new page starts and the result is true.
TEST_F(PageTest, LastPrintedRowIsPageLengthLessBottomMarginLessOne) {
  Value obj = diskJob("FILL", 66);
  ASSERT_TRUE(beginPrint(obj));
  // Without a row count a page is started unconditionally, which makes this page 1. The false in
  // fourth place leaves the header out.
  EXPECT_TRUE(newPage(obj, {}, {}, Value::logical(false)));
  term::setPrinterPos(63, 0);
  EXPECT_FALSE(newPage(obj, num(1))) << "row 64 still takes the line";
  EXPECT_EQ(el(obj, kPPageNo).num(), 1);
  term::setPrinterPos(64, 0);
  EXPECT_TRUE(newPage(obj, num(1)));
  EXPECT_EQ(el(obj, kPPageNo).num(), 2);
  EXPECT_FALSE(newPage(obj, num(64))) << "a fresh page holds rows 0 to 64";
  // Counted from row 0, 64 rows still end on row 64, but 66 pass it and force another page.
  EXPECT_TRUE(newPage(obj, num(66)));
  endPrint(obj);
}

TEST_F(PageTest, AttributeCodesBecomeTheJobsSequences) {
  struct Case {
    const char* what;
    std::function<void(const Value&)> setUp;
    std::vector<std::string> lines;  // each on its own printed line
    std::string expected;
  };
  std::string table(128, '.');
  // The table has 128 characters for bytes 128 to 255, so byte 200 is found at index 200 - 128 =
  // 72. Bytes below 128, such as the "A" in that case, do not go through it.
  table[72] = 'Z';
  // Bold, italic and underline are held as a state with its "on" and "off" sequences, and one code
  // byte flips between them. In the font case, font 2 opens the job with F2, "\x15" with 3 sends
  // F3 and swallows the digit, and "\x15" with 9, which is no font, goes back to F2 and prints the
  // 9.
  const std::vector<Case> cases = {
      {"bold toggles and the state lasts across lines",
       [](const Value& o) { el(o, kPBold) = arr({Value::logical(false), txt("\x1B" "E"), txt("\x1B" "F")}); },
       {"a\x0F" "b\x0F", "\x0F" "c"},
       "a\x1B" "Eb\x1B" "F\r\n\x1B" "Ec"},
      {"italic and underline toggle their own sequences",
       [](const Value& o) {
         el(o, kPItalic) = arr({Value::logical(false), txt("<i>"), txt("</i>")});
         el(o, kPUnderline) = arr({Value::logical(false), txt("<u>"), txt("</u>")});
       },
       {"\x0Ei\x0E\x11u\x11"},
       "<i>i</i><u>u</u>"},
      {"font digit is consumed, another character follows the chosen font",
       [](const Value& o) { el(o, kPFonts) = arr({num(2), txt("F1"), txt("F2"), txt("F3"), txt("F4")}); },
       {"\x15" "3x\x15" "9"},
       "F2F3xF29"},  // the chosen font opens the job
      {"escape passes unchanged", [](const Value&) {}, {"\x1B" "(s3B"}, "\x1B" "(s3B"},
      {"no translation string keeps bytes 128-255", [](const Value&) {}, {"\xC8"}, "\xC8"},
      {"a translation string replaces byte 200 by its 73rd character",
       [&](const Value& o) { el(o, kPTranslation) = txt(table); },
       {"\xC8" "A"},
       "ZA"},
  };
  for (const Case& c : cases) {
    Value obj = diskJob("ATTR");
    // The settings must be in place before run begins the job, because the opening bytes, such as
    // the chosen font, are made from them.
    c.setUp(obj);
    std::string got = run(obj, [&] {
      for (size_t i = 0; i < c.lines.size(); ++i) {
        // Moving to the next row is what writes the "\r\n" between two lines of a case.
        term::devPos(static_cast<int>(i), 0);
        devOut(txt(c.lines[i]));
      }
    });
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(PageTest, EjectModesEndPagesAndTheJob) {
  struct Case {
    const char* what;
    Value mode;
    int pages;
    std::string expected;
  };
  // A page of four rows ends its text on row 1. Mode false therefore adds 4 - 1 = 3 line feeds,
  // while mode 3 sends three whatever the row, plus the line end before a following page. The pair
  // takes turns: page 1 is filled up, page 2 gets the form feed that finishes the sheet, and page
  // 3 closes the job with a form feed although it is first on its sheet.
  const std::vector<Case> cases = {
      {"three line feeds per page, the last page too", num(3), 2,
       "p1\r\nx\r\n\r\n\r\n\r\np2\r\nx\r\n\r\n\r\n"},
      {"form feed", Value::logical(true), 2, "p1\r\nx\r\n\fp2\r\nx\f"},
      {"line feeds up to the page length", Value::logical(false), 2, "p1\r\nx\r\n\r\n\r\np2\r\nx\r\n\r\n\r\n"},
      {"two pages on a sheet: fill, then form feed; the final eject is a form feed",
       arr({Value::logical(false), Value::logical(true)}), 3, "p1\r\nx\r\n\r\n\r\np2\r\nx\r\n\fp3\r\nx\f"},
  };
  for (const Case& c : cases) {
    Value obj = printerJob(4, c.mode);
    ASSERT_TRUE(beginPrint(obj)) << c.what;
    pages(obj, c.pages);
    endPrint(obj);
    EXPECT_EQ(readFile(db() + "OUT.TXT"), c.expected) << c.what;
  }
}

TEST_F(PageTest, PagesBeforeTheFirstRequestedOneAreThrownAway) {
  // The same four pages go once to the disk listing and once to the printer file. Both lose pages
  // 1 and 2 but keep the initialisation, and just the printer file gets a form feed at the very
  // end.
  for (const char* flags : {"D", "P"}) {
    Value obj = printerJob(4, Value::logical(true));
    el(obj, kPFlags) = txt(flags);
    el(obj, kPInitSeq) = txt("INIT");
    el(obj, kPFirstPage) = num(3);
    ASSERT_TRUE(beginPrint(obj));
    pages(obj, 4);
    endPrint(obj);
    std::string file = std::string(flags) == "D" ? listing("PG") : readFile(db() + "OUT.TXT");
    std::string ending = std::string(flags) == "D" ? "" : "\f";
    EXPECT_EQ(file, "INITp3\r\nx\r\n\fp4\r\nx" + ending) << flags;
  }
}

// A memo printed from page 2 into a disk listing: page 1 goes nowhere, the
// listing holds the initialisation and the lines from page 2 on.
TEST_F(PageTest, MemoPrintedFromPageTwoIntoTheListing) {
  Value obj = diskJob("MEMO", 4);
  el(obj, kPInitSeq) = txt("INIT");
  el(obj, kPFirstPage) = num(2);
  std::string text;
  for (int i = 1; i <= 8; ++i) text += "linia " + std::to_string(i) + "\r\n";
  std::string got = run(obj, [&] {
    rt::xpr::callFunction("Y_PRINTMEMO", std::vector<Value>{obj, txt(text), num(4), Value::logical(true), num(40)});
  });
  EXPECT_EQ(got.find("linia 1\r"), std::string::npos) << got;
  // A backward search from position 0 can match at the start alone, so this checks that the
  // listing begins with the initialisation.
  EXPECT_EQ(got.rfind("INIT", 0), 0u) << got;
  EXPECT_NE(got.find("linia 5"), std::string::npos) << got;
  EXPECT_NE(got.find("linia 8"), std::string::npos) << got;
}

TEST_F(PageTest, FirstPageOneSendsTheInitialisationOnceInTheFile) {
  Value obj = diskJob("ONE", 4);
  el(obj, kPInitSeq) = txt("I");
  el(obj, kPFonts) = arr({num(1), txt("f"), txt(""), txt(""), txt("")});
  el(obj, kPLineDensity) = arr({num(6), txt("6")});
  el(obj, kPCharDensity) = arr({num(10), txt("c")});
  el(obj, kPFirstPage) = num(1);
  std::string got = run(obj, [&] { pages(obj, 1); });
  // This fixes the order of the opening bytes: initialisation "I", font "f", line density "6",
  // character density "c", then the text. In the density pairs the number is the setting and the
  // string is what gets sent.
  EXPECT_EQ(got, "If6cp1\r\nx");
}

TEST_F(PageTest, HeaderLettersChooseTheRightHandText) {
  struct Case {
    Value letters;
    std::string expected;
  };
  // A throwaway job supplies the date, turned into text by DTOC, so the expected header follows
  // the date format in force instead of a fixed one.
  Value probe = diskJob("HDR");
  ASSERT_TRUE(beginPrint(probe));
  std::string date = rt::xpr::callFunction("DTOC", ValueVector{el(probe, kPDate)}).str();
  endPrint(probe);
  // Each header that is printed fills the width of 36: "Firma" takes 5, "Pag.  1" takes 7, which
  // leaves 24 blanks, and with "HDR" 28. No letters means code, date and page together, and false
  // means no header at all.
  const std::vector<Case> cases = {
      {txt("P"), "Firma" + std::string(24, ' ') + "Pag.  1"},
      {txt("C"), "Firma" + std::string(28, ' ') + "HDR"},
      {Value(), "Firma" + std::string(36 - 5 - 4 - static_cast<int>(date.size()) - 8, ' ') + "HDR " + date + " Pag.  1"},
      {Value::logical(false), ""},
  };
  for (const Case& c : cases) {
    Value obj = diskJob("HDR");
    el(obj, kPHeader) = txt("Firma");
    el(obj, kPWidth) = num(36);
    std::string got = run(obj, [&] { newPage(obj, {}, {}, c.letters); });
    EXPECT_EQ(got, c.expected) << rt::xpr::displayValue(c.letters);
  }
}

}  // namespace
}  // namespace printtest
