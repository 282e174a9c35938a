// The script interpreter: a table of small scripts with what they leave in
// OUT, their result and return code, or the text that ends the program.
#include "commands/prgexec.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "lib/commands/commands_fixture.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"

namespace {

using cmdtest::crlf;
using rt::xpr::Value;
namespace key = rt::term::key;

class ScriptTest : public cmdtest::CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    rt::xpr::declarePublic("HOMEPATH", Value::text(dir_.path().string()));
    writeFile("SUB.TXT", "OUT += 'd'\n// no #RETURN: the end of the file returns");
    writeFile("STRAY.TXT", "OUT += 's'\n#ENDIF");
    writeFile("PLACE.TXT", "\nOUT += PRG_EXEC_POBJ_PLACE(PRG_EXEC_POBJ)");
  }
  void writeFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_.file(name), std::ios::binary) << crlf(text);
  }
  // "T R | out", "F A | out", "end 2: message" or "error <genCode>".
  std::string run(const std::string& script, const commands::ScriptPlace& place = {}) {
    rt::xpr::findVariable("OUT")->str().clear();
    try {
      std::string rc = "?";
      bool ok = commands::prgExec(crlf(script), &rc, place);
      return std::string(ok ? "T " : "F ") + rc + " | " + out();
    } catch (const rectest::EndCalled& e) {
      return "end " + std::to_string(e.level) + ": " + e.message;
    } catch (const rt::xpr::Error& e) {
      return "error " + std::to_string(e.object().genCode);
    }
  }
};

TEST_F(ScriptTest, ScriptsTable) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"", "T R | "},
      {"OUT += 'a'\n\nOUT += 'b' ; OUT += 'c'", "T R | abc"},
      // Only the first ";"-piece of a condition counts; the rest of the line is ignored.
      {"#IF .T.; OUT := 'x'\nOUT += 'a'\n#ENDIF", "T R | a"},
      {"#IF .F.\nOUT += '1'\n#ELSEIF .F.\nOUT += '2'\n#ELSEIF .T.\nOUT += '3'\n#ELSEIF .T.\nOUT += '4'\n#ELSE\n"
       "OUT += '5'\n#ENDIF",
       "T R | 3"},
      {"#IF .T.\nOUT += '1'\n#ELSEIF .T.\nOUT += '2'\n#ELSE\nOUT += '3'\n#ENDIF", "T R | 1"},
      {"#IF .F.\nOUT += '1'\n#ELSEIF .F.\nOUT += '2'\n#ELSE\nOUT += '3'\n#ENDIF", "T R | 3"},
      {"#IF.T.\nOUT += 'a'\n#ENDIF", "T R | a"},  // "#IF" followed by letters is an #IF
      {"#IF .F.\n#IF .T.\nOUT += 'x'\n#ENDIF\n#ENDIF\nOUT += 'y'", "T R | y"},
      // A lower-case directive is an expression statement, and not a valid one.
      {"#if .T.\nOUT += 'a'\n#endif", "error 7"},
      {"OUT += 'a' + ;\n'b'", "T R | ab"},
      // A "//" line ends a continued statement: two statements, not one.
      {"OUT += 'a' ;\n// comment\nOUT += 'b'", "T R | ab"},
      // A ";" inside a string literal splits the statement too.
      {"OUT := 'a;b'", "error 7"},
      {"V1 := 0\n#WHILE V1 < 5\nV1++\n#IF V1 == 2\n#LOOP\n#ENDIF\n#IF V1 == 4\n#EXIT\n#ENDIF\n"
       "OUT += STR(V1, 1)\n#ENDDO\nOUT += '.'",
       "T R | 13."},
      {"#WHILE .F.\nOUT += 'x'\n#ENDDO", "T R | "},
      {"OUT += 'a'\n#EXIT\nOUT += 'b'", "T R | a"},
      {"OUT += 'a'\n#RETURN\nOUT += 'b'", "T R | a"},
      {"#DO SUB\nOUT += 'x'", "T R | dx"},
      {"#DO SUB.TXT;ignored\n#DO SUB", "T R | dd"},
      {"#DO LIPSA\nOUT += 'x'", "T R | x"},  // a missing file reads as an empty text
      {"V1 := \"OUT += 'q'\" + CHR(13) + CHR(10) + \"#RETURN\" + CHR(13) + CHR(10) + \"OUT += 'z'\"\n#SDO V1\n"
       "OUT += '!'",
       "T R | q!"},
      {"ABANDON(, 'A')\nOUT += 'x'", "F A | "},
      {"OUT += 'a'\nABANDON()", "F R | a"},
      {"BREAK()", "F  | "},
      // Pairing errors end the program with their exact texts.
      {"V1 := 0\n#WHILE V1 < 2\nV1++", "end 2: model, trebuia sa urmeze #ENDDO sfarsit script"},
      {"OUT += 'a'\n  #ENDIF  de prisos\nOUT += 'b'", "end 2: model, #ENDIF fara pereche, linia 2:   #ENDIF  de prisos"},
      {"#WHILE .T.\n#ENDIF", "end 2: model, trebuia sa urmeze #ENDDO linia 2: #ENDIF"},
      {"#IF .T.\n#RETURN\n#ENDIF", "end 2: model, trebuia sa urmeze #ENDIF linia 2: #RETURN"},
      {"#IF .F.\n#ELSE\n#ELSE\n#ENDIF", "end 2: model, trebuia sa urmeze #ENDIF linia 3: #ELSE"},
      {"\n#DO STRAY", "end 2: model, trebuia sa urmeze #RETURN linia 2: #ENDIF"},
      {"#DO /A/../../B", "end 2: argument #DO: /A/../../B"},
      {"#SDO 5", "end 2: argument #SDO: 5"},
      {"#DO", "error 1"},
      {"#IF 1\n#ENDIF", "error 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.script), c.expected) << c.script;
}

