// Parameter text: the parser's rules through the readers, read from the
// state table's memo as the program reads it.
#include "startup/xparam.hpp"

#include "editors/ymemo.hpp"
#include "editors/paramedit.hpp"
#include "startup/startup.hpp"
#include "startup/ysubmemo.hpp"
#include "lib/startup/rec_fixture.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"
#include "runtime/term/key_codes.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"

namespace {

using rectest::Value;

// Builds a memo of two sub-memos. ALTUL repeats the section and key the tests ask for, with the
// value 99, so a reader that strayed outside S_PARAM would be noticed by its result.
std::string container(const std::string& param) {
  std::string c;
  EXPECT_EQ(startup::putSubMemo(&c, "S_PARAM", param), startup::SubMemoStatus::kOk);
  EXPECT_EQ(startup::putSubMemo(&c, "ALTUL", "[CALCUL]\r\nNR_PASI_CALCUL = 99\r\n"), startup::SubMemoStatus::kOk);
  return c;
}

class ParamTest : public rectest::RecTest {
 protected:
  // Hides the base method of the same name and wraps the text in a container first. A test that
  // needs the raw memo calls RecTest::makeState itself.
  void makeState(const std::string& param) { RecTest::makeState(container(param)); }
  void SetUp() override {
    // The base goes first because it registers the runtime and start-up functions and binds the
    // work areas; the parameter functions are then added for eval to find by name.
    RecTest::SetUp();
    startup::RegisterParam();
    startup::RegisterSubMemo();
    editors::RegisterParamEditor();
  }
  Value eval(const std::string& text) { return rt::xpr::evaluateText(text); }
};

TEST_F(ParamTest, ReadersTable) {
  makeState(
      "// parametri [CALCUL] mentionat in comentariu\r\n"
      "[TAVRIN]\r\n"
      "NR_PASI_CALCUL = 5 // cinci\r\n"
      "[CALCUL]\r\n"
      "nr_pasi_calcul = 3\r\n"
      "NR_PASI_CALCUL := 7\r\n"
      "[CONT]\r\n"
      "  // comentariu\r\n"
      "DESCH_EXCLUSIVA_CONT = \"E\"\r\n"
      "FARA_EGAL 7\r\n"
      "STRICAT = (1+\r\n"
      "GOL =\r\n"
      "DUBLU = 1\r\n"
      "DUBLU = 2\r\n"
      "ADRESA = \"http://x.ro\" //\r\n"
      "LISTA = {1, \"a\"}\r\n"
      "[JURNAL_OPERATII]\r\n"
      "JRN_VIEWPRINT = \"da\"\r\n"
      "[EXPORT_XLS]\r\n"
      "TIP_C = 1\r\nTIP_N = 2\r\nSEP_CIMP = \";\"\r\nTIP_N_TXT = 3\r\n");
  struct Case {
    const char* expr;
    const char* expected;  // displayValue of the result
  };
  // Asked names match by exact case, so desch_exclusiva_cont gets its default D. A line without an
  // equals sign is no entry, and FARA_EGAL gives 0. STRICAT and GOL are entries whose value cannot
  // be formed, so they show as empty instead of the default. The later DUBLU wins. In ADRESA the
  // slashes inside the quotes are kept and the comment after them is cut. XPARAM_EV tries
  // TIP_N_TXT first and gives 3; with CSV it falls back to TIP_N and gives 2; TIP_D has neither
  // and gives -1.
  const Case cases[] = {
      // The first "[CALCUL]" is inside the comment line, so that section starts
      // there and ends at [TAVRIN]: nothing of the later [CALCUL] is read.
      {"XPARAM_V('CALCUL', 'NR_PASI_CALCUL', 10)", "10"},
      {"XPARAM_V('TAVRIN', 'NR_PASI_CALCUL', 10)", "5"},
      {"XPARAM_V('CONT', 'DESCH_EXCLUSIVA_CONT', 'D')", "E"},
      {"XPARAM_V('CONT', 'desch_exclusiva_cont', 'D')", "D"},
      {"XPARAM_V('CONT', 'FARA_EGAL', 0)", "0"},
      {"XPARAM_V('CONT', 'STRICAT', 0)", ""},
      {"XPARAM_V('CONT', 'GOL', 0)", ""},
      {"XPARAM_V('CONT', 'DUBLU', 0)", "2"},
      {"XPARAM_V('CONT', 'ADRESA', '')", "http://x.ro"},
      {"XPARAM_V('CONT', 'LISTA', {})", "{1,\"a\"}"},
      {"XPARAM_V('LIPSA', 'X', 'implicit')", "implicit"},
      {"XPARAM_GDANU('JURNAL_OPERATII', 'JRN_VIEWPRINT', 'NU')", ".T."},
      {"XPARAM_GDANU('JURNAL_OPERATII', 'ALTA', 'nu')", ".F."},
      {"XPARAM_GDANU('JURNAL_OPERATII', 'ALTA', 'oricare')", ".T."},
      {"LEN(XPARAM_LIST('EXPORT_XLS', 'TIP_'))", "3"},
      {"XPARAM_LIST('EXPORT_XLS', 'TIP_')[3][1]", "TIP_N_TXT"},
      {"XPARAM_EV('EXPORT_XLS', 'TIP_N', 'TXT', 0)", "3"},
      {"XPARAM_EV('EXPORT_XLS', 'TIP_N', 'CSV', 0)", "2"},
      {"XPARAM_EV('EXPORT_XLS', 'TIP_D', '', -1)", "-1"},
  };
  for (const Case& c : cases) {
    Value v = eval(c.expr);
    // Numbers are shown padded on the left, so leading spaces are removed before comparing with
    // texts such as "10".
    std::string shown = rt::xpr::displayValue(v);
    while (!shown.empty() && shown.front() == ' ') shown.erase(0, 1);
    EXPECT_EQ(shown, c.expected) << c.expr;
  }
}

// A list passed by reference may already hold name and value pairs. Entries found in the section
// replace the values of pairs with the same name, new names are appended, and the other pairs stay
// as they were.
TEST_F(ParamTest, SectionIntoSeededListKeepsDefaults) {
  // ZILE_NELUC stands in another section, so reading CALENDAR must leave its seeded empty list
  // alone.
  makeState("[CALENDAR]\r\nZILE_SARB = {\"0101\"}\r\n[ALTA]\r\nZILE_NELUC = {1}\r\n");
  rt::xpr::declarePublic("aL", eval("{{'ZILE_SARB', {}}, {'ZILE_NELUC', {}}}"));
  EXPECT_TRUE(eval("XPARAM_SCT('S_PARAM', 'CALENDAR', @aL)").logical());
  EXPECT_EQ(eval("LEN(aL)").num(), 2);
  EXPECT_EQ(eval("aL[1][2][1]").str(), "0101");
  EXPECT_EQ(eval("LEN(aL[2][2])").num(), 0);
  // Another sub-memo of the same record.
  EXPECT_EQ(eval("XPARAM_SGM('ALTUL')").str(), "[CALCUL]\r\nNR_PASI_CALCUL = 99\r\n");
  EXPECT_TRUE(eval("XPARAM_SCT('ALTUL', 'CALCUL', @aL)").logical());
  // NR_PASI_CALCUL was not among the seeded names, so it becomes the third pair. Its value 99 also
  // confirms that ALTUL was read.
  EXPECT_EQ(eval("aL[3][2]").num(), 99);
}

TEST_F(ParamTest, PlainTextAndFileParsers) {
  rt::xpr::declarePublic("aL", Value::array());
  rt::xpr::declarePublic("cK", Value());
  rt::xpr::declarePublic("xV", Value());
  // Without a section name only the lines before the first header count: A is taken and B, under
  // [S], is not, which leaves one entry.
  EXPECT_TRUE(eval("XPARAM_SSCT(NIL, NIL, @aL, 'A = 1' + CHR(13) + CHR(10) + '[S]' + CHR(13) + CHR(10) + 'B = 2')")
                  .logical());
  EXPECT_EQ(eval("LEN(aL)").num(), 1);
  // Splits one line into its name and its evaluated value: the comment is cut, 2 * 3 is computed,
  // and K_1 and 6 come back through the references.
  EXPECT_TRUE(eval("GETATOMVAL('K_1 := 2 * 3 // sase', @cK, @xV)").logical());
  EXPECT_EQ(eval("cK").str(), "K_1");
  EXPECT_EQ(eval("xV").num(), 6);
  // A line with nothing before the equals sign has no name and is refused.
  EXPECT_FALSE(eval("GETATOMVAL('= 3', @cK, @xV)").logical());
  EXPECT_TRUE(eval("XPARAM_GV(aL, 'A', @xV)").logical());
  EXPECT_FALSE(eval("XPARAM_GV(aL, 'a', @xV)").logical());

  dir_.write("SETARI.INI", "[S]\r\nB = 'doi'\r\n");
  // Given without an extension while the file on disk is SETARI.INI, so the reader has to supply
  // .INI.
  rt::xpr::declarePublic("cF", Value::text(dir_.file("SETARI")));
  EXPECT_TRUE(eval("XPARAM_ISCT(NIL, 'S', @aL, cF)").logical());
  EXPECT_TRUE(eval("XPARAM_GV(aL, 'B', @xV)").logical());
  EXPECT_EQ(eval("xV").str(), "doi");
  rt::xpr::declarePublic("cF", Value::text(dir_.file("LIPSA.INI")));
  EXPECT_FALSE(eval("XPARAM_ISCT(NIL, 'S', @aL, cF)").logical());
  try {
    // A number in place of the text is a fault of the caller and ends the program, unlike the
    // missing file above, which only answers false.
    eval("XPARAM_SSCT(NIL, 'S', @aL, 5)");
    ADD_FAILURE();
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.message, "parametru in xparam_Ssct()");
  }
}

