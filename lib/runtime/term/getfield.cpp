#include "runtime/term/getfield.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/dates.hpp"
#include "runtime/xpr/numfmt.hpp"
#include "runtime/xpr/settings.hpp"
#include "runtime/xpr/transform.hpp"

namespace rt::term {

using rt::xpr::Value;

namespace {

using rt::xpr::isNumberSlot;
using rt::xpr::isTextSlot;
using rt::xpr::Picture;

// --- Pictures ---
// The shared picture parser reads the function part; the field keeps only
// what it acts on. "@X" is the debit sign to TRANSFORM, but on an edit field
// (forms write both "@x" and "@X") it means that characters 128..255 (the
// Romanian letters of CP852) may be typed.
struct EditPicture {
  bool upperAll = false;    // @!
  bool extended = false;    // @x / @X
  bool clearOnKey = false;  // @K
  bool zeroBlank = false;   // @Z
  int scrollWidth = 0;      // @S<n>
  std::string mask;
};

EditPicture parseEditPicture(std::string_view text) {
  Picture shared = rt::xpr::parsePicture(text);
  EditPicture p;
  p.upperAll = shared.has(rt::xpr::kPicUpper);
  p.extended = shared.has(rt::xpr::kPicDebit);
  p.clearOnKey = shared.has(rt::xpr::kPicClearOnKey);
  p.zeroBlank = shared.has(rt::xpr::kPicZeroBlank);
  p.scrollWidth = shared.has(rt::xpr::kPicScroll) ? shared.scrollWidth : 0;
  p.mask = std::move(shared.mask);
  return p;
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

char typeOf(const Value& v) {
  if (v.isNumber()) return 'N';
  if (v.isDate()) return 'D';
  if (v.isLogical()) return 'L';
  return 'C';
}

// --- Numbers ---
// The default template of a number: its STR() shape.
std::string numberMask(const Value& v) {
  int width = std::max<int>(1, v.width());
  int decimals = std::max<int>(0, v.decimals());
  if (decimals > 0 && width > decimals + 1) {
    return std::string(static_cast<std::size_t>(width - decimals - 1), '9') + "." + std::string(static_cast<std::size_t>(decimals), '9');
  }
  return std::string(static_cast<std::size_t>(width), '9');
}

// A number in a numeric template, as TRANSFORM shows it (only @Z of the
// function letters matters to a buffer that must keep the template's width).
std::string formatNumber(double value, const std::string& mask, bool zeroBlank) {
  Picture picture;
  picture.mask = mask;
  if (zeroBlank) picture.flags |= rt::xpr::kPicZeroBlank;
  std::string out = rt::xpr::transform(Value::number(value), picture);
  if (out.size() != mask.size()) out.resize(mask.size(), ' ');
  return out;
}

// The number a numeric buffer holds: digits before and after the point
// position, negative when a "-" was typed; blanks and literals are skipped,
// so "1 2" typed apart reads 12.
double parseNumberBuffer(const std::string& buffer, int pointPos) {
  std::string text;
  bool negative = false;
  for (int i = 0; i < static_cast<int>(buffer.size()); ++i) {
    char c = buffer[static_cast<std::size_t>(i)];
    if (i == pointPos) text += '.';
    if (isDigit(c)) text += c;
    if (c == '-') negative = true;
  }
  if (text.empty() || text == ".") return 0;
  double v = rt::xpr::parseNumber(text).num();
  return negative ? -v : v;
}

// --- Dates ---
// The template of a date: the SET DATE format with its letters as "9".
std::string dateMask() {
  std::string mask = rt::xpr::settings().effectiveDateFormat();
  for (char& c : mask) {
    char l = static_cast<char>(c | 0x20);
    if (l == 'd' || l == 'm' || l == 'y') c = '9';
  }
  return mask;
}

// Reads a date buffer laid out as the SET DATE format. `bad` is set when the
// buffer is neither blank nor a valid date. Blanks inside a group are
// skipped ("1 " is day 1), so the groups are gathered here and the date is
// read by the shared CTOD rules (SET EPOCH for short years).
std::int32_t parseDateBuffer(const std::string& buffer, bool& bad) {
  bad = false;
  std::string format = rt::xpr::settings().effectiveDateFormat();
  if (buffer.find_first_of("0123456789") == std::string::npos) return rt::xpr::kEmptyDate;
  std::string groups;
  for (std::size_t i = 0; i < format.size();) {
    char l = static_cast<char>(format[i] | 0x20);
    if (l != 'd' && l != 'm' && l != 'y') {
      ++i;
      continue;
    }
    std::string digits;
    while (i < format.size() && static_cast<char>(format[i] | 0x20) == l) {
      char c = i < buffer.size() ? buffer[i] : ' ';
      if (isDigit(c)) {
        digits += c;
      } else if (c != ' ') {
        bad = true;
      }
      ++i;
    }
    if (digits.empty()) bad = true;
    groups += digits;
    groups += ' ';
  }
  if (bad) return rt::xpr::kEmptyDate;
  std::int32_t jdn = rt::xpr::dateFromText(groups, format, rt::xpr::settings().epoch);
  if (jdn == rt::xpr::kEmptyDate) bad = true;
  return jdn;
}

// --- The buffer layout of a value under a picture ---
struct Layout {
  char type = 'C';
  std::string mask;
  std::string text;
};

Layout layoutFor(const Value& value, const EditPicture& pic) {
  Layout out;
  out.type = typeOf(value);
  switch (out.type) {
    case 'N': {
      bool hasSlot = false;
      for (char m : pic.mask) hasSlot = hasSlot || isNumberSlot(m);
      out.mask = hasSlot ? pic.mask : numberMask(value);
      out.text = formatNumber(value.num(), out.mask, pic.zeroBlank);
      break;
    }
    case 'D':
      out.mask = dateMask();
      out.text = rt::xpr::dateToText(value.julian());
      break;
    case 'L': {
      bool yesNo = !pic.mask.empty() && upperAscii(pic.mask[0]) == 'Y';
      out.mask = yesNo ? "Y" : "L";
      out.text = rt::xpr::transform(value, out.mask);
      break;
    }
    default: {
      std::string text = value.isText() ? value.str() : std::string();
      // Template literals overlay the character under them (no "@R").
      Picture picture;
      picture.mask = pic.mask.empty() ? std::string(text.size(), 'X') : pic.mask;
      if (pic.upperAll) picture.flags |= rt::xpr::kPicUpper;
      out.mask = picture.mask;
      out.text = rt::xpr::transform(Value::text(text), picture);
      break;
    }
  }
  return out;
}

}  // namespace

std::string formatForEdit(const Value& value, std::string_view picture) {
  return layoutFor(value, parseEditPicture(picture)).text;
}

// --- GetField ---

GetField::GetField(const Value& value, std::string_view picture) : pictureText_(picture) {
  EditPicture pic = parseEditPicture(picture);
  upperAll_ = pic.upperAll;
  scrollWidth_ = pic.scrollWidth;
  reset(value);
}

void GetField::reset(const Value& value) {
  Value entry = value;
  if (!(entry.isText() || entry.isNumber() || entry.isDate() || entry.isLogical())) entry = Value::text("");
  if (entry.isMemo()) entry = Value::text(entry.str());
  original_ = entry;
  EditPicture pic = parseEditPicture(pictureText_);
  Layout layout = layoutFor(entry, pic);
  type_ = layout.type;
  // A text without any picture takes every character it can hold: the
  // Romanian letters of code page 852 included. A picture decides by "@x".
  extended_ = pic.extended || (type_ == 'C' && pictureText_.find_first_not_of(' ') == std::string::npos);
  mask_ = std::move(layout.mask);
  buffer_ = std::move(layout.text);
  if (buffer_.size() != mask_.size()) buffer_.resize(mask_.size(), ' ');
  // A number is retyped rather than edited: the first character typed on its
  // first position starts from an empty field.
  clearOnKey_ = pic.clearOnKey || type_ == 'N';
  clearPending_ = clearOnKey_;
  changed_ = false;
  typeOut_ = false;
  scroll_ = 0;
  pos_ = std::max(0, firstEditable());
  keepCursorInView();
}

void GetField::reformat() { reload(value()); }

void GetField::reload(const Value& current) {
  int pos = pos_;
  Layout layout = layoutFor(current, parseEditPicture(pictureText_));
  buffer_ = std::move(layout.text);
  if (buffer_.size() != mask_.size()) buffer_.resize(mask_.size(), ' ');
  moveTo(std::min(pos, static_cast<int>(buffer_.size())));
}

// --- Positions ---

bool GetField::editable(int pos) const {
  if (pos < 0 || pos >= static_cast<int>(mask_.size())) return false;
  char m = mask_[static_cast<std::size_t>(pos)];
  switch (type_) {
    case 'N': return isNumberSlot(m);
    case 'D': return m == '9';
    case 'L': return true;
    default: return isTextSlot(m);
  }
}

int GetField::firstEditable() const { return nextEditable(-1); }

int GetField::lastEditable() const { return prevEditable(static_cast<int>(mask_.size())); }

int GetField::nextEditable(int pos) const {
  for (int i = pos + 1; i < static_cast<int>(mask_.size()); ++i) {
    if (editable(i)) return i;
  }
  return -1;
}

int GetField::prevEditable(int pos) const {
  for (int i = std::min(pos, static_cast<int>(mask_.size())) - 1; i >= 0; --i) {
    if (editable(i)) return i;
  }
  return -1;
}

int GetField::runEnd(int pos) const {
  int end = pos;
  while (editable(end + 1)) ++end;
  return end;
}

int GetField::decimalPointPos() const {
  if (type_ != 'N') return -1;
  std::size_t point = mask_.find('.');
  return point == std::string::npos ? -1 : static_cast<int>(point);
}

void GetField::moveTo(int pos) {
  if (!editable(pos)) {
    int next = nextEditable(pos);
    pos = next >= 0 ? next : prevEditable(pos);
  }
  pos_ = std::max(0, pos);
  keepCursorInView();
}

void GetField::keepCursorInView() {
  if (scrollWidth_ <= 0 || static_cast<int>(buffer_.size()) <= scrollWidth_) {
    scroll_ = 0;
    return;
  }
  if (pos_ < scroll_) scroll_ = pos_;
  if (pos_ >= scroll_ + scrollWidth_) scroll_ = pos_ - scrollWidth_ + 1;
  scroll_ = std::clamp(scroll_, 0, static_cast<int>(buffer_.size()) - scrollWidth_);
}

// --- Moves ---

void GetField::home() {
  typeOut_ = false;
  clearPending_ = false;
  moveTo(std::max(0, firstEditable()));
}

void GetField::end() {
  typeOut_ = false;
  clearPending_ = false;
  int last = lastEditable();
  if (last < 0) return;
  int lastFilled = -1;
  for (int i = 0; i <= last; ++i) {
    if (editable(i) && buffer_[static_cast<std::size_t>(i)] != ' ') lastFilled = i;
  }
  if (lastFilled < 0) {
    moveTo(firstEditable());
    return;
  }
  int after = nextEditable(lastFilled);
  moveTo(after >= 0 ? after : last);
}

void GetField::left() {
  typeOut_ = false;
  clearPending_ = false;
  int prev = prevEditable(pos_);
  if (prev >= 0) moveTo(prev);
}

void GetField::right() {
  typeOut_ = false;
  clearPending_ = false;
  int next = nextEditable(pos_);
  if (next >= 0) moveTo(next);
}

void GetField::wordLeft() {
  typeOut_ = false;
  clearPending_ = false;
  auto blank = [&](int i) { return buffer_[static_cast<std::size_t>(i)] == ' '; };
  int p = prevEditable(pos_);
  while (p >= 0 && blank(p)) p = prevEditable(p);
  if (p < 0) {
    moveTo(std::max(0, firstEditable()));
    return;
  }
  while (prevEditable(p) >= 0 && !blank(prevEditable(p))) p = prevEditable(p);
  moveTo(p);
}

void GetField::wordRight() {
  typeOut_ = false;
  clearPending_ = false;
  auto blank = [&](int i) { return buffer_[static_cast<std::size_t>(i)] == ' '; };
  int p = pos_;
  while (p >= 0 && editable(p) && !blank(p)) p = nextEditable(p);
  while (p >= 0 && editable(p) && blank(p)) p = nextEditable(p);
  if (p >= 0) moveTo(p);  // no word further right: the cursor stays
}

void GetField::moveToColumn(int column) {
  typeOut_ = false;
  clearPending_ = false;
  int target = scroll_ + std::max(0, column);
  if (target >= pos_) {
    for (int next = nextEditable(pos_); next >= 0 && next <= target; next = nextEditable(pos_)) pos_ = next;
  } else {
    for (int prev = prevEditable(pos_); prev >= 0 && prev >= target; prev = prevEditable(pos_)) pos_ = prev;
  }
  keepCursorInView();
}

// --- Typing ---

bool GetField::accepts(int pos, unsigned char& byte) const {
  char c = static_cast<char>(byte);
  char m = upperAscii(mask_[static_cast<std::size_t>(pos)]);
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || byte >= 128;
  switch (type_) {
    case 'N': {
      int point = decimalPointPos();
      if (isDigit(c)) return true;
      return c == '-' && (point < 0 || pos < point);
    }
    case 'D':
      return isDigit(c);
    case 'L': {
      char u = upperAscii(c);
      bool yes = u == 'T' || u == 'Y' || u == 'D';  // D: "Da"
      bool no = u == 'F' || u == 'N';
      if (!yes && !no) return false;
      byte = static_cast<unsigned char>(m == 'Y' ? (yes ? 'Y' : 'N') : (yes ? 'T' : 'F'));
      return true;
    }
    default:
      break;
  }
  switch (m) {
    case '9': if (!isDigit(c)) return false; break;
    case '#': if (!isDigit(c) && c != ' ' && c != '+' && c != '-' && c != '.') return false; break;
    case 'A': if (!letter) return false; break;
    case 'N': if (!letter && !isDigit(c)) return false; break;
    case 'L': {
      char u = upperAscii(c);
      if (u != 'T' && u != 'F' && u != 'Y' && u != 'N') return false;
      c = u;
      break;
    }
    case 'Y': {
      char u = upperAscii(c);
      if (u != 'Y' && u != 'N') return false;
      c = u;
      break;
    }
    case '!': c = upperAscii(c); break;
    default: break;
  }
  if (upperAll_) c = upperAscii(c);
  byte = static_cast<unsigned char>(c);
  return true;
}

void GetField::blankSlot(int pos) { buffer_[static_cast<std::size_t>(pos)] = ' '; }

void GetField::clearForFirstKey() {
  for (int i = 0; i < static_cast<int>(buffer_.size()); ++i) {
    if (editable(i) || (type_ == 'N' && mask_[static_cast<std::size_t>(i)] == ',')) blankSlot(i);
  }
  clearPending_ = false;
}

bool GetField::typeChar(unsigned char byte) {
  // The last position was typed and the cursor could not go on: a further
  // character has no place (overwriting the last one would lose a key the
  // user typed without telling).
  bool full = typeOut_;
  typeOut_ = false;
  if (type_ == 'N' && (byte == '.' || byte == ',')) {
    toDecimalPos();
    return true;
  }
  if (!editable(pos_)) {
    typeOut_ = true;  // nothing to type into
    return false;
  }
  if (full && nextEditable(pos_) < 0) {
    typeOut_ = true;
    return false;
  }
  if (!accepts(pos_, byte)) return false;
  bool insert = rt::xpr::settings().insert;
  int end = runEnd(pos_);
  // Inserting into a full run would push a character out of the field;
  // refuse it rather than lose the user's text.
  if (insert && !(clearPending_ && pos_ == firstEditable()) && end > pos_ &&
      buffer_[static_cast<std::size_t>(end)] != ' ') {
    return false;
  }
  if (clearPending_ && pos_ == firstEditable()) clearForFirstKey();
  clearPending_ = false;
  if (insert) {
    for (int i = end; i > pos_; --i) buffer_[static_cast<std::size_t>(i)] = buffer_[static_cast<std::size_t>(i - 1)];
  }
  buffer_[static_cast<std::size_t>(pos_)] = static_cast<char>(byte);
  changed_ = true;
  int next = nextEditable(pos_);
  if (next < 0) {
    typeOut_ = true;
  } else {
    moveTo(next);
  }
  keepCursorInView();
  return true;
}

void GetField::toDecimalPos() {
  typeOut_ = false;
  if (type_ != 'N') return;
  if (clearPending_ && pos_ == firstEditable()) clearForFirstKey();
  clearPending_ = false;
  int point = decimalPointPos();
  if (point < 0) return;
  // The integer part typed so far is aligned to the point, as the field
  // shows a number.
  std::string before = buffer_;
  double number = parseNumberBuffer(buffer_, point);
  buffer_ = formatNumber(number, mask_, false);
  if (buffer_ != before) changed_ = true;
  int first = nextEditable(point);
  moveTo(first >= 0 ? first : point);
}

// --- Deleting ---

void GetField::deleteAt(int pos) {
  if (!editable(pos)) return;
  int end = runEnd(pos);
  for (int i = pos; i < end; ++i) buffer_[static_cast<std::size_t>(i)] = buffer_[static_cast<std::size_t>(i + 1)];
  blankSlot(end);
  changed_ = true;
}

void GetField::deleteChar() {
  typeOut_ = false;
  clearPending_ = false;
  deleteAt(pos_);
}

void GetField::backspace() {
  typeOut_ = false;
  clearPending_ = false;
  int prev = prevEditable(pos_);
  if (prev < 0) return;  // at the start: nothing to the left
  moveTo(prev);
  deleteAt(prev);
}

void GetField::deleteWordRight() {
  typeOut_ = false;
  clearPending_ = false;
  if (!editable(pos_)) return;
  int end = runEnd(pos_);
  int count = 0;
  int i = pos_;
  while (i <= end && buffer_[static_cast<std::size_t>(i)] != ' ') ++i, ++count;
  while (i <= end && buffer_[static_cast<std::size_t>(i)] == ' ') ++i, ++count;
  for (int k = 0; k < count; ++k) deleteAt(pos_);
}

void GetField::deleteToEnd() {
  typeOut_ = false;
  clearPending_ = false;
  for (int i = pos_; i < static_cast<int>(buffer_.size()); ++i) {
    if (editable(i)) blankSlot(i);
    if (type_ == 'N' && mask_[static_cast<std::size_t>(i)] == ',') blankSlot(i);
  }
  changed_ = true;
}

void GetField::undo() { reset(original_); }

// --- Keys ---

GetKeyResult GetField::handleKey(int keyCode) {
  GetKeyResult result;
  result.consumed = true;
  switch (keyCode) {
    case key::kLeft: left(); break;
    case key::kRight: right(); break;
    case key::kHome: home(); break;
    case key::kEnd: end(); break;
    case key::kCtrlLeft: wordLeft(); break;
    case key::kCtrlRight: wordRight(); break;
    case key::kDel: deleteChar(); break;
    case key::kBackspace: backspace(); break;
    case key::kCtrlT: deleteWordRight(); break;
    case key::kCtrlY:
      home();
      deleteToEnd();
      home();
      break;
    case key::kCtrlU: undo(); break;
    case key::kIns: rt::xpr::settings().insert = !rt::xpr::settings().insert; break;
    default:
      if (keyCode < 32 || keyCode > 255 || (keyCode > 127 && !extended_)) {
        result.consumed = false;
        break;
      }
      result.refused = !typeChar(static_cast<unsigned char>(keyCode));
      result.exitRequested = typeOut_ && !rt::xpr::settings().confirm;
      break;
  }
  return result;
}

// --- Value and display ---

bool GetField::badDate() const {
  if (type_ != 'D') return false;
  bool bad = false;
  parseDateBuffer(buffer_, bad);
  return bad;
}

Value GetField::value() const {
  if (!changed_) return original_;
  switch (type_) {
    case 'N': {
      double number = parseNumberBuffer(buffer_, decimalPointPos());
      return Value::number(number, original_.width(), original_.decimals());
    }
    case 'D': {
      bool bad = false;
      return Value::date(parseDateBuffer(buffer_, bad));
    }
    case 'L': {
      char c = buffer_.empty() ? 'F' : upperAscii(buffer_[0]);
      return Value::logical(c == 'T' || c == 'Y' || c == 'D');
    }
    default: {
      std::string text = buffer_;
      const std::string& entry = original_.str();
      if (entry.size() > text.size()) text += entry.substr(text.size());
      return Value::text(std::move(text));
    }
  }
}

int GetField::displayWidth() const {
  int size = static_cast<int>(buffer_.size());
  return scrollWidth_ > 0 && size > scrollWidth_ ? scrollWidth_ : size;
}

std::string GetField::displayText() const {
  std::string shown = buffer_.substr(static_cast<std::size_t>(scroll_), static_cast<std::size_t>(displayWidth()));
  if (hidden_) {
    std::size_t typed = shown.find_last_not_of(' ');
    std::size_t stars = typed == std::string::npos ? 0 : typed + 1;
    shown.replace(0, stars, stars, '*');
  }
  return shown;
}

}  // namespace rt::term
