/*
 * Builds one flat list of known sounds from three folders of JSON stores: analysis caches, sample
 * caches and project files with the user's choices. The choices are read first, because merging
 * the analysis caches needs them to decide which root a sound is listed under; they are then
 * applied to the merged entries, and sample-cache sounds at other paths fill the room that is
 * left. Reading is lenient: the lookup helpers turn a missing or wrongly typed value into none,
 * and a file that doesn't read or parse is skipped, so one bad record doesn't cost the whole list.
 * The code writes nothing to disk, but it does look at the disk for each entry it builds, to set
 * `exists`.
 */
#include "app/store/library_index.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/store/analysis_cache.hpp"
#include "core/analysis/features_json.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"
#include "core/samples/descriptors.hpp"

namespace vorn::app {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Far above any cache the program writes (a library of 100,000 samples is some 150 MB); a bigger file is not one.
constexpr std::uint64_t kCacheLimitBytes = 1ULL << 30;
// The group of a sound whose record names no group, or a class or loop part the tables below don't
// list.
constexpr std::string_view kUnknownGroup = "unknown";
// The confidence of a record that holds none as text.
constexpr std::string_view kLowConfidence = "low";

// The time is taken once, while listing, so the sort compares fixed values even if a cache is
// rewritten meanwhile.
struct CacheFile {
  fs::path path;
  fs::file_time_type modified;
};

// The cache files of a folder, newest first; files of equal time keep the listing's order.
std::vector<CacheFile> cache_files(const fs::path& folder) {
  std::vector<CacheFile> files;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  // A missing folder sets `ec` at once and gives an empty list; an error on the way ends the loop
  // and keeps the files found so far.
  for (const fs::directory_iterator end; !ec && listing != end; listing.increment(ec)) {
    const fs::path& path = listing->path();
    // "x.json" only: ".json" has no extension, "x.json.tmp" (a write under way) and "x.JSON" another one.
    if (path.extension().native() != ".json") continue;
    // Kept apart from `ec`, which the loop condition tests: one file without a readable time must
    // not end the listing. Such a file gets the 1970 time, so it sorts behind caches of later date
    // and is still read.
    std::error_code time_ec;
    auto modified = listing->last_write_time(time_ec);
    if (time_ec) modified = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{});  // 1970
    files.push_back({path, modified});
  }
  // index_caches depends on this order: the first cache to name a path supplies the facts of that
  // sound.
  std::ranges::stable_sort(files, std::ranges::greater{}, &CacheFile::modified);
  return files;
}

// True when the user's choices hold this entry's id under this entry's root. Both must match, so
// the same file can be arranged under one root and not under another.
bool arranged_by_user(const LibraryEntry& entry, const DecisionTable* arranged) {
  if (arranged == nullptr) return false;
  const auto project = arranged->find(entry.root);
  return project != arranged->end() && project->second.contains(entry.id);
}

// Merges the caches of a folder into one list, cache by cache from the newest, each in the order
// `read_entries` gives. `read_entries` takes a file's whole text and must answer text that isn't
// such a cache with an empty list. Without `arranged`, a repeated path keeps the newest cache's
// entry unchanged.
template <class Reader>
std::vector<LibraryEntry> index_caches(const fs::path& folder, std::size_t limit, Reader read_entries,
                                       const DecisionTable* arranged = nullptr) {
  std::vector<LibraryEntry> entries;
  // A folder scanned on its own and again inside a wider one holds its sounds in both caches: each sound is listed
  // once, as the newest cache has it. When only an older cache's root holds what the user chose for it (a track
  // name, a group), it is listed under that root, so a wider or narrower scan doesn't take the user's choices away,
  // with the newest facts of the file.
  std::unordered_map<std::string, std::size_t> listed;
  for (const CacheFile& file : cache_files(folder)) {
    // Tested between caches, so older ones aren't even opened once the list is full; the last one
    // read may overshoot, which the resize at the end cuts.
    if (entries.size() >= limit) break;
    auto text = os::read_whole_file(file.path, kCacheLimitBytes);
    if (!text) continue;
    for (LibraryEntry& entry : read_entries(*text)) {
      // Stores the index the entry is about to get, so the push_back must follow directly. The
      // path is copied into the map here, before the entry is moved from.
      const auto [place, added] = listed.try_emplace(entry.abs_path, entries.size());
      if (added) {
        entries.push_back(std::move(entry));
      } else if (place->second < entries.size() && arranged_by_user(entry, arranged) &&
                 !arranged_by_user(entries[place->second], arranged)) {
        // Root, id and relative path change together, since choices are looked up by root and id.
        // Example: the newest cache has root "/s", an older one "/s/drums", and the user named
        // "/s/drums/k.wav" under the latter. The entry becomes root "/s/drums" with "k.wav",
        // keeping the newer size, tempo and hash. From then on it counts as arranged, so a still
        // older cache can't take it over.
        LibraryEntry& listed_entry = entries[place->second];
        listed_entry.root = std::move(entry.root);
        listed_entry.id = std::move(entry.id);
        listed_entry.rel_path = std::move(entry.rel_path);
      }
    }
  }
  // With a limit of 100, caches of 90 and 30 new sounds make 120 entries; the last 20, from the
  // older cache, are dropped.
  if (entries.size() > limit) entries.resize(limit);
  return entries;
}

