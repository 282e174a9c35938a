// The backend of the tests: a screen of fixed size kept in memory and input
// taken from a script of keys and mouse events on a virtual clock. Tests
// drive windows, menus and browses with it and assert on the screen text
// (UTF-8 rows), on the attribute of a cell and on the tones sounded.
// A wait without limit for input the script does not hold throws
// HeadlessInputExhausted, so a test that forgot a key fails instead of hanging.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/term/backend.hpp"

namespace rt::term {

class HeadlessInputExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(int rows = 25, int cols = 80);

  // ---- Script. Each event becomes readable `afterMs` after the event queued
  // before it (or after the present moment when the queue is empty).
  void pushKey(int code, std::int64_t afterMs = 0);
  void pushKeys(std::initializer_list<int> codes);
  // Every byte of a CP852 text as one key.
  void pushText(std::string_view cp852);
  void pushMouse(MouseAction action, int row, int col, std::int64_t afterMs = 0);
  std::size_t pendingEvents() const { return script_.size(); }
  void setMousePresent(bool present) { mouse_ = present; }
  VirtualClock& virtualClock() { return clock_; }

  // ---- What was rendered (the last flush)
  // A row as UTF-8, every column (the control bytes as their PC glyphs).
  std::string rowText(int row) const;
  // All rows, trailing blanks cut, joined with '\n'.
  std::string screenText() const;
  std::uint8_t charAt(int row, int col) const { return grid_.at(index(row, col)).ch; }
  std::uint8_t attrAt(int row, int col) const { return grid_.at(index(row, col)).attr; }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  CursorShape cursorShape() const { return cursorShape_; }
  int flushCount() const { return flushes_; }
  bool suspended() const { return suspended_; }
  // The prompts of the pauses made while suspended, in order.
  const std::vector<std::string>& suspendedPrompts() const { return suspendedPrompts_; }
  // What a terminal resize does: the rendered picture is lost and the
  // console is asked to write it again.
  void loseScreen();
  // The terminal made another size: the console takes it and writes again.
  void resizeTo(int rows, int cols);

  struct Tone {
    double frequencyHz;
    std::int64_t durationMs;
    std::int64_t atMs;  // virtual time when it started
  };
  const std::vector<Tone>& tones() const { return tones_; }

  // ---- Backend
  std::string name() const override { return "headless"; }
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void writeCells(int row, int col, const Cell* cells, int count) override;
  void setCursor(int row, int col, CursorShape shape) override;
  void flush() override { ++flushes_; }
  void suspend() override { suspended_ = true; }
  void resume() override { suspended_ = false; }
  // Records the prompt and takes the next scripted event as the key.
  void pauseSuspended(std::string_view prompt) override;
  std::optional<InputEvent> readEvent(std::int64_t waitMs) override;
  bool hasMouse() const override { return mouse_; }
  void tone(double frequencyHz, std::int64_t durationMs) override;
  Clock& clock() override { return clock_; }

 private:
  struct Scripted {
    std::int64_t dueMs;
    InputEvent event;
  };
  std::size_t index(int row, int col) const { return static_cast<std::size_t>(row) * cols_ + col; }
  void queue(InputEvent e, std::int64_t afterMs);

  int rows_;
  int cols_;
  std::vector<Cell> grid_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  CursorShape cursorShape_ = CursorShape::kNormal;
  int flushes_ = 0;
  bool suspended_ = false;
  bool mouse_ = true;
  std::deque<Scripted> script_;
  std::vector<Tone> tones_;
  std::vector<std::string> suspendedPrompts_;
  VirtualClock clock_;
};

}  // namespace rt::term
