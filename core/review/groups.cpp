#include "core/review/groups.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "core/base/blake3.hpp"
#include "core/base/text.hpp"
#include "core/review/align.hpp"
#include "core/review/pairs.hpp"

namespace vorn::review {

namespace {

// A short extension is cut before the name is read: the last dot and at most five more bytes.
constexpr std::size_t kMaxExtensionBytes = 6;

// RE2 has no Unicode word boundary, so these two run on ICU, whose \b and \d follow Unicode. ICU's \s leaves out
// U+000B and U+0085, so white space is spelled as the White_Space property. Written in lower case: they are matched
// against the case-folded name.
#define VORN_SPACE R"(\p{White_Space})"
// What marks one version of a part: "(2)", "copy 3", "final", "edited", "bounce2", "v4", "take 3", a date such as
// 2024-05-01 or 20240501, and any six-digit number (dates written yymmdd).
constexpr const char16_t* kVersionWords =
    uR"(\((\d+)\))"
    uR"(|\bcopy()" VORN_SPACE uR"(*\d+)?\b)"
    uR"(|\b(final|finale|fin|new|newer|newest|old|older|latest|updated?|fixed|fix|edit(ed)?|alt|bounced?|print(ed)?)()"
    VORN_SPACE uR"(*\d+)?\b)"
    uR"(|\b(v|ver|version|rev|take))" VORN_SPACE uR"(*\d+\b)"
    uR"(|\b\d{4}[-)" VORN_SPACE uR"(]?\d{2}[-)" VORN_SPACE uR"(]?\d{2}\b)"
    uR"(|\b\d{6}\b)";
// The number a name gives its version: "v3", "ver 2", "version 4", "rev 2", "take 5".
constexpr const char16_t* kVersionNumber = uR"(\b(?:v|ver|version|rev|take))" VORN_SPACE uR"(*(\d+)\b)";
// What names a tempo or a key rather than the part: "120bpm", "bpm 92", "F#min", "Bbmaj", "Am", "key D".
constexpr const char16_t* kNameNoise =
    uR"(\b\d{2,3}(\.\d+)?)" VORN_SPACE uR"(*bpm\b)"
    uR"(|\bbpm)" VORN_SPACE uR"(*\d{2,3}\b)"
    uR"(|\b[a-g](#|b)?(m|min|minor|maj|major)\b)"
    uR"(|\bkey)" VORN_SPACE uR"(*[a-g](#|b)?\b)";
#undef VORN_SPACE

// Compiled once on first use; each use makes its own matcher, so the pattern is shared read-only across threads.
std::unique_ptr<icu::RegexPattern> compile(const char16_t* text) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(icu::UnicodeString(text), 0, where, status));
  if (U_FAILURE(status)) std::abort();  // the patterns are fixed texts: a failure is a programming error
  return pattern;
}

const icu::RegexPattern& version_words_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(kVersionWords);
  return *pattern;
}

const icu::RegexPattern& version_number_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(kVersionNumber);
  return *pattern;
}

const icu::RegexPattern& name_noise_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = compile(kNameNoise);
  return *pattern;
}

// Simple case folding, one code point for one, so that positions in the folded text are positions in the text.
icu::UnicodeString simple_folded(const icu::UnicodeString& text) {
  icu::UnicodeString folded;
  for (std::int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    i += U16_LENGTH(c);
  }
  return folded;
}

// Replaces every match by one space, keeping the rest as written; true when there was at least one. Matching runs
// on the simple case folding of the text (ICU's own case-insensitive matching folds fully, so "ﬁnal" would pass
// for "final").
bool blank_matches(const icu::RegexPattern& pattern, icu::UnicodeString& text) {
  const icu::UnicodeString folded = simple_folded(text);
  if (folded.length() != text.length()) return false;  // no simple folding changes a length; never taken
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(folded, status));
  if (U_FAILURE(status)) return false;
  icu::UnicodeString out;
  std::int32_t kept_from = 0;
  bool any = false;
  while (matcher->find()) {
    const std::int32_t start = matcher->start(status);
    const std::int32_t end = matcher->end(status);
    if (U_FAILURE(status)) return false;
    out.append(text, kept_from, start - kept_from).append(u' ');
    kept_from = end;
    any = true;
  }
  if (!any) return false;
  out.append(text, kept_from, text.length() - kept_from);
  text = out;
  return true;
}

