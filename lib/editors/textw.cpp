/*
 * Shows a text file in a scrolling window and prints it through a page device, without holding the
 * whole file in memory. TextFileLines turns byte offsets into lines over one cached chunk, and can
 * step backwards as well as forwards. A ViewState in the window's work record keeps the lines on
 * screen, the locked rows and columns and the cursor; the moves change that state and paint draws
 * it. The window record carries the create, run and destroy blocks: viewCreate2 opens the file,
 * viewRun turns keys and mouse events into moves, and viewDestroy closes it. Printing uses its own
 * TextFileLines and no ViewState.
 */
#include "editors/textw.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "editors/editors_int.hpp"
#include "editors/ymemop.hpp"
#include "entry/getsys.hpp"
#include "runtime/term/console.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/registry.hpp"
#include "runtime/xpr/text.hpp"
#include "ui/menu.hpp"
#include "ui/records.hpp"
#include "ui/screen.hpp"
#include "ui/userintf.hpp"
#include "ui/ykeys.hpp"
#include "ui/ymes.hpp"

namespace editors {

namespace key = rt::term::key;
using rt::term::Rect;
using rt::xpr::ValueVector;
using ui::el;
using ui::elText;

// ===================================================================== lines
TextFileLines::TextFileLines(int fd, int lineWidth, bool wrap)
    : fd_(fd), lineWidth_(std::max(1, lineWidth)), wrap_(wrap) {
  // The width has been raised to at least 1 above. With 0 a wrapped piece would end where it
  // starts, so reading forward would never advance, and previousStart would divide by zero.
  refreshSize();
}

// Must be called again whenever the file may have changed: it takes the new length and drops the
// cached chunk, which could hold old bytes. A descriptor below 0 gives size 0, and then no offset
// has a line.
void TextFileLines::refreshSize() {
  struct stat st {};
  size_ = fd_ >= 0 && fstat(fd_, &st) == 0 ? st.st_size : 0;
  chunkStart_ = -1;
  // A text ends at its first 0x1A, as the text-file reader has it: the
  // writer closes every file with one, which is no character to show.
  std::string block(std::size_t{1} << 20, '\0');
  // The search for 0x1A goes through the file in blocks of 1 MiB and stops at the first one. A
  // file of 100 bytes with 0x1A at offset 99 gets size 99; without that byte the full length
  // stays.
  for (std::int64_t at = 0; at < size_;) {
    ssize_t n = pread(fd_, block.data(), block.size(), at);
    if (n <= 0) break;
    if (const void* end = std::memchr(block.data(), 0x1A, static_cast<size_t>(n))) {
      size_ = at + (static_cast<const char*>(end) - block.data());
      break;
    }
    at += n;
  }
}

// Gives the byte as 0 to 255, or -1 outside the text or when it can't be read. The cast to
// unsigned char matters: a plain char of 0xFF could come out as -1 and look like the end of the
// text.
int TextFileLines::byteAt(std::int64_t offset) {
  if (offset < 0 || offset >= size_) return -1;
  if (chunkStart_ < 0 || offset < chunkStart_ || offset >= chunkStart_ + static_cast<std::int64_t>(chunk_.size())) {
    // The chunk starts at a multiple of its size, so steps to either side mostly stay within it.
    // Were the size 4096, offset 10000 would load the chunk from 8192.
    chunkStart_ = offset - offset % kTextChunkBytes;
    chunk_.resize(kTextChunkBytes);
    ssize_t n = pread(fd_, chunk_.data(), chunk_.size(), chunkStart_);
    if (n < 0) {
      // The flag is not cleared here when a later read succeeds. Callers see a failed read just as
      // an end of the text, so printText asks for the flag to tell the two apart.
      failed_ = true;
      n = 0;
    }
    chunk_.resize(static_cast<size_t>(n));
    if (offset >= chunkStart_ + n) return -1;
  }
  return static_cast<unsigned char>(chunk_[static_cast<size_t>(offset - chunkStart_)]);
}

// Offset has to be the start of a line or of a wrapped piece. An empty line still returns true,
// with empty text; false means the offset lies outside the text, and line is then left untouched.
bool TextFileLines::lineAt(std::int64_t offset, TextLine* line) {
  if (offset < 0 || offset >= size_) return false;
  std::string text;
  std::int64_t p = offset;
  int c;
  std::int64_t limit = offset + lineWidth_;
  // The byte is fetched before the width is tested, so at the limit c already holds what follows.
  // A line of exactly 10 characters at width 10 therefore stops on its line end and gives next 12
  // with CR LF, not an extra empty piece.
  while ((c = byteAt(p)) >= 0 && c != '\r' && c != '\n' && p < limit) {
    // A tab becomes one blank, so each byte stays one column. Offsets and columns can then be
    // worked out from each other, as previousStart does with wrapped pieces.
    text += c == '\t' ? ' ' : static_cast<char>(c);
    ++p;
  }
  std::int64_t next;
  // With wrap and width 10, a line of 25 characters at offset 0 gives pieces at 0, 10 and 20. The
  // last one stops on CR LF at 25, so the next line starts at 27.
  if (c >= 0 && c != '\r' && c != '\n') {
    // The line goes on past the width: a piece of its own with wrap, else
    // the rest of the line is skipped.
    if (wrap_) {
      next = p;
    } else {
      while ((c = byteAt(p)) >= 0 && c != '\r' && c != '\n') ++p;
      next = c == '\r' && byteAt(p + 1) == '\n' ? p + 2 : c >= 0 ? p + 1 : p;
    }
  } else if (c == '\r' && byteAt(p + 1) == '\n') {
    next = p + 2;
  } else {
    next = c >= 0 ? p + 1 : p;
  }
  line->byteOffset = offset;
  line->text = std::move(text);
  line->nextOffset = next;
  return true;
}

// Finds the start of the line or piece before offset, or -1 at the start of the text. It first
// sets lineEnd without the line end characters, then walks back to the preceding line end.
std::int64_t TextFileLines::previousStart(std::int64_t offset) {
  if (offset <= 0) return -1;
  int before = byteAt(offset - 1);
  std::int64_t lineEnd;
  if (before == '\n' || before == '\r') {
    lineEnd = offset - 1;
    if (before == '\n' && byteAt(offset - 2) == '\r') lineEnd = offset - 2;
  } else {
    lineEnd = offset;  // inside a wrapped line: the piece before it
  }
  std::int64_t start = lineEnd;
  for (int c; start > 0 && (c = byteAt(start - 1)) != '\n' && c != '\r';) --start;
  if (!wrap_) return start;
  std::int64_t len = lineEnd - start;
  // Taking 1 from the length keeps a full last piece whole. At width 10, going back from 27 over a
  // line of 25 characters gives (24 / 10) * 10 = 20, and from 20 the length is 20 and gives 10,
  // not 20 again.
  if (lineEnd == offset) return start + ((len - 1) / lineWidth_) * lineWidth_;
  return len == 0 ? start : start + ((len - 1) / lineWidth_) * lineWidth_;
}

// A negative count reads that many lines before offset, gathered backwards and then turned round,
// so the result is in file order either way. Near the start or end of the text fewer lines come
// back, and a count of 0 gives none.
std::vector<TextLine> TextFileLines::read(std::int64_t offset, int count) {
  std::vector<TextLine> out;
  if (count >= 0) {
    TextLine l;
    for (int i = 0; i < count && lineAt(offset, &l); ++i) {
      offset = l.nextOffset;
      out.push_back(l);
    }
  } else {
    for (int i = 0; i < -count; ++i) {
      std::int64_t s = previousStart(offset);
      if (s < 0) break;
      TextLine l;
      lineAt(s, &l);
      out.push_back(l);
      offset = s;
    }
    std::reverse(out.begin(), out.end());
  }
  return out;
}

// ===================================================================== view state
namespace {

using namespace detail;

constexpr int kMaxLineWidth = 1024;
constexpr int kMaxColumn = 2048;
constexpr int kSkipLines = 50;

// Two rewrites within one second still give different stamps if the nanoseconds or the size
// differ. An empty stamp means that the file can't be examined, which viewRun treats as a file
// that is gone.
std::string fileStamp(const std::string& name) {
  struct stat st {};
  if (stat(name.c_str(), &st) != 0) return "";
  char buf[32];
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  std::strftime(buf, sizeof buf, "%Y.%m.%d%H:%M:%S", &tm);
  return std::string(buf) + "." + std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_size);
}

// The C++ side of one viewer, kept in work element 2 as an object.
class ViewState : public rt::xpr::Object {
 public:
  ~ViewState() override { closeFile(); }
  std::string_view className() const override { return "TEXTVIEW"; }
  bool getMember(std::string_view name, Value& out) const override {
    if (name == "HANDLE") {
      out = num(fd);
      return true;
    }
    return false;
  }
  bool setMember(std::string_view, const Value&) override { return false; }
  // The line reader keeps the number of the descriptor, so the two are dropped together. A second
  // call does nothing more, which lets viewDestroy, openFile and the destructor each call it.
  void closeFile() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    lines.reset();
  }

