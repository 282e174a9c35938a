// Text forms and word-processing XML: a small form goes to XML (checked by
// xmllint) and back byte for byte; directive lines one at a time; fields a
// word processor split over several runs; malformed XML copied through with
// the unjoined field reported, by name from a script in batch mode too.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/registerall.hpp"
#include "print/tdocxml.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "tests/support/tempdir.hpp"
#include "tests/support/tmux_runner.hpp"

namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;

// A directive line as the word processor must see it: a Courier New
// paragraph of its own.
std::string paragraph(const std::string& text) {
  const std::string fonts =
      "<w:rPr>\r\n"
      "<w:rFonts w:ascii=\"Courier New\" w:h-ansi=\"Courier New\" w:cs=\"Courier New\"/>\r\n"
      "<wx:font wx:val=\"Courier New\"/>\r\n"
      "</w:rPr>\r\n";
  return "<w:p >\r\n<w:pPr>\r\n" + fonts + "</w:pPr>\r\n<w:r>\r\n" + fonts + "<w:t>" + text +
         "</w:t>\r\n</w:r>\r\n</w:p>\r\n";
}

const std::string kFrom = "#INCEPUT\r\n";
const std::string kTo = "#SFIRSITFORMULAR";

std::string back(const std::string& xml, std::optional<std::string>* unjoined = nullptr) {
  std::optional<std::string> ignored;
  return print::xmlToTdoc(xml, unjoined ? unjoined : &ignored);
}

TEST(TdocXml, HandWrittenFormGoesToWellFormedXmlAndBackByteForByte) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"yes\"?>\r\n"
      "<w:wordDocument\r\n"
      "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"\r\n"
      "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\">\r\n"
      "<w:body>\r\n"
      "  #PENTRU I := 1 TO NR\r\n"
      "<w:p>\r\n<w:r>\r\n<w:t>Factura nr. #{NRFACT} din {DATA}</w:t>\r\n</w:r>\r\n</w:p>\r\n"
      "    #DACA nSuma < 0 .AND. lPlata\r\n"
      "<w:p>\r\n<w:r>\r\n<w:t> Rest {SUMA} lei</w:t>\r\n</w:r>\r\n</w:p>\r\n"
      "#SFIRSIT\r\n"
      "#SFIRSIT\r\n"
      "</w:body>\r\n"
      "</w:wordDocument>";
  const std::string form = kFrom + body + "\r\n" + kTo;

  std::string xml = print::tdocToXml(form).value();
  EXPECT_EQ(xml.find("#INCEPUT"), std::string::npos);
  EXPECT_EQ(xml.find("#SFIRSITFORMULAR"), std::string::npos);
  EXPECT_NE(xml.find("<w:body>\r\n" + paragraph("  #PENTRU I := 1 TO NR") + "<w:p>\r\n"), std::string::npos) << xml;
  EXPECT_NE(xml.find(paragraph("    #DACA nSuma &lt; 0 .AND. lPlata")), std::string::npos) << xml;
  EXPECT_NE(xml.find("</w:p>\r\n" + paragraph("#SFIRSIT") + paragraph("#SFIRSIT") + "</w:body>"), std::string::npos)
      << xml;
  // A "#" inside text (after a word) stays where it is.
  EXPECT_NE(xml.find("\r\n<w:t>Factura nr. #{NRFACT} din {DATA}</w:t>\r\n"), std::string::npos);

  if (std::filesystem::exists("/usr/bin/xmllint")) {
    testsupport::TempDir dir;
    std::string path = dir.write("FORM.XML", xml);
    int status = -1;
    std::string out = testsupport::runCommand({"/usr/bin/xmllint", "--noout", path}, &status);
    EXPECT_EQ(status, 0) << out;
  }

  std::optional<std::string> unjoined;
  EXPECT_EQ(print::xmlToTdoc(xml, &unjoined), form);
  EXPECT_FALSE(unjoined);
}

