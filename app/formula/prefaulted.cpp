/*
 * Maps zero-filled anonymous memory and unmaps it in the destructor. Requests below 2 MB are
 * mapped at their exact size and populated at once; larger ones are rounded up to aligned 2 MB
 * units and advised to use huge pages. A refused mapping throws before data_ is set.
 */
#include "app/formula/prefaulted.hpp"

#include <cstdint>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace app {

PrefaultedMemory::PrefaultedMemory(std::size_t needed) {
  if (needed == 0) return;
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  char* aligned = nullptr;
  if (needed < kHuge) {
    bytes_ = needed;
    void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    aligned = static_cast<char*>(p);
  } else {
    // Whole huge pages where the system lends them: one fault per 2 MB.
    bytes_ = (needed + kHuge - 1) / kHuge * kHuge;
    // One extra unit guarantees an aligned start inside the mapping: 3 MB rounds to 4 MB, maps 6
    // MB, and the surplus at both ends is unmapped.
    void* p = ::mmap(nullptr, bytes_ + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    char* base = static_cast<char*>(p);
    aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kHuge - 1) / kHuge * kHuge);
    if (aligned > base) ::munmap(base, static_cast<std::size_t>(aligned - base));
    const std::size_t tail = kHuge - static_cast<std::size_t>(aligned - base);
    if (tail > 0) ::munmap(aligned + bytes_, tail);
    ::madvise(aligned, bytes_, MADV_HUGEPAGE);
    ::madvise(aligned, bytes_, MADV_POPULATE_WRITE);  // older systems: faulted in as touched
  }
  data_ = aligned;
}

PrefaultedMemory::~PrefaultedMemory() {
  if (data_) ::munmap(data_, bytes_);
}

void PrefaultedMemory::swap(PrefaultedMemory& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(bytes_, other.bytes_);
}

}  // namespace app
