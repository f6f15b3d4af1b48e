#pragma once

// One analysed track held while Cutdowns works on it: its structure map with the bar similarities, its stems
// decoded once, their roles, and what the search, the renders, find edits and another edit share about it (the
// prepared stems, the reverb tail cache, the candidates of each length, the variant lists). Shared read-only by the
// threads of the track's jobs; only the locked maps and the once-filled prepared stems change.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cutdown/edit_renderer.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/tail_cache.hpp"
#include "core/edits/preferences.hpp"
#include "core/edits/search.hpp"

namespace vorn::edits {

// A map behind its own lock, holding at most `Cap` entries: the oldest is dropped when a new key comes past it.
// Held only for one lookup or one store, never while a value is computed, so two callers after the same new entry
// both compute it and the later store stays.
template <class Key, class Value, std::size_t Cap, class Hash = std::hash<Key>>
class BoundedLockedMap {
 public:
  [[nodiscard]] std::shared_ptr<const Value> find(const Key& key) const {
    const std::scoped_lock lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
  }
  void store(const Key& key, std::shared_ptr<const Value> value) {
    const std::scoped_lock lock(mutex_);
    const auto [it, fresh] = entries_.insert_or_assign(key, std::move(value));
    if (!fresh) return;
    order_.push_back(key);
    if (order_.size() > Cap) {
      entries_.erase(order_.front());
      order_.pop_front();
    }
  }
  [[nodiscard]] std::size_t size() const {
    const std::scoped_lock lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<Key, std::shared_ptr<const Value>, Hash> entries_;
  std::deque<Key> order_;
};

// A variant list's key: the length's bit pattern and the variant number.
using VariantKey = std::pair<std::uint64_t, std::uint64_t>;
struct VariantKeyHash {
  std::size_t operator()(const VariantKey& key) const noexcept {
    return std::hash<std::uint64_t>{}(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
  }
};

// The find-edits cache of a track (find_cache.hpp); a new, empty one.
class FindCache;
[[nodiscard]] std::shared_ptr<FindCache> new_find_cache();

class CutdownPlanner {
 public:
  // The planner of an analysed track; the roles come with it (from the cache or the fresh analysis).
  explicit CutdownPlanner(cutdown::AnalysedTrack track) : track_(std::move(track)), find_cache_(new_find_cache()) {}
  CutdownPlanner(const CutdownPlanner&) = delete;
  CutdownPlanner& operator=(const CutdownPlanner&) = delete;

  [[nodiscard]] const structure::StructureMap& map() const { return track_.map; }
  // One row of bar similarities per bar.
  [[nodiscard]] const std::vector<std::vector<double>>& similarity() const { return track_.map.similarity; }
  [[nodiscard]] const structure::TrackStems& track() const { return track_.track; }
  [[nodiscard]] const structure::StemAudioSet& stems() const { return track_.stems; }
  [[nodiscard]] const structure::Roles& roles() const { return track_.roles; }
  [[nodiscard]] const cutdown::AnalysedTrack& analysed() const { return track_; }

  // The stems prepared for rendering, made the first time and kept.
  [[nodiscard]] const cutdown::PreparedStems& prepared(const cutdown::NewShapeMeasure& new_measure,
                                                       cutdown::CutdownPool& pool = cutdown::cutdown_pool()) const {
    return cutdown::prepared_stems(prepared_, track_.map, track_.stems, track_.roles, new_measure, pool);
  }
  [[nodiscard]] cutdown::TailCache& tails() const { return tails_; }
  // What find edits settled on for each search result of this track; shared by its jobs behind its own lock.
  [[nodiscard]] FindCache& find_cache() const { return *find_cache_; }

  // The search result of each length asked (keyed by the length's bit pattern), confidence words applied. At most
  // 64 lengths are kept: a screen asks for three or four, another edit for the same ones again.
  mutable BoundedLockedMap<std::uint64_t, SearchResult, 64> candidates;
  // Another edit's variant lists of each (length, variant). At most 256: four variants of 64 lengths.
  mutable BoundedLockedMap<VariantKey, std::vector<cutdown::Candidate>, 256, VariantKeyHash> variants;

 private:
  cutdown::AnalysedTrack track_;
  mutable cutdown::PreparedStemsSlot prepared_;
  mutable cutdown::TailCache tails_;
  std::shared_ptr<FindCache> find_cache_;
};

// Vorn's own cut grid for a length: 2 bars up to 15 s, 4 above (a NaN length takes 4).
[[nodiscard]] std::uint64_t own_step(double length);

// Writes each candidate's confidence word over any it had, by the rule the search's picks follow.
void apply_confidence_words(bool grid, std::vector<cutdown::Candidate>& candidates);

// The search a length's candidates come from: the map, its similarity rows, the length and the step.
using LengthSearch = std::function<SearchResult(const structure::StructureMap&, const std::vector<std::vector<double>>&,
                                                double, std::uint64_t)>;

// The candidates of `length` seconds: searched once per length (its exact bits) on Vorn's own grid with the song's
// own ending first, every ranked candidate given its confidence word, then kept in the planner's memo and shared.
// The memo's lock is not held while searching, so two callers after a new length both search and the later store
// stays. `search` defaults to `search_own_ending_first`.
[[nodiscard]] std::shared_ptr<const SearchResult> cutdown_candidates_for(const CutdownPlanner& planner, double length,
                                                                         const LengthSearch& search = {});

// A copy of a length's candidates in the order they are offered.
struct RankedCandidates {
  EditSearch search;                       // picks and top sorted by score plus learnt preference
  bool reordered = false;                  // the learnt preferences changed the order of the picks
  std::vector<cutdown::Candidate> ranked;  // the length's ranked list with its confidence words, as searched
};

// `cutdown_candidates_for` copied, its picks and top sorted stably with `ranks_before` once the preferences come
// from at least five choices. A refusal or empty picks pass through unchanged.
[[nodiscard]] RankedCandidates ranked_candidates(const CutdownPlanner& planner, double length,
                                                 const ChoicePreferences& preferences, const LengthSearch& search = {});

}  // namespace vorn::edits
