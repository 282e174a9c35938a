// The browse operations menu and the pickers on the headless screen, and the
// application tools: due dates, printer initialisation texts, catalogue
// slots, attaching another database read-only and deleting a tree.
#include "tools/xtools.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "startup/ysubmemo.hpp"
#include "entry/fscroll.hpp"
#include "lib/commands/commands_fixture.hpp"
#include "lib/tools/tools_calls.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/settings.hpp"
#include <iostream>
#include "startup/netlib.hpp"
#include "startup/startup.hpp"
#include "startup/xparam.hpp"
#include "tools/tools_int.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/ykeys.hpp"
#include "support/demo_layouts.hpp"

namespace {

namespace fs = std::filesystem;
namespace key = rt::term::key;
using rt::xpr::Value;
using rt::xpr::ValueVector;
using toolstest::callByRef;
using toolstest::num;
// Takes std::string, so paths joined with + can be passed directly; the helper in toolstest takes
// a const char* and is left out of the using list above.
inline Value text(const std::string& s) { return Value::text(s); }

// The message of the fatal end `fn` ran into (Y_END is the fixture's), "" when none.
template <class F>
std::string fatalText(F fn) {
  // Catches rectest::EndCalled, where toolstest::fatalMessage catches rt::xpr::Error. Any other
  // exception passes through and fails the calling test, so it cannot be mistaken for a fatal end.
  try {
    fn();
  } catch (const rectest::EndCalled& e) {
    return e.message;
  }
  return "";
}

// Builds one GCMD row. A non-empty expl1 makes the menu ask for confirmation before the command
// runs, and F10RunsTheChosenOperationOrCommand depends on that difference between its two
// commands.
rectest::Row command(const char* code, const char* name, const std::string& cmd, const char* expl1 = "") {
  return {{"COD", Value::text(code)},      {"NUME", Value::text(name)}, {"APLIC", Value::text("")},
          {"DESCH", Value::logical(true)}, {"CMD", Value::text(cmd)},   {"EXPL1", Value::text(expl1)},
          {"NB_UPD", Value::number(1)}};
}

// Shared ground for the tests below: a command table, a filled browse table, an empty one, and an
// operation block that records its calls in OUT. Keys are queued before the tool under test is
// called, since the tool reads them while it runs.
class XtoolsTest : public cmdtest::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    entry::RegisterEntry();
    // The tools reach tables through the startup areas, so these are pointed at the fixture's own;
    // the earlier pointer is kept for TearDown.
    previousAreas_ = startup::setAreas(env().areas);
    // The two codes beginning with OPPER are the ones userOperationItems("OP", "PER", ...) must
    // offer. XPERS_ is there to be left out, and RUND serves the web address test, writing both
    // elements of X_1 to OUT.
    makeTable("GCMD", testsupport::demoFields("GCMD"),
              {command("OPPERS", "Recalculare solduri", "OUT += 'recalc'"),
               command("OPPERT", "Inchidere luna", "OUT += 'inchis'", "Inchide luna curenta"),
               command("XPERS_", "Export persoane", "OUT += 'xls'"),
               command("RUND", "Deschidere", "OUT += X_1[1] + '|' + X_1[2]")});
    // TIP alternates, so a filter on "A" leaves records 1, 3 and 5. A deletion that ignored the
    // filter would also hit 002 and 004.
    makeTable("PERS", {{"COD", 'C', 3, 0}, {"TIP", 'C', 1, 0}},
              {{{"COD", text("001")}, {"TIP", text("A")}},
               {{"COD", text("002")}, {"TIP", text("B")}},
               {{"COD", text("003")}, {"TIP", text("A")}},
               {{"COD", text("004")}, {"TIP", text("B")}},
               {{"COD", text("005")}, {"TIP", text("A")}}});
    makeTable("GOL", {{"COD", 'C', 3, 0}, {"TIP", 'C', 1, 0}}, {});
    // Stands in for the program's operation block. It appends to OUT instead of replacing it, so a
    // block run twice would show as "op(E)op(E)". Arguments that are not texts appear as "?". OUT
    // has to exist by then, because the result of findVariable is dereferenced unchecked.
    rt::xpr::declarePublic("X_OPBLOCK", Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) {
                             std::string s = "op(";
                             for (const Value& v : a) s += v.isText() ? v.str() : "?";
                             rt::xpr::assignVariable("OUT", Value::text(rt::xpr::findVariable("OUT")->str() + s + ")"));
                             return Value::logical(true);
                           })));
  }

  // A browse over `alias`, active and painted, as X_WFILE.
  Value openBrowse(const char* alias) {
    // The alias must be open before the column block reads COD, and the window must be created and
    // active before yfStabilize paints it. X_WFILE is published last, when the browse is ready for
    // the tools to use.
    EXPECT_TRUE(startup::Y_USEALIAS({alias}, nullptr));
    Value col = entry::newFColumn(Value::text("Cod"), rt::xpr::compileBlock("{|| COD}"), {}, {}, {}, {}, {}, {}, {});
    auto& con = rt::term::console();
    Value w = entry::newFileWindow(Value::text("-"), num(6), num(0), num(con.maxRow() - 1), num(con.maxCol()), {},
                                   text("FILE"), Value::array({col}),
                                   Value::array({Value::text(alias), num(1), num(1), {}}));
    ui::createWindow(w);
    ui::activateWindow(w);
    entry::yfStabilize(w, entry::Mode::kSelect);
    rt::xpr::declarePublic("X_WFILE", w);
    return w;
  }

  // The screen while `run` shows its window (F9 takes the picture, Esc closes).
  std::string screenWhile(const std::function<void()>& run) {
    // Static, because the F9 block stays registered after this function returns; a local captured
    // by reference would be gone if F9 were pressed later. It is cleared on each call so that no
    // earlier picture is returned.
    static std::string shot;
    shot.clear();
    ui::setGlobalKey(ui::newKey(num(key::kF9), text(""), Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  shot = screen();
                                  return Value();
                                }))));
    // Both keys are queued before run() because it does not return until its window closes. The
    // order matters: after Esc there would be no window left to picture.
    backend->pushKey(key::kF9, 50);
    backend->pushKey(key::kEsc, 50);
    run();
    return shot;
  }

  // Empties the keyboard buffer and returns what was in it, stopping at the first 0. Draining it
  // also keeps one case's keys from reaching the next.
  std::vector<int> typedKeys() {
    std::vector<int> keys;
    for (int k; (k = rt::term::console().inkey(std::nullopt)) != 0;) keys.push_back(k);
    return keys;
  }

  void TearDown() override {
    // The areas go back before the base class tears down its environment, so startup is not left
    // pointing at the fixture's areas.
    startup::setAreas(previousAreas_);
    CommandsTest::TearDown();
  }

  rectest::RecEnv& env() { return rectest::env(); }
  rt::dbf::WorkAreas* previousAreas_ = nullptr;
};

