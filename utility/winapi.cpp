#include "utility/winapi.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "runtime/term/console.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "runtime/xpr/value.hpp"

namespace utility {

namespace {

using rt::xpr::Args;
using rt::xpr::Value;

// The longest title text handed on, as the console call took it.
constexpr size_t kMaxTitle = 1024;

}  // namespace

std::string titleSequence(std::string_view text) {
  std::string out = "\x1b]2;";
  for (char c : text.substr(0, std::min(text.size(), kMaxTitle))) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) continue;
    out += c;
  }
  out += '\a';
  return out;
}

bool setConsoleTitle(std::string_view title) {
  // Only a real terminal has a title; the screen goes to the controlling
  // terminal, so that is where the sequence goes too (standard output may be a log).
  if (rt::term::console().backend().name() != "ncurses") return false;
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string seq = titleSequence(title);
  bool ok = ::write(fd, seq.data(), seq.size()) == static_cast<ssize_t>(seq.size());
  ::close(fd);
  return ok;
}

void setUpConsole(const std::string& product, const std::string& dataDir) {
  std::string dir = dataDir;
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  setConsoleTitle(product + " - " + dir);
  // Y_CLOSEMENU=OFF takes the Close command from a console window's menu;
  // a terminal has no such menu, so there is nothing to take (DELCLOSEMENU
  // stays registered for scripts and answers .F.).
}

namespace {

Value fnSetTitle(Args& a) { return Value::logical(setConsoleTitle(a[1].isText() ? a[1].str() : "")); }
// A terminal window has no system menu to take the Close command from.
Value fnDelCloseMenu(Args&) { return Value::logical(false); }
Value fnReadSize(Args&) {
  const auto& con = rt::term::console();
  return Value::array({Value::number(con.maxCol() + 1), Value::number(con.maxRow() + 1)});
}
// No window of the desktop is reachable from a terminal: none is found.
Value fnFindWindow(Args&) { return Value::number(0); }
Value fnShowWindow(Args&) { return Value::number(0); }
// The terminal's font is the terminal emulator's own; nothing is read.
Value fnGetFont(Args&) {
  return Value::array({Value::number(0), Value::array({Value::number(0), Value::number(0)}), Value::number(0),
                       Value::number(0), Value::text("")});
}
Value fnSetFont(Args&) { return Value(); }

constexpr rt::xpr::FunctionEntry kFunctions[] = {
    {"SETCONSOLETITLE", fnSetTitle}, {"DELCLOSEMENU", fnDelCloseMenu}, {"Y_READCONSOLESIZE", fnReadSize},
    {"FINDWINDOW", fnFindWindow},    {"SHOWWINDOW", fnShowWindow},     {"GETCONSOLEFONT", fnGetFont},
    {"SETCONSOLEFONT", fnSetFont},
};

}  // namespace

void RegisterConsoleFunctions() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace utility
