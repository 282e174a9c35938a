// Outside input of the terminal layer: the key-map file a user writes, and
// UTF-8 text converted to CP852. Neither may crash or read out of bounds,
// and a converted text has one byte per character read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/term/cp852.hpp"
#include "runtime/term/keymap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  rt::term::KeyMap map = rt::term::parseKeyMap(text);
  for (const auto& b : map.bindings)
    if (b.sequence.size() < 2 && b.capability.empty()) std::abort();
  std::string cp852 = rt::term::utf8ToCp852(text);
  if (cp852.size() > text.size()) std::abort();
  // CP852 -> UTF-8 -> CP852 gives the same bytes back.
  if (rt::term::utf8ToCp852(rt::term::cp852ToUtf8(text)) != text) std::abort();
  return 0;
}