// The captions of the operations menu in screen order, from the lines that
// hold one of the menu's words.
std::vector<std::string> menuLines(const std::string& screen, const std::vector<std::string>& words) {
  // A line that holds several of the words gives one entry for each, in the order of `words`; a
  // line with none gives nothing. The result therefore shows both which captions are present and
  // their order from top to bottom.
  std::vector<std::string> found;
  std::istringstream in(screen);
  for (std::string line; std::getline(in, line);)
    for (const std::string& w : words)
      if (line.find(w) != std::string::npos) found.push_back(w);
  return found;
}

TEST_F(XtoolsTest, F10OffersTheAllowedOperationsThenTheUserCommands) {
  // The separator spans the widest caption (28 characters) between the frame's bars.
  std::string separator = "\xe2\x94\x82 ";
  // Each pass adds the three UTF-8 bytes of one horizontal line character. With a bar and a blank
  // at both ends, the text matches a separator of exactly 28 characters; a shorter or longer one
  // would not be found.
  for (int i = 0; i < 28; ++i) separator += "\xe2\x94\x80";
  separator += " \xe2\x94\x82";
  // The trailing blanks tell short captions from longer ones with the same start: "Modificare   "
  // does not match the line "Modificare TVA", while plain "Modificare" would match both and add a
  // false entry.
  const std::vector<std::string> words{"Vizualizare", "Modificare TVA", "Modificare   ", "Adaugare retur",
                                       "Adaugare   ",  "Copiere",        "Stergere toate", "Stergere   ",
                                       "Recalculare solduri", "Inchidere luna", separator};
  // The letters in ops choose the entries but not their order. The third case gives nine letters
  // out of order and expects nine captions in the menu's own order, two of which read "Adaugare".
  struct Case {
    const char* alias;
    const char* ops;
    bool userCommands;
    std::vector<std::string> expected;
  } cases[] = {
      {"PERS", "VEAD", false, {"Vizualizare", "Modificare   ", "Adaugare   ", "Stergere   "}},
      {"GOL", "VEAD", false, {"Adaugare   "}},  // nothing that needs a record on an empty browse
      {"PERS", "dDoRrAtEV", false,
       {"Vizualizare", "Modificare   ", "Modificare TVA", "Adaugare   ", "Adaugare   ", "Adaugare retur", "Copiere",
        "Stergere   ", "Stergere toate"}},
      {"PERS", "V", true, {"Vizualizare", "Recalculare solduri", "Inchidere luna", separator}},
  };
  for (const Case& c : cases) {
    Value w = openBrowse(c.alias);
    Value extra;
    if (c.userCommands) {
      extra = tools::userOperationItems("OP", "per", false);
      extra.arr()->push_back(ui::newPCmd(text(""), {}, {}, {}));  // a separator as wide as the widest caption
    }
    std::string shown;
    // Exceptions become recorded failures instead of ending the test, so the window is still
    // destroyed and the areas closed below before the next case opens its own browse.
    try {
      shown = screenWhile([&] { tools::operationsMenu(c.ops, extra); });
    } catch (const rectest::EndCalled& e) {
      ADD_FAILURE() << e.message;
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    // The alias is compared as std::string because == on two const char* would compare addresses.
    EXPECT_NE(shown.find("Operatii/" + std::string(c.alias == std::string("PERS") ? "pers" : "gol")), std::string::npos)
        << c.ops;
    EXPECT_EQ(menuLines(shown, words), c.expected) << c.alias << " " << c.ops;
    // Each case opens its own browse and table, so both are released here; the next case may use
    // the same alias again.
    ui::deactivateWindow(true, true);
    ui::destroyWindow(w);
    env().areas->closeAll();
  }
}

// The expected text shows which operation reached X_OPBLOCK. In "VoD" the second entry belongs to
// "o", so Down and Enter give "op(Ao)"; Esc leaves without calling the block, and OUT stays empty.
TEST_F(XtoolsTest, F10RunsTheChosenOperationOrCommand) {
  struct Case {
    const char* ops;
    std::vector<int> keys;
    const char* out;
  } cases[] = {
      {"VEAD", {key::altLetter('M')}, "op(E)"},
      {"VrD", {key::altLetter('A')}, "op(Ar)"},
      {"VoD", {key::kDown, key::kEnter}, "op(Ao)"},
      {"VD", {key::kEsc}, ""},
  };
  openBrowse("PERS");
  for (const Case& c : cases) {
    rt::xpr::assignVariable("OUT", text(""));
    for (int k : c.keys) backend->pushKey(k, 20);
    tools::operationsMenu(c.ops, {});
    EXPECT_EQ(out(), c.out) << c.ops;
  }
  // A user command runs; one with explanation lines asks first (No, then Yes).
  rt::xpr::assignVariable("OUT", text(""));
  // The same item list serves three menus in a row, so showing a menu must not use it up or change
  // it. With "V" as the only operation, the order is Vizualizare, Recalculare solduri, Inchidere
  // luna: one Down reaches the second, End the last.
  Value extra = tools::userOperationItems("OP", "PER", false);
  backend->pushKeys({key::kDown, key::kEnter});
  tools::operationsMenu("V", extra);
  EXPECT_EQ(out(), "recalc");
  // The question starts on No. Enter alone therefore leaves OUT empty, and Left before Enter moves
  // to Yes and runs the command.
  for (int confirm : {0, 1}) {
    rt::xpr::assignVariable("OUT", text(""));
    backend->pushKey(key::kEnd, 20);
    backend->pushKey(key::kEnter, 20);
    if (confirm) backend->pushKey(key::kLeft, 20);
    backend->pushKey(key::kEnter, 20);
    tools::operationsMenu("V", extra);
    EXPECT_EQ(out(), confirm ? "inchis" : "") << confirm;
  }
  // An unknown command says so and does not run.
  backend->pushKey(key::kEnter, 20);
  // No GCMD row has the code LIPSA, so the lookup fails and the call must return false. The Enter
  // queued above answers the message it shows.
  EXPECT_FALSE(tools::runMenuCommand(Value::array({text("LIPSA"), text("x"), Value::array(ValueVector{}), text("e")}),
                                     "e")
                   .logical());
}

TEST_F(XtoolsTest, SelectedDeleteRemovesWhatTheBrowseShowsOnly) {
  // Without the programs' access test nothing is deleted; here it allows.
  rt::xpr::overrideFunction("X_ACCESTEST", [](rt::xpr::Args&) { return Value::logical(true); });
  // With this setting on, movement skips deleted records, so the walk over the browse has to cope
  // with records vanishing as it deletes them.
  rt::xpr::settings().deleted = true;
  Value w = openBrowse("PERS");
  rt::dbf::Table* t = env().areas->byAlias("PERS");
  // The filter is set on the table after the browse was painted. The browse is then marked
  // unstable, sent to the top and stabilised again, so that it stands on a record the filter
  // admits.
  t->setFilter([t] { return t->getString(t->fieldPos("TIP")) == "A"; }, "TIP == 'A'");
  ui::el(w, ui::kWStable) = Value::logical(false);
  entry::yfGoTop(w, entry::Mode::kSelect);
  entry::yfStabilize(w, entry::Mode::kSelect);
  // The question starts on No: answering it deletes nothing.
  backend->pushKey(key::kEnter, 20);
  tools::deleteSelected();
  backend->pushKey(key::kLeft, 20);
  backend->pushKey(key::kEnter, 20);
  tools::deleteSelected();
  t->clearFilter();
  // Switched off before counting. Left on, the loop below would skip the deleted records and
  // `gone` would stay empty.
  rt::xpr::settings().deleted = false;
  std::string kept, gone;
  for (t->goTop(); !t->eof(); t->skip(1)) (t->deleted() ? gone : kept) += std::string(t->getString(1)) + " ";
  EXPECT_EQ(kept, "002 004 ");
  EXPECT_EQ(gone, "001 003 005 ");
}

// A deletion the table refuses (here: open for reading only) is told and
// ends the walk; it used to stop as if the selection had run out.
TEST_F(XtoolsTest, SelectedDeleteTheTableRefusesIsReported) {
  rt::xpr::overrideFunction("X_ACCESTEST", [](rt::xpr::Args&) { return Value::logical(true); });
  openBrowse("PERS");
  // An ASSERT, because if the table stayed writable the deletion would succeed and the checks
  // below would say nothing about a refusal.
  ASSERT_TRUE(env().areas->use(0, env().dir + "/PERS.DBF", "PERS", 0, true).ok());
  backend->pushKey(key::kLeft, 20);
  backend->pushKey(key::kEnter, 20);
  std::string told;
  // Here the refusal must arrive as rt::xpr::Error, not as a fatal end. If nothing is thrown,
  // `told` stays empty and the search for the read-only message fails.
  try {
    tools::deleteSelected();
  } catch (const rt::xpr::Error& e) {
    told = e.what();
  }
  EXPECT_NE(told.find("numai pentru citire"), std::string::npos) << told;
  rt::dbf::Table* t = env().areas->byAlias("PERS");
  // Deleted records must be visible to this loop; otherwise a record wrongly marked would be
  // skipped and the test would pass.
  rt::xpr::settings().deleted = false;
  for (t->goTop(); !t->eof(); t->skip(1)) EXPECT_FALSE(t->deleted()) << t->recNo();
}

// The picker hands over its choice as keystrokes. From "03" with `enter` set, Enter on the list
// types 0, 3 and a closing Enter; without the flag that closing Enter is missing. An empty month
// starts the list at 01, so one Down gives 02. Esc types nothing and returns false.
TEST_F(XtoolsTest, MonthPickerTypesTheChosenMonth) {
  struct Case {
    const char* current;
    bool enter;
    std::vector<int> keys;
    bool chosen;
    std::vector<int> typed;
  } cases[] = {
      {"03", true, {key::kEnter}, true, {537, '0', '3', key::kEnter}},
      {"", false, {key::kDown, key::kEnter}, true, {537, '0', '2'}},
      {"12", false, {key::kEnter}, true, {537, '1', '2'}},
      {"11", true, {key::kEsc}, false, {}},
  };
  for (const Case& c : cases) {
    for (int k : c.keys) backend->pushKey(k, 20);
    EXPECT_EQ(toolstest::call("X_HLUNA", {num(5), num(10), text(c.current), Value::logical(c.enter)}).logical(),
              c.chosen)
        << c.current;
    // This check also empties the buffer, so the next case starts with no keys but its own.
    EXPECT_EQ(typedKeys(), c.typed) << c.current;
  }
}

TEST_F(XtoolsTest, ExternalFileDialogAcceptsOnlyAnExistingFile) {
  std::string file = env().dir + "/import.txt";
  // Written without a final line end, so the comparison with the imported text shows that nothing
  // is added or cut at the end.
  std::ofstream(file) << "linia 1\r\nlinia 2";
  struct Case {
    const char* fn;
    std::string typed;
    bool nameOnly;
    bool accepted;
    std::string result;
  } cases[] = {
      {"X_READEXTFILE", file, true, true, file},
      {"X_READIMPFILE", file, false, true, "linia 1\r\nlinia 2"},
      {"X_READEXTFILE", env().dir + "/lipsa.txt", true, false, "neschimbat"},
  };
  for (const Case& c : cases) {
    // The field may already hold the name accepted in an earlier case, and the typed path would
    // then be mixed with it.
    backend->pushKey(key::kCtrlY, 20);  // clears the field
    backend->pushText(c.typed);
    backend->pushKey(key::kEnter, 20);
    if (!c.accepted) backend->pushKey(key::kEsc, 50);  // the field stays invalid: only Esc leaves
    // The first argument is both input and result: it receives the path when nameOnly is true and
    // the file's contents when it is false. After a refusal it must still read "neschimbat", which
    // is why the call goes by reference.
    std::vector<Value> args{text("neschimbat"), text("PARTENERI "), {}, Value::logical(c.nameOnly)};
    EXPECT_EQ(callByRef(c.fn, args).logical(), c.accepted) << c.typed;
    EXPECT_EQ(args[0].str(), c.result) << c.typed;
  }
  // The import title names what is imported; the last name is offered again.
  std::string shown = screenWhile([] {
    std::vector<Value> args{text(""), text("PARTENERI "), {}, Value::logical(true)};
    callByRef("X_READIMPFILE", args);
  });
  EXPECT_NE(shown.find("IMPORT PARTENERI DIN FISIER EXTERN"), std::string::npos);
  // The name offered is the last accepted one, although lipsa.txt was typed after it and refused.
  EXPECT_NE(shown.find("import.txt"), std::string::npos);
}

TEST_F(XtoolsTest, PointerMarksTheChosenLineAndHelpColumnsAreFolded) {
  // Captions start with two blanks, and the first is the place of the pointer. Marking item 2
  // turns "  Valori" into "\x10 Valori" in the array itself and returns the caption without that
  // first character. Marking item 1 afterwards must put the blank back in item 2. The empty
  // caption has no place for a pointer and stays empty.
  Value items = Value::array({ui::newPCmd(text("  Coloane"), {}, {}, {}), ui::newPCmd(text("  Valori"), {}, {}, {}),
                              ui::newPCmd(text(""), {}, {}, {})});
  EXPECT_EQ(toolstest::call("X_MARCPDOPT", {items, num(2)}).str(), " Valori");
  EXPECT_EQ(ui::elText((*items.arr())[0], ui::kPCaption), "  Coloane");
  EXPECT_EQ(ui::elText((*items.arr())[1], ui::kPCaption), "\x10 Valori");
  EXPECT_EQ(ui::elText((*items.arr())[2], ui::kPCaption), "");
  EXPECT_EQ(toolstest::call("X_MARCPDOPT", {items, num(1)}).str(), " Coloane");
  EXPECT_EQ(ui::elText((*items.arr())[1], ui::kPCaption), "  Valori");

  startup::RegisterParam();
  startup::RegisterSubMemo();
  std::string c;
  ASSERT_EQ(startup::putSubMemo(&c, "S_PARAM",
                                "[COLOANE]\r\nLISTA = {\"Cod Client\", 5, \" Denumire \"}\r\nTEXT = \"Cod\"\r\n"),
            startup::SubMemoStatus::kOk);
  makeState(c);
  // Only texts inside a list count as columns: "Cod Client" and " Denumire " lose their blanks and
  // capitals, and the 5 is dropped. A value that is no list and a missing key both give an empty
  // list.
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"LISTA", "{\"codclient\",\"denumire\"}"}, {"TEXT", "{}"}, {"LIPSA", "{}"}};
  for (const Case& k : cases)
    EXPECT_EQ(rt::xpr::displayValue(toolstest::call("X_READ_HLPCOL", {text("COLOANE"), text(k.key)})), k.expected)
        << k.key;
}

