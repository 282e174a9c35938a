// The xBase key codes: what the key reader returns and what stored texts
// (key tables, scripts, general commands) compare against. STORED TEXTS
// DEPEND ON THESE NUMBERS: never renumber. Printable keys are CP852 bytes
// 32..255; 0 means "no key" (a wait that ran out).
#pragma once

namespace rt::term::key {

// Control keys and navigation. The control letters that double as navigation
// keys keep those codes (Ctrl A = Home = 1, Ctrl S = Left = 19, ...); the other
// control letters are kCtrlLetterBase + the letter's number (Ctrl W = 535).
inline constexpr int kNone = 0;
inline constexpr int kHome = 1;        // Ctrl A
inline constexpr int kCtrlRight = 2;   // Ctrl B
inline constexpr int kPgDn = 3;        // Ctrl C
inline constexpr int kRight = 4;       // Ctrl D
inline constexpr int kUp = 5;          // Ctrl E
inline constexpr int kEnd = 6;         // Ctrl F
inline constexpr int kDel = 7;         // Ctrl G
inline constexpr int kBackspace = 8;   // Ctrl H
inline constexpr int kTab = 9;         // Ctrl I
inline constexpr int kCtrlEnter = 10;  // Ctrl J
inline constexpr int kEnter = 13;      // Ctrl M
inline constexpr int kPgUp = 18;       // Ctrl R
inline constexpr int kLeft = 19;       // Ctrl S
inline constexpr int kIns = 22;
inline constexpr int kCtrlEnd = 23;
inline constexpr int kDown = 24;       // Ctrl X
inline constexpr int kCtrlLeft = 26;   // Ctrl Z
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
inline constexpr int kCtrlHome = 29;
inline constexpr int kCtrlPgDn = 30;
inline constexpr int kCtrlPgUp = 31;
inline constexpr int kSpace = 32;
inline constexpr int kCtrlBackspace = 127;
inline constexpr int kShiftTab = 271;
inline constexpr int kAltEnter = 284;
inline constexpr int kCtrlUp = 397;
inline constexpr int kCtrlDown = 401;

// Function keys: F1 is 28, F2..F10 are -1..-9, F11 and F12 -40 and -41;
// Shift Fn = -(9+n), Ctrl Fn = -(19+n), Alt Fn = -(29+n) for n = 1..10, with
// their F11/F12 forms at -42/-43, -44/-45, -46/-47.
inline constexpr int kF2 = -1;
inline constexpr int kF3 = -2;
inline constexpr int kF4 = -3;
inline constexpr int kF5 = -4;
inline constexpr int kF6 = -5;
inline constexpr int kF7 = -6;
inline constexpr int kF8 = -7;
inline constexpr int kF9 = -8;
inline constexpr int kF10 = -9;
inline constexpr int kF11 = -40;
inline constexpr int kF12 = -41;
inline constexpr int kShiftF1 = -10;
inline constexpr int kShiftF4 = -13;
inline constexpr int kShiftF9 = -18;
inline constexpr int kCtrlF1 = -20;
inline constexpr int kCtrlF4 = -23;
inline constexpr int kCtrlF5 = -24;
inline constexpr int kAltF1 = -30;

// n = 1..12; 0 for any other n.
constexpr int functionKey(int n) { return n == 1 ? kF1 : n >= 2 && n <= 10 ? 1 - n : n == 11 ? kF11 : n == 12 ? kF12 : 0; }
constexpr int shiftFunctionKey(int n) { return n >= 1 && n <= 10 ? -(9 + n) : n == 11 || n == 12 ? -(31 + n) : 0; }
constexpr int ctrlFunctionKey(int n) { return n >= 1 && n <= 10 ? -(19 + n) : n == 11 || n == 12 ? -(33 + n) : 0; }
constexpr int altFunctionKey(int n) { return n >= 1 && n <= 10 ? -(29 + n) : n == 11 || n == 12 ? -(35 + n) : 0; }

// Control letters: letter 'A'..'Z' (either case). 0 for anything else.
inline constexpr int kCtrlLetterBase = 512;
constexpr bool ctrlLetterKeepsCode(char upper) {
  switch (upper) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H':
    case 'I': case 'J': case 'M': case 'R': case 'S': case 'X': case 'Z':
      return true;
    default:
      return false;
  }
}
constexpr int ctrlLetter(char letter) {
  char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  if (upper < 'A' || upper > 'Z') return 0;
  int number = upper - 'A' + 1;
  return ctrlLetterKeepsCode(upper) ? number : kCtrlLetterBase + number;
}
inline constexpr int kCtrlL = ctrlLetter('L');  // 524
inline constexpr int kCtrlN = ctrlLetter('N');  // 526
inline constexpr int kCtrlT = ctrlLetter('T');  // 532
inline constexpr int kCtrlU = ctrlLetter('U');  // 533
inline constexpr int kCtrlV = ctrlLetter('V');  // 534
inline constexpr int kCtrlW = ctrlLetter('W');  // 535
inline constexpr int kCtrlY = ctrlLetter('Y');  // 537

// Alt letters: 256 + the PC keyboard scan code of the letter (Alt A 286, Alt T 276).
inline constexpr int kAltBase = 256;
constexpr int altLetter(char letter) {
  // Scan codes of A..Z on the PC keyboard.
  constexpr int kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  if (upper < 'A' || upper > 'Z') return 0;
  return kAltBase + kScan[upper - 'A'];
}

// Mouse events, delivered as keys.
inline constexpr int kMouseMove = 1001;
inline constexpr int kLeftDown = 1002;
inline constexpr int kLeftUp = 1003;
inline constexpr int kRightDown = 1004;
inline constexpr int kRightUp = 1005;
inline constexpr int kLeftDouble = 1006;
inline constexpr int kRightDouble = 1007;
inline constexpr int kWheelForward = 1014;   // treated as Up
inline constexpr int kWheelBackward = 1015;  // treated as Down

constexpr bool isMouseEvent(int code) { return code >= kMouseMove && code <= kRightDouble; }

}  // namespace rt::term::key

namespace rt::term {

// Event mask bits of the key reader (what a read lets through). Masked events
// are consumed and dropped; the mouse position and button state still follow them.
inline constexpr int kEventMove = 1;
inline constexpr int kEventLeftDown = 2;
inline constexpr int kEventLeftUp = 4;
inline constexpr int kEventRightDown = 8;
inline constexpr int kEventRightUp = 16;
inline constexpr int kEventMiddle = 32;
inline constexpr int kEventWheel = 64;
inline constexpr int kEventKeyboard = 128;
inline constexpr int kEventAll = 255;

}  // namespace rt::term
