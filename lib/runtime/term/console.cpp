/*
 * Keeps the screen as a grid of cells in memory, sends marked spans of it to the backend, and
 * turns backend events into key codes. Drawing calls end in put, which widens a span per row;
 * flushNow sends the spans and places the cursor, and flushIfIdle holds it back while a batch is
 * open. Input passes through pullEvent into terminal_, where inkey and nextKey pick by mask once
 * the stuffed keys are used up. The repaint callback enters from the backend's side: it adopts a
 * new size, then marks and sends the whole grid.
 */
#include "runtime/term/console.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/term/key_codes.hpp"

namespace rt::term {
namespace {

// An environment switch such as BEEP=OFF: upper-cased, trailing blanks ignored.
bool envIsOff(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return false;
  std::string s(v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s == "OFF";
}

// Enough to drain any burst of typed-ahead input without looping for ever on
// a stream that never stops (a mouse being moved).
constexpr int kMaxDrainEvents = 4096;

}  // namespace

Console::Console(std::unique_ptr<Backend> backend) noexcept
    : backend_(backend ? std::move(backend) : std::make_unique<Backend>()) {
  std::string error;
  bool ok = false;
  // The constructor is noexcept, so an exception leaving start would end the program; it counts as
  // a failed start instead.
  try {
    ok = backend_->start(&error);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    startError_ = error.empty() ? "motiv necunoscut" : error;
    // Reported once, here: the rest of the run draws nowhere.
    std::fprintf(stderr, "Terminalul (%s) nu poate fi pornit: %s\n", backend_->name().c_str(), startError_.c_str());
    // Called although start failed, so a backend's stop has to cope with a start that got only
    // part of the way.
    backend_->stop();
    backend_ = std::make_unique<Backend>();
  }
  // At least one row and one column, because the last-row arithmetic and the cursor clamps need a
  // non-empty range.
  rows_ = std::max(1, backend_->rows());
  cols_ = std::max(1, backend_->cols());
  cells_.assign(static_cast<std::size_t>(rows_) * cols_, Cell{' ', kDefaultAttribute});
  // An empty span runs from cols_ to -1, so the min and max in put work on a clean row without a
  // special case.
  dirtyFrom_.assign(rows_, cols_);
  dirtyTo_.assign(rows_, -1);
  setColour("");
  mousePresent_ = backend_->hasMouse() && !envIsOff("Y_MOUSE");
  beepOff_ = envIsOff("BEEP");
  // The callback keeps this console's address, which stays good because a console can be neither
  // copied nor moved. The size comes first, so that markAll covers the new grid.
  backend_->setRepaint([this] {
    followSize();
    markAll();
    flushNow();
  });
  markAll();
  flushNow();
}

Console::~Console() {
  if (backend_) backend_->stop();
}

// ---- Cells

Cell Console::cellAt(int row, int col) const noexcept {
  return inside(row, col) ? at(row, col) : Cell{' ', kDefaultAttribute};
}

std::string Console::textAt(int row, int col, int count) const {
  std::string out;
  // Clips both ends: col -2 with count 5 yields the three characters of columns 0 to 2.
  for (int c = std::max(col, 0); c < col + count && c < cols_ && row >= 0 && row < rows_; ++c)
    out.push_back(static_cast<char>(at(row, c).ch));
  return out;
}

void Console::put(int row, int col, Cell c) noexcept {
  if (!inside(row, col)) return;
  Cell& cell = at(row, col);
  // An unchanged cell is not marked, so redrawing the same picture sends nothing.
  if (cell == c) return;
  cell = c;
  // One span per row, so it may take in unchanged cells: changes at columns 3 and 70 send
  // everything from 3 to 70.
  dirtyFrom_[row] = std::min(dirtyFrom_[row], col);
  dirtyTo_[row] = std::max(dirtyTo_[row], col);
}

// Builds the new grid completely before touching rows_, cols_ and cells_, because at() finds a
// cell by the old width until then. It marks nothing itself; the repaint callback does that
// afterwards.
void Console::followSize() noexcept {
  const int rows = std::max(1, backend_->rows()), cols = std::max(1, backend_->cols());
  if (rows == rows_ && cols == cols_) return;
  // The picture keeps its top-left corner; the bottom line, where messages
  // and questions appear, moves to the new last row. What the old screen did
  // not cover is blank until something is drawn there.
  std::vector<Cell> cells(static_cast<std::size_t>(rows) * cols, Cell{' ', kDefaultAttribute});
  auto copyRow = [&](int from, int to) {
    for (int c = 0; c < std::min(cols, cols_); ++c) cells[static_cast<std::size_t>(to) * cols + c] = at(from, c);
  };
  // Leaves out the old bottom line, which is placed separately. From 25 to 30 rows, rows 0-23
  // stay, old row 24 goes to row 29, and rows 24-28 are blank.
  for (int r = 0; r < std::min(rows, rows_) - 1; ++r) copyRow(r, r);
  // The bottom line's text: a centred one is centred again, one that would
  // be cut moves in so that it is read whole when it fits.
  const int last = rows_ - 1;
  int from = 0, to = cols_ - 1;
  while (from <= to && at(last, from).ch == ' ') ++from;
  while (to >= from && at(last, to).ch == ' ') --to;
  const int width = to - from + 1;
  int shift = 0;
  if (from <= to && width <= cols) {
    // Equal margins make from + to equal cols_ - 1, and 2 columns of slack are allowed. Text at
    // 30-49 of 80 columns sums to 79, so at 100 columns it shifts by 10 to 40-59.
    if (std::abs(from + to - (cols_ - 1)) <= 2) shift = (cols - width) / 2 - from;
    else if (to > cols - 1) shift = cols - 1 - to;
  }
  // Takes the colour of the old line's first cell, so that a coloured bar goes on across the
  // columns it did not cover.
  const Cell blank{' ', at(last, 0).attr};
  for (int c = 0; c < cols; ++c) {
    const int src = c - shift;
    cells[static_cast<std::size_t>(rows - 1) * cols + c] = src >= 0 && src < cols_ ? at(last, src) : blank;
  }
  const int oldRows = rows_, oldCols = cols_;
  rows_ = rows;
  cols_ = cols;
  cells_ = std::move(cells);
  dirtyFrom_.assign(rows_, cols_);
  dirtyTo_.assign(rows_, -1);
  cursorRow_ = std::clamp(cursorRow_, 0, rows_ - 1);
  cursorCol_ = std::clamp(cursorCol_, 0, cols_ - 1);
  ++sizeChanges_;
  // Runs last, when grid, spans and cursor already agree with the new size, so the hook may draw.
  if (onResize_) onResize_(oldRows, oldCols);
}

void Console::markAll() noexcept {
  for (int r = 0; r < rows_; ++r) {
    dirtyFrom_[r] = 0;
    dirtyTo_[r] = cols_ - 1;
  }
  cursorChanged_ = true;
}

// Characters left of column 0 are skipped one by one, those past the right edge end the loop.
// "HELLO" at column 78 of 80 writes "HE" and still returns 83.
int Console::writeText(int row, int col, std::string_view text, std::uint8_t attr) noexcept {
  if (row >= 0 && row < rows_) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      long c = static_cast<long>(col) + static_cast<long>(i);
      if (c >= cols_) break;
      if (c >= 0) put(row, static_cast<int>(c), Cell{static_cast<std::uint8_t>(text[i]), attr});
    }
    flushIfIdle();
  }
  long end = static_cast<long>(col) + static_cast<long>(text.size());
  // The cap keeps the result within int however long the text is.
  return static_cast<int>(std::min<long>(end, 1L << 30));
}