// ------------------------------------------------------------ application tools
std::int32_t ymd(int y, int m, int d) { return tools::julianFromYmd(y, m, d); }

// The date first goes to start + days + 1, then forward past free days. 29 April 2026 plus 1 gives
// Friday 1 May, which is free, then Saturday and Sunday, so the due date is Monday 4 May. From 9
// April plus 2 it lands on Sunday 12 April, then passes Easter Monday to the 14th.
TEST_F(XtoolsTest, DueDateSkipsTheCalendarsFreeDays) {
  tools::setCalendar(Value::array({text("05.01"), text("past2")}), Value::array({num(6), num(7)}));
  struct Case {
    std::int32_t start;
    int days;
    std::int32_t due;
  } cases[] = {
      {ymd(2026, 3, 13), 0, ymd(2026, 3, 16)},   // Friday: Saturday, Sunday skipped
      {ymd(2026, 3, 9), 2, ymd(2026, 3, 12)},    // a working Thursday stays
      {ymd(2026, 4, 29), 1, ymd(2026, 5, 4)},    // 1 May then the weekend
      {ymd(2026, 4, 9), 2, ymd(2026, 4, 14)},    // Easter Monday 13 April
  };
  for (const Case& c : cases)
    EXPECT_EQ(toolstest::call("X_CALCSCAD", {Value::date(c.start), num(c.days)}).julian(), c.due) << c.start;
  // Each call has one argument of the wrong type, so the message must name that parameter.
  EXPECT_EQ(fatalText([] { toolstest::call("X_CALCSCAD", {text("x"), num(1)}); }),
            "parametrul data_inc nu este de tip data calendaristica in x_CalcScad() !");
  EXPECT_EQ(fatalText([&] { toolstest::call("X_CALCSCAD", {Value::date(ymd(2026, 1, 5)), text("1")}); }),
            "parametrul nrzile nu este de tip numeric in x_CalcScad() !");
}

