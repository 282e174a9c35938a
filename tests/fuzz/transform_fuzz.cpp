// Fuzzes TRANSFORM with pictures from outside (stored definitions, typed
// pictures): the first bytes choose the value, the rest is the picture. The
// result must come back without a crash, and a numeric template must give
// a result as long as the template.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/xpr/transform.hpp"
#include "runtime/xpr/value.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  using rt::xpr::Value;
  std::uint8_t kind = data[0];
  double number;
  std::memcpy(&number, data + 1, sizeof number);
  std::string_view rest(reinterpret_cast<const char*>(data + 9), size - 9);
  std::size_t split = rest.find('\0');
  std::string_view picture = rest.substr(0, split);
  std::string_view text = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);
  Value value;
  switch (kind % 5) {
    case 0: value = Value::number(number, kind % 30, kind % 7); break;
    case 1: value = Value::text(text); break;
    case 2: value = Value::date(rt::xpr::toInt(number) % 6000000); break;
    case 3: value = Value::logical(kind & 8); break;
    default: value = Value::number(number); break;
  }
  std::string out = rt::xpr::transform(value, picture);
  rt::xpr::Picture p = rt::xpr::parsePicture(picture);
  if (value.isNumber() && !p.mask.empty() && p.flags == 0 && out.size() != p.mask.size()) __builtin_trap();
  return 0;
}