std::string_view name_stem(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0 && name.size() - dot <= kMaxExtensionBytes) return name.substr(0, dot);
  return name;
}

// The name without its short extension, separators made spaces, as the patterns read it.
icu::UnicodeString spaced_stem(std::string_view file_name) {
  std::string stem(name_stem(file_name));
  std::ranges::replace_if(
      stem, [](char c) { return c == '-' || c == '.' || c == '_'; }, ' ');
  const std::string valid = utf8_lossy(stem);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
}

// The first version number the name gives ("Mix_v2_FINAL" gives 2); none when it gives none or one too long to be
// a version.
std::optional<std::int64_t> version_number(std::string_view file_name) {
  const icu::UnicodeString folded = simple_folded(spaced_stem(file_name));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(version_number_pattern().matcher(folded, status));
  if (U_FAILURE(status) || !matcher->find()) return std::nullopt;
  const icu::UnicodeString digits = matcher->group(1, status);
  if (U_FAILURE(status) || digits.length() > 9) return std::nullopt;
  std::int64_t number = 0;
  for (std::int32_t i = 0; i < digits.length();) {
    const UChar32 c = digits.char32At(i);
    number = number * 10 + u_charDigitValue(c);  // \d matched, so every code point is a decimal digit
    i += U16_LENGTH(c);
  }
  return number;
}

// Saves this close together are one moment to a file system: FAT and exFAT keep times to two seconds, and a
// bounce and its renamed copy often land in the same second. Between them the names' version numbers decide.
constexpr std::int64_t kSameSaveSecs = 2;

bool is_lossy(const scan::Asset& a) {
  return a.container == audio::AudioContainer::Mp3 || a.container == audio::AudioContainer::Adts ||
         a.container == audio::AudioContainer::Ogg ||
         (a.audio && a.audio->sample_format == audio::SampleFormatKind::Compressed);
}

std::size_t folder_depth(const scan::Asset& a) { return static_cast<std::size_t>(std::ranges::count(a.rel_path, '/')); }

bool has_audio_facts(const scan::Asset& a) { return a.kind == scan::AssetKind::Audio && a.audio.has_value(); }

std::optional<double> duration_of(const scan::Asset& a) { return a.audio ? a.audio->duration_secs : std::nullopt; }

bool has_critical_issue(const scan::Asset& a) {
  return std::ranges::any_of(a.issues, [](const scan::Issue& i) { return i.severity == scan::Severity::Critical; });
}

// Present values first, the larger first; absent ones after every present one.
template <class T>
std::strong_ordering larger_first(const std::optional<T>& a, const std::optional<T>& b) {
  if (a.has_value() != b.has_value()) return a.has_value() ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!a || *a == *b) return std::strong_ordering::equal;
  return *a > *b ? std::strong_ordering::less : std::strong_ordering::greater;
}

// Each order is strict and ends in the relative path, so no two members of a folder tie.
struct KeeperOrders {
  const std::unordered_map<std::string, bool>& version_words;

  bool has_version_word(const scan::Asset& a) const {
    const auto found = version_words.find(a.id);
    return found != version_words.end() && found->second;
  }

  bool copies(const scan::Asset* a, const scan::Asset* b) const {
    return std::forward_as_tuple(is_lossy(*a), folder_depth(*a), has_version_word(*a), a->rel_path) <
           std::forward_as_tuple(is_lossy(*b), folder_depth(*b), has_version_word(*b), b->rel_path);
  }