  std::string fileName;
  std::string stamp;
  int fd = -1;
  std::unique_ptr<TextFileLines> lines;
  int textRows = 1, textCols = 1, lineWidth = kMaxLineWidth;
  bool wrap = true;
  int tabSize = 4, pageLength = 66;
  // The scrollable part: the lines shown below the locked rows.
  std::vector<TextLine> shown;
  std::vector<TextLine> locked;  // frozen rows at the top
  // The number goes with shown[0], not with the first row on screen: locked rows are not counted
  // in it. Each move that changes the front of shown must change this number too.
  int firstLineNo = 1;           // line number of shown[0]
  int firstCol = 1;              // first text column of the scrollable part
  int lockRows = 0, lockCols = 0, lockedFirstCol = 1;
  int curRow = 1, curCol = 1;    // in the text area, from 1
  // The found text to be highlighted: its line number and its first and last column, both counted
  // from 1 and inclusive. A hitLine of 0 means that there is none.
  int hitLine = 0, hitFrom = 0, hitTo = 0;
  std::string lastSearch;

  int scrollRows() const { return textRows - lockRows; }
  bool empty() const { return !lines || lines->size() == 0; }
};

// Null for a window whose work element holds no viewer, so callers have to test the result.
std::shared_ptr<ViewState> stateOf(const Value& w) {
  const Value& v = el(el(w, ui::kWWork), kTwView);
  return v.isObject() ? std::dynamic_pointer_cast<ViewState>(v.obj()) : nullptr;
}

Rect textRect(const Value& w, const ViewState& s) {
  int f = ui::framed(w) ? 1 : 0;
  int top = intOr(el(w, ui::kWOriginRow), 0);
  return Rect{top, intOr(el(w, ui::kWOriginCol), 0), top + s.textRows - 1, intOr(el(w, ui::kWRight), 0) - f};
}

// ---- Reading
void fillFrom(ViewState& s, std::int64_t offset, int lineNo) {
  // Offset must be a line start and lineNo its number; neither is checked, and the status fields
  // and the highlight depend on the pair matching.
  s.shown = s.lines ? s.lines->read(offset, s.scrollRows()) : std::vector<TextLine>{};
  s.firstLineNo = lineNo;
}

std::int64_t topOffset(const ViewState& s) { return s.shown.empty() ? 0 : s.shown.front().byteOffset; }

// Shows line `lineNo` (from 1) of the file on cursor row `row` when the
// file has it; otherwise from the top.
void positionOn(const Value& w, ViewState& s, int lineNo, int row) {
  // Lines have different lengths and no index is kept, so a line is found by reading from the
  // start of the text. That can take time on a long file, hence the wait message.
  if (!s.lines) return;
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  std::int64_t off = 0;
  int at = 1;
  TextLine l;
  while (at < lineNo && s.lines->lineAt(off, &l)) {
    off = l.nextOffset;
    ++at;
  }
  if (at < lineNo || !s.lines->lineAt(off, &l)) {
    fillFrom(s, 0, 1);
    s.curRow = 1;
    return;
  }
  auto above = s.lines->read(off, -(row - 1));
  std::int64_t start = above.empty() ? off : above.front().byteOffset;
  fillFrom(s, start, lineNo - static_cast<int>(above.size()));
  s.curRow = static_cast<int>(above.size()) + 1;
  (void)w;
}

// Locks, highlight and column offsets are dropped along with the lines, since they may not fit the
// new contents. The size is refreshed before the lines are read, and an empty text gets line
// number 0.
void reloadFromTop(ViewState& s) {
  s.lockRows = s.lockCols = 0;
  s.locked.clear();
  s.firstCol = 1;
  s.curRow = s.curCol = 1;
  s.hitLine = 0;
  if (s.lines) s.lines->refreshSize();
  fillFrom(s, 0, s.empty() ? 0 : 1);
}

