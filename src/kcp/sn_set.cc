#include "kcp/sn_set.h"

namespace quillmoor::kcp {

size_t SnSet::Slot(uint32_t sn) const {
  // Fibonacci hashing spreads neighbouring sequence numbers over the table.
  return static_cast<size_t>((sn * 2654435769u) >> 7) & (table_.size() - 1);
}

size_t SnSet::Find(uint32_t sn) const {
  if (table_.empty()) return npos;
  for (size_t i = Slot(sn);; i = (i + 1) & (table_.size() - 1)) {
    if (!table_[i].used) return npos;
    if (table_[i].sn == sn) return i;
  }
}

bool SnSet::Has(uint32_t sn) const { return Find(sn) != npos; }

bool SnSet::Insert(uint32_t sn) {
  if (Has(sn)) return false;
  if ((size_ + 1) * 2 > table_.size()) Rehash(table_.empty() ? 64 : table_.size() * 2);
  size_t i = Slot(sn);
  while (table_[i].used) i = (i + 1) & (table_.size() - 1);
  table_[i] = {sn, true};
  ++size_;
  return true;
}

bool SnSet::Erase(uint32_t sn) {
  size_t hole = Find(sn);
  if (hole == npos) return false;
  const size_t mask = table_.size() - 1;
  table_[hole].used = false;
  --size_;
  // Backward-shift deletion: move later members of the probe run into the hole
  // when their home slot does not lie strictly between the hole and them.
  for (size_t i = (hole + 1) & mask; table_[i].used; i = (i + 1) & mask) {
    const size_t home = Slot(table_[i].sn);
    const bool stays = ((i - home) & mask) < ((i - hole) & mask);
    if (stays) continue;
    table_[hole] = table_[i];
    table_[i].used = false;
    hole = i;
  }
  return true;
}

void SnSet::Clear() {
  for (Entry& e : table_) e.used = false;
  size_ = 0;
}

void SnSet::Rehash(size_t capacity) {
  std::vector<Entry> old = std::move(table_);
  table_.assign(capacity, Entry{});
  size_ = 0;
  for (const Entry& e : old) {
    if (e.used) Insert(e.sn);
  }
}

}  // namespace quillmoor::kcp
