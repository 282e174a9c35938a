// The console: the screen model every part of the program draws on, and the
// one key reader. It keeps a shadow buffer of cells {CP852 byte, attribute};
// every read of the screen (saved images, reading text back) comes from it,
// and the backend only renders the changed cells on flush. Keys come from a
// FIFO of stuffed keys first, then from the terminal, through one reader with
// time-out and event mask; all waits read the backend's clock.
// Single-threaded. Drawing is noexcept; only the headless backend of the
// tests throws from a read, when the test's script holds no more input.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/backend.hpp"
#include "runtime/term/colour.hpp"
#include "runtime/term/key_codes.hpp"

namespace rt::term {

// An inclusive screen rectangle, as xBase writes it (top, left, bottom, right).
struct Rect {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  int heightRows() const { return bottom - top + 1; }
  int widthCols() const { return right - left + 1; }
};

// Box strings: top-left, top, top-right, right, bottom-right, bottom,
// bottom-left, left (CP852/CP437 line-drawing bytes); a ninth byte fills.
inline constexpr std::string_view kBoxSingle = "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3";
inline constexpr std::string_view kBoxDouble = "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA";
// Tees of a single frame: top, right, bottom, left (the window manager's
// title separator ends are the right and left ones). CP852 has no mixed
// single/double line bytes; those positions hold letters there.
inline constexpr std::string_view kTeesSingle = "\xC2\xB4\xC1\xC3";

// Bytes per cell of a saved image: the character, then the attribute.
inline constexpr int kImageBytesPerCell = 2;

// Length of one tone tick (the PC timer: 18.2 ticks a second).
inline constexpr double kTicksPerSecond = 18.2;

class Console {
 public:
  // Starts the backend. A backend that cannot start is reported once (on
  // stderr, with its name and the reason) and replaced by the null backend.
  explicit Console(std::unique_ptr<Backend> backend) noexcept;
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  Backend& backend() noexcept { return *backend_; }
  Clock& clock() noexcept { return backend_->clock(); }
  // Empty when the backend started; otherwise the reason it did not.
  const std::string& startError() const noexcept { return startError_; }

  // ---- Geometry: the terminal's size, followed when the terminal is resized
  int maxRow() const noexcept { return rows_ - 1; }
  int maxCol() const noexcept { return cols_ - 1; }
  // How many times the size changed since the start: a screen laid out for
  // one size compares it to know that it must be laid out again.
  int sizeChanges() const noexcept { return sizeChanges_; }
  // Called with the former number of rows and columns after the size
  // changed (the cells already follow it), before the screen is written
  // again: the window layer lays its windows out anew.
  void setResizeHook(std::function<void(int rows, int cols)> hook) { onResize_ = std::move(hook); }

  // ---- Cells (coordinates outside the screen are clipped away)
  // The cell at (row, col); a blank in the default colour outside the screen.
  Cell cellAt(int row, int col) const noexcept;
  // The characters of row `row` from `col`, `count` of them (clipped), as CP852.
  std::string textAt(int row, int col, int count) const;
  // Writes text from (row, col) on one line: what passes the right edge is
  // cut, nothing wraps. Returns the column after the text (even when cut).
  int writeText(int row, int col, std::string_view cp852, std::uint8_t attr) noexcept;
  // The same in the standard colour.
  int writeText(int row, int col, std::string_view cp852) noexcept;
  // Writes at the cursor in the standard colour and moves the cursor after it.
  void print(std::string_view cp852) noexcept;
  void fill(const Rect& r, std::uint8_t ch, std::uint8_t attr) noexcept;
  // Blanks in the standard colour (xBase CLEAR, @ ... CLEAR).
  void clear(const Rect& r) noexcept;
  void clearScreen() noexcept;
  // Draws a frame from an 8-byte box string (a 9th byte fills the inside).
  // A rectangle one row or one column high draws a line of the top or left byte.
  void box(const Rect& r, std::string_view frame, std::uint8_t attr) noexcept;
  // Moves the rectangle's contents up `rows` (negative: down) and left `cols`
  // (negative: right); uncovered cells become blanks of `attr`. Both 0 clear.
  void scroll(const Rect& r, int rows, int cols, std::uint8_t attr) noexcept;
  // The rectangle as an image: kImageBytesPerCell bytes a cell, row-major.
  // Cells outside the screen are stored as blanks in the default colour.
  std::string saveImage(const Rect& r) const;
  // Puts an image back. Cells outside the screen are skipped; an image
  // shorter than the rectangle fills only as far as it goes.
  void restoreImage(const Rect& r, std::string_view image) noexcept;

  // ---- Colours
  // Applies a composite colour string; returns the previous string.
  std::string setColour(std::string_view composite) noexcept;
  const std::string& colourString() const noexcept { return colourString_; }
  std::uint8_t colour(ColourRole role) const noexcept { return colours_[role]; }
  const ColourSet& colours() const noexcept { return colours_; }

  // ---- Cursor
  void setCursorPos(int row, int col) noexcept;
  int cursorRow() const noexcept { return cursorRow_; }
  int cursorCol() const noexcept { return cursorCol_; }
  // Returns the previous shape.
  CursorShape setCursorShape(CursorShape shape) noexcept;
  CursorShape cursorShape() const noexcept { return cursorShape_; }