TEST_F(ParamTest, StateTableMissing) {
  // No STAT.DBF: the readers that may go on do, XPARAM_V ends the program.
  // Each open is abandoned at the question that follows its tries.
  auto screen = std::make_unique<rt::term::HeadlessBackend>(25, 80);
  // Taken before the pointer is moved into the console, which owns the backend from then on.
  rt::term::HeadlessBackend& backend = *screen;
  rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(screen)));
  // Removes the console however the test is left, including by an exception; TearDown of this
  // fixture does not do it.
  struct Uninstall {
    ~Uninstall() { rt::term::installConsole(nullptr); }
  } uninstall;
  // Puts STAT into the catalogue without creating its file, so the alias is known but each open
  // fails.
  catalogue("STAT");
  // One abandoned open for each of the four reader calls below. The check for no pending events at
  // the end proves that each call asked its question once.
  rectest::abandonOpens(backend, 4);
  // True although the default passed is NU: with no state table to read, the default does not
  // decide the answer.
  EXPECT_TRUE(eval("XPARAM_GDANU('JURNAL_OPERATII', 'JRN_VIEWPRINT', 'NU')").logical());
  EXPECT_FALSE(eval("XPARAM_SGM('S_PARAM')").logical());
  rt::xpr::declarePublic("aL", Value::array());
  EXPECT_FALSE(eval("XPARAM_SCT('S_PARAM', 'X', @aL)").logical());
  try {
    eval("XPARAM_V('CALCUL', 'NR_PASI_CALCUL', 10)");
    ADD_FAILURE();
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.message, "parametru CALCUL/NR_PASI_CALCUL");
  }
  EXPECT_EQ(backend.pendingEvents(), 0u);
}