  static bool recordings(const scan::Asset* a, const scan::Asset* b) {
    if (is_lossy(*a) != is_lossy(*b)) return !is_lossy(*a);
    if (const auto by_length = larger_first(duration_of(*a), duration_of(*b)); by_length != 0) return by_length < 0;
    return a->rel_path < b->rel_path;
  }

  // Versions newest first. The clock alone first; then each run of saves within kSameSaveSecs of the run's newest
  // (and alike in having a critical issue) goes by the names' version numbers, the higher first and a number
  // before none, the clock's order kept between equal numbers.
  static void order_versions(std::vector<const scan::Asset*>& sorted) {
    std::ranges::sort(sorted, versions);
    for (std::size_t first = 0; first < sorted.size();) {
      const scan::Asset& newest = *sorted[first];
      std::size_t end = first + 1;
      while (end < sorted.size() && newest.modified_unix && sorted[end]->modified_unix &&
             has_critical_issue(newest) == has_critical_issue(*sorted[end]) &&
             *newest.modified_unix - *sorted[end]->modified_unix <= kSameSaveSecs)
        ++end;
      const auto run = std::span(sorted).subspan(first, end - first);
      std::ranges::stable_sort(run, [](const scan::Asset* a, const scan::Asset* b) {
        return larger_first(version_number(a->file_name), version_number(b->file_name)) < 0;
      });
      first = end;
    }
  }

  static bool versions(const scan::Asset* a, const scan::Asset* b) {
    if (has_critical_issue(*a) != has_critical_issue(*b)) return !has_critical_issue(*a);
    if (const auto by_time = larger_first(a->modified_unix, b->modified_unix); by_time != 0) return by_time < 0;
    if (const auto by_length = larger_first(duration_of(*a), duration_of(*b)); by_length != 0) return by_length < 0;
    return a->rel_path < b->rel_path;
  }
};

std::string_view kind_prefix(GroupKind kind) {
  switch (kind) {
    case GroupKind::Exact: return "exact";
    case GroupKind::SameAudio: return "audio";
    case GroupKind::Similar: return "similar";
    case GroupKind::Versions: return "versions";
  }
  return "exact";
}

ReviewGroup make_group(GroupKind kind, const std::vector<const scan::Asset*>& sorted_members, std::string reason,
                       lexicon::Confidence confidence) {
  ReviewGroup group;
  group.kind = kind;
  for (const scan::Asset* a : sorted_members) group.members.push_back(a->id);
  group.keeper = group.members.front();
  group.id = review_group_id(kind, group.members);
  group.reason = std::move(reason);
  group.confidence = confidence;
  return group;
}

// Lists of two or more, ordered by the relative path of their first member.
std::vector<std::vector<const scan::Asset*>> lists_by_first_path(std::vector<std::vector<const scan::Asset*>> lists) {
  std::erase_if(lists, [](const auto& list) { return list.size() < 2; });
  std::ranges::stable_sort(lists,
                           [](const auto& a, const auto& b) { return a.front()->rel_path < b.front()->rel_path; });
  return lists;
}

// Groups by a key while keeping input order inside each list.
template <class Key, class Hash = std::hash<Key>>
class Buckets {
 public:
  void add(const Key& key, const scan::Asset* asset) {
    const auto [at, inserted] = index_.try_emplace(key, lists_.size());
    if (inserted) lists_.emplace_back();
    lists_[at->second].push_back(asset);
  }
  std::vector<std::vector<const scan::Asset*>> take() { return std::move(lists_); }

 private:
  std::unordered_map<Key, std::size_t, Hash> index_;
  std::vector<std::vector<const scan::Asset*>> lists_;
};

struct AudioKey {
  std::string hash;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  bool operator==(const AudioKey&) const = default;
};

struct AudioKeyHash {
  std::size_t operator()(const AudioKey& k) const {
    return std::hash<std::string>{}(k.hash) ^
           (std::hash<std::uint64_t>{}((std::uint64_t{k.rate} << 16) | k.channels) << 1);
  }
};