bool openFile(ViewState& s) {
  s.closeFile();
  s.fd = ::open(s.fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (s.fd < 0) return false;
  s.lines = std::make_unique<TextFileLines>(s.fd, s.lineWidth, s.wrap);
  s.stamp = fileStamp(s.fileName);
  return true;
}

// ---- Painting
void paintStatus(const Value& w, const ViewState& s) {
  // The fields share the title row and are left out with wrap, where line numbers count the pieces
  // and not the lines of the file.
  if (s.wrap || el(w, ui::kWTitle).isNil()) return;
  auto& c = rt::term::console();
  Rect t = textRect(w, s);
  int row = intOr(el(w, ui::kWTop), 0) + (ui::framed(w) ? 1 : 0);
  std::uint8_t attr = ui::slotAttr(ui::kSlotTitle);
  auto rightAligned = [](int n, int width) {
    std::string v = std::to_string(n);
    return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(v.size()))), ' ') + v;
  };
  int line = s.empty() ? 0 : s.firstLineNo + s.curRow - 1 - s.lockRows;
  if (s.curRow <= s.lockRows) line = s.firstLineNo - (s.lockRows - s.curRow + 1);
  int pageLen = std::max(1, s.pageLength);
  int page = line > 0 ? (line - 1) / pageLen + 1 : 0;
  int inPage = line > 0 ? line - (page - 1) * pageLen : 0;
  int column = s.curCol <= s.lockCols ? s.lockedFirstCol + s.curCol - 1 : s.firstCol + s.curCol - 1 - s.lockCols;
  // The title is centred on the same row: a field that would cover any of
  // it is left out, as one that would start left of the text area.
  const int innerLeft = intOr(el(w, ui::kWLeft), 0) + (ui::framed(w) ? 1 : 0);
  const int innerRight = intOr(el(w, ui::kWRight), 0) - (ui::framed(w) ? 1 : 0);
  const std::string title = el(w, ui::kWTitle).isText() ? el(w, ui::kWTitle).str() : "";
  const int width = innerRight - innerLeft + 1;
  const int titleLength = std::min(static_cast<int>(title.size()), std::max(width, 0));
  const int titleEnd = titleLength > 0 ? innerLeft + (width - titleLength) / 2 + titleLength - 1 : t.left - 1;
  auto field = [&](int at, const std::string& text) {
    if (at >= t.left && at > titleEnd) c.writeText(row, at, text, attr);
  };
  // The fields are placed from the right, with one blank between them. If the text area ends at
  // column 78, "Col:" starts at 70 and takes 8 places, while "Lin:" at 60 and "Pag:" at 50 take 9
  // each.
  int at = t.right - 8;
  field(at, "Col:" + rightAligned(column, 4));
  at -= 10;
  field(at, "Lin:" + rightAligned(inPage, 5));
  at -= 10;
  field(at, "Pag:" + rightAligned(page, 5));
}

void paint(const Value& w, ViewState& s) {
  auto& c = rt::term::console();
  Rect t = textRect(w, s);
  c.dispBegin();
  std::uint8_t normal = ui::slotAttr(ui::kSlotNormal), lockedAttr = ui::slotAttr(ui::kSlotLocked),
               hit = ui::slotAttr(ui::kSlotSelected);
  for (int r = 1; r <= s.textRows; ++r) {
    const TextLine* l = nullptr;
    if (r <= s.lockRows) l = r - 1 < static_cast<int>(s.locked.size()) ? &s.locked[static_cast<size_t>(r - 1)] : nullptr;
    else if (r - s.lockRows - 1 < static_cast<int>(s.shown.size())) l = &s.shown[static_cast<size_t>(r - s.lockRows - 1)];
    int row = t.top + r - 1;
    // The row is blanked first, because a short or missing line would otherwise leave characters
    // of the previous screen behind it.
    c.fill(Rect{row, t.left, row, t.right}, ' ', normal);
    if (!l) continue;
    // Cuts a range of columns out of the line. A start beyond the end of the text gives an empty
    // string, so lines shorter than the scrolled position need no test of their own.
    auto part = [&](int fromCol, int count) {  // text columns from 1
      std::string p = static_cast<int>(l->text.size()) >= fromCol ? l->text.substr(static_cast<size_t>(fromCol - 1)) : "";
      if (static_cast<int>(p.size()) > count) p.resize(static_cast<size_t>(std::max(0, count)));
      return p;
    };
    bool frozenRow = r <= s.lockRows;
    if (s.lockCols > 0) c.writeText(row, t.left, part(s.lockedFirstCol, s.lockCols), lockedAttr);
    int width = t.widthCols() - s.lockCols;
    c.writeText(row, t.left + s.lockCols, part(s.firstCol, width), frozenRow ? lockedAttr : normal);
    int lineNo = frozenRow ? 0 : s.firstLineNo + r - s.lockRows - 1;
    // Locked rows have lineNo 0 and so never match. Only the columns of the hit that fall inside
    // the scrollable part are drawn, as the text may be shifted past some of them.
    if (s.hitLine > 0 && lineNo == s.hitLine) {
      for (int col = s.hitFrom; col <= s.hitTo; ++col) {
        int x = col - s.firstCol;
        if (x >= 0 && x < width) c.writeText(row, t.left + s.lockCols + x, std::string(1, l->text[static_cast<size_t>(col - 1)]), hit);
      }
    }
  }
  c.dispEnd();
  paintStatus(w, s);
  c.setCursorPos(t.top + s.curRow - 1, t.left + s.curCol - 1);
}

// ---- Moves
bool atFileEnd(const ViewState& s) {
  // Also true when no line is shown, so callers that go on can use shown.back().
  return s.shown.empty() || s.shown.back().nextOffset >= s.lines->size();
}

bool scrollUpOne(ViewState& s) {  // the text moves up: one line further on
  // A window that is not full already shows the last line, so there is nothing to scroll in. The
  // false result tells viewRun to move the cursor or to beep.
  if (s.empty() || atFileEnd(s) || static_cast<int>(s.shown.size()) < s.scrollRows()) return false;
  TextLine l;
  if (!s.lines->lineAt(s.shown.back().nextOffset, &l)) return false;
  s.shown.erase(s.shown.begin());
  s.shown.push_back(l);
  ++s.firstLineNo;
  return true;
}

bool scrollDownOne(ViewState& s) {
  if (s.empty() || s.shown.empty()) return false;
  if (s.lockRows > 0 && s.firstLineNo <= s.lockRows + 1) return false;
  auto prev = s.lines->read(topOffset(s), -1);
  if (prev.empty()) return false;
  s.shown.insert(s.shown.begin(), prev.front());
  // The last line is dropped only when the window overflows; a window that was not full gains a
  // line.
  if (static_cast<int>(s.shown.size()) > s.scrollRows()) s.shown.pop_back();
  --s.firstLineNo;
  return true;
}

bool firstScrollableAtTop(const ViewState& s) {
  return s.lockRows > 0 ? s.firstLineNo <= s.lockRows + 1 : topOffset(s) == 0;
}

void pageDown(ViewState& s) {
  if (s.empty()) return ui::beepKey();
  // At the end of the text the first press takes the cursor to the last line, and a further one
  // beeps.
  if (atFileEnd(s)) {
    int last = s.lockRows + static_cast<int>(s.shown.size());
    if (s.curRow == last) return ui::beepKey();
    s.curRow = last;
    return;
  }
  const TextLine& last = s.shown.back();
  int lineNo = s.firstLineNo + static_cast<int>(s.shown.size()) - 1;
  fillFrom(s, last.byteOffset, lineNo);
  if (static_cast<int>(s.shown.size()) < s.scrollRows()) s.curRow = std::min(s.curRow, s.lockRows + static_cast<int>(s.shown.size()));
}

