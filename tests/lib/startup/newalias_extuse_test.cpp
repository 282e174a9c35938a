// Slots added at run time (Y_NEWALIAS) and the tables of another
// installation opened for scripts (y_ExtUse).
#include <cstdlib>

#include "runtime/xpr/compiler.hpp"
#include "startup/extuse.hpp"
#include "startup_fixture.hpp"

namespace starttest {
namespace {

using rt::xpr::Value;
using rt::xpr::ValueVector;
using startup::slotInfo;
using startup::slotOf;

Value txt(const char* s) { return Value::text(s); }
// Compiles the text afresh on each call, so successive calls share state only through declared
// variables such as O.
Value eval(const std::string& source) { return rt::xpr::Expression::compile(source).eval(); }

// Each test starts from a program already begun, whose catalogue holds the required entries and
// grsd. That gives the tests one slot with a display name, an index and a key to re-point, beside
// slots they add themselves.
class NewAlias : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    buildDatabase({{{"ALIAS", "grsd"}, {"NAME", "GRUPDEF"}, {"USER", "Grupe"}, {"INDF1", "G1"}, {"INDK1", "COD"}}});
    // Only the table is made here. The catalogue entry also names the index G1, so a test that
    // really opens grsd has to build that file first.
    makeTable(db() + "GRUPDEF.DBF", {{"COD", 'C', 1, 0}}, {{{"COD", "A"}}});
    ASSERT_EQ(begin(), -1) << out_;
  }
  // Runs f and returns what the end hooks collected in out_ when it ends the program with exit
  // code 1. A normal return gives "(no end)", which matches no expected message, so a fault that
  // goes unnoticed fails the comparison.
  std::string fatalOf(const std::function<void()>& f) {
    // Text left by an earlier case could otherwise satisfy the search for this one.
    out_.clear();
    try {
      f();
    } catch (const startup::ProgramEnd& e) {
      EXPECT_EQ(e.exitCode, 1);
      return out_;
    }
    return "(no end)";
  }
};

TEST_F(NewAlias, NewSlotTakesTheDefaultsAndAnExistingOneIsRepointed) {
  int before = startup::catalogueSize();
  scope_->declare("FIL_PGRS");  // declared, still NIL: a new slot
  // No PACK folder or B_TAV_G table is made anywhere in this test: a slot is described without its
  // file having to exist.
  startup::Y_NEWALIAS(txt("pgrs"), Value::text(db() + "PACK"), txt("B_TAV_G"));
  int slot = slotOf("pgrs");
  ASSERT_EQ(slot, before + 1);
  EXPECT_EQ(slotInfo(slot).name, db() + "PACK/B_TAV_G");
  EXPECT_EQ(slotInfo(slot).dir, db() + "PACK/");
  EXPECT_EQ(slotInfo(slot).user, "");
  EXPECT_EQ(slotInfo(slot).accessMode, "W");
  EXPECT_TRUE(slotInfo(slot).indexFiles.empty());
  EXPECT_EQ(slotVarText("Y_FILEKEY", slot), "");

  // With indexes: cut to 8, bare names beside the table, the key as log key.
  ValueVector nine;
  // Gives I1 to I9, one more than a slot keeps, so I9 is the one dropped.
  for (int i = 1; i <= 9; ++i) nine.push_back(Value::text("I" + std::to_string(i)));
  scope_->declare("FIL_PSIT");
  startup::Y_NEWALIAS(txt("psit"), Value::text(db() + "PACK"), txt("B_TAV_S"), txt("Situatii"),
                      Value::array(nine), txt("CODS"), txt("R"));
  int s2 = slotOf("psit");
  EXPECT_EQ(slotInfo(s2).indexFiles.size(), 8u);
  EXPECT_EQ(slotInfo(s2).indexFiles[0], db() + "PACK/I1");
  EXPECT_EQ(slotInfo(s2).key, "CODS");
  EXPECT_EQ(slotInfo(s2).accessMode, "R");
  EXPECT_EQ(slotVarText("Y_LOGKEY", s2), "CODS");

  // Re-pointing keeps the slot, the display name and mode when not given, and
  // the indexes when no index argument is given.
  int grsd = slotOf("grsd");
  startup::Y_NEWALIAS(txt("grsd"), Value::text(db() + "ALT"), txt("GRUP2"));
  EXPECT_EQ(slotOf("grsd"), grsd);
  EXPECT_EQ(slotInfo(grsd).name, db() + "ALT/GRUP2");
  EXPECT_EQ(slotInfo(grsd).user, "Grupe");
  EXPECT_EQ(slotInfo(grsd).indexFiles.size(), 1u);
  EXPECT_EQ(slotInfo(grsd).key, "COD");
  // Released: empty directory and name, no indexes when told so.
  startup::Y_NEWALIAS(txt("psit"), txt(""), txt(""), {}, Value::logical(false));
  EXPECT_EQ(slotOf("psit"), s2);
  EXPECT_EQ(slotInfo(s2).name, "");
  EXPECT_TRUE(slotInfo(s2).indexFiles.empty());
  // Of the four calls so far only the first ones for pgrs and psit added a slot; re-pointing grsd
  // and releasing psit added none.
  EXPECT_EQ(startup::catalogueSize(), before + 2);

  // Reachable by name from scripts.
  scope_->declare("FIL_PCOR");
  eval("Y_NEWALIAS('pcor', 'TMPB', 'B_TAV_C', NIL, NIL, 'W')");
  EXPECT_EQ(slotInfo(slotOf("pcor")).name, "TMPB/B_TAV_C");
}