// Disjoint sets over candidate indices, with path halving.
class Forest {
 public:
  explicit Forest(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  std::size_t find(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t a, std::size_t b) {
    const std::size_t ra = find(a);
    const std::size_t rb = find(b);
    if (ra != rb) parent_[rb] = ra;
  }

 private:
  std::vector<std::size_t> parent_;
};

constexpr float kProfileShareTolerance = 0.12f;
constexpr float kCentroidLogTolerance = 0.25f;
constexpr float kSameRecordingScore = 0.85f;

// The cheap tests first: the attack comparison runs only for a pair that passed all of them.
std::optional<float> same_recording_score(const scan::Asset& a, const scan::Asset& b) {
  if (a.label.group != b.label.group) return std::nullopt;
  if (a.audio_hash == b.audio_hash) return std::nullopt;  // the same audio, or no way to tell
  // The two halves of a stereo part printed as mono files share every attack and most of their sound: they are a
  // pair to join, not takes to choose between, and setting one aside would leave the part one-sided.
  if (named_as_two_halves(a, b)) return std::nullopt;
  if (!a.features || !b.features) return std::nullopt;
  const analysis::SoundProfile& pa = a.features->profile;
  const analysis::SoundProfile& pb = b.features->profile;
  if (!(std::abs(pa.low - pb.low) < kProfileShareTolerance && std::abs(pa.high - pb.high) < kProfileShareTolerance)) {
    return std::nullopt;
  }
  const float ratio = std::max(pa.centroid_hz, 1.0f) / std::max(pb.centroid_hz, 1.0f);
  if (!(std::abs(std::log(ratio)) < kCentroidLogTolerance)) return std::nullopt;
  const auto match = attacks_line_up(a.features->onsets, b.features->onsets);
  if (!match || !(match->score >= kSameRecordingScore)) return std::nullopt;
  return match->score;
}

class GroupPasses {
 public:
  explicit GroupPasses(std::span<const scan::Asset> assets) : assets_(assets) {
    for (const scan::Asset& a : assets_) version_words_[a.id] = version_name_key(a.file_name).version_word;
  }

  std::vector<ReviewGroup> run() {
    exact_pass();
    same_audio_pass();
    same_recording_pass();
    versions_pass();
    return std::move(groups_);
  }

 private:
  bool set_aside(const scan::Asset& a) const { return set_aside_.contains(a.id); }

  void put_aside_all_but_keeper(const std::vector<const scan::Asset*>& sorted) {
    for (std::size_t i = 1; i < sorted.size(); ++i) set_aside_.insert(sorted[i]->id);
  }

  std::vector<const scan::Asset*> sorted_as_copies(std::vector<const scan::Asset*> members) const {
    const KeeperOrders orders{version_words_};
    std::ranges::sort(members, [&](const scan::Asset* a, const scan::Asset* b) { return orders.copies(a, b); });
    return members;
  }

  void exact_pass() {
    Buckets<std::string> buckets;
    for (const scan::Asset& a : assets_) {
      if (a.file_hash) buckets.add(*a.file_hash, &a);
    }
    for (auto& list : lists_by_first_path(buckets.take())) {
      const auto sorted = sorted_as_copies(std::move(list));
      groups_.push_back(
          make_group(GroupKind::Exact, sorted,
                     fmt::format("Byte-for-byte the same. Keeping {}, the one nearest the top of the folder.",
                                 sorted[0]->rel_path),
                     lexicon::Confidence::High));
      put_aside_all_but_keeper(sorted);
    }
  }

  void same_audio_pass() {
    Buckets<AudioKey, AudioKeyHash> buckets;
    for (const scan::Asset& a : assets_) {
      if (!has_audio_facts(a) || set_aside(a) || !a.audio_hash) continue;
      buckets.add(AudioKey{*a.audio_hash, a.audio->sample_rate.value_or(0), a.audio->channels.value_or(0)}, &a);
    }
    for (auto& list : lists_by_first_path(buckets.take())) {
      const auto sorted = sorted_as_copies(std::move(list));
      groups_.push_back(
          make_group(GroupKind::SameAudio, sorted,
                     fmt::format("The audio is identical, sample for sample, in different files. Keeping {}.",
                                 sorted[0]->rel_path),
                     lexicon::Confidence::High));
      put_aside_all_but_keeper(sorted);
    }
  }

