#include "runtime/term/ncurses_backend.hpp"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <langinfo.h>
#include <sstream>
#include <cerrno>
#include <termios.h>
#include <unistd.h>

#include "runtime/term/cp852.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/term/keymap.hpp"

namespace rt::term {

struct NcursesBackend::Screen {
  SCREEN* screen = nullptr;
  // Where the screen is drawn: standard output when it is the terminal,
  // otherwise the controlling terminal opened here (standard output then
  // carries only the program's start, end and error lines to a log).
  std::FILE* out = nullptr;
  bool ownsOut = false;
};

namespace {

// Esc is taken as a key of its own after this long without a following byte;
// short, so that Esc answers at once, yet long enough for a sequence sent in
// one write to arrive whole.
constexpr int kEscDelayMs = 25;

// PC colour number (B G R bits) -> curses colour number (R G B bits).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

bool envIsOff(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return false;
  std::string s(v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s == "OFF";
}

// The xterm forms of the modified keys, for terminal descriptions that lack them.
struct XtermKey {
  std::string sequence;
  int code;
};

std::vector<XtermKey> xtermModifiedKeys() {
  std::vector<XtermKey> keys;
  // Modifier parameter: 2 Shift, 3 Alt, 5 Ctrl.
  const struct {
    int param;
    int (*code)(int);
  } mods[] = {{2, [](int n) { return key::shiftFunctionKey(n); }},
              {3, [](int n) { return key::altFunctionKey(n); }},
              {5, [](int n) { return key::ctrlFunctionKey(n); }}};
  const char* ss3Final = "PQRS";
  const int tilde[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24};
  for (const auto& m : mods) {
    for (int n = 1; n <= 12; ++n) {
      std::string seq = n <= 4 ? "\x1B[1;" + std::to_string(m.param) + ss3Final[n - 1]
                               : "\x1B[" + std::to_string(tilde[n - 1]) + ";" + std::to_string(m.param) + "~";
      keys.push_back({seq, m.code(n)});
    }
  }
  keys.push_back({"\x1B[1;5D", key::kCtrlLeft});
  keys.push_back({"\x1B[1;5C", key::kCtrlRight});
  keys.push_back({"\x1B[1;5A", key::kCtrlUp});
  keys.push_back({"\x1B[1;5B", key::kCtrlDown});
  keys.push_back({"\x1B[1;5H", key::kCtrlHome});
  keys.push_back({"\x1B[1;5F", key::kCtrlEnd});
  keys.push_back({"\x1B[5;5~", key::kCtrlPgUp});
  keys.push_back({"\x1B[6;5~", key::kCtrlPgDn});
  keys.push_back({"\x1B[Z", key::kShiftTab});
  // Home and End differ between xterm, the vt220 forms tmux sends, and rxvt.
  for (const char* seq : {"\x1B[H", "\x1BOH", "\x1B[1~", "\x1B[7~"}) keys.push_back({seq, key::kHome});
  for (const char* seq : {"\x1B[F", "\x1BOF", "\x1B[4~", "\x1B[8~"}) keys.push_back({seq, key::kEnd});
  return keys;
}

// Romanian keyboards type the comma-below letters, which CP852 lacks; the
// databases hold the cedilla forms, so typing one must give the other.
char32_t foldForCp852(char32_t c) {
  switch (c) {
    case 0x0218: return 0x015E;  // Ș -> Ş
    case 0x0219: return 0x015F;  // ș -> ş
    case 0x021A: return 0x0162;  // Ț -> Ţ
    case 0x021B: return 0x0163;  // ț -> ţ
    default: return c;
  }
}

}  // namespace

NcursesBackend::NcursesBackend() : screen_(new Screen) {}

NcursesBackend::~NcursesBackend() {
  stop();
  delete screen_;
}

bool NcursesBackend::start(std::string* error) {
  const char* termName = std::getenv("TERM");
  std::string term = termName ? termName : "";
  if (!openTerminalOutput()) {
    if (error) *error = "intrarea sau iesirea nu este un terminal (TERM=" + term + ")";
    return false;
  }
  // The wide library writes Unicode only under a UTF-8 character type; the
  // rest of the locale stays "C" so that numbers keep their decimal point.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  set_escdelay(kEscDelayMs);
  screen_->screen = newterm(nullptr, screen_->out, stdin);
  if (!screen_->screen) {
    closeTerminalOutput();
    if (error) *error = "tipul de terminal TERM=" + term + " nu este cunoscut";
    return false;
  }
  started_ = true;
  set_term(screen_->screen);
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  getmaxyx(stdscr, rows_, cols_);
  if (has_colors() && start_color() == OK) {
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
      colourMode_ = 16;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
          init_pair(static_cast<short>(1 + bg * 16 + fg), static_cast<short>(kCursesColour[fg & 7] + (fg & 8)),
                    kCursesColour[bg]);
    } else if (COLOR_PAIRS >= 65) {
      colourMode_ = 8;
      for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 8; ++fg)
          init_pair(static_cast<short>(1 + bg * 8 + fg), kCursesColour[fg], kCursesColour[bg]);
    }
  }
  buildKeyTable();
  loadKeyMapFile();
  if (!envIsOff("Y_MOUSE")) {
    mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED | BUTTON4_PRESSED |
                  BUTTON5_PRESSED | REPORT_MOUSE_POSITION,
              nullptr);
    // Clicks are paired into double clicks by the console; ncurses must not
    // hold a press back waiting for its release.
    mouseinterval(0);
    mouse_ = has_mouse();
    // The xterm description asks only for press/release reports; dragging a
    // window needs the moves made while a button is held.
    if (mouse_ && tigetstr(const_cast<char*>("kmous")) && tigetstr(const_cast<char*>("kmous")) != (char*)-1) {
      motionMode_ = true;
      setMotionReports(true);
    }
  }
  return true;
}

