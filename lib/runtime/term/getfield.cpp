#include "runtime/term/getfield.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/settings.hpp"

namespace rt::term {

using rt::xpr::Value;

namespace {

// --- Pictures ---
// The function part ("@" and letters up to a blank) and the template. Only
// what the edit field acts on is kept; other letters only matter to TRANSFORM.
struct EditPicture {
  bool upperAll = false;    // @!
  bool date = false;        // @D
  bool extended = false;    // @x: characters 128..255 may be typed
  bool clearOnKey = false;  // @K
  bool zeroBlank = false;   // @Z
  int scrollWidth = 0;      // @S<n>
  std::string mask;
};

EditPicture parseEditPicture(std::string_view text) {
  EditPicture p;
  if (text.empty() || text[0] != '@') {
    p.mask.assign(text);
    return p;
  }
  std::size_t i = 1;
  while (i < text.size() && text[i] != ' ') {
    char c = text[i++];
    switch (c) {
      case '!': p.upperAll = true; break;
      case 'D': case 'd': p.date = true; break;
      // Forms write both "@x" and "@X" for free text that may hold
      // Romanian letters; for a text the debit sign of "@X" means nothing.
      case 'X': case 'x': p.extended = true; break;
      case 'K': case 'k': p.clearOnKey = true; break;
      case 'Z': case 'z': p.zeroBlank = true; break;
      case 'S': case 's': {
        int n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
          if (n < 100000) n = n * 10 + (text[i] - '0');
          ++i;
        }
        p.scrollWidth = n;
        break;
      }
      default: break;
    }
  }
  if (i < text.size()) p.mask.assign(text.substr(i + 1));
  return p;
}

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNumberSlot(char m) { return m == '9' || m == '#' || m == '*' || m == '$'; }
bool isTextSlot(char m) {
  switch (upperAscii(m)) {
    case '!': case 'X': case '9': case '#': case 'A': case 'N': case 'L': case 'Y':
      return true;
    default:
      return false;
  }
}

char typeOf(const Value& v) {
  if (v.isNumber()) return 'N';
  if (v.isDate()) return 'D';
  if (v.isLogical()) return 'L';
  return 'C';
}

// --- Numbers ---
// |value| with `decimals` digits, rounded half away from zero on the value
// as typed (2.345 -> 2.35 although the double is 2.34499...): the scaled
// value is first cut to 15 significant digits, which is what a user wrote.
std::string fixedDigits(double absValue, int decimals) {
  double scaled = absValue * std::pow(10.0, decimals);
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", scaled);
  double rounded = std::round(std::strtod(text, nullptr));
  std::snprintf(text, sizeof text, "%.0f", rounded);
  std::string digits = text;
  if (decimals <= 0) return digits;
  if (static_cast<int>(digits.size()) <= decimals) digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
  return digits;
}

int maskDecimals(const std::string& mask) {
  std::size_t point = mask.find('.');
  if (point == std::string::npos) return 0;
  int n = 0;
  for (std::size_t i = point + 1; i < mask.size(); ++i) n += isNumberSlot(mask[i]) ? 1 : 0;
  return n;
}

// The default template of a number: its STR() shape.
std::string numberMask(const Value& v) {
  int width = std::max<int>(1, v.width());
  int decimals = std::max<int>(0, v.decimals());
  if (decimals > 0 && width > decimals + 1) {
    return std::string(static_cast<std::size_t>(width - decimals - 1), '9') + "." + std::string(static_cast<std::size_t>(decimals), '9');
  }
  return std::string(static_cast<std::size_t>(width), '9');
}

std::string overflowText(const std::string& mask) {
  std::string out = mask;
  std::size_t point = mask.find('.');
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (isNumberSlot(mask[i]) || (mask[i] == ',' && (point == std::string::npos || i < point))) out[i] = '*';
  }
  return out;
}

// A number in a template of "9" slots with at most one ".": rounded to the
// slots after the point, right-aligned, "," only between digits, "-" right
// before the first digit; too wide shows "*" in every slot.
std::string formatNumber(double value, const std::string& mask, bool zeroBlank) {
  if (!std::isfinite(value)) return overflowText(mask);
  std::size_t point = mask.find('.');
  std::size_t intEnd = point == std::string::npos ? mask.size() : point;
  int decimals = maskDecimals(mask);
  std::string digits = fixedDigits(std::fabs(value), decimals);
  std::size_t dot = digits.find('.');
  std::string intDigits = digits.substr(0, dot);
  std::string fracDigits = dot == std::string::npos ? std::string() : digits.substr(dot + 1);
  int intSlots = 0;
  for (std::size_t i = 0; i < intEnd; ++i) intSlots += isNumberSlot(mask[i]) ? 1 : 0;
  if (intDigits == "0" && intSlots == 0) intDigits.clear();
  bool negative = value < 0 && digits.find_first_of("123456789") != std::string::npos;

  std::string out = mask;
  std::ptrdiff_t next = static_cast<std::ptrdiff_t>(intDigits.size()) - 1;
  std::ptrdiff_t leftmostDigit = -1;
  for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(intEnd) - 1; i >= 0; --i) {
    char m = mask[static_cast<std::size_t>(i)];
    char& o = out[static_cast<std::size_t>(i)];
    if (isNumberSlot(m)) {
      if (next >= 0) {
        o = intDigits[static_cast<std::size_t>(next--)];
        leftmostDigit = i;
      } else {
        o = (m == '*' || m == '$') ? m : ' ';
      }
    } else if (m == ',') {
      o = next >= 0 ? ',' : ' ';
    }
  }
  if (next >= 0) return overflowText(mask);
  if (negative) {
    std::ptrdiff_t at = (leftmostDigit < 0 ? static_cast<std::ptrdiff_t>(intEnd) : leftmostDigit) - 1;
    while (at >= 0 && !(isNumberSlot(mask[static_cast<std::size_t>(at)]) || mask[static_cast<std::size_t>(at)] == ',')) --at;
    if (at < 0) return overflowText(mask);
    out[static_cast<std::size_t>(at)] = '-';
  }
  std::size_t fi = 0;
  for (std::size_t i = intEnd + 1; i < mask.size(); ++i) {
    if (isNumberSlot(mask[i])) out[i] = fi < fracDigits.size() ? fracDigits[fi++] : '0';
  }
  if (zeroBlank && out.find_first_of("123456789*") == std::string::npos) return std::string(out.size(), ' ');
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
  double v = std::strtod(text.c_str(), nullptr);
  return negative ? -v : v;
}

