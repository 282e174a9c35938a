// The real terminal through ncurses (wide): CP852 cells shown as Unicode on
// a UTF-8 terminal, typed characters converted back to CP852, xterm
// function-key decoding (Shift/Ctrl/Alt F-keys, Ctrl/Alt letters; Esc
// followed by a character is Alt), the key-map override file of env
// Y_KEYMAP, the mouse (gpm or xterm) through ncurses unless env Y_MOUSE is
// OFF, BEL for tones. Only the backend factory creates it.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/term/backend.hpp"

namespace rt::term {

class NcursesBackend final : public Backend {
 public:
  NcursesBackend();
  ~NcursesBackend() override;

  std::string name() const override { return "ncurses"; }
  bool start(std::string* error) override;
  void stop() override;
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void writeCells(int row, int col, const Cell* cells, int count) override;
  void setCursor(int row, int col, CursorShape shape) override;
  void flush() override;
  void suspend() override;
  void resume() override;
  void pauseSuspended(std::string_view prompt) override;
  std::optional<InputEvent> readEvent(std::int64_t waitMs) override;
  bool hasMouse() const override { return mouse_; }
  void tone(double frequencyHz, std::int64_t durationMs) override;

 private:
  struct Screen;  // the ncurses SCREEN, kept out of this header
  bool openTerminalOutput();
  void closeTerminalOutput();
  void setMotionReports(bool on);
  void buildKeyTable();
  void bindSequence(const std::string& sequence, int xbaseCode);
  void loadKeyMapFile();
  std::optional<InputEvent> decodeChar(wchar_t ch);
  std::optional<InputEvent> decodeKey(int code);
  std::optional<InputEvent> decodeMouse();
  int pairFor(std::uint8_t attr) const;

  Screen* screen_ = nullptr;
  bool started_ = false;
  bool suspended_ = false;
  bool mouse_ = false;
  bool motionMode_ = false;
  int rows_ = 25;
  int cols_ = 80;
  int colourMode_ = 0;  // 16: bright colours of their own; 8: bright as bold; 0: no colours
  int nextPrivateCode_ = 0;
  // Mouse events ncurses handed over behind one KEY_MOUSE, oldest first.
  std::deque<InputEvent> pendingMouse_;
  std::map<int, int> keys_;  // ncurses key code -> xBase key code
};

}  // namespace rt::term