std::optional<json> parse_object(std::string_view text) {
  // The last argument turns exceptions off: malformed text gives a discarded value instead of a
  // throw.
  auto value = json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// The pointer leads into `object` and is valid while that lives unchanged. A key holding null
// gives a pointer to a null value, not nullptr, so callers still check the type.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  // The type is checked first because `get` throws on a mismatch.
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

// A tempo as the records hold it, a 32-bit float.
std::optional<double> tempo_of(const json& object, std::string_view key) {
  // Going through float rounds the value: 120.1 comes out as about 120.0999985, equal to a tempo
  // that was held in 32 bits all along.
  const auto value = number_of(object, key);
  if (!value) return std::nullopt;
  return static_cast<double>(static_cast<float>(*value));
}

// A non-negative whole number that fits `T`; a fraction, a negative number or a larger one gives none.
template <class T>
std::optional<T> unsigned_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  // The parser stores a whole number without a sign as unsigned, so 44100 passes while 44100.0 and
  // -1 don't. For a 32-bit `T`, 4294967296 is one too large and gives none rather than wrapping to
  // 0.
  if (value == nullptr || !value->is_number_unsigned()) return std::nullopt;
  const auto number = value->get<std::uint64_t>();
  if (number > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(number);
}

std::optional<std::int64_t> signed_of(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  // is_number_integer is true for unsigned values too; without this test 9223372036854775808 would
  // turn into a negative number.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
    return std::nullopt;
  }
  return value->get<std::int64_t>();
}

// A file at the path now, links followed; a folder, a device or an unreachable path is not one.
bool file_exists(const std::string& abs_path) {
  std::error_code ec;
  return fs::is_regular_file(fs::path(abs_path), ec);
}

// Folds the two vocal groups into one. Cached labels and the user's choices both pass through
// here, so apply_project_decisions compares groups in the same terms.
std::string group_text(std::string group) {
  if (group == "leadVocal" || group == "backingVocals") return "vocals";
  return group;
}

// Orders by the bytes of the relative path, so upper case comes before lower case; entries with
// equal paths keep their order.
std::vector<LibraryEntry> sorted_by_path(std::vector<LibraryEntry> entries) {
  std::ranges::stable_sort(entries, {}, &LibraryEntry::rel_path);
  return entries;
}

// Where a sample class lands in the library: its group and the instrument text shown with it.
struct ClassPlace {
  std::string_view sample_class;
  std::string_view group;
  std::string_view instrument;
};

// Classes match exactly, case included. "loop" is absent because its group depends on the loop
// part; sample_item_entries handles it separately.
constexpr ClassPlace kClassPlaces[] = {
    {"kick", "drums", "Kick"},
    {"snare", "drums", "Snare"},
    {"hat", "drums", "Hi-hat"},
    {"clap", "drums", "Clap"},
    {"perc", "drums", "Percussion"},
    {"bass808", "bass", "808"},
    {"vocalChop", "vocals", "Vocal chop"},
    {"fx", "fx", "FX"},
};