  // ---- Display batching: nothing reaches the terminal between dispBegin and
  // the matching dispEnd; calls nest.
  void dispBegin() noexcept { ++dispCount_; }
  void dispEnd() noexcept;
  int dispCount() const noexcept { return dispCount_; }
  // Sends changed cells to the backend now (unless inside a batch).
  void refresh() noexcept;

  // ---- Outside programs: the terminal is given back and, after, every cell repainted.
  void suspend() noexcept;
  void resume() noexcept;
  // Between suspend and resume: the prompt on the terminal's own screen and
  // one key awaited there (see Backend::pauseSuspended).
  void pauseSuspended(std::string_view prompt) { backend_->pauseSuspended(prompt); }

  // ---- Keys
  // Reads one key: no wait when `seconds` is nullopt (xBase NIL), without
  // limit when it is 0, otherwise at most that many seconds. Events outside
  // the mask (default: the current event mask) are consumed and dropped.
  // Returns 0 when the wait ended without a key. Stuffed keys come first.
  int inkey(std::optional<double> seconds, std::optional<int> eventMask = std::nullopt);
  // The key the next inkey would return, without removing it; 0 when none is waiting.
  int nextKey();
  // The last key inkey returned (0 before the first).
  int lastKey() const noexcept { return lastKey_; }
  // How many keys inkey has handed out so far.
  std::uint64_t keysRead() const noexcept { return keysRead_; }
  void setLastKey(int code) noexcept { lastKey_ = code; }
  // Appends keys to the stuffed FIFO.
  void stuffKey(int code) { stuffed_.push_back(code); }
  void stuffKeys(const std::vector<int>& codes) { stuffed_.insert(stuffed_.end(), codes.begin(), codes.end()); }
  // Drops the stuffed keys and everything typed ahead.
  void clearTypeAhead();
  int eventMask() const noexcept { return eventMask_; }
  // Returns the previous mask.
  int setEventMask(int mask) noexcept;

  // ---- Mouse
  // A mouse is present unless the terminal has none or env Y_MOUSE is OFF.
  bool mousePresent() const noexcept { return mousePresent_; }
  int mouseRow() const noexcept { return mouseRow_; }
  int mouseCol() const noexcept { return mouseCol_; }
  bool leftButtonDown() const noexcept { return leftDown_; }

  // ---- Tones
  // A tone of `frequencyHz` for `ticks` (1/18.2 s). With BEEP=OFF (read when
  // the console starts) it is a pause of 0.1 s that ends early when input
  // arrives and leaves that input to be read.
  void tone(double frequencyHz, double ticks);
  bool beepOff() const noexcept { return beepOff_; }
  void setBeepOff(bool off) noexcept { beepOff_ = off; }
  // Waits at most `ms` for input without taking it; true when input is waiting.
  bool waitForInput(std::int64_t ms);

 private:
  struct Pending {
    int code;
    int maskBit;
  };
  bool inside(int row, int col) const noexcept { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }
  Cell& at(int row, int col) noexcept { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }
  const Cell& at(int row, int col) const noexcept { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }
  void put(int row, int col, Cell c) noexcept;
  void markAll() noexcept;
  // Takes the backend's size when it changed: the cells are kept from the
  // top-left corner and the last row stays the last row.
  void followSize() noexcept;
  void flushIfIdle() noexcept;
  void flushNow() noexcept;
  // Reads one event from the backend into terminal_ (translated, double clicks
  // made); false when none came within waitMs.
  bool pullEvent(std::int64_t waitMs);

  std::unique_ptr<Backend> backend_;
  std::string startError_;
  int rows_ = 25;
  int cols_ = 80;
  int sizeChanges_ = 0;
  std::function<void(int, int)> onResize_;
  std::vector<Cell> cells_;
  std::vector<int> dirtyFrom_;  // per row: first changed column, cols_ when clean
  std::vector<int> dirtyTo_;    // per row: last changed column
  int dispCount_ = 0;

  ColourSet colours_;
  std::string colourString_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  CursorShape cursorShape_ = CursorShape::kNormal;
  bool cursorChanged_ = true;

  std::deque<int> stuffed_;
  std::deque<Pending> terminal_;
  int lastKey_ = 0;
  std::uint64_t keysRead_ = 0;
  int eventMask_ = kEventKeyboard;

  bool mousePresent_ = false;
  int mouseRow_ = 0;
  int mouseCol_ = 0;
  bool leftDown_ = false;
  std::int64_t doubleClickMs_ = 500;
  int lastPressCode_ = 0;
  std::int64_t lastPressMs_ = 0;
  int lastPressRow_ = -1;
  int lastPressCol_ = -1;

  bool beepOff_ = false;
};

// The console the program draws on. Before one is installed this is a console
// on the null backend (80x25), so nothing ever dereferences a missing console.
Console& console() noexcept;
// The short name the screen code uses for it.
inline Console& con() noexcept { return console(); }
// Makes `c` the program's console; returns the previous one (which may be null).
std::unique_ptr<Console> installConsole(std::unique_ptr<Console> c) noexcept;

}  // namespace rt::term
