// List windows, the file chooser, the message pager and the GET validators.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/term/key_codes.hpp"
#include "support/tempdir.hpp"
#include "tests/lib/ui/ui_fixture.hpp"
#include "ui/getlib.hpp"
#include "ui/listw.hpp"
#include "tools/yfileman.hpp"
#include "ui/ui_int.hpp"
#include "ui/ykeys.hpp"
#include "ui/yopt.hpp"

namespace uitest {
namespace {

using namespace ui;
namespace key = rt::term::key;

// The block reads its first argument as the row number and cuts it to an int, so row 4 shows as
// "Rind 4". It doesn't check the argument count, so whoever evaluates it has to pass at least one.
Value rowBlock() {
  return Value::block(rt::xpr::makeNativeBlock([](std::span<const Value> a) -> Value {
    return Value::text("Rind " + std::to_string(static_cast<int>(a[0].num())));
  }));
}

// Builds a one-column list whose last array holds the current row, the screen line it stands on
// and the number of rows. With rows = 0 the first two still start at 1.
Value list(int rows, int top = 5, int bottom = 11) {
  Value cols = Value::array({newLColumn(Value::text("Denumire  "), rowBlock(), {})});
  return newListWindow(Value::text(""), Value::number(top), Value::number(10), Value::number(bottom), {}, {}, cols,
                       Value::array({Value::number(1), Value::number(1), Value::number(rows)}));
}

TEST_F(UiTest, ListMovesScrollAndBeepAtTheEnds) {
  Value w = list(20);  // rows 5..11 framed with headings: 3 visible lines
  createWindow(w);
  activateWindow(w);
  // Reads the window's parameters afresh on each call, so the checks after a move see the new
  // state: p(1) is the current row, p(2) its line within the visible part.
  auto p = [&](int n) { return static_cast<int>(elNum(el(w, kWParams), n)); };
  EXPECT_EQ(elNum(el(w, kWWork), 1), 3);
  size_t tones = backend->tones().size();
  listUp(w);
  EXPECT_EQ(backend->tones().size(), tones + 1);  // already on row 1
  listDown(w);
  listDown(w);
  listDown(w);  // scrolls: row 4 on the last line
  EXPECT_EQ(p(1), 4);
  EXPECT_EQ(p(2), 3);
  int dataTop = static_cast<int>(elNum(w, kWOriginRow));
  EXPECT_EQ(rt::term::console().textAt(dataTop, 11, 6), "Rind 2");
  listEnd(w);  // the last row on the last line but one
  EXPECT_EQ(p(1), 20);
  EXPECT_EQ(p(2), 2);
  listDown(w);  // below the last row: a beep, nothing moves
  EXPECT_EQ(p(1), 20);
  listHome(w);
  EXPECT_EQ(p(1), 1);
  listPageDown(w);
  EXPECT_EQ(p(1), 3);  // the last row of the page becomes the first
  EXPECT_EQ(p(2), 1);
  listPageUp(w);
  EXPECT_EQ(p(1), 1);
  deactivateWindow(true, true);
  destroyWindow(w);
}

TEST_F(UiTest, EmptyListRefusesMovesAndEnterStillAccepts) {
  Value w = list(0);
  backend->pushKeys({});
  backend->pushKey(key::kDown, 10);
  backend->pushKey(key::kEnd, 10);
  backend->pushKey(key::kEnter, 10);
  // Pushed keys only wait in the queue until popupWindow reads them, so this count is the state
  // before any of them acts. Down and End then add one tone apiece and Enter adds none.
  size_t tones = backend->tones().size();
  Value r = popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(backend->tones().size(), tones + 2);
}

// Gives each test its own temporary tree, with files inside and outside the *.dbf mask and one
// file a level deeper.
class FileManTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    namespace fs = std::filesystem;
    // Creates the missing parent DATA as well. SUB2 is made before ARHIVA, so a listing in
    // creation order would not pass the sorting check.
    fs::create_directories(dir.path().string() + "/DATA/SUB2");
    fs::create_directories(dir.path().string() + "/DATA/ARHIVA");
    for (const char* f : {"/DATA/PLAN.DBF", "/DATA/BAL.DBF", "/DATA/NOTE.TXT", "/DATA/ARHIVA/VECHI.DBF"})
      std::ofstream(dir.path().string() + f) << "x";
  }
  // Takes the names from the window's work data in display order. The window must have been
  // created first, because the array pointer is dereferenced without a check.
  std::vector<std::string> names(const Value& w) {
    std::vector<std::string> out;
    for (const auto& e : *el(el(w, kWWork), 2).arr()) out.push_back(elText(e, 1));
    return out;
  }
  testsupport::TempDir dir;
};

TEST_F(FileManTest, DirectoriesFirstThenMatchingFilesCaseBlind) {
  // The lower-case mask has to find upper-case names and leave out NOTE.TXT. The directories are
  // listed although they don't fit the mask, and each group is in alphabetical order.
  Value w = tools::newFileMan(
      Value::text(""), {}, {}, {}, {}, {},
      Value::array({Value::number(1), Value::number(1), {}, Value::text(dir.path().string() + "/DATA/*.dbf")}));
  createWindow(w);
  EXPECT_EQ(names(w), (std::vector<std::string>{"..", "ARHIVA", "SUB2", "BAL.DBF", "PLAN.DBF"}));
  destroyWindow(w);
}

