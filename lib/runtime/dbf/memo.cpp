#include "runtime/dbf/memo.hpp"

#include <unistd.h>

#include <cstring>
#include <vector>

#include "runtime/dbf/format.hpp"

namespace rt::dbf {

namespace {

constexpr int64_t kBlock = format::kMemoBlockSize;
// A memo larger than this is certainly a damaged pointer, not a text.
constexpr size_t kMaxMemoBytes = 64u << 20;

using format::GetU32;
using format::PutU32;

Status WriteHeader(File& f, uint32_t nextFree) {
  uint8_t header[kBlock];
  std::memset(header, 0, sizeof header);
  PutU32(header + format::kMemoNextFreeOffset, nextFree);
  header[16] = 0x03;  // dBASE III memo version byte
  return f.writeAt(0, header, sizeof header);
}

}  // namespace

Status MemoFile::open(const std::string& path, bool writable) {
  Status st = file_.open(path, writable);
  if (!st.ok()) return st;
  int64_t size = 0;
  st = file_.size(&size);
  if (!st.ok()) return st;
  if (size < 4)
    return Status::Make(StatusCode::kCorrupt, path, "Fisier memo deteriorat (antet scurt): " + path);
  return Status::Ok();
}

Status MemoFile::Create(const std::string& path) {
  File f;
  Status st = f.create(path);
  if (!st.ok()) return st;
  return WriteHeader(f, 1);
}

Status MemoFile::read(uint32_t blockNo, std::string* text) const {
  text->clear();
  if (blockNo == 0) return Status::Ok();
  int64_t size = 0;
  Status st = file_.size(&size);
  if (!st.ok()) return st;
  int64_t start = int64_t(blockNo) * kBlock;
  if (start >= size)
    return Status::Make(StatusCode::kCorrupt, path(),
                        "Bloc memo " + std::to_string(blockNo) + " dincolo de sfarsitul fisierului " + path());
  char chunk[4096];
  int64_t pos = start;
  while (pos < size) {
    size_t want = static_cast<size_t>(std::min<int64_t>(sizeof chunk, size - pos));
    size_t got = 0;
    st = file_.readAt(pos, chunk, want, &got);
    if (!st.ok()) return st;
    if (got == 0) break;
    const void* end = std::memchr(chunk, format::kMemoTerminator, got);
    if (end) {
      text->append(chunk, static_cast<const char*>(end) - chunk);
      return Status::Ok();
    }
    text->append(chunk, got);
    if (text->size() > kMaxMemoBytes)
      return Status::Make(StatusCode::kCorrupt, path(), "Text memo fara sfarsit in " + path());
    pos += static_cast<int64_t>(got);
  }
  // No terminator before the end of the file: keep what is there (a writer
  // that did not pad its last block), as other readers do.
  return Status::Ok();
}

Status MemoFile::write(uint32_t /*oldBlockNo*/, std::string_view text, uint32_t* newBlockNo) {
  *newBlockNo = 0;
  if (text.empty()) return Status::Ok();
  if (std::memchr(text.data(), format::kMemoTerminator, text.size()))
    return Status::Make(StatusCode::kInvalidArgument, path(),
                        "Textul memo contine caracterul 0x1A si nu poate fi salvat in " + path());
  uint32_t need = static_cast<uint32_t>((text.size() + 2 + kBlock - 1) / kBlock);
  std::vector<uint8_t> buf(size_t(need) * kBlock, 0);
  std::memcpy(buf.data(), text.data(), text.size());
  buf[text.size()] = format::kMemoTerminator;
  buf[text.size() + 1] = format::kMemoTerminator;
  // Appends of two stations must not pick the same block: the memo file's own
  // byte at the lock base guards the header for the few microseconds needed.
  if (!file_.lockWithin(format::kLockBase, 1, true, 100'000'000))
    return Status::Make(StatusCode::kLockBusy, path(), "Fisierul memo este blocat: " + path(), file_.lastLockErrno());
  Status result = appendText(buf, newBlockNo);
  file_.unlock(format::kLockBase, 1);
  return result;
}

Status MemoFile::appendText(const std::vector<uint8_t>& buf, uint32_t* newBlockNo) {
  uint32_t need = static_cast<uint32_t>(buf.size() / kBlock);
  // Append at the first unused block. The header's pointer is trusted only
  // when it lies at or after the end of the file, so a stale header never
  // makes us overwrite another text.
  uint8_t head[4];
  Status st = file_.readAt(0, head, 4);
  if (!st.ok()) return st;
  int64_t size = 0;
  st = file_.size(&size);
  if (!st.ok()) return st;
  uint32_t next = GetU32(head);
  uint32_t endBlock = static_cast<uint32_t>((size + kBlock - 1) / kBlock);
  if (endBlock < 1) endBlock = 1;
  if (next < endBlock) next = endBlock;
  st = file_.writeAt(int64_t(next) * kBlock, buf.data(), buf.size());
  if (!st.ok()) return st;
  uint8_t newHead[4];
  PutU32(newHead, next + need);
  st = file_.writeAt(0, newHead, 4);
  if (!st.ok()) return st;
  *newBlockNo = next;
  return Status::Ok();
}

Status MemoFile::reset() {
  Status st = file_.truncate(0);
  if (!st.ok()) return st;
  return WriteHeader(file_, 1);
}

}  // namespace rt::dbf