int Console::writeText(int row, int col, std::string_view text) noexcept {
  return writeText(row, col, text, colours_[ColourRole::kStandard]);
}

void Console::print(std::string_view text) noexcept {
  int next = writeText(cursorRow_, cursorCol_, text, colours_[ColourRole::kStandard]);
  // The column may lie past the right edge; it is stored as it is and clamped only when the cursor
  // is sent.
  setCursorPos(cursorRow_, next);
}

void Console::fill(const Rect& r, std::uint8_t ch, std::uint8_t attr) noexcept {
  // Clipped before the loops, so a huge rectangle costs no more than the visible cells.
  int top = std::max(r.top, 0), bottom = std::min(r.bottom, rows_ - 1);
  int left = std::max(r.left, 0), right = std::min(r.right, cols_ - 1);
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) put(y, x, Cell{ch, attr});
  flushIfIdle();
}

void Console::clear(const Rect& r) noexcept { fill(r, ' ', colours_[ColourRole::kStandard]); }

void Console::clearScreen() noexcept {
  clear(Rect{0, 0, rows_ - 1, cols_ - 1});
  setCursorPos(0, 0);
}

void Console::box(const Rect& r, std::string_view frame, std::uint8_t attr) noexcept {
  if (frame.size() < 8 || r.bottom < r.top || r.right < r.left) return;
  auto b = [&](int i) { return static_cast<std::uint8_t>(frame[static_cast<std::size_t>(i)]); };
  // The batch keeps the nested fill from sending a half-drawn frame.
  dispBegin();
  if (r.top == r.bottom) {
    fill(r, b(1), attr);
  } else if (r.left == r.right) {
    fill(r, b(7), attr);
  } else {
    // The frame's bytes run clockwise from the top-left corner, so even indexes are corners and
    // odd ones sides.
    put(r.top, r.left, Cell{b(0), attr});
    put(r.top, r.right, Cell{b(2), attr});
    put(r.bottom, r.right, Cell{b(4), attr});
    put(r.bottom, r.left, Cell{b(6), attr});
    for (int x = r.left + 1; x < r.right; ++x) {
      put(r.top, x, Cell{b(1), attr});
      put(r.bottom, x, Cell{b(5), attr});
    }
    for (int y = r.top + 1; y < r.bottom; ++y) {
      put(y, r.right, Cell{b(3), attr});
      put(y, r.left, Cell{b(7), attr});
    }
    // A frame two rows or two columns wide has no inside: the rectangle comes out reversed and
    // fill draws nothing.
    if (frame.size() >= 9) fill(Rect{r.top + 1, r.left + 1, r.bottom - 1, r.right - 1}, b(8), attr);
  }
  dispEnd();
}

