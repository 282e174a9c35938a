// MEMOEDIT: edits or shows a text in a rectangle of the screen on the
// runtime's text-editor base, and hands every key it does not handle itself
// to a user function called by name with (mode, line, column, NIL). The
// user function answers with the codes below; the memo window is built on
// this protocol. While the PRIVATE memvar LSCROLL is .T. the loop does not
// wait for keys but calls the user function every 0.05 seconds.
#pragma once

#include <string>

#include "runtime/term/texteditor.hpp"
#include "runtime/xpr/value.hpp"

namespace editors {

// User-function modes.
inline constexpr int kUdfIdle = 0;
inline constexpr int kUdfUnhandled = 1;
inline constexpr int kUdfUnhandledChanged = 2;
inline constexpr int kUdfStart = 3;

// User-function answers (besides 1..31: insert that control character, and
// 513..538 or an extended key: do what that key does).
inline constexpr int kUdfDefault = 0;
inline constexpr int kUdfIgnore = 32;
inline constexpr int kUdfData = 33;
inline constexpr int kUdfToggleWrap = 34;
inline constexpr int kUdfToggleScroll = 35;
inline constexpr int kUdfWordRight = 100;
inline constexpr int kUdfBottomEnd = 101;
inline constexpr int kUdfNothing = 110;

struct MemoEditCall {
  std::string text;
  int top = 0;
  int left = 0;
  int bottom = 24;
  int right = 79;
  bool edit = true;
  rt::xpr::Value userFunction;  // a name, a logical (paint only) or NIL
  int lineLength = 0;           // 0: the width of the rectangle
  int tabSize = 3;
  int textRow = 1;   // cursor line, from 1
  int textCol = 0;   // cursor column, from 0
  int windowRow = 0;  // row of the cursor inside the rectangle
  int windowCol = 0;
};

// Runs the editor. Gives the edited text when it was saved (Ctrl W), else
// the text it was given.
std::string memoEdit(const MemoEditCall& call);

// The editor of the MEMOEDIT that is running (for its user function), or
// nullptr outside one.
rt::term::TextEditor* activeMemoEditor();

// Registers MEMOEDIT.
void RegisterMemoEdit();

}  // namespace editors
