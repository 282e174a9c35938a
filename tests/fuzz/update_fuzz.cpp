// Fuzzes the reader of update packages (bytes from a download or a
// directory of unknown origin) and the reading of the update text: no
// crash, no text beyond the cap, a chunk never longer than its limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/xupdate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  bool ok = commands::parseContainer(bytes, &text);
  if (text.size() > commands::kMaxUpdateText) __builtin_trap();
  if (ok) {
    commands::UpdateText t = commands::readUpdateText(text, "V 3.50.0");
    if (t.complete() && t.state != 6) __builtin_trap();
    commands::versionRefusal("yTAVRINU", t, "V 3.50.0");
  }
  // The chunk reader alone, on whatever the input holds.
  if (auto chunk = commands::inflateChunk(bytes); chunk && chunk->size() > commands::kMaxChunkText) __builtin_trap();
  return 0;
}
