// termdemo: a small screen for trying the terminal layer by hand and from the
// end-to-end tests. It draws a framed window with a title and the Romanian
// letters of code page 852, then shows the code of every key it reads until
// Esc. Run it on the terminal to check keys, colours and the mouse.
#include <string>
#include <vector>

#include "runtime/term/console.hpp"
#include "runtime/term/factory.hpp"
#include "runtime/term/key_codes.hpp"

using namespace rt::term;

int main() {
  Console& c = startTerminal();
  c.setColour("W+/B,N/W,,,GR+/B");
  c.setEventMask(kEventAll);
  c.dispBegin();
  c.clearScreen();
  Rect frame{1, 2, 12, 60};
  c.box(frame, kBoxDouble, c.colour(ColourRole::kStandard));
  const std::string title = " Test terminal ";
  c.writeText(frame.top, frame.left + (frame.widthCols() - static_cast<int>(title.size())) / 2, title,
              c.colour(ColourRole::kUnselected));
  // The letters as the databases hold them: CP852 bytes.
  c.writeText(3, 5, "Litere: \xC7\x83\x8C\xAD\xEE \xC6\xB6\xD7\xB8\xDD");
  c.writeText(5, 5, "Apasati taste; Esc termina.");
  c.setCursorShape(CursorShape::kNone);
  c.dispEnd();

  std::string codes;
  for (;;) {
    int k = c.inkey(0);
    if (k == 0) break;  // no terminal: nothing to read
    if (k == key::kEsc) break;
    codes += (codes.empty() ? "" : " ") + std::to_string(k);
    // The line holds what fits in the window; the oldest codes go first.
    while (codes.size() > 44) codes.erase(0, codes.find(' ') + 1);
    c.dispBegin();
    c.fill({7, 5, 7, 58}, ' ', c.colour(ColourRole::kStandard));
    c.writeText(7, 5, "Coduri: " + codes);
    c.fill({9, 5, 9, 58}, ' ', c.colour(ColourRole::kStandard));
    c.writeText(9, 5, "Mouse: " + std::to_string(c.mouseRow()) + "," + std::to_string(c.mouseCol()) +
                          (c.leftButtonDown() ? " apasat" : ""));
    c.dispEnd();
  }
  stopTerminal();
  return 0;
}