void NcursesBackend::stop() {
  if (!started_) return;
  if (motionMode_) setMotionReports(false);
  if (!suspended_) endwin();
  delscreen(screen_->screen);
  screen_->screen = nullptr;
  closeTerminalOutput();
  started_ = false;
}

// The keys come from standard input, which must be a terminal; the screen
// goes to standard output when that is the same kind of device, else to the
// controlling terminal (or, lacking one, the terminal of standard input).
bool NcursesBackend::openTerminalOutput() {
  closeTerminalOutput();
  if (!isatty(STDIN_FILENO)) return false;
  if (isatty(STDOUT_FILENO)) {
    screen_->out = stdout;
    return true;
  }
  std::FILE* f = std::fopen("/dev/tty", "we");
  if (!f) {
    const char* name = ttyname(STDIN_FILENO);
    if (name) f = std::fopen(name, "we");
  }
  if (!f) return false;
  screen_->out = f;
  screen_->ownsOut = true;
  return true;
}

void NcursesBackend::closeTerminalOutput() {
  if (screen_->ownsOut && screen_->out) std::fclose(screen_->out);
  screen_->out = nullptr;
  screen_->ownsOut = false;
}

void NcursesBackend::setMotionReports(bool on) {
  if (!screen_->out) return;
  std::fputs(on ? "\x1B[?1002h" : "\x1B[?1002l", screen_->out);
  std::fflush(screen_->out);
}

void NcursesBackend::buildKeyTable() {
  for (int n = 1; n <= 12; ++n) {
    keys_[KEY_F(n)] = key::functionKey(n);
    keys_[KEY_F(12 + n)] = key::shiftFunctionKey(n);
    keys_[KEY_F(24 + n)] = key::ctrlFunctionKey(n);
    keys_[KEY_F(48 + n)] = key::altFunctionKey(n);
  }
  const std::pair<int, int> fixed[] = {
      {KEY_UP, key::kUp},       {KEY_DOWN, key::kDown},     {KEY_LEFT, key::kLeft},   {KEY_RIGHT, key::kRight},
      {KEY_HOME, key::kHome},   {KEY_END, key::kEnd},       {KEY_PPAGE, key::kPgUp},  {KEY_NPAGE, key::kPgDn},
      {KEY_IC, key::kIns},      {KEY_DC, key::kDel},        {KEY_BACKSPACE, key::kBackspace},
      {KEY_BTAB, key::kShiftTab}, {KEY_ENTER, key::kEnter}, {KEY_A1, key::kHome},     {KEY_A3, key::kPgUp},
      {KEY_C1, key::kEnd},      {KEY_C3, key::kPgDn},       {KEY_SLEFT, key::kLeft},  {KEY_SRIGHT, key::kRight},
      {KEY_SHOME, key::kHome},  {KEY_SEND, key::kEnd},      {KEY_SDC, key::kDel},     {KEY_SIC, key::kIns},
  };
  for (const auto& [curses, xbase] : fixed) keys_[curses] = xbase;
  nextPrivateCode_ = KEY_MAX + 1;
  for (const auto& k : xtermModifiedKeys()) bindSequence(k.sequence, k.code);
}