TEST_F(XtoolsTest, CalendarIsReadFromTheParameters) {
  startup::RegisterParam();
  startup::RegisterSubMemo();
  std::string c;
  ASSERT_EQ(startup::putSubMemo(&c, "S_PARAM", "[CALENDAR]\r\nZILE_SARB = {\"03.16\"}\r\nZILE_NELUC = {6, 7}\r\n"),
            startup::SubMemoStatus::kOk);
  makeState(c);
  // X_INIZISARB has to run after makeState, which supplies the parameters it reads. From Friday 13
  // March with 0 days, the weekend and the free 16 March are skipped, giving the 17th; without the
  // listed holiday it would be the 16th.
  EXPECT_TRUE(toolstest::call("X_INIZISARB").logical());
  EXPECT_EQ(toolstest::call("X_CALCSCAD", {Value::date(ymd(2026, 3, 13)), num(0)}).julian(), ymd(2026, 3, 17));
  EXPECT_TRUE(toolstest::call("X_ZISARB", {Value::date(ymd(2026, 3, 16))}).logical());
}

// The stored form is a list of hex codes: an optional kind after 1B, an optional name between a
// marker and 00, then the printer sequence. In the first case 44,4F,53 gives DOS, 4C,50,54,31
// gives LPT1, and the rest reads "Esc,@". Codes without a printable character, such as 0F, stay
// hex in the readable form.
TEST_F(XtoolsTest, PrinterInitialisationReadableAndStoredFormsRoundTrip) {
  struct Case {
    const char* stored;
    const char* kind;
    const char* name;
    const char* readable;
    bool named;
  } cases[] = {
      {"1B,44,4F,53,1B,64,4C,50,54,31,00,1B,40", "DOS", "LPT1", "Esc,@", false},
      {"1B,57,49,4E,1B,70,48,50,20,4C,4A,00,1B,28,73,31,32,48", "WIN", "HP LJ", "Esc,(,s,1,2,H", true},
      {"1B,57,49,53,0F", "WIS", "", "0F", false},
      {"1B,40,0D,0A", "   ", "", "Esc,@,0D,0A", false},
  };
  for (const Case& c : cases) {
    // The last four elements are outputs, filled through their references. The name and the
    // sequence come back padded to 50 and 200 characters, so they are trimmed for comparison.
    std::vector<Value> split{text("M"), text(c.stored), {}, {}, {}, {}};
    callByRef("X_SPLIT_SINI", split);
    EXPECT_EQ(split[2].str(), c.kind) << c.stored;
    EXPECT_EQ(tools::trimRight(split[3].str()), c.name) << c.stored;
    EXPECT_EQ(split[3].str().size(), 50u);
    EXPECT_EQ(tools::trimRight(split[4].str()), c.readable) << c.stored;
    EXPECT_EQ(split[4].str().size(), 200u);
    EXPECT_EQ(split[5].logical(), c.named) << c.stored;
    // The split results are passed on with their padding. Merging must drop it again, or the
    // stored text would not come back exactly.
    std::vector<Value> merge{text("M"), {}, split[2], split[3], split[4], split[5]};
    callByRef("X_MERGE_SINI", merge);
    EXPECT_EQ(merge[1].str(), c.stored);
  }
  // A refused conversion returns false and hands back its input unchanged. In "esc,0d,A," the
  // empty item after the last comma counts as a blank, hence 20, and small letters are accepted.
  // The other direction takes capital hex digits only and keeps the trailing blanks of its input.
  struct Conv {
    const char* fn;
    const char* in;
    bool valid;
    const char* out;
  } convs[] = {
      {"X_SCAR2SHEX", "Esc,A", true, "1B,41"},
      {"X_SCAR2SHEX", "esc,0d,A,", true, "1B,0D,41,20"},
      {"X_SCAR2SHEX", "Esc,ABC", false, "Esc,ABC"},
      {"X_SCAR2SHEX", "A,B", true, "41,42"},  // longer than the text: never cut
      {"X_SHEX2SCAR", "1B,41,0D     ", true, "Esc,A,0D     "},
      {"X_SHEX2SCAR", "1B,4g", false, "1B,4g"},
      {"X_SHEX2SCAR", "1b,41", false, "1b,41"},
  };
  for (const Conv& c : convs) {
    std::vector<Value> args{text(c.in), {}};
    EXPECT_EQ(callByRef(c.fn, args).logical(), c.valid) << c.in;
    EXPECT_EQ(args[1].str(), c.out) << c.in;
  }
  EXPECT_EQ(toolstest::call("HEX2CAR", {text("41")}).str(), "A");
  EXPECT_EQ(toolstest::call("HEX2CAR", {text("1B")}).str(), "1B");
  EXPECT_EQ(toolstest::call("CAR2HEX", {text("\x1b")}).str(), "1B");
  // Positions count from 1: the code at 4 is "41", and the position moves on by three, past the
  // comma, to 7, where "0D" begins.
  std::vector<Value> next{text("1B,41,0D"), num(4)};
  EXPECT_EQ(callByRef("GET_HEX", next).str(), "41");
  EXPECT_EQ(next[1].num(), 7);
}

