// The GET edit field: one value (C, N, D, L) edited under a picture in a
// buffer of CP852 bytes, with a cursor, insert/overwrite from the global
// READINSERT setting, the editing keys and the conversion of the buffer back
// to a value. It knows nothing of windows, colours or other fields: the
// caller (the reader) paints displayText() at its position, places the
// cursor at cursorColumn(), and handles the keys that move between fields.
#pragma once

#include <string>
#include <string_view>

#include "runtime/xpr/value.hpp"

namespace rt::term {

// What handleKey did with a key.
struct GetKeyResult {
  bool consumed = false;       // an editing key: the field took it (even when a slot refused the character)
  bool exitRequested = false;  // typed past the end with CONFIRM off: leave towards the next field
  // A character the field did not store: its slot refuses it, an insert
  // would push a character out, or the field is already typed full. The
  // reader sounds the refused-key signal, so no key is lost unnoticed.
  bool refused = false;
};

class GetField {
 public:
  // An empty text field (nothing editable) until reset().
  GetField() = default;
  // Edits `value` under `picture` ("" for the default of the value's type).
  // A value of another type than C, M, N, D, L edits as an empty text.
  GetField(const rt::xpr::Value& value, std::string_view picture);

  // --- Loading ---
  // A new entry value: the buffer is formatted from it, the field is
  // unchanged, the cursor on the first editable position.
  void reset(const rt::xpr::Value& value);
  // Formats the buffer from the current value() again (after the caller
  // assigned it), keeping the original and the cursor position.
  void reformat();
  // Formats the buffer from `value` (the variable after a function key's
  // block may have changed it), keeping the entry value, the changed flag
  // and the cursor position.
  void reload(const rt::xpr::Value& value);

  // --- Keys ---
  // The editing keys: Left, Right, Home, End, Ctrl Left / Ctrl Right (word
  // moves), Del, BackSpace, Ctrl T (delete the word to the right), Ctrl Y
  // (empty the field), Ctrl U (restore the entry value), Ins (toggles the
  // global insert setting) and characters 32..127, or 32..255 when the
  // picture holds "@x" or a text field has no picture at all. Any other key is not consumed. A reader that gives
  // Home, End or the Ctrl arrows another meaning handles them before.
  GetKeyResult handleKey(int keyCode);

  // --- Editing actions (what handleKey calls) ---
  void home();
  void end();  // after the last non-blank character (the last position when full)
  void left();
  void right();
  void wordLeft();
  void wordRight();
  // Moves the cursor right up to display column `column` (a mouse click);
  // never beyond the last editable position.
  void moveToColumn(int column);
  // Types one character at the cursor; insert or overwrite per the global
  // setting. Returns false when the slot refuses it. In a numeric field "."
  // and "," jump to the decimals instead.
  bool typeChar(unsigned char byte);
  void toDecimalPos();
  void deleteChar();
  void backspace();
  void deleteWordRight();
  void deleteToEnd();
  void undo();  // Ctrl U: the entry value back, unchanged

  // --- State ---
  const std::string& buffer() const { return buffer_; }
  int cursorPos() const { return pos_; }  // 0-based byte index into buffer()
  bool changed() const { return changed_; }
  // The last typed character filled the last position (the buffer is full).
  bool typedPastEnd() const { return typeOut_; }
  const rt::xpr::Value& original() const { return original_; }
  char typeLetter() const { return type_; }  // 'C', 'N', 'D' or 'L'
  // A date field whose buffer is neither blank nor a valid date.
  bool badDate() const;
  // Whether characters 128..255 may be typed ("@x" in the picture, or a
  // text field without a picture).
  bool allowsExtended() const { return extended_; }

  // The buffer as a value of the entry value's type: the entry value itself
  // while unchanged; numbers keep the entry value's width and decimals;
  // dates under the SET DATE settings (blank or bad: the empty date); a text
  // longer than its template keeps its tail beyond the buffer.
  rt::xpr::Value value() const;

  // --- Display ---
  // The text to paint: the buffer, or the window of "@S<n>" columns that
  // keeps the cursor in view.
  std::string displayText() const;
  int displayWidth() const;
  int cursorColumn() const { return pos_ - scroll_; }  // 0-based, inside displayText()
  // A blind field (a password): displayText() shows '*' for every position
  // up to the last non-blank one and blanks after it, never the text. The
  // buffer and value are unaffected.
  void setHidden(bool on) { hidden_ = on; }
  bool hidden() const { return hidden_; }

 private:
  bool editable(int pos) const;
  int firstEditable() const;
  int lastEditable() const;
  int nextEditable(int pos) const;  // -1 when none after pos
  int prevEditable(int pos) const;  // -1 when none before pos
  int runEnd(int pos) const;        // last editable position of the run holding pos
  bool accepts(int pos, unsigned char& byte) const;
  void deleteAt(int pos);
  void blankSlot(int pos);
  void clearForFirstKey();
  void moveTo(int pos);
  void keepCursorInView();
  int decimalPointPos() const;  // -1 when the numeric template has no point

  rt::xpr::Value original_;
  std::string pictureText_;
  std::string mask_;  // one template character per buffer byte
  std::string buffer_;
  char type_ = 'C';
  bool upperAll_ = false;   // @!
  bool extended_ = false;   // @x
  bool clearOnKey_ = false; // @K, and every numeric field
  int scrollWidth_ = 0;     // @S<n>; 0 without
  int pos_ = 0;
  int scroll_ = 0;
  bool changed_ = false;
  bool typeOut_ = false;
  bool clearPending_ = false;
  bool hidden_ = false;
};

// The buffer text of `value` under `picture` as the field starts it: the
// shared TRANSFORM (runtime/xpr/transform.hpp) of the value under the
// field's template (a number without a template takes its STR() shape).
std::string formatForEdit(const rt::xpr::Value& value, std::string_view picture);

}  // namespace rt::term