  void same_recording_pass() {
    std::vector<const scan::Asset*> candidates;
    for (const scan::Asset& a : assets_) {
      if (has_audio_facts(a) && !set_aside(a) && a.features && !a.features->onsets.empty()) candidates.push_back(&a);
    }
    const std::size_t n = candidates.size();
    Forest forest(n);
    std::map<std::pair<std::size_t, std::size_t>, float> scores;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (const auto score = same_recording_score(*candidates[i], *candidates[j])) {
          scores[{i, j}] = *score;
          forest.join(i, j);
        }
      }
    }

    std::vector<std::vector<std::size_t>> by_root(n);
    for (std::size_t i = 0; i < n; ++i) by_root[forest.find(i)].push_back(i);
    std::erase_if(by_root, [](const auto& list) { return list.size() < 2; });
    std::ranges::stable_sort(by_root, [&](const auto& a, const auto& b) {
      return candidates[a.front()]->rel_path < candidates[b.front()]->rel_path;
    });

    for (const auto& indices : by_root) {
      float best = 0.0f;
      for (std::size_t x = 0; x < indices.size(); ++x) {
        for (std::size_t y = x + 1; y < indices.size(); ++y) {
          const auto found = scores.find({indices[x], indices[y]});
          if (found != scores.end()) best = std::max(best, found->second);
        }
      }
      std::vector<const scan::Asset*> sorted;
      for (const std::size_t i : indices) sorted.push_back(candidates[i]);
      std::ranges::sort(sorted, KeeperOrders::recordings);
      // std::nearbyint rounds a halfway percentage to the even number.
      const auto percent = static_cast<long long>(std::nearbyint(100.0f * best));
      groups_.push_back(make_group(
          GroupKind::Similar, sorted,
          fmt::format("Probably the same recording: the attacks line up ({}% match) though the files differ, likely a "
                      "level change, trim or re-encode. Suggesting {}, the longest. Listen before you choose.",
                      percent, sorted[0]->file_name),
          lexicon::Confidence::Medium));
      put_aside_all_but_keeper(sorted);
    }
  }

  void versions_pass() {
    std::map<std::string, std::vector<std::pair<const scan::Asset*, bool>>> by_key;  // byte order of the keys
    for (const scan::Asset& a : assets_) {
      if (!has_audio_facts(a) || set_aside(a)) continue;
      VersionNameKey key = version_name_key(a.file_name);
      if (key.key.empty()) continue;
      by_key[std::move(key.key)].emplace_back(&a, key.version_word);
    }
    for (const auto& [key, entries] : by_key) {
      if (entries.size() < 2) continue;
      const bool any_version_word = std::ranges::any_of(entries, [](const auto& e) { return e.second; });
      std::vector<const scan::Asset*> sorted;
      for (const auto& e : entries) sorted.push_back(e.first);
      KeeperOrders::order_versions(sorted);
      const scan::Asset& keeper = *sorted[0];

      float agreement = 1.0f;
      for (std::size_t i = 1; i < sorted.size(); ++i)
        agreement = std::min(agreement, outline_similarity(keeper, *sorted[i]));
      const bool lengths_agree = [&] {
        const auto kept = duration_of(keeper);
        if (!kept) return false;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
          const auto other = duration_of(*sorted[i]);
          if (!other || std::abs(*kept - *other) > 0.05 * std::max(*kept, *other)) return false;
        }
        return true;
      }();

      // Without a version word only the sound says they are one part, so it must say so clearly.
      if (!any_version_word && agreement < 0.5f) continue;
      const lexicon::Confidence confidence =
          agreement >= 0.6f && lengths_agree ? lexicon::Confidence::High : lexicon::Confidence::Medium;
      // "Complete" vouches for a keeper the scan found nothing wrong with.
      const std::string_view suffix = keeper.issues.empty() ? " complete file" : "";
      groups_.push_back(
          make_group(GroupKind::Versions, sorted,
                     fmt::format("{} versions of the same part. Suggesting {}, the most recently changed{}.",
                                 sorted.size(), keeper.file_name, suffix),
                     confidence));
    }
  }

  std::span<const scan::Asset> assets_;
  std::unordered_map<std::string, bool> version_words_;
  std::unordered_set<std::string> set_aside_;
  std::vector<ReviewGroup> groups_;
};

}  // namespace