void Console::scroll(const Rect& r, int rows, int cols, std::uint8_t attr) noexcept {
  Rect c{std::max(r.top, 0), std::max(r.left, 0), std::min(r.bottom, rows_ - 1), std::min(r.right, cols_ - 1)};
  if (c.bottom < c.top || c.right < c.left) return;
  if (rows == 0 && cols == 0) {
    fill(c, ' ', attr);
    return;
  }
  // Source and target overlap, so the cells are read from a copy; in place, a cell could be
  // overwritten before it was moved.
  std::vector<Cell> before;
  before.reserve(static_cast<std::size_t>(c.heightRows()) * c.widthCols());
  for (int y = c.top; y <= c.bottom; ++y)
    for (int x = c.left; x <= c.right; ++x) before.push_back(at(y, x));
  for (int y = c.top; y <= c.bottom; ++y) {
    for (int x = c.left; x <= c.right; ++x) {
      // Works from the target back to its source. With rows 1 on rows 5-7, row 5 takes row 6, row
      // 6 takes row 7, and row 7 finds no source and turns blank.
      long sy = static_cast<long>(y) + rows, sx = static_cast<long>(x) + cols;
      Cell cell{' ', attr};
      if (sy >= c.top && sy <= c.bottom && sx >= c.left && sx <= c.right)
        cell = before[static_cast<std::size_t>((sy - c.top) * c.widthCols() + (sx - c.left))];
      put(y, x, cell);
    }
  }
  flushIfIdle();
}

std::string Console::saveImage(const Rect& r) const {
  std::string image;
  if (r.bottom < r.top || r.right < r.left) return image;
  image.reserve(static_cast<std::size_t>(r.heightRows()) * r.widthCols() * kImageBytesPerCell);
  for (int y = r.top; y <= r.bottom; ++y) {
    for (int x = r.left; x <= r.right; ++x) {
      // Read through cellAt, so off-screen cells also take up their two bytes and the image keeps
      // the full size of the rectangle.
      Cell c = cellAt(y, x);
      image.push_back(static_cast<char>(c.ch));
      image.push_back(static_cast<char>(c.attr));
    }
  }
  return image;
}

void Console::restoreImage(const Rect& r, std::string_view image) noexcept {
  std::size_t i = 0;
  for (int y = r.top; y <= r.bottom; ++y) {
    // The offset also advances over cells that put clips away, which keeps the rest of the image
    // aligned.
    for (int x = r.left; x <= r.right; ++x, i += kImageBytesPerCell) {
      // Both bytes of a cell must be there; an odd last byte is ignored.
      if (i + 1 >= image.size()) {
        flushIfIdle();
        return;
      }
      put(y, x, Cell{static_cast<std::uint8_t>(image[i]), static_cast<std::uint8_t>(image[i + 1])});
    }
  }
  flushIfIdle();
}

// ---- Colours

std::string Console::setColour(std::string_view composite) noexcept {
  std::string previous = colourString_;
  // Done before colourString_ is cleared, since the caller may pass a view of that very string, as
  // colourString() hands it out.
  colours_ = applyColourString(colours_, composite);
  // Kept in the canonical notation, so that a string read back and set again
  // gives exactly the same attributes.
  colourString_.clear();
  for (std::size_t i = 0; i < colours_.attributes.size(); ++i) {
    if (i) colourString_ += ',';
    colourString_ += colourToString(colours_.attributes[i]);
  }
  return previous;
}

