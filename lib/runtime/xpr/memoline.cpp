/*
 * Cuts a memo text into display lines, and from them gives the line count, the padded content of
 * one line or the byte position where it starts. Each query walks the text from its beginning with
 * a new splitter, so later lines cost more. The layout is normalised before the walk, because the
 * splitting relies on a positive width and tab size. The splitter yields only byte ranges; tabs
 * become blanks when a line is expanded.
 */
#include "runtime/xpr/memoline.hpp"

#include <algorithm>

namespace rt::xpr {

namespace {

constexpr unsigned char kSoftCr = 0x8D;

// Length of the line break starting at i (0 when there is none).
std::size_t breakLength(std::string_view text, std::size_t i) {
  unsigned char ch = static_cast<unsigned char>(text[i]);
  if (ch == '\n') return 1;
  // A carriage return without a line feed after it is no break and takes one column like other
  // bytes.
  if ((ch == '\r' || ch == kSoftCr) && i + 1 < text.size() && text[i + 1] == '\n') return 2;
  return 0;
}

int columnsOf(char ch, int column, int tabSize) {
  // A tab runs to the next stop: with size 4, column 5 gives 4 - 1 = 3 columns.
  return ch == '\t' ? tabSize - column % tabSize : 1;
}

}  // namespace

MemoLayout normalizeMemoLayout(MemoLayout layout) {
  if (layout.widthCols < 1 || layout.widthCols > kMaxMemoWidth) layout.widthCols = kDefaultMemoWidth;
  if (layout.tabSize < 1) layout.tabSize = 1;
  // Comes after the width is settled, since the limit depends on it.
  if (layout.tabSize >= layout.widthCols) layout.tabSize = std::max(1, layout.widthCols - 1);
  return layout;
}

bool MemoLineSplitter::next(MemoLine& line) {
  const std::size_t size = text_.size();
  // A text ending in a line break therefore has no extra empty line after it, and an empty text
  // has no lines.
  if (pos_ >= size) return false;
  const int width = layout_.widthCols;
  std::size_t start = pos_;
  std::size_t afterLastBlank = std::string_view::npos;
  int column = 0;
  std::size_t i = start;
  while (i < size) {
    // Tested before the width, so a break right after a full line ends that line and adds no empty
    // one.
    if (std::size_t brk = breakLength(text_, i)) {
      line = {start, i - start, i + brk};
      pos_ = i + brk;
      return true;
    }
    char ch = text_[i];
    int cols = columnsOf(ch, column, layout_.tabSize);
    if (column + cols > width) {
      std::size_t end, next;
      if (i == start) {
        end = next = i + 1;  // a tab wider than the line: take it alone
      } else if (!layout_.wrap) {
        end = next = i;
      } else if (ch == ' ') {
        end = i;
        next = i;
      } else if (afterLastBlank != std::string_view::npos) {
        // Wraps after the last blank, which stays in this line: "one two three" at width 6
        // overflows at the "o" of "two" and gives "one ".
        end = next = afterLastBlank;
      } else {
        end = next = i;  // a word longer than the line is cut at the width
      }
      if (layout_.wrap && end == i && ch == ' ') {
        // The blanks where a line wraps belong to no line, and a break right
        // after them ends this line rather than making an empty one.
        while (next < size && text_[next] == ' ') ++next;
        if (next < size) next += breakLength(text_, next);
      }
      line = {start, end - start, next};
      pos_ = next;
      return true;
    }
    if (ch == ' ' || ch == '\t') afterLastBlank = i + 1;
    column += cols;
    ++i;
  }
  line = {start, size - start, size};
  pos_ = size;
  return true;
}

std::size_t countMemoLines(std::string_view text, MemoLayout layout) {
  MemoLineSplitter splitter(text, normalizeMemoLayout(layout));
  MemoLine line;
  std::size_t count = 0;
  while (splitter.next(line)) ++count;
  return count;
}

std::string expandMemoLine(std::string_view lineBytes, MemoLayout layout) {
  layout = normalizeMemoLayout(layout);
  std::string out;
  out.reserve(static_cast<std::size_t>(layout.widthCols));
  for (char ch : lineBytes) {
    // Tabs are already blanks in `out`, so its size is the current column.
    int column = static_cast<int>(out.size());
    if (column >= layout.widthCols) break;
    if (ch == '\t') {
      out.append(static_cast<std::size_t>(columnsOf(ch, column, layout.tabSize)), ' ');
    } else {
      out += ch;
    }
  }
  // Pads short lines and also trims a last tab that ran past the width.
  out.resize(static_cast<std::size_t>(layout.widthCols), ' ');
  return out;
}

std::string memoLine(std::string_view text, MemoLayout layout, std::size_t lineNo) {
  layout = normalizeMemoLayout(layout);
  if (lineNo >= 1) {
    MemoLineSplitter splitter(text, layout);
    MemoLine line;
    for (std::size_t n = 1; splitter.next(line); ++n) {
      if (n == lineNo) return expandMemoLine(text.substr(line.byteOffset, line.byteLength), layout);
    }
  }
  return std::string(static_cast<std::size_t>(layout.widthCols), ' ');
}

std::size_t memoLinePosition(std::string_view text, MemoLayout layout, std::size_t lineNo) {
  if (lineNo <= 1) return 1;
  MemoLineSplitter splitter(text, normalizeMemoLayout(layout));
  MemoLine line;
  for (std::size_t n = 1; splitter.next(line); ++n) {
    if (n == lineNo) return line.byteOffset + 1;
  }
  // Past the last line, the position is one after the final byte.
  return text.size() + 1;
}

}  // namespace rt::xpr
