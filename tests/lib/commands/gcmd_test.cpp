// General commands read from a small gcmd table: the active command of a
// code, listing with WHEN sections, sections and synonyms, nesting, the
// confirmation window, the lookup and the commands run at start and end.
#include "commands/gcmd.hpp"
#include "commands/startcmds.hpp"

#include "lib/commands/commands_fixture.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "startup/rec_int.hpp"
#include "ui/ykeys.hpp"

namespace {

using cmdtest::command;
using cmdtest::crlf;
using cmdtest::gcmdFields;
using rt::xpr::Value;
namespace key = rt::term::key;

class GcmdTest : public cmdtest::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    makeTable("GCMD", gcmdFields(),
              {
                  command("LIST_B", "Pentru B", "UB", true, "OUT += 'B'", "Explicatie"),
                  command("LIST_B", "Pentru toate", "", true, "OUT += 'toate'"),
                  command("LIST_C", "Alta aplicatie", "U", true, "OUT += 'C'"),
                  command("LIST_D", "Inchisa", "", false, "OUT += 'D'"),
                  command("LIST_W", "Cu WHEN", "", true,
                          crlf("#WHEN\nGCMD_OF10_WHEN := .T.\n#SFIRSIT_WHEN\n#EXECUTE\nOUT += 'exec'\n#SFIRSIT_")),
                  command("LIST_X", "WHEN fara EXECUTE", "", true, crlf("#WHEN\nGCMD_OF10_WHEN := .T.\n#SFIRSIT_")),
                  command("LIST_N", "WHEN spune nu", "", true,
                          crlf("#WHEN\nGCMD_OF10_WHEN := .F.\n#SFIRSIT_\n#EXECUTE\nOUT += 'n'\n#SFIRSIT_")),
                  command("LIST_Z", "WHEN gol", "", true, crlf("#WHEN#SFIRSIT_WHEN\nOUT += 'z'")),
                  command("BAD_W", "WHEN numeric", "", true,
                          crlf("#WHEN\nGCMD_OF10_WHEN := 1\n#SFIRSIT_\n#EXECUTE\nOUT += 'x'\n#SFIRSIT_")),
                  command("RUND", "Deschidere", "", true, "OUT += 'rund'"),
                  // Sections with both line ends and both names of the document sections.
                  command("SECT", "Sectiuni", "", true,
                          "inainte\r\n#PAC_RIND\r\nOUT += 'p'\r\n#SFIRSIT_PAC_RIND\n#DOC_URM\nOUT += 'u'\n"
                          "#SFIRSIT_\r\n#GOL\r\n#SFIRSIT_\r\n#PERECHE\r\n#IF .T.\r\n#ENDDO\r\n"),
                  command("NEST", "Exterioara", "", true,
                          crlf("#INNER\nOUT += GCMD_DESCR()[1] + GCMD_DESCR()[3]\nGCMD_EXEC('rund')\n"
                               "OUT += GCMD_DESCR()[1] + GCMD_DESCR()[3]\n#SFIRSIT_")),
                  command("CONF", "Confirmare", "", true, "OUT += 'confirmat'", "Sterge tot"),
              });
  }
  std::string listed(const char* prefix) {
    Value l = commands::gcmdList(prefix);
    std::string s;
    for (const Value& e : *l.arr())
      s += ui::elText(e, 1) + "/" + rectest::upper(ui::elText(e, 2)).substr(0, 8) + "/" + ui::elText(e, 4) + " ";
    return s;
  }
};

TEST_F(GcmdTest, ListTakesOpenCommandsOfThisApplicationAndAsksTheirWhen) {
  // LIST_B once, with the record first in table order; LIST_C serves another
  // application, LIST_D is closed, LIST_X has no EXECUTE, LIST_N's WHEN says no,
  // LIST_Z's WHEN section is empty.
  EXPECT_EQ(listed("LIST_"), "LIST_B/PENTRU B/e LIST_W/CU WHEN /w LIST_Z/WHEN GOL/e ");
  Value l = commands::gcmdList("LIST_B");
  EXPECT_EQ(rt::xpr::displayValue(ui::el((*l.arr())[0], 3)), "{\"Explicatie\",\"\",\"\",\"\"}");
  EXPECT_EQ(listed("NIMIC"), "");
  try {
    listed("BAD");
    FAIL() << "a WHEN that leaves a number must end the program";
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.level, 2);
    EXPECT_EQ(e.message, "Variabila gcmd_OF10_when setata in sectiunea WHEN nu este de tip logic!");
  }
  // The listing's own variable is gone afterwards.
  EXPECT_FALSE(rt::xpr::variableExists("GCMD_OF10_WHEN"));
}

