// The GET edit field under any picture and any key sequence: the first byte
// picks the value, the bytes up to a 0 byte are the picture, the rest are
// keys (each byte a key code, 0xF0.. the editing keys). The field must keep
// its buffer length and its cursor inside the display.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/term/getfield.hpp"
#include "runtime/term/key_codes.hpp"
#include "runtime/xpr/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rt::xpr::Value;
  namespace key = rt::term::key;
  if (size < 1) return 0;
  rt::xpr::ScopedSettings saved;
  Value value;
  switch (data[0] % 5) {
    case 0: value = Value::number(-1234.567, 10, 3); break;
    case 1: value = Value::number(42, 6, 0); break;
    case 2: value = Value::text("Cont 401 Furnizori"); break;
    case 3: value = Value::date(2460385); break;
    default: value = Value::logical(data[0] & 8); break;
  }
  rt::xpr::settings().insert = data[0] & 16;
  std::size_t i = 1;
  std::string picture;
  while (i < size && data[i] != 0 && picture.size() < 64) picture += static_cast<char>(data[i++]);
  ++i;
  rt::term::GetField field(value, picture);
  const std::size_t length = field.buffer().size();
  static const int kEditing[] = {key::kLeft, key::kRight, key::kHome, key::kEnd, key::kCtrlLeft, key::kCtrlRight,
                                 key::kDel,  key::kBackspace, key::kCtrlT, key::kCtrlY, key::kCtrlU, key::kIns};
  for (; i < size; ++i) {
    int code = data[i] >= 0xF0 ? kEditing[(data[i] - 0xF0) % 12] : data[i];
    field.handleKey(code);
    if (field.buffer().size() != length) std::abort();
    if (static_cast<int>(field.displayText().size()) != field.displayWidth()) std::abort();
    if (length > 0 && (field.cursorColumn() < 0 || field.cursorColumn() >= field.displayWidth())) std::abort();
    field.value();
    field.badDate();
  }
  return 0;
}
