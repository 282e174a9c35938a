// Fuzzes the memo line splitter with arbitrary memo texts and layouts: the
// lines must follow each other without gaps, always move forward, and show
// in exactly the width.
#include <cstdint>
#include <string_view>

#include "runtime/xpr/memoline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  rt::xpr::MemoLayout layout;
  layout.widthCols = static_cast<int>(data[0]) - 8;  // includes invalid widths
  layout.tabSize = static_cast<int>(data[1] % 20) - 2;
  layout.wrap = (data[2] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  rt::xpr::MemoLayout normal = rt::xpr::normalizeMemoLayout(layout);
  rt::xpr::MemoLineSplitter splitter(text, layout);
  rt::xpr::MemoLine line;
  std::size_t expected = 0;
  while (splitter.next(line)) {
    if (line.byteOffset != expected || line.nextOffset <= line.byteOffset ||
        line.byteOffset + line.byteLength > line.nextOffset || line.nextOffset > text.size()) {
      __builtin_trap();
    }
    if (rt::xpr::expandMemoLine(text.substr(line.byteOffset, line.byteLength), layout).size() !=
        static_cast<std::size_t>(normal.widthCols)) {
      __builtin_trap();
    }
    expected = line.nextOffset;
  }
  if (expected != text.size()) __builtin_trap();
  rt::xpr::memoLine(text, layout, 3);
  rt::xpr::memoLinePosition(text, layout, 2);
  return 0;
}