TEST_F(ParamTest, DamagedContainerEndsTheProgram) {
  // Goes past the wrapper of this fixture, so the memo is plain text with no sub-memo structure.
  RecTest::makeState("nu este un container");
  try {
    eval("XPARAM_V('CALCUL', 'NR_PASI_CALCUL', 10)");
    ADD_FAILURE();
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.level, 1);
    EXPECT_EQ(e.message, "Submemo distrus");
  }
}



// The read-only view of OP_XPARAM is a list window over the text's lines:
// it pages with PgDn and leaves with Esc, giving the screen back.
class ParamViewTest : public ParamTest {
 protected:
  void SetUp() override {
    ParamTest::SetUp();
    auto b = std::make_unique<rt::term::HeadlessBackend>(25, 80);
    backend = b.get();
    rt::term::installConsole(std::make_unique<rt::term::Console>(std::move(b)));
    ui::RegisterUi();
    // The programs' access test sits above these screens, and without one
    // nothing is allowed; here every operation may run.
    rt::xpr::overrideFunction("X_ACCESTEST", [](rt::xpr::Args&) { return Value::logical(true); });
  }
  void TearDown() override {
    // The tests give F9 a block that refers to the fixture or to their local variables. A key
    // without a block replaces it, so nothing can call it after those are gone.
    ui::setGlobalKey(ui::newKey(Value::number(rt::term::key::kF9), {}, {}));
    // Destroys the backend too, so the backend pointer must not be used after this.
    rt::term::installConsole(nullptr);
    ParamTest::TearDown();
  }
  std::string screen() {
    // Output is held by the console until refreshed; without this the rows read below could be out
    // of date.
    rt::term::console().refresh();
    std::string s;
    for (int r = 0; r < 25; ++r) s += backend->rowText(r) + "\n";
    return s;
  }
  rt::term::HeadlessBackend* backend = nullptr;
};