void pageUp(ViewState& s) {
  if (s.empty()) return ui::beepKey();
  if (firstScrollableAtTop(s)) {
    if (s.curRow == s.lockRows + 1) return ui::beepKey();
    s.curRow = s.lockRows + 1;
    return;
  }
  int n = s.scrollRows() - 1;
  auto above = s.lines->read(topOffset(s), -n);
  int lineNo = s.firstLineNo - static_cast<int>(above.size());
  if (s.lockRows > 0 && lineNo < s.lockRows + 1) {
    int drop = s.lockRows + 1 - lineNo;
    above.erase(above.begin(), above.begin() + std::min<int>(drop, static_cast<int>(above.size())));
    lineNo = s.lockRows + 1;
  }
  fillFrom(s, above.empty() ? topOffset(s) : above.front().byteOffset, lineNo);
}

void goTop(ViewState& s) {
  if (s.empty()) return ui::beepKey();
  // With locked rows the top is the first line after them. positionOn counts rows without regard
  // to the lock and sets the cursor to 1, so it is moved below the locked rows afterwards.
  if (s.lockRows > 0) positionOn(Value(), s, s.lockRows + 1, 1), s.curRow = s.lockRows + 1;
  else fillFrom(s, 0, 1), s.curRow = 1;
  s.firstCol = s.lockRows > 0 || s.lockCols > 0 ? s.lockedFirstCol + s.lockCols : 1;
  s.curCol = s.lockCols + 1;
}

void goBottom(ViewState& s) {
  if (s.empty()) return ui::beepKey();
  ui::showMessage(ui::kLevelHelp, "Asteptati !", {});
  std::int64_t off = topOffset(s);
  int lineNo = s.firstLineNo;
  TextLine l;
  // The walk begins at the line now on top, whose number is known, and stops at the line that ends
  // the text. Going back from the end would find the same offset, but not its line number.
  while (s.lines->lineAt(off, &l) && l.nextOffset < s.lines->size()) {
    off = l.nextOffset;
    ++lineNo;
  }
  auto above = s.lines->read(off, -(s.scrollRows() - 1));
  int first = lineNo - static_cast<int>(above.size());
  if (s.lockRows > 0 && first < s.lockRows + 1) {
    int drop = s.lockRows + 1 - first;
    above.erase(above.begin(), above.begin() + std::min<int>(drop, static_cast<int>(above.size())));
    first = s.lockRows + 1;
  }
  fillFrom(s, above.empty() ? off : above.front().byteOffset, first);
  s.curRow = s.lockRows + static_cast<int>(s.shown.size());
}

const TextLine* cursorLine(const ViewState& s) {
  if (s.curRow <= s.lockRows) return s.curRow - 1 < static_cast<int>(s.locked.size()) ? &s.locked[static_cast<size_t>(s.curRow - 1)] : nullptr;
  int i = s.curRow - s.lockRows - 1;
  return i < static_cast<int>(s.shown.size()) ? &s.shown[static_cast<size_t>(i)] : nullptr;
}

void toggleLock(ViewState& s) {
  if (s.lockRows > 0 || s.lockCols > 0) {
    // Unlock: the frozen rows are read again above, so the text is continuous.
    int lineNo = s.firstLineNo - s.lockRows;
    std::int64_t off = s.locked.empty() ? topOffset(s) : s.locked.front().byteOffset;
    int keepRow = s.curRow;
    // How far the text was scrolled to the right past the locked columns. With 5 locked columns
    // from column 1 and firstCol 16 the shift is 10, so after unlocking the text starts at column
    // 11.
    int colShift = s.firstCol - s.lockedFirstCol - s.lockCols;
    s.lockRows = s.lockCols = 0;
    s.locked.clear();
    s.firstCol = s.lockedFirstCol + std::max(0, colShift);
    fillFrom(s, off, lineNo);
    s.curRow = std::min(keepRow, std::max(1, static_cast<int>(s.shown.size())));
    return;
  }
  // The rows above the cursor and the columns left of it are locked: row 3, column 6 locks 2 rows
  // and 5 columns. The test below refuses an empty lock and a cursor in the last two rows or
  // columns, so at least three of each remain to scroll.
  int rows = s.curRow - 1, cols = s.curCol - 1;
  if ((rows == 0 && cols == 0) || s.curRow > s.textRows - 2 || s.curCol > s.textCols - 2) return ui::beepKey();
  // The locked lines move from shown to locked, and firstLineNo and firstCol are advanced by the
  // same amounts. The screen therefore continues without a gap or a repeat.
  s.locked.assign(s.shown.begin(), s.shown.begin() + std::min<int>(rows, static_cast<int>(s.shown.size())));
  s.shown.erase(s.shown.begin(), s.shown.begin() + static_cast<int>(s.locked.size()));
  s.firstLineNo += static_cast<int>(s.locked.size());
  s.lockRows = rows;
  s.lockCols = cols;
  s.lockedFirstCol = s.firstCol;
  s.firstCol += cols;
  // The scrollable part is read again to fill the window.
  if (!s.shown.empty()) fillFrom(s, s.shown.front().byteOffset, s.firstLineNo);
}

