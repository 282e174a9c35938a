// Devices of printer jobs: names made from the prn catalogue entry's
// template, the spool file written under "~~~" and renamed at the end, a
// command that takes the bytes on its standard input (run without a
// shell), the listing catalogue hand-over, and the replay of stored pages.
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "print_fixture.hpp"
#include "runtime/dbf/table.hpp"
#include "runtime/xpr/memvar.hpp"

namespace printtest {
namespace {

namespace term = rt::term;
namespace fs = std::filesystem;

class DeviceTest : public PrintWorld {
 protected:
  // The station number is set after the base set-up and before a device name is made, because the
  // letters "ss" in a template are filled from it: "Pcccss.LST" ends in 07 here.
  void SetUp() override {
    PrintWorld::SetUp();
    setenv("STATION", "07", 1);
    *rt::xpr::findVariable("APELBAT") = Value::logical(false);  // messages on the screen
  }
  void TearDown() override {
    // The variable belongs to the whole process, so it is removed here to keep station 07 out of
    // tests that run later.
    unsetenv("STATION");
    PrintWorld::TearDown();
  }
  // Points the prn catalogue entry at another path.
  void startWithPrn(const std::string& path) {
    // The database is built on the first call, while prn has no slot yet. A later call in the same
    // test leaves the database alone and just overwrites the stored path. Slots count from 1 and
    // the array from 0, hence the minus one below.
    if (startup::slotOf("prn") == 0) start({{{"ALIAS", "prn"}, {"PATH", path}}});
    rt::xpr::VarCell dirs = rt::xpr::findVariable("Y_FILEPATHES");
    ASSERT_TRUE(dirs && dirs->isArray());
    (*dirs->arr())[static_cast<size_t>(startup::slotOf("prn") - 1)] = txt(path);
  }
  // Turns the fixture's disk job into a printer job: flag "P" sends it to the prn device, and the
  // logical true makes a form feed end its pages.
  Value job(const std::string& code) {
    Value obj = diskJob(code, 4);
    el(obj, kPFlags) = txt("P");
    el(obj, kPEjectMode) = Value::logical(true);
    return obj;
  }
};

TEST_F(DeviceTest, TemplateLettersNameTheDevice) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char ymd[16];
  std::strftime(ymd, sizeof ymd, "%Y%m%d", &tm);
  struct Case {
    std::string code, name, expected;
  };
  // Runs of small letters are filled in and the rest stays. For code SITB, "ccc" takes the last
  // three characters, ITB, and "ss" the station, giving PITB07.LST. A code shorter than its run,
  // AB in eight places, is not padded. The small letters of the extension in "Rx.lst" stay as they
  // are.
  const std::vector<Case> cases = {
      {"SITB", "Pcccss.LST", "PITB07.LST"},
      {"AB", "L_cccccccc.LST", "L_AB.LST"},
      {"X", "Laaaallzz.LST", "L" + std::string(ymd) + ".LST"},
      {"X", "Rx.lst", "RB.lst"},
      {"X", "FIX.LST", "FIX.LST"},
  };
  for (const Case& c : cases) {
    startWithPrn(db() + "SPOOL/" + c.name);
    Value obj = job(c.code);
    // With ">" the final name is returned, without it the name used while writing, which has "~~~"
    // for its last three characters. The "-" call still returns the name but then drops it, so the
    // next case can make a new one from its own template.
    EXPECT_EQ(printDevice({}, txt(">"), obj), db() + "SPOOL/" + c.expected) << c.name;
    std::string spool = c.expected.substr(0, c.expected.size() - 3) + "~~~";
    EXPECT_EQ(printDevice({}, {}, obj), db() + "SPOOL/" + spool) << c.name;
    EXPECT_EQ(printDevice(txt("-"), txt(">"), obj), db() + "SPOOL/" + c.expected) << "held until forgotten";
  }
}

// In a command the "cccc" run is filled with the code, its "$" turned into "_", while "xss" stays
// as typed, although a file template would replace those letters.
TEST_F(DeviceTest, PipeTakesOnlyTheCleanedCodeAndNoFinalName) {
  startWithPrn("|lpr -J cccc -P xss");
  Value obj = job("A$B");
  EXPECT_EQ(printDevice({}, {}, obj), "|lpr -J A_B -P xss");
  // The held name has to be dropped first, otherwise the call after FIL_PRN is emptied would still
  // return the lpr command.
  printDevice(txt("-"), {}, obj);
  *rt::xpr::findVariable("FIL_PRN") = Value();
  EXPECT_EQ(printDevice({}, {}, obj), "PRN") << "no prn entry";
}

Value commandList(rt::xpr::Args&) {
  return Value::array(ValueVector{Value::array(ValueVector{txt("FN_PRN"), txt("Nume")})});
}
// Stands in for the user's choice by storing a device in FN_PRN, the variable named in
// commandList. That variable must exist by the time this runs, since the result of the lookup is
// used unchecked.
Value commandRun(rt::xpr::Args&) {
  *rt::xpr::findVariable("FN_PRN") = txt("/dev/ccc_as_written");
  return Value::logical(true);
}

TEST_F(DeviceTest, GeneralCommandChoosesTheDeviceAsWritten) {
  startWithPrn(db() + "Pcccss.LST");
  rt::xpr::PrivateScope scope;
  scope.declare("FIL_GCMD", num(30));
  rt::xpr::overrideFunction("GCMD_LIST", commandList);
  rt::xpr::overrideFunction("GCMD_EXEC", commandRun);
  // The chosen name contains "ccc" on purpose: had it been treated as a template, code SITB would
  // have turned it into "/dev/ITB_as_written".
  EXPECT_EQ(printDevice({}, {}, job("SITB")), "/dev/ccc_as_written");
}

TEST_F(DeviceTest, SpoolFileIsRenamedOnlyWhenTheJobEnds) {
  startWithPrn(db() + "SPOOL/Pcccss.LST");
  fs::create_directories(db() + "SPOOL");
  std::ofstream(db() + "SPOOL/PITB07.LST") << "old listing";
  Value obj = job("SITB");
  ASSERT_TRUE(beginPrint(obj));
  pages(obj, 1);
  // The job is still open here, so its bytes are flushed before the file is read from outside.
  term::printerFlush();
  EXPECT_EQ(readFile(db() + "SPOOL/PITB07.~~~"), "p1\r\nx");
  EXPECT_EQ(readFile(db() + "SPOOL/PITB07.LST"), "old listing") << "the spooler never sees half a listing";
  endPrint(obj);
  EXPECT_FALSE(fs::exists(db() + "SPOOL/PITB07.~~~"));
  EXPECT_EQ(readFile(db() + "SPOOL/PITB07.LST"), "p1\r\nx\f");
}

TEST_F(DeviceTest, MissingSpoolDirectoryRefusesTheJob) {
  startWithPrn(db() + "NOSUCH/Pcccss.LST");
  Value obj = job("SITB");
  EXPECT_FALSE(beginPrint(obj));
  EXPECT_TRUE(currentJob().isNil());
  // The message can be looked for on the screen because SetUp set APELBAT to false.
  EXPECT_NE(backend_->screenText().find("Cat.spooler inexistent: " + db() + "NOSUCH/ !"), std::string::npos)
      << backend_->screenText();
}

TEST_F(DeviceTest, CommandGetsTheBytesOnItsInputWithoutAShell) {
  // The text after the bar is the command. dd copies its standard input to the "of" file, so that
  // file shows exactly what the job sent, including the closing form feed.
  startWithPrn("|dd of=" + db() + "PIPE.OUT status=none");
  Value obj = job("PP");
  ASSERT_TRUE(beginPrint(obj));
  pages(obj, 2);
  endPrint(obj);
  EXPECT_EQ(readFile(db() + "PIPE.OUT"), "p1\r\nx\r\n\fp2\r\nx\f");

  // Shell syntax in the command text is only text: nothing else runs.
  startWithPrn("|dd of=" + db() + "A;touch " + db() + "HACKED status=none");
  obj = job("PP");
  ASSERT_TRUE(beginPrint(obj));
  pages(obj, 1);
  endPrint(obj);
  EXPECT_FALSE(fs::exists(db() + "HACKED"));
  // Split at blanks, the text gives dd the operand "of=...A;touch" and then the bare path of
  // HACKED, which dd does not know and rejects. A shell would have ended the command at the
  // semicolon and run touch.
  EXPECT_NE(term::lastCommandExit(), 0) << "dd refused the stray operand";
}

class ReplayTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    startWithPrn(db() + "OUT.TXT");
    // This must follow startWithPrn, which builds the database with an empty catalogue and would
    // wipe these rows. Row 1 has an application code and LSEQ 3, the length of the "INI" sequence
    // in the first test; row 2 has neither.
    makeListingCatalogue(db(), {{{"APPL_CODE", "B"}, {"LISTCODE", "OWN"}, {"LISTNAME", "Proprie"}, {"PG_LEN", "4"},
                                 {"PG_NB", "5"}, {"LSEQ", "3"}},
                                {{"LISTCODE", "FOREIGN"}, {"LISTNAME", "Straina"}, {"PG_LEN", "4"}, {"PG_NB", "3"}}});
  }
  // LIST_PRINT on catalogue row recNo, opened as the catalogue screen does.
  bool replay(uint32_t recNo, int first, int last) {
    // LIST_PRINT takes no arguments: it works on the current row of the selected lst area and on
    // the page range in two private variables, so the area must be open and positioned before the
    // call.
    auto save = std::make_shared<ValueVector>();
    EXPECT_TRUE(startup::Y_USEALIAS({"lst"}, save, "S"));
    startup::areas().select("lst");
    startup::areas().table()->goTo(recNo);
    rt::xpr::PrivateScope scope;
    scope.declare("X_PGNB", num(first));
    scope.declare("X_ENDPG", num(last));
    bool printed = rt::xpr::callFunction("LIST_PRINT").logical();
    startup::Y_CLOSEALIAS({}, save);
    return printed;
  }
};