// A word processor opens the XML of a form: the directive lines are
// paragraphs of their own and the field is text, "<" shown as typed.
TEST(TdocXml, AWordProcessorOpensTheFormWithItsDirectivesAsParagraphs) {
  std::string soffice;
  for (const char* p : {"/usr/bin/soffice", "/usr/bin/libreoffice"})
    if (std::filesystem::exists(p)) soffice = p;
  if (soffice.empty()) GTEST_SKIP() << "LibreOffice is not installed: the conversion check is skipped";
  const std::string form = kFrom +
                           "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"yes\"?>\r\n"
                           "<w:wordDocument\r\n"
                           "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\"\r\n"
                           "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\">\r\n"
                           "<w:body>\r\n"
                           "#DACA nSuma < 0\r\n"
                           "<w:p>\r\n<w:r>\r\n<w:t>Factura nr. {NRFACT}</w:t>\r\n</w:r>\r\n</w:p>\r\n"
                           "#SFIRSIT\r\n"
                           "</w:body>\r\n"
                           "</w:wordDocument>\r\n" +
                           kTo;
  testsupport::TempDir dir;
  std::string path = dir.write("FORM.XML", print::tdocToXml(form).value());
  int status = -1;
  std::string out = testsupport::runCommand(
      {soffice, "--headless", "-env:UserInstallation=file://" + dir.file("LOPROFILE"), "--infilter=MS Word 2003 XML",
       "--convert-to", "txt", "--outdir", dir.path().string(), path},
      &status);
  ASSERT_EQ(status, 0) << out;
  // One line per paragraph; the converter may end a line with blanks.
  std::string text;
  for (char c : dir.read("FORM.txt"))
    if (c == '\n') {
      while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
      text += '\n';
    } else {
      text += c;
    }
  EXPECT_NE(text.find("#DACA nSuma < 0\nFactura nr. {NRFACT}\n#SFIRSIT\n"), std::string::npos) << text;
}

TEST(TdocXml, DirectiveLinesAndFrame) {
  struct Case {
    const char* form;
    std::string xml;
  } cases[] = {
      {"#INCEPUT\r\nA\r\n  #X\r\nB\r\n#SFIRSITFORMULAR", "A\r\n" + paragraph("  #X") + "B"},
      // Text before the "#" on the line: markup, copied with its CR LF.
      {"A\r\nb #X\r\nx#Y\r\nC", "A\r\nb #X\r\nx#Y\r\nC"},
      // The last directive has no CR LF of its own once the frame's end is cut.
      {"#INCEPUT\r\nA\r\n #Y\r\n#SFIRSITFORMULAR", "A\r\n" + paragraph(" #Y")},
      {"#X\r\n#Y", paragraph("#X") + paragraph("#Y")},
      // No frame: nothing to cut; only its first line: nothing left.
      {"A\r\nB", "A\r\nB"},
      {"#INCEPUT", ""},
      // Only the last end line closes the form.
      {"#INCEPUT\r\nA\r\n#SFIRSITFORMULAR\r\nB\r\n#SFIRSITFORMULAR", "A\r\n" + paragraph("#SFIRSITFORMULAR") + "B"},
      {"#A & B > C", paragraph("#A &amp; B &gt; C")},
  };
  for (const Case& c : cases) EXPECT_EQ(print::tdocToXml(c.form), c.xml) << c.form;
}

// A form saved with LF or CR alone ends its lines just the same: the frame
// is cut and the directives become paragraphs, not an empty document.
TEST(TdocXml, LineEndsOfLfOrCrAloneAreLinesToo) {
  const std::string want = "A\r\n" + paragraph("  #X") + "B";
  for (const char* form : {"#INCEPUT\nA\n  #X\nB\n#SFIRSITFORMULAR", "#INCEPUT\rA\r  #X\rB\r#SFIRSITFORMULAR",
                           "#INCEPUT\r\nA\n  #X\rB\r\n#SFIRSITFORMULAR"})
    EXPECT_EQ(print::tdocToXml(form), want) << form;
}

// A form, or the XML it grows into, past the cap is refused, and by name
// that is the language's string-overflow error.
TEST(TdocXml, FormsPastTheCapAreRefused) {
  EXPECT_EQ(print::tdocToXml("A\r\nB", 3), std::nullopt);
  std::string shortDirectives;
  for (int i = 0; i < 100; ++i) shortDirectives += "#\r\n";
  EXPECT_EQ(print::tdocToXml(shortDirectives, 2000), std::nullopt);  // 400 bytes in, ~30 KB out
  EXPECT_TRUE(print::tdocToXml(shortDirectives, 40000).has_value());

  app::RegisterAll();
  std::string huge(print::kMaxTdocBytes + 1, 'x');
  try {
    rt::xpr::callFunction("TDOCTOXML", ValueVector{Value::text(std::move(huge))});
    ADD_FAILURE() << "no error";
  } catch (const rt::xpr::Error& e) {
    EXPECT_EQ(e.object().genCode, rt::xpr::kGenStringOverflow);
  }
}

TEST(TdocXml, FieldSplitOverThreeRunsIsJoinedInItsFirstRun) {
  // As a word processor saves it: one line, the field cut where the
  // formatting changes.
  const std::string xml =
      "<w:p><w:r><w:t>Total {SUMA_</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>TO</w:t></w:r>"
      "<w:proofErr w:type=\"spellStart\"/><w:r><w:t>TAL} lei {X}</w:t></w:r></w:p>";
  std::optional<std::string> unjoined;
  EXPECT_EQ(back(xml, &unjoined),
            kFrom + "<w:p>\r\n<w:r>\r\n<w:t>Total {SUMA_TOTAL} lei {X}</w:t>\r\n</w:r>\r\n</w:p>\r\n" + kTo);
  EXPECT_FALSE(unjoined);
}