// ------------------------------------------------------------- catalogue slots
class SlotTest : public XtoolsTest {
 protected:
  // The catalogue is a set of parallel arrays: slot n is element n of every one, so they must keep
  // the same length. A FIL_ variable holds the slot number for its alias, here FIL_CONT = 2.
  void SetUp() override {
    XtoolsTest::SetUp();
    auto column = [](std::vector<Value> v) { return Value::array(std::move(v)); };
    std::string d = env().dir + "/";
    rt::xpr::declarePublic("Y_FILEPATHES", column({text(d), text(d + "alt/")}));
    rt::xpr::declarePublic("Y_FILENAMES", column({text(d + "FILES"), text(d + "alt/CONT")}));
    rt::xpr::declarePublic("Y_USERNAMES", column({text("Catalog"), text("Conturi")}));
    rt::xpr::declarePublic("Y_INDEXFILES", column({Value::array(ValueVector{}), Value::array({text(d + "alt/CONT.NTX")})}));
    rt::xpr::declarePublic("Y_ACCESMODE", column({text("W"), text("W")}));
    rt::xpr::declarePublic("Y_FILEKEY", column({text(""), text("CONT")}));
    rt::xpr::declarePublic("Y_LOGKEY", column({Value(), Value()}));
    rt::xpr::declarePublic("FIL_FILE", num(1));
    rt::xpr::declarePublic("FIL_CONT", num(2));
  }
  std::string slotText(int n) { return rt::xpr::displayValue(toolstest::call("X_SAVE_1FILE", {num(n)})); }
};

