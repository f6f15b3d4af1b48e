#pragma once

// The find-edits cache of one track: what find edits settled on for a search result (the edit it made, with the
// settings, fixes and report to make it again, or the notes of a search in which every candidate failed), so that
// asking again for the same length costs one render instead of a search. Keyed by a BLAKE3 digest of everything
// that decides the outcome; it holds decisions, not audio. The planner holds one per track
// (`CutdownPlanner::find_cache`), for as long as the planner lives.
//
//   FindEditsData data{.source = source, .memory = &planner.find_cache()};
//
// Any number of threads may share a cache: its lock is held only while one entry is found and copied, or stored.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/join_report.hpp"
#include "core/edits/search.hpp"

namespace vorn::edits {

// A search in which every candidate failed: the refusal notes it gave, at most 8.
struct FailedFind {
  std::vector<std::string> passed_over;
  bool operator==(const FailedFind&) const = default;
};

// The edit a search made and how to make it again.
struct MadeFind {
  std::vector<double> factors;                          // the kept crossfade factors, one per join
  bool carry = true;                                    // the kept carry flag
  std::vector<std::string> fixes;                       // the edit's fixes, "(by ear)" line included
  std::vector<std::string> passed_over;                 // the result's passed-over notes, at most 8
  std::optional<JoinReport> judge;                      // what the detector heard in it
  std::shared_ptr<const cutdown::Candidate> candidate;  // never null in a stored entry; shared, never changed
  std::uint64_t rank = 0;                               // its candidate rank
};

using CachedFind = std::variant<FailedFind, MadeFind>;

// The key of `search` (its length, step, and every candidate of `picks` and then `top` by identity and JSON text)
// with the detector available or not: the 64 hex digits of its BLAKE3 digest.
[[nodiscard]] std::string find_cache_key(const EditSearch& search, bool detector);

class FindCache final : public FindEditsMemory {
 public:
  // At most this many outcomes are kept; a store under a new key past it drops the oldest. A track is asked for a
  // handful of lengths, each with a few chosen or asked edits, so 256 is far more than a session makes.
  static constexpr std::size_t kMostEntries = 256;

  FindCache();

  [[nodiscard]] std::optional<RememberedOutcome> look_up(const EditSearch& search, bool detector) const override;
  void remember(const EditSearch& search, bool detector, RememberedOutcome outcome) override;

  [[nodiscard]] std::size_t size() const;

 private:
  friend std::optional<CachedFind> look_up_made_cutdown(const FindCache& cache, std::string_view key);
  friend void remember_made_cutdown(FindCache* cache, const std::optional<std::string>& key, CachedFind entry);

  // Hashes keys with a seed of this cache's own.
  struct SeededHash {
    std::size_t seed = 0;
    std::size_t operator()(const std::string& key) const noexcept;
  };

  mutable std::mutex mutex_;
  bool abandoned_ = false;  // a store failed while holding the lock: the cache counts as empty from then on
  std::unordered_map<std::string, CachedFind, SeededHash> entries_;
  std::deque<std::string> order_;  // keys in the order they were first stored
};

// A copy of the entry under `key`, or none (also for a cache whose lock was abandoned).
[[nodiscard]] std::optional<CachedFind> look_up_made_cutdown(const FindCache& cache, std::string_view key);

// Stores `entry` under `key`, replacing an older one; without a cache or a key, or in an abandoned cache, the entry
// is dropped.
void remember_made_cutdown(FindCache* cache, const std::optional<std::string>& key, CachedFind entry);

}  // namespace vorn::edits