TEST_F(GcmdTest, ListWithoutTheTableGivesTheDefaultOnlyUnderItsPrefix) {
  rt::xpr::resetVariables();
  struct Case {
    const char* prefix;
    Value code;
    const char* expected;
  };
  const Case cases[] = {{"PRINT", Value::text("PRINT1"), "{{\"PRINT1\",\"Lansare imprimare\",\"\"}}"},
                        {"PRI", Value::text("PRINT1"), "{{\"PRINT1\",\"Lansare imprimare\",\"\"}}"},
                        {"X", Value::text("PRINT1"), "{}"},
                        {"PRINT", Value(), "{}"}};
  for (const auto& c : cases)
    EXPECT_EQ(rt::xpr::displayValue(commands::gcmdList(c.prefix, c.code, Value::text("Lansare imprimare"))), c.expected)
        << c.prefix;
  // And the in-memory command runs without the table.
  ASSERT_TRUE(commands::gcmdBegin("PRINT1", Value::text("Lansare imprimare"), Value(), Value::text("V1 := 1")));
  EXPECT_TRUE(commands::gcmdRun());
  commands::gcmdEnd();
}

TEST_F(GcmdTest, ExecFindsTheActiveCommandOrSaysItIsMissing) {
  EXPECT_TRUE(commands::gcmdExec("rund"));  // codes are upper-cased and padded
  EXPECT_EQ(out(), "rund");
  EXPECT_TRUE(commands::gcmdExec("LIST_B"));  // the first record in table order
  EXPECT_EQ(out(), "rundB");
  for (const char* code : {"LIST_D", "LIST_C", "LIPSA"}) {
    backend->pushKey(key::kEnter, 2000);
    EXPECT_FALSE(commands::gcmdExec(code)) << code;
  }
  EXPECT_EQ(out(), "rundB");
  EXPECT_EQ(rt::xpr::evaluateText("GCMD_GETCMD('RUND')").str(), "OUT += 'rund'");
  try {
    rt::xpr::evaluateText("GCMD_GETCMD('rund')");  // the case is kept here
    FAIL();
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.message, "rund - comanda generala inexistenta sau inchisa !");
  }
}

TEST_F(GcmdTest, SectionsAnswerToBothNamesAndBothLineEnds) {
  ASSERT_TRUE(commands::gcmdBegin("SECT"));
  struct Case {
    const char* name;
    const char* text;
    double offset;
  };
  const Case cases[] = {{"PAC_RIND", "\r\nOUT += 'p'", 1},
                        {"DOC_RIND", "\r\nOUT += 'p'", 1},
                        {"PAC_URM", "\nOUT += 'u'", 4},
                        {"DOC_URM", "\nOUT += 'u'", 4},
                        {"GOL", "", 7},
                        {"LIPSA", "", 0}};
  for (const auto& c : cases) {
    double offset = -1;
    EXPECT_EQ(commands::gcmdSection(c.name, &offset), c.text) << c.name;
    EXPECT_EQ(offset, c.offset) << c.name;
  }
  EXPECT_FALSE(commands::gcmdHasSection("GOL"));
  EXPECT_TRUE(commands::gcmdHasSection(""));
  EXPECT_TRUE(commands::gcmdRun("LIPSA"));  // a missing section does nothing
  EXPECT_TRUE(commands::gcmdRun("DOC_RIND"));
  EXPECT_EQ(out(), "p");
  // Line numbers in messages count from the top of the whole text.
  try {
    commands::gcmdRun("PERECHE");
    FAIL();
  } catch (const rectest::EndCalled& e) {
    EXPECT_EQ(e.message, "model, trebuia sa urmeze #ENDIF linia 12: #ENDDO");
  }
  commands::gcmdEnd();
}

