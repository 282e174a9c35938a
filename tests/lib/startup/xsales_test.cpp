// Company, application and state records: start-up reading, the version
// rule, the address line and the signature block.
#include "startup/xsales.hpp"

#include <filesystem>

#include "startup/ysubmemo.hpp"
#include "lib/startup/rec_fixture.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/settings.hpp"
#include "startup/apllib.hpp"
#include "startup/netlib.hpp"
#include "startup/xparam.hpp"
#include "startup/ylogop.hpp"

namespace {

using rectest::Row;
using rectest::Value;
using rt::xpr::ValueVector;

// Builds small company, application and state tables, runs the start-up reading on them through
// X_CITESTE, and checks what it leaves in the process-wide company cache and in script variables.
// The fixture declares the public variables the reading uses, and makeDatabase must run before
// citeste so that there are tables to open. Refusals are checked through the cache's lastError and
// the bottom screen row. The address and signature tests then call the formatting functions
// directly, partly on cache contents they set themselves. This helper builds the three-element
// program identity whose last element is the version.
Value ident(const char* version) {
  return Value::array(ValueVector{Value::text("YTAV"), Value::text("yTAVRIN"), Value::text(version)});
}

class CompanyTest : public rectest::RecTest {
 protected:
  void SetUp() override {
    RecTest::SetUp();
    auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
    // The raw pointer is taken before ownership moves to the console; it stays usable until
    // TearDown installs a null console.
    backend = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    startup::RegisterCompanyRecords();
    startup::RegisterApplications();
    startup::RegisterParam();
    rt::xpr::declarePublic("Y_APPLIDNT", ident("V 3.50.0"));
    rt::xpr::declarePublic("Y_APPLCODE", Value::text("TAV"));
    rt::xpr::declarePublic("FIL_STAT", Value::number(3));
    // These four start as NIL and are passed by reference in citeste, so a value found in them
    // afterwards came from the reading.
    rt::xpr::declarePublic("dD", Value());
    rt::xpr::declarePublic("dA", Value());
    rt::xpr::declarePublic("cS", Value());
    rt::xpr::declarePublic("cC", Value());
    // The cache outlives a single test, so it is emptied here; otherwise company data or an error
    // from an earlier test could satisfy a later check.
    startup::companyCache() = startup::CompanyCache{};
  }
  void TearDown() override {
    rt::term::installConsole(nullptr);
    RecTest::TearDown();
  }
  void makeDatabase(const std::string& dbVersion, std::vector<Row> companies) {
    makeComp(companies);
    // ALT stands first, so a lookup of TAV has to move past record 1. ALT's own version, V 1.0,
    // would show up if the wrong record were read.
    makeApl({{{"CODE", Value::text("ALT")}, {"V", Value::text("V 1.0")}},
             {{"CODE", Value::text("TAV")}, {"EXE_FILE", Value::text("YTAVRIN")}, {"OPT", Value::text("AB$")},
              {"V", Value::text(dbVersion)}, {"NB_UPD", Value::number(7)}}});
    std::string c;
    // The state record carries its parameters as a sub-memo named S_PARAM, so the text goes
    // through putSubMemo instead of being stored plain.
    startup::putSubMemo(&c, "S_PARAM", "[JURNAL_OPERATII]\r\nJRN_VIEWPRINT = \"DA\"\r\n");
    makeState(c);
  }
  bool citeste() { return rt::xpr::evaluateText("X_CITESTE(NIL, @dD, @dA, @cS, @cC, NIL, .F.)").logical(); }
  std::string bottomLine() {
    // The refresh must come first: the row is read from the backend, which shows what the console
    // has sent to it. Row 24 is the last of 25, counted from 0.
    rt::term::console().refresh();
    return backend->rowText(24);
  }
  rt::term::HeadlessBackend* backend = nullptr;
};

// Makes a row with the short name and text values for the extra fields. A key SH_NAME in extra
// would replace the first argument.
Row company(const char* shName, std::map<std::string, std::string> extra = {}) {
  Row r{{"SH_NAME", Value::text(shName)}};
  for (auto& [k, v] : extra) r[k] = Value::text(v);
  return r;
}

TEST_F(CompanyTest, StartUpReadsTheRecordsAndCaches) {
  ASSERT_FALSE(startup::Y_LOGVPSTATE());
  // Set to true on purpose, so that the later check proves the reading switches it back off.
  rt::xpr::settings().exclusive = true;
  // Version 3.50.2 is accepted by program 3.50.0, so a difference in the last number alone does
  // not refuse. The first company record becomes the program's company and the second the one
  // whose data is kept.
  makeDatabase("V 3.50.2", {company("PROPRIE SRL"), company("CLIENT SA", {{"LOCALITATE", "Cluj"}})});
  ASSERT_TRUE(citeste()) << startup::companyCache().lastError;
  EXPECT_EQ(rt::xpr::evaluateText("X_SOCPROG()").str(), "PROPRIE SRL");
  EXPECT_EQ(rt::xpr::evaluateText("X_SOCDATA()").str(), "CLIENT SA");
  // The field name is given in lower case and still found; an unknown name, below, gives an empty
  // text instead of an error.
  EXPECT_EQ(rt::xpr::evaluateText("X_SOCDATA('localitate')").str(), "Cluj");
  EXPECT_EQ(rt::xpr::evaluateText("X_SOCDATA('NU_EXISTA')").str(), "");
  EXPECT_TRUE(rt::xpr::evaluateText("X_OPT('$')").logical());
  EXPECT_FALSE(rt::xpr::evaluateText("X_OPT('Z')").logical());
  EXPECT_EQ(rt::xpr::evaluateText("X_VERDB(.F.)").str(), "V 3.50.2");
  // The state text comes back padded to ten characters: seven letters and three blanks.
  EXPECT_EQ(rt::xpr::evaluateText("cS").str(), "DESCHIS   ");
  EXPECT_EQ(rt::xpr::evaluateText("DTOS(dD)").str(), "20240101");
  EXPECT_FALSE(rt::xpr::settings().exclusive);
  // The operation log is on, with the parameter text's view/print choice.
  EXPECT_TRUE(startup::Y_LOGVPSTATE());
  EXPECT_TRUE(startup::Y_LOGSTATE(true));
  EXPECT_EQ(areas_->areaOf("APL"), 0);  // closed again
  // The option string can be replaced for the run.
  rt::xpr::evaluateText("X_WRITE_XS('xOpt', 'Z')");
  EXPECT_TRUE(rt::xpr::evaluateText("X_OPT('Z')").logical());
}

TEST_F(CompanyTest, StartUpRefusals) {
  makeDatabase("V 3.4.9", {company("PROPRIE SRL")});
  EXPECT_FALSE(citeste());
  EXPECT_EQ(startup::companyCache().lastError, "Programul: V 3.50.0, iar baza de date: V 3.4.9");
  EXPECT_NE(bottomLine().find("Programul: V 3.50.0, iar baza de date: V 3.4.9"), std::string::npos) << bottomLine();

  // The database version is still the refused 3.4.9, yet the message is about the code: the
  // application must be found before there is a version to compare.
  rt::xpr::declarePublic("Y_APPLCODE", Value::text("XYZ"));
  EXPECT_FALSE(citeste());
  EXPECT_EQ(startup::companyCache().lastError, "XYZ -aplicatie nedefinita in Aplicatii!");

  // The applications table gone: every try to open it fails, and the
  // question after the last one is answered " Abandon ".
  std::filesystem::remove(dir_.file("APL.DBF"));
  // Queues the answer for one failed open. It is queued again before X_VERDB because the first
  // reading uses it up, and the final check finds no event left over.
  rectest::abandonOpens(*backend, 1);
  EXPECT_FALSE(citeste());
  EXPECT_EQ(startup::companyCache().lastError, "Fisierul Aplicatii nu poate fi deschis!");
  rt::xpr::declarePublic("cErr", Value::text(""));
  rectest::abandonOpens(*backend, 1);
  // Here the error comes back through the variable passed by reference.
  rt::xpr::evaluateText("X_VERDB(.T., @cErr)");
  EXPECT_EQ(rt::xpr::evaluateText("cErr").str(), "Fisierul Aplicatii nu poate fi deschis!");
  EXPECT_EQ(backend->pendingEvents(), 0u);
}

TEST_F(CompanyTest, MissingStateSlotIsFatal) {
  makeDatabase("V 3.50.0", {company("A")});
  // Drops the variables declared in SetUp, FIL_STAT among them; those below are put back without
  // it. The tables are made beforehand and are not touched by this.
  rt::xpr::resetVariables();
  rt::xpr::declarePublic("Y_APPLIDNT", ident("V 3.50.0"));
  for (const char* n : {"dD", "dA", "cS", "cC"}) rt::xpr::declarePublic(n, Value());
  // A probing start-up without FIL_STAT: X_CITESTE answers .F. after Y_END.
  try {
    // In the tests Y_END is answered by an exception, so control leaves here; a normal return
    // reaches ADD_FAILURE.
    rt::xpr::evaluateText("X_CITESTE(NIL, @dD, @dA, @cS, @cC, NIL, .T.)");
    ADD_FAILURE();
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.message, "Fisierul Stare absent !");
  }
}

