// The key-map override file: for consoles whose terminal sends nothing (or
// something unusual) for keys the program needs, such as the Linux console
// without Ctrl function keys, a file named by env Y_KEYMAP binds terminal
// input sequences to xBase key codes. One binding a line:
//     \e[25~   -20     # an escaped sequence, then the key code
//     kf13     -10     # or the terminfo name of a key
// Escapes: \e or \E (Esc), \xHH, \\, \s (blank), ^X (control X). "#" starts
// a comment. Lines that cannot be read are reported and skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rt::term {

struct KeyBinding {
  std::string sequence;    // raw bytes, when the line gave a sequence
  std::string capability;  // terminfo key name, when the line gave one
  int keyCode = 0;
};

struct KeyMap {
  std::vector<KeyBinding> bindings;
  std::vector<std::string> errors;  // "linia N: ...", in Romanian, for the user
};

KeyMap parseKeyMap(std::string_view text);

}  // namespace rt::term