// ---- Search
void search(const Value& w, ViewState& s) {
  if (s.empty()) return ui::beepKey();
  Rect t = textRect(w, s);
  auto& c = rt::term::console();
  // The dialog takes 7 rows and 30 columns around the middle of the text. The limits keep it on
  // the screen: with maxRow 24 the top is at most 18, so its last row is 24.
  int top = std::clamp((t.top + t.bottom) / 2 - 3, 0, std::max(0, c.maxRow() - 6));
  int left = std::clamp((t.left + t.right) / 2 - 15, 0, std::max(0, c.maxCol() - 29));
  auto typed = std::make_shared<Value>(txt(s.lastSearch.empty() ? std::string(20, ' ') : s.lastSearch));
  typed->str().size() < 20 ? void(*typed = txt(typed->str() + std::string(20 - typed->str().size(), ' '))) : void();
  // The block serves the input field both ways: called with a value it stores it, and without one
  // it returns the current text. Sharing typed lets the code below read what was entered.
  Value block = Value::block(rt::xpr::makeNativeBlock([typed](std::span<const Value> a) -> Value {
    if (!a.empty() && !a[0].isNil()) *typed = a[0];
    return *typed;
  }));
  Value get = entry::newGetObject(1, 7, block, "text", "@!K");
  Value items = arr({arr({num(1), num(1), constBlock(txt("Text:")), {}}), get});
  Value gw = entry::newGetWindow(txt("O"), num(top), num(left), num(top + 6), num(left + 29), txt("Cautare text"),
                                 txt("GET"), items, {});
  if (!gw.isArray()) return ui::beepKey();
  Value ok = ui::popupWindow(gw, Value());
  if (!(ok.isLogical() && ok.logical())) return;
  std::string what = typed->isText() ? typed->str() : "";
  // The text is kept with its padding for the next dialog; the blanks at its end are then removed,
  // as they would have to be found in the file too.
  s.lastSearch = what;
  while (!what.empty() && what.back() == ' ') what.pop_back();
  if (what.empty()) return;

  std::string needle = rt::xpr::upperAscii(what);
  // Both sides are in capitals, so ASCII letters match in either case. A start column beyond the
  // line gives 0, the same as no hit.
  auto hitIn = [&](const TextLine& l, int fromCol) -> int {  // 1-based column of the hit, 0 none
    if (fromCol < 1) fromCol = 1;
    if (static_cast<int>(l.text.size()) < fromCol) return 0;
    size_t p = rt::xpr::upperAscii(l.text).find(needle, static_cast<size_t>(fromCol - 1));
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
  };
  int curIdx = s.curRow - s.lockRows - 1;
  int colNow = s.firstCol + s.curCol - 1 - s.lockCols;
  int foundIdx = -1, foundCol = 0;
  // The cursor's line is searched from the cursor's column on. As a hit leaves the cursor just
  // behind the found text, searching again finds the next one, even on the same line.
  for (int i = std::max(0, curIdx); i < static_cast<int>(s.shown.size()); ++i) {
    int col = hitIn(s.shown[static_cast<size_t>(i)], i == curIdx ? colNow : s.lockedFirstCol + s.lockCols);
    if (col) {
      foundIdx = i;
      foundCol = col;
      break;
    }
  }
  int foundLineNo = 0;
  std::int64_t foundOffset = 0;
  if (foundIdx < 0) {
    // The rest of the file, in chunks of lines.
    std::int64_t off = s.shown.empty() ? 0 : s.shown.back().nextOffset;
    int lineNo = s.firstLineNo + static_cast<int>(s.shown.size());
    for (;;) {
      // Lines below the window are read 50 at a time up to the end of the text. The search does
      // not go on from the top, so a text that occurs only above the cursor is reported as not
      // found.
      auto chunk = s.lines->read(off, kSkipLines);
      if (chunk.empty()) break;
      for (const TextLine& l : chunk) {
        if (int col = hitIn(l, 1)) {
          foundLineNo = lineNo;
          foundOffset = l.byteOffset;
          foundCol = col;
          break;
        }
        ++lineNo;
      }
      if (foundLineNo) break;
      off = chunk.back().nextOffset;
    }
    if (!foundLineNo) {
      ui::showMessage(ui::kLevelWarning, "Text negasit", {});
      return;
    }
    auto above = s.lines->read(foundOffset, -(s.curRow - s.lockRows - 1));
    fillFrom(s, above.empty() ? foundOffset : above.front().byteOffset, foundLineNo - static_cast<int>(above.size()));
    foundIdx = static_cast<int>(above.size());
  }
  s.curRow = s.lockRows + foundIdx + 1;
  s.hitLine = s.firstLineNo + foundIdx;
  s.hitFrom = foundCol;
  s.hitTo = foundCol + static_cast<int>(needle.size()) - 1;
  int width = s.textCols - s.lockCols;
  // The text is shifted only if the column after the hit is out of sight. With width 80, firstCol
  // 1 and a hit on columns 100 to 102, wantCol is 103, firstCol becomes 24 and the cursor stands
  // at column 80.
  int wantCol = std::min(s.hitTo + 1, kMaxColumn);
  if (wantCol < s.firstCol || wantCol >= s.firstCol + width) s.firstCol = std::max(s.lockedFirstCol + s.lockCols, wantCol - width + 1);
  s.curCol = s.lockCols + wantCol - s.firstCol + 1;
}

// ---- Help and the operations menu
void keyHelp(const Value& w, const ViewState& s) {
  std::vector<std::string> lines{"\x1B          - glisare text cu un caracter la stinga",
                                 "\x1A          - glisare text cu un caracter la dreapta",
                                 "\x18          - glisare text cu un rind in sus",
                                 "\x19          - glisare text cu un rind in jos",
                                 "Ctrl \x1B     - muta cursorul cu un caracter la stinga",
                                 "Ctrl \x1A     - muta cursorul cu un caracter la dreapta",
                                 "Home       - muta cursorul la inceputul rindului",
                                 "End        - muta cursorul la sfirsitul rindului",
                                 "Ctrl \x18     - muta cursorul cu un rind in sus",
                                 "Ctrl \x19     - muta cursorul cu un rind in jos",
                                 "PgUp       - o pagina in sus",
                                 "PgDwn      - o pagina in jos",
                                 "Ctrl PgUp  - inceputul textului",
                                 "Ctrl PgDwn - sfirsitul textului"};
  // viewRun does not accept this key with wrap, so it is listed only without it.
  if (!s.wrap) lines.push_back("Ctrl Home  - blocare/deblocare linie si coloana curenta");
  lines.push_back("Ctrl L     - revenire la starea initiala");
  lines.push_back("Ctrl Q     - cautare text");
  // Being static, the position is one value for all viewers and lasts from one call to the next.
  static Value position = num(1);
  showKeyHelp(w, {helpPage("Taste de navigare", lines)}, position);
}

void operationsMenu(const Value& w, ViewState& s) {
  // The menu items merely note their number, and the chosen operation runs after the popup has
  // returned. The search dialog thus opens over the text window and not over the menu.
  auto pick = std::make_shared<int>(0);
  auto item = [&](const char* caption, int n) {
    return ui::newPCmd(txt(caption), Value::block(rt::xpr::makeNativeBlock([pick, n](std::span<const Value>) {
                         *pick = n;
                         return Value::logical(true);
                       })),
                       {}, {});
  };
  ValueVector items{item("Cautare text", 1), item("Blocare/deblocare linie si coloana curenta", 2)};
  // If the window's key table has Alt V, its operation joins the menu under the part of its help
  // text after "- ", so "Alt V - Editare" appears as "Editare". The key's own block is run for it.
  Value altV = ui::findKey(el(w, ui::kWFuncKeys), key::altLetter('V'));
  if (altV.isArray()) {
    std::string help = elText(altV, ui::kKHelp);
    size_t dash = help.find("- ");
    items.push_back(item(dash == std::string::npos ? help.c_str() : help.substr(dash + 2).c_str(), 3));
  }
  auto& c = rt::term::console();
  Value pd = ui::newPullDown(txt("O"), num(4), num(std::max(0, c.maxCol() - 50)), {}, {}, txt("POPUP"), arr(std::move(items)), {});
  ui::setKeyInTable(el(pd, ui::kWExitKeys), ui::newKey(num(key::kEnter), txt("Enter      - Executare operatie"), constBlock(Value::logical(true))));
  ui::popupWindow(pd, Value());
  if (*pick == 1) search(w, s);
  else if (*pick == 2 && !s.wrap) toggleLock(s);
  else if (*pick == 3) evalIf(el(altV, ui::kKBlock));
}

