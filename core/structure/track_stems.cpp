#include "core/structure/track_stems.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "core/base/own_records.hpp"
#include "core/base/text.hpp"
#include "core/structure/stem_roles.hpp"

namespace vorn::structure {

namespace {

namespace fs = std::filesystem;

// ICU's \s leaves out U+000B and U+0085, so white space is spelled as the property.
#define VORN_SPACE u"\\p{White_Space}"

// On the file name with its extension. The extension ends the text: ICU's "$" would also match before a last line
// break, and "Drums.wav\n" is no WAV file's name.
const NamePattern& audio_file_pattern() {
  static const NamePattern pattern(u"(?i)\\.(wav|aif|aiff|flac|mp3|m4a|ogg)\\z");
  return pattern;
}

// The patterns below run on the lower-cased name. A version is any mix, master, bounce or version of the song;
// "\bmix\b", "master" and "\bbounce\b" mark a version-like name only, which may still be a bus among the stems.
const NamePattern& version_pattern() {
  static const NamePattern pattern(
      u"underscore|instrumental|\\binst\\b|a ?cappella|acapella|\\btv\\b|no ?vox|no ?vocal|\\bmain\\b|mains\\b|"
      u"\\bmix\\b|master|full ?mix|\\bbounce\\b");
  return pattern;
}

// On the lower-cased name with its underscores read as spaces, the last words before any version number or "final":
// of a whole mix, unless the words before them name a part ("Drums_Mix" is the drums' stem); and of a version
// without a part, whatever the words before them.
#define VORN_VERSION_TAIL u"(" VORN_SPACE u"+(v?\\d+|final|alt))*\\z"
const NamePattern& underscored_mix_ending() {
  static const NamePattern pattern(u"\\b(full ?mix|mix|mixdown|bounce|master)" VORN_VERSION_TAIL);
  return pattern;
}

const NamePattern& underscored_version_ending() {
  static const NamePattern pattern(
      u"\\b(inst|instrumental|tv mix|no ?vox|no ?vocals?|a ?cappella|acapella)" VORN_VERSION_TAIL);
  return pattern;
}
#undef VORN_VERSION_TAIL

const NamePattern& cut_length_pattern() {
  static const NamePattern pattern(u"(\\d{2,3})" VORN_SPACE u"*(s|sec|secs|second|seconds)\\b|"
                                   u"\\b(cut|edit|cutdown)" VORN_SPACE u"*(\\d{2,3})");
  return pattern;
}

// A cut as a cutdown run names it by default: the track's title, the mix word of an instrumental or underscore,
// the length (a bare 15, 30 or 60, else the seconds and "s": "45s", "12.5s"), and the number a name used twice in
// one run gets. The title is taken as short as it can be, so a mix word is read as one; a name is tried without
// the run's number first, so a title may end in a number of its own ("Song 15 30").
#define VORN_OWN_CUT_HEAD \
  u"\\A(.*?\\P{White_Space})" VORN_SPACE u"+((instrumental|underscore)" VORN_SPACE u"+)?" \
  u"(15|30|60|[0-9]+(\\.[0-9]+)?s)"
const NamePattern& own_cut_pattern() {
  static const NamePattern pattern(VORN_OWN_CUT_HEAD u"\\z");
  return pattern;
}

const NamePattern& numbered_own_cut_pattern() {
  static const NamePattern pattern(VORN_OWN_CUT_HEAD VORN_SPACE u"+[0-9]+\\z");
  return pattern;
}
#undef VORN_OWN_CUT_HEAD

const NamePattern& plain_version_pattern() {
  static const NamePattern pattern(
      u"underscore|instrumental|\\binst\\b|a ?cappella|acapella|\\btv\\b|no ?vox|no ?vocal|\\bmain\\b|mains\\b|"
      u"full ?mix");
  return pattern;
}

// Names that say what a mix leaves out or adds together: "no drums", "minus vocal", "bass and keys", "vocal mix".
const NamePattern& mix_phrase_pattern() {
  static const NamePattern pattern(u"\\bno\\b|\\bminus\\b|\\bwithout\\b|\\band\\b|&|\\+|\\b(vocal|vox) mix\\b");
  return pattern;
}

const NamePattern& instrumental_pattern() {
  static const NamePattern pattern(u"instrumental|\\binst\\b|no ?vox|no ?vocal|\\btv\\b");
  return pattern;
}

const NamePattern& a_cappella_pattern() {
  static const NamePattern pattern(u"a ?cappella|acapella");
  return pattern;
}

// On the full path's text, which the extension ends as above.
const NamePattern& lossy_file_pattern() {
  static const NamePattern pattern(u"(?i)\\.(mp3|m4a|aac|ogg)\\z");
  return pattern;
}

const NamePattern& song_filler_pattern() {
  static const NamePattern pattern(u"\\b(stems?|mains?|mixes|backing|24 48)\\b");
  return pattern;
}

#undef VORN_SPACE

// The shortest and longest cutdowns a name can announce.
constexpr std::uint32_t kShortestCut = 10;
constexpr std::uint32_t kLongestCut = 300;
// The shortest cutdown a run makes; the longest is the one above.
constexpr double kShortestOwnCut = 5;

bool valid_utf8(std::string_view bytes) { return utf8_lossy(bytes) == bytes; }

std::string name_without_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(file_name);
  return std::string(file_name.substr(0, dot));
}

// Every regular file under `folder` whose name is an audio file's, at any depth; links are neither followed nor
// listed, and what can't be read is passed over.
std::vector<fs::path> audio_files_under(const fs::path& folder) {
  std::vector<fs::path> found;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path dir = std::move(pending.back());
    pending.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    const bool in_resource_fork_folder = path_text(dir).find("__MACOSX") != std::string::npos;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::file_status status = it->symlink_status(ec);
      if (ec) {
        ec.clear();
        continue;
      }
      if (fs::is_directory(status)) {
        // A cutdown folder saved inside the track holds the cuts' stems and mixes: walked, they would be summed
        // into the next cut beside the stems they were made of.
        if (!fs::is_regular_file(it->path() / fs::path(std::string(kOwnCutdownsRecord)), ec)) {
          pending.push_back(it->path());
        }
        ec.clear();
        continue;
      }
      if (!fs::is_regular_file(status) || in_resource_fork_folder) continue;
      const std::string file_name = it->path().filename().string();
      if (!valid_utf8(file_name) || file_name.starts_with("._")) continue;
      if (!audio_file_pattern().found_in(file_name)) continue;
      found.push_back(it->path());
    }
  }
  return found;
}