TEST_F(FileManTest, EnterDescendsAltEnterChoosesAndRootHasNoParent) {
  Value w = tools::newFileMan(
      Value::text(""), {}, {}, {}, {}, {},
      Value::array({Value::number(1), Value::number(1), {}, Value::text(dir.path().string() + "/DATA/*.DBF")}));
  backend->pushKey(key::kDown, 10);   // ARHIVA
  backend->pushKey(key::kEnter, 10);  // descends
  backend->pushKey(key::kDown, 10);   // VECHI.DBF under ".."
  backend->pushKey(key::kEnter, 10);  // a file: chosen
  Value r = popupWindow(w, {});
  EXPECT_TRUE(r.logical());
  EXPECT_EQ(elText(el(w, kWParams), 5), dir.path().string() + "/DATA/ARHIVA/VECHI.DBF");

  // The start path has no mask here. The cursor begins on "..", so one Down reaches ARHIVA, and
  // Alt+Enter returns its path without entering it or adding a slash.
  Value d = tools::newFileMan(
      Value::text(""), {}, {}, {}, {}, {},
      Value::array({Value::number(1), Value::number(1), {}, Value::text(dir.path().string() + "/DATA")}));
  backend->pushKey(key::kDown, 10);
  backend->pushKey(key::kAltEnter, 10);  // a directory chosen as it is
  EXPECT_TRUE(popupWindow(d, {}).logical());
  EXPECT_EQ(elText(el(d, kWParams), 5), dir.path().string() + "/DATA/ARHIVA");

  Value root = tools::newFileMan(Value::text(""), {}, {}, {}, {}, {},
                                 Value::array({Value::number(1), Value::number(1), {}, Value::text("/")}));
  // Creating the window is enough to fill the list, so no keys are needed. What the root holds
  // depends on the machine, hence the check is just that ".." is absent.
  createWindow(root);
  auto n = names(root);
  EXPECT_TRUE(std::find(n.begin(), n.end(), "..") == n.end());
  destroyWindow(root);
  EXPECT_TRUE(tools::maskMatches("PLAN.DBF", "p*.dbf"));
  EXPECT_FALSE(tools::maskMatches("PLAN.DBX", "*.dbf"));
}

Value message(const std::string& title) {
  return newMessage(Value::text(""), {}, {}, Value::text(title), {}, Value::array({Value::text("linie de " + title)}));
}

TEST_F(UiTest, PagerCyclesAndHelpMenuListsTitles) {
  Value ws = Value::array({message("Unu"), message("Doi"), message("Trei")});
  // Starting at message 1, the keys lead through 2, 3, 1 and 3, and Esc makes the pager return the
  // number of the message it was showing.
  backend->pushKey(key::kPgDn, 10);
  backend->pushKey(key::kPgDn, 10);
  backend->pushKey(key::kPgDn, 10);  // from the third back to the first
  backend->pushKey(key::kPgUp, 10);  // and back to the third
  backend->pushKey(key::kEsc, 10);
  EXPECT_EQ(pageMessages(ws, 1), 3);

  // The help menu: three titles; choosing the second pages from it.
  backend->pushKey(key::kDown, 10);
  backend->pushKey(key::kEnter, 10);
  backend->pushKey(key::kEsc, 10);
  EXPECT_EQ(helpMenuOf(ws, 1), 2);
  EXPECT_EQ(endMessage([&] { pageMessages(Value::array({win("", 1, 1, 5, 20)}), 1); }),
            "Nu este fereastra de tip: MESSAGE !");
}

TEST_F(UiTest, MessageLineLongerThanTheScreenIsCut) {
  // The 120 characters exceed the 80 columns, so the window takes columns 0 to 79. Column 79 holds
  // the frame and column 78 stays blank, which leaves the text no further than column 77.
  Value w = newMessage(Value::text(""), {}, {}, {}, {}, Value::array({Value::text(std::string(120, 'x'))}));
  createWindow(w);
  EXPECT_EQ(elNum(w, kWLeft), 0);
  EXPECT_EQ(elNum(w, kWRight), 79);
  EXPECT_EQ(rt::term::console().textAt(static_cast<int>(elNum(w, kWOriginRow)), 78, 2), " \xB3");
  destroyWindow(w);
}

TEST_F(UiTest, ValidatorMessages) {
  std::string err;
  // Both bounds appear in the message, and the upper one is inclusive: 13 fails against 1 to 12
  // while 12 passes. A text value is refused too, not converted.
  EXPECT_FALSE(validRange(Value::number(13), Value::number(1), Value::number(12), &err));
  EXPECT_EQ(err, "Eroare interval: 1 - 12,  ESC - abandon");
  EXPECT_TRUE(validRange(Value::number(12), Value::number(1), Value::number(12), &err));
  EXPECT_FALSE(validRange(Value::text("x"), Value::number(1), Value::number(12), &err));
  EXPECT_FALSE(validDate(Value::date(0), &err));
  EXPECT_EQ(err, "Data eronata !  ESC - abandon");
  // A name made of blanks alone counts as missing, so it gets the same answer as no name.
  EXPECT_FALSE(validName(Value::text("   "), &err));
  EXPECT_EQ(err, "Lipseste denumirea !  ESC - abandon");
  EXPECT_TRUE(validName(Value::text("Ion"), &err));
  // Without a reader there is no active GET: Y_VALID only answers.
  EXPECT_FALSE(rt::xpr::callFunction("Y_VALID", std::vector<Value>{Value::logical(false), Value::text("m")}).logical());
}

}  // namespace
}  // namespace uitest