TEST_F(GcmdTest, NestedCommandsGiveBackTheOuterState) {
  ASSERT_TRUE(commands::gcmdBegin("NEST", Value(), Value(), Value(), Value::text("E"), false));
  std::string rc;
  EXPECT_TRUE(commands::gcmdRun("INNER", &rc));
  EXPECT_EQ(rc, "R");
  EXPECT_EQ(out(), "NEST  INNERrundNEST  INNER");
  EXPECT_EQ(rt::xpr::displayValue(rt::xpr::evaluateText("GCMD_DESCR()")), "{\"NEST  \",\"Exterioara                    \",\"INNER\"}");
  commands::gcmdEnd();
  EXPECT_EQ(rt::xpr::displayValue(rt::xpr::evaluateText("GCMD_DESCR()")), "{\"\",\"\",NIL}");
  EXPECT_FALSE(commands::gcmdRun());  // nothing open: refused
  // A code that is not found leaves the outer command current.
  ASSERT_TRUE(commands::gcmdBegin("RUND"));
  EXPECT_FALSE(commands::gcmdBegin("LIPSA"));
  EXPECT_EQ(rt::xpr::evaluateText("GCMD_DESCR()[1]").str(), "RUND  ");
  commands::gcmdEnd();
}

TEST_F(GcmdTest, ConfirmationStartsOnNoAndRunsOnlyOnYes) {
  ASSERT_TRUE(commands::gcmdBegin("CONF", Value(), Value(), Value(), Value::logical(true), false));
  backend->pushKey(key::kEnter, 10);  // the window drops keys typed ahead
  EXPECT_FALSE(commands::gcmdRun());
  EXPECT_EQ(out(), "");
  backend->pushKey(key::kLeft, 10);
  backend->pushKey(key::kEnter);
  EXPECT_TRUE(commands::gcmdRun());
  EXPECT_EQ(out(), "confirmat");
  commands::gcmdEnd();
  // Mode "E" without explanation lines asks nothing.
  ASSERT_TRUE(commands::gcmdBegin("RUND", Value(), Value(), Value(), Value::text("E"), false));
  EXPECT_TRUE(commands::gcmdRun());
  commands::gcmdEnd();
}

TEST_F(GcmdTest, EscSwitchIsOffInEveryCommandUntilTheScriptTurnsItOn) {
  ASSERT_TRUE(commands::gcmdBegin("RUND", Value(), Value(), Value::text("")));
  commands::gcmdEnd();
  backend->pushKeys({key::kEsc});
  rt::xpr::declarePublic("GCMD_TEXT", Value::text(crlf("OUT += 'a'\nGCMD_ESC(.T.)\nOUT += 'b'\nOUT += 'c'")));
  backend->pushKey(key::kEnter, 2000);
  EXPECT_FALSE(rt::xpr::evaluateText("GCMD_BEGIN('X') .OR. PRG_EXEC(GCMD_TEXT)").logical());
  EXPECT_EQ(out(), "a");  // Esc read after the switch came on, before "b" ran
}

// The start commands (1_...) run at the program's start in code order: the
// declarations of each, then its initialisations, each command closed again;
// the end commands (9_...) run at its end.
using StartCommandsTest = cmdtest::CommandsTest;