void NcursesBackend::bindSequence(const std::string& sequence, int xbaseCode) {
  int existing = key_defined(sequence.c_str());
  if (existing > 0) {
    keys_[existing] = xbaseCode;
  } else if (existing == 0) {
    int code = nextPrivateCode_++;
    if (define_key(sequence.c_str(), code) == OK) keys_[code] = xbaseCode;
  }
  // existing < 0: the sequence is the prefix of another; leave both alone.
}

void NcursesBackend::loadKeyMapFile() {
  const char* path = std::getenv("Y_KEYMAP");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  KeyMap map = parseKeyMap(text.str());
  for (const auto& b : map.bindings) {
    std::string seq = b.sequence;
    if (!b.capability.empty()) {
      char* s = tigetstr(const_cast<char*>(b.capability.c_str()));
      if (!s || s == (char*)-1) continue;
      seq = s;
    }
    bindSequence(seq, b.keyCode);
  }
}

int NcursesBackend::pairFor(std::uint8_t attr) const {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  if (colourMode_ == 16) return 1 + bg * 16 + fg;
  if (colourMode_ == 8) return 1 + bg * 8 + (fg & 7);
  return 0;
}

void NcursesBackend::writeCells(int row, int col, const Cell* cells, int count) {
  if (!started_) return;
  std::vector<cchar_t> line(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::uint8_t attr = cells[i].attr;
    attr_t a = A_NORMAL;
    if (attr & 0x80) a |= A_BLINK;
    if (colourMode_ != 16 && (attr & 0x08)) a |= A_BOLD;
    if (colourMode_ == 0 && (attr & 0x70)) a |= A_REVERSE;
    wchar_t wch[2] = {static_cast<wchar_t>(cp852ScreenGlyph(cells[i].ch)), 0};
    setcchar(&line[static_cast<std::size_t>(i)], wch, a, static_cast<short>(pairFor(attr)), nullptr);
  }
  mvwadd_wchnstr(stdscr, row, col, line.data(), count);
}

void NcursesBackend::setCursor(int row, int col, CursorShape shape) {
  if (!started_) return;
  wmove(stdscr, row, col);
  curs_set(shape == CursorShape::kNone ? 0 : shape == CursorShape::kNormal ? 1 : 2);
}

void NcursesBackend::flush() {
  if (started_ && !suspended_) wrefresh(stdscr);
}

void NcursesBackend::suspend() {
  if (!started_ || suspended_) return;
  if (motionMode_) setMotionReports(false);
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void NcursesBackend::resume() {
  if (!started_ || !suspended_) return;
  reset_prog_mode();
  suspended_ = false;
  if (motionMode_) setMotionReports(true);
  // The outside program drew over the screen behind ncurses' back.
  clearok(curscr, TRUE);
}

void NcursesBackend::pauseSuspended(std::string_view prompt) {
  if (!started_ || !suspended_ || !screen_->out) return;
  std::fputs("\r\n", screen_->out);
  std::fwrite(prompt.data(), 1, prompt.size(), screen_->out);
  std::fflush(screen_->out);
  termios saved{};
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcflush(STDIN_FILENO, TCIFLUSH);  // keys typed while the command ran do not count
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    // The rest of a key sent as a sequence (an arrow, a function key) goes
    // with it, so it does not arrive as keys once the screen is back.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char rest[64];
    while (::read(STDIN_FILENO, rest, sizeof rest) > 0) {
    }
  }
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  std::fputs("\r\n", screen_->out);
  std::fflush(screen_->out);
}

void NcursesBackend::tone(double, std::int64_t) {
  if (started_) beep();
}

