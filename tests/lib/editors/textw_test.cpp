// The text viewer: line reading by offset in both directions (line ends,
// chunk boundaries, wrapped lines), and the window on the headless screen
// (change detection, search, lock, file printing).
#include "editors/textw.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editors/ymemo.hpp"
#include "editors/ymemop.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/key_codes.hpp"
#include "support/tempdir.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/ykeys.hpp"

namespace {

namespace key = rt::term::key;
using rt::xpr::Value;

// Binary mode keeps CR, LF and 0x1A exactly as given. The stream closes on return, so a reader
// opened next finds all the bytes.
void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::vector<std::string> texts(const std::vector<editors::TextLine>& lines) {
  std::vector<std::string> t;
  for (const auto& l : lines) t.push_back(l.text);
  return t;
}

// Owns the descriptor until the end of the scope. The line reader is handed only the number, so
// the Fd is declared before it and outlives it.
struct Fd {
  explicit Fd(const std::string& name) : fd(::open(name.c_str(), O_RDONLY)) {}
  ~Fd() { ::close(fd); }
  int fd;
};

TEST(TextFileLinesTest, LineEndsForwardAndBackward) {
  testsupport::TempDir dir;
  std::string name = dir.file("T.TXT");
  // A CR LF whose CR is the last byte of the first 2048-byte chunk.
  std::string first(2047, 'a');
  // The four short lines take 5 + 4 + 5 + 13 = 27 bytes and the run of letters 2020, which puts
  // the CR at offset 2047 and its LF in the next chunk. Read apart, the two could pass for two
  // line ends.
  std::string bytes = "unu\r\ndoi\ntrei\rpatru\tcinci\r\n" + first.substr(27) + "\r\nultima";
  ASSERT_EQ(bytes.find("\r\nultima"), 2047u);
  writeFile(name, bytes);
  Fd f(name);
  editors::TextFileLines lines(f.fd, 4096, false);
  // CR LF, a lone LF and a lone CR each end a line, a tab becomes one space, and the last line
  // counts without a line end.
  std::vector<std::string> expected{"unu", "doi", "trei", "patru cinci", first.substr(27), "ultima"};
  EXPECT_EQ(texts(lines.read(0, 100)), expected);
  // A negative count reads backwards from the offset, yet the lines come back in file order, so
  // both directions share one expected list.
  EXPECT_EQ(texts(lines.read(lines.size(), -100)), expected);
}

// The text ends at its first 0x1A (the writer's closing byte, or one inside),
// read forwards or backwards.
TEST(TextFileLinesTest, TheTextEndsAtTheFirstEndOfFileByte) {
  testsupport::TempDir dir;
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // In turn: the byte closing the file, one inside it that hides "trei", one at the very start
  // that leaves no lines, and none. In "\x1Aunu" the escape stops by itself, as u is not a
  // hexadecimal digit.
  const Case kCases[] = {
      {"unu\r\ndoi\r\n\x1A", {"unu", "doi"}},
      {"unu\r\ndoi\x1A\r\ntrei\r\n\x1A", {"unu", "doi"}},
      {"\x1Aunu\r\n", {}},
      {"unu\r\ndoi", {"unu", "doi"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    std::string name = dir.file("E.TXT");
    writeFile(name, c.bytes);
    Fd f(name);
    editors::TextFileLines lines(f.fd, 4096, false);
    EXPECT_EQ(texts(lines.read(0, 100)), c.lines);
    EXPECT_EQ(texts(lines.read(lines.size(), -100)), c.lines);
  }
}

TEST(TextFileLinesTest, LongLineWrappedOrCut) {
  testsupport::TempDir dir;
  std::string name = dir.file("L.TXT");
  std::string line;
  for (int i = 0; i < 3000; ++i) line += static_cast<char>('a' + i % 26);
  writeFile(name, line + "\r\nnext\r\n");
  Fd f(name);
  editors::TextFileLines wrapped(f.fd, 80, true);
  // 3000 letters at width 80 make 37 full pieces, 2960 letters, and a last one of 40. With "next"
  // that is 39 lines.
  auto all = wrapped.read(0, 100);
  ASSERT_EQ(all.size(), 39u);  // 38 pieces and "next"
  EXPECT_EQ(all[37].text.size(), 40u);
  EXPECT_EQ(all[37].text, line.substr(2960));
  EXPECT_EQ(all[38].text, "next");
  // Reading backwards must break the line at the same places. Counting 80 from its end would put
  // the piece of 40 first.
  auto back = wrapped.read(wrapped.size(), -100);
  EXPECT_EQ(texts(back), texts(all));
  // Without wrapping the letters past column 80 are dropped, and reading resumes after the real
  // line end, at "next".
  editors::TextFileLines cut(f.fd, 80, false);
  EXPECT_EQ(texts(cut.read(0, 100)), (std::vector<std::string>{line.substr(0, 80), "next"}));
  EXPECT_EQ(texts(cut.read(cut.size(), -100)), (std::vector<std::string>{line.substr(0, 80), "next"}));
}

// The tests queue all their keys first and then open the viewer, which works through them until
// Esc closes it. What it showed on the way is kept in shots by the F8 key and examined afterwards.
class ViewerTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    editors::RegisterMemo();
    entry::RegisterGetSys();
    name = dir.file("V.TXT");
  }
  void TearDown() override {
    // The key blocks hold a pointer to this fixture and the keys are global, so both are emptied
    // before the fixture goes away.
    ui::setGlobalKey(ui::newKey(Value::number(key::kF9), {}, {}));
    ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, {}));
    UiTest::TearDown();
  }
  Value viewer(bool wrap = false, const std::string& title = "Vizualizare") {
    return editors::newTextWindow(Value::text("O"), Value::number(1), Value::number(0), Value::number(23),
                                  Value::number(79), Value::text(title), {},
                                  Value::array({Value::text("file:" + name)}),
                                  Value::array({Value::text("V"), Value::number(4), Value::logical(wrap)}));
  }
  // F8 takes a picture of the screen whenever it is pressed.
  void snapshots() {
    // A picture is 25 lines, so line r of it, counted from 0, is screen row r. Each press adds one
    // more to shots.
    ui::setGlobalKey(ui::newKey(Value::number(key::kF8), {}, Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                  std::string s;
                                  for (int r = 0; r < 25; ++r) s += row(r) + "\n";
                                  shots.push_back(s);
                                  return Value();
                                }))));
  }
  static std::string lines(int n, const std::string& prefix = "linia ") {
    std::string t;
    for (int i = 1; i <= n; ++i) t += prefix + std::to_string(i) + "\r\n";
    return t;
  }
  testsupport::TempDir dir;
  std::string name;
  std::vector<std::string> shots;
};