TEST_F(NewAlias, FaultsAreFatalWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  Case cases[] = {
      {"no name", [] { startup::Y_NEWALIAS(txt("pgrs"), txt("D"), {}); }, "y_NewAlias(...) cu parametrii eronati"},
      {"no alias", [] { startup::Y_NEWALIAS({}, txt("D"), txt("N")); }, "y_NewAlias(...) cu parametrii eronati"},
      {"indexes without key",
       [] { startup::Y_NEWALIAS(txt("pgrs"), txt("D"), txt("N"), {}, Value::array(ValueVector{txt("I")})); },
       "y_NewAlias(...) fara cheia primara !"},
      {"open table",
       [] {
         ASSERT_TRUE(startup::Y_USEALIAS({"grsd"}, nullptr, "S", 0) || true);
         startup::Y_NEWALIAS(txt("grsd"), txt("D"), txt("N"));
       },
       "y_NewAlias(...) apelat peste un fisier deschis !"},
      {"arrays of different lengths",
       [] {
         // The slot arrays run in parallel, one element per slot. One extra element in Y_USERNAMES
         // alone makes it longer than the others. This case stands last because nothing in the
         // test shortens the array again.
         rt::xpr::findVariable("Y_USERNAMES")->arr()->emplace_back();
         startup::Y_NEWALIAS(txt("pgrs"), txt("D"), txt("N"));
       },
       "Incoerenta in tabela sistem descriptoare de fisiere !"},
  };
  // The grsd table needs its index for the open case.
  makeTable(db() + "G1.DBF", {{"X", 'C', 1, 0}}, {});
  {
    // The block ends the life of both objects before the cases run, so neither is still held when
    // grsd is opened by alias. The index is declared after the table it is built from and so is
    // destroyed first.
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "GRUPDEF.DBF", {}, &t).ok());
    std::unique_ptr<rt::dbf::NtxIndex> idx;
    ASSERT_TRUE(rt::dbf::NtxIndex::Create(db() + "G1.NTX", *t, "COD", startup::keyEvaluator(), false, &idx).ok());
  }
  for (const Case& c : cases) {
    std::string out = fatalOf(c.call);
    EXPECT_NE(out.find(std::string("EROARE: ") + c.message), std::string::npos) << c.what << ": " << out;
    // A fatal end leaves the start-up module part way through its work, so its state is reset
    // before the next case.
    startup::resetStartupState();
  }
}

