/*
 * Remembers in memory what a search settled on, under a digest of its inputs. look_up and remember
 * build the key, convert between RememberedOutcome and the stored CachedFind, and leave the
 * locking and the map to two free functions. The map and order_ must hold the same keys, since
 * order_ decides which entry is dropped. When a store throws, the cache is marked abandoned and
 * acts as empty from then on.
 */
#include "core/edits/find_cache.hpp"

#include <bit>
#include <cstddef>
#include <random>
#include <span>
#include <utility>

#include "core/base/blake3.hpp"
#include "core/base/le_bytes.hpp"
#include "core/edits/candidate.hpp"

namespace vorn::edits {

namespace {

void put_candidates(Bytes& out, const std::vector<cutdown::Candidate>& list) {
  // The count keeps the two lists of a key apart: without it, picks {A, B} with top {C} would give
  // the same bytes as picks {A} with top {B, C}.
  put_le64(out, list.size());
  for (const auto& candidate : list) {
    put_text(out, candidate_identity_text(candidate));
    put_text(out, candidate_json_text(candidate));
  }
}

CachedFind entry_of(RememberedOutcome outcome) {
  if (!outcome.made) return FailedFind{.passed_over = std::move(outcome.failed)};
  RememberedEdit& made = *outcome.made;
  return MadeFind{.factors = std::move(made.factors),
                  .carry = made.carry,
                  .fixes = std::move(made.fixes),
                  .passed_over = std::move(made.notes),
                  .judge = std::move(made.judge),
                  .candidate = std::make_shared<const cutdown::Candidate>(std::move(made.candidate)),
                  .rank = made.rank};
}

// Takes the entry by value, so the moves empty the caller's copy and not the stored one. The
// candidate is copied instead, because its object is const and shared with the cache. It must not
// be null here; look_up rules that out first.
RememberedOutcome outcome_of(CachedFind entry) {
  if (auto* failed = std::get_if<FailedFind>(&entry)) {
    return RememberedOutcome{.made = std::nullopt, .failed = std::move(failed->passed_over)};
  }
  auto& made = std::get<MadeFind>(entry);
  return RememberedOutcome{.made = RememberedEdit{.rank = made.rank,
                                                  .candidate = *made.candidate,
                                                  .factors = std::move(made.factors),
                                                  .carry = made.carry,
                                                  .fixes = std::move(made.fixes),
                                                  .judge = std::move(made.judge),
                                                  .notes = std::move(made.passed_over)},
                           .failed = {}};
}

}  // namespace

std::string find_cache_key(const EditSearch& search, bool detector) {
  Bytes bytes;
  bytes.push_back(detector ? 1 : 0);
  // The length goes in by its exact bits, so lengths that differ only in the last binary digit get
  // separate keys.
  put_le64(bytes, std::bit_cast<std::uint64_t>(search.length));
  put_le64(bytes, search.step);
  put_candidates(bytes, search.picks);
  put_candidates(bytes, search.top);
  Blake3Hasher hasher;
  hasher.update(std::as_bytes(std::span(bytes)));
  return blake3_hex(hasher.finalize());
}

std::size_t FindCache::SeededHash::operator()(const std::string& key) const noexcept {
  // The seed has to stay the same for the life of the map, or stored keys could no longer be
  // found.
  return std::hash<std::string>{}(key) ^ (seed * 0x9E3779B97F4A7C15ull);
}

FindCache::FindCache() : entries_(16, SeededHash{.seed = std::random_device{}()}) {}

std::optional<RememberedOutcome> FindCache::look_up(const EditSearch& search, bool detector) const {
  auto entry = look_up_made_cutdown(*this, find_cache_key(search, detector));
  if (!entry) return std::nullopt;
  // A made entry always holds its candidate; one without reads as a miss so that the search runs again.
  if (const auto* made = std::get_if<MadeFind>(&*entry); made != nullptr && made->candidate == nullptr) {
    return std::nullopt;
  }
  return outcome_of(std::move(*entry));
}

void FindCache::remember(const EditSearch& search, bool detector, RememberedOutcome outcome) {
  remember_made_cutdown(this, find_cache_key(search, detector), entry_of(std::move(outcome)));
}

std::size_t FindCache::size() const {
  const std::scoped_lock lock(mutex_);
  // An abandoned cache may still hold entries in its map, but look-ups no longer reach them, so it
  // reports 0.
  return abandoned_ ? 0 : entries_.size();
}

std::optional<CachedFind> look_up_made_cutdown(const FindCache& cache, std::string_view key) {
  const std::scoped_lock lock(cache.mutex_);
  if (cache.abandoned_) return std::nullopt;
  const auto it = cache.entries_.find(std::string(key));
  if (it == cache.entries_.end()) return std::nullopt;
  // The copy is made before the lock is released, so another thread may replace or drop the entry
  // afterwards. A made entry's copy still shares the candidate, which its pointer keeps alive.
  return it->second;
}

void remember_made_cutdown(FindCache* cache, const std::optional<std::string>& key, CachedFind entry) {
  if (cache == nullptr || !key) return;
  const std::scoped_lock lock(cache->mutex_);
  if (cache->abandoned_) return;
  try {
    const auto [it, fresh] = cache->entries_.insert_or_assign(*key, std::move(entry));
    // A replaced key keeps its old place in the order. Queuing it again would list it twice, and
    // dropping the first listing would erase an entry still listed by the second.
    if (!fresh) return;
    // If this throws, the map already holds a key that order_ lacks, which is why the catch below
    // gives up the whole cache.
    cache->order_.push_back(*key);
    if (cache->order_.size() > FindCache::kMostEntries) {
      // The 257th key drops the one first stored longest ago, however recently it was looked up.
      // The erase comes before the pop because it reads the key from the front of the queue.
      cache->entries_.erase(cache->order_.front());
      cache->order_.pop_front();
    }
  } catch (...) {
    // The map and its order may no longer agree: nothing in it is trusted again.
    cache->abandoned_ = true;
    // The caller still gets the exception; only later calls see an empty cache.
    throw;
  }
}

std::shared_ptr<FindCache> new_find_cache() { return std::make_shared<FindCache>(); }

}  // namespace vorn::edits