// The length in seconds a cutdown's name gives: the first cut-length phrase, when its number is 10 to 300 seconds
// and a multiple of five or one short of one (29 and 59 are cut lengths, 31 is not).
std::optional<std::uint32_t> cut_length(const std::string& lower_name) {
  const auto groups = cut_length_pattern().first_match(lower_name);
  if (!groups) return std::nullopt;
  const std::optional<std::string>& digits = (*groups)[1] ? (*groups)[1] : (*groups)[4];
  if (!digits || digits->empty()) return std::nullopt;
  std::uint32_t n = 0;
  const auto [end, error] = std::from_chars(digits->data(), digits->data() + digits->size(), n);
  if (error != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
  if (n < kShortestCut || n > kLongestCut || (n % 5 != 0 && n % 5 != 4)) return std::nullopt;
  return n;
}

// The length in whole seconds (the nearest, for "12.5s") of a file named as a cutdown run names its own cuts of
// the track whose song-name key is `song`; none for any other name, and for every name when the key is empty.
std::optional<std::uint32_t> own_cut_length(const std::string& lower_name, const std::string& song) {
  if (song.empty()) return std::nullopt;
  for (const NamePattern* pattern : {&own_cut_pattern(), &numbered_own_cut_pattern()}) {
    const auto groups = pattern->first_match(lower_name);
    if (!groups || !(*groups)[1] || !(*groups)[4] || normalise_song_name(*(*groups)[1]) != song) continue;
    std::string_view digits = *(*groups)[4];
    if (digits.ends_with('s')) digits.remove_suffix(1);
    double secs = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), secs);
    if (error != std::errc() || end != digits.data() + digits.size()) continue;
    if (secs < kShortestOwnCut || secs > kLongestCut) continue;
    return static_cast<std::uint32_t>(std::lround(secs));
  }
  return std::nullopt;
}

