/*
 * Tells stems from mixes by path and groups both into tracks. Names are cut into words by
 * name_tokens, which serves both the stem test and the search for a track key in a stem's path.
 * group_tracks takes entries whose guess and stem flag are already set, builds the tracks from the
 * mixes, then hands each stem to a track or to the loose list, and sorts only at the end.
 */
#include "core/delivery/versions.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "core/base/text.hpp"

namespace vorn::delivery {

namespace {

// The cast matters: std::isalnum is undefined for a negative char, which a UTF-8 byte can be.
bool is_ascii_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool is_ascii_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The name without what follows its last dot, unless that dot is its first character.
std::string_view without_extension(std::string_view name) {
  // "Song.v2.wav" gives "Song.v2", while ".wav" stays whole.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

bool has_upper(std::string_view text) { return unicode_lower(text) != text; }

void add_kind(TrackVersions& track, VersionKind kind, const std::string& rel_path, lexicon::Confidence confidence) {
  // A track holds one entry per kind; a further file of that kind joins it, and the highest
  // confidence among them stands.
  const auto found = std::find_if(track.found.begin(), track.found.end(),
                                  [&](const FoundVersion& version) { return version.kind == kind; });
  if (found == track.found.end()) {
    track.found.push_back(FoundVersion{kind, {rel_path}, confidence});
    return;
  }
  found->files.push_back(rel_path);
  found->confidence = std::max(found->confidence, confidence);
}

// The two texts a stem's path is searched in for a track key: the path with its separators as spaces, and its
// words joined by spaces (so a camel-case name is found too).
std::pair<std::string, std::string> stem_search_texts(std::string_view rel_path) {
  // Slashes stay in this text but become spaces in the other: "MySong/Bass.wav" gives "mysong/bass
  // wav" here and "my song bass wav" there.
  std::string spaced = unicode_lower(rel_path);
  std::replace_if(
      spaced.begin(), spaced.end(), [](char c) { return c == '_' || c == '-' || c == '.'; }, ' ');
  std::string flat(rel_path);
  std::replace(flat.begin(), flat.end(), '/', ' ');
  std::string words;
  for (const auto& token : name_tokens(flat)) {
    if (!words.empty()) words += ' ';
    words += token;
  }
  return {std::move(spaced), unicode_lower(words)};
}

}  // namespace

std::vector<std::string> name_tokens(std::string_view name) {
  std::vector<std::string> tokens;
  std::string current;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 letter is never split.
    const bool word_char = is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80;
    if (!word_char) {
      if (!current.empty()) tokens.push_back(std::exchange(current, {}));
      continue;
    }
    // Only an ASCII lower-case letter before the capital cuts, so "Mix2Final" and "DXStem" each
    // stay one word.
    if (is_ascii_upper(c) && !current.empty() && is_ascii_lower(current.back())) {
      tokens.push_back(std::exchange(current, {}));
    }
    current += c;
  }
  if (!current.empty()) tokens.push_back(std::move(current));
  return tokens;
}

bool is_stem_path(std::string_view rel_path) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto slash = rel_path.find('/', start);
    parts.push_back(rel_path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // The last part is the file name, left to the stricter whole-word test below.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string folder = unicode_lower(parts[i]);
    if (folder.find("stem") != std::string::npos || folder == "multitrack" || folder == "multitracks") return true;
  }
  for (const auto& token : name_tokens(without_extension(parts.back()))) {
    const std::string word = ascii_lower(token);
    if (word == "stem" || word == "stems") return true;
  }
  return false;
}

VersionGuess guess_version(std::string_view file_name, std::optional<double> /*duration_secs*/) {
  const std::string track(without_extension(file_name));
  // The key ignores case, so mixes "Song.wav" and "song.aif" share the key "song" and group as one
  // track.
  return VersionGuess{{}, lexicon::Confidence::Low, {}, track, unicode_lower(track)};
}

Grouping group_tracks(std::span<const GroupEntry> entries, std::span<const VersionKind> required) {
  Grouping grouping;
  auto& tracks = grouping.tracks;
  for (const auto& entry : entries) {
    if (entry.is_stem) continue;
    auto track = std::find_if(tracks.begin(), tracks.end(),
                              [&](const TrackVersions& t) { return t.track_key == entry.guess.track_key; });
    if (track == tracks.end()) {
      tracks.push_back(TrackVersions{entry.guess.track, entry.guess.track_key, {}, {}, {}});
      // push_back may move the vector's storage, so the iterator is taken afresh.
      track = std::prev(tracks.end());
    }
    // The first name written with capitals wins over one in lower case alone.
    if (!has_upper(track->track) && has_upper(entry.guess.track)) track->track = entry.guess.track;
    for (const auto kind : entry.guess.kinds) add_kind(*track, kind, entry.rel_path, entry.guess.confidence);
  }
  // Stems wait for a second pass because a stem may come before the mix it belongs to.
  for (const auto& entry : entries) {
    if (!entry.is_stem) continue;
    const auto [spaced, words] = stem_search_texts(entry.rel_path);
    TrackVersions* best = nullptr;
    for (auto& track : tracks) {
      // An empty key would be found in every path.
      if (track.track_key.empty()) continue;
      if (spaced.find(track.track_key) == std::string::npos && words.find(track.track_key) == std::string::npos) {
        continue;
      }
      // With keys "song" and "song two", "Song_Two/Bass.wav" matches both and goes to "song two";
      // on equal lengths the later track wins. The pointer holds because this pass adds no tracks.
      if (best == nullptr || track.track_key.size() >= best->track_key.size()) best = &track;
    }
    // A lone track takes even the stems that don't name it; with no track or several, such stems
    // are loose.
    if (best == nullptr && tracks.size() == 1) best = &tracks.front();
    if (best != nullptr) {
      best->stems.push_back(entry.rel_path);
    } else {
      grouping.loose_stems.push_back(entry.rel_path);
    }
  }
  for (auto& track : tracks) {
    std::stable_sort(track.found.begin(), track.found.end(),
                     [](const FoundVersion& a, const FoundVersion& b) { return a.kind < b.kind; });
    // Missing kinds keep the order of `required`, and an empty `required` leaves none missing.
    for (const auto kind : required) {
      const bool found = std::any_of(track.found.begin(), track.found.end(),
                                     [&](const FoundVersion& version) { return version.kind == kind; });
      if (!found) track.missing.push_back(kind);
    }
  }
  // Sorting moves the tracks, so it must come after the stems are placed through pointers.
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const TrackVersions& a, const TrackVersions& b) { return a.track_key < b.track_key; });
  return grouping;
}

}  // namespace vorn::delivery