std::optional<InputEvent> NcursesBackend::decodeChar(wchar_t ch) {
  if (ch == 27) {
    // Esc followed at once by another byte is an Alt chord.
    wtimeout(stdscr, 0);
    wint_t next = 0;
    int r = wget_wch(stdscr, &next);
    if (r == OK) {
      if (next < 128 && std::isalpha(static_cast<int>(next))) return InputEvent::key(key::altLetter(static_cast<char>(next)));
      if (next == 13) return InputEvent::key(key::kAltEnter);
      if (next == '[' || next == 'O') {
        // The rest of a sequence the terminal description does not know:
        // swallowed whole, so that its bytes do not arrive as Esc and letters.
        while (wget_wch(stdscr, &next) == OK && !(next >= 0x40 && next <= 0x7E && next != '[')) {
        }
        return std::nullopt;
      }
      unget_wch(static_cast<wchar_t>(next));
    } else if (r == KEY_CODE_YES) {
      ungetch(static_cast<int>(next));
    }
    return InputEvent::key(key::kEsc);
  }
  if (ch == 127) return InputEvent::key(key::kBackspace);
  if (ch >= 1 && ch <= 26) {
    switch (ch) {
      case 8: return InputEvent::key(key::kBackspace);
      case 9: return InputEvent::key(key::kTab);
      case 10: return InputEvent::key(key::kCtrlEnter);
      case 12:
        // Ctrl L: the terminal is written again whole (whatever damaged it),
        // and the key goes on to the window, which repaints its own part.
        clearok(curscr, TRUE);
        repaintAll();
        return InputEvent::key(key::ctrlLetter('L'));
      case 13: return InputEvent::key(key::kEnter);
      default: return InputEvent::key(key::ctrlLetter(static_cast<char>('A' + ch - 1)));
    }
  }
  if (ch < 32) return std::nullopt;
  if (auto b = unicodeToCp852(foldForCp852(static_cast<char32_t>(ch)))) return InputEvent::key(*b);
  beep();  // a character the code page cannot hold
  return std::nullopt;
}

std::optional<InputEvent> NcursesBackend::decodeKey(int code) {
  if (code == KEY_MOUSE) return decodeMouse();
  auto it = keys_.find(code);
  if (it == keys_.end()) return std::nullopt;
  return InputEvent::key(it->second);
}

std::optional<InputEvent> NcursesBackend::decodeMouse() {
  // Reports that arrive together (a quick drag, a burst over a slow link)
  // come as one KEY_MOUSE with several events queued; getmouse hands them
  // out newest first, so all of them are taken now and given out oldest
  // first, or every event but the last would be lost.
  std::vector<InputEvent> newestFirst;
  MEVENT me;
  while (newestFirst.size() < 64 && getmouse(&me) == OK) {
    MouseAction a;
    mmask_t s = me.bstate;
    if (s & BUTTON1_PRESSED) a = MouseAction::kLeftDown;
    else if (s & BUTTON1_RELEASED) a = MouseAction::kLeftUp;
    else if (s & BUTTON3_PRESSED) a = MouseAction::kRightDown;
    else if (s & BUTTON3_RELEASED) a = MouseAction::kRightUp;
    else if (s & BUTTON4_PRESSED) a = MouseAction::kWheelForward;
    else if (s & BUTTON5_PRESSED) a = MouseAction::kWheelBackward;
    else if (s & REPORT_MOUSE_POSITION) a = MouseAction::kMove;
    else continue;
    newestFirst.push_back(InputEvent::mouse(a, me.y, me.x));
  }
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) pendingMouse_.push_back(*it);
  if (pendingMouse_.empty()) return std::nullopt;
  InputEvent e = pendingMouse_.front();
  pendingMouse_.pop_front();
  return e;
}

std::optional<InputEvent> NcursesBackend::readEvent(std::int64_t waitMs) {
  if (!started_ || suspended_) return Backend::readEvent(waitMs);
  if (!pendingMouse_.empty()) {
    InputEvent e = pendingMouse_.front();
    pendingMouse_.pop_front();
    return e;
  }
  Clock& c = clock();
  std::int64_t deadline = c.nowMs() + std::max<std::int64_t>(waitMs, 0);
  int errors = 0;
  for (;;) {
    std::int64_t left = waitMs < 0 ? -1 : std::max<std::int64_t>(deadline - c.nowMs(), 0);
    wtimeout(stdscr, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
    wint_t ch = 0;
    int r = wget_wch(stdscr, &ch);
    std::optional<InputEvent> e;
    if (r == OK) {
      e = decodeChar(static_cast<wchar_t>(ch));
    } else if (r == KEY_CODE_YES && ch == KEY_RESIZE) {
      // The terminal changed its size (ncurses has taken the new one): the
      // console follows it and everything is drawn again.
      getmaxyx(stdscr, rows_, cols_);
      rows_ = std::max(rows_, 1);
      cols_ = std::max(cols_, 1);
      clearok(curscr, TRUE);
      repaintAll();
    } else if (r == KEY_CODE_YES) {
      e = decodeKey(static_cast<int>(ch));
    } else if (waitMs >= 0 && c.nowMs() >= deadline) {
      return std::nullopt;
    } else if (waitMs < 0 && ++errors > 100) {
      return std::nullopt;  // the terminal is gone: no key will ever come
    }
    if (e) return e;
    // Keys we do not know, resizes and interrupted reads: wait on.
  }
}

}  // namespace rt::term