TEST_F(ReplayTest, PagesTwoAndThreeOfAnOwnListing) {
  Value obj = diskJob("OWN", 4);
  el(obj, kPEjectMode) = Value::logical(true);
  el(obj, kPInitSeq) = txt("INI");
  ASSERT_TRUE(beginPrint(obj));
  pages(obj, 5);
  endPrint(obj);
  ASSERT_EQ(listing("OWN"), "INIp1\r\nx\r\n\fp2\r\nx\r\n\fp3\r\nx\r\n\fp4\r\nx\r\n\fp5\r\nx");
  EXPECT_TRUE(replay(1, 2, 3));
  // Pages 2 and 3 are copied with the form feeds that follow them in the listing, and the stored
  // initialisation is sent ahead of them although page 1 is skipped.
  EXPECT_EQ(readFile(db() + "OUT.TXT"), "INIp2\r\nx\r\n\fp3\r\nx\r\n\f") << "no form feed of its own at the end";
}

TEST_F(ReplayTest, ListingMadeElsewhereIsSentByteForByte) {
  std::ofstream(db() + "FOREIGN.LST", std::ios::binary) << "a\nb\r\f" "c\n\rd\f" "e";
  // The form feeds split the file into three pages. A last page of 0 means up to the end, so pages
  // 2 and 3 are sent, with the odd "\n\r" order kept.
  EXPECT_TRUE(replay(2, 2, 0));
  EXPECT_EQ(readFile(db() + "OUT.TXT"), "c\n\rd\fe");
}

TEST_F(ReplayTest, MissingListingFileIsTold) {
  EXPECT_FALSE(replay(1, 1, 1));
  EXPECT_NE(backend_->screenText().find("Fisierul " + db() + "OWN.LST nu exista"), std::string::npos);
}

}  // namespace
}  // namespace printtest
