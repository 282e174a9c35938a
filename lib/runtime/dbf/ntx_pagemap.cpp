#include "runtime/dbf/ntx_pagemap.hpp"

#include <algorithm>

#include "runtime/dbf/format.hpp"

namespace rt::dbf {

PageMap::~PageMap() { clear(nullptr, 0); }

size_t PageMap::home(uint32_t offset) const {
  return static_cast<size_t>((uint64_t(offset / format::kNtxPageSize) * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
}

size_t PageMap::slotOf(uint32_t offset) const {
  if (size_ == 0) return slots_.size();
  const size_t mask = slots_.size() - 1;
  for (size_t i = home(offset);; i = (i + 1) & mask) {
    if (!slots_[i].page) return slots_.size();
    if (slots_[i].offset == offset) return i;
  }
}

NtxPage* PageMap::find(uint32_t offset) const {
  size_t i = slotOf(offset);
  return i < slots_.size() ? slots_[i].page : nullptr;
}

void PageMap::put(uint32_t offset, std::unique_ptr<NtxPage> page) {
  size_t i = slotOf(offset);
  if (i < slots_.size()) {
    delete slots_[i].page;
    slots_[i].page = page.release();
    return;
  }
  if ((size_ + 1) * 2 > slots_.size()) {
    // At most half full: probes stay short.
    std::vector<Slot> old(std::max<size_t>(16, slots_.size() * 2));
    old.swap(slots_);
    bits_ = 0;
    while ((size_t(1) << bits_) < slots_.size()) ++bits_;
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (!s.page) continue;
      size_t j = home(s.offset);
      while (slots_[j].page) j = (j + 1) & mask;
      slots_[j] = s;
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t j = home(offset);
  while (slots_[j].page) j = (j + 1) & mask;
  slots_[j] = {offset, page.release()};
  ++size_;
}

std::unique_ptr<NtxPage> PageMap::take(uint32_t offset) {
  size_t i = slotOf(offset);
  if (i >= slots_.size()) return nullptr;
  std::unique_ptr<NtxPage> out(slots_[i].page);
  // Backward shift: later entries of the probe run move up into the hole
  // unless their home lies after it, so no lookup ever stops short.
  const size_t mask = slots_.size() - 1;
  for (size_t j = (i + 1) & mask; slots_[j].page; j = (j + 1) & mask) {
    size_t h = home(slots_[j].offset);
    bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
    if (!stays) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = {};
  --size_;
  return out;
}

void PageMap::clear(std::vector<std::unique_ptr<NtxPage>>* pool, size_t poolMost) {
  for (Slot& s : slots_) {
    if (!s.page) continue;
    if (pool && pool->size() < poolMost) pool->emplace_back(s.page);
    else delete s.page;
    s = {};
  }
  size_ = 0;
}

}  // namespace rt::dbf