// ===================================================================== window
Value viewCreate1(std::span<const Value> a) {
  const Value& w = a[0];
  auto& c = rt::term::console();
  // Only borders that are not numbers are filled in. viewCreate2 works out the text area from
  // them, so they have to be set by then.
  if (!el(w, ui::kWTop).isNumber()) el(w, ui::kWTop) = num(1);
  if (!el(w, ui::kWLeft).isNumber()) el(w, ui::kWLeft) = num(0);
  if (!el(w, ui::kWBottom).isNumber()) el(w, ui::kWBottom) = num(c.maxRow() - 1);
  if (!el(w, ui::kWRight).isNumber()) el(w, ui::kWRight) = num(c.maxCol());
  bool hasF10 = ui::findKey(el(w, ui::kWFuncKeys), key::kF10).isArray();
  el(w, ui::kWBottomLine) = txt(hasF10 ? "Shift F1-ajutor, F10-meniu, Enter-terminare, ESC-abandon"
                                       : "Shift F1-ajutor, Enter-terminare, ESC-abandon");
  return {};
}

Value viewCreate2(std::span<const Value> a) {
  const Value& w = a[0];
  auto s = stateOf(w);
  if (!s) return {};
  int f = ui::framed(w) ? 1 : 0;
  int top = intOr(el(w, ui::kWTop), 0), bottom = intOr(el(w, ui::kWBottom), 0);
  // The frame takes a row on each side, and a title takes two more. From row 1 to row 23 with
  // both, 23 - 2 - 2 leaves 19 rows of text.
  s->textRows = std::max(1, bottom - top + 1 - 2 * f - (el(w, ui::kWTitle).isNil() ? 0 : 2));
  s->textCols = std::max(1, intOr(el(w, ui::kWRight), 0) - intOr(el(w, ui::kWLeft), 0) + 1 - 2 * f);
  const Value& p = el(w, ui::kWParams);
  s->tabSize = intOr(el(p, kTpTabSize), 4);
  s->wrap = !el(p, kTpWrap).isLogical() || el(p, kTpWrap).logical();
  s->pageLength = intOr(el(p, kTpPageLength), 66);
  int width = intOr(el(p, kTpLineWidth), -1);
  // A width from 1 to 1024 is used as given. A missing or larger one becomes the window's width
  // with wrap and 1024 without; 0 means the same, and the next line sets that.
  s->lineWidth = width >= 0 && width <= kMaxLineWidth ? std::max(1, width) : s->wrap ? s->textCols : kMaxLineWidth;
  if (width == 0) s->lineWidth = s->wrap ? s->textCols : kMaxLineWidth;
  const Value& d = el(w, ui::kWData);
  std::string data = d.isArray() && !d.arr()->empty() ? elText(d, kTdFile) : "";
  if (data.rfind("file:", 0) != 0) {
    ui::showMessage(ui::kLevelError, "Eroare obiect TextView: nu s-a transmis un nume de fisier !", num(0));
  } else {
    s->fileName = data.substr(5);
    // After an error the window stays without a line reader. It still opens, and viewRun answers
    // keys other than the exit keys with a beep.
    if (!openFile(*s)) ui::showMessage(ui::kLevelError, "Eroare fisier: " + s->fileName, num(0));
  }
  Rect t = textRect(w, *s);
  Value zones = arr({arr({txt("T"), num(t.top), num(t.left), num(t.bottom), num(t.right), {}, Value::logical(true)})});
  addNavigationButtons(zones, true, 94, false, 84);
  addCloseBox(w, zones);
  el(w, ui::kWZones) = zones;
  if (s->lines) {
    int firstLine = std::max(1, intOr(el(p, kTpFirstLine), 1));
    int row = std::clamp(intOr(el(p, kTpCursorRow), 1), 1, s->textRows);
    if (s->lines->size() == 0) fillFrom(*s, 0, 0);
    else positionOn(w, *s, firstLine, row);
    int firstCol = intOr(el(p, kTpFirstCol), 1);
    if (firstCol < 1 || firstCol > kMaxColumn) firstCol = 1;
    int col = std::clamp(intOr(el(p, kTpCursorCol), 1), 1, s->textCols);
    s->curCol = col;
    // The cursor is to stand on text column firstCol at screen column col. For 100 and 20 the text
    // starts at 81, as 81 + 20 - 1 = 100; a column that fits without shifting leaves the start at
    // 1.
    if (firstCol > col) s->firstCol = firstCol - col + 1;
  }
  paint(w, *s);
  return {};
}

Value viewDestroy(std::span<const Value> a) {
  // The state object stays in the record with no open file, so textWindowHandle gives -1 from then
  // on.
  if (auto s = stateOf(a[0])) s->closeFile();
  return {};
}

bool isPress(int k) { return k == key::kLeftDown || k == key::kLeftDouble; }

