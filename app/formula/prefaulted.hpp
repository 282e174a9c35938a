// Memory for a large array filled once from start to end: mapped with its
// pages present from the start, in huge pages where the system lends them,
// so that filling a million entries costs no page fault per small page
// (those cost more than reading the file the entries come from).
#pragma once

#include <cstddef>

namespace app {

class PrefaultedMemory {
 public:
  PrefaultedMemory() = default;
  // At least `bytes` bytes; throws std::bad_alloc when the system refuses.
  explicit PrefaultedMemory(std::size_t bytes);
  ~PrefaultedMemory();
  PrefaultedMemory(PrefaultedMemory&& other) noexcept { swap(other); }
  PrefaultedMemory& operator=(PrefaultedMemory&& other) noexcept {
    swap(other);
    return *this;
  }
  PrefaultedMemory(const PrefaultedMemory&) = delete;
  PrefaultedMemory& operator=(const PrefaultedMemory&) = delete;

  void* data() const { return data_; }
  std::size_t bytes() const { return bytes_; }  // what is mapped

 private:
  void swap(PrefaultedMemory& other) noexcept;

  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

}  // namespace app
