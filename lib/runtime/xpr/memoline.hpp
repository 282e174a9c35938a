// Splitting memo texts into display lines: the one implementation behind
// MLCOUNT, MEMOLINE and MLPOS and every C++ caller (scripts, the parameter
// text, sub-memos, printing). A line ends at a hard break (CR LF or LF), at a
// soft break (0x8D LF, left by the memo editor's word wrap) or where the
// width runs out: after the last blank that fits, or, for a word longer than
// the width, right at the width. Tabs advance to the next tab stop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rt::xpr {

inline constexpr int kDefaultMemoWidth = 79;
inline constexpr int kDefaultMemoTabSize = 4;
inline constexpr int kMaxMemoWidth = 4096;

struct MemoLayout {
  int widthCols = kDefaultMemoWidth;  // columns of a line
  int tabSize = kDefaultMemoTabSize;  // tab stops every tabSize columns
  bool wrap = true;                   // false: cut at the width, not at blanks
};
// The layout with out-of-range values replaced the way the functions accept
// them: width outside 1..kMaxMemoWidth -> 79; tab size below 1 -> 1 and at
// least one column less than the width.
MemoLayout normalizeMemoLayout(MemoLayout layout);

// One line: its bytes in the text (without the break) and where the next
// line starts.
struct MemoLine {
  std::size_t byteOffset = 0;
  std::size_t byteLength = 0;
  std::size_t nextOffset = 0;
};

// Walks the lines of a text once (printing, counting). The text must outlive
// the splitter; the layout is normalized here.
class MemoLineSplitter {
 public:
  MemoLineSplitter(std::string_view text, const MemoLayout& layout)
      : text_(text), layout_(normalizeMemoLayout(layout)) {}
  // The next line; false after the last. A text ending in a break has no
  // empty line after it; an empty text has no lines.
  bool next(MemoLine& line);
  std::size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  MemoLayout layout_;
  std::size_t pos_ = 0;
};

// MLCOUNT: the number of lines.
std::size_t countMemoLines(std::string_view text, MemoLayout layout);
// MEMOLINE: line lineNo (1-based) with tabs expanded, padded with blanks to
// the width; all blanks when the text has fewer lines.
std::string memoLine(std::string_view text, MemoLayout layout, std::size_t lineNo);
// MLPOS: the 1-based byte position where line lineNo starts; the text's
// length + 1 past the last line.
std::size_t memoLinePosition(std::string_view text, MemoLayout layout, std::size_t lineNo);
// The bytes of one line as shown: tabs expanded, padded or cut to the width.
std::string expandMemoLine(std::string_view lineBytes, MemoLayout layout);

}  // namespace rt::xpr