TEST_F(CompanyTest, ApplicationLookup) {
  makeDatabase("V 3.50.0", {company("A")});
  rt::xpr::declarePublic("cExe", Value());
  rt::xpr::declarePublic("nUpd", Value());
  rt::xpr::declarePublic("aS", Value::array());
  rt::xpr::evaluateText("Y_USEALIAS('apl', aS, 'R')");
  // Starts on ALT, so the result cannot come from the record that happens to be current.
  rt::xpr::evaluateText("DBGOTO(1)");
  // The shortened code TA finds TAV. The file name comes back at its field width of 12, seven
  // letters and five blanks.
  EXPECT_TRUE(rt::xpr::evaluateText("VF_APL('TA', @cExe, @nUpd)").logical());
  EXPECT_EQ(rt::xpr::evaluateText("cExe").str(), "YTAVRIN     ");
  EXPECT_EQ(rt::xpr::evaluateText("nUpd").num(), 7);
  EXPECT_FALSE(rt::xpr::evaluateText("VF_APL('QQ', @cExe, @nUpd)").logical());
  // A failed lookup overwrites both results, with 12 blanks and 0, so the earlier YTAVRIN and 7
  // cannot be taken for an answer.
  EXPECT_EQ(rt::xpr::evaluateText("cExe").str(), std::string(12, ' '));
  EXPECT_EQ(rt::xpr::evaluateText("nUpd").num(), 0);
  // Read after the failed QQ lookup: the position is still that of TAV. A search left at the end
  // of this two-record table would give 3.
  EXPECT_EQ(rt::xpr::evaluateText("RECNO()").num(), 2);  // found record stays current
}

