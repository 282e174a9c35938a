#include "runtime/term/texteditor.hpp"

#include <algorithm>

#include "runtime/term/key_codes.hpp"

namespace rt::term {

namespace {

bool isBlank(char c) { return c == ' '; }

}  // namespace

TextEditor::TextEditor(std::string_view text, Rect rect, int lineLength, int tabSize, bool editable, bool wrap)
    : rect_(rect),
      lineLength_(lineLength > 0 ? lineLength : std::max(1, rect.widthCols())),
      tabSize_(tabSize),
      editable_(editable),
      wrap_(wrap) {
  // A tab becomes tabSize blanks; a size of 0 or less still leaves one blank
  // so that the words on either side of it stay apart.
  std::string tabBlanks(static_cast<size_t>(std::max(1, tabSize)), ' ');
  // One pass over the text, a run of plain bytes appended at a time, and one
  // pass over the lines for the wrap: a text of many megabytes opens in time
  // proportional to its size.
  Line l;
  size_t i = 0;
  for (;;) {
    size_t stop = text.find_first_of(std::string_view("\r\n\t\x8D", 4), i);
    l.text.append(text.substr(i, stop == std::string_view::npos ? std::string_view::npos : stop - i));
    if (stop == std::string_view::npos) break;
    char c = text[stop];
    i = stop + 1;
    bool followedByLf = i < text.size() && text[i] == '\n';
    if (c == '\t') {
      l.text += tabBlanks;
    } else if (c == '\n' || followedByLf) {
      l.end = c == '\n' ? Break::kLf : c == '\r' ? Break::kCrLf : Break::kSoft;
      lines_.push_back(std::move(l));
      l = Line{};
      if (c != '\n') ++i;
    } else {
      l.text += c;  // a CR or 0x8D without its LF is text
    }
  }
  l.end = Break::kNone;
  lines_.push_back(std::move(l));
  if (wrap_) wrapLongParagraphs();
}

// A paragraph is a run of lines joined by soft breaks. One holding a line
// longer than the line length is wrapped anew as a whole, exactly as an edit
// in it would wrap it; the others are kept as they are.
void TextEditor::wrapLongParagraphs() {
  auto width = static_cast<size_t>(lineLength_);
  std::vector<Line> out;
  out.reserve(lines_.size());
  size_t p0 = 0;
  while (p0 < lines_.size()) {
    size_t p1 = p0;
    bool tooLong = lines_[p0].text.size() > width;
    while (p1 + 1 < lines_.size() && lines_[p1].end == Break::kSoft) {
      ++p1;
      tooLong = tooLong || lines_[p1].text.size() > width;
    }
    if (!tooLong) {
      for (size_t k = p0; k <= p1; ++k) out.push_back(std::move(lines_[k]));
    } else {
      std::string all;
      for (size_t k = p0; k <= p1; ++k) all += lines_[k].text;
      cutParagraph(all, lines_[p1].end, out);
    }
    p0 = p1 + 1;
  }
  lines_ = std::move(out);
}

void TextEditor::cutParagraph(std::string_view all, Break lastEnd, std::vector<Line>& out) const {
  auto width = static_cast<size_t>(lineLength_);
  std::string_view rest = all;
  while (rest.size() > width) {
    size_t cut = width;
    size_t blank = rest.substr(0, width).find_last_of(' ');
    if (blank != std::string_view::npos) cut = blank + 1;
    out.push_back(Line{std::string(rest.substr(0, cut)), Break::kSoft});
    rest.remove_prefix(cut);
  }
  out.push_back(Line{std::string(rest), lastEnd});
}

// ---- Moves
void TextEditor::clampCol() { col_ = std::clamp(col_, 0, lineLength_); }

void TextEditor::gotoPos(int line, int col) {
  line_ = std::clamp(line - 1, 0, lineCount() - 1);
  col_ = col;
  clampCol();
  scrollToCursor();
}

void TextEditor::setWindowOrigin(int line, int col) {
  top_ = std::clamp(line - 1, 0, lineCount() - 1);
  leftCol_ = std::max(0, col);
}

void TextEditor::left() {
  if (col_ > 0) {
    --col_;
  } else if (line_ > 0) {
    --line_;
    col_ = static_cast<int>(cur().text.size());
  }
}

void TextEditor::right() {
  int len = static_cast<int>(cur().text.size());
  if (col_ >= len && cur().end == Break::kSoft && line_ + 1 < lineCount()) {
    ++line_;
    col_ = 0;
  } else if (col_ < lineLength_) {
    ++col_;
  }
}

void TextEditor::up() {
  if (line_ > 0) --line_;
}

void TextEditor::down() {
  if (line_ + 1 < lineCount()) ++line_;
}

void TextEditor::home() { col_ = 0; }

void TextEditor::end() {
  col_ = std::min(static_cast<int>(cur().text.size()), lineLength_);
}

void TextEditor::wordRight() {
  const std::string& t = cur().text;
  int len = static_cast<int>(t.size());
  if (col_ >= len) {
    if (line_ + 1 >= lineCount()) return;
    ++line_;
    col_ = 0;
    const std::string& n = cur().text;
    while (col_ < static_cast<int>(n.size()) && isBlank(n[static_cast<size_t>(col_)])) ++col_;
    return;
  }
  while (col_ < len && !isBlank(t[static_cast<size_t>(col_)])) ++col_;
  while (col_ < len && isBlank(t[static_cast<size_t>(col_)])) ++col_;
}

void TextEditor::wordLeft() {
  const std::string& t = cur().text;
  int c = std::min(col_, static_cast<int>(t.size()));
  if (c == 0) {
    if (line_ == 0) return;
    --line_;
    col_ = static_cast<int>(cur().text.size());
    return wordLeft();
  }
  while (c > 0 && isBlank(t[static_cast<size_t>(c - 1)])) --c;
  while (c > 0 && !isBlank(t[static_cast<size_t>(c - 1)])) --c;
  col_ = c;
}

void TextEditor::pageUp() {
  line_ = std::max(0, line_ - rows());
  top_ = std::max(0, top_ - rows());
}

void TextEditor::pageDown() {
  line_ = std::min(lineCount() - 1, line_ + rows());
  top_ = std::min(std::max(0, lineCount() - 1), top_ + rows());
}

void TextEditor::windowTop() { line_ = std::min(top_, lineCount() - 1); }
void TextEditor::windowBottom() { line_ = std::min(top_ + rows() - 1, lineCount() - 1); }

void TextEditor::textTop() {
  line_ = 0;
  col_ = 0;
}

void TextEditor::textBottom() {
  line_ = lineCount() - 1;
  end();
}

// ---- Changes
void TextEditor::padTo(Line& l, int col) {
  if (static_cast<int>(l.text.size()) < col) l.text.resize(static_cast<size_t>(col), ' ');
}

void TextEditor::insertChar(unsigned char c) {
  if (!editable_) return;
  Line& l = cur();
  padTo(l, col_);
  auto at = static_cast<size_t>(col_);
  if (insert_ || at >= l.text.size()) l.text.insert(at, 1, static_cast<char>(c));
  else l.text[at] = static_cast<char>(c);
  ++col_;
  touch();
  if (wrap_ && static_cast<int>(cur().text.size()) > lineLength_) rewrap();
  clampCol();
}

void TextEditor::newLine() {
  if (!editable_ || !insert_) {
    if (line_ + 1 >= lineCount()) {
      if (!editable_) return;
      cur().end = Break::kCrLf;
      lines_.push_back(Line{"", Break::kNone});
      touch();
    }
    ++line_;
    col_ = 0;
    return;
  }
  Line& l = cur();
  auto at = std::min(static_cast<size_t>(col_), l.text.size());
  Line rest{l.text.substr(at), l.end};
  l.text.erase(at);
  l.end = Break::kCrLf;
  lines_.insert(lines_.begin() + line_ + 1, std::move(rest));
  ++line_;
  col_ = 0;
  touch();
  if (wrap_ && cur().end == Break::kSoft) rewrap();
}

void TextEditor::deleteChar() {
  if (!editable_) return;
  Line& l = cur();
  if (col_ < static_cast<int>(l.text.size())) {
    l.text.erase(static_cast<size_t>(col_), 1);
  } else if (line_ + 1 < lineCount()) {
    padTo(l, col_);
    Line& next = lines_[static_cast<size_t>(line_ + 1)];
    l.text += next.text;
    l.end = next.end;
    lines_.erase(lines_.begin() + line_ + 1);
  } else {
    return;
  }
  touch();
  if (wrap_) rewrap();
}

void TextEditor::backspace() {
  if (!editable_) return;
  if (col_ > 0) {
    Line& l = cur();
    --col_;
    if (col_ < static_cast<int>(l.text.size())) l.text.erase(static_cast<size_t>(col_), 1);
    touch();
    if (wrap_) rewrap();
    return;
  }
  if (line_ == 0) return;
  Line& prev = lines_[static_cast<size_t>(line_ - 1)];
  if (prev.end == Break::kSoft && !prev.text.empty()) {
    // The break was made by the wrap: the character before it goes.
    prev.text.pop_back();
    --line_;
    col_ = static_cast<int>(prev.text.size());
  } else {
    --line_;
    col_ = static_cast<int>(prev.text.size());
    prev.text += lines_[static_cast<size_t>(line_ + 1)].text;
    prev.end = lines_[static_cast<size_t>(line_ + 1)].end;
    lines_.erase(lines_.begin() + line_ + 1);
  }
  touch();
  if (wrap_) rewrap();
}

void TextEditor::deleteWordRight() {
  if (!editable_) return;
  Line& l = cur();
  int len = static_cast<int>(l.text.size());
  if (col_ >= len) return deleteChar();
  int e = col_;
  while (e < len && !isBlank(l.text[static_cast<size_t>(e)])) ++e;
  while (e < len && isBlank(l.text[static_cast<size_t>(e)])) ++e;
  if (e == col_) e = col_ + 1;
  l.text.erase(static_cast<size_t>(col_), static_cast<size_t>(e - col_));
  touch();
  if (wrap_) rewrap();
}

void TextEditor::deleteWordLeft() {
  if (!editable_) return;
  int from = col_;
  wordLeft();
  if (line_ + 1 <= lineCount() && col_ < from) {
    Line& l = cur();
    int end = std::min(from, static_cast<int>(l.text.size()));
    if (col_ < end) l.text.erase(static_cast<size_t>(col_), static_cast<size_t>(end - col_));
    touch();
    if (wrap_) rewrap();
  }
}

void TextEditor::deleteLine() {
  if (!editable_) return;
  if (lineCount() == 1) {
    lines_[0] = Line{"", Break::kNone};
  } else {
    Break end = cur().end;
    lines_.erase(lines_.begin() + line_);
    if (line_ >= lineCount()) {
      line_ = lineCount() - 1;
      if (end == Break::kNone) cur().end = Break::kNone;
    }
  }
  col_ = 0;
  touch();
}

void TextEditor::tab() {
  int size = std::max(1, tabSize_);
  if (!editable_ || !insert_) {
    col_ = std::min(lineLength_, (col_ / size + 1) * size);
    return;
  }
  int n = size - col_ % size;
  for (int i = 0; i < n; ++i) insertChar(' ');
}

void TextEditor::backTab() {
  int size = std::max(1, tabSize_);
  col_ = col_ == 0 ? 0 : ((col_ - 1) / size) * size;
}

void TextEditor::reformParagraph() {
  if (!editable_) return;
  rewrap();
  touch();
  // The cursor goes to the start of the next paragraph, as after a reform
  // the user goes on with the text that follows.
  while (line_ + 1 < lineCount() && cur().end == Break::kSoft) ++line_;
  if (line_ + 1 < lineCount()) ++line_;
  col_ = 0;
}

void TextEditor::rewrap() {
  int p0 = line_;
  while (p0 > 0 && lines_[static_cast<size_t>(p0 - 1)].end == Break::kSoft) --p0;
  int p1 = line_;
  while (p1 + 1 < lineCount() && lines_[static_cast<size_t>(p1)].end == Break::kSoft) ++p1;
  std::string all;
  size_t offset = 0;
  for (int i = p0; i <= p1; ++i) {
    const std::string& t = lines_[static_cast<size_t>(i)].text;
    if (i == line_) offset = all.size() + std::min(static_cast<size_t>(col_), t.size());
    all += t;
  }
  std::vector<Line> pieces;
  cutParagraph(all, lines_[static_cast<size_t>(p1)].end, pieces);
  size_t start = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    size_t len = pieces[k].text.size();
    if (offset < start + len || k + 1 == pieces.size()) {
      line_ = p0 + static_cast<int>(k);
      col_ = static_cast<int>(offset - start);
      break;
    }
    start += len;
  }
  // The pieces take the old lines' places; only a change in their number
  // moves the lines after them, once.
  auto first = lines_.begin() + p0;
  auto old = static_cast<std::ptrdiff_t>(p1 - p0 + 1);
  auto now = static_cast<std::ptrdiff_t>(pieces.size());
  std::move(pieces.begin(), pieces.begin() + std::min(old, now), first);
  if (now > old)
    lines_.insert(first + old, std::make_move_iterator(pieces.begin() + old), std::make_move_iterator(pieces.end()));
  else if (old > now)
    lines_.erase(first + now, first + old);
}

