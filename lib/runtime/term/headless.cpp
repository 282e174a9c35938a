/*
 * Plays back a script of input events on a virtual clock and keeps the drawn cells in one
 * row-major vector. The push calls give each event a due time; readEvent hands them out in order
 * and moves the clock itself instead of sleeping. writeCells changes the grid at once, flush being
 * a mere counter, so the text getters see cells as soon as they are written.
 */
#include "runtime/term/headless.hpp"

#include <algorithm>

#include "runtime/term/cp852.hpp"

namespace rt::term {

HeadlessBackend::HeadlessBackend(int rows, int cols)
    : rows_(std::max(rows, 1)), cols_(std::max(cols, 1)), grid_(static_cast<std::size_t>(rows_) * cols_) {}

void HeadlessBackend::queue(InputEvent e, std::int64_t afterMs) {
  // Delays add up along the queue: at time 100 with an empty script, delays of 50 and 20 give due
  // times 150 and 170. A negative delay counts as 0, so the front event is never due after a later
  // one.
  std::int64_t base = script_.empty() ? clock_.nowMs() : script_.back().dueMs;
  script_.push_back({base + std::max<std::int64_t>(afterMs, 0), e});
}

void HeadlessBackend::pushKey(int code, std::int64_t afterMs) { queue(InputEvent::key(code), afterMs); }

void HeadlessBackend::pushKeys(std::initializer_list<int> codes) {
  for (int c : codes) pushKey(c);
}

void HeadlessBackend::pushText(std::string_view cp852) {
  for (char c : cp852) pushKey(static_cast<std::uint8_t>(c));
}

void HeadlessBackend::pushMouse(MouseAction action, int row, int col, std::int64_t afterMs) {
  queue(InputEvent::mouse(action, row, col), afterMs);
}

std::string HeadlessBackend::rowText(int row) const {
  std::string out;
  for (int c = 0; c < cols_; ++c) appendUtf8(out, cp852ScreenGlyph(grid_.at(index(row, c)).ch));
  return out;
}

std::string HeadlessBackend::screenText() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) {
    std::string line = rowText(r);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (r) out += '\n';
    out += line;
  }
  return out;
}

void HeadlessBackend::writeCells(int row, int col, const Cell* cells, int count) {
  for (int i = 0; i < count; ++i) grid_.at(index(row, col + i)) = cells[i];
}

void HeadlessBackend::setCursor(int row, int col, CursorShape shape) {
  cursorRow_ = row;
  cursorCol_ = col;
  cursorShape_ = shape;
}

std::optional<InputEvent> HeadlessBackend::readEvent(std::int64_t waitMs) {
  if (script_.empty()) {
    if (waitMs < 0) throw HeadlessInputExhausted("the test waits for a key its script does not hold");
    clock_.advance(waitMs);
    return std::nullopt;
  }
  const Scripted& next = script_.front();
  // At time 100 with the event due at 150, a wait of 30 ends at 130 and leaves it queued; a wait
  // of 50 just reaches it.
  if (waitMs >= 0 && next.dueMs > clock_.nowMs() + waitMs) {
    clock_.advance(waitMs);
    return std::nullopt;
  }
  clock_.advanceTo(next.dueMs);
  // Copied first, because pop_front destroys the element that next refers to.
  InputEvent e = next.event;
  script_.pop_front();
  return e;
}

void HeadlessBackend::pauseSuspended(std::string_view prompt) {
  if (!suspended_) return;
  suspendedPrompts_.emplace_back(prompt);
  readEvent(-1);
}

void HeadlessBackend::tone(double frequencyHz, std::int64_t durationMs) {
  tones_.push_back({frequencyHz, durationMs, clock_.nowMs()});
}

void HeadlessBackend::resizeTo(int rows, int cols) {
  rows_ = std::max(rows, 1);
  cols_ = std::max(cols, 1);
  // Filled afresh because index() multiplies by cols_: under a new width old cells would land in
  // other columns.
  grid_.assign(static_cast<std::size_t>(rows_) * cols_, Cell{' ', 0});
  repaintAll();
}

void HeadlessBackend::loseScreen() {
  for (Cell& c : grid_) c = Cell{' ', 0};
  repaintAll();
}

}  // namespace rt::term
