/*
 * Tracks per-address connection counts and server-wide counts of unauthenticated and authenticated
 * connections. Admit checks the limits and may evict another address's oldest pending connection.
 * It then hands out a Ticket that remembers its address and sequence number. Ticket::Authenticated
 * moves a connection from the pending count to the authenticated count, and the Ticket's
 * destructor calls Leave to release whatever the connection still holds. Pending entries are keyed
 * by an increasing sequence number, so each map's first entry is its oldest connection.
 */
#include "server/admission.h"

#include <utility>

namespace quillmoor::server {

// Nulling the source's owner means only the moved-to ticket calls Leave.
Admission::Ticket::Ticket(Ticket&& o) noexcept
    : owner_(std::exchange(o.owner_, nullptr)),
      ip_(std::move(o.ip_)),
      seq_(o.seq_),
      authenticated_(o.authenticated_) {}

Admission::Ticket::~Ticket() {
  if (owner_) owner_->Leave(ip_, seq_, authenticated_);
}

bool Admission::Ticket::Authenticated() {
  // An empty ticket reports false and an already authenticated one reports true, without touching
  // any counts.
  if (!owner_ || authenticated_) return authenticated_;
  // The pending slot is given up before the authenticated limit is checked, so even on false the
  // connection no longer holds it. This does nothing if the slot was already taken by an eviction.
  owner_->DropPending(ip_, seq_);
  if (owner_->authenticated_ >= owner_->limits_.authenticated) return false;
  ++owner_->authenticated_;
  authenticated_ = true;
  return true;
}

size_t Admission::connections_of(const std::string& ip) const {
  auto it = addresses_.find(ip);
  return it == addresses_.end() ? 0 : it->second.connections;
}

Admission::Ticket Admission::Admit(const std::string& ip, std::function<void()> evict,
                                   Refusal* refusal) {
  *refusal = Refusal::kNone;
  // operator[] creates the entry; a refusal erases it again if the address has no connections.
  Address& own = addresses_[ip];
  // The checks run in order: the per-address total, then the per-address pending count, then the
  // server-wide pending count, which may be relieved by an eviction.
  if (own.connections >= limits_.per_ip) {
    *refusal = Refusal::kAddressFull;
  } else if (own.pending.size() >= limits_.unauthenticated_per_ip) {
    *refusal = Refusal::kAddressHandshakes;
  } else if (unauthenticated_ >= limits_.unauthenticated && !EvictFromHeaviest(own.pending.size())) {
    *refusal = Refusal::kServerFull;
  }
  if (*refusal != Refusal::kNone) {
    if (own.connections == 0) addresses_.erase(ip);
    return {};
  }
  // The sequence numbers increase, which makes the pending maps ordered by age.
  const uint64_t seq = next_seq_++;
  ++own.connections;
  own.pending.emplace(seq, std::move(evict));
  with_pending_.insert(&own);
  ++unauthenticated_;
  return Ticket(this, ip, seq);
}

// Scans every address with pending connections; on a tie the first one found is kept. It evicts
// only if that address holds strictly more than the newcomer's address. For example, the
// newcomer's address has 2 pending: if the heaviest has 3, its oldest is evicted; if it has 2, the
// newcomer is refused.
bool Admission::EvictFromHeaviest(size_t newcomer_pending) {
  Address* heaviest = nullptr;
  for (Address* a : with_pending_) {
    if (!heaviest || a->pending.size() > heaviest->pending.size()) heaviest = a;
  }
  if (!heaviest || heaviest->pending.size() <= newcomer_pending) return false;
  auto oldest = heaviest->pending.begin();
  auto evict = std::move(oldest->second);
  heaviest->pending.erase(oldest);
  if (heaviest->pending.empty()) with_pending_.erase(heaviest);
  // The evicted connection still counts against its address until its ticket is destroyed, and
  // Leave then finds no pending entry to drop.
  --unauthenticated_;
  ++evictions_;
  if (evict) evict();  // ends the connection later; its ticket then finds no slot
  return true;
}

void Admission::DropPending(const std::string& ip, uint64_t seq) {
  auto it = addresses_.find(ip);
  if (it == addresses_.end() || !it->second.pending.erase(seq)) return;
  --unauthenticated_;
  if (it->second.pending.empty()) with_pending_.erase(&it->second);
}

void Admission::Leave(const std::string& ip, uint64_t seq, bool authenticated) {
  // Dropping the pending entry first takes the address out of with_pending_ once its map empties,
  // before the address itself can be erased below.
  DropPending(ip, seq);
  if (authenticated) --authenticated_;
  auto it = addresses_.find(ip);
  if (it != addresses_.end() && --it->second.connections == 0) addresses_.erase(it);
}

}  // namespace quillmoor::server