TEST_F(ParamViewTest, ViewerPagesThroughTheLinesAndRestoresTheScreen) {
  std::string text;
  // Forty lines do not fit in the 25 rows of the screen, so LINIA_30 can appear only after paging.
  for (int i = 1; i <= 40; ++i) text += "LINIA_" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
  makeState(text);
  std::string before = screen();
  static std::vector<std::string> seen;
  // The list is static and would keep its screens if the test were repeated in the same process.
  seen.clear();
  // The viewer holds control until Esc, so the screen can be looked at only from inside it. The
  // global key F9 runs this block while the window waits for keys.
  ui::setGlobalKey(ui::newKey(Value::number(rt::term::key::kF9), {},
                              Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                seen.push_back(screen());
                                return Value();
                              }))));
  namespace key = rt::term::key;
  // A picture of the first page, a page down, a picture of the next page, then leave. All keys are
  // queued beforehand because the call below does not return until Esc.
  for (int k : {key::kF9, key::kPgDn, key::kF9, key::kEsc}) backend->pushKey(k, 10);
  EXPECT_TRUE(eval("OP_XPARAM(\"V\", \"S_PARAM\", \"Parametri\")").logical());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("Parametri"), std::string::npos) << seen[0];
  // The space after the number keeps LINIA_1 from matching LINIA_10 and those after it.
  EXPECT_NE(seen[0].find("LINIA_1 = 1"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[0].find("LINIA_30 "), std::string::npos) << seen[0];
  EXPECT_NE(seen[1].find("LINIA_30 = 30"), std::string::npos) << seen[1];
  // Everything above the bottom line (where a pop-up leaves its wait text) is back.
  std::string after = screen();
  // The text ends with a line break, so the search starts one character before it and finds the
  // break that closes row 24. The comparison thus covers the first 24 of the 25 rows.
  EXPECT_EQ(after.substr(0, after.rfind('\n', after.size() - 2)), before.substr(0, before.rfind('\n', before.size() - 2)));
}

}  // namespace