// --- Dates ---
std::int32_t julianFromCivil(int year, int month, int day) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return rt::xpr::kEmptyDate;
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  int monthDays = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > monthDays) return rt::xpr::kEmptyDate;
  int a = (14 - month) / 12;
  int y = year + 4800 - a;
  int m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

void civilFromJulian(std::int32_t jdn, int& year, int& month, int& day) {
  long a = jdn + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

// The template of a date: the SET DATE format with its letters as "9".
std::string dateMask() {
  std::string mask = rt::xpr::settings().effectiveDateFormat();
  for (char& c : mask) {
    char l = static_cast<char>(c | 0x20);
    if (l == 'd' || l == 'm' || l == 'y') c = '9';
  }
  return mask;
}

std::string formatDate(std::int32_t julianDay) {
  std::string format = rt::xpr::settings().effectiveDateFormat();
  int year = 0, month = 0, day = 0;
  bool empty = julianDay == rt::xpr::kEmptyDate;
  if (!empty) civilFromJulian(julianDay, year, month, day);
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    char l = static_cast<char>(format[i] | 0x20);
    if (l != 'd' && l != 'm' && l != 'y') {
      out += format[i++];
      continue;
    }
    std::size_t n = 0;
    while (i + n < format.size() && static_cast<char>(format[i + n] | 0x20) == l) ++n;
    if (empty) {
      out.append(n, ' ');
    } else {
      char text[16];
      std::snprintf(text, sizeof text, "%0*d", static_cast<int>(n), l == 'd' ? day : l == 'm' ? month : year);
      std::string s = text;
      out += s.substr(s.size() - n);
    }
    i += n;
  }
  return out;
}

// Reads a date buffer laid out as the SET DATE format. `bad` is set when the
// buffer is neither blank nor a valid date.
std::int32_t parseDateBuffer(const std::string& buffer, bool& bad) {
  bad = false;
  std::string format = rt::xpr::settings().effectiveDateFormat();
  if (buffer.find_first_of("0123456789") == std::string::npos) return rt::xpr::kEmptyDate;
  int parts[3] = {-1, -1, -1};  // day, month, year
  int yearDigits = 0;
  for (std::size_t i = 0; i < format.size() && i < buffer.size();) {
    char l = static_cast<char>(format[i] | 0x20);
    int which = l == 'd' ? 0 : l == 'm' ? 1 : l == 'y' ? 2 : -1;
    if (which < 0) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    int number = 0;
    bool any = false;
    while (i + n < format.size() && static_cast<char>(format[i + n] | 0x20) == l) {
      char c = i + n < buffer.size() ? buffer[i + n] : ' ';
      if (isDigit(c)) {
        number = number * 10 + (c - '0');
        any = true;
      } else if (c != ' ') {
        bad = true;
      }
      ++n;
    }
    if (any) parts[which] = number;
    if (which == 2) yearDigits = static_cast<int>(n);
    i += n;
  }
  if (bad || parts[0] < 0 || parts[1] < 0 || parts[2] < 0) {
    bad = true;
    return rt::xpr::kEmptyDate;
  }
  int year = parts[2];
  if (yearDigits <= 2) {
    int epoch = rt::xpr::settings().epoch;
    int century = epoch / 100 * 100;
    year += century;
    if (year < epoch) year += 100;
  }
  std::int32_t jdn = julianFromCivil(year, parts[1], parts[0]);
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
      out.text = formatDate(value.julian());
      break;
    case 'L': {
      bool yesNo = !pic.mask.empty() && upperAscii(pic.mask[0]) == 'Y';
      out.mask = yesNo ? "Y" : "L";
      out.text = value.logical() ? (yesNo ? "Y" : "T") : (yesNo ? "N" : "F");
      break;
    }
    default: {
      std::string text = value.isText() ? value.str() : std::string();
      if (pic.mask.empty()) {
        out.mask.assign(text.size(), 'X');
        out.text = text;
      } else {
        // Template literals overlay the character under them.
        out.mask = pic.mask;
        out.text.reserve(pic.mask.size());
        for (std::size_t i = 0; i < pic.mask.size(); ++i) {
          char m = pic.mask[i];
          char c = i < text.size() ? text[i] : ' ';
          out.text += isTextSlot(m) ? (m == '!' ? upperAscii(c) : c) : m;
        }
      }
      if (pic.upperAll) {
        for (char& c : out.text) c = upperAscii(c);
      }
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
  extended_ = pic.extended;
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

void GetField::reformat() {
  Value current = value();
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
  typeOut_ = false;
  if (type_ == 'N' && (byte == '.' || byte == ',')) {
    toDecimalPos();
    return true;
  }
  if (!editable(pos_)) {
    typeOut_ = true;  // nothing to type into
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
      typeChar(static_cast<unsigned char>(keyCode));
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
  return buffer_.substr(static_cast<std::size_t>(scroll_), static_cast<std::size_t>(displayWidth()));
}

}  // namespace rt::term