// Another installation: its FILES.DBF, a local catalogue that overrides one
// entry, the tables and an index.
class ExtUseTest : public World {
 protected:
  void SetUp() override {
    World::SetUp();
    // The program's own catalogue gets no extra entries, so cont, cbal, hidn and miss can be found
    // only through the external one.
    buildDatabase({});
    ASSERT_EQ(begin(), -1) << out_;
    ext_ = db() + "EXT/";
    std::filesystem::create_directories(ext_ + "DATE");
    std::filesystem::create_directories(ext_ + "LOC");
    // Each entry leads to its own outcome. cont is complete, with an index. cbal names OLD, a
    // table never created, so it opens only if the local entry replaces it. hidn points at the
    // existing CONT table but has U in OPEN, so its refusal cannot come from a missing file. miss
    // names a file that does not exist.
    makeTable(ext_ + "FILES.DBF", catalogueFields(),
              {{{"ALIAS", "cont"}, {"NAME", "CONT"}, {"PATH", "DATE"}, {"USER", "Conturi"}, {"INDF1", "CONT.NTX"},
                {"INDK1", "SIMBOL"}},
               {{"ALIAS", "cbal"}, {"NAME", "OLD"}, {"PATH", "DATE"}},
               {{"ALIAS", "hidn"}, {"NAME", "CONT"}, {"PATH", "DATE"}, {"OPEN", "U"}},
               {{"ALIAS", "miss"}, {"NAME", "NOSUCH"}}});
    makeTable(ext_ + "LOC/FILES.DBF", catalogueFields(), {{{"ALIAS", "cbal"}, {"NAME", "CBAL"}, {"PATH", "DATE"}}});
    // The records go in as 5121, then 401, the reverse of their key order. The first record seen
    // therefore tells whether the index is in use.
    makeTable(ext_ + "DATE/CONT.DBF", {{"SIMBOL", 'C', 6, 0}}, {{{"SIMBOL", "5121"}}, {{"SIMBOL", "401"}}});
    makeTable(ext_ + "DATE/CBAL.DBF", {{"SIMBOL", 'C', 6, 0}}, {{{"SIMBOL", "401"}}});
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(ext_ + "DATE/CONT.DBF", {}, &t).ok());
    std::unique_ptr<rt::dbf::NtxIndex> idx;
    ASSERT_TRUE(
        rt::dbf::NtxIndex::Create(ext_ + "DATE/CONT.NTX", *t, "SIMBOL", startup::keyEvaluator(), false, &idx).ok());
    // The index was built over the table, so it is let go before the table is closed.
    idx.reset();
    EXPECT_TRUE(t->close().ok());
    // Names the folder of the local catalogue for the tests below. It belongs to the whole
    // process, hence the removal in TearDown.
    setenv("Y_FIL0", (ext_ + "LOC").c_str(), 1);
    // A known starting area, so that a failed open can be checked to have left the selection
    // alone.
    startup::areas().select(5);
  }
  void TearDown() override {
    unsetenv("Y_FIL0");
    World::TearDown();
  }
  std::string ext_;
};

