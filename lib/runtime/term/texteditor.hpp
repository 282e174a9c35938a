// The text-editor base: a text held as lines in a rectangle of the screen,
// with the cursor moves, insertion and overwriting, deletions, word wrap
// with soft line breaks (0x8D LF) and paragraph reform, and painting. It
// knows nothing of user functions, windows or palettes: MEMOEDIT drives it
// key by key and decides which keys reach it. Every line keeps the break it
// ended with (CR LF, a bare LF, or a soft break), so a text that is read and
// given back unchanged keeps its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/console.hpp"

namespace rt::term {

// Byte that marks a line broken by word wrap (followed by LF).
inline constexpr char kSoftBreak = '\x8D';

class TextEditor {
 public:
  // Edits `text` in `rect` (inclusive). Tabs become tabSize blanks (a tab
  // size below 1 gives one blank, so no character is lost). Lines longer
  // than lineLength are wrapped at once when wrap is on.
  TextEditor(std::string_view text, Rect rect, int lineLength, int tabSize, bool editable, bool wrap = true);

  // ---- Keys: the editing and moving keys of the base; true when the key
  // was one of them (even when it changed nothing).
  bool processKey(int keyCode);

  // ---- Actions
  void insertChar(unsigned char c);  // at the cursor (overwrites in overwrite mode)
  void left();
  void right();
  void up();
  void down();
  void home();
  void end();
  void wordLeft();
  void wordRight();
  void pageUp();
  void pageDown();
  void windowTop();     // Ctrl Home: first line of the window
  void windowBottom();  // Ctrl End: last line of the window
  void textTop();       // Ctrl PgUp
  void textBottom();    // Ctrl PgDn: the last line and its end
  void newLine();       // Enter
  void deleteChar();
  void backspace();
  void deleteWordRight();
  void deleteWordLeft();
  void deleteLine();
  void tab();
  void backTab();
  void reformParagraph();

  // ---- State
  bool insertMode() const { return insert_; }
  void setInsertMode(bool on) { insert_ = on; }
  bool wordWrap() const { return wrap_; }
  void toggleWordWrap() { wrap_ = !wrap_; }
  void toggleVerticalScroll() { vscroll_ = !vscroll_; }
  bool editable() const { return editable_; }
  bool changed() const { return changed_; }
  bool saved() const { return saved_; }
  bool exitRequested() const { return exit_; }
  void requestSave() { saved_ = exit_ = true; }
  void requestExit() { exit_ = true; }
  int lineLength() const { return lineLength_; }
  int tabSize() const { return tabSize_; }

  // Cursor: line from 1, column from 0.
  int cursorLine() const { return line_ + 1; }
  int cursorCol() const { return col_; }
  void gotoPos(int line, int col);
  int lineCount() const { return static_cast<int>(lines_.size()); }
  const std::string& lineText(int line) const { return lines_[static_cast<size_t>(line - 1)].text; }
  // Where the window starts in the text (line from 1, column from 0).
  void setWindowOrigin(int line, int col);
  int windowLine() const { return top_ + 1; }
  int windowCol() const { return leftCol_; }
  const Rect& rect() const { return rect_; }

  // The text with the lines' own breaks (soft breaks as 0x8D LF).
  std::string text() const;

  // ---- Painting in `attr`: the whole window, and the cursor placed.
  void paint(std::uint8_t attr);
  void placeCursor();

 private:
  enum class Break : std::uint8_t { kNone, kCrLf, kLf, kSoft };
  struct Line {
    std::string text;
    Break end = Break::kCrLf;
  };
  Line& cur() { return lines_[static_cast<size_t>(line_)]; }
  int rows() const { return rect_.heightRows(); }
  int cols() const { return rect_.widthCols(); }
  void touch() { changed_ = true; }
  void clampCol();
  void scrollToCursor();
  void padTo(Line& l, int col);
  // Re-wraps the paragraph holding the cursor's line (the line and the soft
  // lines around it), keeping the cursor on its character.
  void rewrap();
  void wrapLongParagraphs();
  // Appends `all` cut at the line length (after the last blank that fits,
  // else at the length) as lines ending in soft breaks, the last in lastEnd.
  void cutParagraph(std::string_view all, Break lastEnd, std::vector<Line>& out) const;

  std::vector<Line> lines_;
  Rect rect_;
  int lineLength_ = 79;
  int tabSize_ = 4;
  bool editable_ = true;
  bool wrap_ = true;
  bool insert_ = true;
  bool vscroll_ = true;
  bool changed_ = false;
  bool saved_ = false;
  bool exit_ = false;
  int line_ = 0;  // from 0
  int col_ = 0;
  int top_ = 0;   // first line shown, from 0
  int leftCol_ = 0;
};

}  // namespace rt::term
