// The table-module engine on a small situation database made from the demo's
// layouts: the update counter, two stations (two processes with real locks)
// writing one record, additions that do not go ahead, the prefix lookup and
// its fatal end on a damaged index, the reference test of a delete, and the
// browse screen on the headless console. The record forms are typed into
// the real reader; what another station does meanwhile runs from a key
// pressed inside the form. Two engine checks (a variable of another type,
// the variables private to each operation) keep a stand-in reader.
#include <map>

#include "app/shell/sitdb_fixture.hpp"
#include "runtime/dbf/file.hpp"
#include "runtime/term/getfield.hpp"

namespace {

using namespace sitdb;
namespace key = rt::term::key;

class TableModTest : public SituationDbTest {
 protected:
  void SetUp() override {
    startWith({{{"ALIAS", "grsd"},
                {"NAME", "GRUPDEF"},
                {"USER", "Grupe de situatii"},
                {"OPEN", "B"},
                {"INDF1", "GRUPDEF.NTX"},
                {"INDK1", "COD"}},
               {{"ALIAS", "grsi"},
                {"NAME", "GRUPINT"},
                {"USER", "Perioade grupe"},
                {"OPEN", "B"},
                {"INDF1", "GRUPINT.NTX"},
                {"INDK1", "COD"}},
               {{"ALIAS", "sitb"},
                {"NAME", "SITDEF"},
                {"USER", "Situatii"},
                {"OPEN", "B"},
                {"INDF1", "SITDEF.NTX"},
                {"INDK1", "COD"}},
               {{"ALIAS", "drdb"},
                {"NAME", "RINDEF"},
                {"USER", "Descrieri rinduri"},
                {"OPEN", "B"},
                {"INDF1", "RINDEF.NTX"},
                {"INDK1", "CODS+CODR+TIP"}},
               {{"ALIAS", "corb"},
                {"NAME", "CORDEF"},
                {"USER", "Corelatii"},
                {"OPEN", "B"},
                {"INDF1", "CORDEF.NTX"},
                {"INDK1", "CODS+CODC"}}},
              [this] {
                makeDemoTable("GRUPDEF",
                              {{{"COD", "A"}, {"DENUMIRE", "Anuale"}, {"NB_UPD", "998"}},
                               {{"COD", "B"}, {"DENUMIRE", "Bilant"}, {"CP01", "Inceput an"}, {"NB_UPD", "999"}},
                               {{"COD", "D"}, {"DENUMIRE", "Diverse"}, {"NB_UPD", "5"}}});
                makeDemoTable("GRUPINT", {});
                makeDemoTable("SITDEF", {{{"COD", "B001"}, {"DENUM", "Bilant prescurtat"}, {"NB_UPD", "7"}}});
                makeDemoTable("RINDEF", {});
                makeDemoTable("CORDEF", {{{"CODS", "B001"}, {"CODC", "C001"}, {"ST", "rd 0030"}}});
              });
  }

  // F8 pressed inside a form runs `fn` there (another station's work, say).
  void onF8(std::function<void()> fn) {
    ui::setGlobalKey(ui::newKey(Value::number(key::kF8), Value::text(""),
                                Value::block(rt::xpr::makeNativeBlock([fn](std::span<const Value>) {
                                  fn();
                                  return Value();
                                }))));
  }

  // A new group typed into its form: code, name, then Enter through every
  // label (an addition asks each; without the program's column count the
  // form has all fifteen; the last Enter ends the form). `name` holds the
  // strokes typed into the name's field.
  void typeNewGroup(const std::string& cod, const std::vector<Stroke>& name) {
    keys({cod, key::kCtrlY});
    keys(name);
    enters(16);
  }

  Rec groupRecord(const std::string& cod) {
    for (const Rec& r : fileRecords("GRUPDEF.DBF", "COD", "DENUMIRE"))
      if (r.key == cod && !r.deleted) return r;
    return {"", "<none>", -1, false};
  }