Value viewRun(std::span<const Value> a) {
  const Value& w = a[0];
  auto s = stateOf(w);
  if (!s) return Value::logical(false);
  auto& c = rt::term::console();
  bool scrolling = false;
  paint(w, *s);
  for (;;) {
    int k;
    // A mouse event already taken elsewhere is left in the window record. It is handled first and
    // the mark is cleared, or the next turn would handle it again.
    if (!elText(w, ui::kWMouseAction).empty()) {
      k = intOr(el(w, ui::kWLastKey), 0);
      el(w, ui::kWMouseAction) = txt("");
    } else {
      // While the button is held the wait is short and may return 0 without a key. Those returns
      // keep the text moving when the mouse rests on or beyond an edge.
      k = ui::yInkey(scrolling ? 0.05 : 0.0);
    }
    if (scrolling && !c.leftButtonDown()) scrolling = false;
    // The highlight lasts until the next event and is removed before that event is handled.
    if (s->hitLine) {
      s->hitLine = 0;
      paint(w, *s);
    }
    bool mouse = key::isMouseEvent(k);
    int zone = mouse ? ui::mouseZone(w, "") : 0;
    std::string id = zone ? elText((*el(w, ui::kWZones).arr())[static_cast<size_t>(zone - 1)], ui::kZId) : "";
    bool press = isPress(k);
    if (press && (id == "X" || id == "x")) return Value::logical(false);
    // Exit keys are looked up before the file check and the moves, so they work even when the file
    // is missing or empty. The value of the key's block becomes the result of the run.
    if (Value ek = ui::findKey(el(w, ui::kWExitKeys), k); ek.isArray() && !mouse) return evalIf(el(ek, ui::kKBlock), {w});
    // Another station may have rewritten the file.
    if (!s->fileName.empty()) {
      std::string stamp = fileStamp(s->fileName);
      if (stamp.empty()) {
        ui::showMessage(ui::kLevelError, "Eroare fisier: " + s->fileName, {});
        s->closeFile();
        s->shown.clear();
        s->locked.clear();
      } else if (stamp != s->stamp) {
        ui::showMessage(ui::kLevelWarning, "Modificari de alt utilizator !", {});
        s->stamp = stamp;
        // The reader is missing here if the file had vanished and has come back, so it is opened
        // again.
        if (!s->lines && !openFile(*s)) {
        }
        reloadFromTop(*s);
        paint(w, *s);
        continue;
      }
    }
    if (!s->lines || s->empty()) {
      if (k != 0 && k != key::kMouseMove) ui::beepKey();
      continue;
    }
    Rect t = textRect(w, *s);
    int mr = c.mouseRow(), mc = c.mouseCol();
    // Holding the button after a click in the text makes the four edges act as arrow keys.
    bool moveEv = scrolling && (k == 0 || k == key::kMouseMove);
    int width = s->textCols - s->lockCols;
    if (press && id == "f") ui::functionKeyMenu(w);
    else if (press && id == "?") keyHelp(w, *s);
    else if (k == key::kRightDown || (press && id == "m")) operationsMenu(w, *s);
    else if (k == key::kUp || k == key::kWheelForward || (press && id == "u") || (moveEv && mr <= t.top)) {
      // Up and the wheel move the text and leave the cursor on its row; the cursor moves only once
      // the top is reached. Ctrl Up does it the other way round, and the pairs for down, left and
      // right follow the same scheme.
      if (firstScrollableAtTop(*s)) {
        if (s->curRow <= s->lockRows + 1) ui::beepKey();
        else --s->curRow;
      } else {
        scrollDownOne(*s);
      }
    } else if (k == key::kCtrlUp) {
      if (s->curRow > s->lockRows + 1) --s->curRow;
      else if (!scrollDownOne(*s)) ui::beepKey();
    } else if (k == key::kDown || k == key::kWheelBackward || (press && id == "d") || (moveEv && mr >= t.bottom)) {
      if (!scrollUpOne(*s)) {
        if (s->curRow < s->lockRows + static_cast<int>(s->shown.size())) ++s->curRow;
        else ui::beepKey();
      }
    } else if (k == key::kEnter || k == key::kCtrlDown) {
      // Enter steps down like Ctrl Down, unless the window has it among its exit keys, which were
      // handled above.
      if (s->curRow < s->lockRows + static_cast<int>(s->shown.size())) ++s->curRow;
      else if (!scrollUpOne(*s)) ui::beepKey();
    } else if (k == key::kLeft || (press && id == "L") || (moveEv && mc <= t.left)) {
      if (s->firstCol > s->lockedFirstCol + s->lockCols && (s->lockCols > 0 || s->firstCol > 1)) --s->firstCol;
      else if (s->curCol > s->lockCols + 1) --s->curCol;
      else ui::beepKey();
    } else if (k == key::kRight || (press && id == "R") || (moveEv && mc >= t.right)) {
      int column = s->firstCol + s->curCol - 1 - s->lockCols;
      // The cursor stops at the line width. When the whole width fits in the window there is
      // nothing to shift, so the cursor moves instead of the text.
      if (column >= s->lineWidth) ui::beepKey();
      else if (s->lineWidth <= s->textCols && s->curCol < s->textCols) ++s->curCol;
      else if (s->firstCol + width - 1 < s->lineWidth) ++s->firstCol;
      else if (s->curCol < s->textCols) ++s->curCol;
      else ui::beepKey();
    } else if (k == key::kCtrlLeft) {
      if (s->curCol > s->lockCols + 1) --s->curCol;
      else if (s->firstCol > s->lockedFirstCol + s->lockCols && s->firstCol > 1) --s->firstCol;
      else ui::beepKey();
    } else if (k == key::kCtrlRight) {
      if (s->curCol < s->textCols) ++s->curCol;
      else if (s->firstCol + width - 1 < s->lineWidth) ++s->firstCol;
      else ui::beepKey();
    } else if (k == key::kPgDn || (press && id == "D")) {
      pageDown(*s);
    } else if (k == key::kPgUp || (press && id == "U")) {
      pageUp(*s);
    } else if (k == key::kCtrlPgUp || (press && id == "A")) {
      goTop(*s);
    } else if (k == key::kCtrlPgDn || (press && id == "Z")) {
      goBottom(*s);
    } else if (k == key::kHome || (press && id == "H")) {
      s->firstCol = s->lockCols > 0 ? s->lockedFirstCol + s->lockCols : 1;
      s->curCol = s->lockCols + 1;
    } else if (k == key::kEnd || (press && id == "E")) {
      const TextLine* l = cursorLine(*s);
      // The target is the column after the last character, within the line width. For 100
      // characters in a window of 80 columns from column 1 that is 101, so the text starts at 22
      // and the cursor goes to 80.
      int endCol = std::min(l ? static_cast<int>(l->text.size()) + 1 : 1, s->lineWidth);
      if (endCol >= s->firstCol && endCol < s->firstCol + width) s->curCol = s->lockCols + endCol - s->firstCol + 1;
      else {
        s->firstCol = std::max(s->lockCols > 0 ? s->lockedFirstCol + s->lockCols : 1, endCol - width + 1);
        s->curCol = s->lockCols + endCol - s->firstCol + 1;
      }
    } else if (k == key::kCtrlHome && !s->wrap) {
      toggleLock(*s);
    } else if (k == key::kCtrlL) {
      reloadFromTop(*s);
    } else if (k == key::ctrlLetter('Q')) {
      search(w, *s);
    } else if (k == key::kLeftDown && id == "T") {
      int r = mr - t.top + 1, col = mc - t.left + 1;
      // A click on locked cells or below the last line leaves the cursor where it is, but holding
      // the button still starts the edge scrolling.
      if (r <= s->lockRows || col <= s->lockCols || r > s->lockRows + static_cast<int>(s->shown.size())) ui::beepKey();
      else s->curRow = r, s->curCol = col;
      scrolling = c.leftButtonDown();
    } else if (mouse || k == 0) {
      if (k == key::kMouseMove && ui::mousePresent()) ui::paintBottomZones(el(w, ui::kWZones));
      if (k == key::kLeftUp) scrolling = false;
    } else {
      ui::beepKey();
    }
    paint(w, *s);
  }
}

