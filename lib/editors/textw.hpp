// The text viewer (type v): a text file of any size shown in a window
// without loading it. Only the lines on the screen are kept, each with the
// byte offset of its first byte; further lines are read forwards or
// backwards in chunks of 2048 bytes. Lines end at CR LF, a lone CR or a lone
// LF; a TAB shows as one blank, so every shown character stands for one byte
// and offsets follow from lengths. A line longer than the line width is cut
// into pieces shown as lines of their own (word wrap) or shows its first
// piece only. Also Y_PRINTTEXT, the file printer on the memo page scheme.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/xpr/value.hpp"

namespace editors {

using rt::xpr::Value;

// ---- TextView data (element 12): {"file:" and the name of the file shown}
enum TextDataEl : int { kTdFile = 1 };
// ---- TextView work (element 14): the elements this module keeps there
enum TextWorkEl : int { kTwView = 2, kTwChunkBytes = 7, kTextWorkSize = 24 };
// ---- TextView params (element 13)
enum TextParamEl : int {
  kTpMode = 1,
  kTpTabSize,
  kTpWrap,
  kTpUnused,
  kTpPageLength,
  kTpLineWidth,
  kTpCursorRow,
  kTpCursorCol,
  kTpFirstLine,
  kTpFirstCol,
  kTextParamSize = 10,
};

inline constexpr int kTextChunkBytes = 2048;

// One shown line: the offset of its first byte and its text.
struct TextLine {
  std::int64_t byteOffset = 0;
  std::string text;
  std::int64_t nextOffset = 0;  // where the line after it starts
};

// Reads display lines of a file by offset. Bytes come through a cache of
// 2048-byte chunks, so a CR LF split across two chunks is still one line end.
class TextFileLines {
 public:
  // fd: an open file (not owned); lineWidth >= 1.
  TextFileLines(int fd, int lineWidth, bool wrap);
  std::int64_t size() const { return size_; }
  // The display line starting at `offset`; false at or past the end.
  bool lineAt(std::int64_t offset, TextLine* line);
  // The start of the display line before the one starting at `offset`;
  // -1 at the start of the file.
  std::int64_t previousStart(std::int64_t offset);
  // Reads up to |count| lines: forwards from `offset`, or backwards (the
  // lines ending at `offset`, in file order) for a negative count.
  std::vector<TextLine> read(std::int64_t offset, int count);
  bool failed() const { return failed_; }
  void refreshSize();

 private:
  int byteAt(std::int64_t offset);  // -1 past the end or on a read error
  int fd_;
  int lineWidth_;
  bool wrap_;
  std::int64_t size_ = 0;
  std::int64_t chunkStart_ = -1;
  std::string chunk_;
  bool failed_ = false;
};

// Y_NEWTEXTWINDOW (flags, top, left, bottom, right, title, palette,
// {"file:" + name}, params).
Value newTextWindow(const Value& flags, const Value& top, const Value& left, const Value& bottom, const Value& right,
                    const Value& title, const Value& palette, const Value& data, const Value& params);

// The file handle the viewer `w` has open (-1 when none).
int textWindowHandle(const Value& w);

class PageDevice;
// Y_PRINTTEXT on a device: source "file:" + name or "handle:" + number.
void printTextTo(const Value& obj, const Value& source, int tabSize, bool noFooter, int width, PageDevice& dev);

// Registers Y_NEWTEXTWINDOW and Y_PRINTTEXT.
void RegisterTextWindow();

}  // namespace editors