// Texts that call themselves, or nest without end, as a damaged general
// command or command file may: each ends in the language's error. Every case
// runs in a child process, so a regression shows as that case's signal.
TEST_F(ScriptTest, RunawayNestingEndsInAnErrorNotASignal) {
  writeFile("SELF.TXT", "OUT += 'x'\n#DO SELF");
  std::string nestedIfs;
  for (int i = 0; i < 30000; ++i) nestedIfs += "#IF .T.\n";
  for (int i = 0; i < 30000; ++i) nestedIfs += "#ENDIF\n";
  struct Case {
    std::string script;
    const char* expected;
  };
  const Case cases[] = {
      {"X := REPLICATE('A->', 30000) + 'F'\nOUT := &X", "error 8"},
      {"X := 'TYPE(X)'\nOUT := TYPE(X)", "error 31"},
      {"S := 'PRG_EXEC(S)'\nPRG_EXEC(S)", "error 31"},
      {nestedIfs, "error 31"},
      {"S := '#SDO S'\n#SDO S", "error 31"},
      {"#DO SELF", "error 31"},
      {"B := {|| EVAL(B)}\nEVAL(B)", "error 31"},
      {"X := '&X'\nOUT := &X", "error 31"},
      {"X := 'Y_MB(X)'\nY_MB(X)", "error 31"},
      // One counter across constructs: a block running a script running the block.
      {"B := {|| PRG_EXEC('#IF .T.' + CHR(13) + CHR(10) + 'EVAL(B)' + CHR(13) + CHR(10) + '#ENDIF')}\nEVAL(B)",
       "error 31"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          std::string got = run(c.script);
          // The guards unwound: the counter is back at zero and a plain script runs.
          if (rt::xpr::nestingDepth() != 0) got += " (depth left)";
          got += " then " + run("OUT += 'ok'");
          std::fprintf(stderr, "[%s]", got.c_str());
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), "\\[" + std::string(c.expected) + " then T R \\| ok\\]")
        << c.script.substr(0, 60);
  }
}

TEST_F(ScriptTest, PlaceAndLineCarryTheSectionOffset) {
  commands::ScriptPlace place{"ABC   ", "EXECUTE", 10};
  EXPECT_EQ(run("OUT += 'a'\nOUT += PRG_EXEC_POBJ_PLACE(PRG_EXEC_POBJ)", place),
            "T R | aComanda generala: ABC    Sectiunea: EXECUTE linia 12: OUT += PRG_EXEC_POBJ_PLACE(PRG_EXEC_POBJ)");
  EXPECT_EQ(run("#DO PLACE", place),
            "T R | Comanda generala: ABC    Sectiunea: EXECUTE Fisier comanda: PLACE.TXT linia 12: OUT += "
            "PRG_EXEC_POBJ_PLACE(PRG_EXEC_POBJ)");
  EXPECT_EQ(run("V1 := 'OUT += PRG_EXEC_POBJ_PLACE(PRG_EXEC_POBJ)'\n#SDO V1", {{}, "S", {}}),
            "T R |  Sectiunea: S Comanda memorata in sir de caractere linia 1: OUT += "
            "PRG_EXEC_POBJ_PLACE(PRG_EXEC_POBJ)");
  EXPECT_EQ(run("\n#IF .T.\n#ENDDO", place), "end 2: model, trebuia sa urmeze #ENDIF linia 13: #ENDDO");
  // The top-level pairing error counts in the text itself.
  EXPECT_EQ(run("\n#ENDDO", place), "end 2: model, #ENDDO fara pereche, linia 2: #ENDDO");
  // The element numbers as scripts read them.
  EXPECT_EQ(run("OUT := STR(PRG_EXEC_POBJ[2], 1) + STR(PRG_EXEC_POBJ[3], 1) + PRG_EXEC_POBJ[8]\n\n", place),
            "T R | 12ABC   ");
}