std::string_view version_kind(const std::string& lower_name) {
  if (lower_name.find("underscore") != std::string::npos) return kKindUnderscore;
  if (instrumental_pattern().found_in(lower_name)) return kKindInstrumental;
  if (a_cappella_pattern().found_in(lower_name)) return kKindACappella;
  return kKindMain;
}

// The last component of the folder's path as given; a trailing separator or "." step doesn't count.
std::string folder_title(const fs::path& folder) {
  std::vector<fs::path> parts(folder.begin(), folder.end());
  while (!parts.empty() && (parts.back().empty() || parts.back() == ".")) parts.pop_back();
  if (parts.empty() || parts.back() == ".." || parts.back() == folder.root_path() ||
      parts.back() == folder.root_name() || parts.back() == folder.root_directory()) {
    return {};
  }
  return path_text(parts.back());
}

struct Listed {
  fs::path path;
  std::string name;
  std::string lower;
  std::string role;  // of the shortened name
  bool plain = false;
  std::optional<std::uint32_t> own_cut;  // named as a cutdown run names its cuts of this track
};

// Sets aside the one lossy stem named like the song (the track folder or a stem's folder) when there are three
// or more stems: a reference mix saved among them.
void set_aside_reference_mix(TrackStems& track) {
  if (track.stems.size() < 3) return;
  std::set<std::string> songs{normalise_song_name(track.title)};
  for (const auto& stem : track.stems) {
    const fs::path parent = stem.path.parent_path();
    if (!parent.empty() && !parent.filename().empty()) songs.insert(normalise_song_name(path_text(parent.filename())));
  }
  songs.erase(std::string());
  std::optional<std::size_t> lossy;
  for (std::size_t i = 0; i < track.stems.size(); ++i) {
    if (!lossy_file_pattern().found_in(path_text(track.stems[i].path))) continue;
    if (lossy) return;  // two lossy stems: neither is the reference
    lossy = i;
  }
  if (!lossy || !songs.contains(normalise_song_name(track.stems[*lossy].name))) return;
  StemFile reference = std::move(track.stems[*lossy]);
  track.stems.erase(track.stems.begin() + static_cast<std::ptrdiff_t>(*lossy));
  if (!track.main_mix) track.main_mix = reference.path;
  track.others.push_back(
      OtherFile{std::move(reference.path), std::string(kKindMain), std::string(kReferenceMixNote), std::nullopt});
}

}  // namespace

std::string left_out_reason(const OtherFile& file) {
  if (file.note) return *file.note;
  if (file.kind == kKindCutdown) {
    if (file.cut_secs) return "named like a " + std::to_string(*file.cut_secs) + " s cutdown, not a stem";
    return "named like a cutdown, not a stem";
  }
  if (file.kind == kKindMain) return "named like a finished mix, not a stem";
  return "named like a finished " + file.kind + " mix, not a stem";
}

std::string normalise_song_name(std::string_view text) {
  const std::string lower = unicode_lower(text);
  std::string spaced;
  spaced.reserve(lower.size());
  const auto separator = [](char c) { return c == '_' || c == '-' || c == '.' || c == '+'; };
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (!separator(lower[i])) {
      spaced.push_back(lower[i]);
    } else if (i == 0 || !separator(lower[i - 1])) {
      spaced.push_back(' ');
    }
  }
  const std::string unfilled = song_filler_pattern().replace_all(spaced, " ");
  std::string key;
  for (const char c : unfilled) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  return key;
}

