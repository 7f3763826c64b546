#pragma once
// SnSet: a set of 32-bit sequence numbers with open addressing, so that adding
// and removing allocate nothing once the table has reached its working size.
//
// Not thread-safe.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmoor::kcp {

class SnSet {
 public:
  bool Has(uint32_t sn) const;
  // Adds sn; returns false when it was already present.
  bool Insert(uint32_t sn);
  // Removes sn; returns false when it was absent.
  bool Erase(uint32_t sn);
  size_t Size() const { return size_; }
  void Clear();

 private:
  size_t Slot(uint32_t sn) const;
  size_t Find(uint32_t sn) const;  // index of sn, or npos
  void Rehash(size_t capacity);

  static constexpr size_t npos = static_cast<size_t>(-1);
  // Slots with `used` false are empty. Capacity is zero or a power of two and at
  // least twice the size.
  struct Entry {
    uint32_t sn = 0;
    bool used = false;
  };
  std::vector<Entry> table_;
  size_t size_ = 0;
};

}  // namespace quillmoor::kcp