TEST_F(ViewerTest, ChangedFileIsShownAgainFromTheTop) {
  writeFile(name, lines(100));
  snapshots();
  // F9 plays the other user: it rewrites the file while the viewer has it open.
  ui::setGlobalKey(ui::newKey(Value::number(key::kF9), {}, Value::block(rt::xpr::makeNativeBlock([this](std::span<const Value>) {
                                writeFile(name, lines(100, "alta "));
                                return Value();
                              }))));
  // PgDn leaves the top first, so that the return to it can be seen. The Down after F9 gives the
  // viewer a key to handle before the second picture.
  for (int k : {key::kPgDn, key::kF8, key::kF9, key::kDown, key::kF8, key::kEsc}) backend->pushKey(k, 10);
  EXPECT_FALSE(ui::popupWindow(viewer(), {}).logical());
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NE(shots[0].find("linia 20"), std::string::npos) << shots[0];
  EXPECT_EQ(shots[0].find("linia 1\n"), std::string::npos);
  EXPECT_NE(shots[1].find("Modificari de alt utilizator !"), std::string::npos) << shots[1];
  // The blank after the 1 keeps "alta 10" from matching.
  EXPECT_NE(shots[1].find("alta 1 "), std::string::npos) << shots[1];
}

// The page, line and column share the title's row: a field that would
// cover the title is left out, the title stays whole.
TEST_F(ViewerTest, ThePositionNeverCoversTheTitle) {
  writeFile(name, lines(100));
  struct Case {
    std::string title;
    std::vector<std::string> shown, absent;
  };
  // The title of 42 characters leaves room for the column only, and 78 characters fill the row
  // between the two borders.
  const Case cases[] = {
      {"Vizualizare", {"Pag:    1", "Lin:    1", "Col:   1"}, {}},
      {"Preluare cursuri pentru operatii de la BNR", {"Col:   1"}, {"Pag:", "Lin:"}},
      {std::string(78, 'T'), {}, {"Pag:", "Lin:", "Col:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    shots.clear();
    snapshots();
    for (int k : {key::kF8, key::kEsc}) backend->pushKey(k, 10);
    ui::popupWindow(viewer(false, c.title), {});
    ASSERT_EQ(shots.size(), 1u);
    std::istringstream in(shots[0]);
    std::string titleRow;
    for (std::string r; std::getline(in, r);)
      if (r.find(c.title) != std::string::npos) titleRow = r;
    // The row is looked up by the complete title, so a title with anything written over it is not
    // found and fails here.
    ASSERT_FALSE(titleRow.empty()) << shots[0];
    for (const std::string& f : c.shown) EXPECT_NE(titleRow.find(f), std::string::npos) << titleRow;
    for (const std::string& f : c.absent) EXPECT_EQ(titleRow.find(f), std::string::npos) << titleRow;
  }
}

TEST_F(ViewerTest, SearchGoesForwardOnlyAndIsCaseBlind) {
  writeFile(name, "xabc la inceput\r\n" + lines(60) + "un cuvint ABCdar mai departe\r\n");
  snapshots();
  auto typeSearch = [&](const char* text) {
    backend->pushKey(key::ctrlLetter('Q'), 10);
    // The cast keeps bytes above 0x7F from turning into negative key codes.
    for (const char* p = text; *p; ++p) backend->pushKey(static_cast<unsigned char>(*p), 10);
    backend->pushKey(key::kEnter, 10);
  };
  backend->pushKey(key::kDown, 10);  // past the first hit
  typeSearch("abc");
  backend->pushKey(key::kF8, 10);
  // A search without a hit must leave the view where it was, so the second picture shows the
  // message together with the line found before.
  typeSearch("nicaieri");
  backend->pushKey(key::kF8, 10);
  backend->pushKey(key::kEsc, 3000);
  ui::popupWindow(viewer(), {});
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NE(shots[0].find("un cuvint ABCdar"), std::string::npos) << shots[0];
  EXPECT_NE(shots[0].find("Lin:   62"), std::string::npos) << shots[0];
  EXPECT_NE(shots[1].find("Text negasit"), std::string::npos) << shots[1];
  EXPECT_NE(shots[1].find("un cuvint ABCdar"), std::string::npos) << shots[1];
}

TEST_F(ViewerTest, LockFreezesRowsAndColumns) {
  std::string text;
  // Adding 100 gives every row number three digits, so the first 4 columns hold exactly "R101" and
  // its like.
  for (int i = 1; i <= 60; ++i) text += "R" + std::to_string(100 + i) + " coloana_" + std::to_string(i) + "\r\n";
  writeFile(name, text);
  snapshots();
  // Two Ctrl-Down freeze two rows and four Ctrl-Right freeze four columns; PgDn and Right then
  // scroll what is left.
  for (int k : {key::kCtrlDown, key::kCtrlDown, key::kCtrlRight, key::kCtrlRight, key::kCtrlRight, key::kCtrlRight,
                key::kCtrlHome, key::kPgDn, key::kRight, key::kF8, key::kEsc})
    backend->pushKey(k, 10);
  ui::popupWindow(viewer(), {});
  ASSERT_EQ(shots.size(), 1u);
  // Rows 1-2 stay; below them the page moved on; the first 4 columns stay
  // while the rest scrolled one column.
  std::istringstream in(shots[0]);
  std::vector<std::string> rows;
  for (std::string r; std::getline(in, r);) rows.push_back(r);
  // The blank in column 5 has scrolled away, so "R101 coloana_" reads "R101coloana_" behind the
  // border.
  EXPECT_EQ(rows[4].rfind("\u2502R101coloana_", 0), 0u) << shots[0];
  EXPECT_EQ(rows[5].rfind("\u2502R102coloana_", 0), 0u) << shots[0];
  EXPECT_EQ(rows[6].rfind("\u2502R119coloana_", 0), 0u) << shots[0];
}

TEST_F(ViewerTest, PrintTextFromAHandleKeepsItsPosition) {
  writeFile(name, "unu\r\ndoi\ttrei\r\n");
  Fd f(name);
  // The position is put after "unu". Printing must still start at the beginning of the file and
  // put the position back at 3 when done.
  lseek(f.fd, 3, SEEK_SET);
  // The settings are numbered from 1, so 41 elements give 1 to 40 and element 0 stays unset.
  rt::xpr::ValueVector o(41);
  o[1] = Value::text("L");
  o[6] = Value::array();
  for (int i : {12, 13, 14, 17, 19, 20}) o[static_cast<size_t>(i)] = Value::number(0);
  o[15] = Value::number(40);
  o[16] = Value::number(66);
  o[18] = Value::number(3);
  editors::TextPageDevice dev;
  editors::printTextTo(Value::array(std::move(o)), Value::text("handle:" + std::to_string(f.fd)), 4, false, 254, dev);
  // The tab comes out as one blank, and no line end follows the last line.
  EXPECT_EQ(dev.text(), "unu\r\ndoi trei");
  // Moving by 0 from the current place only reports the position.
  EXPECT_EQ(lseek(f.fd, 0, SEEK_CUR), 3);
}

}  // namespace