TEST_F(SlotTest, SavedSlotsComeBackAndANilRestoreRemovesTheSlot) {
  std::string d = env().dir + "/";
  std::string original = slotText(2);
  EXPECT_EQ(original, "{\"" + d + "alt/\",\"" + d + "alt/CONT\",\"Conturi\",{\"" + d + "alt/CONT.NTX\"},\"W\",\"CONT\",NIL}");
  // The slot can be named by its alias, in either case, or by its number in the second argument. A
  // number past the end of the arrays gives nil.
  Value saved = toolstest::call("X_SAVE_FILE", {text("cont")});
  EXPECT_EQ(rt::xpr::displayValue(toolstest::call("X_SAVE_FILE", {Value(), num(2)})), original);
  EXPECT_TRUE(toolstest::call("X_SAVE_1FILE", {num(9)}).isNil());
  // Changed and put back.
  (*rt::xpr::findVariable("Y_ACCESMODE")->arr())[1] = text("R");
  (*rt::xpr::findVariable("Y_FILEPATHES")->arr())[1] = text("/alt/");
  toolstest::call("X_REST_FILE", {saved});
  EXPECT_EQ(slotText(2), original);
  // Restoring nil clears every field of the slot and its FIL_ variable, but the arrays keep their
  // length; otherwise the numbers of later slots would shift.
  toolstest::call("X_REST_1FILE", {text("CONT"), Value()});
  EXPECT_EQ(slotText(2), "{NIL,NIL,NIL,NIL,NIL,NIL,NIL}");
  EXPECT_TRUE(rt::xpr::findVariable("FIL_CONT")->isNil());
  EXPECT_EQ(fatalText([] { toolstest::call("X_SAVE_FILE", {Value::date(1)}); }),
            "x_save_file() -parametrii eronati!");
  EXPECT_EQ(fatalText([] { toolstest::call("X_REST_FILE", {num(1)}); }),
            "x_rest_file() -parametrii eronati!");
}

