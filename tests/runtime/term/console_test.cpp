// The console's screen model on the headless backend: writing, boxes,
// scrolling, saved images, colours, cursor and display batching.
#include <gtest/gtest.h>

#include <memory>

#include "runtime/term/console.hpp"
#include "runtime/term/headless.hpp"

namespace rt::term {
namespace {

struct Screen {
  explicit Screen(int rows = 25, int cols = 80) {
    auto b = std::make_unique<HeadlessBackend>(rows, cols);
    backend = b.get();
    console = std::make_unique<Console>(std::move(b));
  }
  HeadlessBackend* backend;
  std::unique_ptr<Console> console;
};

TEST(Console, SizeAndStartState) {
  Screen s(25, 80);
  EXPECT_EQ(s.console->maxRow(), 24);
  EXPECT_EQ(s.console->maxCol(), 79);
  EXPECT_TRUE(s.console->startError().empty());
  EXPECT_EQ(s.console->colourString(), "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(s.backend->attrAt(0, 0), 0x07);
}

// After a terminal resize the whole picture comes back, the top line too,
// not only what changes next.
TEST(Console, ALostScreenIsDrawnAgain) {
  Screen s(5, 10);
  Console& c = *s.console;
  c.writeText(0, 0, "titlu", 0x1E);
  c.writeText(4, 2, "jos", 0x07);
  c.refresh();
  std::string before = s.backend->screenText();
  s.backend->loseScreen();
  EXPECT_EQ(s.backend->screenText(), before);
  EXPECT_EQ(s.backend->attrAt(0, 0), 0x1E);
}

// A message centred on the bottom line stays centred at the new width, and
// one at the right edge that would be cut moves in whole.
TEST(Console, TheBottomLinesTextIsReadWholeAfterAResize) {
  struct Case {
    int col;
    int cols;
    const char* lastRow;
  };
  const Case cases[] = {{7, 10, "  Esc-ok  "}, {7, 30, "            Esc-ok            "}, {14, 12, "      Esc-ok"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cols);
    Screen s(5, 20);
    Console& c = *s.console;
    c.writeText(4, k.col, "Esc-ok", 0x07);
    c.refresh();
    s.backend->resizeTo(5, k.cols);
    EXPECT_EQ(s.backend->rowText(4), k.lastRow);
  }
}

// A resized terminal: the console takes the new size (so the next screen
// is laid out for it), keeps the picture from the top-left corner and
// moves the bottom line to the new last row, smaller and larger alike.
TEST(Console, AResizedTerminalKeepsThePictureAndTheBottomLineOnTheLastRow) {
  struct Case {
    int rows, cols;
    const char* lastRow;  // the old bottom line, cut or padded to the width
    const char* row1;
  };
  const Case cases[] = {{3, 6, "mesaj ", "mijloc"}, {8, 12, "mesaj       ", "mijloc      "}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.rows);
    Screen s(5, 10);
    Console& c = *s.console;
    c.writeText(0, 0, "titlu", 0x1E);
    c.writeText(1, 0, "mijloc", 0x07);
    c.writeText(3, 0, "ascuns", 0x07);
    c.writeText(4, 0, "mesaj", 0x70);
    c.writeText(4, 5, "     ", 0x70);
    c.refresh();
    int changes = c.sizeChanges();
    s.backend->resizeTo(k.rows, k.cols);
    EXPECT_EQ(c.maxRow(), k.rows - 1);
    EXPECT_EQ(c.maxCol(), k.cols - 1);
    EXPECT_EQ(c.sizeChanges(), changes + 1);
    EXPECT_EQ(s.backend->rowText(k.rows - 1), k.lastRow);
    EXPECT_EQ(s.backend->attrAt(k.rows - 1, k.cols - 1), 0x70);
    EXPECT_EQ(s.backend->rowText(1), k.row1);
    // The old bottom row's place holds no copy of the message.
    if (k.rows > 5) {
      EXPECT_EQ(s.backend->rowText(4), std::string(static_cast<size_t>(k.cols), ' '));
    }
    // Drawing reaches the new edges.
    c.writeText(k.rows - 2, k.cols - 1, "x", 0x07);
    c.refresh();
    EXPECT_EQ(s.backend->charAt(k.rows - 2, k.cols - 1), 'x');
  }
}

TEST(Console, TextIsClippedNeverWrapped) {
  Screen s(5, 10);
  Console& c = *s.console;
  EXPECT_EQ(c.writeText(1, 6, "abcdef", 0x1E), 12);
  c.writeText(2, -2, "xyz", 0x07);
  c.writeText(7, 0, "outside", 0x07);
  c.writeText(-1, 0, "outside", 0x07);
  EXPECT_EQ(s.backend->rowText(1), "      abcd");
  EXPECT_EQ(s.backend->rowText(2), "z         ");
  EXPECT_EQ(s.backend->rowText(0), "          ");  // row 1 did not spill over
  EXPECT_EQ(s.backend->attrAt(1, 9), 0x1E);
  EXPECT_EQ(c.textAt(1, 6, 10), "abcd");
}

TEST(Console, CP852TextShowsAsUnicode) {
  Screen s(3, 20);
  s.console->writeText(0, 0, "\xC7\x83\x8C\xAD\xEE \xC6\xB6\xD7\xB8\xDD \x01\x7F");
  EXPECT_EQ(s.backend->rowText(0).substr(0, 28), "ăâîşţ ĂÂÎŞŢ ☺⌂");
}

TEST(Console, BoxesSingleDoubleAndDegenerate) {
  Screen s(6, 12);
  Console& c = *s.console;
  c.box({0, 0, 3, 5}, kBoxSingle, 0x07);
  c.box({0, 6, 2, 9}, std::string(kBoxDouble) + "#", 0x70);
  c.box({5, 0, 5, 3}, kBoxSingle, 0x07);  // one row: a line
  EXPECT_EQ(s.backend->screenText(),
            "┌────┐╔══╗\n"
            "│    │║##║\n"
            "│    │╚══╝\n"
            "└────┘\n"
            "\n"
            "────");
  EXPECT_EQ(s.backend->attrAt(1, 7), 0x70);
}

TEST(Console, BoxPartlyOffScreenIsClipped) {
  Screen s(3, 5);
  s.console->box({1, 2, 6, 9}, kBoxSingle, 0x07);
  EXPECT_EQ(s.backend->screenText(), "\n  ┌──\n  │");
}

TEST(Console, ImagesRestoreByteExact) {
  Screen s(10, 20);
  Console& c = *s.console;
  for (int r = 0; r < 10; ++r)
    for (int col = 0; col < 20; ++col)
      c.writeText(r, col, std::string(1, static_cast<char>(r * 20 + col)), static_cast<std::uint8_t>(255 - r * 20 - col));
  Rect area{2, 3, 6, 11};
  std::string image = c.saveImage(area);
  ASSERT_EQ(image.size(), 5u * 9u * kImageBytesPerCell);
  // Row-major, character then attribute.
  EXPECT_EQ(static_cast<std::uint8_t>(image[0]), 2 * 20 + 3);
  EXPECT_EQ(static_cast<std::uint8_t>(image[1]), 255 - (2 * 20 + 3));
  EXPECT_EQ(static_cast<std::uint8_t>(image[2 * 9 * 2]), 4 * 20 + 3);  // two rows on
  std::string whole = c.saveImage({0, 0, 9, 19});
  c.fill(area, 'x', 0x4F);
  c.box({1, 1, 8, 15}, kBoxDouble, 0x12);
  c.restoreImage(area, image);
  c.restoreImage({0, 0, 9, 19}, whole);
  EXPECT_EQ(c.saveImage({0, 0, 9, 19}), whole);
  EXPECT_EQ(s.backend->charAt(4, 5), 4 * 20 + 5);  // and the terminal shows it
  EXPECT_EQ(s.backend->attrAt(4, 5), 255 - (4 * 20 + 5));
}

TEST(Console, ImagesOverTheEdgeAndShortImagesAreSafe) {
  Screen s(4, 6);
  Console& c = *s.console;
  c.writeText(3, 4, "ab", 0x1F);
  std::string image = c.saveImage({2, 3, 5, 8});  // half outside
  ASSERT_EQ(image.size(), 4u * 6u * 2u);
  EXPECT_EQ(image.substr(2 * 7, 4), std::string("a\x1F" "b\x1F"));
  EXPECT_EQ(image.substr(2 * 9, 2), std::string(" \x07"));  // outside: default blank
  c.clearScreen();
  c.restoreImage({2, 3, 5, 8}, image);
  EXPECT_EQ(c.textAt(3, 4, 2), "ab");
  c.restoreImage({0, 0, 3, 5}, "Z\x2F");  // shorter than the rectangle
  EXPECT_EQ(c.cellAt(0, 0), (Cell{'Z', 0x2F}));
  EXPECT_EQ(c.cellAt(0, 1), (Cell{' ', 0x07}));
  EXPECT_TRUE(c.saveImage({3, 3, 2, 3}).empty());
}

TEST(Console, ScrollUpDownSidewaysAndClear) {
  Screen s(5, 6);
  Console& c = *s.console;
  for (int r = 0; r < 5; ++r) c.writeText(r, 0, std::string(6, static_cast<char>('a' + r)));
  c.scroll({1, 1, 3, 4}, 1, 0, 0x07);
  EXPECT_EQ(s.backend->screenText(), "aaaaaa\nbccccb\ncddddc\nd    d\neeeeee");
  c.scroll({1, 1, 3, 4}, -2, 0, 0x07);
  EXPECT_EQ(s.backend->screenText(), "aaaaaa\nb    b\nc    c\ndccccd\neeeeee");
  c.scroll({0, 0, 0, 5}, 0, 2, 0x07);
  EXPECT_EQ(s.backend->rowText(0), "aaaa  ");
  c.scroll({4, 0, 4, 5}, 0, 0, 0x30);
  EXPECT_EQ(s.backend->rowText(4), "      ");
  EXPECT_EQ(s.backend->attrAt(4, 0), 0x30);
}

TEST(Console, ColourSettingDrivesStandardWrites) {
  Screen s(3, 10);
  Console& c = *s.console;
  std::string old = c.setColour("W+/B,GR+/R,,,N/BG");
  EXPECT_EQ(old, "W/N,N/W,N/N,N/N,N/W");
  EXPECT_EQ(c.colourString(), "W+/B,GR+/R,N/N,N/N,N/BG");
  c.writeText(0, 0, "x");
  EXPECT_EQ(s.backend->attrAt(0, 0), 0x1F);
  EXPECT_EQ(c.colour(ColourRole::kEnhanced), 0x4E);
  c.setColour(old);
  c.clear({1, 0, 1, 9});
  EXPECT_EQ(s.backend->attrAt(1, 5), 0x07);
}

TEST(Console, CursorPrintAndShape) {
  Screen s(3, 10);
  Console& c = *s.console;
  c.setCursorPos(1, 2);
  c.print("abc");
  EXPECT_EQ(c.cursorCol(), 5);
  EXPECT_EQ(s.backend->rowText(1), "  abc     ");
  EXPECT_EQ(c.setCursorShape(CursorShape::kInsert), CursorShape::kNormal);
  EXPECT_EQ(s.backend->cursorShape(), CursorShape::kInsert);
  EXPECT_EQ(s.backend->cursorCol(), 5);
  c.setCursorPos(50, 50);  // kept as asked, shown clamped
  EXPECT_EQ(c.cursorRow(), 50);
  EXPECT_EQ(s.backend->cursorRow(), 2);
  EXPECT_EQ(s.backend->cursorCol(), 9);
}

TEST(Console, BatchingHoldsOutputUntilTheOuterEnd) {
  Screen s(3, 10);
  Console& c = *s.console;
  int before = s.backend->flushCount();
  c.dispBegin();
  c.dispBegin();
  c.writeText(0, 0, "one");
  c.fill({1, 0, 1, 9}, '-', 0x07);
  c.dispEnd();
  EXPECT_EQ(s.backend->rowText(0), "          ");
  EXPECT_EQ(s.backend->flushCount(), before);
  EXPECT_EQ(c.cellAt(0, 0).ch, 'o');  // the model already has it
  c.dispEnd();
  EXPECT_EQ(s.backend->rowText(0), "one       ");
  EXPECT_EQ(s.backend->flushCount(), before + 1);
  c.dispEnd();  // unmatched: harmless
  EXPECT_EQ(c.dispCount(), 0);
}

TEST(Console, ResumeRepaintsEveryCell) {
  Screen s(3, 10);
  Console& c = *s.console;
  c.writeText(1, 1, "keep", 0x1E);
  c.suspend();
  EXPECT_TRUE(s.backend->suspended());
  // An outside program scribbled over the terminal.
  Cell junk{'#', 0x40};
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 10; ++col) s.backend->writeCells(r, col, &junk, 1);
  c.resume();
  EXPECT_FALSE(s.backend->suspended());
  EXPECT_EQ(s.backend->screenText(), "\n keep\n");
  EXPECT_EQ(s.backend->attrAt(1, 1), 0x1E);
  EXPECT_EQ(s.backend->attrAt(0, 0), 0x07);
}

TEST(Console, BackendThatCannotStartIsReplacedByTheNullOne) {
  struct Broken : Backend {
    bool start(std::string* error) override {
      *error = "TERM=dumb";
      return false;
    }
  };
  testing::internal::CaptureStderr();
  Console c(std::make_unique<Broken>());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c.startError(), "TERM=dumb");
  EXPECT_NE(err.find("TERM=dumb"), std::string::npos);
  EXPECT_EQ(c.backend().name(), "null");
  c.writeText(0, 0, "still works");
  EXPECT_EQ(c.textAt(0, 0, 5), "still");
  EXPECT_EQ(c.inkey(std::nullopt), 0);
}

}  // namespace
}  // namespace rt::term