TEST_F(CompanyTest, AddressLine) {
  makeDatabase("V 3.50.0", {company("A", {{"LOCALITATE", "Bucuresti"}, {"SECTOR", "3"}, {"JUDET", "B"},
                                          {"STRADA", "Lunga"}, {"NR", "12"}, {"BLOC", "A1"}, {"SCARA", "2"},
                                          {"AP", "45"}, {"COD_POSTAL", "030167"}})});
  ASSERT_TRUE(citeste()) << startup::companyCache().lastError;
  struct Case {
    int maxChars;
    const char* expected;
  };
  // Full: 030167-Bucuresti,str.Lunga,nr.12,bl.A1/2/45,sec.3 (49 characters).
  const Case cases[] = {
      {999, "030167-Bucuresti,str.Lunga,nr.12,bl.A1/2/45,sec.3"},
      {49, "030167-Bucuresti,str.Lunga,nr.12,bl.A1/2/45,sec.3"},
      {48, "Bucuresti,str.Lunga,nr.12,bl.A1/2/45,sec.3"},   // postal dropped
      {40, "030167-Bucuresti,str.Lunga,nr.12,sec.3"},        // block dropped
      {20, "Bucuresti,sec.3"},                               // county before street
      {5, "Bucuresti,sec.3"},                                // at least 20
  };
  for (const Case& c : cases) EXPECT_EQ(startup::companyAddress(c.maxChars), c.expected) << c.maxChars;
  // An argument that is not a number gives the full line.
  EXPECT_EQ(rt::xpr::evaluateText("X_SOCADRESA('x')").str(), cases[0].expected);

  struct Parts {
    std::map<std::string, std::string> fields;
    const char* expected;
  };
  const Parts parts[] = {
      {{{"LOCALITATE", "Arad"}}, "-Arad"},
      {{{"LOCALITATE", "Arad"}, {"JUDET", "AR"}, {"AP", "3"}, {"STRADA", "X"}}, "-Arad,str.X,ap.3,jud.AR"},
      {{{"LOCALITATE", "Arad"}, {"SCARA", "B"}, {"AP", "3"}, {"NR", "1"}}, "-Arad,nr.1,sc.B/3"},
      {{{"LOCALITATE", "Arad"}, {"BLOC", "C"}}, "-Arad"},  // block only with a street part
  };
  for (const Parts& p : parts) {
    ValueVector data;
    for (auto& [k, v] : p.fields) data.push_back(Value::array(ValueVector{Value::text(k), Value::text(v)}));
    // Replaces the cached name and value pairs directly, without a new reading; the fields a case
    // leaves out are absent, not blank.
    startup::companyCache().companyData = data;
    EXPECT_EQ(startup::companyAddress(999), p.expected);
  }
}