// One block serves all text windows, because the state is reached through the window passed to it
// and not kept in the block.
const Value& viewRunBlock() {
  static const Value b = nativeBlock(viewRun);
  return b;
}

}  // namespace

int textWindowHandle(const Value& w) {
  auto s = stateOf(w);
  return s ? s->fd : -1;
}

Value newTextWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
                    const Value& title, const Value& palette, const Value& data, const Value& params) {
  // The parameters are copied before the defaults go in, so the caller's array keeps its values.
  // The element numbers count from 1, hence the - 1. The line width gets no default here, as it
  // depends on the window's size and is settled in viewCreate2.
  ValueVector p = params.isArray() ? *params.arr() : ValueVector{};
  p.resize(kTextParamSize);
  if (!p[kTpMode - 1].isText()) p[kTpMode - 1] = txt("V");
  if (!p[kTpTabSize - 1].isNumber() || p[kTpTabSize - 1].num() < 0) p[kTpTabSize - 1] = num(4);
  if (!p[kTpWrap - 1].isLogical()) p[kTpWrap - 1] = Value::logical(true);
  if (!p[kTpPageLength - 1].isNumber() || p[kTpPageLength - 1].num() <= 0) p[kTpPageLength - 1] = num(66);
  for (int n : {kTpCursorRow, kTpCursorCol, kTpFirstLine, kTpFirstCol})
    if (!p[static_cast<size_t>(n - 1)].isNumber() || p[static_cast<size_t>(n - 1)].num() < 1) p[static_cast<size_t>(n - 1)] = num(1);
  Value w = ui::newWindow(flags, top, left, bottom, right, title, palette, data.isArray() ? data : arr({txt("")}),
                          arr(std::move(p)), {});
  ui::setWindowType(w, 'v', viewRunBlock());
  el(w, ui::kWCreate1) = nativeBlock(viewCreate1);
  el(w, ui::kWCreate2) = nativeBlock(viewCreate2);
  el(w, ui::kWDestroy) = nativeBlock(viewDestroy);
  Value work = ui::newRecord(kTextWorkSize);
  // The state starts without a file. It is opened when the window is created, and textWindowHandle
  // gives -1 until then.
  el(work, kTwView) = Value::object(std::make_shared<ViewState>());
  el(work, kTwChunkBytes) = num(kTextChunkBytes);
  el(w, ui::kWWork) = work;
  Value help = nativeBlock([](std::span<const Value>) -> Value {
    // The window is looked up when the key is pressed. A block that captured w would sit in the
    // key table of the same record and make it refer to itself.
    Value aw = ui::activeWindow();
    if (auto s = aw.isArray() ? stateOf(aw) : nullptr) keyHelp(aw, *s);
    return {};
  });
  ui::setKeyInTable(el(w, ui::kWFuncKeys), ui::newKey(num(key::kShiftF1), txt("Shift F1   - Ajutor documentatie si taste"), help));
  return w;
}

// ===================================================================== Y_PRINTTEXT
namespace {

void printText(const Value& obj, const Value& source, int tabSize, bool noFooter, int width, PageDevice& dev) {
  (void)tabSize;  // a TAB prints as one blank, as it is shown
  // Widths from 0 to 2048 are accepted and others become 254; 0 is turned into 254 where the
  // reader is made.
  if (width < 0 || width > kMaxColumn) width = 254;
  std::string src = source.isText() ? source.str() : "";
  int fd = -1;
  bool own = false;
  off_t saved = 0;
  std::string name;
  if (src.rfind("file:", 0) == 0) {
    name = src.substr(5);
    struct stat st {};
    if (stat(name.c_str(), &st) != 0) {
      ui::showMessage(ui::kLevelError, "Fisier inexistent: " + name + " !", {});
      return;
    }
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      ui::showMessage(ui::kLevelError, "Eroare deschidere fisier: " + name, {});
      return;
    }
    own = true;
  } else if (src.rfind("handle:", 0) == 0) {
    fd = std::atoi(src.c_str() + 7);
    // atoi gives 0 for text that is not a number, so descriptor 0 is refused along with it.
    if (fd <= 0) {
      ui::showMessage(ui::kLevelError, "Eroare numar handle !", {});
      return;
    }
    // The descriptor belongs to the caller: it is not closed here, and its position is put back at
    // the end.
    saved = lseek(fd, 0, SEEK_CUR);
  } else {
    ui::showMessage(ui::kLevelError, "Eroare parametru y_PrintText(): nu s-a transmis un nume de fisier !", {});
    return;
  }
  // Wrap is always on for printing, so long lines are not cut: 300 characters at width 254 come
  // out as one piece of 254 and one of 46.
  TextFileLines lines(fd, width == 0 ? 254 : width, true);
  std::int64_t off = 0;
  std::vector<TextLine> chunk;
  size_t at = 0;
  bool reportedError = false;
  // The callback hands over one line per call and returns false at the end, reading 50 lines ahead
  // each time it runs out.
  printPages(obj, [&](std::string* out) {
    if (at >= chunk.size()) {
      chunk = lines.read(off, kSkipLines);
      at = 0;
      if (chunk.empty()) {
        if (lines.failed() && !reportedError) {
          // A failed read puts one message line into the printout. The flag makes the next call
          // end the job; without it the same message would be returned again and again.
          reportedError = true;
          *out = "Eroare citire fisier: " + name;
          return true;
        }
        return false;
      }
      off = chunk.back().nextOffset;
    }
    *out = chunk[at++].text;
    return true;
  }, noFooter, dev);
  // The descriptor is needed until printPages returns, since the callback reads through it.
  if (own) ::close(fd);
  else lseek(fd, saved, SEEK_SET);
}

Value fnNewTextWindow(rt::xpr::Args& a) { return newTextWindow(a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]); }

Value fnPrintText(rt::xpr::Args& a) {
  // Without a print object as first argument nothing is printed, and no message is shown.
  if (!a[1].isArray()) return {};
  printText(a[1], a[2], a[3].isNumber() ? rt::xpr::toInt(a[3].num()) : 4, a[4].isLogical() && a[4].logical(),
            a[5].isNumber() ? rt::xpr::toInt(a[5].num()) : 254, jobDevice());
  return {};
}

constexpr rt::xpr::FunctionEntry kFunctions[] = {{"Y_NEWTEXTWINDOW", fnNewTextWindow}, {"Y_PRINTTEXT", fnPrintText}};

}  // namespace

// Prints in the same way as Y_PRINTTEXT, but to a device chosen by the caller instead of the
// current job's.
void printTextTo(const Value& obj, const Value& source, int tabSize, bool noFooter, int width, PageDevice& dev) {
  printText(obj, source, tabSize, noFooter, width, dev);
}

void RegisterTextWindow() { rt::xpr::registerFunctions(kFunctions); }

}  // namespace editors