  void failingRecordWrite(rt::dbf::FaultPlan::Kind kind, const char* op, const char* cod);
};

TEST_F(TableModTest, CounterWrapsFrom999ToZero) {
  struct Case {
    int read, next;
  };
  for (Case c : {Case{0, 1}, Case{5, 6}, Case{998, 999}, Case{999, 0}})
    EXPECT_EQ(tables::nextUpdateCount(c.read), c.next) << c.read;
  // Through an edit: group B holds 999 and is written with 0, A with 998 -> 999.
  for (const char* cod : {"B", "A"}) {
    openAndSeek("grsd", cod);
    keys({key::kCtrlY, "Schimbat", key::kCtrlW});
    tables::tableOp(def("grsd"), Value::text("E"), {});
  }
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  EXPECT_EQ(groupRecord("B").nbUpd, 0);
  EXPECT_EQ(groupRecord("B").name, "Schimbat");
  EXPECT_EQ(groupRecord("A").nbUpd, 999);
  EXPECT_TRUE(messages().empty());
}

// A form variable left with a value its field cannot take is never written
// as an empty field: the error handler hears of it and the field keeps what
// it held.
TEST_F(TableModTest, AVariableOfAnotherTypeIsRaisedNotStoredAsBlank) {
  rt::xpr::declarePublic("SEEN");
  rt::xpr::setErrorHandler(rt::xpr::compileBlock("{|e| SEEN := e:description, .F.}"));
  formAction() = [] {
    rt::xpr::assignVariable("GRSD_DENUMIRE", Value::number(5));
    return true;
  };
  openAndSeek("grsd", "B");
  tables::tableOp(def("grsd"), Value::text("E"), {});
  EXPECT_EQ(var("SEEN").str(), "Tip de data gresit: se astepta un text");
  EXPECT_EQ(groupRecord("B").name, "Bilant");
  rt::xpr::setErrorHandler(Value());
}

TEST_F(TableModTest, RecordVariablesArePrivateToEachOperationAndRunsAreArrays) {
  Value seenCp, seenCod;
  int nestedCount = 0;
  formAction() = [&] {
    seenCod = var("GRSD_COD");
    seenCp = var("GRSD_CP");
    if (nestedCount++ == 0) {
      // A nested operation on the same table works on its own copy.
      rt::xpr::assignVariable("GRSD_DENUMIRE", Value::text("Exterior"));
      openAndSeek("grsd", "D");
      tables::recordView(def("grsd"));
      EXPECT_EQ(var("GRSD_DENUMIRE").str(), "Exterior");
      EXPECT_EQ(var("GRSD_COD").str(), "B");
    }
    return false;
  };
  backend_->pushKey(key::kEsc, 10);  // the nested view's wait
  openAndSeek("grsd", "B");
  tables::recordEdit(def("grsd"));
  ASSERT_TRUE(seenCp.isArray());
  EXPECT_EQ(seenCp.arr()->size(), 15u);
  EXPECT_EQ(trimmed((*seenCp.arr())[0].str()), "Inceput an");
  EXPECT_EQ((*seenCp.arr())[1].str(), std::string(20, ' '));
  EXPECT_FALSE(rt::xpr::variableExists("GRSD_COD"));  // released with the operation
  EXPECT_EQ(groupRecord("B").nbUpd, 999);             // abandoned form: nothing written
}

TEST_F(TableModTest, SecondStationEditingTheSameRecordIsRefusedAndTheFirstValuesStay) {
  // This station reads D and, while its form is open, another station edits
  // and writes the same record; then this station accepts its form. Each
  // types into its own form.
  onF8([this] {
    int child = inOtherStation([this] {
      ui::setGlobalKey(ui::newKey(Value::number(key::kF8), Value::text(""), Value()));
      keys({key::kCtrlY, "Statia doi", key::kCtrlW});
      openAndSeek("grsd", "D");
      tables::tableOp(def("grsd"), Value::text("E"), {});
      return groupRecord("D").name == "Statia doi" ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
    keys({key::kCtrlY, "Statia unu", key::kCtrlW});
  });
  keys({key::kF8});
  openAndSeek("grsd", "D");
  tables::tableOp(def("grsd"), Value::text("E"), {});
  EXPECT_EQ(groupRecord("D").name, "Statia doi");
  EXPECT_EQ(groupRecord("D").nbUpd, 6);
  EXPECT_EQ(messages(), std::vector<std::string>{"*** Modificari de alt utilizator. MODIFICARE ABANDONATA !"});
}

TEST_F(TableModTest, AdditionThatDoesNotGoAheadLeavesNoBlankRecord) {
  // Abandoned form: nothing appended.
  openAndSeek("grsd", "B");
  keys({"C", "Statia unu", key::kEsc});
  tables::tableOp(def("grsd"), Value::text("A"), Value::text("r"));
  EXPECT_EQ(fileRecords("GRUPDEF.DBF", "COD", "").size(), 3u);
  ui::resetMessages();

  // Another station adds the same key while the form is open: the append is
  // undone and the refusal shown.
  onF8([this] {
    int child = inOtherStation([this] {
      ui::setGlobalKey(ui::newKey(Value::number(key::kF8), Value::text(""), Value()));
      typeNewGroup("C", {"Statia doi"});
      openAndSeek("grsd", "B");
      tables::tableOp(def("grsd"), Value::text("A"), Value::text("r"));
      return groupRecord("C").name == "Statia doi" ? 0 : 1;
    });
    EXPECT_EQ(child, 0);
  });
  typeNewGroup("C", {"Statia unu", key::kF8});
  tables::tableOp(def("grsd"), Value::text("A"), Value::text("r"));
  EXPECT_EQ(backend_->pendingEvents(), 0u);
  int visibleC = 0, visibleBlank = 0;
  for (const Rec& r : fileRecords("GRUPDEF.DBF", "COD", "DENUMIRE")) {
    if (r.deleted) continue;
    visibleC += r.key == "C";
    visibleBlank += r.key == " ";
  }
  EXPECT_EQ(visibleC, 1);
  EXPECT_EQ(visibleBlank, 0);
  EXPECT_EQ(groupRecord("C").name, "Statia doi");
  EXPECT_EQ(messages(), std::vector<std::string>{"*** Modificari de alt utilizator. ADAUGARE ABANDONATA !"});

  // A copy goes ahead with a new key and counter 0.
  openAndSeek("grsd", "B");
  keys({"E", key::kCtrlW});
  tables::tableOp(def("grsd"), Value::text("A"), Value::text("o"));
  EXPECT_EQ(groupRecord("E").name, "Bilant");
  EXPECT_EQ(groupRecord("E").nbUpd, 0);
}

TEST_F(TableModTest, ChildWriteIsRefusedWhenTheParentChangedMeanwhile) {
  onF8([this] {
    EXPECT_EQ(var("SITB_NB_UPD").num(), 7);  // filled by the read from the parent
    // Another station writes the situation (its counter moves on).
    int child = inOtherStation([this] {
      std::unique_ptr<rt::dbf::Table> t;
      rt::dbf::OpenOptions o;
      if (!rt::dbf::Table::Open(db() + "SITDEF.DBF", o, &t).ok()) return 1;
      t->goTo(1);
      if (!t->lockRecord()) return 2;
      EXPECT_TRUE(t->putNumber(t->fieldPos("NB_UPD"), 8).ok());
      EXPECT_TRUE(t->unlock().ok());
      EXPECT_TRUE(t->close().ok());
      return 0;
    });
    EXPECT_EQ(child, 0);
  });
  // The correlation's left term (its first field in an edit) typed anew.
  keys({key::kCtrlY, "rd 0010", key::kF8, key::kCtrlW});
  ASSERT_TRUE(startup::Y_USEALIAS({"sitb"}, nullptr));
  openAndSeek("corb", "B001C001");
  tables::recordEdit(def("corb"));
  EXPECT_EQ(fileRecords("CORDEF.DBF", "CODS", "ST")[0].name, "rd 0030");
  EXPECT_EQ(messages(), std::vector<std::string>{"*** Modificari de alt utilizator. MODIFICARE ABANDONATA !"});
}

TEST_F(TableModTest, LookupIsAPrefixSeekAndEndsTheProgramOnADamagedIndex) {
  ASSERT_TRUE(startup::Y_USEALIAS({"grsd", "sitb"}, nullptr));
  struct Case {
    const char* alias;
    const char* key;
    bool found;
    const char* name;
    int nbUpd;
  };
  for (Case c : {Case{"grsd", "B", true, "Bilant", 999}, Case{"grsd", "C", false, "", 0},
                 Case{"sitb", "B", true, "Bilant prescurtat", 7}, Case{"sitb", "B002", false, "", 0}}) {
    Value name, nb;
    EXPECT_EQ(tables::tableLookup(def(c.alias), Value::text(c.key), &name, &nb), c.found) << c.alias << c.key;
    EXPECT_EQ(trimmed(name.str()), c.name) << c.key;
    EXPECT_EQ(nb.num(), c.nbUpd) << c.key;
  }
  // By name, with the results by reference.
  EXPECT_TRUE(rt::xpr::evaluateText("(n := '', u := 0, VF_GRSD('D', @n, @u)) .AND. u == 5").logical());

  // Another program changed a key without updating the index.
  {
    std::unique_ptr<rt::dbf::Table> t;
    rt::dbf::OpenOptions o;
    ASSERT_TRUE(rt::dbf::Table::Open(db() + "GRUPDEF.DBF", o, &t).ok());
    t->goTo(3);
    ASSERT_TRUE(t->lockRecord());
    EXPECT_TRUE(t->putString(t->fieldPos("COD"), "Z").ok());
    EXPECT_TRUE(t->commit().ok());
    EXPECT_TRUE(t->close().ok());
  }
  Value name, nb;
  try {
    bool f = tables::tableLookup(def("grsd"), Value::text("D"), &name, &nb);
    FAIL() << "no fatal end " << f << " " << name.str();
  } catch (const startup::ProgramEnd& e) {
    EXPECT_NE(e.exitCode, 0);
  }
  EXPECT_NE(out_.find("Indecsii fisierului Grupe de situatii distrusi !"), std::string::npos) << out_;
}

// The disk refuses the record write of an edit (an I/O error) or the new
// record of an addition (disk full): the user is told and the program ends as
// for any storage error, and no other record changes. An edit stays pending
// under its lock and is written when the table is closed once the disk takes
// it again; an addition that got no record adds nothing.
void TableModTest::failingRecordWrite(rt::dbf::FaultPlan::Kind kind, const char* op, const char* cod) {
  static rt::dbf::FaultPlan plan;
  // The disk fails once the form is accepted.
  onF8([kind] {
    plan = {};
    plan.kind = kind;
    plan.pathContains = "GRUPDEF.DBF";
    rt::dbf::SetFaultPlan(&plan);
  });
  if (*op == 'A') typeNewGroup(cod, {"Nou", key::kF8});
  else keys({key::kCtrlY, "Nou", key::kF8, key::kCtrlW});
  keys({key::kEnter});  // the error message
  openAndSeek("grsd", "B");
  bool ended = false;
  try {
    tables::tableOp(def("grsd"), Value::text(op), Value::text("r"));
  } catch (const startup::ProgramEnd& e) {
    ended = e.exitCode != 0;
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
  }
  rt::dbf::SetFaultPlan(nullptr);
  EXPECT_TRUE(plan.hit);
  EXPECT_TRUE(ended);
  EXPECT_NE(out_.find("Eroare la scriere"), std::string::npos) << out_;
  std::vector<Rec> now = fileRecords("GRUPDEF.DBF", "COD", "DENUMIRE");
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0].name, "Anuale");
  EXPECT_EQ(now[1].name, "Bilant");
  EXPECT_EQ(now[2].name, "Diverse");
  startup::areas().closeAll();
  EXPECT_EQ(groupRecord(cod).name, *op == 'E' ? "Nou" : "<none>");
}

TEST_F(TableModTest, EditWhoseWriteFailsIsReportedAndLosesNothing) {
  failingRecordWrite(rt::dbf::FaultPlan::Kind::kFailWrite, "E", "B");
}

TEST_F(TableModTest, AdditionOnAFullDiskIsReportedAndLosesNothing) {
  failingRecordWrite(rt::dbf::FaultPlan::Kind::kNoSpace, "A", "C");
}

TEST_F(TableModTest, DeleteIsRefusedWhileReferredAndMarksTheRecordOtherwise) {
  backend_->pushText("D");
  backend_->pushKey(key::kEnter);
  openAndSeek("grsd", "B");
  tables::tableOp(def("grsd"), Value::text("D"), {});
  EXPECT_EQ(groupRecord("B").name, "Bilant");
  EXPECT_EQ(messages(), std::vector<std::string>{"*** Grupa are situatii asociate. STERGERE ABANDONATA !"});

  backend_->pushText("D");
  backend_->pushKey(key::kEnter);
  openAndSeek("grsd", "D");
  tables::tableOp(def("grsd"), Value::text("D"), {});
  EXPECT_EQ(groupRecord("D").name, "<none>");
  EXPECT_EQ(fileRecords("GRUPDEF.DBF", "COD", "").size(), 3u);  // marked, not removed
}

TEST_F(TableModTest, FormFieldsTakeCodesInUpperCaseAndNamesInRomanianLetters) {
  struct Case {
    char type;
    int len;
    bool key;
    const char* picture;
  };
  for (Case c : {Case{'C', 4, true, "@!"}, Case{'C', 60, false, "@x"}, Case{'C', 200, false, "@xS66"},
                 Case{'C', 80, true, "@!S66"}, Case{'N', 3, false, ""}}) {
    EXPECT_EQ(tables::editPicture(c.type, c.len, c.key, 66), c.picture) << c.len;
  }
  std::map<std::string, std::string> pictures = {{"cod", tables::editPicture('C', 4, true, 66)},
                                                 {"name", tables::editPicture('C', 60, false, 66)}};
  // Typed through the edit field: the code comes out upper-cased, the name
  // keeps its Romanian letter (code page 852).
  rt::term::GetField code(Value::text(" "), pictures["cod"]);
  code.handleKey('b');
  EXPECT_EQ(code.value().str(), "B");
  rt::term::GetField name(Value::text("  "), pictures["name"]);
  name.handleKey(0xD4);
  EXPECT_EQ(name.value().str(), "\xD4 ");
}

TEST_F(TableModTest, ScreenShowsTheBarAndTheBrowseAndEndsOnEsc) {
  // A global key reads the screen while the bar and the browse wait; Esc ends.
  std::string screen = screenWhile([] { EXPECT_TRUE(rt::xpr::evaluateText("OP_GRSD()").logical()); }, 500);
  for (const char* s : {"Vizualizare", "Modificare", "Adaugare", "Stergere", "Listare selectiva", "Esc-revenire",
                        "Anuale", "Bilant", "Diverse"})
    EXPECT_NE(screen.find(s), std::string::npos) << s << "\n" << screen;
  EXPECT_EQ(startup::areas().areaOf("grsd"), 0);  // closed again
}

}  // namespace