TEST_F(SlotTest, AnotherDatabaseIsAttachedReadOnly) {
  std::string other = env().dir + "/alta/";
  fs::create_directories(other + "date");
  auto make = [](const std::string& path, const std::vector<rt::dbf::FieldSpec>& fields,
                 const std::vector<std::vector<std::pair<const char*, std::string>>>& rows) {
    // An ASSERT inside a lambda leaves only the lambda, not the test; the failure is recorded and
    // the next statement of the test still runs.
    ASSERT_TRUE(rt::dbf::Table::Create(path, fields).ok());
    std::unique_ptr<rt::dbf::Table> t;
    ASSERT_TRUE(rt::dbf::Table::Open(path, rt::dbf::OpenOptions{false, false}, &t).ok());
    for (const auto& row : rows) {
      ASSERT_TRUE(t->appendBlank().ok());
      for (const auto& [f, v] : row) ASSERT_TRUE(t->putString(t->fieldPos(f), v).ok());
    }
    ASSERT_TRUE(t->close().ok());
  };
  std::vector<rt::dbf::FieldSpec> cat{{"ALIAS", 'C', 4, 0}, {"NAME", 'C', 8, 0}, {"PATH", 'C', 30, 0},
                                      {"USER", 'C', 30, 0}, {"OPEN", 'C', 5, 0}, {"INDK1", 'C', 20, 0}};
  // Eight index fields, INDF1 to INDF8. The attached slot therefore lists eight index names, and
  // the seven unused ones are empty texts.
  for (int i = 1; i <= 8; ++i) cat.push_back({("INDF" + std::to_string(i)).c_str(), 'C', 12, 0});
  // PATH is relative to the directory of the other catalogue, so "date" must come out as that
  // directory followed by "date/".
  make(other + "FILES.DBF", cat,
       {{{"ALIAS", "apl"}, {"NAME", "APL"}, {"PATH", ""}},
        {{"ALIAS", "comp"}, {"NAME", "COMP"}, {"PATH", ""}},
        {{"ALIAS", "cont"}, {"NAME", "CONT"}, {"PATH", "date"}, {"USER", "Plan de conturi"}, {"OPEN", "S"},
         {"INDF1", "CONT.NTX"}, {"INDK1", "CONT"}}});
  make(other + "APL.DBF", {{"CODE", 'C', 3, 0}, {"NAME", 'C', 30, 0}}, {{{"CODE", "S"}, {"NAME", "Salarii"}}});
  make(other + "COMP.DBF", {{"SH_NAME", 'C', 30, 0}}, {{{"SH_NAME", "PRODUCATOR"}}, {{"SH_NAME", "FIRMA B"}}});
  (*rt::xpr::findVariable("Y_FILEPATHES")->arr())[1] = text(other);
  // FIL_S leads to slot 2, whose path was just pointed at the other database; that is how the code
  // "S" reaches it.
  rt::xpr::declarePublic("FIL_S", num(2));
  // FIRMA A differs from the FIRMA B in COMP.DBF, while PRODUCATOR matches its first row. The
  // company check thus fails and the program check passes, which separates the modes below.
  rt::xpr::overrideFunction("X_SOCDATA", [](rt::xpr::Args&) { return text("FIRMA A"); });
  rt::xpr::overrideFunction("X_SOCPROG", [](rt::xpr::Args&) { return text("PRODUCATOR"); });
  // The data belong to another company: "D" refuses, "x" attaches anyway, "p" checks the program only.
  struct Case {
    Value mode;
    bool attached;
  } cases[] = {{Value(), false}, {text("P"), true}, {text("x"), true}, {text("D"), false}};
  for (const Case& c : cases) {
    // Removes what the previous case attached; otherwise a refused case would still find a slot
    // number in FIL_PCON.
    toolstest::call("X_DEL_FILE", {Value::array({text("pcon")})});
    Value r = toolstest::call("X_MAPW", {text("S"), text("Salarii"), Value::array({Value::array({text("cont"), text("pcon")})}),
                                         c.mode, Value::logical(false)});
    EXPECT_EQ(r.logical(), c.attached) << rt::xpr::displayValue(c.mode);
    // The variable may not exist yet, as in the first case, or may exist and hold nil after a
    // removal. Both count as not attached.
    rt::xpr::VarCell cell = rt::xpr::findVariable("FIL_PCON");
    Value slot = cell ? *cell : Value();
    EXPECT_EQ(slot.isNumber(), c.attached);
    if (!slot.isNumber()) continue;
    // The catalogue row is opened with "S", but the attached slot must show "R": the other
    // database is for reading only.
    EXPECT_EQ(rt::xpr::displayValue(toolstest::call("X_SAVE_1FILE", {slot})),
              "{\"" + other + "date/\",\"" + other + "date/CONT\",\"Plan de conturi\",{\"" + other +
                  "date/CONT.NTX\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"},\"R\",\"CONT\",NIL}");
  }
  // The lookup tables are closed again.
  EXPECT_EQ(env().areas->areaOf("FILEX") + env().areas->areaOf("APLX") + env().areas->areaOf("COMPX"), 0);
  // An alias the other catalogue lacks, and a database without a catalogue.
  EXPECT_FALSE(toolstest::call("X_MAPW", {text("S"), text("Salarii"), Value::array({text("lips")}), text("x"),
                                          Value::logical(false)})
                   .logical());
  EXPECT_FALSE(toolstest::call("X_MAPW", {text("Q"), text("Alta"), Value::array({text("cont")}), text("x"),
                                          Value::logical(false)})
                   .logical());
  // Whole directories are dropped from the left until the rest fits. ".../2026/cont" takes 13 of
  // the 14 characters, and keeping "/firme" too would need 19. A path that already fits is
  // returned as it is.
  EXPECT_EQ(toolstest::call("X_FILERIGHT", {text("/date/firme/2026/cont"), num(14)}).str(), ".../2026/cont");
  EXPECT_EQ(toolstest::call("X_FILERIGHT", {text("/date/cont"), num(14)}).str(), "/date/cont");
}