TEST(TdocXml, DirectiveParagraphsEditedInTheWordProcessorBecomeLines) {
  const std::string xml =
      "<w:body> <w:p><w:r><w:t>#INCEPUT</w:t></w:r></w:p>\n"
      "<w:p wsp:rsidR=\"00A1\"><w:r><w:t>  #DACA a </w:t></w:r><w:r><w:t>&lt; 0</w:t></w:r></w:p>"
      "<w:p><w:r><w:t> Nr. #1</w:t></w:r></w:p>"
      "<w:p><w:r><w:t> #SFIRSITFORMULAR </w:t></w:r></w:p></w:body>";
  EXPECT_EQ(back(xml), kFrom + "<w:body>\r\n\r\n  #DACA a < 0\r\n<w:p>\r\n<w:r>\r\n<w:t> Nr. #1</w:t>\r\n</w:r>\r\n"
                                  "</w:p>\r\n\r\n</w:body>\r\n" + kTo);
}

TEST(TdocXml, MalformedXmlIsCopiedThroughAndTheUnjoinedFieldReported) {
  struct Case {
    const char* xml;
    std::string form;
    std::optional<std::string> unjoined;
  } cases[] = {
      {"<w:p><w:r><w:t>a {NUME</w:t></w:r></w:p>",
       kFrom + "<w:p>\r\n<w:r>\r\n<w:t>a {NUME</w:t>\r\n</w:r>\r\n</w:p>\r\n" + kTo, "NUME"},
      // The field's pieces gathered before the runs ran out.
      {"<w:t>{A</w:t><w:t>B</w:t>", kFrom + "<w:t>{AB</w:t>\r\n" + kTo, "AB"},
      // No run end and no "}" at all.
      {"<w:t>x {AB", kFrom + "<w:t>x {AB\r\n" + kTo, ""},
      {"}{", kFrom + "}{\r\n" + kTo, ""},
      // A paragraph or a run never closed is not a directive paragraph.
      {"<w:p><w:r><w:t>  #DACA</w:t>", kFrom + "<w:p>\r\n<w:r>\r\n<w:t>  #DACA</w:t>\r\n" + kTo, std::nullopt},
      {"<w:p><w:t> #X</w:p>", kFrom + "<w:p>\r\n<w:t> #X</w:p>\r\n" + kTo, std::nullopt},
      {"", kFrom + kTo, std::nullopt},
      {"  \n  ", kFrom + "  \n\r\n" + kTo, std::nullopt},
      {"x><y> #", kFrom + "x>\r\n<y>#\r\n" + kTo, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<std::string> unjoined = "stale";
    EXPECT_EQ(back(c.xml, &unjoined), c.form) << c.xml;
    EXPECT_EQ(unjoined, c.unjoined) << c.xml;
  }
}

TEST(TdocXml, CalledByNameTheUnjoinedFieldIsAnError) {
  app::RegisterAll();
  rt::xpr::PrivateScope scope;
  scope.declare("APELBAT", Value::logical(false));
  rt::xpr::callFunction("Y_SETBAT", ValueVector{Value::logical(true)});

  const std::string text = kFrom + "<w:body>\r\n #X\r\n</w:body>\r\n" + kTo;
  Value xml = rt::xpr::callFunction("TDOCTOXML", ValueVector{Value::text(text)});
  EXPECT_EQ(xml.str(), "<w:body>\r\n" + paragraph(" #X") + "</w:body>");
  Value form = rt::xpr::callFunction("XMLTOTDOC", ValueVector{xml});
  EXPECT_EQ(form.str(), text);
  EXPECT_EQ(rt::xpr::callFunction("Y_ERRBAT").num(), 0);

  form = rt::xpr::callFunction("XMLTOTDOC", ValueVector{Value::text("<w:t>{NU</w:t>")});
  EXPECT_EQ(form.str(), kFrom + "<w:t>{NU</w:t>\r\n" + kTo);
  Value list = rt::xpr::callFunction("Y_MESBAT");
  ASSERT_TRUE(list.isArray());
  ASSERT_EQ(list.arr()->size(), 1u);
  EXPECT_EQ((*list.arr())[0].str(), "*** Eroare la:NU");
  rt::xpr::callFunction("Y_SETBAT", ValueVector{Value::logical(false)});
}

}  // namespace