namespace {

// Editing: the text typed in the memo window reaches the sub-memo after
// Ctrl W and D, with the counter raised; a counter raised meanwhile by
// another station leaves the record as that station wrote it.
class ParamEditTest : public ParamViewTest {
 protected:
  void SetUp() override {
    ParamViewTest::SetUp();
    editors::RegisterMemo();
    // The editor works only for certain host kinds; the last test sets dos here to see it refuse.
    setenv("Y_OS", "linux_wp", 1);
    // The record lock of the start-up module, on the fixture's work areas.
    previousAreas_ = startup::setAreas(rectest::env().areas);
  }
  void TearDown() override {
    startup::setAreas(previousAreas_);
    unsetenv("Y_OS");
    ParamViewTest::TearDown();
  }
  // Reads the counter through a separate handle on the file instead of the work areas, so it sees
  // what was really written.
  int counterInFile() {
    std::unique_ptr<rt::dbf::Table> t;
    EXPECT_TRUE(rt::dbf::Table::Open(dir_.file("STAT.DBF"), rt::dbf::OpenOptions{true, true}, &t).ok());
    t->goTo(1);
    return static_cast<int>(t->getNumber(t->fieldPos("NB_UPD")));
  }
  rt::dbf::WorkAreas* previousAreas_ = nullptr;
};

TEST_F(ParamEditTest, SavedEditReachesTheSubMemoAndRaisesTheCounter) {
  struct Case {
    bool otherStationWrites;
    const char* expected;
    int counter;
  };
  // Without interference 10 becomes 12 and the counter goes from 0 to 1. When the other station
  // has set the counter to 5, the save is given up: the value stays 10 and the counter 5.
  const Case cases[] = {{false, "12", 1}, {true, "10", 5}};
  for (const Case& c : cases) {
    // Creates the table anew for each case, so the counter of the first does not carry over to the
    // second.
    makeState("[CALCUL]\r\nNR_PASI_CALCUL = 10\r\n");
    namespace key = rt::term::key;
    // Plays the other station: it opens the file on its own handle, locks the record, sets the
    // counter to 5 and closes, which gives the lock back before the editor tries to save.
    ui::setGlobalKey(ui::newKey(Value::number(key::kF9), {},
                                Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  std::unique_ptr<rt::dbf::Table> t;
                                  EXPECT_TRUE(rt::dbf::Table::Open(dir_.file("STAT.DBF"),
                                                                   rt::dbf::OpenOptions{true, false}, &t).ok());
                                  t->goTo(1);
                                  EXPECT_TRUE(t->lockRecord());
                                  EXPECT_TRUE(t->putNumber(t->fieldPos("NB_UPD"), 5).ok());
                                  EXPECT_TRUE(t->close().ok());
                                  return Value();
                                }))));
    // Moves to the end of the second line, NR_PASI_CALCUL = 10, deletes the 0 and types 2, which
    // makes 12.
    for (int k : {key::kDown, key::kEnd, key::kBackspace, int('2')}) backend->pushKey(k, 10);
    // Comes after the typing and before Ctrl W, so the counter changes between the editor's
    // reading of the record and its save.
    if (c.otherStationWrites) backend->pushKey(key::kF9, 10);
    for (int k : {key::kCtrlW, int('D')}) backend->pushKey(k, 10);
    if (c.otherStationWrites) backend->pushKey(key::kEsc, 3000);  // leaves the message
    // The answer is true in both cases, so only the value and the counter tell whether the edit
    // was stored.
    EXPECT_TRUE(eval("OP_XPARAM(\"E\", \"S_PARAM\", \"Parametri\")").logical());
    EXPECT_EQ(eval("XPARAM_V('CALCUL', 'NR_PASI_CALCUL', 0)").num(), std::stoi(c.expected)) << c.otherStationWrites;
    EXPECT_EQ(counterInFile(), c.counter);
  }
}

TEST_F(ParamEditTest, OtherHostKindsAreRefused) {
  makeState("[CALCUL]\r\n");
  // Replaces the value set by SetUp; TearDown removes the variable in either case.
  setenv("Y_OS", "dos", 1);
  std::string shown;
  ui::setGlobalKey(ui::newKey(Value::number(rt::term::key::kF9), {},
                              Value::block(rt::xpr::makeNativeBlock([&](std::span<const Value>) {
                                shown = screen();
                                return Value();
                              }))));
  // F9 takes the picture while the refusal is on the screen, and Esc then dismisses it so that the
  // call can return.
  backend->pushKey(rt::term::key::kF9, 3000);
  backend->pushKey(rt::term::key::kEsc, 10);
  EXPECT_TRUE(eval("OP_XPARAM(\"E\", \"S_PARAM\", \"Parametri\")").logical());
  EXPECT_NE(shown.find("Neimplementat sub dos"), std::string::npos) << shown;
}

}  // namespace