TEST_F(XtoolsTest, DeleteTreeRemovesTheTreeButNeverFollowsALink) {
  std::string root = env().dir + "/arbore", outside = env().dir + "/afara";
  fs::create_directories(root + "/sub/adanc");
  fs::create_directories(outside);
  std::ofstream(root + "/a.txt") << "a";
  std::ofstream(root + "/sub/adanc/b.txt") << "b";
  std::ofstream(outside + "/pastrat.txt") << "p";
  // One link lies inside the tree and the other is passed as the argument itself. The first must
  // be removed as a link, the second refused, and the target's file must survive both.
  fs::create_directory_symlink(outside, root + "/sub/legatura");
  fs::create_directory_symlink(outside, env().dir + "/link_dir");
  struct Case {
    Value arg;
    bool result;
  } cases[] = {{num(1), false},
               {text(env().dir + "/arbore/a.txt"), false},
               {text(env().dir + "/link_dir"), false},
               {text(env().dir + "/nu_exista"), true},
               {text(root), true}};
  // The whole tree is deleted in the last case, since an earlier one needs arbore/a.txt to exist.
  // A path that does not exist counts as success.
  for (const Case& c : cases) EXPECT_EQ(toolstest::call("X_DELTREE", {c.arg}).logical(), c.result) << rt::xpr::displayValue(c.arg);
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(outside + "/pastrat.txt"));
}

TEST_F(XtoolsTest, WebAddressGoesToTheOpeningCommand) {
  // The address goes through the RUND row of GCMD, which joins the program and the address from
  // X_1. The & in the address checks that it arrives in one piece, and X_1 must not outlive the
  // call.
  setenv("Y_EXEHTM", "navigator", 1);
  EXPECT_TRUE(toolstest::call("X_WWWRUND", {text("https://exemplu.ro/pagina?a=1&b=2")}).logical());
  unsetenv("Y_EXEHTM");
  EXPECT_EQ(out(), "navigator|https://exemplu.ro/pagina?a=1&b=2");
  EXPECT_FALSE(rt::xpr::variableExists("X_1"));
}

}  // namespace

namespace {

TEST_F(XtoolsTest, AttachmentListHoldsDirectoriesFirstThenFilesByName) {
  std::string dir = env().dir + "/anexe";
  fs::create_directories(dir + "/Zeta");
  fs::create_directories(dir + "/alfa");
  std::ofstream(dir + "/b.txt") << "12345";
  std::ofstream(dir + "/.ascuns") << "x";
  std::ofstream(dir + "/A.PDF") << "123";
  std::string table = env().dir + "/ANXLST01.DBF";
  // Two directories and three files, the hidden one included. Names sort without regard to case,
  // so alfa comes before Zeta although capitals have lower codes.
  ASSERT_EQ(tools::writeAttachmentList(dir, table), 5);
  std::unique_ptr<rt::dbf::Table> t;
  ASSERT_TRUE(rt::dbf::Table::Open(table, rt::dbf::OpenOptions{false, true}, &t).ok());
  std::string rows;
  for (t->goTop(); !t->eof(); t->skip(1))
    rows += tools::trimRight(t->getString(1)) + "/" + tools::trimBoth(t->getString(2)) + "/" +
            std::string(t->getString(5)) + " ";
  EXPECT_EQ(rows, "alfa/0/D Zeta/0/D .ascuns/1/  A.PDF/3/  b.txt/5/  ");
  t->goTop();
  // The date and time come from the file system and differ on each run, so only a filled date and
  // the width of the time field are checked.
  EXPECT_NE(t->getDate(3), 0);
  EXPECT_EQ(t->getString(4).size(), 8u);
  // A missing directory is told in the error variable.
  std::vector<Value> args{text(env().dir + "/lipsa"), text("")};
  EXPECT_FALSE(callByRef("LIST_ANEXE", args).logical());
  EXPECT_EQ(args[1].str(), "Catalog anexe inexistent!");
}

}  // namespace