TrackStems collect_track_stems(const std::filesystem::path& folder) {
  TrackStems track;
  track.title = folder_title(folder);
  const std::string song = normalise_song_name(track.title);

  std::vector<std::pair<std::string, fs::path>> keyed;
  for (auto& path : audio_files_under(folder)) keyed.emplace_back(path_text(path), std::move(path));
  std::ranges::stable_sort(keyed, {}, [](const auto& entry) -> const std::string& { return entry.first; });

  std::vector<Listed> listed;
  listed.reserve(keyed.size());
  std::vector<std::string> names;
  names.reserve(keyed.size());
  for (auto& [text, path] : keyed) {
    Listed file;
    file.name = name_without_extension(path.filename().string());
    file.lower = unicode_lower(file.name);
    // Studio names join their words with underscores, which a word boundary takes as part of a word, so
    // "Cue_MIX" would be a stem and summed into every cutdown beside the stems it is made of. A name whose last
    // words say it is the whole mix, or a version such as the instrumental, is tested with its underscores read as
    // spaces; any other keeps them, so "Gtr_Main_L", "BV_Mix_Bus" and a part's own mix ("Drums_Mix", "FX_Mix")
    // stay the stems their folders hold.
    std::string spaced = file.lower;
    std::ranges::replace(spaced, '_', ' ');
    if (underscored_version_ending().found_in(spaced) ||
        (underscored_mix_ending().found_in(spaced) && stem_role_from_name(file.name) == kRoleOther)) {
      file.lower = std::move(spaced);
    }
    file.own_cut = own_cut_length(file.lower, song);
    file.plain = !version_pattern().found_in(file.lower) && !cut_length_pattern().found_in(file.lower) && !file.own_cut;
    file.path = std::move(path);
    names.push_back(file.name);
    listed.push_back(std::move(file));
  }
  const std::vector<std::string> shortened = strip_shared_leading_words(names);
  std::set<fs::path> plain_folders;
  std::set<std::string> plain_roles;
  for (std::size_t i = 0; i < listed.size(); ++i) {
    listed[i].role = std::string(stem_role_from_name(shortened[i]));
    if (!listed[i].plain) continue;
    plain_folders.insert(listed[i].path.parent_path());
    plain_roles.insert(listed[i].role);
  }

  for (auto& file : listed) {
    // A cut this program made earlier ("Song 30") is a cutdown too, though its bare length says no seconds.
    if (const auto secs = cut_length(file.lower).or_else([&] { return file.own_cut; })) {
      track.others.push_back(OtherFile{std::move(file.path), std::string(kKindCutdown), std::nullopt, secs});
      continue;
    }
    bool stem = false;
    if (!version_pattern().found_in(file.lower)) {
      stem = true;
    } else if (plain_version_pattern().found_in(file.lower) || mix_phrase_pattern().found_in(file.lower)) {
      stem = false;
    } else if (file.role == kRoleFx || file.role == kRoleSkip || file.role == kRoleOther) {
      stem = false;
    } else if (plain_roles.contains(file.role)) {
      stem = false;  // a plain file already plays that part
    } else {
      // A bus such as "Drum Mix" among the stems, playing a part no plain file covers.
      stem = plain_folders.contains(file.path.parent_path());
    }
    if (stem) {
      track.stems.push_back(StemFile{std::move(file.path), std::move(file.name)});
      continue;
    }
    const std::string_view kind = version_kind(file.lower);
    if (kind == kKindMain && !track.main_mix) track.main_mix = file.path;
    track.others.push_back(OtherFile{std::move(file.path), std::string(kind), std::nullopt, std::nullopt});
  }

  set_aside_reference_mix(track);
  return track;
}

}  // namespace vorn::structure
