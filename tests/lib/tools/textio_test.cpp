/*
 * Checks reading and writing of text files at three levels: the InpFile and OutFile classes, the
 * procedural Y_ functions, and the objects a script creates. A file must be opened before use and
 * cannot be used after closing; breaking that order is fatal. Unless told otherwise the writer
 * ends a file with the byte 0x1A, and the reader stops there, so many cases write with one side
 * and check with the other. The files written live in a temporary directory made per test.
 */
#include "tools/textio.hpp"
#include "tools/ytools.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/tools/tools_calls.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/stdlib.hpp"
#include "support/tempdir.hpp"

namespace tools {
namespace {

using toolstest::call;
using toolstest::callByRef;
using toolstest::fatalMessage;
using toolstest::text;
using rt::xpr::Value;

// One line as the reader gives it: the text without its ending, and the ending bytes apart. An
// empty eol means the file stopped before any line end.
struct Line {
  std::string text;
  std::string eol;
  bool operator==(const Line&) const = default;
};

// Runs the whole cycle of open, getLine until it answers false, and close. The block size is a
// parameter so that tests can move the block boundaries through the same bytes.
std::vector<Line> readLines(const std::string& file, std::size_t blockBytes = kTextBlockBytes) {
  InpFile in(file, blockBytes);
  in.open();
  std::vector<Line> out;
  Line l;
  while (in.getLine(l.text, l.eol)) out.push_back(l);
  in.close();
  return out;
}

TEST(TextFiles, LineEndsOfEverySystem) {
  testsupport::TempDir dir;
  // CR and LF in either order make one line end, but two equal bytes make two: CR CR LF is a lone
  // CR followed by a pair, with an empty line between. A file that finishes with a line end gives
  // no extra empty line.
  struct Case {
    std::string bytes;
    std::vector<Line> lines;
  } cases[] = {
      {"a\r\nb\n\rc\fd", {{"a", "\r\n"}, {"b", "\n\r"}, {"c", "\f"}, {"d", ""}}},
      {"a\rb\nc\r", {{"a", "\r"}, {"b", "\n"}, {"c", "\r"}}},
      {"a\r\r\nb", {{"a", "\r"}, {"", "\r\n"}, {"b", ""}}},
      {"\n\n", {{"", "\n"}, {"", "\n"}}},
      {"one\r\ntwo\x1A" "three\r\n", {{"one", "\r\n"}, {"two", ""}}},  // 0x1A ends the reading
      {"x\r\n\x1A", {{"x", "\r\n"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::string file = dir.write("t.txt", c.bytes);
    // Tiny blocks put every pair of bytes across a boundary once.
    for (std::size_t block : {std::size_t{2}, std::size_t{3}, kTextBlockBytes, kDefaultReadBytes})
      EXPECT_EQ(readLines(file, block), c.lines) << testing::PrintToString(c.bytes) << " block " << block;
  }
}

TEST(TextFiles, LineEndAcrossTheBlockBoundary) {
  testsupport::TempDir dir;
  // CR as the last byte of the first 512-byte block, LF the first of the next;
  // likewise LF CR, and a file ending exactly at the block.
  for (std::string eol : {"\r\n", "\n\r"}) {
    std::string first(kTextBlockBytes - 1, 'x');
    std::string file = dir.write("b.txt", first + eol + "next" + eol);
    std::vector<Line> lines = readLines(file);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], (Line{first, eol}));
    EXPECT_EQ(lines[1], (Line{"next", eol}));
  }
  // 510 characters plus CR LF fill the 512-byte block exactly; the empty read that follows must
  // not become a further line.
  std::string exact(kTextBlockBytes - 2, 'y');
  EXPECT_EQ(readLines(dir.write("c.txt", exact + "\r\n")), (std::vector<Line>{{exact, "\r\n"}}));
  // 3 * 512 + 7 characters reach into a fourth block and must still come back as one line.
  std::string longLine(3 * kTextBlockBytes + 7, 'z');
  EXPECT_EQ(readLines(dir.write("d.txt", longLine)), (std::vector<Line>{{longLine, ""}}));
}

TEST(TextFiles, CharactersAndTheEnd) {
  testsupport::TempDir dir;
  InpFile in(dir.write("c.txt", "ab"));
  in.open();
  // nextChar only looks: the getChar after it returns the same 'a'.
  EXPECT_EQ(in.nextChar(), 'a');
  EXPECT_EQ(in.getChar(), 'a');
  EXPECT_EQ(in.getChar(), 'b');
  EXPECT_EQ(in.getChar(), kEndOfFileByte);
  // The end is stable: reading on keeps giving the end byte, and getLine answers false instead of
  // failing.
  EXPECT_EQ(in.getChar(), kEndOfFileByte);
  std::string line, eol;
  EXPECT_FALSE(in.getLine(line, eol));
  in.close();
  EXPECT_EQ(fatalMessage([&] { in.getChar(); }), "y_InpFile:GetChar() -fisierul input nu a fost deschis!");
  EXPECT_EQ(fatalMessage([&] { in.close(); }), "y_InpFile:Close() -fisierul input nu a fost deschis!");
}

TEST(TextFiles, WriterTailsAndAppend) {
  testsupport::TempDir dir;
  std::string file = dir.file("out.txt");
  {
    OutFile out(file);
    out.open();
    out.putLine("a");
    out.putLine("b", "\n");
    EXPECT_TRUE(out.close());
  }
  // putLine ends a line with CR LF unless given another ending, and close() without an argument
  // adds 0x1A.
  EXPECT_EQ(dir.read("out.txt"), "a\r\nb\n\x1A");
  {
    // Appended lines land before the end-of-file byte, so readers see them.
    OutFile out(file, true);
    out.open();
    out.putLine("c");
    // An empty tail differs from no tail: it leaves the file without an end byte. The next append
    // therefore starts right after the last line.
    out.close(std::string_view(""));
  }
  EXPECT_EQ(dir.read("out.txt"), "a\r\nb\nc\r\n");
  EXPECT_EQ(readLines(file).size(), 3u);
  {
    OutFile out(file, true);
    out.open();
    out.putLine("d");
    out.close(std::string_view("END"));
  }
  EXPECT_EQ(dir.read("out.txt"), "a\r\nb\nc\r\nd\r\nEND");
  {
    OutFile out(dir.file("new.txt"), true);  // appending to a missing file creates it
    out.open();
    out.putLine("x");
    out.close();
  }
  EXPECT_EQ(dir.read("new.txt"), "x\r\n\x1A");
  {
    OutFile out(file, false);  // not appending: emptied
    out.open();
    out.close();
  }
  EXPECT_EQ(dir.read("out.txt"), "\x1A");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits and compares the exact permissions, so losing group write
  // would fail here as well.
  EXPECT_EQ(st.st_mode & 0777, 0664u);  // shared by the stations, and never a program

  // The file exists by now, but this object never opened it, and that alone makes both calls
  // fatal.
  OutFile closed(file);
  EXPECT_EQ(fatalMessage([&] { closed.putLine("x"); }), "y_OutFile:PutLine() -fisierul output nu a fost deschis!");
  EXPECT_EQ(fatalMessage([&] { closed.close(); }), "y_OutFile:Close() -fisierul output nu a fost deschis!");
}

TEST(TextFiles, ErrorsAreFatalWithTheDosNumber) {
  testsupport::TempDir dir;
  std::string missing = dir.file("lipsa.txt");
  std::string upper = missing;
  // The message shows the path in capitals, while the file itself is looked up under its own case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(fatalMessage([&] { InpFile(missing).open(); }), "Eroare DOS 2 ptr. fisierul " + upper);
  EXPECT_EQ(fatalMessage([&] { readWholeFile(missing); }), "Eroare DOS 2 ptr. fisierul " + upper);
  // The forgiving variant: the same missing file gives an empty text instead of ending the run.
  EXPECT_EQ(readFileOrEmpty(missing), "");
  // A missing directory gives number 2 as well; only the 13 characters up to the blank after the
  // number are compared, leaving the path out.
  EXPECT_EQ(fatalMessage([&] { OutFile(dir.file("no/dir/x.txt")).open(); }).substr(0, 13), "Eroare DOS 2 ");
}

TEST(TextFiles, WholeFilesAndTheProceduralFunctions) {
  testsupport::TempDir dir;
  // 1000 bytes are more than one 512-byte block, so a reader that stopped after the first would be
  // noticed.
  std::string big(1000, 'q');
  std::string file = dir.file("Mixt.Txt");  // the name's case is kept
  EXPECT_TRUE(call("Y_MEMOWRIT", {text(file.c_str()), Value::text(big)}).logical());
  EXPECT_EQ(call("Y_MEMOREAD", {text(file.c_str())}).str(), big);
  EXPECT_EQ(readFileOrEmpty(file), big);
  // A non-text value still succeeds but leaves the file empty, replacing the 1000 bytes written
  // before.
  EXPECT_TRUE(call("Y_MEMOWRIT", {text(file.c_str()), Value::number(5)}).logical());
  EXPECT_EQ(dir.read("Mixt.Txt"), "");

  std::string out = dir.file("p.txt");
  // No handle is passed around: the procedural functions work on one current output and one
  // current input, so each open must come before the calls that rely on it.
  call("Y_OPENOUT", {text(out.c_str())});
  call("Y_PUTLINE", {text("unu")});
  call("Y_PUTLINE", {text("doi"), text("\n")});
  call("Y_CLOSEOUT");
  call("Y_OPENINP", {text(out.c_str())});
  std::vector<Value> args = {Value(), Value()};
  EXPECT_TRUE(callByRef("Y_GETLINE", args).logical());
  EXPECT_EQ(args[0].str(), "unu");
  EXPECT_EQ(args[1].str(), "\r\n");
  // Takes the first character of "doi", so the next line read is only "oi".
  EXPECT_EQ(call("Y_GETCHAR").str(), "d");
  EXPECT_TRUE(callByRef("Y_GETLINE", args).logical());
  EXPECT_EQ(args[0].str(), "oi");
  // The 0x1A written by Y_CLOSEOUT is the end of the file, not a third line.
  EXPECT_FALSE(callByRef("Y_GETLINE", args).logical());
  EXPECT_TRUE(call("Y_CLOSEINP").logical());
  EXPECT_TRUE(call("Y_FILEERR", {text("x")}).logical());
}

// The reader and writer objects as a script uses them, one statement after
// the other.
TEST(TextFiles, ScriptObjectsWriteAndReadLines) {
  // The steps mix general functions such as STR and CHR with the tool objects, so both sets must
  // be registered before any step is evaluated.
  rt::xpr::registerRuntimeFunctions();
  RegisterTools();
  testsupport::TempDir dir;
  rt::xpr::PrivateScope scope;
  scope.declare("F", Value::text(dir.file("out.txt")));
  for (const char* v : {"O", "I", "L", "E"}) scope.declare(v);
  struct Step {
    const char* statement;
    const char* shown;
  };
  // The steps share the variables declared above and depend on their order. A list of expressions
  // shows the value of its last one. Two looks and one read give "ppp" and use up a single 'p', so
  // the next line is "rima". The lengths and codes printed after "|" prove the line ends: 2 bytes
  // for CR LF, code 10 for LF.
  const Step steps[] = {
      {"(O := Y_OUTFILE(F, .F.)):O_TEXTF == F", ".T."},
      {"O:Open()", ".T."},
      {"O:PutLine('prima'), O:PutLine('a doua', CHR(10)), O:Close()", ".T."},
      {"(I := Y_INPFILE():Init(F)):Open()", ".T."},
      {"I:NextChar() + I:NextChar() + I:GetChar()", "ppp"},
      {"I:GetLine(@L, @E), L + '|' + STR(LEN(E), 1)", "rima|2"},
      {"I:GetLine(@L, @E), L + '|' + STR(ASC(E), 2)", "a doua|10"},
      {"I:GetLine(@L, @E)", ".F."},
      {"I:Close()", ".T."},
      {"(O := Y_OUTFILE(F, .T.)):Open(), O:PutLine('a treia'), O:Close(''), O:LAPPEND", ".T."},
      {"I := Y_INPFILE(F), I:Open(), I:GetLine(@L), I:GetLine(@L), I:GetLine(@L), L", "a treia"},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.statement);
    Value v = rt::xpr::evaluateText(st.statement);
    EXPECT_EQ(rt::xpr::displayValue(v), st.shown);
  }
}

// A script's failed low-level call ends the run with the system's code; a
// call that worked lets it go on.
TEST(TextFiles, FileErrorEndsTheRunAfterAFailedCall) {
  rt::xpr::registerFileFunctions();
  struct Case {
    const char* opened;
    std::string message;
  };
  const Case cases[] = {
      {"/nu/exista.txt", "Eroare DOS 2 ptr. fisierul /NU/EXISTA.TXT"},
      {"/dev/null", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    Value h = call("FOPEN", {text(c.opened)});
    // The name goes in with blanks around it and must appear trimmed and in capitals. An empty
    // expected message stands for a run that was not ended.
    EXPECT_EQ(fatalMessage([&] { call("Y_FILEERR", {Value::text(std::string(" ") + c.opened + " ")}); }), c.message);
    // A failed FOPEN gives a negative handle, which must not be closed.
    if (h.num() >= 0) call("FCLOSE", {h});
  }
}

}  // namespace
}  // namespace tools
