// xpreval: evaluates expression texts read from standard input, one per line,
// and prints for each "<type letter> <value>" as the language shows it, or
// "E <description>" when it does not compile or fails. Lines run in one
// PRIVATE scope, so a variable assigned on one line is seen by the next.
// Empty lines are skipped. Used to try stored formulas by hand.
#include <cstdio>
#include <iostream>
#include <string>

#include "app/registerall.hpp"
#include "runtime/xpr/compiler.hpp"
#include "runtime/xpr/error.hpp"
#include "runtime/xpr/memvar.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/settings.hpp"

namespace {

// CR, LF and other control bytes are written as \r, \n and \xNN so that one
// value stays on one output line.
std::string escapeControls(const std::string& text) {
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (u < 32) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", u);
      out += buffer;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

int main() {
  using namespace rt::xpr;
  // Every function the program reaches by name, the application's included.
  app::RegisterAll();
  Settings& s = settings();
  s.dateFormat = "dd/mm/yyyy";
  s.century = true;
  s.exact = false;

  PrivateScope scope;
  CallFrame frame("XPREVAL");
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string out;
    try {
      Value v = evaluateText(line);
      out = std::string(1, v.typeLetter()) + " " + escapeControls(displayValue(v));
    } catch (const Error& e) {
      out = "E " + escapeControls(e.object().description);
    } catch (const Break&) {
      out = "E BREAK";
    }
    std::cout << out << '\n';
  }
  return 0;
}