TEST_F(StartCommandsTest, StartCommandsRunDeclarationsThenInitialisationsInCodeOrder) {
  // Nothing happens while the general commands are absent.
  commands::runStartCommands();
  commands::runEndCommands();
  EXPECT_EQ(out(), "");
  const std::string counted = "#DECLARATII\nN_CMD := IF(TYPE(\"N_CMD\") == \"N\", N_CMD, 0) + ;\n1\n#SFIRSIT_\n";
  makeTable("GCMD", gcmdFields(),
            {command("1_B", "Doi", "", true,
                     crlf(counted + "#INITIALIZARI\nOUT += 'B' + STR(N_CMD, 1)\nY_APPLCODE := 'U'\n#SFIRSIT_")),
             command("1_A", "Unu", "", true, crlf(counted + "#INITIALIZARI\nOUT += 'A' + STR(N_CMD, 1)\n#SFIRSIT_")),
             // Listed for this application, then refused once 1_B moved to another.
             command("1_C", "Trei", "B", true, crlf(counted + "#INITIALIZARI\nOUT += 'C'\n#SFIRSIT_")),
             command("1_D", "Inchisa", "", false, crlf(counted + "#INITIALIZARI\nOUT += 'D'\n#SFIRSIT_")),
             command("2_E", "Alta", "", true, "OUT += 'E'"),
             command("9_F", "La sfirsit", "", true, "OUT += 'F'")});
  rt::xpr::PrivateScope mainScope;
  commands::runStartCommands();
  EXPECT_EQ(out(), "A1B2");
  EXPECT_EQ(rt::xpr::findVariable("N_CMD")->num(), 2);  // the declarations stay for the whole run
  EXPECT_FALSE(commands::gcmdRun());  // every command was closed again
  commands::runEndCommands();
  EXPECT_EQ(out(), "A1B2F");
}

TEST_F(GcmdTest, LookupFindsACodePrefixInTheOpenArea) {
  rt::xpr::Value save = rt::xpr::Value::array();
  ASSERT_TRUE(startup::rec::useAlias("gcmd", save, "RS"));
  struct Case {
    const char* expr;
    const char* expected;
  };
  const Case cases[] = {
      {"VF_GCMD('RU', @V1, @V2)", ".T."},
      {"TRIM(V1) + STR(V2, 2)", "Deschidere 3"},
      {"VF_GCMD('ZZ', @V1, @V2)", ".F."},
      {"'[' + V1 + ']' + STR(V2, 2)", "[] 0"},
      {"TRIM(gcmd->COD)", "RUND"},  // the previous record came back
  };
  rt::xpr::PrivateScope scope;
  scope.declare("V1");
  scope.declare("V2");
  for (const auto& c : cases) EXPECT_EQ(rt::xpr::displayValue(rt::xpr::evaluateText(c.expr)), c.expected) << c.expr;
}

}  // namespace

namespace {

class GcmdPickTest : public GcmdTest {
 protected:
  void SetUp() override {
    GcmdTest::SetUp();
    save_ = Value::array();
    ASSERT_TRUE(startup::rec::useAlias("gcmd", save_, "RS"));
  }
  std::string pick(const char* stuff) {
    return rt::xpr::displayValue(
        rt::xpr::evaluateText(std::string("HLP_GCMD(, , , 'LIST_', , ") + stuff + ")"));
  }
  Value save_;
};

TEST_F(GcmdPickTest, ChoosesAmongTheOpenCommandsOfThePrefix) {
  // From the first command, three steps down pass over the closed LIST_D.
  rt::xpr::evaluateText("DBGOTO(1)");
  backend->pushKey(key::kDown, 10);
  backend->pushKeys({key::kDown, key::kDown, key::kEnter});
  EXPECT_EQ(pick(""), ".T.");
  EXPECT_EQ(rt::xpr::evaluateText("gcmd->COD").str(), "LIST_W");
  // Esc leaves the table where it was.
  rt::xpr::evaluateText("DBGOTO(10)");
  backend->pushKey(key::kEsc, 10);
  EXPECT_EQ(pick(""), ".F.");
  EXPECT_EQ(rt::xpr::evaluateText("gcmd->COD").str(), "RUND  ");
  // With a stuff argument the chosen code is typed (after the key that
  // empties the field when it is .T.), and the result is NIL.
  for (const char* stuff : {"'x'", ".T."}) {
    rt::xpr::evaluateText("DBGOTO(1)");
    backend->pushKey(key::kEnter, 10);
    EXPECT_EQ(pick(stuff), "NIL");
    std::string typed;
    for (int k = ui::xInkey(std::nullopt); k != 0; k = ui::xInkey(std::nullopt))
      typed += k == 537 ? std::string("<clear>") : std::string(1, static_cast<char>(k));
    EXPECT_EQ(typed, std::string(stuff) == ".T." ? "<clear>LIST_B" : "LIST_B") << stuff;
  }
}

}  // namespace