// ---- Keys
bool TextEditor::processKey(int keyCode) {
  namespace key = rt::term::key;
  switch (keyCode) {
    case key::kUp: up(); break;
    case key::kDown: down(); break;
    case key::kLeft: left(); break;
    case key::kRight: right(); break;
    case key::kCtrlLeft: wordLeft(); break;
    case key::kCtrlRight: wordRight(); break;
    case key::kHome: home(); break;
    case key::kEnd: end(); break;
    case key::kCtrlHome: windowTop(); break;
    case key::kCtrlEnd: windowBottom(); break;
    case key::kPgUp: pageUp(); break;
    case key::kPgDn: pageDown(); break;
    case key::kCtrlPgUp: textTop(); break;
    case key::kCtrlPgDn: textBottom(); break;
    case key::kEnter: newLine(); break;
    case key::kDel: deleteChar(); break;
    case key::kBackspace: backspace(); break;
    case key::kCtrlBackspace: deleteWordLeft(); break;
    case key::kTab: tab(); break;
    case key::kShiftTab: backTab(); break;
    case key::kIns: insert_ = !insert_; break;
    case key::kCtrlY: deleteLine(); break;
    case key::kCtrlT: deleteWordRight(); break;
    case key::kCtrlLetterBase + 2: reformParagraph(); break;  // Ctrl B
    case key::kCtrlN:
      if (editable_) {
        lines_.insert(lines_.begin() + line_, Line{"", Break::kCrLf});
        col_ = 0;
        touch();
      }
      break;
    case key::kCtrlW:
      if (editable_) requestSave();
      else requestExit();
      break;
    case key::kEsc: requestExit(); break;
    default:
      if (keyCode >= 32 && keyCode <= 255) {
        insertChar(static_cast<unsigned char>(keyCode));
        break;
      }
      return false;
  }
  clampCol();
  scrollToCursor();
  return true;
}

