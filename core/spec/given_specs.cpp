#include "core/spec/given_specs.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include "core/base/sha256.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/spec/spec_changes.hpp"
#include "core/spec/spec_read.hpp"
#include "core/spec/spec_write.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kSpecExtension = ".vornspec";
constexpr std::string_view kNameStemPrefix = "name-";
// The longest stem taken from an id, in characters.
constexpr std::size_t kLongestIdStem = 64;
// Bytes of a SHA-256 digest written into a file name: 16 hexadecimal digits.
constexpr std::size_t kNameHashBytes = 8;
// Separates a stem from the hash that keeps specs with the same stem apart; never part of a stem itself.
constexpr char kIdentitySeparator = '_';

bool is_ascii_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool is_id_stem_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::string short_hash(std::string_view text) {
  const Sha256Digest digest = sha256(text);
  return lower_hex(std::span(digest).first(kNameHashBytes));
}

// A stem of the form a name gives, which an id must not take as it stands.
bool looks_like_name_stem(std::string_view stem) {
  return stem.size() == kNameStemPrefix.size() + 2 * kNameHashBytes && stem.starts_with(kNameStemPrefix) &&
         std::all_of(stem.begin() + kNameStemPrefix.size(), stem.end(), is_ascii_lower_hex);
}

std::string id_stem(std::string_view id) {
  std::string stem;
  for (const char c : id) {
    if (stem.size() == kLongestIdStem) break;
    if (is_id_stem_character(c)) stem += c;
  }
  if (stem != id || looks_like_name_stem(stem)) {
    stem += kIdentitySeparator;
    stem += short_hash("id|" + std::string(id));
  }
  return stem;
}

std::string name_stem(std::string_view name) {
  const std::string_view trimmed = trim_unicode_space(name);
  const std::string folded = unicode_lower(trimmed);
  std::string stem = std::string(kNameStemPrefix) + short_hash(folded);
  // Names are one spec when they differ only in ASCII case; a name whose full lower case goes further than that
  // shares its hash with names that are other specs.
  const std::string identity = ascii_lower(trimmed);
  if (folded != identity) {
    stem += kIdentitySeparator;
    stem += short_hash("name|" + identity);
  }
  return stem;
}

}  // namespace

bool is_same_spec(const DeliverySpec& a, const DeliverySpec& b) {
  if (!a.id.empty() && !b.id.empty()) return a.id == b.id;
  const std::string_view name_a = trim_unicode_space(a.name);
  const std::string_view name_b = trim_unicode_space(b.name);
  return equals_ignoring_ascii_case(name_a, name_b);
}

std::optional<RevisionGap> revision_gap(const DeliverySpec& older, const DeliverySpec& newer) {
  if (!is_same_spec(older, newer) || older.revision >= newer.revision) return std::nullopt;
  RevisionGap gap;
  gap.name = newer.name;
  gap.id = newer.id;
  gap.from = older.revision;
  gap.to = newer.revision;
  gap.changes = diff_specs(older, newer);
  if (gap.changes.empty()) gap.changes.emplace_back(kNoRuleChanged);
  for (const SpecChange& entry : newer.changelog) {
    if (entry.revision > gap.from && entry.revision <= gap.to) gap.log.push_back(entry);
  }
  return gap;
}

std::string given_spec_file_name(const DeliverySpec& spec) {
  return (spec.id.empty() ? name_stem(spec.name) : id_stem(spec.id)) + std::string(kSpecExtension);
}

Result<GivenSpecNews> remember_given_spec(const std::filesystem::path& folder, const DeliverySpec& spec) {
  VORN_TRY(os::make_folders(folder));
  const std::filesystem::path path = folder / given_spec_file_name(spec);

  std::optional<DeliverySpec> kept;
  if (auto read = open_spec(path); read && is_same_spec(*read, spec)) kept = std::move(*read);

  GivenSpecNews news;
  if (kept && kept->revision > spec.revision) {
    news.older_than = kept->revision;
    return news;
  }
  if (kept) news.newer = revision_gap(*kept, spec);
  VORN_TRY(save_spec(path, spec));
  return news;
}

}  // namespace vorn::delivery
