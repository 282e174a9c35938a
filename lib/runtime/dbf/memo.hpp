// The dBASE III memo file (.DBT): 512-byte blocks, block 0 holds the number of
// the first unused block; a text starts at a block boundary and ends with
// 0x1A 0x1A. Every text written goes to new blocks at the end of the file: the
// record keeps pointing at its old text, whole, until the record itself is
// written, so a program stopped in between leaves no half-changed memo.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dbf/file.hpp"

namespace rt::dbf {

class MemoFile {
 public:
  Status open(const std::string& path, bool writable);
  static Status Create(const std::string& path);
  void close() { file_.close(); }
  bool isOpen() const { return file_.isOpen(); }
  const std::string& path() const { return file_.path(); }

  // Text of the memo starting at blockNo (0 = empty memo). A block past the
  // end of the file is a kCorrupt status.
  Status read(uint32_t blockNo, std::string* text) const;
  // Stores text in new blocks; oldBlockNo is the memo it replaces (0 = none),
  // left as it is. *newBlockNo is where the text now lives (0 for an empty text). Text with byte 0x1A cannot be
  // stored in this format and is refused.
  Status write(uint32_t oldBlockNo, std::string_view text, uint32_t* newBlockNo);
  // Empties the memo file (zap).
  Status reset();

 private:
  Status appendText(const std::vector<uint8_t>& blocks, uint32_t* newBlockNo);
  File file_;
};

}  // namespace rt::dbf