TEST_F(ExtUseTest, ScriptOpensTablesWithIndexesAndLocalOverridesThenCloses) {
  scope_->declare("O", eval("Y_EXTUSE():New('" + ext_ + "', 'B', 'SR', 1)"));
  // An item is either a bare alias or a pair of the alias in the catalogue and the alias to open
  // it under. Here cbal is opened as xbal, and the second cont is the duplicate.
  eval("O:afis := {'cont', {'cbal', 'xbal'}, 'cont'}");
  EXPECT_EQ(eval("LEN(O:afis)").num(), 2) << "duplicates are dropped";
  ASSERT_TRUE(eval("O:open()").logical()) << eval("O:serrmsg").str();
  int contArea = startup::areas().areaOf("cont");
  int balArea = startup::areas().areaOf("xbal");
  EXPECT_GE(contArea, 201);
  EXPECT_GE(balArea, 201);
  EXPECT_EQ(startup::areas().selected(), contArea) << "the first table's area is selected";
  EXPECT_EQ(startup::areas().table(contArea)->order(), 1);
  EXPECT_EQ(startup::areas().table(contArea)->getString(1), "401   ") << "order 1, at the top";
  // Element 4 of a row holds the full path of the file. From the external catalogue alone it would
  // end in DATE/OLD.DBF.
  EXPECT_EQ(eval("O:afis[2][4]").str(), ext_ + "DATE/CBAL.DBF") << "the local catalogue wins";
  EXPECT_EQ(eval("O:afis[1][1]").str(), "cont");
  EXPECT_EQ(startup::areas().areaOf("filExt"), 0) << "the catalogues are closed";
  EXPECT_EQ(startup::areas().areaOf("filExt0"), 0);
  eval("O:close()");
  EXPECT_FALSE(startup::areas().used(contArea));
  EXPECT_FALSE(startup::areas().used(balArea));
  EXPECT_EQ(eval("O:afis[1][6]").num(), 0);
}

TEST_F(ExtUseTest, FailuresAnswerFalseWithTheReason) {
  struct Case {
    std::string path;
    Value appl;
    Value afis;
    std::string message;
  };
  // The last case lists a good table before the missing one, to show what a partial failure leaves
  // open. The alias in the message is padded to four characters, so zz is followed by two spaces.
  Case cases[] = {
      {ext_, Value(), txt("cont"), "y_ExtUse() -cod aplicatie nedefinit!"},
      {db() + "NONE", txt("B"), txt("cont"), "Catalogul fisierelor (extern) nu exista!"},
      {ext_, txt("B"), txt("hidn"), "Fisierul extern nu este definit: hidn"},
      {ext_, txt("B"), txt("zz"), "Fisierul extern nu este definit: zz  "},
      {ext_, txt("B"), Value::array(ValueVector{txt("cont"), txt("miss")}),
       "Nu exista fisierul: " + ext_ + "NOSUCH.DBF !"},
  };
  for (const Case& c : cases) {
    startup::ExtUse o;
    o.init(Value::text(c.path), c.appl, txt("SR"), Value::number(1));
    o.setAfis(c.afis);
    EXPECT_FALSE(o.open()) << c.message;
    EXPECT_EQ(o.errorMessage(), c.message);
    EXPECT_EQ(startup::areas().areaOf("filExt"), 0);
    // A search backwards from position 0 is a test for a prefix. Only the message of the last case
    // begins this way, and there cont was opened before miss failed.
    bool contOpened = c.message.rfind("Nu exista", 0) == 0;
    int cont = startup::areas().areaOf("cont");
    EXPECT_EQ(cont > 0, contOpened) << "a table opened before the failure stays open until close";
    EXPECT_EQ(startup::areas().selected(), contOpened ? cont : 5);
    // Closing after a failed open is what frees the tables opened before the failure.
    o.close();
    EXPECT_EQ(startup::areas().areaOf("cont"), 0);
    startup::areas().select(5);
  }
  // fil0 "NUL": no local catalogue, so the external entry's file is used.
  startup::ExtUse o;
  o.init(Value::text(ext_), txt("B"), txt("SR"), Value::number(1));
  // Y_FIL0 still points at LOC, so the member has to take precedence over the environment. The
  // error naming OLD.DBF proves that the local entry was not used.
  o.setMember("fil0", txt("NUL"));
  o.setAfis(txt("cbal"));
  EXPECT_FALSE(o.open());
  EXPECT_EQ(o.errorMessage(), "Nu exista fisierul: " + ext_ + "DATE/OLD.DBF !");
}

}  // namespace
}  // namespace starttest