TEST_F(CompanyTest, SignatureBlock) {
  startup::CompanyCache& c = startup::companyCache();
  c.programCompany = "PROPRIE SRL";
  c.usingProgramCompany = true;
  c.signatories[0] = {"Director", "Ion Pop"};             // 8
  c.signatories[1] = {"Contabil sef", "Ana"};             // 12
  c.signatories[2] = {"Casier", "Maria Ionescu"};         // 13
  // "I": "Intocmit cu yTAVRIN V 3.50.0," is 29.
  EXPECT_EQ(startup::signatureLine("123VI", 40, 0), "");
  struct Case {
    const char* layout;
    int width;
    int line;
    std::string expected;
  };
  const Case cases[] = {
      // 8+12+13+10+29+4 = 76 fits in 80: room 8 for 5 columns, gaps 1, margin 1 + 2.
      {"123VI", 80, 1, "   Director Contabil sef    Casier     Verificat, Intocmit cu yTAVRIN V 3.50.0,"},
      // 40: drop 2 (62), 3 (48), V (37 = 8+29): fits, room 3 >= 3: gap 1, margin 1.
      {"123VI", 40, 1, " Director Intocmit cu yTAVRIN V 3.50.0,"},
      {"123VI", 40, 2, " Ion Pop " + std::string(30, ' ')},
      // Room 30 for 1 column: gap 15, margin 15.
      {"1", 38, 1, std::string(15, ' ') + "Director"},
      {"2V", 5, 1, ""},  // nothing left
      {"13", 60, 2, std::string(13, ' ') + "Ion Pop " + std::string(13, ' ') + "Maria Ionescu"},
  };
  for (const Case& t : cases)
    EXPECT_EQ(startup::signatureLine(t.layout, t.width, t.line), t.expected) << t.layout << "/" << t.width;
  c.usingProgramCompany = false;
  c.programCompany = "O FIRMA CU NUME FOARTE LUNG DE TOT SRL";  // 38, longer than the "I" text
  // The prefix has 12 characters, so 28 of the name fit in 40. At width 60 the whole 50 fit, with
  // the 10 spare blanks in front.
  EXPECT_EQ(startup::signatureLine("I", 40, 0), "Intocmit de O FIRMA CU NUME FOARTE LUNG ");  // cut to the width
  EXPECT_EQ(startup::signatureLine("I", 60, 0), std::string(10, ' ') + "Intocmit de O FIRMA CU NUME FOARTE LUNG DE TOT SRL");
  // The name line alone is 38 wide, which leaves 2 blanks: 1 in front and 1 not written.
  EXPECT_EQ(startup::signatureLine("I", 40, 2), " O FIRMA CU NUME FOARTE LUNG DE TOT SRL");
}

}  // namespace