VersionNameKey version_name_key(std::string_view file_name) {
  icu::UnicodeString text = spaced_stem(file_name);
  VersionNameKey out;
  out.version_word = blank_matches(version_words_pattern(), text);
  blank_matches(name_noise_pattern(), text);

  std::string folded;
  text.toUTF8String(folded);
  std::size_t pos = 0;
  std::string word;
  const auto end_word = [&] {
    if (word.empty()) return;
    if (!out.key.empty()) out.key.push_back(' ');
    out.key += word;
    word.clear();
  };
  while (pos < folded.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(folded, pos);
    if (is_unicode_space(cp)) {
      end_word();
    } else {
      word.append(folded, start, pos - start);
    }
  }
  end_word();
  return out;
}

std::string review_group_id(GroupKind kind, std::span<const std::string> member_ids) {
  std::vector<std::string> ids(member_ids.begin(), member_ids.end());
  std::ranges::sort(ids);
  std::string joined;
  for (const auto& id : ids) {
    if (!joined.empty()) joined.push_back('|');
    joined += id;
  }
  Blake3Hasher hasher;
  hasher.update(joined);
  return fmt::format("{}-{}", kind_prefix(kind), blake3_hex(hasher.finalize()).substr(0, 12));
}

float outline_similarity(const scan::Asset& a, const scan::Asset& b) {
  constexpr std::size_t kBins = 128;
  const auto binned = [](const scan::Asset& asset) -> std::optional<std::vector<float>> {
    if (!asset.waveform || asset.waveform->maxs.empty()) return std::nullopt;
    const auto& maxs = asset.waveform->maxs;
    const std::size_t n = maxs.size();
    std::vector<float> bins(kBins, 0.0f);
    for (std::size_t i = 0; i < kBins; ++i) {
      const std::size_t start = n * i / kBins;
      const std::size_t end = std::min(n, std::max(start + 1, n * (i + 1) / kBins));
      float largest = 0.0f;
      for (std::size_t k = start; k < end; ++k) largest = std::max(largest, maxs[k]);
      bins[i] = largest;
    }
    return bins;
  };
  const auto xa = binned(a);
  const auto xb = binned(b);
  if (!xa || !xb) return 0.0f;

  float sum_a = 0.0f;
  float sum_b = 0.0f;
  for (std::size_t i = 0; i < kBins; ++i) {
    sum_a += (*xa)[i];
    sum_b += (*xb)[i];
  }
  const float mean_a = sum_a / static_cast<float>(kBins);
  const float mean_b = sum_b / static_cast<float>(kBins);
  float ss_a = 0.0f;
  float ss_b = 0.0f;
  float products = 0.0f;
  for (std::size_t i = 0; i < kBins; ++i) {
    const float da = (*xa)[i] - mean_a;
    const float db = (*xb)[i] - mean_b;
    ss_a += da * da;
    ss_b += db * db;
    products += da * db;
  }
  // A flat outline has no shape to correlate; two flat outlines at about the same level count as alike.
  if (ss_a <= 1e-9f || ss_b <= 1e-9f) return std::abs(mean_a - mean_b) < 0.05f ? 1.0f : 0.0f;
  return products / (std::sqrt(ss_a) * std::sqrt(ss_b));
}

std::vector<ReviewGroup> find_review_groups(std::span<const scan::Asset> assets) { return GroupPasses(assets).run(); }

}  // namespace vorn::review
