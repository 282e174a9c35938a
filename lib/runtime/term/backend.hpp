// What a terminal backend does: render runs of cells, place the cursor, flush,
// report its size, deliver input events (already translated to xBase key
// codes), sound tones. The Console above it owns the screen model; a backend
// only renders. This base class does nothing and doubles as the null backend
// (a program with no terminal draws nowhere and reads no keys).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/term/clock.hpp"

namespace rt::term {

// One screen cell as the shadow buffer and saved images hold it.
struct Cell {
  std::uint8_t ch = ' ';    // CP852 byte
  std::uint8_t attr = 0x07;  // fg | bg<<4 | blink<<7
  bool operator==(const Cell&) const = default;
};

// xBase cursor shapes (SC_NONE, SC_NORMAL, SC_INSERT, SC_SPECIAL1, SC_SPECIAL2).
enum class CursorShape : int { kNone = 0, kNormal = 1, kInsert = 2, kSpecial1 = 3, kSpecial2 = 4 };

enum class MouseAction { kMove, kLeftDown, kLeftUp, kRightDown, kRightUp, kWheelForward, kWheelBackward };

struct InputEvent {
  enum class Kind { kKey, kMouse };
  Kind kind = Kind::kKey;
  int keyCode = 0;  // kKey: xBase key code
  MouseAction action = MouseAction::kMove;  // kMouse
  int row = 0;  // kMouse: screen position, 0-based
  int col = 0;

  static InputEvent key(int code) { return InputEvent{Kind::kKey, code, MouseAction::kMove, 0, 0}; }
  static InputEvent mouse(MouseAction a, int row, int col) { return InputEvent{Kind::kMouse, 0, a, row, col}; }
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Short name for messages ("ncurses", "headless", "null").
  virtual std::string name() const { return "null"; }
  // Takes the terminal; false with a reason in *error when it cannot.
  // Called once, before anything else.
  virtual bool start(std::string* error) { return true; }
  // Gives the terminal back; called once at the end (also after a failed start).
  virtual void stop() {}

  virtual int rows() const { return 25; }
  virtual int cols() const { return 80; }

  // Renders `count` cells starting at (row, col); the run lies inside the screen.
  virtual void writeCells(int row, int col, const Cell* cells, int count) {}
  virtual void setCursor(int row, int col, CursorShape shape) {}
  // Makes everything written so far visible.
  virtual void flush() {}

  // Around an outside program: give the terminal back, then take it again.
  // After resume the console writes every cell again.
  virtual void suspend() {}
  virtual void resume() {}
  // While suspended: writes `prompt` on the terminal as the outside program
  // left it (so its output stays in view) and waits for one key there; the
  // key is taken. Does nothing when the terminal is not suspended.
  virtual void pauseSuspended(std::string_view prompt) {}

  // Waits at most waitMs (negative: without limit) for one input event.
  // nullopt when the time ran out, or, for a wait without limit, when no input
  // can ever come (no terminal). Only the headless backend throws: when a test
  // waits for input its script does not hold.
  virtual std::optional<InputEvent> readEvent(std::int64_t waitMs) {
    if (waitMs > 0) clock().sleepMs(waitMs);
    return std::nullopt;
  }

  virtual bool hasMouse() const { return false; }

  // Sounds a tone; the console lets the duration pass itself.
  virtual void tone(double frequencyHz, std::int64_t durationMs) {}

  // The clock every wait of the console reads.
  virtual Clock& clock() { return realClock(); }

  // Installed by the console: writes every cell again. A backend calls it
  // when the terminal lost what it showed (the window was resized).
  void setRepaint(std::function<void()> repaint) { repaint_ = std::move(repaint); }

 protected:
  void repaintAll() {
    if (repaint_) repaint_();
  }

 private:
  std::function<void()> repaint_;
};

}  // namespace rt::term