// The part is compared in lower case, so "Drums" and "drums" both give "drums". The result views a
// string literal, not `lower`, and so outlives the call.
std::string_view loop_group(std::string_view loop_part) {
  struct PartGroup {
    std::string_view part;
    std::string_view group;
  };
  static constexpr PartGroup kParts[] = {
      {"drum", "drums"},
      {"drums", "drums"},
      {"percussion", "drums"},
      {"bass", "bass"},
      {"guitar", "guitars"},
      {"guitars", "guitars"},
      {"keys", "keys"},
      {"piano", "keys"},
      {"synth", "synths"},
      {"synths", "synths"},
      {"lead", "synths"},
      {"pad", "synths"},
      {"brass", "stringsBrass"},
      {"strings", "stringsBrass"},
      {"vocal", "vocals"},
      {"vocals", "vocals"},
      {"fx", "fx"},
  };
  const std::string lower = unicode_lower(loop_part);
  for (const auto& [part, group] : kParts) {
    if (part == lower) return group;
  }
  return kUnknownGroup;
}

}  // namespace

std::optional<std::string> key_text(const json& key) {
  const auto tonic = text_of(key, "tonic");
  if (!tonic) return std::nullopt;
  // The mode is optional: "A" with "minor" gives "A minor", while "C" alone gives "C " and the
  // trim takes the trailing space off.
  const std::string mode = text_of(key, "mode").value_or("");
  return std::string(trim_unicode_space(*tonic + " " + mode));
}

std::optional<LibraryEntry> analysis_asset_entry(const std::string& root, const json& asset) {
  if (!asset.is_object()) return std::nullopt;
  auto abs_path = text_of(asset, "absPath");
  if (!abs_path) return std::nullopt;
  // A null value standing in for absent sections, so the lookups below simply find nothing. Being
  // an object of its own, it lets the references bind without copying a section of the tree.
  static const json kNothing;
  const json* label = member(asset, "label");
  const json* audio = member(asset, "audio");
  const json* features = member(asset, "features");
  const json& label_v = label ? *label : kNothing;
  const json& audio_v = audio ? *audio : kNothing;
  const json& features_v = features ? *features : kNothing;

  LibraryEntry entry;
  entry.id = text_of(asset, "id").value_or("");
  entry.root = root;
  entry.rel_path = text_of(asset, "relPath").value_or("");
  entry.abs_path = std::move(*abs_path);
  entry.file_name = text_of(asset, "fileName").value_or("");
  entry.group = group_text(text_of(label_v, "group").value_or(std::string(kUnknownGroup)));
  entry.instrument = text_of(label_v, "instrument");
  entry.confidence = text_of(label_v, "confidence").value_or(std::string(kLowConfidence));
  entry.tempo_bpm = tempo_of(asset, "tempoBpm");
  // The asset's own tempo wins; the measured one under `features` only fills a gap. The key below
  // follows the same order, and there a key without a tonic counts as a gap too.
  if (!entry.tempo_bpm) {
    if (const json* tempo = member(features_v, "tempo")) entry.tempo_bpm = tempo_of(*tempo, "bpm");
  }
  if (const json* key = member(asset, "key")) entry.key = key_text(*key);
  if (!entry.key) {
    // The estimate nests the key one level deeper: features.key.key holds the tonic and mode.
    if (const json* estimate = member(features_v, "key"); estimate && member(*estimate, "key")) {
      entry.key = key_text(*member(*estimate, "key"));
    }
  }
  entry.duration_secs = number_of(audio_v, "durationSecs");
  entry.sample_rate = unsigned_of<std::uint32_t>(audio_v, "sampleRate");
  entry.channels = unsigned_of<std::uint32_t>(audio_v, "channels");
  entry.size_bytes = unsigned_of<std::uint64_t>(asset, "sizeBytes").value_or(0);
  entry.modified_unix = signed_of(asset, "modifiedUnix");
  entry.audio_hash = text_of(asset, "audioHash");
  entry.exists = file_exists(entry.abs_path);
  // Comes after the duration is set, because the descriptor is computed from it as well. A missing
  // or unreadable profile leaves `look` empty, which means not measured.
  if (const json* profile = member(features_v, "profile")) {
    if (auto read = vorn::json::read_tree<analysis::SoundProfile>(*profile)) {
      entry.look = samples::look_descriptor(*read, entry.duration_secs);
    }
  }
  return entry;
}