// ---- Cursor

void Console::setCursorPos(int row, int col) noexcept {
  if (row == cursorRow_ && col == cursorCol_) return;
  cursorRow_ = row;
  cursorCol_ = col;
  cursorChanged_ = true;
  flushIfIdle();
}

CursorShape Console::setCursorShape(CursorShape shape) noexcept {
  CursorShape previous = cursorShape_;
  if (shape != cursorShape_) {
    cursorShape_ = shape;
    cursorChanged_ = true;
    flushIfIdle();
  }
  return previous;
}

// ---- Batching and flushing

void Console::dispEnd() noexcept {
  // A surplus dispEnd is harmless, as the count stops at 0; after two dispBegin calls the first
  // dispEnd still sends nothing.
  if (dispCount_ > 0) --dispCount_;
  flushIfIdle();
}

void Console::refresh() noexcept { flushIfIdle(); }

void Console::flushIfIdle() noexcept {
  if (dispCount_ == 0) flushNow();
}

// Does not look at dispCount_, so the repaint callback, suspend and resume send even inside a
// batch. A moved or reshaped cursor is reason enough to flush, without a changed cell.
void Console::flushNow() noexcept {
  bool any = cursorChanged_;
  for (int r = 0; r < rows_; ++r) {
    if (dirtyTo_[r] < dirtyFrom_[r]) continue;
    // The cells of a row lie side by side, so a pointer and a count describe the span: columns 3
    // to 70 are 68 cells.
    backend_->writeCells(r, dirtyFrom_[r], &at(r, dirtyFrom_[r]), dirtyTo_[r] - dirtyFrom_[r] + 1);
    dirtyFrom_[r] = cols_;
    dirtyTo_[r] = -1;
    any = true;
  }
  if (!any) return;
  // Writing moves the terminal's cursor, so it is placed again on every flush.
  backend_->setCursor(std::clamp(cursorRow_, 0, rows_ - 1), std::clamp(cursorCol_, 0, cols_ - 1), cursorShape_);
  cursorChanged_ = false;
  backend_->flush();
}

void Console::suspend() noexcept {
  // What is still waiting goes out while the terminal is ours.
  flushNow();
  backend_->suspend();
}

void Console::resume() noexcept {
  backend_->resume();
  // An outside program may have written anywhere, so the spans alone no longer tell what the
  // terminal shows.
  markAll();
  flushNow();
}

// ---- Keys

int Console::setEventMask(int mask) noexcept {
  int previous = eventMask_;
  eventMask_ = mask;
  return previous;
}

// Queues events unfiltered with their mask bit; the mask is applied on reading, so a change of
// mask also covers events already queued.
bool Console::pullEvent(std::int64_t waitMs) {
  auto ev = backend_->readEvent(waitMs);
  if (!ev) return false;
  if (ev->kind == InputEvent::Kind::kKey) {
    terminal_.push_back({ev->keyCode, kEventKeyboard});
    return true;
  }
  // Position and left button state are updated here, even for events the mask later drops.
  mouseRow_ = ev->row;
  mouseCol_ = ev->col;
  int code = 0, bit = 0;
  switch (ev->action) {
    case MouseAction::kMove: code = key::kMouseMove; bit = kEventMove; break;
    case MouseAction::kLeftDown: code = key::kLeftDown; bit = kEventLeftDown; leftDown_ = true; break;
    case MouseAction::kLeftUp: code = key::kLeftUp; bit = kEventLeftUp; leftDown_ = false; break;
    case MouseAction::kRightDown: code = key::kRightDown; bit = kEventRightDown; break;
    case MouseAction::kRightUp: code = key::kRightUp; bit = kEventRightUp; break;
    case MouseAction::kWheelForward: code = key::kWheelForward; bit = kEventWheel; break;
    case MouseAction::kWheelBackward: code = key::kWheelBackward; bit = kEventWheel; break;
  }
  if (code == key::kLeftDown || code == key::kRightDown) {
    // The terminal reports presses only; a second press of the same button on
    // the same cell soon after the first is the double click. A third press
    // starts over, so a triple click is a double click and a press.
    std::int64_t now = clock().nowMs();
    // The limit is inclusive: presses at 1000 and 1500 ms make a double click, at 1000 and 1501 ms
    // they do not.
    if (lastPressCode_ == code && now - lastPressMs_ <= doubleClickMs_ && lastPressRow_ == ev->row &&
        lastPressCol_ == ev->col) {
      // Only the code changes; the mask bit remains that of the press, so a mask that lets presses
      // through gets double clicks too.
      code = code == key::kLeftDown ? key::kLeftDouble : key::kRightDouble;
      lastPressCode_ = 0;
    } else {
      lastPressCode_ = code;
      lastPressMs_ = now;
      lastPressRow_ = ev->row;
      lastPressCol_ = ev->col;
    }
  }
  terminal_.push_back({code, bit});
  return true;
}