TEST_F(ScriptTest, APendingExitOrLoopDoesNotLeakIntoLaterRuns) {
  EXPECT_EQ(run("#EXIT"), "T R | ");
  EXPECT_EQ(run("#LOOP"), "T R | ");
  EXPECT_EQ(run("OUT += 'a'"), "T R | a");
  // Nor out of a script run by a statement of another.
  EXPECT_EQ(run("PRG_EXEC('#EXIT')\nOUT += 'b'"), "T R | b");
  EXPECT_EQ(run("ABANDON()"), "F R | ");
  EXPECT_EQ(run("#WHILE .T.\n#EXIT\nPRG_EXEC('#LOOP')\n#ENDDO\nOUT += 'c'"), "T R | c");
}

TEST_F(ScriptTest, VariablesLiveUntilTheRunReturns) {
  rt::xpr::declarePublic("V1", Value::text("public"));
  EXPECT_EQ(run("NOUA := 'n'\nV1 := 'scratch'\nV2 := PRG_EXEC('OUT += NOUA + VALTYPE(V1)')\nOUT += '|' + V1"),
            "T R | nU|scratch");
  EXPECT_FALSE(rt::xpr::variableExists("NOUA"));
  EXPECT_EQ(rt::xpr::findVariable("V1")->str(), "public");  // V0..V9 of the run hid it
  std::string rc;
  EXPECT_TRUE(commands::prgExec("", &rc));
  EXPECT_EQ(rc, "R");
}

TEST_F(ScriptTest, TheVetoHookEndsTheProgramWithItsAnswer) {
  rt::xpr::declarePublic("GCMD_VOPT", rt::xpr::compileBlock("{|t| IIF('ERASE' $ t, 'Comanda interzisa', '')}"));
  EXPECT_EQ(run("OUT += 'a'"), "T R | a");
  EXPECT_EQ(run("FERASE('x')"), "end 1: Comanda interzisa");
}

TEST_F(ScriptTest, EscInterruptsOnlyWhenTheSwitchIsOn) {
  backend->pushKey(key::kEsc);
  backend->pushKey(key::kEnter, 2000);  // the wait drops keys typed ahead
  EXPECT_EQ(run("OUT += 'a'\nOUT += 'b'"), "F C | ");
  commands::setEscSwitch(false);
  backend->pushKeys({key::kEsc});
  EXPECT_EQ(run("OUT += 'a'\nOUT += 'b'"), "T R | ab");
}

TEST_F(ScriptTest, MessageWindowKeepsTheLastTenLines) {
  EXPECT_EQ(run("INITMSG('Titlu')\nNEWMSG()\nV1 := 0\n#WHILE V1 < 12\nV1++\nPUTMSG('Mesaj ' + LTRIM(STR(V1)))\n"
                "#ENDDO\nOUT := LTRIM(STR(LEN(OUT)))"),
            "T R | 0");
  auto lines = commands::messageLines();
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front().substr(0, 8), "Mesaj 3 ");
  EXPECT_EQ(lines.back().substr(0, 8), "Mesaj 12");
  std::string s = screen();
  EXPECT_NE(s.find("Titlu"), std::string::npos);
  EXPECT_NE(s.find("Mesaj 12"), std::string::npos);
  EXPECT_EQ(s.find("Mesaj 2 "), std::string::npos);
  // A second window abandons the script; the first is closed by it.
  backend->pushKey(key::kEnter, 2000);
  EXPECT_EQ(run("NEWMSG()\nOUT += 'x'"), "F R | ");
  EXPECT_TRUE(commands::messageLines().empty());
  backend->pushKey(key::kEnter, 2000);
  EXPECT_EQ(run("PUTMSG('x')\nOUT += 'x'"), "F R | ");
  EXPECT_EQ(run("ENDMSG()\nOUT += 'y'"), "T R | y");
}

}  // namespace