// ---- Text and painting
std::string TextEditor::text() const {
  std::string out;
  for (const Line& l : lines_) {
    out += l.text;
    switch (l.end) {
      case Break::kCrLf: out += "\r\n"; break;
      case Break::kLf: out += '\n'; break;
      case Break::kSoft: out += kSoftBreak; out += '\n'; break;
      case Break::kNone: break;
    }
  }
  return out;
}

void TextEditor::scrollToCursor() {
  if (line_ < top_) top_ = line_;
  if (line_ >= top_ + rows()) top_ = line_ - rows() + 1;
  if (col_ < leftCol_) leftCol_ = col_;
  if (col_ >= leftCol_ + cols()) leftCol_ = col_ - cols() + 1;
}

void TextEditor::paint(std::uint8_t attr) {
  scrollToCursor();
  Console& c = console();
  c.dispBegin();
  for (int r = 0; r < rows(); ++r) {
    int li = top_ + r;
    std::string shown;
    if (li < lineCount()) {
      const std::string& t = lines_[static_cast<size_t>(li)].text;
      if (static_cast<int>(t.size()) > leftCol_) shown = t.substr(static_cast<size_t>(leftCol_), static_cast<size_t>(cols()));
    }
    shown.resize(static_cast<size_t>(cols()), ' ');
    c.writeText(rect_.top + r, rect_.left, shown, attr);
  }
  c.dispEnd();
  placeCursor();
}

void TextEditor::placeCursor() {
  scrollToCursor();
  console().setCursorPos(rect_.top + line_ - top_, rect_.left + col_ - leftCol_);
}

}  // namespace rt::term