std::vector<LibraryEntry> sample_item_entries(const std::string& root, const json& items) {
  std::vector<LibraryEntry> entries;
  if (!items.is_object()) return entries;
  for (const auto& item : items) {
    if (!item.is_object() || item.empty()) continue;
    // An item with a recorded problem is left out; a `problem` of null counts as none.
    if (const json* problem = member(item, "problem"); problem && !problem->is_null()) continue;
    auto abs_path = text_of(item, "absPath");
    if (!abs_path) continue;

    LibraryEntry entry;
    entry.id = text_of(item, "id").value_or("");
    entry.root = root;
    entry.rel_path = text_of(item, "relPath").value_or("");
    entry.abs_path = std::move(*abs_path);
    entry.file_name = text_of(item, "fileName").value_or("");
    entry.group = std::string(kUnknownGroup);
    const std::string sample_class = text_of(item, "class").value_or("");
    if (sample_class == "loop") {
      entry.group = std::string(loop_group(text_of(item, "loopPart").value_or("")));
      entry.instrument = "Loop";
    }
    // A class not in the table, an empty one included, passes through unchanged: the group stays
    // "unknown" without an instrument, and a loop keeps what was set just above.
    for (const ClassPlace& place : kClassPlaces) {
      if (place.sample_class != sample_class) continue;
      entry.group = std::string(place.group);
      entry.instrument = std::string(place.instrument);
    }
    entry.confidence = text_of(item, "confidence").value_or(std::string(kLowConfidence));
    entry.tempo_bpm = tempo_of(item, "bpm");
    if (const json* key = member(item, "key")) entry.key = key_text(*key);
    entry.duration_secs = number_of(item, "durationSecs");
    entry.sample_rate = unsigned_of<std::uint32_t>(item, "sampleRate");
    entry.channels = unsigned_of<std::uint32_t>(item, "channels");
    entry.size_bytes = unsigned_of<std::uint64_t>(item, "sizeBytes").value_or(0);
    entry.modified_unix = signed_of(item, "modifiedUnix");
    entry.audio_hash = text_of(item, "audioHash");
    entry.exists = file_exists(entry.abs_path);
    // Taken as stored, unlike an analysed asset's, which is computed from its profile.
    entry.look = text_of(item, "look").value_or("");
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<LibraryEntry> read_analysis_cache_entries(std::string_view text) {
  const auto cache = parse_object(text);
  if (!cache) return {};
  const std::string root = text_of(*cache, "root").value_or("");
  const json* assets = member(*cache, "assets");
  if (assets == nullptr || !assets->is_object()) return {};
  std::vector<LibraryEntry> entries;
  for (const auto& asset : *assets) {
    // An asset without a `kind` is skipped as well, since an empty optional differs from "audio".
    if (!asset.is_object() || text_of(asset, "kind") != "audio") continue;
    if (auto entry = analysis_asset_entry(root, asset)) entries.push_back(std::move(*entry));
  }
  return sorted_by_path(std::move(entries));
}

std::vector<LibraryEntry> read_sample_cache_entries(std::string_view text) {
  const auto cache = parse_object(text);
  if (!cache) return {};
  const std::string root = text_of(*cache, "root").value_or("");
  const json* items = member(*cache, "items");
  if (items == nullptr || !items->is_object()) return {};
  return sorted_by_path(sample_item_entries(root, *items));
}

std::vector<LibraryEntry> index_analysis_caches(const fs::path& folder, std::size_t limit,
                                                const DecisionTable* arranged) {
  return index_caches(folder, limit, read_analysis_cache_entries, arranged);
}

// Passes no choices, so a sound found in several sample caches stays under the newest one's root.
std::vector<LibraryEntry> index_sample_caches(const fs::path& folder, std::size_t limit) {
  return index_caches(folder, limit, read_sample_cache_entries);
}

// Gives a table from root to asset id to choice. A file that doesn't read, parse or name a root is
// passed over.
DecisionTable read_project_decisions(const fs::path& folder) {
  DecisionTable table;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  for (const fs::directory_iterator end; !ec && listing != end; listing.increment(ec)) {
    auto text = os::read_whole_file(listing->path(), kCacheLimitBytes);
    if (!text) continue;
    const auto project = parse_object(*text);
    if (!project) continue;
    // The root has to come out of the content before the file's name can be judged, as the
    // expected name is derived from it.
    const auto root = text_of(*project, "root");
    const json* decisions = member(*project, "decisions");
    if (!root || decisions == nullptr || !decisions->is_object()) continue;
    // Only the file the project store keeps for that root holds its choices: a copy set aside as damaged or a
    // write's temporary twin holds older ones, which would otherwise stand in for them.
    if (listing->path().filename().native() != root_file_stem(*root) + ".json") continue;
    std::map<std::string, IndexDecision> chosen;
    for (const auto& [asset_id, decision] : decisions->items()) {
      auto group = text_of(decision, "group");
      auto name = text_of(decision, "name");
      // Group and name are both required. The instrument stays optional, because absent and empty
      // mean different things when the choice is applied.
      if (!group || !name) continue;
      chosen[asset_id] = {group_text(std::move(*group)), std::move(*name), text_of(decision, "instrument")};
    }
    // A project without a usable choice still gets an empty map, which the lookups treat as
    // nothing chosen.
    table[*root] = std::move(chosen);
  }
  return table;
}

// Changes the entries in place; one whose root or id has no choice stays as it was.
void apply_project_decisions(std::vector<LibraryEntry>& entries, const DecisionTable& decisions) {
  if (entries.empty() || decisions.empty()) return;
  for (LibraryEntry& entry : entries) {
    const auto project = decisions.find(entry.root);
    if (project == decisions.end()) continue;
    const auto found = project->second.find(entry.id);
    if (found == project->second.end()) continue;
    const IndexDecision& decision = found->second;
    // Must run before the group is overwritten. The cached instrument belongs to the old group:
    // "Kick" under "drums" is dropped when the user chose "bass", unless the choice brings its own
    // instrument.
    if (decision.group != entry.group) entry.instrument.reset();
    entry.group = decision.group;
    // Three cases: absent keeps what is left after the group check, an empty text clears the
    // instrument, and other text replaces it.
    if (decision.instrument) {
      if (decision.instrument->empty()) {
        entry.instrument.reset();
      } else {
        entry.instrument = decision.instrument;
      }
    }
    // Without a dot, `rfind` gives npos and the stem is the whole name. For "Kick 01.wav" the stem
    // is "Kick 01", so a choice of that same name sets no track name; "Deep kick" does.
    const std::size_t dot = entry.file_name.rfind('.');
    const std::string_view stem = std::string_view(entry.file_name).substr(0, dot);
    if (!decision.name.empty() && decision.name != stem) entry.track_name = decision.name;
  }
}

std::vector<LibraryEntry> build_library_index(const LibraryStores& stores) {
  const DecisionTable decisions = read_project_decisions(stores.projects);
  auto entries = index_analysis_caches(stores.analysis, kIndexedAnalysedLimit, &decisions);
  apply_project_decisions(entries, decisions);
  // The min keeps the unsigned subtraction from wrapping. At 0 left, index_caches stops before
  // opening a sample cache.
  const std::size_t left = kIndexedLimit - std::min(entries.size(), kIndexedLimit);
  auto samples = index_sample_caches(stores.samples, left);
  // A folder scanned both as a project and as a sample library holds each sound in both caches; it is listed once,
  // as the analysed file the user may have arranged.
  std::unordered_set<std::string> analysed;
  analysed.reserve(entries.size());
  for (const LibraryEntry& entry : entries) analysed.insert(entry.abs_path);
  // Sounds already listed are dropped after the limit was applied, so the result may fall short of
  // it: with room for 10 and 4 of those already analysed, 6 are added. Analysed sounds come first,
  // samples after them.
  for (LibraryEntry& sample : samples) {
    if (!analysed.contains(sample.abs_path)) entries.push_back(std::move(sample));
  }
  return entries;
}

}  // namespace vorn::app