int Console::inkey(std::optional<double> seconds, std::optional<int> eventMask) {
  int mask = eventMask.value_or(eventMask_);
  // Brings the screen up to date before a possible wait, unless a batch is open.
  flushIfIdle();
  // Stuffed keys skip the mask.
  if (!stuffed_.empty()) {
    lastKey_ = stuffed_.front();
    stuffed_.pop_front();
    ++keysRead_;
    return lastKey_;
  }
  // NIL and negative waits do not wait; 0 waits without limit.
  std::int64_t waitMs = !seconds || *seconds < 0 ? 0 : *seconds == 0 ? -1 : std::llround(*seconds * 1000.0);
  // Fixed once, so dropped events do not prolong the wait: with 1.5 seconds and a masked-out move
  // after 400 ms, 1100 ms remain.
  std::int64_t deadline = clock().nowMs() + std::max<std::int64_t>(waitMs, 0);
  for (;;) {
    while (!terminal_.empty()) {
      Pending p = terminal_.front();
      terminal_.pop_front();
      if (p.maskBit & mask) {
        lastKey_ = p.code;
        ++keysRead_;
        return p.code;
      }
    }
    std::int64_t left = waitMs < 0 ? -1 : std::max<std::int64_t>(deadline - clock().nowMs(), 0);
    if (!pullEvent(left)) {
      // A wait without limit that the backend ends has no input to wait for
      // (no terminal: a tool running a script). Esc, so that every dialog,
      // editor and menu ends as abandoned instead of asking again at once,
      // for ever.
      if (waitMs < 0) {
        // This Esc becomes the last key but is not counted in keysRead_. A wait that merely times
        // out changes neither.
        lastKey_ = key::kEsc;
        return key::kEsc;
      }
      return 0;
    }
  }
}

int Console::nextKey() {
  if (!stuffed_.empty()) return stuffed_.front();
  // Moves what has arrived into terminal_, where it stays for inkey. An inkey called with its own
  // mask may therefore return something else than this reports.
  for (int i = 0; i < kMaxDrainEvents && pullEvent(0); ++i) {
  }
  for (const Pending& p : terminal_)
    if (p.maskBit & eventMask_) return p.code;
  return 0;
}

void Console::clearTypeAhead() {
  stuffed_.clear();
  // Pulled through the normal path before the queue is emptied, so the mouse position and button
  // state still follow the dropped events.
  for (int i = 0; i < kMaxDrainEvents && pullEvent(0); ++i) {
  }
  terminal_.clear();
}

bool Console::waitForInput(std::int64_t ms) {
  // The mask plays no part: a queued mouse move counts as input even if inkey would drop it.
  if (!stuffed_.empty() || !terminal_.empty()) return true;
  flushIfIdle();
  return pullEvent(ms);
}

// ---- Tones

void Console::tone(double frequencyHz, double ticks) {
  if (beepOff_) {
    waitForInput(100);
    return;
  }
  // Written this way round so that NaN is refused along with zero and negative lengths.
  if (!(ticks > 0)) return;
  // One tick comes to 55 ms, 18.2 ticks to 1000 ms.
  auto durationMs = static_cast<std::int64_t>(std::llround(ticks * 1000.0 / kTicksPerSecond));
  flushIfIdle();
  backend_->tone(frequencyHz, durationMs);
  // Waits on the backend's clock, so under a virtual clock the tone takes no real time.
  clock().sleepMs(durationMs);
}

// ---- The program's console

namespace {
// A static inside a function is built on first use, so the console can be reached even while other
// globals are being initialised.
std::unique_ptr<Console>& slot() {
  static std::unique_ptr<Console> c;
  return c;
}
}  // namespace

Console& console() noexcept {
  auto& c = slot();
  if (!c) c = std::make_unique<Console>(std::make_unique<Backend>());
  return *c;
}

// The old console lives on in the returned pointer; references taken from console() before the
// swap die with it. Installing null makes the next console() call create a fresh one.
std::unique_ptr<Console> installConsole(std::unique_ptr<Console> c) noexcept {
  std::swap(slot(), c);
  return c;
}

}  // namespace rt::term
